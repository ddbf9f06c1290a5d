#pragma once

#include "recognition/FFmpegTools.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

// The ways the application has to get a small still picture of a file (the
// rungs of the picon ladder), and the still at a given width built from the
// same rungs. Every rung blocks its thread and is called away from the deck.
// A card file is never decoded in this process: stills, camera RAW and RED
// previews go through the picture tool, movie frames through ffmpeg, and
// Blackmagic RAW through stillgrab, each a child with a time-out whose output
// is read (never left in a pipe nobody drains), each given only the local
// file protocol. A rung that cannot answer gives none and nothing else.
namespace tolvane::app {

// stillgrab and the folder its decoder plug-in lives in.
struct StillToolPaths {
    QString tool;
    QString libraries;
    bool operator==(const StillToolPaths&) const = default;
};

struct PiconTools {
    std::optional<FFmpegPrograms> programs;  // none: no ffmpeg rungs
    QString pictureTool;                     // empty: no still or RED rung
    std::optional<StillToolPaths> stillTool; // none: Blackmagic RAW clips get no picture
    QString thumbnailCache;                  // the freedesktop cache (…/thumbnails); empty: none
    QString tempFolder;                      // where stillgrab writes its PNG
    std::chrono::milliseconds childTimeout{20000};
    // The movie-frame rung that comes before the plain ffmpeg one gives up
    // sooner, as the platform decoders' attempt did.
    std::chrono::milliseconds quickTimeout{3500};

    // What this machine has: the FFmpeg programs, the picture tool, stillgrab
    // with its decoder in the application's own library folder, the user's
    // thumbnail cache and temporary folder.
    static PiconTools standard();
};

namespace PiconRungs {

using Stop = std::function<bool()>;

// Rung names, stored with a ready picon.
inline const QString imagePreviewRung = QStringLiteral("imageio-preview");
inline const QString thumbnailCacheRung = QStringLiteral("quicklook-cache");
inline const QString platformFrameRung = QStringLiteral("avfoundation");
inline const QString ffmpegRung = QStringLiteral("ffmpeg");
inline const QString stillToolRung = QStringLiteral("braw-sdk");
inline const QString redRung = QStringLiteral("red-rtn");
inline const QString twinRung = QStringLiteral("twin-proxy");
inline const QString landedRung = QStringLiteral("landed-copy");

// A still's own picture (a camera RAW file's embedded preview when it has
// one), upright, at most size pixels on its longer side.
std::optional<QImage> imagePreview(const QString& path, int size, const PiconTools& tools, const Stop& stop = {});
// Several stills' pictures, in the order given, each the one imagePreview
// gives it: the picture tool's batched run (MediaPictures::stillPictures),
// so a card's stills do not start a child each.
std::vector<std::optional<QImage>> imagePreviews(const QStringList& paths, int size, const PiconTools& tools,
                                                 const Stop& stop = {});

// The freedesktop thumbnail cache's name for a file: the MD5 of its file URI,
// in hex, with ".png".
QString thumbnailUri(const QString& path);
QString thumbnailName(const QString& path);
// A picture another program left in the user's thumbnail cache for this very
// file (its URI and modification time recorded in the PNG), the size closest
// above width x height first. Never written.
std::optional<QImage> cachedThumbnail(const QString& path, int width, int height, const PiconTools& tools);

// A movie frame, upright, within size x size, given up after the quick time-out.
std::optional<QImage> platformFrame(const QString& path, int size, const PiconTools& tools, const Stop& stop = {});

// ffmpeg's frame at 1 s, width pixels wide with an even height.
std::optional<QImage> ffmpegFrame(const QString& path, int width, const PiconTools& tools, const Stop& stop = {});

// A Blackmagic RAW clip's still from stillgrab at an eighth of its
// resolution; none at once for any other extension. The PNG stillgrab writes
// ("tolvicon_<UUID>.png" in the temporary folder) is removed in every case.
std::optional<QImage> stillToolFrame(const QString& path, const PiconTools& tools, const Stop& stop = {});

// A RED clip's stored preview.
std::optional<QImage> redPreview(const QString& path, int size, const PiconTools& tools, const Stop& stop = {});

// A movie of the same base name beside a clip, in the order mp4, mov, m4v;
// the clip itself (its path equal in lower case) and missing files left out.
QStringList twinCandidates(const QString& path);

// One still of any file at width w (480 for every caller), outside the
// picon queue: the still's own picture, the thumbnail cache, a movie frame,
// ffmpeg's frame, a RED preview, stillgrab.
std::optional<QImage> still(const QString& path, double width, const PiconTools& tools, const Stop& stop = {});

// stillgrab beside the application (or in its libexec folder) and its
// libraries folder (lib/tolvane beside the application's folder) holding the
// decoder plug-in; none when either is missing.
std::optional<StillToolPaths> locateStillTool();

void removeQuietly(const QString& path);

} // namespace PiconRungs

} // namespace tolvane::app
