#pragma once
#include "naming/TokenKind.h"

#include <QString>
#include <QStringList>

namespace tolvane {
class RenamerModel;
class UserDefaults;
}

// The values the CLIENT and PROJECT wells (and the text-message recipients)
// offer again from past runs: one list per field in the user defaults under
// "recent." and the field's label ("recent.CLIENT"), newest first, at most
// ten, no two alike when case is ignored. A missing or malformed list reads
// as empty.
namespace tolvane::app::renamer::JobRecents {

inline constexpr int maxEntries = 10;
QString key(const QString& field);
QStringList recents(const UserDefaults& defaults, const QString& field);
// The trimmed value first; an empty value leaves the store untouched.
void rememberRecent(UserDefaults& defaults, const QString& field, const QString& value);
// Every entry equal to the value (case ignored) goes; an empty list stays stored.
void forgetRecent(UserDefaults& defaults, const QString& field, const QString& value);
void clearRecents(UserDefaults& defaults, const QString& field);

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
