/*
 * Turns a folder of clips into slate readings and stores them as JSON. run lists the clips, passes
 * each to read and writes the results to slates.json. read takes a cheap look at a few small
 * frames first, for a QR slate or tall text, and only then grabs larger frames, reads the sharpest
 * and lets them vote through Read::consensus. A clip without a reading still gives a Read, with
 * the reason in skipped, and both the summary and the JSON rely on that field. The JSON readers
 * accept a document whole or not at all.
 */
#include "clipcheck/SlateReader.h"

#include "foundation/FileClassifier.h"
#include "foundation/PathText.h"
#include "foundation/TextRules.h"
#include "recognition/FFmpegTools.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace tolvane::SlateReader {

namespace {

QString upperExtension(const QString& clip)
{
    return PathText::extension(clip).toUpper();
}

// Sleeps half a second, or less when a stop is asked.
void pause(std::stop_token stop)
{
    // Nobody else takes this mutex; the wait merely needs one. The condition is never true, so
    // only the time or the stop token ends the wait.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, std::chrono::milliseconds(500), [] { return false; });
}

// A frame kept with its sharpness, so that sorting and the final reading need not measure it
// again.
struct Judged {
    double seconds = 0;
    double sharpness = 0;
    QImage image;
};

} // namespace

// summaryLine counts these clips by the opening words "won't open", so the two must change
// together.
QString cannotDecodeReason(const QString& extension)
{
    return QStringLiteral("won't open — ") + extension + QStringLiteral(" is not a format this reader can decode");
}

Read Read::skip(const QString& relpath, const QString& reason)
{
    Read read;
    read.relpath = relpath;
    read.skipped = reason;
    return read;
}

// One code in one frame is the whole evidence, so each line has support 1 and the confidence is
// full. A field scene with 12A becomes the line "SCENE 12A", while qr keeps the names as they
// were.
Read Read::fromQR(const QString& relpath, const QRFields& fields, double seconds, double sharpness)
{
    Read read;
    read.relpath = relpath;
    for (const auto& [name, value] : fields) { // ascending by name, before upper-casing
        read.lines << TextRules::upper(name) + QLatin1Char(' ') + value;
        read.support.push_back(1);
    }
    read.confidence = 1.0;
    read.frameSeconds = seconds;
    read.sharpness = sharpness;
    read.frames = 1;
    read.qr = fields;
    return read;
}

const QStringList& systemExtensions()
{
    static const QStringList set{QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v"),
                                 QStringLiteral("qt"), QStringLiteral("3gp")};
    return set;
}

const QStringList& ffmpegExtensions()
{
    static const QStringList set{QStringLiteral("mxf"), QStringLiteral("mts"), QStringLiteral("m2ts"),
                                 QStringLiteral("ts"),  QStringLiteral("m2t"), QStringLiteral("avi"),
                                 QStringLiteral("mkv"), QStringLiteral("mpg"), QStringLiteral("mpeg")};
    return set;
}

// Only the ffmpeg list asks for the programs here, so without them such a clip is reported as a
// format that can't be decoded. A clip of the system list goes on to read, where the failed grab
// is reported as noVideoTrack.
Route route(const QString& clip)
{
    const QString ext = PathText::extension(clip).toLower();
    if (systemExtensions().contains(ext))
        return Route::system;
    if (ffmpegExtensions().contains(ext))
        return FFmpegTools::locate() ? Route::ffmpeg : Route::none;
    return Route::none;
}

// Paths come back relative to root, ready for run to append to it again. An unreadable root gives
// an empty list, and a negative limit means no limit.
QStringList listClips(const QString& root, int limit)
{
    namespace fs = std::filesystem;
    const QString rootPath = PathText::standardized(QDir(root).absolutePath());
    std::error_code error;
    fs::recursive_directory_iterator it(PathText::native(rootPath).toStdString(),
                                        fs::directory_options::skip_permission_denied, error);
    if (error)
        return {};
    QStringList found;
    // The error variable is shared with the calls in the body, and a successful increment clears
    // it. A file that can't be examined therefore skips only itself, while a failed step of the
    // walk ends it and keeps what was found.
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            break;
        const fs::path& path = it->path();
        const QString name = PathText::fromNative(QByteArray::fromStdString(path.filename().string()));
        if (name.startsWith(u'.')) { // hidden files and folders, "._" files among them
            // Without this the clips inside a hidden folder would still be listed, since skipping
            // the entry alone does not stop the descent.
            if (it->is_directory(error) && !it->is_symlink(error))
                it.disable_recursion_pending();
            continue;
        }
        // Looks at the entry itself and not at a link's target, so symbolic links to clips are
        // left out.
        const auto status = it->symlink_status(error);
        if (error || status.type() != fs::file_type::regular)
            continue;
        const QString full = PathText::standardized(PathText::fromNative(QByteArray::fromStdString(path.string())));
        if (FileClassifier::classify(full) != FileRole::video)
            continue;
        // A file of 4095 bytes is left out, one of 4096 is kept.
        const auto size = it->file_size(error);
        if (error || size < 4096)
            continue;
        if (!full.startsWith(rootPath))
            continue;
        // With root "/cards/A", "/cards/A/DCIM/x.mov" leaves "/DCIM/x.mov", and the loop below
        // takes off the leading slash.
        QString rel = full.mid(rootPath.size());
        while (rel.startsWith(u'/'))
            rel.remove(0, 1);
        while (rel.endsWith(u'/'))
            rel.chop(1);
        found << rel;
    }
    // Sorted before it is cut, so the limit keeps the first clips by name and not whichever the
    // disk listed first.
    std::sort(found.begin(), found.end(), TextRules::finderLess);
    if (limit >= 0 && found.size() > limit)
        found = found.mid(0, limit);
    return found;
}

