#pragma once

#include <QString>

// The name the machine goes by for people.
namespace tolvane::HostName {

// The name its owner gave the machine (systemd's PRETTY_HOSTNAME in
// /etc/machine-info), else the network host name; "" when neither is known.
QString pretty();

// The same, read from another machine-info file (tests).
QString pretty(const QString& machineInfoPath);

} // namespace tolvane::HostName
