/*
 * Looks through a card's files for large ones the classifier does not recognize and that may be
 * video, then packs a small sample of one of them for support. scan filters by path, role and size
 * before it asks ffprobe for streams; the path rules for firmware and camera files decide mostly
 * where ffprobe finds none. What remains becomes a Finding with a line of text from identify.
 * sendSample takes those candidates and that line, writes slices of the smallest file and a text
 * report into a folder, zips it, and drafts a mail without sending it. Tools carries ffprobe's
 * path, the timeout and the stop signal through every probe.
 */
#include "clipcheck/UnknownFormatSentry.h"

#include "clipcheck/Screening.h"
#include "clipcheck/WantedCameras.h"
#include "foundation/AppLinks.h"
#include "foundation/AtomicFile.h"
#include "foundation/FileClassifier.h"
#include "foundation/PathText.h"
#include "foundation/ProcessRunner.h"
#include "foundation/TPLog.h"
#include "foundation/ZipFolder.h"
#include "papers/HostInfo.h"
#include "papers/SizeText.h"
#include "recognition/FFmpegTools.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::UnknownFormatSentry {

namespace {

// Matched whole and case-sensitively against single path components. The "._" prefix is not a
// fixed name, so isSystemItem tests it separately.
const QStringList& systemItems()
{
    static const QStringList names = {
        QStringLiteral(".DS_Store"),       QStringLiteral(".Spotlight-V100"),
        QStringLiteral(".fseventsd"),      QStringLiteral(".Trashes"),
        QStringLiteral(".TemporaryItems"), QStringLiteral(".DocumentRevisions-V100"),
        QStringLiteral(".apdisk"),         QStringLiteral(".VolumeIcon.icns"),
        QStringLiteral(".com.apple.timemachine.donotpresent"), QStringLiteral(".PKInstallSandboxManager"),
    };
    return names;
}

// Standardizing first lets two spellings of one path split into the same components; empty parts
// from a leading or doubled slash are dropped.
QStringList componentsOf(const QString& path)
{
    return PathText::standardized(path).split(u'/', Qt::SkipEmptyParts);
}

// The file's components below the card root; none when there is no root or
// the file does not lie below it.
std::optional<QStringList> relativeComponents(const QString& file, const std::optional<QString>& root)
{
    if (!root)
        return std::nullopt;
    const QStringList r = componentsOf(*root);
    const QStringList f = componentsOf(file);
    // A path as short as the root cannot lie below it, so the root itself gives none. This also
    // keeps f[i] in range in the loop below.
    if (r.size() >= f.size())
        return std::nullopt;
    // Comparing whole components keeps a root /media/A from claiming /media/AB/x, which a plain
    // text prefix test would do. The comparison is case-sensitive.
    for (qsizetype i = 0; i < r.size(); ++i)
        if (r[i] != f[i])
            return std::nullopt;
    return f.mid(r.size());
}

// Lower case and without the dot, taken after the last dot: "a.b.MXF" gives "mxf". Empty when
// there is no suffix, which the callers that test characters must allow for.
QString extensionOf(const QString& file)
{
    return QFileInfo(file).suffix().toLower();
}

// Standardized so that folders can be compared as plain strings, both with the root and with the
// entries scan puts in aleFolders.
QString parentOf(const QString& file)
{
    return PathText::standardized(QFileInfo(file).path());
}

// None when stat fails, which makes scan pass over the file. stat follows a symbolic link, so the
// size is that of the link's target.
std::optional<qint64> sizeOf(const QString& file)
{
    struct stat st {};
    if (::stat(PathText::native(file).constData(), &st) != 0)
        return std::nullopt;
    return qint64(st.st_size);
}

// Reads ffprobe's "TAG:name=value" lines into a map: "TAG:make=Acme" becomes make → Acme. The
// split is at the first "=", so "TAG:encoder=a=b" keeps "a=b" as its value. A repeated name keeps
// its last value.
QHash<QString, QString> tagsOf(const QString& out)
{
    QHash<QString, QString> tags;
    for (QString line : out.split(u'\n', Qt::SkipEmptyParts)) {
        line.remove(QStringLiteral("TAG:"));
        const qsizetype eq = line.indexOf(u'=');
        // Skips lines with no name or no value. A tag written empty is therefore the same as an
        // absent one, and identify can fall back to its second name.
        if (eq <= 0 || eq + 1 >= line.size())
            continue;
        tags[line.left(eq)] = line.mid(eq + 1);
    }
    return tags;
}

// Callers pass errno as a number, so the error keeps both the system's text and the code.
Result<void> failWith(const QString& what, int code)
{
    return fail(what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code)), code);
}

