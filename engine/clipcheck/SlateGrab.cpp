// Still frames from the head of a clip through an `ffmpeg` child, which
// scales them itself and writes PNG files into a private temporary folder.
#include "clipcheck/SlateReader.h"

#include "clipcheck/Screening.h"
#include "foundation/FolderListing.h"
#include "foundation/ProcessRunner.h"
#include "foundation/UuidText.h"
#include "recognition/FFmpegTools.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>

namespace tolvane::SlateReader {

namespace {

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals); // never the user's decimal comma
}

// The grab's working folder, removed when the grab ends, whichever way.
class GrabFolder {
public:
    GrabFolder()
        : path_(QDir(QDir::tempPath()).filePath(QLatin1String(grabFolderPrefix) + newUuidText()))
    {
        made_ = QDir().mkpath(path_);
    }
    ~GrabFolder()
    {
        if (made_)
            QDir(path_).removeRecursively();
    }
    GrabFolder(const GrabFolder&) = delete;
    GrabFolder& operator=(const GrabFolder&) = delete;
    bool made() const { return made_; }
    const QString& path() const { return path_; }

private:
    QString path_;
    bool made_ = false;
};

} // namespace

QStringList grabArguments(const QString& clip, int longest, double start, double interval, double end,
                          const QString& folder)
{
    const QString side = QString::number(longest);
    const QString filter = QStringLiteral("fps=") + fixed(1.0 / interval, 6)
                           + QStringLiteral(",scale='if(gt(iw,ih),min(iw,") + side
                           + QStringLiteral("),-2)':'if(gt(iw,ih),-2,min(ih,") + side + QStringLiteral("))'");
    const QStringList input = Screening::inputArguments(clip); // -protocol_whitelist file file:<absolute>
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-v"),
                     QStringLiteral("error"), QStringLiteral("-ss"), fixed(start, 3), QStringLiteral("-t"),
                     fixed(end - start, 3)};
    args << input.mid(0, input.size() - 1) << QStringLiteral("-i") << input.last();
    args << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-vf") << filter
         << QStringLiteral("-f") << QStringLiteral("image2") << QDir(folder).filePath(QStringLiteral("f_%04d.png"));
    return args;
}

std::optional<std::vector<TimedFrame>> grabWithFFmpeg(const QString& clip, int longest, double start,
                                                      double interval, double end,
                                                      std::chrono::milliseconds timeout, std::stop_token stop)
{
    const auto programs = FFmpegTools::locate();
    if (!programs)
        return std::nullopt;
    if (!(end > start) || !(interval > 0))
        return std::nullopt;
    if (stop.stop_requested())
        return std::nullopt;
    GrabFolder folder;
    if (!folder.made())
        return std::nullopt;

    ProcessRequest request;
    request.program = programs->ffmpeg;
    request.arguments = grabArguments(clip, longest, start, interval, end, folder.path());
    request.timeout = timeout;
    request.shouldStop = [stop] { return stop.stop_requested(); };
    request.outputLimit = 64 << 10; // ffmpeg's complaints are not read; they only must not block it
    const auto result = ProcessRunner::run(request);
    // The runner returns only once the child has exited: killed on the
    // time-out or the stop, so the folder is never removed under its feet.
    if (!result || !result->succeeded() || stop.stop_requested())
        return std::nullopt;

    QStringList names;
    if (const auto listed = FolderListing::names(folder.path()))
        names = *listed;
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString& n) { return !n.endsWith(QLatin1String(".png")); }),
                names.end());
    std::sort(names.begin(), names.end());
    std::vector<TimedFrame> frames;
    for (qsizetype i = 0; i < names.size(); ++i) {
        QImage image;
        QFile file(QDir(folder.path()).filePath(names[i]));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (!image.loadFromData(file.readAll(), "PNG") || image.isNull())
            continue;
        frames.push_back({start + interval * double(i), image});
    }
    return frames;
}

} // namespace tolvane::SlateReader
