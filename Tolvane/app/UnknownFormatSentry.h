#pragma once
#include "app/MemoraNotes.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>

// Large files on a camera card that may be footage in a format this build
// cannot read: files whose extension gives them no role, that are no known
// camera housekeeping, and in which ffprobe finds a video stream or nothing
// at all. Such a card is not called safe to format. Runs on the card scan's
// worker; starts ffprobe once per file that passes the cheap tests.
namespace tolvane::app::UnknownFormatSentry {

// Smaller files are never suspects.
inline constexpr qint64 sizeThreshold = 25'000'000;

// The suspects among files (in their order) and one line naming them; none
// when there are none or the check is off. ffprobe: the program, none when
// it is not installed (every large file of no role then counts, bar the
// housekeeping). The first form finds ffprobe itself.
std::optional<UnknownFormatFinding> scan(const QStringList& files, const std::optional<QString>& root, bool enabled);
std::optional<UnknownFormatFinding> scan(const QStringList& files, const std::optional<QString>& root, bool enabled,
                                         const std::optional<QString>& ffprobe);

// "2 files · 4.1 GB · appears to be from: RED KOMODO (per the file's own metadata)".
QString identify(const std::vector<UnknownFormatFinding::Candidate>& candidates, const std::optional<QString>& ffprobe);
// The stream codec types ffprobe reports for a file ("video", "audio", …).
QSet<QString> codecTypes(const QString& ffprobe, const QString& file);

// The housekeeping tests; root is the card's root folder when known.
bool isSystemItem(const QString& file, const std::optional<QString>& root);
bool isFirmwareFile(const QString& file, const std::optional<QString>& root);
bool isInAVFInfo(const QString& file, const std::optional<QString>& root);
bool isCameraSystemFile(const QString& file, const std::optional<QString>& root, const std::set<QString>& aleFolders);
bool isMeiGroupFirmware(const QString& file, const std::optional<QString>& root);

} // namespace tolvane::app::UnknownFormatSentry