// Copies count bytes from offset of fd into a new file at path.
Result<void> copyRange(int fd, qint64 offset, qint64 count, const QString& path)
{
    // O_TRUNC replaces a file left under the same name, and O_NOFOLLOW makes the open fail if the
    // last component is a symbolic link, so the slice is not written through it to somewhere else.
    const int out = ::open(PathText::native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out < 0)
        return failWith(PathText::lastComponent(path) + QStringLiteral(" cannot be made"), errno);
    std::vector<char> buffer(size_t(1) << 20);
    qint64 done = 0;
    Result<void> result;
    while (done < count) {
        // pread takes its own offset, so the position of fd neither matters nor moves; writeSlices
        // relies on this after seeking to the end. The request is capped at what is still owed:
        // with a 1 MiB buffer, a count of 2.5 MiB asks for at most 1, 1 and 0.5 MiB.
        const ssize_t n = ::pread(fd, buffer.data(), size_t(std::min<qint64>(count - done, qint64(buffer.size()))), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result = failWith(QStringLiteral("the clip cannot be read"), errno);
            break;
        }
        if (n == 0)
            break; // the clip is shorter than it was: what was there is the slice
        if (!AtomicFile::writeAll(out, buffer.data(), n)) {
            result = failWith(PathText::lastComponent(path) + QStringLiteral(" cannot be written"), errno);
            break;
        }
        done += n;
    }
    // close comes first in the condition so that it runs whatever happened before. Its error is
    // reported only when nothing failed earlier, which keeps the first cause.
    if (::close(out) != 0 && result)
        result = failWith(PathText::lastComponent(path) + QStringLiteral(" cannot be closed"), errno);
    return result;
}

} // namespace

// ffprobe stays unset when the programs are not found. codecTypes then returns nothing, and scan
// judges by role, size and path alone.
Tools Tools::located()
{
    Tools tools;
    if (const auto programs = FFmpegTools::locate())
        tools.ffprobe = programs->ffprobe;
    return tools;
}

// The stream check, the metadata read and the report all take their input arguments from here, so
// they open a file under the same limits.
QStringList probeInput(const QString& path)
{
    // A format outside the list reads as "no streams", which keeps the file
    // a suspect.
    return Screening::inputArguments(path);
}

// A probe that yields no text gives an empty string, the same as one that printed nothing. Callers
// cannot tell the two apart and treat both as "nothing known".
QString runTool(const QString& program, const QStringList& arguments, const Tools& tools)
{
    return Screening::runProbe(program, arguments, tools.timeout, tools.stop).text().value_or(QString());
}

// With a file below the root, only the components under the root are tested, so a card mounted
// somewhere beneath a ".Trashes" folder is not ruled out as a whole. Without a usable root the
// full path is tested. One matching folder anywhere in the path is enough.
bool isSystemItem(const QString& file, const std::optional<QString>& root)
{
    const QStringList parts = relativeComponents(file, root).value_or(componentsOf(file));
    return std::any_of(parts.begin(), parts.end(),
                       [](const QString& c) { return c.startsWith(QStringLiteral("._")) || systemItems().contains(c); });
}

// A .fir file counts wherever it lies. A .bin file counts only directly in the card root, since
// the extension alone says too little, and so not at all without a root.
bool isFirmwareFile(const QString& file, const std::optional<QString>& root)
{
    const QString ext = extensionOf(file);
    if (ext == QStringLiteral("fir"))
        return true;
    return root && ext == QStringLiteral("bin") && parentOf(file) == PathText::standardized(*root);
}

// The file must lie directly in AVF_INFO, and that folder directly in the root; anything deeper
// does not match. The folder's name is compared in any case.
bool isInAVFInfo(const QString& file, const std::optional<QString>& root)
{
    if (!root)
        return false;
    const QString parent = parentOf(file);
    return PathText::lastComponent(parent).toUpper() == QStringLiteral("AVF_INFO")
        && PathText::standardized(QFileInfo(parent).path()) == PathText::standardized(*root);
}