Read read(const QString& clip, const QString& relpath, const Caps& caps, std::stop_token stop)
{
    const Route way = route(clip);
    if (way == Route::none)
        return Read::skip(relpath, cannotDecodeReason(upperExtension(clip)));
    // Both routes decode through ffmpeg here; only the words of a clip that
    // gives no frame at all keep the route's meaning.
    const QString unreadable = way == Route::system ? noVideoTrack : noFrameInTime;

    // With quickFrames 3 this covers 0.25 to 3.25 seconds at one frame a second, stamped 0.25,
    // 1.25 and 2.25.
    const auto quick = grabWithFFmpeg(clip, caps.quickPixel, 0.25, 1.0, caps.quickFrames + 0.25, caps.grabTimeout,
                                      stop);
    if (!quick)
        return Read::skip(relpath, unreadable);
    // A grab that worked but gave no frame is no failure: the full pass, which starts at second 0,
    // still gets its turn.
    if (!quick->empty()) {
        // QR codes come first because one hit settles the clip without any text recognition.
        for (const TimedFrame& frame : *quick)
            if (const auto fields = detectQR(frame.image))
                return Read::fromQR(relpath, *fields, frame.seconds, sharpness(frame.image));
        // The quick look may dismiss a clip only if at least one frame was sharp. When all are
        // soft, missing text proves nothing and the full pass decides.
        bool anySharp = false;
        for (const TimedFrame& frame : *quick)
            anySharp = anySharp || sharpness(frame.image) >= caps.minSharpness;
        bool tall = false;
        for (const TimedFrame& frame : *quick)
            if (hasTallText(frame.image, caps.quickMinTextHeight)) {
                tall = true;
                break;
            }
        if (!tall && anySharp)
            return Read::skip(relpath, noTextQuickLook);
    }

    const auto full = grabWithFFmpeg(clip, caps.maxPixel, 0.0, caps.sampleEvery, caps.sampleSeconds,
                                     caps.grabTimeout, stop);
    if (!full)
        return Read::skip(relpath, unreadable);
    std::vector<Judged> sharp;
    for (const TimedFrame& frame : *full) {
        const double s = sharpness(frame.image);
        if (s >= caps.minSharpness)
            sharp.push_back({frame.seconds, s, frame.image});
    }
    // Sharpest first, the earlier frame first among equals, so the cut below drops the softest. A
    // negative visionFrames is raised to 0, as it would otherwise turn into a huge size.
    std::stable_sort(sharp.begin(), sharp.end(), [](const Judged& a, const Judged& b) { return a.sharpness > b.sharpness; });
    if (sharp.size() > std::size_t(std::max(0, caps.visionFrames)))
        sharp.resize(std::size_t(std::max(0, caps.visionFrames)));
    std::vector<FrameRead> readings;
    for (const Judged& frame : sharp) {
        if (stop.stop_requested())
            break;
        auto lines = recognizeLines(frame.image, caps.minLineConfidence, caps.minimumTextHeight);
        // A frame with too few lines gets no vote at all, so it does not weaken the majority and
        // is not counted in the reading's frames.
        if (qsizetype(lines.size()) >= caps.minLines)
            readings.push_back({std::move(lines), frame.seconds, frame.sharpness});
    }
    if (!readings.empty())
        return Read::consensus(relpath, readings);
    // Frames still in sharp were in focus but gave too few lines, which is a different answer from
    // having no sharp frame.
    return Read::skip(relpath, sharp.empty() ? softNoFocus : noText);
}

// Clips are read one after another. A folder without clips returns before the output is touched,
// so an earlier slates.json stays; after a stop, the readings made so far are still written.
std::vector<Read> run(const QString& root, const QString& output, const Caps& caps, std::function<bool()> wait,
                      std::stop_token stop)
{
    const QStringList clips = listClips(root, caps.maxClips);
    if (clips.isEmpty())
        return {};
    std::vector<Read> reads;
    for (const QString& rel : clips) {
        if (stop.stop_requested())
            break;
        // While wait answers true, the next clip is held and the question is asked again every
        // half second. An empty function means no holding.
        if (wait)
            while (wait()) {
                pause(stop);
                if (stop.stop_requested())
                    break;
            }
        reads.push_back(read(PathText::appending(root, rel), rel, caps, stop));
    }
    File file;
    file.reads = reads;
    QFile out(QDir(output).filePath(QStringLiteral("slates.json")));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(QByteArray::fromStdString(toJson(file).dump(2)) + '\n');
    return reads;
}

