#pragma once

#include "foundation/FileRole.h"
#include "printed/MediaChild.h"
#include "report/ReportData.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// The small pictures every paper shows beside a still or a clip (the
// Verification Report's thumbnails, the Clip Report and the proof sheets).
// Every frame and still is decoded in a child program with a time-out, never
// in this process: clips by ffmpeg (the track's rotation applied, reading
// only the one local file), stills and camera RAW by tolvane-picture (EXIF
// orientation applied, RAW from its embedded preview when it has one). A
// damaged card file can end a child, never the application or a running copy.
namespace tolvane::MediaPictures {

struct Options {
    std::optional<FFmpegPrograms> programs; // none: FFmpegTools::locate
    QString pictureTool;                    // empty: locatePictureTool
    MediaChild::Limits limits{};
    int inFlight = 8;                       // pictures made at once
};

// The still decoder: $TOLVANE_PICTURE_TOOL when set, else tolvane-picture
// beside the application or in its libexec folder, else the one this build
// made. Empty when none is found.
QString locatePictureTool();

// The moment of a clip whose frame stands for it: a tenth of its length, at
// most 3 s, for a clip longer than 2 s; its start otherwise or when its
// length is not known.
double frameTime(std::optional<double> seconds);

// A frame of a movie clip, upright, at most size pixels on its longer side.
std::optional<QImage> videoFrame(const QString& path, int size, const Options& options = {});

// A still (or a camera RAW file), upright, at most size pixels on its longer side.
std::optional<QImage> stillPicture(const QString& path, int size, const Options& options = {});

// Stills in the order given, each the picture stillPicture makes of it. One
// child decodes a run of them (starting a child costs more than decoding a
// small still); a still that ends its child or holds it past the time-out is
// asked for again alone, so every answer is the one a child of its own gives.
std::vector<std::optional<QImage>> stillPictures(const std::vector<QString>& paths, int size,
                                                 const Options& options = {});

// An encoded picture (a RED clip's stored preview) decoded the same way.
std::optional<QImage> encodedPicture(const QByteArray& bytes, int size, const Options& options = {});

// The picture of a Blackmagic RAW clip comes from the still tool of the
// picon pipeline (its maker's SDK, in a program of its own). Until that tool
// is here, the port answers "no picture" for every clip.
struct StillToolAnswer {
    std::optional<QImage> picture;
    QString reason; // why there is no picture
};
using StillTool = std::function<StillToolAnswer(const QString& path, int size)>;
// Installs the tool; an empty one restores the "no picture" answer.
void setStillTool(StillTool tool);
StillToolAnswer askStillTool(const QString& path, int size);
std::optional<QImage> brawStill(const QString& path, int size);

// A movie clip's picture by its extension: BRAW through the still tool, RED
// from its stored preview, every other through ffmpeg.
std::optional<QImage> videoPicture(const QString& path, int size, const Options& options = {});

// The picture of one file by its role: clips and stills have one, nothing else.
std::optional<QImage> pictureFor(const QString& path, FileRole role, int size, const Options& options = {});

// The picture encoded as JPEG at quality (0 to 1); empty when it cannot be.
QByteArray jpegBytes(const QImage& picture, double quality = 0.8);
// The picture through JPEG and back; none when either way fails.
std::optional<QImage> jpegRecompressed(const QImage& picture, double quality = 0.8);

// Pictures for the first `limit` files that have a file to read (the copy on
// the drive, else the card's file when it verified), at most `size` pixels,
// keyed by file-line id, each as JPEG bytes at quality 0.8. At most
// options.inFlight are made at once.
std::map<QUuid, QByteArray> makeReportThumbnails(const std::vector<ReportFile>& files, qint64 limit, int size,
                                                 const Options& options = {});

} // namespace tolvane::MediaPictures