bool isCameraSystemFile(const QString& file, const std::optional<QString>& root, const std::set<QString>& aleFolders)
{
    const QString name = QFileInfo(file).fileName().toUpper();
    const QString ext = extensionOf(file);
    // Tested before the root is needed, so a .bin beside an .ale file is recognized even when no
    // root is given.
    if (ext == QStringLiteral("bin") && aleFolders.count(parentOf(file)))
        return true;
    const auto relative = relativeComponents(file, root);
    if (!relative)
        return false;
    // Folder names are raised to upper case and compared as a complete list below, so each rule
    // fits one exact depth: UPDATE/DATA.BIN matches, UPDATE/X/DATA.BIN does not.
    QStringList folders = relative->mid(0, relative->size() - 1);
    for (QString& f : folders)
        f = f.toUpper();
    if (folders.isEmpty()) {
        if (ext == QStringLiteral("lfu") || ext == QStringLiteral("prg"))
            return true;
        // Ten characters including the extension: "ATOM" plus three more plus ".FW", as in
        // ATOM123.FW.
        if (ext == QStringLiteral("fw"))
            return name.size() == 10 && name.startsWith(QStringLiteral("ATOM"));
        return false;
    }
    if (folders == QStringList{QStringLiteral("UPDATE")}
        && (name == QStringLiteral("DATA.BIN") || name == QStringLiteral("CAMFWV.BIN")))
        return true;
    // The test for an empty extension is needed because all_of is true for an empty range; without
    // it, any file in UTILITY with no extension would match. "x.001" matches, "x.00a" does not.
    if (folders == QStringList{QStringLiteral("UTILITY")} && !ext.isEmpty()
        && std::all_of(ext.begin(), ext.end(), [](QChar c) { return c.isDigit(); }))
        return true;
    if (folders == QStringList{QStringLiteral("DCIM"), QStringLiteral(".THUMBNAILS")})
        return name.startsWith(QStringLiteral(".THUMBDATA"));
    return false;
}

bool isMeiGroupFirmware(const QString& file, const std::optional<QString>& root)
{
    const auto relative = relativeComponents(file, root);
    if (!relative || extensionOf(file) != QStringLiteral("img")
        || !QFileInfo(file).fileName().toUpper().startsWith(QStringLiteral("VSI")))
        return false;
    const QStringList folders = relative->mid(0, relative->size() - 1);
    // The size test comes first because it guards folders[1]. FW has to be the innermost folder,
    // with any number between: PRIVATE/MEIGROUP/FW and PRIVATE/MEIGROUP/A/B/FW both match.
    return folders.size() >= 3 && folders.front().toUpper() == QStringLiteral("PRIVATE")
        && folders[1].toUpper() == QStringLiteral("MEIGROUP") && folders.back().toUpper() == QStringLiteral("FW");
}

// The distinct stream kinds ffprobe reports: output of video, audio, audio gives {video, audio}.
// An empty set means no stream was read, whether ffprobe is absent, the probe failed or the file
// has none.
QSet<QString> codecTypes(const Tools& tools, const QString& file)
{
    if (!tools.ffprobe)
        return {};
    const QString out = runTool(*tools.ffprobe,
                                QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                            QStringLiteral("-show_entries"), QStringLiteral("stream=codec_type"),
                                            QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1")}
                                    + probeInput(file),
                                tools);
    QSet<QString> types;
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
        if (const QString t = line.trimmed(); !t.isEmpty())
            types.insert(t);
    return types;
}

// Decimal gigabytes, summed as whole bytes first: 2,500,000,000 bytes give 2.5.
double totalGigabytes(const std::vector<Candidate>& candidates)
{
    qint64 bytes = 0;
    for (const auto& c : candidates)
        bytes += c.size;
    return double(bytes) / 1e9;
}

// The smallest candidate, or the first of them in list order when sizes tie. identify and
// sendSample both choose through here, so the metadata line and the packed slices describe the
// same clip as long as the candidates are the same.
std::optional<Candidate> sampleOf(const std::vector<Candidate>& candidates)
{
    if (candidates.empty())
        return std::nullopt;
    return *std::min_element(candidates.begin(), candidates.end(),
                             [](const Candidate& a, const Candidate& b) { return a.size < b.size; });
}

