#pragma once

#include "report/ReportData.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUuid>

#include <chrono>
#include <map>
#include <optional>
#include <vector>

// The small pictures the papers show beside media files. Every picture is
// decoded by a child program (ffmpeg; exiv2 for orientation and the preview
// inside camera raw files) under a time-out, never in this process: a card's
// files are outside input, and a decoder that crashes or hangs must not take
// the application or a running copy with it. This process only reads back
// the PNG the child wrote.
namespace tolvane::ReportPictures {

// Longest time one picture may take.
inline constexpr std::chrono::seconds pictureTimeout{20};
// Pictures made at once.
inline constexpr int parallel = 8;

// The second a clip's picture is taken at: min(0.1 × d, 3) for clips longer
// than 2 s, otherwise the first frame (also when the length is unknown).
double frameTime(std::optional<double> durationSec);

// A movie clip's length by ffprobe; none when it cannot be read.
std::optional<double> clipDuration(const QString& path);
// A frame of a movie clip, turned upright as the clip asks, within size × size.
std::optional<QImage> videoThumbnail(const QString& path, int size);
// A still, turned upright by its EXIF orientation, within size × size; for a
// camera raw file the largest preview it carries.
std::optional<QImage> stillThumbnail(const QString& path, int size);
// Encoded as JPEG at quality (0–100); empty when it cannot be.
QByteArray jpegRecompressed(const QImage& image, int quality = 80);

// Pictures of the media files, at most `limit`, keyed by file-line id and
// held as JPEG bytes (what ReportData.thumbs carries). A file's picture comes
// from its delivered copy, else from the card when it verified; sound takes
// and supporting files get none.
std::map<QUuid, QByteArray> makeReportThumbnails(const std::vector<ReportFile>& files, int limit, int size);

} // namespace tolvane::ReportPictures
