/*
 * Each function here tries one source for a small still and answers with an image or none, so a
 * caller can go down the line until one succeeds. still() is that line: each rung checks for
 * itself whether it applies, and the first picture ends the search. PiconTools carries the program
 * paths, folders and time-outs, and an empty tool or cache entry there switches its rung off.
 * Rungs that start a child pass the caller's stop function on to it, while still() asks the same
 * function again between the later rungs.
 */
#include "app/picons/PiconRungs.h"

#include "foundation/FileClassifier.h"
#include "foundation/PathText.h"
#include "foundation/ProcessRunner.h"
#include "printed/MediaChild.h"
#include "printed/MediaPictures.h"
#include "recognition/RedThumbnail.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include <unistd.h>

namespace tolvane::app {

namespace {

// The isFile test is needed because a directory usually carries the execute bit too. access() then
// asks the system whether this very user may run the file, with the name in the encoding the file
// system uses.
bool isExecutable(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

// The time-out is the caller's choice: the picture rungs pass childTimeout and platformFrame
// passes the shorter quickTimeout.
MediaPictures::Options pictureOptions(const PiconTools& tools, std::chrono::milliseconds timeout,
                                      const PiconRungs::Stop& stop)
{
    MediaPictures::Options options;
    options.programs = tools.programs;
    options.pictureTool = tools.pictureTool;
    options.limits.timeout = timeout;
    options.limits.shouldStop = stop;
    return options;
}

// A PNG or JPEG one of our own children wrote; its size is bounded by the
// request, so a larger one is refused rather than decoded.
std::optional<QImage> ownPicture(QImageReader& reader)
{
    // The limit is in megabytes of decoded pixels: 4096 x 4096 at 4 bytes each is exactly 64. It
    // is a static setting in Qt, so it stays in force for other image readers in the process as
    // well.
    reader.setAllocationLimit(64);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

// The tEXt chunks of a PNG before its picture data. Qt's reader splits a
// keyword at its colons, and the thumbnail cache's keywords ("Thumb::URI")
// have two, so they are read here.
QHash<QString, QString> pngTexts(const QString& path)
{
    // An unreadable file, or one that is no PNG, gives the same empty map as a PNG without texts;
    // cachedThumbnail then finds no matching URI and passes the file over.
    QHash<QString, QString> texts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    // The scan is held to the first 1 MiB, so a text chunk lying beyond that is not seen.
    const QByteArray head = file.read(1 << 20);
    if (!head.startsWith("\x89PNG\r\n\x1a\n"))
        return texts;
    // The first chunk follows the 8-byte signature. The loop needs 8 bytes in hand, the length and
    // the type, before it reads either.
    qsizetype at = 8;
    while (at + 8 <= head.size()) {
        // Chunk lengths are stored with the high byte first. The uchar casts keep bytes of 0x80
        // and above from being sign-extended.
        const quint32 length = (quint32(uchar(head[at])) << 24) | (quint32(uchar(head[at + 1])) << 16)
                               | (quint32(uchar(head[at + 2])) << 8) | quint32(uchar(head[at + 3]));
        const QByteArray type = head.mid(at + 4, 4);
        // Texts after the picture data are not looked for. The length is compared with the buffer
        // on its own first, then the whole chunk must fit, so a damaged length ends the scan
        // instead of reading past the data.
        if (type == "IDAT" || type == "IEND" || length > quint32(head.size()) || at + 12 + qsizetype(length) > head.size())
            break;
        if (type == "tEXt") {
            const QByteArray data = head.mid(at + 8, length);
            // A tEXt chunk holds keyword, NUL, text. A missing NUL gives -1 and an empty keyword
            // gives 0, and both are skipped.
            const qsizetype nul = data.indexOf('\0');
            if (nul > 0)
                texts.insert(QString::fromLatin1(data.left(nul)), QString::fromLatin1(data.mid(nul + 1)));
        }
        // Length, type and checksum take 4 bytes each, hence 12. The 13-byte header chunk at 8 is
        // thus followed by the next chunk at 8 + 12 + 13 = 33.
        at += 12 + qsizetype(length);
    }
    return texts;
}

// Takes what follows the last dot, in lower case: "A001.BRAW" gives "braw", which lets
// stillToolFrame compare with one spelling.
QString extensionOf(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

} // namespace

// Call it once the QCoreApplication exists; before that locateStillTool finds nothing and
// stillTool stays empty.
PiconTools PiconTools::standard()
{
    PiconTools tools;
    tools.programs = FFmpegTools::locate();
    tools.pictureTool = MediaPictures::locatePictureTool();
    tools.stillTool = PiconRungs::locateStillTool();
    tools.thumbnailCache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                           + QStringLiteral("/thumbnails");
    tools.tempFolder = QDir::tempPath();
    return tools;
}

namespace PiconRungs {

std::optional<QImage> imagePreview(const QString& path, int size, const PiconTools& tools, const Stop& stop)
{
    if (tools.pictureTool.isEmpty())
        return std::nullopt;
    return MediaPictures::stillPicture(path, size, pictureOptions(tools, tools.childTimeout, stop));
}

std::vector<std::optional<QImage>> imagePreviews(const QStringList& paths, int size, const PiconTools& tools,
                                                 const Stop& stop)
{
    // One empty entry for each path, so that a caller can match results to paths by position even
    // without a picture tool.
    if (tools.pictureTool.isEmpty())
        return std::vector<std::optional<QImage>>(size_t(paths.size()));
    return MediaPictures::stillPictures(std::vector<QString>(paths.begin(), paths.end()), size,
                                        pictureOptions(tools, tools.childTimeout, stop));
}

QString thumbnailUri(const QString& path)
{
    return QString::fromUtf8(
        QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).toEncoded(QUrl::FullyEncoded));
}

QString thumbnailName(const QString& path)
{
    return QString::fromLatin1(
               QCryptographicHash::hash(thumbnailUri(path).toUtf8(), QCryptographicHash::Md5).toHex())
           + QStringLiteral(".png");
}

std::optional<QImage> cachedThumbnail(const QString& path, int width, int height, const PiconTools& tools)
{
    if (tools.thumbnailCache.isEmpty())
        return std::nullopt;
    const QFileInfo file(path);
    if (!file.isFile())
        return std::nullopt;
    const QString uri = thumbnailUri(path);
    const QString name = thumbnailName(path);
    // Whole seconds, the unit in which the thumbnail's own Thumb::MTime is compared below.
    const qint64 mtime = file.lastModified().toSecsSinceEpoch();
    // The smallest cached size that covers the request first, then larger,
    // then smaller ones.
    const int wanted = std::max(width, height);
    QStringList folders;
    // Must stay in ascending order, since the two loops below get their order of preference from
    // it. A request for 200 tries large, x-large, xx-large, then normal; one for 480 tries
    // x-large, xx-large, large, normal.
    const std::pair<int, const char*> sizes[] = {{128, "normal"}, {256, "large"}, {512, "x-large"}, {1024, "xx-large"}};
    for (const auto& [side, folder] : sizes)
        if (side >= wanted)
            folders << QString::fromLatin1(folder);
    for (auto it = std::rbegin(sizes); it != std::rend(sizes); ++it)
        if (it->first < wanted)
            folders << QString::fromLatin1(it->second);
    for (const QString& folder : folders) {
        const QString cached = tools.thumbnailCache + u'/' + folder + u'/' + name;
        const QFileInfo info(cached);
        // A missing or oversized file, like a stale or undecodable one further down, only moves
        // the search on to the next folder. The picture found is returned at its cached size, not
        // scaled to the request.
        if (!info.isFile() || info.size() > (16 << 20))
            continue;
        // A thumbnail of another file, or of this one before it changed, is
        // not this file's picture.
        const QHash<QString, QString> texts = pngTexts(cached);
        if (texts.value(QStringLiteral("Thumb::URI")) != uri
            || texts.value(QStringLiteral("Thumb::MTime")).toLongLong() != mtime)
            continue;
        QImageReader reader(cached, "png");
        if (auto image = ownPicture(reader))
            return image;
    }
    return std::nullopt;
}

std::optional<QImage> platformFrame(const QString& path, int size, const PiconTools& tools, const Stop& stop)
{
    if (!tools.programs)
        return std::nullopt;
    return MediaPictures::videoFrame(path, size, pictureOptions(tools, tools.quickTimeout, stop));
}

std::optional<QImage> ffmpegFrame(const QString& path, int width, const PiconTools& tools, const Stop& stop)
{
    // A width below 1 must stop here, because ffmpeg's scale filter gives 0 and negative numbers
    // meanings of their own.
    if (!tools.programs || width < 1)
        return std::nullopt;
    ProcessRequest request;
    request.program = tools.programs->ffmpeg;
    // The frame comes back on standard output, which the runner reads to
    // its end: no file to clean up, no pipe left full.
    request.arguments = MediaChild::leadingArguments();
    // The seek stands before the input, so it applies to reading the file rather than to the
    // output. The -2 lets ffmpeg work out the height from the shape of the picture and keep it
    // even: 1920 x 1080 at width 480 gives 480 x 270.
    request.arguments << QStringLiteral("-ss") << QStringLiteral("1") << MediaChild::inputArguments(path)
                      << QStringLiteral("-frames:v") << QStringLiteral("1") << QStringLiteral("-vf")
                      << QStringLiteral("scale=%1:-2").arg(width) << QStringLiteral("-f")
                      << QStringLiteral("image2pipe") << QStringLiteral("-c:v") << QStringLiteral("png")
                      << QStringLiteral("-");
    request.timeout = tools.childTimeout;
    request.shouldStop = stop;
    request.outputLimit = 32LL << 20;
    const auto result = ProcessRunner::run(request);
    // A clean exit can still bring no bytes, for instance when the clip ends before 1 s, so the
    // output is checked as well as the status.
    if (!result || !result->succeeded() || result->standardOutput.isEmpty())
        return std::nullopt;
    QImage image;
    if (!image.loadFromData(result->standardOutput, "PNG") || image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> stillToolFrame(const QString& path, const PiconTools& tools, const Stop& stop)
{
    if (extensionOf(path) != u"braw" || !tools.stillTool)
        return std::nullopt;
    const QString folder = tools.tempFolder.isEmpty() ? QDir::tempPath() : tools.tempFolder;
    // A fresh UUID for each call keeps stills made at the same time from writing to one file.
    const QString output = folder + QStringLiteral("/tolvicon_")
                           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png");
    ProcessRequest request;
    request.program = tools.stillTool->tool;
    request.arguments = {QDir::cleanPath(QFileInfo(path).absoluteFilePath()), output, tools.stillTool->libraries,
                         QStringLiteral("eighth")};
    request.timeout = tools.childTimeout;
    request.shouldStop = stop;
    // 64 KiB is enough here because the picture arrives in the file and not on standard output.
    request.outputLimit = 1 << 16;
    const auto result = ProcessRunner::run(request);
    std::optional<QImage> image;
    // Only an exit status of 0 means stillgrab wrote the whole PNG.
    if (result && result->succeeded()) {
        QImageReader reader(output, "png");
        image = ownPicture(reader);
    }
    // Reached after failure, time-out and stop too, so a half-written PNG does not stay behind. It
    // must come after the read above.
    removeQuietly(output);
    return image;
}

std::optional<QImage> redPreview(const QString& path, int size, const PiconTools& tools, const Stop& stop)
{
    if (tools.pictureTool.isEmpty())
        return std::nullopt;
    // The stored preview is lifted out of the clip here as encoded bytes; decoding and sizing are
    // left to the picture tool.
    const auto bytes = RedThumbnail::image(path);
    if (!bytes)
        return std::nullopt;
    return MediaPictures::encodedPicture(*bytes, size, pictureOptions(tools, tools.childTimeout, stop));
}

QStringList twinCandidates(const QString& path)
{
    const QFileInfo clip(path);
    // Only the last suffix is dropped, so "A001.v2.braw" looks for "A001.v2.mp4".
    const QString stem = clip.path() + u'/' + clip.completeBaseName();
    QStringList found;
    for (const QString& ext : {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v")}) {
        const QString candidate = stem + u'.' + ext;
        if (candidate.toLower() == path.toLower())
            continue;
        if (QFileInfo(candidate).isFile())
            found << candidate;
    }
    return found;
}

std::optional<QImage> still(const QString& path, double width, const PiconTools& tools, const Stop& stop)
{
    // Written as a negation so that NaN is refused too. The upper bound keeps the conversion to
    // int below in range; it cuts the fraction, so 480.9 becomes 480.
    if (!(width >= 1) || width > 1e6)
        return std::nullopt;
    const int w = int(width);
    // An empty std::function throws when called, so it is tested first; no stop function means
    // never stopped.
    const auto stopped = [&stop] { return stop && stop(); };
    // An image whose preview fails is not given up: it goes on through the rungs below like any
    // other file.
    if (FileClassifier::classify(path) == FileRole::image)
        if (auto image = imagePreview(path, w, tools, stop))
            return image;
    if (auto image = cachedThumbnail(path, w, w, tools))
        return image;
    if (stopped())
        return std::nullopt;
    if (auto image = platformFrame(path, w, tools, stop))
        return image;
    if (stopped())
        return std::nullopt;
    if (auto image = ffmpegFrame(path, w, tools, stop))
        return image;
    if (stopped())
        return std::nullopt;
    if (auto image = redPreview(path, w, tools, stop))
        return image;
    if (stopped())
        return std::nullopt;
    return stillToolFrame(path, tools, stop);
}

std::optional<StillToolPaths> locateStillTool()
{
    // applicationDirPath needs the application object.
    if (!QCoreApplication::instance())
        return std::nullopt;
    const QString exeFolder = QCoreApplication::applicationDirPath();
    QString tool;
    // The copy beside the application wins over the one in libexec.
    for (const QString& candidate : {exeFolder + QStringLiteral("/stillgrab"),
                                     exeFolder + QStringLiteral("/../libexec/tolvane/stillgrab")}) {
        if (isExecutable(candidate)) {
            tool = PathText::standardized(candidate);
            break;
        }
    }
    if (tool.isEmpty())
        return std::nullopt;
    // Only the application's own library folder: stillgrab loads the decoder
    // from the folder it is given, so it must never be one the user chose.
    const QString libraries = PathText::standardized(exeFolder + QStringLiteral("/../lib/tolvane"));
    // Without the plug-in the tool is reported as missing, so stillToolFrame answers none without
    // starting a child.
    if (!QFileInfo(libraries + QStringLiteral("/libstillgrab-braw.so")).isFile())
        return std::nullopt;
    return StillToolPaths{tool, libraries};
}

void removeQuietly(const QString& path)
{
    // The result of the removal is ignored, since the file may never have been written.
    if (!path.isEmpty())
        QFile::remove(path);
}

} // namespace PiconRungs

} // namespace tolvane::app