// The count and size cover all candidates, but the metadata comes from the sample alone. Maker and
// model win over the writing program, which is named only when both are empty. Without ffprobe or
// readable tags the line still comes out, saying the maker is unknown.
QString identify(const std::vector<Candidate>& candidates, const Tools& tools, const CardSigns& card)
{
    qint64 bytes = 0;
    for (const auto& c : candidates)
        bytes += c.size;
    const qsizetype n = qsizetype(candidates.size());
    const QString head = QString::number(n) + QStringLiteral(" file") + (n == 1 ? QString() : QStringLiteral("s"))
                       + QStringLiteral(" · ") + SizeText::text(bytes);
    QString maker, model, writer;
    if (const auto smallest = sampleOf(candidates); smallest && tools.ffprobe) {
        const QString out = runTool(*tools.ffprobe,
                                    QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                                QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                QStringLiteral("format_tags=make,model,manufacturer,encoder,writing_"
                                                               "application,com.apple.quicktime.model"),
                                                QStringLiteral("-of"), QStringLiteral("default=nw=1")}
                                        + probeInput(smallest->path),
                                    tools);
        const QHash<QString, QString> tags = tagsOf(out);
        // The second name is used when the first is absent or empty, so "manufacturer" counts only
        // without "make".
        const auto tag = [&tags](const char* a, const char* b) {
            const QString first = tags.value(QString::fromLatin1(a));
            return first.isEmpty() ? tags.value(QString::fromLatin1(b)) : first;
        };
        maker = tag("make", "manufacturer");
        model = tag("model", "com.apple.quicktime.model");
        writer = tag("encoder", "writing_application");
    }
    QStringList who;
    if (!maker.isEmpty())
        who << maker;
    if (!model.isEmpty())
        who << model;
    QString line = head;
    if (!who.isEmpty())
        line += QStringLiteral(" · appears to be from: ") + who.join(u' ') + QStringLiteral(" (per the file's own metadata)");
    else if (!writer.isEmpty())
        line += QStringLiteral(" · written by: ") + writer + QStringLiteral(" (per the file's own metadata)");
    else
        line += QStringLiteral(" · maker unknown — no readable camera metadata");
    // Support wants samples of these cameras above all: say so where the
    // user decides whether to send one.
    if (const auto wanted = WantedCameras::match(who.join(u' '), card.relativePaths, card.volumeLabel))
        line += QStringLiteral(" · card looks like: ") + wanted->name + QStringLiteral(" (a sample is wanted)");
    return line;
}

std::optional<Finding> scan(const QStringList& files, const std::optional<QString>& root, bool enabled, const Tools& tools)
{
    if (!enabled)
        return std::nullopt;
    std::set<QString> aleFolders;
    CardSigns card;
    if (root)
        card.volumeLabel = PathText::lastComponent(PathText::standardized(*root));
    // A pass of its own, before any file is judged: a .bin may be listed ahead of the .ale that
    // explains it, and the card signs need every path below the root.
    for (const QString& f : files) {
        if (extensionOf(f) == QStringLiteral("ale"))
            aleFolders.insert(parentOf(f));
        if (const auto relative = relativeComponents(f, root))
            card.relativePaths << relative->join(u'/');
    }
    Finding finding;
    for (const QString& file : files) {
        if (tools.stop.stop_requested())
            return std::nullopt;
        // The cheap tests run first, so ffprobe is started only for files that are unrecognized
        // and large enough.
        if (isSystemItem(file, root) || FileClassifier::classify(file) != FileRole::other)
            continue;
        const auto size = sizeOf(file);
        // A file of exactly sizeThreshold bytes is still examined.
        if (!size || *size < sizeThreshold)
            continue;
        const QSet<QString> types = codecTypes(tools, file);
        // Streams outweigh the path rules. A .bin in the card root with a video stream stays a
        // candidate, one with only audio is dropped, and one with no readable stream is dropped as
        // firmware. A file with no readable stream that fits no path rule stays in.
        if (!types.isEmpty()) {
            if (!types.contains(QStringLiteral("video")))
                continue;
        } else if (isFirmwareFile(file, root) || isInAVFInfo(file, root) || isCameraSystemFile(file, root, aleFolders)) {
            continue;
        }
        // Unlike the rules above, this one applies even when ffprobe reports a video stream.
        if (isMeiGroupFirmware(file, root))
            continue;
        finding.candidates.push_back({file, *size});
    }
    // Asked again because a stop during the last probe ends the loop normally, and the empty
    // output of a probe cut short would look like a file without streams.
    if (finding.candidates.empty() || tools.stop.stop_requested())
        return std::nullopt;
    finding.idLine = identify(finding.candidates, tools, card);
    return finding;
}

