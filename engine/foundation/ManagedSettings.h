#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace tolvane {

// Settings the machine's administrator forces on every user: one JSON object
// in a system-wide file that only root may change
// (/etc/xdg/Tolvane/managed.json), for example {"memoraSyncEnabled": false}.
// A key there wins over the user's own value, and the user cannot change it.
// A file (or its folder) that anyone but root could change speaks for no
// administrator and is ignored, as is a link in its place.
//
// Read once, when the application starts: a change by the administrator
// applies from the next launch.
class ManagedSettings {
public:
    static QString systemPath();

    ManagedSettings() = default;
    // Nothing forced when the file is absent, unreadable, not a JSON object,
    // or not the administrator's; ignored() then says why (absence is no
    // reason to say anything).
    static ManagedSettings read(const QString& path = systemPath());

    bool isForced(const QString& key) const { return values_.contains(key); }
    // The forced value; none when the key is not forced.
    std::optional<QVariant> forced(const QString& key) const;
    // A forced switch: true only when the administrator set it to true
    // (any other value forces it off).
    std::optional<bool> forcedSwitch(const QString& key) const;
    std::optional<QString> ignored() const { return ignored_; }

    // Values given directly, as a test forces them.
    static ManagedSettings of(QVariantMap values);

private:
    QVariantMap values_;
    std::optional<QString> ignored_;
};

} // namespace tolvane
