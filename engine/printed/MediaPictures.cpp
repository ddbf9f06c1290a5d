/*
 * Makes small pictures of clips and stills by running child programs and reading back the PNG they
 * write, then encodes them as JPEG for the report. pictureFor picks the route by role and
 * videoPicture by extension; single pictures from ffmpeg and the picture tool end in
 * pictureFromChild, while stillPictures sends many stills to one child and splits its answers.
 * makeReportThumbnails sits on top: it finds the programs once, cuts the work into units and runs
 * them side by side. A picture that cannot be made is nullopt or has no entry in the map, and the
 * others go on without it. The installed still tool is state shared by the whole process, behind
 * its own mutex.
 */
#include "printed/MediaPictures.h"
#include "foundation/BackgroundPriority.h"

#include "foundation/FileClassifier.h"
#include "foundation/PathText.h"
#include "foundation/SideBySide.h"
#include "foundation/ProcessRunner.h"
#include "recognition/RedThumbnail.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QUrl>

#include <algorithm>
#include <mutex>

#include <unistd.h>

namespace tolvane::MediaPictures {

namespace {

bool isExecutable(const QString& path)
{
    const QFileInfo info(path);
    // A folder passes X_OK when it can be searched, so isFile has to be tested as well.
    return info.isFile() && ::access(PathText::native(path).constData(), X_OK) == 0;
}

QString extensionOf(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

// Our own child's PNG, bounded in size by the request: decoding it here is
// decoding our own output, not the card's file.
std::optional<QImage> pngFrom(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QImage image;
    if (!image.loadFromData(bytes, "PNG") || image.isNull())
        return std::nullopt;
    return image;
}

// One picture from a child that writes it as PNG to its standard output,
// under the time-out and the stop the options carry.
std::optional<QImage> pictureFromChild(const QString& program, const QStringList& arguments,
                                       const std::optional<QByteArray>& input, const Options& options)
{
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.standardInput = input;
    request.timeout = options.limits.timeout;
    request.shouldStop = options.limits.shouldStop;
    // The limit is 32 MiB for one picture, 33,554,432 bytes.
    request.outputLimit = 32LL << 20;
    const auto result = ProcessRunner::run(request);
    // Output from a child that did not succeed is dropped whole, even if a PNG had begun to
    // arrive.
    if (!result || !result->succeeded())
        return std::nullopt;
    return pngFrom(result->standardOutput);
}

// How many stills one child decodes before the next is started: enough that
// starting it costs little beside them, few enough that a stop or a damaged
// still late in a run costs little.
constexpr size_t stillsPerChild = 32;

std::optional<QImage> runPictureTool(const QStringList& arguments, const std::optional<QByteArray>& input,
                                     const Options& options)
{
    // With no tool in the options, the search runs again on each call, so callers that make many
    // pictures fill in pictureTool first.
    const QString tool = options.pictureTool.isEmpty() ? locatePictureTool() : options.pictureTool;
    if (tool.isEmpty())
        return std::nullopt;
    return pictureFromChild(tool, arguments, input, options);
}

} // namespace

QString locatePictureTool()
{
    const QByteArray chosen = qgetenv("TOLVANE_PICTURE_TOOL");
    // A set variable settles the matter: if it names something that cannot be executed, the answer
    // is empty and the places below are not tried.
    if (!chosen.isEmpty()) {
        const QString path = QString::fromLocal8Bit(chosen);
        return isExecutable(path) ? path : QString();
    }
    // applicationDirPath needs an application object, so without one these two candidates are
    // skipped.
    const QString exeFolder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!exeFolder.isEmpty()) {
        for (const QString& candidate : {exeFolder + QStringLiteral("/tolvane-picture"),
                                         exeFolder + QStringLiteral("/../libexec/tolvane/tolvane-picture")}) {
            if (isExecutable(candidate))
                return PathText::standardized(candidate);
        }
    }
#ifdef TOLVANE_PICTURE_TOOL_BUILT
    if (isExecutable(QStringLiteral(TOLVANE_PICTURE_TOOL_BUILT)))
        return QStringLiteral(TOLVANE_PICTURE_TOOL_BUILT);
#endif
    return {};
}

double frameTime(std::optional<double> seconds)
{
    // Written as a negated comparison so that a NaN length also falls to the start. A clip of 2 s
    // gives 0, one of 20 s gives 2.0, and one of 60 s gives 3.0 because 6.0 is capped.
    if (!seconds || !(*seconds > 2.0))
        return 0.0;
    return std::min(0.1 * *seconds, 3.0);
}

std::optional<QImage> videoFrame(const QString& path, int size, const Options& options)
{
    if (size < 1)
        return std::nullopt;
    const auto programs = options.programs ? options.programs : FFmpegTools::locate();
    if (!programs)
        return std::nullopt;
    // A length that cannot be read does not end the attempt: frameTime turns it into 0 and the
    // first frame is asked for.
    const double at = frameTime(MediaChild::durationSeconds(*programs, path, options.limits));
    // With 320, a 1920x1080 frame gets width 320 and height 180, and a 1080x1920 frame gets height
    // 320 and width 180. The min keeps a smaller frame from being enlarged, and -2 lets ffmpeg
    // work out the other side in proportion as an even number.
    const QString side = QString::number(size);
    // ffmpeg turns the frame by the track's display matrix before this scale
    // sees it, so the longer side is the upright picture's.
    const QString scale = QStringLiteral("scale=w='if(gte(iw,ih),min(%1,iw),-2)':h='if(gte(iw,ih),-2,min(%1,ih))'")
                              .arg(side);
    QStringList arguments = MediaChild::leadingArguments();
    // "-ss" has to stand before "-i" to act on the input: ffmpeg then seeks there, where after
    // "-i" it would decode and throw away everything up to that moment. The fixed three decimals
    // keep the number free of an exponent.
    arguments << QStringLiteral("-ss") << QString::number(at, 'f', 3) << MediaChild::inputArguments(path)
              << QStringLiteral("-map") << QStringLiteral("0:v:0")
              << QStringLiteral("-frames:v") << QStringLiteral("1") << QStringLiteral("-vf") << scale
              << QStringLiteral("-f") << QStringLiteral("image2pipe") << QStringLiteral("-c:v") << QStringLiteral("png")
              << QStringLiteral("-");
    return pictureFromChild(programs->ffmpeg, arguments, std::nullopt, options);
}

std::optional<QImage> stillPicture(const QString& path, int size, const Options& options)
{
    if (size < 1)
        return std::nullopt;
    return runPictureTool({QStringLiteral("still"), QStringLiteral("--size"), QString::number(size),
                           QStringLiteral("--"), PathText::standardized(QFileInfo(path).absoluteFilePath())},
                          std::nullopt, options);
}

std::vector<std::optional<QImage>> stillPictures(const std::vector<QString>& paths, int size, const Options& options)
{
    // One slot for each path from the start, so every return below gives a vector as long as
    // paths, with nullopt where no picture was made.
    std::vector<std::optional<QImage>> out(paths.size());
    if (size < 1 || paths.empty())
        return out;
    const QString tool = options.pictureTool.isEmpty() ? locatePictureTool() : options.pictureTool;
    if (tool.isEmpty())
        return out;
    Options alone = options;
    // The retries further down carry the tool found here, so they do not search for it again.
    alone.pictureTool = tool;
    size_t at = 0;
    while (at < paths.size()) {
        if (options.limits.shouldStop && options.limits.shouldStop())
            break;
        const size_t end = std::min(paths.size(), at + stillsPerChild);
        QByteArray list;
        // Each path ends in a zero byte, which no file name can contain, so names with spaces or
        // line breaks stay whole.
        for (size_t i = at; i < end; ++i)
            list += PathText::native(PathText::standardized(QFileInfo(paths[i]).absoluteFilePath())) + '\0';
        ProcessRequest request;
        request.program = tool;
        request.arguments = {QStringLiteral("stills"), QStringLiteral("--size"), QString::number(size)};
        request.standardInput = list;
        request.timeout = options.limits.timeout;
        request.shouldStop = options.limits.shouldStop;
        // The allowance grows with the run: a full run of 32 stills may return 32 x 32 MiB, which
        // is 1 GiB. The qint64 cast keeps the product in 64 bits.
        request.outputLimit = qint64(end - at) * (32LL << 20);
        const auto result = ProcessRunner::run(request);
        if (!result)
            break; // the tool cannot be started: no still has a picture
        // Every answer the child finished is kept, whatever ended it after.
        const QByteArray& bytes = result->standardOutput;
        qsizetype pos = 0;
        // Answers come back in the order of the paths, each a four-byte length, high byte first,
        // followed by that many bytes of PNG. The bytes 00 00 01 2C mean 300, so pos moves on by
        // 304. An answer that is cut short ends the loop with at still on its still.
        while (at < end && bytes.size() - pos >= 4) {
            const auto* head = reinterpret_cast<const uchar*>(bytes.constData() + pos);
            // Each byte is widened to quint32 before the shift, because a plain uchar becomes a
            // signed int, and 0x80 or more shifted by 24 does not fit one.
            const qsizetype length = qsizetype((quint32(head[0]) << 24) | (quint32(head[1]) << 16) |
                                               (quint32(head[2]) << 8) | quint32(head[3]));
            if (bytes.size() - pos - 4 < length)
                break;
            // A length of zero is an answer as well: the slot stays empty, but the still counts as
            // done and is not asked for again.
            if (length > 0)
                out[at] = pngFrom(bytes.mid(pos + 4, length));
            pos += 4 + length;
            ++at;
        }
        // After a stop no retry is started: control returns to the head of the loop, where
        // shouldStop is asked again.
        if (at == end || result->stopped)
            continue;
        // The still in hand when the child ended or ran out of time: asked
        // for again in a child of its own, with the whole time-out to itself.
        out[at] = stillPicture(paths[at], size, alone);
        // Moves on whether or not the retry gave a picture, so a bad still cannot hold the loop.
        // If the child ends on the sixth still, the first five are kept, the sixth is tried alone,
        // and the next run starts at the seventh.
        ++at;
    }
    return out;
}

std::optional<QImage> encodedPicture(const QByteArray& bytes, int size, const Options& options)
{
    if (size < 1 || bytes.isEmpty())
        return std::nullopt;
    return runPictureTool({QStringLiteral("bytes"), QStringLiteral("--size"), QString::number(size)}, bytes,
                          options);
}

namespace {

// Guards installedStillTool, which may be replaced while workers are asking for pictures.
std::mutex stillToolLock;
StillTool installedStillTool;

} // namespace

void setStillTool(StillTool tool)
{
    std::lock_guard guard(stillToolLock);
    installedStillTool = std::move(tool);
}

StillToolAnswer askStillTool(const QString& path, int size)
{
    StillTool tool;
    {
        // The tool is copied under the lock and called after it is released, so a slow picture
        // does not hold up other threads, and a tool that calls setStillTool does not deadlock.
        std::lock_guard guard(stillToolLock);
        tool = installedStillTool;
    }
    if (!tool)
        return {std::nullopt, QStringLiteral("no picture")};
    return tool(path, size);
}

std::optional<QImage> brawStill(const QString& path, int size)
{
    // The reason is dropped here; a caller that wants to show it has to use askStillTool.
    return askStillTool(path, size).picture;
}

std::optional<QImage> videoPicture(const QString& path, int size, const Options& options)
{
    // extensionOf lowers the case, so "CLIP.R3D" and "clip.r3d" take the same route.
    const QString ext = extensionOf(path);
    if (ext == u"braw")
        return brawStill(path, size);
    if (ext == u"r3d") {
        const auto bytes = RedThumbnail::image(path);
        if (!bytes)
            return std::nullopt;
        return encodedPicture(*bytes, size, options);
    }
    return videoFrame(path, size, options);
}

std::optional<QImage> pictureFor(const QString& path, FileRole role, int size, const Options& options)
{
    switch (role) {
    case FileRole::video: return videoPicture(path, size, options);
    case FileRole::image: return stillPicture(path, size, options);
    default: return std::nullopt;
    }
}

QByteArray jpegBytes(const QImage& picture, double quality)
{
    if (picture.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    // Quality 0.8 becomes int(80.5), which is 80. The clamp holds values outside 0 to 1 within the
    // range of 0 to 100.
    writer.setQuality(std::clamp(int(quality * 100.0 + 0.5), 0, 100));
    // JPEG has no alpha channel, so a picture with one is converted to an opaque format first.
    const QImage flat = picture.hasAlphaChannel() ? picture.convertToFormat(QImage::Format_RGB32) : picture;
    if (!writer.write(flat))
        return {};
    return bytes;
}

std::optional<QImage> jpegRecompressed(const QImage& picture, double quality)
{
    const QByteArray bytes = jpegBytes(picture, quality);
    if (bytes.isEmpty())
        return std::nullopt;
    QImage back;
    if (!back.loadFromData(bytes, "JPEG") || back.isNull())
        return std::nullopt;
    return back;
}

std::map<QUuid, QByteArray> makeReportThumbnails(const std::vector<ReportFile>& files, qint64 limit, int size,
                                                 const Options& options)
{
    struct Work {
        QUuid id;
        FileRole role;
        QString path;
    };
    std::vector<Work> work;
    for (const ReportFile& f : files) {
        // The limit counts the files taken into work, not the lines looked at: lines without a
        // usable path use up none of it. A limit of zero or less takes nothing.
        if (qint64(work.size()) >= limit)
            break;
        std::optional<QString> path = f.landedURL;
        if (!path && f.ok)
            path = f.sourceURL;
        if (!path || path->isEmpty())
            continue;
        // A line may carry its file as a file URL; no other kind is read.
        QString local = *path;
        if (local.startsWith(QLatin1String("file:"))) {
            local = QUrl(local).toLocalFile();
            if (local.isEmpty())
                continue;
        }
        work.push_back({f.id, f.role, local});
    }
    std::map<QUuid, QByteArray> out;
    if (work.empty())
        return out;

    // Both programs are looked up once, before the workers start, instead of once for each
    // picture. If a search finds nothing, the field stays empty and the later calls search again.
    Options shared = options;
    if (!shared.programs)
        shared.programs = FFmpegTools::locate();
    if (shared.pictureTool.isEmpty())
        shared.pictureTool = locatePictureTool();

    // Stills go to their child in runs (see stillPictures), short enough
    // that every worker has one; clips one by one.
    const size_t stillCount = size_t(
        std::count_if(work.begin(), work.end(), [](const Work& w) { return w.role == FileRole::image; }));
    // 100 stills for 8 workers give runs of 12. 1000 stills would give 125 and are held to 32, and
    // 3 stills would give 0 and are raised to 1.
    const size_t perRun = std::clamp<size_t>(stillCount / size_t(std::max(1, options.inFlight)), 1, stillsPerChild);
    struct Unit {
        size_t first = 0;
        size_t count = 0;
        bool stills = false;
    };
    std::vector<Unit> units;
    for (size_t i = 0; i < work.size(); ++i) {
        const bool still = work[i].role == FileRole::image;
        // A still joins the last unit only while that unit holds stills, has room and ends right
        // before it, so a unit is always one unbroken stretch of work. With runs of 2, the order
        // still, still, still, clip, still becomes units of 2, 1, 1 and 1.
        if (still && !units.empty() && units.back().stills && units.back().count < perRun &&
            units.back().first + units.back().count == i) {
            ++units.back().count;
            continue;
        }
        units.push_back({i, 1, still});
    }

    std::mutex lock;
    // Called from several workers at once. The encoding runs outside the lock, and only the
    // insertion into the map is guarded. When two lines share an id, the one stored last stays.
    const auto keep = [&](const Work& w, const std::optional<QImage>& picture) {
        if (!picture)
            return;
        QByteArray bytes = jpegBytes(*picture, 0.8);
        // If JPEG encoding fails, the picture is stored as PNG, so a value in the map may hold
        // either format.
        if (bytes.isEmpty()) { // kept as it was made
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            picture->save(&buffer, "PNG");
        }
        if (bytes.isEmpty())
            return;
        std::lock_guard guard(lock);
        out[w.id] = std::move(bytes);
    };
    // Workers only read work and units, which do not change from here on. Once a stop is asked
    // for, units not yet begun return at once, and the pictures already kept are still returned.
    sideBySide(units.size(), std::max(1, options.inFlight), [&](size_t u) {
        if (shared.limits.shouldStop && shared.limits.shouldStop())
            return;
        const Unit& unit = units[u];
        if (!unit.stills) {
            const Work& w = work[unit.first];
            keep(w, pictureFor(w.path, w.role, size, shared));
            return;
        }
        std::vector<QString> paths;
        for (size_t i = unit.first; i < unit.first + unit.count; ++i)
            paths.push_back(work[i].path);
        const auto pictures = stillPictures(paths, size, shared);
        // stillPictures returns one slot for each path in the same order, so slot k belongs to
        // work[unit.first + k].
        for (size_t k = 0; k < pictures.size(); ++k)
            keep(work[unit.first + k], pictures[k]);
    }, BackgroundPriority::lowerThisThread);
    return out;
}

} // namespace tolvane::MediaPictures