QString summaryLine(const std::vector<Read>& reads)
{
    // Skipped clips are sorted by the opening words of their reason; a reason that begins
    // otherwise is counted nowhere. A QR reading also counts as read, so "5 read (2 QR)" means
    // five clips, not seven.
    qint64 read = 0, qr = 0, noTextCount = 0, soft = 0, wontOpen = 0;
    for (const Read& r : reads) {
        if (!r.skipped)
            ++read;
        if (r.qr)
            ++qr;
        if (r.skipped && r.skipped->startsWith(QLatin1String("no text")))
            ++noTextCount;
        if (r.skipped && r.skipped->startsWith(QLatin1String("soft")))
            ++soft;
        if (r.skipped && r.skipped->startsWith(QLatin1String("won't open")))
            ++wontOpen;
    }
    return QStringLiteral("slates · %1 read (%2 QR) · %3 no text · %4 soft · %5 won't open")
        .arg(read)
        .arg(qr)
        .arg(noTextCount)
        .arg(soft)
        .arg(wontOpen);
}

// The keys skipped and qr are written only when set; readFromJson takes their absence as not set.
// An empty qr object is therefore not the same as none.
nlohmann::json toJson(const Read& read)
{
    nlohmann::json j;
    j["relpath"] = read.relpath.toStdString();
    nlohmann::json lines = nlohmann::json::array();
    for (const QString& line : read.lines)
        lines.push_back(line.toStdString());
    j["lines"] = lines;
    j["confidence"] = read.confidence;
    j["frameSeconds"] = read.frameSeconds;
    j["sharpness"] = read.sharpness;
    if (read.skipped)
        j["skipped"] = read.skipped->toStdString();
    j["support"] = read.support;
    j["frames"] = read.frames;
    if (read.qr) {
        nlohmann::json qr = nlohmann::json::object();
        for (const auto& [name, value] : *read.qr)
            qr[name.toStdString()] = value.toStdString();
        j["qr"] = qr;
    }
    return j;
}

std::optional<Read> readFromJson(const nlohmann::json& j)
{
    if (!j.is_object())
        return std::nullopt;
    // Presence is checked before any access, because looking up a missing key in a constant JSON
    // object is undefined behaviour in this library.
    for (const char* key : {"relpath", "lines", "confidence", "frameSeconds", "sharpness", "support", "frames"})
        if (!j.contains(key))
            return std::nullopt;
    const auto& relpath = j["relpath"];
    const auto& lines = j["lines"];
    const auto& support = j["support"];
    // Types are checked first because get throws on a mismatch. A confidence written as 1 passes
    // as a number, but frames written as 3.0 is refused.
    if (!relpath.is_string() || !lines.is_array() || !support.is_array() || !j["confidence"].is_number()
        || !j["frameSeconds"].is_number() || !j["sharpness"].is_number() || !j["frames"].is_number_integer())
        return std::nullopt;
    Read read;
    read.relpath = QString::fromStdString(relpath.get<std::string>());
    for (const auto& line : lines) {
        if (!line.is_string())
            return std::nullopt;
        read.lines << QString::fromStdString(line.get<std::string>());
    }
    for (const auto& n : support) {
        if (!n.is_number_integer())
            return std::nullopt;
        read.support.push_back(n.get<qint64>());
    }
    read.confidence = j["confidence"].get<double>();
    read.frameSeconds = j["frameSeconds"].get<double>();
    read.sharpness = j["sharpness"].get<double>();
    read.frames = j["frames"].get<qint64>();
    // May be missing, but if present it must be a string; even null refuses the reading.
    if (j.contains("skipped")) {
        if (!j["skipped"].is_string())
            return std::nullopt;
        read.skipped = QString::fromStdString(j["skipped"].get<std::string>());
    }
    if (j.contains("qr")) {
        if (!j["qr"].is_object())
            return std::nullopt;
        QRFields fields;
        for (const auto& [name, value] : j["qr"].items()) {
            if (!value.is_string())
                return std::nullopt;
            fields[QString::fromStdString(name)] = QString::fromStdString(value.get<std::string>());
        }
        read.qr = fields;
    }
    return read;
}

nlohmann::json toJson(const File& file)
{
    nlohmann::json reads = nlohmann::json::array();
    for (const Read& read : file.reads)
        reads.push_back(toJson(read));
    return nlohmann::json{{"reads", reads}, {"slateReaderVersion", file.slateReaderVersion}};
}

// One bad reading refuses the whole file. The version must be an integer but is not compared with
// anything here; the caller finds it in the result.
std::optional<File> fileFromJson(const nlohmann::json& j)
{
    if (!j.is_object() || !j.contains("reads") || !j.contains("slateReaderVersion") || !j["reads"].is_array()
        || !j["slateReaderVersion"].is_number_integer())
        return std::nullopt;
    File file;
    file.slateReaderVersion = j["slateReaderVersion"].get<int>();
    for (const auto& item : j["reads"]) {
        auto read = readFromJson(item);
        if (!read)
            return std::nullopt;
        file.reads.push_back(std::move(*read));
    }
    return file;
}

} // namespace tolvane::SlateReader
