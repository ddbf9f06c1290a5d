#pragma once

#include <QString>
#include <QVariantMap>

// Facts about the running application and the machine, each a short text with
// a fixed fallback. Read afresh on every call; nothing is cached.
namespace tolvane::HostInfo {

// The application's information dictionary: the application sets it once at
// start ("CFBundleShortVersionString", "CFBundleVersion", "TPBuildStamp");
// tests set their own. Values that are not texts count as missing.
void setInfoDictionary(const QVariantMap& info);
QVariantMap infoDictionary();

QString appVersion(); // "—" when missing
QString appBuild();   // "—" when missing
QString osVersion();  // the system's own words for its version
QString macModel();   // the machine's model name from the firmware tables; "" when unknown
QString buildStamp(); // "TPBuildStamp", else the executable's time as "MMM d HH:mm"; "—" when neither

// The account's short user name; "" when unknown.
QString userName();
// The machine's name as its owner set it (the pretty host name), else the
// network host name; "" when neither is known.
QString computerName();

} // namespace tolvane::HostInfo
