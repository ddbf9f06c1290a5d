/*
 * Answers every question about a menu command from one constant table. Lookups by command index
 * straight into it, and the lookup by raw name searches it. The shortcut text is built from the
 * row's key and option flag, with one exception.
 */
#include "app/base/AppCommand.h"

namespace tolvane::app::AppCommands {

namespace {
struct Row {
    AppCommand command;
    const char* raw;
    const char* title;
    // Kept in lower case; shortcut() capitalises it for display.
    char key;
    bool option;
};
// One table, so titles, keys and modifiers never drift apart.
constexpr Row rows[] = {
    {AppCommand::go, "go", "Go", 'g', false},
    {AppCommand::stop, "stop", "Stop", '.', false},
    {AppCommand::clear, "clear", "Clear Card", 'k', false},
    {AppCommand::autoAdvance, "auto", "Auto Advance", 'a', false},
    {AppCommand::eject, "eject", "Eject Media", 'e', false},
    {AppCommand::chooseSource, "chooseSource", "Choose Source\u2026", 'o', false},
    {AppCommand::chooseDest1, "chooseDest1", "Choose Copy 1 Drive\u2026", '1', false},
    {AppCommand::chooseDest2, "chooseDest2", "Choose Copy 2 Drive\u2026", '2', false},
    {AppCommand::clearDest1, "clearDest1", "Clear Copy 1", '1', true},
    {AppCommand::clearDest2, "clearDest2", "Clear Copy 2", '2', true},
    {AppCommand::clearDests, "clearDests", "Clear All Destinations", 'k', true},
    {AppCommand::openReports, "openReports", "Open Reports Folder", 'p', false},
    {AppCommand::testSpeeds, "testSpeeds", "Test All Speeds", 't', true},
    {AppCommand::saveSession, "saveSession", "Save Session Report", 's', true},
    {AppCommand::newSession, "newSession", "Clear All", 'n', false},
    {AppCommand::generateDroplet, "generateDroplet", "Generate Droplet\u2026", 'g', false},
};
// The enum value is the index, with no search or range check, so the rows must stand in enum
// order, one for each command: go is 0 and generateDroplet 15. A row out of place would give its
// neighbours the wrong title and key.
const Row& row(AppCommand command) { return rows[static_cast<int>(command)]; }
} // namespace

const std::array<AppCommand, 16>& all() {
    static const std::array<AppCommand, 16> list = [] {
        std::array<AppCommand, 16> out{};
        // The 16 here must follow the table's length when a command is added.
        for (int i = 0; i < 16; ++i)
            out[i] = rows[i].command;
        return out;
    }();
    return list;
}

QString rawValue(AppCommand command) { return QString::fromLatin1(row(command).raw); }

std::optional<AppCommand> fromRaw(const QString& raw) {
    // The match is exact and case-sensitive, and a raw name can differ from the enumerator: "auto"
    // gives autoAdvance.
    for (const Row& r : rows)
        if (raw == QLatin1String(r.raw))
            return r.command;
    return std::nullopt;
}

// Titles are read as UTF-8 because some end in an ellipsis character.
QString title(AppCommand command) { return QString::fromUtf8(row(command).title); }
QChar keyEquivalent(AppCommand command) { return QChar::fromLatin1(row(command).key); }
bool withOption(AppCommand command) { return row(command).option; }
QString shortcut(AppCommand command) {
    const QString key = QString(keyEquivalent(command).toUpper());
    // Must precede the general rule, since this row's option flag is set and would give
    // Ctrl+Alt+T.
    if (command == AppCommand::testSpeeds)
        return QStringLiteral("Ctrl+Shift+") + key;
    return (withOption(command) ? QStringLiteral("Ctrl+Alt+") : QStringLiteral("Ctrl+")) + key;
}
bool inControlsMenu(AppCommand command) {
    return command != AppCommand::newSession && command != AppCommand::generateDroplet;
}

} // namespace tolvane::app::AppCommands
