#pragma once

#include "report/ReportData.h"

#include <QSet>
#include <QString>

#include <vector>

// Camera XML sidecars that describe another clip of the card than the one
// beside them. Read with a pattern, never an XML parser, and bounded: at most
// 400 sidecars of at most 2,000,000 bytes each.
namespace tolvane::SidecarCheck {

inline constexpr qint64 sidecarLimit = 400;
inline constexpr qint64 byteLimit = 2000000;

// Video, camera RAW and sound extensions: the names that count as media.
const QSet<QString>& mediaExtensions();

// One finding per sidecar that names another media file of the card and
// never its own clip, in the files' order.
std::vector<SidecarRecord> findMismatches(const std::vector<ReportFile>& files);

} // namespace tolvane::SidecarCheck
