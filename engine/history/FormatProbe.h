#pragma once

#include "history/CameraIdentity.h"
#include "history/FormatProfile.h"
#include "foundation/SourceCard.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <vector>

// The formats on a card and the cameras that wrote it, found from the card's
// own files: container tags and stream facts (ffprobe), the clip XML Sony,
// Canon and Panasonic cameras leave beside their clips, and a still's EXIF.
//
// The card history does not start programs or decode images itself: the two
// readers come in through FormatProbeTools, which the recognition side fills
// (FFprobe and ExifReader) and tests fill with stand-ins.
namespace tolvane {

// What a still says about its camera (TIFF Make and Model, EXIF
// BodySerialNumber), each only when the image holds it as text.
struct StillCameraTags {
    std::optional<QString> make;
    std::optional<QString> model;
    std::optional<QString> bodySerialNumber;

    bool operator==(const StillCameraTags&) const = default;
};

struct FormatProbeTools {
    // One ffprobe run (format and streams) as a JSON object; none on any
    // failure, including its time-out and the caller's stop.
    std::function<std::optional<nlohmann::json>(const QString& path)> probe;
    // The camera tags of a still; none when it cannot be opened.
    std::function<std::optional<StillCameraTags>(const QString& path)> stillTags;
};

// The first stream of kind video, as ffprobe describes it.
struct VideoFacts {
    QString codec;
    qint64 height = 0;
    std::optional<double> fps;
    std::optional<qint64> bitDepth;
    bool interlaced = false;

    bool operator==(const VideoFacts&) const = default;
};

namespace FormatProbe {

inline constexpr qint64 fileCap = 20000;
// Clip XML is read up to this many bytes, like every sidecar.
inline constexpr qint64 xmlByteCap = 4000000;

// The files of a source: the dropped files as they are, else the regular
// files below the root (hidden ones included, symbolic links never
// followed), at most fileCap. None when there is neither, or the root cannot
// be listed.
std::optional<QStringList> sourceFiles(const std::optional<QString>& root,
                                       const std::optional<QStringList>& droppedFiles);

// The same for a scanned source: a drop's files, else its root walked; none
// without a source.
std::optional<QStringList> sourceFiles(const SourceCard* card);
// The cameras of a source; empty when it has no files.
std::vector<CameraIdentity> cameras(const SourceCard* card, const FormatProbeTools& tools);

// The container tags of an ffprobe answer, keys lower-cased; none when empty.
std::optional<QHash<QString, QString>> formatTags(const nlohmann::json& probeAnswer);

// Cameras in five stages (container tags once per video extension, Sony
// M01.XML, Canon NewsML, P2 clip XML, the first still), each camera once.
std::vector<CameraIdentity> cameraIdentities(const QStringList& files, const FormatProbeTools& tools);

// The facts of the first video stream of an ffprobe answer.
std::optional<VideoFacts> videoFacts(const nlohmann::json& probeAnswer);
std::optional<VideoFacts> videoFacts(const QString& path, const FormatProbeTools& tools);

// One profile per extension, largest total size first.
std::vector<FormatProfile> formatProfiles(const QStringList& files, const FormatProbeTools& tools);
std::vector<FormatProfile> formatProfiles(const SourceCard* card, const FormatProbeTools& tools);

} // namespace FormatProbe

} // namespace tolvane
