#pragma once

#include "foundation/UserDefaults.h"

#include <QString>
#include <QVariant>

#include <vector>

// The one place each standing setting's default is stated. Every reader goes
// through these functions, so a key that was never written (or holds a value
// of another type) reads the same everywhere: the Settings window, the deck,
// the run's start and the papers.
namespace tolvane::SettingsKeys {

struct Entry {
    QString key;
    QVariant fallback; // bool or QString
};

// Every key with its default, in the order the Settings window declares them,
// then the report panel's and the folder map's.
const std::vector<Entry>& catalogue();

// The default of a catalogued key; a null QVariant for a key not in it.
QVariant fallback(const QString& key);

// A Boolean setting: the stored Bool, else the catalogue's default (a value
// of another type, such as the string "true", reads as the default too).
bool flag(const UserDefaults& defaults, const QString& key);
// A word setting: the stored string, else the catalogue's default.
QString word(const UserDefaults& defaults, const QString& key);

} // namespace tolvane::SettingsKeys