std::optional<Finding> scan(const QStringList& files, const std::optional<QString>& root, bool enabled)
{
    return scan(files, root, enabled, Tools::located());
}

// ---- the format sample ----

QString folderName(const QDateTime& now)
{
    // UTC to the second, with the colons replaced because some file systems refuse them in names:
    // T14:07:09Z becomes T14-07-09Z. Two calls within one second give the same name.
    return QStringLiteral("Tolvane Format Report ")
         + now.toUTC().toString(Qt::ISODate).replace(u':', u'-');
}

QString desktopFolder()
{
    ProcessRequest request;
    request.program = QStringLiteral("xdg-user-dir");
    request.arguments = {QStringLiteral("DESKTOP")};
    request.timeout = std::chrono::seconds(5);
    // The answer is used only if it is a single absolute path. A failed or timed-out program, or
    // an empty, relative or multi-line answer, falls back to the home folder.
    if (const auto result = ProcessRunner::run(request); result && result->succeeded()) {
        const QString named = QString::fromUtf8(result->standardOutput).trimmed();
        if (!named.isEmpty() && QDir::isAbsolutePath(named) && !named.contains(u'\n'))
            return PathText::standardized(named);
    }
    return QDir::homePath();
}

// Runs xdg-user-dir and looks for ffprobe on every call, so it can block for a moment.
SampleServices SampleServices::standard()
{
    SampleServices s;
    s.desktop = desktopFolder();
    s.now = QDateTime::currentDateTimeUtc();
    s.tools = Tools::located();
    return s;
}

