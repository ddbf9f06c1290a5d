#pragma once

#include <QString>

#include <optional>

namespace tolvane {

class UserDefaults;

// How the card history names this machine: its name for people, " · " and an
// install ID of eight characters made once and kept in the settings
// ("memora.installID"), so two installations under one machine name still
// differ. The system's own machine ID is never used: the label travels with
// synced records and must not identify the hardware.
namespace MacIdentity {

// "Edit Bay 2 · 3F9A01C2"; makes and stores the install ID when needed.
QString machineLabel();
QString machineLabel(UserDefaults& defaults, const QString& hostName);

// The stored ID when it is exactly eight characters (whatever they are),
// else the first eight hex digits of a new random UUID, stored.
QString installID();
QString installID(UserDefaults& defaults);

// The name the owner gave the machine, else its network name, else
// "a computer".
QString hostName();

// The host-name part of a label, blanks and tabs trimmed.
QString machineName(const QString& label);

// Whether a stored label names this machine: no label; this label; any label
// ending in this install ID (an earlier machine name); the caller's other
// name for it; else the same host name.
bool isThisMac(const std::optional<QString>& label, const QString& other);
bool isThisMac(const std::optional<QString>& label, const QString& other, UserDefaults& defaults,
               const QString& hostName);

} // namespace MacIdentity

} // namespace tolvane
