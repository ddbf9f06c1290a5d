#pragma once
#include "recognition/ExifReader.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Everything Clipfolio shows of one file, as titled sections of label–value
// rows: the file system's facts (FILE), a photo's own facts (IMAGE and
// CAMERA · EXIF) and what ffprobe reports of the container and its streams
// (CONTAINER, VIDEO, AUDIO, CAMERA, TAGS). Every label, unit and rounding is
// fixed here so that two files' copied facts compare line by line.
namespace tolvane::app::well {

struct InfoSection {
    QString title;
    std::vector<std::pair<QString, QString>> rows;
    bool operator==(const InfoSection&) const = default;
};

namespace ClipfolioFacts {

// One number of ffprobe's report: a floating-point or integral value, or a
// string that is wholly a decimal number; anything else is none.
std::optional<double> number(const nlohmann::json& value);
// 4:07.52 under an hour, 1:02:03.50 from an hour on; empty for a length no
// clock can count (negative, not a number, or past 64 bits of seconds).
QString clock(double seconds);
// 45.0 Mb/s from a million bits per second on, 800 kb/s below.
QString bitrate(double bitsPerSecond);
// "25 fps", "29.97 fps": the average rate, else the real one.
std::optional<QString> frameRate(const nlohmann::json& stream);
QString scanWord(const QString& fieldOrder);
// "10-bit 4:2:2  (yuv422p10le)" or "gbrp12le  (12-bit)".
QString pixelFormat(const QString& pixFmt, const std::optional<QString>& bitsPerRawSample);
std::optional<QString> audioBitDepth(const QString& sampleFormat);
// The integer with the current locale's grouping separators.
QString grouped(qint64 value);

// The sections of one ffprobe report (format and streams). A still image
// gets no VIDEO section: its own facts say more.
std::vector<InfoSection> probeSections(const nlohmann::json& report, bool isImage);

// What an image's header says of its picture, read without decoding it.
struct ImageHeader {
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<qint64> depth; // bits per channel
    std::optional<QString> colorModel;
};
// IMAGE, then CAMERA · EXIF, each only when it has rows.
std::vector<InfoSection> imageSections(const ImageHeader& header, const std::optional<PhotoFacts>& photo);
// The same read from the first megabytes of a regular file.
std::vector<InfoSection> imageSections(const QString& path);
// "1/250s", "1.5s"; none for a time too short to write.
std::optional<QString> shutter(double seconds);

// The file's name names an image type (a photo or a camera RAW file).
bool namesImage(const QString& path);
// FILE: name, folder, size, dates, volume and kind, as far as they can be had.
InfoSection fileSection(const QString& path);
// The rows of FILE that need nothing read: shown while the rest is gathered.
InfoSection nameSection(const QString& path);

// ffprobe's report of one file, or none.
using Probe = std::function<std::optional<nlohmann::json>(const QString& path)>;
// FILE, then the image sections when the file is an image, then the report's.
std::vector<InfoSection> gatherSections(const QString& path, const Probe& probe);
// ffprobe from the machine's FFmpeg programs, confined to the local file and
// the media demuxers, given up after timeout or when stop answers true.
Probe standardProbe(std::chrono::milliseconds timeout, std::function<bool()> stop);

inline const QString fileTitle = QStringLiteral("FILE");

} // namespace ClipfolioFacts

} // namespace tolvane::app::well
