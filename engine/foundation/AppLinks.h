#pragma once

#include <QString>
#include <QUrl>

// The maker's addresses the windows point the user to (about window, consent
// view, welcome screen, support report). One place, so every window agrees.
namespace tolvane::AppLinks {

const QUrl& website(); // https://tolvane.app
const QUrl& privacy(); // https://tolvane.app/privacy
const QUrl& support(); // https://tolvane.app/support

// A plain address, no "mailto:"; callers build their own mail links.
inline constexpr const char* supportEmail = "support@tolvane.app";

} // namespace tolvane::AppLinks
