#pragma once
#include <QString>
#include <optional>

namespace tolvane {
class UserDefaults;
}

namespace tolvane::app {

enum class ThemeMode { system, light, dark };

namespace ThemeModes {
QString rawValue(ThemeMode mode);
std::optional<ThemeMode> fromRaw(const QString& raw);
} // namespace ThemeModes

// The application's theme: always dark. Making it records "dark" under
// "themeMode", so the stored theme reads dark after every launch.
class ThemeManager {
public:
    explicit ThemeManager(UserDefaults& defaults);
    ThemeMode mode() const { return mode_; }

private:
    ThemeMode mode_ = ThemeMode::dark;
};

} // namespace tolvane::app
