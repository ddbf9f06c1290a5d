/*
 * Finds the ffmpeg and ffprobe pair by trying places in turn and returning the first that passes.
 * The override folder and the application's own folder go through locateIn, which wants both
 * programs in one folder; PATH is searched per program. The results are paths only: neither
 * program is started here.
 */
#include "foundation/FFmpegTools.h"

#include "foundation/PathText.h"
#include "foundation/ProcessRunner.h"

#include <QByteArray>

#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::FFmpegTools {
namespace {

bool isExecutableFile(const QString& path)
{
    struct stat st {};
    const QByteArray native = PathText::native(path);
    // stat follows links, so a link to a regular file counts. The type is tested because a folder
    // can pass X_OK too.
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::access(native.constData(), X_OK) == 0;
}

QString executableFolder()
{
    char buffer[4096];
    // readlink writes no terminating zero, so the text is built from the n bytes it reports.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return PathText::deletingLastComponent(PathText::fromNative(QByteArray(buffer, int(n))));
}

} // namespace

std::optional<FFmpegPrograms> locateIn(const QString& folder)
{
    if (folder.isEmpty())
        return std::nullopt;
    FFmpegPrograms programs{PathText::appending(folder, QStringLiteral("ffmpeg")),
                            PathText::appending(folder, QStringLiteral("ffprobe"))};
    if (isExecutableFile(programs.ffmpeg) && isExecutableFile(programs.ffprobe))
        return programs;
    return std::nullopt;
}

std::optional<FFmpegPrograms> locate()
{
    // An explicit folder is the only place looked at, so a test that points
    // at stand-ins never falls through to the real programs.
    const QByteArray overrideFolder = qgetenv(overrideVariable);
    // A variable that is set but empty counts as not set.
    if (!overrideFolder.isEmpty())
        return locateIn(QString::fromLocal8Bit(overrideFolder));

    const QString exeFolder = executableFolder();
    if (!exeFolder.isEmpty()) {
        // With the program in /opt/app/bin this looks in /opt/app/libexec/tolvane.
        if (auto own = locateIn(PathText::standardized(exeFolder + QStringLiteral("/../libexec/tolvane"))))
            return own;
    }

    auto ffmpeg = ProcessRunner::findOnPath(QStringLiteral("ffmpeg"));
    auto ffprobe = ProcessRunner::findOnPath(QStringLiteral("ffprobe"));
    // The two are searched apart, so they may come from different folders.
    if (ffmpeg && ffprobe && isExecutableFile(*ffmpeg) && isExecutableFile(*ffprobe))
        return FFmpegPrograms{*ffmpeg, *ffprobe};
    return std::nullopt;
}

} // namespace tolvane::FFmpegTools
