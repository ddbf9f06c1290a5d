/*
 * Converts theme modes to and from their stored names, and records the dark theme in the settings
 * whenever a ThemeManager is made.
 */
#include "app/shell/ThemeManager.h"
#include "foundation/UserDefaults.h"

namespace tolvane::app {

QString ThemeModes::rawValue(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::system: return QStringLiteral("system");
    case ThemeMode::light: return QStringLiteral("light");
    case ThemeMode::dark: return QStringLiteral("dark");
    }
    return {};
}

// Goes through rawValue(), so both directions share one spelling; the match is exact, and "Dark"
// gives none.
std::optional<ThemeMode> ThemeModes::fromRaw(const QString& raw) {
    for (ThemeMode m : {ThemeMode::system, ThemeMode::light, ThemeMode::dark})
        if (rawValue(m) == raw)
            return m;
    return std::nullopt;
}

ThemeManager::ThemeManager(UserDefaults& defaults) {
    defaults.set(QStringLiteral("themeMode"), QStringLiteral("dark"));
}

} // namespace tolvane::app
