/*
 * Turns clips and stills into small report pictures by running ffmpeg, ffprobe and exiv2 as child
 * processes and decoding the PNG that ffmpeg writes to standard output. makeReportThumbnails picks
 * the paths, shares them among threads and stores the compressed bytes by file id. For a clip the
 * duration is asked first to choose a frame; for a raw still a preview is extracted first.
 * Failures travel as nullopt or an empty array, so a file whose picture could not be made is
 * absent from the resulting map.
 */
#include "printed/ReportPictures.h"

#include "foundation/FileClassifier.h"
#include "foundation/ProcessRunner.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>

#include <atomic>
#include <mutex>
#include <thread>

namespace tolvane::ReportPictures {

namespace {

// ffmpeg may read nothing but the one local file it is given.
QStringList inputArguments(const QString& path)
{
    // The whitelist has to stand before -i because ffmpeg applies options to the next file named.
    // The file: prefix keeps a name containing a colon from being taken for a protocol.
    return {QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-i"), QStringLiteral("file:") + path};
}

QString scaleFilter(int size)
{
    // Fits the picture into a square and keeps its proportions: at size 320, 1920x1080 becomes
    // 320x180. A smaller picture is scaled up to the square as well.
    return QStringLiteral("scale=w=%1:h=%1:force_original_aspect_ratio=decrease").arg(size);
}

std::optional<QImage> pngFrom(const QStringList& arguments)
{
    ProcessRequest request;
    request.program = QStringLiteral("ffmpeg");
    request.arguments = arguments;
    request.timeout = pictureTimeout;
    request.outputLimit = 32LL << 20;
    const auto result = ProcessRunner::run(request);
    if (!result || !result->succeeded() || result->standardOutput.isEmpty())
        return std::nullopt;
    QImage image = QImage::fromData(result->standardOutput, "PNG");
    if (image.isNull())
        return std::nullopt;
    return image;
}

QStringList frameOutput(const QString& filters)
{
    return {QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"), filters, QStringLiteral("-f"),
            QStringLiteral("image2pipe"), QStringLiteral("-c:v"), QStringLiteral("png"), QStringLiteral("-")};
}

// The EXIF orientation (1–8) as exiv2 reads it; 1 when there is none.
int exifOrientation(const QString& path)
{
    ProcessRequest request;
    request.program = QStringLiteral("exiv2");
    request.arguments = {QStringLiteral("-q"), QStringLiteral("-K"), QStringLiteral("Exif.Image.Orientation"), QStringLiteral("-Pv"),
                         QStringLiteral("--"), path};
    request.timeout = pictureTimeout;
    request.outputLimit = 4096;
    const auto result = ProcessRunner::run(request);
    // The exit code is not consulted: output that is not a number from 1 to 8 falls back to 1
    // below anyway.
    if (!result || result->timedOut || result->signal != 0)
        return 1;
    bool ok = false;
    const int value = QString::fromUtf8(result->standardOutput).trimmed().toInt(&ok);
    return ok && value >= 1 && value <= 8 ? value : 1;
}

// ffmpeg filters that turn a picture of this orientation upright.
QString uprightFilter(int orientation)
{
    // Orientation 6 takes a quarter turn clockwise, 8 one counter-clockwise, and 5 and 7 combine a
    // quarter turn with a mirroring. Orientation 1 needs no filter and gives an empty string.
    switch (orientation) {
    case 2: return QStringLiteral("hflip");
    case 3: return QStringLiteral("hflip,vflip");
    case 4: return QStringLiteral("vflip");
    case 5: return QStringLiteral("transpose=0");
    case 6: return QStringLiteral("transpose=1");
    case 7: return QStringLiteral("transpose=3");
    case 8: return QStringLiteral("transpose=2");
    default: return {};
    }
}

// The largest preview a camera raw file carries, extracted by exiv2 into a
// folder of our own.
std::optional<QString> rawPreview(const QString& path, const QString& into)
{
    ProcessRequest request;
    request.program = QStringLiteral("exiv2");
    request.arguments = {QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("-ep"), QStringLiteral("-l"), into,
                         QStringLiteral("--"), path};
    request.timeout = pictureTimeout;
    const auto result = ProcessRunner::run(request);
    if (!result || result->timedOut || result->signal != 0)
        return std::nullopt;
    QString best;
    qint64 bestSize = 0;
    // Largest means bytes on disk, not pixels. Starting from 0 excludes empty files, and the first
    // of equals wins.
    for (const QFileInfo& f : QDir(into).entryInfoList(QDir::Files))
        if (f.size() > bestSize && !f.isSymLink()) {
            best = f.absoluteFilePath();
            bestSize = f.size();
        }
    return best.isEmpty() ? std::nullopt : std::optional<QString>(best);
}

} // namespace

double frameTime(std::optional<double> d)
{
    // Written as !(d > 2) so that NaN also gives 0. Longer clips are sampled a tenth of the way
    // in, at 3 seconds at the latest: 8 s gives 0.8, 60 s gives 3.
    if (!d || !(*d > 2))
        return 0;
    return std::min(0.1 * *d, 3.0);
}

std::optional<double> clipDuration(const QString& path)
{
    ProcessRequest request;
    request.program = QStringLiteral("ffprobe");
    request.arguments = QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                    QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1")}
        + inputArguments(path).mid(0, 2) + QStringList{QStringLiteral("file:") + path};
    request.timeout = pictureTimeout;
    request.outputLimit = 4096;
    const auto result = ProcessRunner::run(request);
    if (!result || !result->succeeded())
        return std::nullopt;
    bool ok = false;
    const double d = QString::fromUtf8(result->standardOutput).trimmed().toDouble(&ok);
    return ok && d > 0 && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

std::optional<QImage> videoThumbnail(const QString& path, int size)
{
    // An unknown duration is no obstacle: frameTime turns it into 0, and the clip's start is used.
    const double at = frameTime(clipDuration(path));
    // The seek comes before the input (fast and exact); ffmpeg applies the
    // clip's display rotation itself, so a portrait clip comes out upright.
    return pngFrom(QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"),
                               QString::number(at, 'f', 3)}
                   + inputArguments(path) + frameOutput(scaleFilter(size)));
}

std::optional<QImage> stillThumbnail(const QString& path, int size)
{
    QString source = path;
    // Has to live until ffmpeg has run, because the extracted preview lies in this folder and the
    // destructor deletes it.
    QTemporaryDir previews;
    const QString ext = QFileInfo(path).suffix().toLower();
    const bool raw = FileClassifier::rawImageExtensions().contains(ext);
    if (raw) {
        if (!previews.isValid())
            return std::nullopt;
        const auto preview = rawPreview(path, previews.path());
        // Without a preview, source stays the raw file itself and ffmpeg is tried on that.
        if (preview)
            source = *preview;
    }
    // ffmpeg turns a still by its own EXIF orientation; a preview taken out
    // of a raw file carries none, so the raw file's orientation is applied.
    QString filters = source != path ? uprightFilter(exifOrientation(path)) : QString();
    filters = filters.isEmpty() ? scaleFilter(size) : filters + QLatin1Char(',') + scaleFilter(size);
    return pngFrom(QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error")} + inputArguments(source)
                   + frameOutput(filters));
}

QByteArray jpegRecompressed(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPEG", quality))
        return {};
    return bytes;
}

std::map<QUuid, QByteArray> makeReportThumbnails(const std::vector<ReportFile>& files, int limit, int size)
{
    struct Work {
        QUuid id;
        FileRole role;
        QString path;
    };
    std::vector<Work> work;
    for (const ReportFile& f : files) {
        if (int(work.size()) >= limit)
            break;
        // The landed copy is preferred; the source stands in only for a file marked ok.
        std::optional<QString> path = f.landedURL;
        if (!path && f.ok)
            path = f.sourceURL;
        if (!path)
            continue;
        QString local = *path;
        // toLocalFile also undoes percent-encoding, so %20 becomes a space; a plain path is left
        // as it is.
        if (local.startsWith(QLatin1String("file://")))
            local = QUrl(local).toLocalFile();
        work.push_back({f.id, f.role, local});
    }
    std::map<QUuid, QByteArray> out;
    std::mutex lock;
    std::atomic<size_t> next{0};
    auto worker = [&] {
        // next++ gives each index to exactly one worker. work no longer changes once the threads
        // run, so reading it needs no lock; only out does.
        for (size_t i = next++; i < work.size(); i = next++) {
            const Work& w = work[i];
            std::optional<QImage> picture;
            if (w.role == FileRole::video)
                picture = videoThumbnail(w.path, size);
            else if (w.role == FileRole::image)
                picture = stillThumbnail(w.path, size);
            if (!picture)
                continue;
            QByteArray bytes = jpegRecompressed(*picture, 80);
            // When JPEG encoding fails the map holds PNG bytes instead, so its readers cannot
            // assume one format.
            if (bytes.isEmpty())
                bytes = [&] {
                    QByteArray png;
                    QBuffer b(&png);
                    b.open(QIODevice::WriteOnly);
                    picture->save(&b, "PNG");
                    return png;
                }();
            std::lock_guard guard(lock);
            out[w.id] = std::move(bytes);
        }
    };
    std::vector<std::thread> threads;
    const int count = std::min<int>(parallel, int(work.size()));
    for (int t = 0; t < count; ++t)
        threads.emplace_back(worker);
    // The workers refer to locals of this function, so they must all end before it returns; only
    // then is the map complete.
    for (std::thread& t : threads)
        t.join();
    return out;
}

} // namespace tolvane::ReportPictures