Result<void> writeSlices(const Candidate& sample, const QString& folder)
{
    const int fd = ::open(PathText::native(sample.path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failWith(QStringLiteral("the sample clip cannot be opened"), errno);
    // The size is measured anew on the open file, not taken from sample.size, so the offsets fit
    // the clip as it is now. If the end cannot be found the size counts as 0 and the head slice is
    // an empty file.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    const qint64 size = end < 0 ? 0 : qint64(end);
    const qint64 head = std::min(size, headBytes);
    const QString name = PathText::lastComponent(sample.path);
    Result<void> result = copyRange(fd, 0, head, PathText::appending(folder, QStringLiteral("head_") + name));
    // The tail is written only when more than tailMargin lies beyond the head, and it never
    // reaches back into it. In made-up units, with a head of 10, margin 2 and tail 5: size 11
    // gives the head alone, size 13 a tail of 3 from offset 10, size 100 a tail of 5 from offset
    // 95.
    if (result && size > head + tailMargin) {
        const qint64 tail = std::min(size - head, tailBytes);
        result = copyRange(fd, size - tail, tail, PathText::appending(folder, QStringLiteral("tail_") + name));
    }
    ::close(fd);
    return result;
}

QString fingerprint(const std::vector<Candidate>& candidates, const QString& idLine, const Candidate& sample,
                    const Tools& tools)
{
    QString text;
    text += QStringLiteral("Tolvane — UNKNOWN FORMAT REPORT\n");
    text += idLine + u'\n';
    text += u'\n';
    text += QStringLiteral("Tolvane ") + HostInfo::appVersion() + QStringLiteral(" build ") + HostInfo::appBuild()
          + QStringLiteral(" · ") + HostInfo::buildStamp() + u'\n';
    text += HostInfo::osVersion() + QStringLiteral(" · ") + HostInfo::macModel() + u'\n';
    text += u'\n';
    // This list gives extension and size instead of names; the sampled clip is named in its own
    // section below.
    text += QStringLiteral("FILES (extension · bytes):\n");
    for (const Candidate& c : candidates)
        text += QStringLiteral("  .") + extensionOf(c.path) + QStringLiteral(" · ") + QString::number(c.size) + u'\n';
    text += u'\n';
    text += QStringLiteral("SAMPLED CLIP: ") + PathText::lastComponent(sample.path) + QStringLiteral(" (")
          + QString::number(sample.size) + QStringLiteral(" bytes)\n");
    text += u'\n';
    text += QStringLiteral("FFPROBE:\n");
    // The heading above is written either way, so a report made without ffprobe, or with a failed
    // probe, ends in an empty section.
    if (tools.ffprobe)
        text += runTool(*tools.ffprobe,
                        QStringList{QStringLiteral("-hide_banner")} + probeInput(sample.path)
                            + QStringList{QStringLiteral("-show_format"), QStringLiteral("-show_streams")},
                        tools);
    return text;
}

Result<void> writeFingerprint(const std::vector<Candidate>& candidates, const QString& idLine, const Candidate& sample,
                              const QString& folder, const Tools& tools)
{
    return AtomicFile::write(PathText::appending(folder, QStringLiteral("fingerprint.txt")),
                             fingerprint(candidates, idLine, sample, tools).toUtf8());
}

MailDraft mailDraft(const QString& archive, const QString& idLine)
{
    MailDraft d;
    d.to = QString::fromLatin1(AppLinks::supportEmail);
    d.subject = QStringLiteral("Tolvane — unknown format report");
    d.body = QStringLiteral("Hi Tolvane team,\n\nMy card had video in a format Tolvane didn't recognize:\n") + idLine
           + QStringLiteral("\n\nThe format sample is attached (a byte-slice of one clip + technical fingerprint).");
    d.attachment = archive;
    return d;
}

// With no candidates the outcome comes back as constructed, with no folder made. Otherwise the
// steps run in order and the first failure ends them, with its message in outcome.error.
SampleOutcome sendSample(const std::vector<Candidate>& candidates, const QString& idLine, const SampleServices& services)
{
    SampleOutcome outcome;
    const auto sample = sampleOf(candidates);
    if (!sample)
        return outcome;
    // Both paths are set before anything is written, so a failed outcome carries them too. Callers
    // must go by the ending, not by a path being present.
    outcome.folder = PathText::appending(services.desktop, folderName(services.now));
    outcome.archive = outcome.folder + QStringLiteral(".zip");
    // Used for failures before archiving. Whatever was already written to the folder stays there.
    const auto packageFailed = [&](const Error& e) {
        TPLog::runError(QStringLiteral("format-sample package failed: ") + e.message);
        outcome.ending = SampleOutcome::Ending::packageFailed;
        outcome.error = e.message;
        return outcome;
    };
    if (services.desktop.isEmpty() || !QDir().mkpath(outcome.folder))
        return packageFailed(Error{QStringLiteral("the folder ") + outcome.folder + QStringLiteral(" cannot be made"), 0});
    if (auto r = writeSlices(*sample, outcome.folder); !r)
        return packageFailed(r.error());
    if (auto r = writeFingerprint(candidates, idLine, *sample, outcome.folder, services.tools); !r)
        return packageFailed(r.error());

    // The folder is the only copy until the archive is proven: a zip that
    // failed, or one that does not hold every file at its size, keeps it
    // and offers no mail.
    const auto zip = services.zip ? services.zip : [](const QString& folder, const QString& archive) {
        // The layout must be the same one ZipFolder::check is given below, or the archive would be
        // compared against the wrong paths.
        return ZipFolder::write(folder, archive, ZipFolder::Layout::contentsAtTop);
    };
    Result<void> archived = zip(outcome.folder, outcome.archive);
    // Runs for a zip function supplied by the services as well, so its own report of success is
    // not enough.
    if (archived)
        archived = ZipFolder::check(outcome.folder, outcome.archive, ZipFolder::Layout::contentsAtTop);
    if (!archived) {
        TPLog::runError(QStringLiteral("format-sample archive failed: ") + archived.error().message);
        ::unlink(PathText::native(outcome.archive).constData());
        // The archive has been unlinked by now, so no partial zip is left beside the folder that
        // could be taken for a finished one.
        outcome.ending = SampleOutcome::Ending::archiveFailed;
        outcome.error = archived.error().message;
        return outcome;
    }
    // Reached only once the archive has passed the check; moved any earlier, a failed zip would
    // lose the slices and the report.
    QDir(outcome.folder).removeRecursively();
    outcome.ending = SampleOutcome::Ending::ready;
    outcome.draft = mailDraft(outcome.archive, idLine);
    return outcome;
}

} // namespace tolvane::UnknownFormatSentry
