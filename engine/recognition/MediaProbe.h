#pragma once

#include "foundation/FileRole.h"
#include "recognition/MediaInfo.h"

#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// Measures the media files of a finished offload: one MediaInfo per file it
// could read. Movies and sound files are read by ffprobe in a child process
// (only the local file protocol, only camera, sound and still readers, an
// absolute "file:" input, a time-out and a kill), so a damaged or hostile
// clip can crash or hang only that child and never reads another file;
// stills are read in process from their first megabytes. Reports nothing and
// throws nothing: a file without facts is simply missing from the result.
namespace tolvane::MediaProbe {

// The fields of a report's file line that the probe reads.
struct FileLine {
    QUuid id;
    FileRole role = FileRole::other;
    bool ok = false;
    std::optional<QString> sourceURL; // the file on the card
    std::optional<QString> landedURL; // its copy on a destination
};

struct Options {
    QString ffprobe;                                 // empty: FFmpegTools::locate
    std::chrono::milliseconds timeout{20000};        // per ffprobe run
    int inFlight = 8;                                // files measured at once
    std::function<bool()> shouldStop;                // ends running probes and starts no more
};

inline constexpr qint64 callerLimit = 2000;
inline constexpr int keyframeSampleLimit = 120;
inline constexpr qint64 keyframeByteLimit = 32LL << 20;

// At most `limit` usable lines (the landed copy when there is one, else the
// card's file when the line is good), at most options.inFlight at once.
std::map<QUuid, MediaInfo> probeFiles(const std::vector<FileLine>& lines, qint64 limit, const Options& options = {});

// One movie or sound file; none for BRAW, for a file ffprobe cannot read or
// whose duration is not finite.
std::optional<MediaInfo> probeClip(const QString& path, const Options& options = {});

// --- the pieces, over ffprobe's JSON ------------------------------------------------

// The video codec's name: the QuickTime code when the file has one ("apch" →
// "ProRes 422 HQ", other codes upper-cased), else FFmpeg's codec name; with
// " 10-bit" etc. when a component has more than 8 bits.
std::optional<QString> codecName(const nlohmann::json& videoStream);
// Bits per colour component from the pixel format or the stream's own figure.
std::optional<qint64> componentBits(const nlohmann::json& videoStream);
void applyColor(const nlohmann::json& videoStream, MediaInfo& info);
void applyAudioFormat(const nlohmann::json& audioStream, MediaInfo& info);
// Camera make, model, serial and lens from the container's tags.
void scanMetadataTags(const nlohmann::json& formatTags, MediaInfo& info);
// The first timecode the file states ("01:00:00:00", ";" before drop-frame frames).
std::optional<QString> timecodeFrom(const nlohmann::json& probe);

// --- clip samples ------------------------------------------------------------------

// A frame number as timecode text at q frames per second.
std::optional<QString> timecodeText(qint64 frame, qint64 fps, bool dropFrame);

struct Sample {
    qint64 bytes = 0;
    bool sync = false;
};
// (interval, all-intra) from the first samples in decode order; both none
// when the cadence cannot be told.
std::pair<std::optional<qint64>, std::optional<bool>> keyframeCadence(const std::vector<Sample>& samples,
                                                                      int sampleLimit, qint64 byteLimit);

// --- camera XML sidecar ----------------------------------------------------------------

inline constexpr qint64 sidecarMaxBytes = 4000000;
void readCameraXML(const QString& clipPath, MediaInfo& info);
void applyCameraXML(const QString& xmlText, MediaInfo& info);
std::optional<QString> xmlAttribute(const QString& key, const QString& text);
std::optional<QString> xmlItemValue(const QString& key, const QString& text);

// --- stills ---------------------------------------------------------------------------

// The properties of a still that the facts are made from, each present only
// when the image carries it with the expected type.
struct StillProperties {
    std::optional<qint64> pixelWidth;
    std::optional<qint64> pixelHeight;
    std::optional<qint64> depth;
    std::optional<QString> profileName;
    std::optional<QString> make;
    std::optional<QString> model;
    bool hasExif = false;
    std::optional<QString> dateTimeOriginal;
    std::optional<QString> subsecTimeOriginal;
    std::optional<QString> offsetTimeOriginal;
    std::optional<std::vector<qint64>> isoSpeedRatings;
    std::optional<double> exposureTime;
    std::optional<double> fNumber;
    std::optional<double> focalLength;
    std::optional<QString> lensModel;
    std::optional<QString> lensSerialNumber;
    std::optional<QString> bodySerialNumber;
};

// Reads the properties from the still's first megabytes; none when it is no
// image the reader knows.
std::optional<StillProperties> stillProperties(const QString& path);
std::optional<StillProperties> stillPropertiesFromBytes(const QByteArray& bytes);
MediaInfo stillFacts(const StillProperties& properties);
std::optional<MediaInfo> probeStill(const QString& path);

} // namespace tolvane::MediaProbe
