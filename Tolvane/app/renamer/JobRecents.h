#pragma once
#include "naming/TokenKind.h"

#include <QString>
#include <QStringList>

namespace tolvane {
class RenamerModel;
class UserDefaults;
}

// What the CLIENT and PROJECT wells offer again from past runs, kept in the
// field's recents (app::Recents, "recent.CLIENT"), and when a well waits.
namespace tolvane::app::renamer::JobRecents {

// What a run launch remembers: the naming model's client and project, and
// the text-message recipients while text notices are on.
void rememberLaunch(UserDefaults& defaults, const RenamerModel& naming);

// A well waits while renaming is on, its text holds nothing but spaces and
// tabs, and a pill of its kind is on in the sentence.
bool waiting(const RenamerModel& naming, TokenKind kind, const QString& text);
// The well's help: the warning while waiting, else what the field is for.
QString wellHelp(const QString& label, bool waiting);
// "Client" for "CLIENT".
QString capitalised(const QString& label);

} // namespace tolvane::app::renamer::JobRecents
