#pragma once

// Builds fake cards and drops for tests: the folder layouts cameras and sound
// recorders write, the clutter an operating system leaves, and media whose
// metadata is real (movies from ffmpeg, stills tagged with exiv2, broadcast
// wave files written byte by byte here). Nothing large is ever committed;
// every fixture is made at test time inside the caller's temporary folder.
//
// Link it into a test binary by adding one source file to the tests folder:
//     #include "CardFixtures.cpp"

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane::fixtures {

// --- single files ----------------------------------------------------------------

// Writes bytes at path, creating missing folders. False on any failure. The
// one file writer of every test binary: a test that needs the file checks the
// answer where it writes.
bool writeFile(const QString& path, const QByteArray& bytes = QByteArray("x"));
bool makeFolder(const QString& path);
bool makeSymlink(const QString& target, const QString& linkPath);
bool makeFifo(const QString& path);

// ffmpeg, ffprobe and exiv2 are all on PATH.
bool haveMediaTools();

struct MovieSpec {
    QHash<QString, QString> tags;   // container tags (make, model, com.arri.camera.cameramodel …)
    std::optional<QString> creationTime;          // "2024-01-05T05:30:15Z"
    std::optional<QString> quicktimeCreationDate; // "2024-01-05T14:30:15+0900"
    int width = 64;
    int height = 36;
    QString frameRate = QStringLiteral("25");
    bool interlaced = false;
    double seconds = 0.2;
};
// A real movie (QuickTime or MP4 by the extension) made by ffmpeg.
bool makeMovie(const QString& path, const MovieSpec& spec = {});

struct StillSpec {
    std::optional<QString> make;
    std::optional<QString> model;
    std::optional<QString> bodySerialNumber;
    std::optional<QString> dateTimeOriginal;  // "2024:01:05 10:20:30"
    std::optional<QString> dateTimeDigitized;
    std::optional<QString> subsecTimeOriginal;
    std::optional<QString> offsetTimeOriginal; // "+09:00"
    QStringList exiv2Commands; // further "-M" commands: "set Exif.Photo.FNumber Rational 28/10"
};
// A real JPEG made by ffmpeg, tagged with exiv2 (any extension: the bytes
// are JPEG, which is all a RAW stand-in needs for its metadata).
bool makeStill(const QString& path, const StillSpec& spec = {});

struct WaveSpec {
    QByteArray form = "RIFF";            // "RIFF", "RF64" or "BW64"
    bool withBext = true;
    quint32 bextSize = 602;              // body size of the bext chunk
    QString description;
    QString originator;
    QByteArray originationDate = "2024-01-05"; // raw 10 bytes (padded with NUL)
    QByteArray originationTime = "14:30:15";   // raw 8 bytes
    quint64 timeReference = 0;
    qint64 dataBytes = 96;               // audio bytes actually written
    std::optional<quint32> dataSizeField; // overrides the data chunk's size field (0xFFFFFFFF)
    std::optional<quint64> ds64DataSize;  // writes a ds64 chunk first
    bool bextAfterData = false;
    QByteArray chunkBeforeBext;           // an extra chunk body (odd sizes get a pad byte)
    bool withData = true;
};
// The bytes of a broadcast-wave file.
QByteArray waveBytes(const WaveSpec& spec = {});
bool makeWave(const QString& path, const WaveSpec& spec = {});

// Sony clip XML (…M01.XML) with a CreationDate value attribute.
QByteArray sonyClipXml(const QString& modelName, const QString& serialNo, const QString& creationDate);
// Panasonic P2 clip XML.
QByteArray p2ClipXml(const QString& modelName, const std::optional<QString>& manufacturer);
// Canon NewsML clip XML naming the body in its infoSource.
QByteArray canonNewsMl(const QString& bodyName);

// --- media with known facts --------------------------------------------------------

// A clip made by ffmpeg from test patterns: tiny, a fraction of a second.
struct ClipSpec {
    QString size = QStringLiteral("64x36");
    QString rate = QStringLiteral("25");
    double seconds = 0.4;
    QStringList video{QStringLiteral("-c:v"), QStringLiteral("mpeg4")}; // encoder arguments
    int audioChannels = 0;                                              // 0: no audio track
    QStringList audio{QStringLiteral("-c:a"), QStringLiteral("aac")};
    std::optional<QString> timecode;  // "01:00:00:00", "00:59:59;29"
    QString format;                   // "mov", "mp4", "mxf"; from the extension when empty
    QHash<QString, QString> tags;     // container tags
};
bool makeClip(const QString& path, const ClipSpec& spec);

// The generated clips whose facts the media tests read back, by name: "hd-h264"
// (1920x1080 25p H.264, stereo AAC), "prores-hq" (ProRes 422 HQ 10-bit),
// "hevc-hvc1", "hevc-hev1", "tc-25" (timecode 01:00:00:00), "tc-drop"
// (29.97 drop-frame, 00:59:59;29), "long-gop" (keyframe every 12 frames),
// "short" (0.1 s), "mxf" (MPEG-2 in MXF, 5.1 PCM audio).
ClipSpec knownClip(const QString& name);
QStringList knownClipNames();

// A Sony camera XML sidecar written from the patterns the clip probe looks
// for: an element with manufacturer/modelName/serialNo attributes, Items with
// name/value pairs, and a LensModel element.
QByteArray cameraXmlSidecar(const QString& make, const QString& model, const QString& serial,
                            const QHash<QString, QString>& items, const std::optional<QString>& lensElement = {});

// A sparse file of the given size (no blocks written).
bool makeSparseFile(const QString& path, qint64 size);

// An AVCHD playlist (MPLS) naming the given play items: clip name and
// connection condition (6 = seamless continuation).
QByteArray mplsBytes(const QList<QPair<QString, int>>& items);

// --- spanned cards -------------------------------------------------------------------

// DCIM/100GOPRO: GX010042/GX020042/GX030042.MP4 (one take in three
// chapters), GX010043.MP4, GH010042.MP4, GX010042.LRV and .THM.
bool buildGoProCard(const QString& root);
// PRIVATE/AVCHD/BDMV/STREAM/00000..00003.MTS. With a playlist: PLAYLIST/00000.MPLS
// joins 00000+00001+00002 (conditions 1, 6, 6) and names 00003 alone (1).
// Without: 00000 is a sparse 4 GiB file and 00001 1 MB (one size chain), then
// 00002 and 00003 small.
bool buildAvchdCard(const QString& root, bool withPlaylist);
// CONTENTS/CLIPS001: AA000101.MXF + AA000102.MXF (one clip), AA000201.MXF alone,
// with their XML files.
bool buildCanonXfCard(const QString& root);
// PRIVATE/XDROOT/Clip/C0001..count.MXF real MXF clips (64x36, 25p) with
// C000nM01.XML camera sidecars, and DCIM/100MSDCF with `stills` tagged JPEGs.
bool buildSonyXdcamCard(const QString& root, int clips = 3, int stills = 0);

// --- whole cards -------------------------------------------------------------------

// Each builder makes a card (or drop folder) at root, creating root, and
// returns false when a step failed. What is inside is listed beside each.

// DCIM/100CANON: IMG_0001..count as CR3 + JPG (EXIF make/model/date) + XMP,
// MISC left out. With stills == 0 only the folders.
bool buildStillsCard(const QString& root, int families = 3, const QString& make = QStringLiteral("Canon"),
                     const QString& model = QStringLiteral("Canon EOS R5"));

// XDROOT/Clip/C0001..count.MXF (small stand-ins) with C000nM01.XML sidecars
// (model ILME-FX6, serial, CreationDate with offset), XDROOT/Sub/C000nS03.MXF
// proxies, XDROOT/THMBNL/C000nT01.JPG, XDROOT/MEDIAPRO.XML.
bool buildXdcamCard(const QString& root, int clips = 3);

// A reel folder A001R1AB with real QuickTime clips A001C001_240105_R1AB.mov …
// tagged as an ARRI camera (model, serial, index "A").
bool buildArriCard(const QString& root, int clips = 2);

// A sound recorder: SOUND/DAY 2 and SOUND/DAY 10 with two-track takes that
// share their bext key, a SCENE_04.PJT take folder, a loose wave at the root
// and a file without bext; recorder name "MixPre-6 II".
bool buildSoundCard(const QString& root);

// Everything a walk must leave out or treat with care, beside two movies
// CLIP/C0001.MP4 and CLIP/C0002.MP4: .DS_Store, ._C0001.MP4, .Spotlight-V100/
// with files, .Trashes/, .fseventsd/; a hidden .camera_cfg (kept); an engine
// temporary A001.MOV.tolv; EMPTY/ and NESTED/a/b/ empty folders; a symlink
// to a clip and a folder symlink pointing outside the card; names differing
// only in case (NOTES.txt, notes.txt) and in NFC/NFD (Café.srt twice); a
// FIFO named pipe.xml.
bool buildClutterCard(const QString& root, const QString& outsideFolder);

// count small files with the given extension under root/sub, named in
// numeric order (IMG_00001.JPG …); for the caps and progress counts.
bool buildManyFiles(const QString& root, const QString& sub, int count, const QString& extension);

} // namespace tolvane::fixtures
