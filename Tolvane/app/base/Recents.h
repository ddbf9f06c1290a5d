#pragma once

#include <QString>
#include <QStringList>

namespace tolvane {
class UserDefaults;
}

// The remembered values of a field ("recent." + the field's name): newest
// first, at most ten, compared without regard to case. The CLIENT and PROJECT
// wells and the text-message recipients keep theirs here.
namespace tolvane::app::Recents {

inline constexpr int maxEntries = 10;
QString key(const QString& field);
QStringList list(const UserDefaults& defaults, const QString& field);
// Trimmed; nothing for an empty value; an equal entry (ignoring case) moves to the front.
void remember(UserDefaults& defaults, const QString& field, const QString& value);
// Removes every entry equal to the value ignoring case, and stores the list again.
void forget(UserDefaults& defaults, const QString& field, const QString& value);
void clear(UserDefaults& defaults, const QString& field);

} // namespace tolvane::app::Recents
