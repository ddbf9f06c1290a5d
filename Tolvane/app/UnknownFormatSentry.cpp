/*
 * Sifts a card's files down to large ones that may be unrecognised footage, then describes them in
 * one line. The scan drops system items, files with a known role and small files before it starts
 * ffprobe, since that costs a process per file. What ffprobe reports decides whether the
 * housekeeping tests by name and folder are consulted at all. The survivors go to identify, which
 * probes one of them for maker tags. Nothing is kept between scans.
 */
#include "app/UnknownFormatSentry.h"

#include "foundation/FileClassifier.h"
#include "foundation/PathText.h"
#include "foundation/ProcessRunner.h"
#include "papers/SizeText.h"
#include "recognition/FFmpegTools.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace tolvane::app::UnknownFormatSentry {

namespace {

const QStringList& systemItems()
{
    static const QStringList names = {
        QStringLiteral(".DS_Store"),     QStringLiteral(".Spotlight-V100"),
        QStringLiteral(".fseventsd"),    QStringLiteral(".Trashes"),
        QStringLiteral(".TemporaryItems"), QStringLiteral(".DocumentRevisions-V100"),
        QStringLiteral(".apdisk"),       QStringLiteral(".VolumeIcon.icns"),
        QStringLiteral(".com.apple.timemachine.donotpresent"), QStringLiteral(".PKInstallSandboxManager"),
    };
    return names;
}

// Skipping empty parts drops the one before the leading slash, so "/media/card" gives media and
// card, and the root "/" gives an empty list.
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
    // The file must be strictly deeper than the root. A result therefore holds at least the file
    // name, which the callers rely on when they cut off the last part to get the folders.
    if (r.size() >= f.size())
        return std::nullopt;
    // Whole components are compared, with case, so /media/card2/a.bin does not pass as lying below
    // /media/card.
    for (qsizetype i = 0; i < r.size(); ++i)
        if (r[i] != f[i])
            return std::nullopt;
    return f.mid(r.size());
}

QString extensionOf(const QString& file)
{
    return QFileInfo(file).suffix().toLower();
}

QString parentOf(const QString& file)
{
    return PathText::standardized(QFileInfo(file).path());
}

// A run without a result comes back as empty text, so callers treat a tool that could not be run
// like one that found nothing.
QString runTool(const QString& program, const QStringList& arguments)
{
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    const auto result = ProcessRunner::run(request);
    if (!result)
        return {};
    return QString::fromUtf8(result->standardOutput);
}

} // namespace

bool isSystemItem(const QString& file, const std::optional<QString>& root)
{
    // Below a known root only the card's own components are tested, so the names of the folders
    // above the mount point do not matter. Without a root, or for a file outside it, the whole
    // path is tested. A match on any component is enough, which covers everything inside a folder
    // such as .Trashes.
    const QStringList parts = relativeComponents(file, root).value_or(componentsOf(file));
    return std::any_of(parts.begin(), parts.end(),
                       [](const QString& c) { return c.startsWith(QStringLiteral("._")) || systemItems().contains(c); });
}

bool isFirmwareFile(const QString& file, const std::optional<QString>& root)
{
    const QString ext = extensionOf(file);
    if (ext == QStringLiteral("fir"))
        return true;
    // The extension "bin" is too common to count everywhere, so it needs a known root and a file
    // lying directly in it; "fir" counts in any folder.
    return root && ext == QStringLiteral("bin") && parentOf(file) == PathText::standardized(*root);
}

bool isInAVFInfo(const QString& file, const std::optional<QString>& root)
{
    if (!root)
        return false;
    const QString parent = parentOf(file);
    // The folder name matches in any case, but it must sit directly under the root: AVF_INFO/x.bin
    // passes, CLIPS/AVF_INFO/x.bin does not.
    return PathText::lastComponent(parent).toUpper() == QStringLiteral("AVF_INFO")
        && PathText::standardized(QFileInfo(parent).path()) == PathText::standardized(*root);
}

bool isCameraSystemFile(const QString& file, const std::optional<QString>& root, const std::set<QString>& aleFolders)
{
    const QString name = QFileInfo(file).fileName().toUpper();
    const QString ext = extensionOf(file);
    // This test comes before the root check because it needs only the neighbouring .ale file, and
    // so works when no root is known.
    if (ext == QStringLiteral("bin") && aleFolders.count(parentOf(file)))
        return true;
    const auto relative = relativeComponents(file, root);
    if (!relative)
        return false;
    QStringList folders = relative->mid(0, relative->size() - 1);
    for (QString& f : folders)
        f = f.toUpper();
    if (folders.isEmpty()) {
        if (ext == QStringLiteral("lfu") || ext == QStringLiteral("prg"))
            return true;
        if (ext == QStringLiteral("fw"))
            return name.size() == 10 && name.startsWith(QStringLiteral("ATOM"));
        return false;
    }
    if (folders == QStringList{QStringLiteral("UPDATE")}
        && (name == QStringLiteral("DATA.BIN") || name == QStringLiteral("CAMFWV.BIN")))
        return true;
    // The empty check is needed because all_of is true for an empty range; without it a file with
    // no extension in UTILITY would match. UTILITY/DATA.001 matches.
    if (folders == QStringList{QStringLiteral("UTILITY")} && !ext.isEmpty()
        && std::all_of(ext.begin(), ext.end(), [](QChar c) { return c.isDigit(); }))
        return true;
    // Name and folders were upper-cased above, so these literals must stay in capitals to match
    // the lower-case names on the card.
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
    // The size test comes first because it makes the index 1 valid. FW must be the last folder,
    // with any depth before it: PRIVATE/MEIGROUP/FW and PRIVATE/MEIGROUP/A/FW both pass.
    return folders.size() >= 3 && folders.front().toUpper() == QStringLiteral("PRIVATE")
        && folders[1].toUpper() == QStringLiteral("MEIGROUP") && folders.back().toUpper() == QStringLiteral("FW");
}

QSet<QString> codecTypes(const QString& ffprobe, const QString& file)
{
    // These options print bare values, one stream per line, so a clip with one picture and two
    // sound streams gives video, audio, audio, and the set holds two entries.
    const QString out = runTool(ffprobe, {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                          QStringLiteral("error"), QStringLiteral("-show_entries"),
                                          QStringLiteral("stream=codec_type"), QStringLiteral("-of"),
                                          QStringLiteral("default=nw=1:nk=1"), file});
    QSet<QString> types;
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
        if (const QString t = line.trimmed(); !t.isEmpty())
            types.insert(t);
    return types;
}

QString identify(const std::vector<UnknownFormatFinding::Candidate>& candidates, const std::optional<QString>& ffprobe)
{
    qint64 bytes = 0;
    for (const auto& c : candidates)
        bytes += c.size;
    const qsizetype n = qsizetype(candidates.size());
    const QString head = QString::number(n) + QStringLiteral(" file") + (n == 1 ? QString() : QStringLiteral("s"))
                       + QStringLiteral(" · ") + SizeText::text(bytes);
    const QString unknown = QStringLiteral(" · maker unknown — no readable camera metadata");
    // The empty check also guards the dereference of the smallest element below.
    if (!ffprobe || candidates.empty())
        return head + unknown;
    // Only one file is probed, the first of the smallest, so the maker named in the line is that
    // file's and not a finding about every candidate.
    const auto smallest = std::min_element(candidates.begin(), candidates.end(),
                                           [](const auto& a, const auto& b) { return a.size < b.size; });
    const QString out = runTool(*ffprobe, {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                           QStringLiteral("error"), QStringLiteral("-show_entries"),
                                           QStringLiteral("format_tags=make,model,manufacturer,encoder,writing_"
                                                          "application,com.apple.quicktime.model"),
                                           QStringLiteral("-of"), QStringLiteral("default=nw=1"), smallest->path});
    QHash<QString, QString> tags;
    for (QString line : out.split(u'\n', Qt::SkipEmptyParts)) {
        // Tag lines arrive as TAG:make=ACME; with the prefix gone, the key is make and the value
        // ACME.
        line.remove(QStringLiteral("TAG:"));
        const qsizetype eq = line.indexOf(u'=');
        // Drops lines with no equals sign, no key or no value. The split is at the first sign, so
        // a value may itself contain more of them.
        if (eq <= 0 || eq + 1 >= line.size())
            continue;
        tags[line.left(eq)] = line.mid(eq + 1);
    }
    // The second name is used when the first is missing, since a missing key reads as an empty
    // string.
    const auto tag = [&tags](const char* a, const char* b) {
        const QString first = tags.value(QString::fromLatin1(a));
        return first.isEmpty() ? tags.value(QString::fromLatin1(b)) : first;
    };
    const QString maker = tag("make", "manufacturer");
    const QString model = tag("model", "com.apple.quicktime.model");
    const QString writer = tag("encoder", "writing_application");
    QStringList who;
    if (!maker.isEmpty())
        who << maker;
    if (!model.isEmpty())
        who << model;
    // Maker or model outranks the writing program, which is named only when both are empty.
    if (!who.isEmpty())
        return head + QStringLiteral(" · appears to be from: ") + who.join(u' ')
             + QStringLiteral(" (per the file's own metadata)");
    if (!writer.isEmpty())
        return head + QStringLiteral(" · written by: ") + writer + QStringLiteral(" (per the file's own metadata)");
    return head + unknown;
}

std::optional<UnknownFormatFinding> scan(const QStringList& files, const std::optional<QString>& root, bool enabled,
                                         const std::optional<QString>& ffprobe)
{
    if (!enabled)
        return std::nullopt;
    // Collected in a pass of its own because a .bin file may come before its .ale neighbour in the
    // list.
    std::set<QString> aleFolders;
    for (const QString& f : files)
        if (extensionOf(f) == QStringLiteral("ale"))
            aleFolders.insert(parentOf(f));
    UnknownFormatFinding finding;
    for (const QString& file : files) {
        if (isSystemItem(file, root) || FileClassifier::classify(file) != FileRole::other)
            continue;
        const QFileInfo info(file);
        if (!info.exists() || info.size() < sizeThreshold)
            continue;
        const QSet<QString> types = ffprobe ? codecTypes(*ffprobe, file) : QSet<QString>();
        // Streams without video rule a file out; a video stream keeps it whatever its name. Only
        // when ffprobe is absent or finds no streams do the name tests decide: a 40 MB .bin in the
        // root is then dropped as firmware, but would stay with a video stream.
        if (!types.isEmpty()) {
            if (!types.contains(QStringLiteral("video")))
                continue;
        } else if (isFirmwareFile(file, root) || isInAVFInfo(file, root) || isCameraSystemFile(file, root, aleFolders)) {
            continue;
        }
        // Stands outside the branches above, so it drops such a file even when ffprobe reports
        // video in it.
        if (isMeiGroupFirmware(file, root))
            continue;
        finding.candidates.push_back({file, info.size()});
    }
    if (finding.candidates.empty())
        return std::nullopt;
    finding.idLine = identify(finding.candidates, ffprobe);
    return finding;
}

std::optional<UnknownFormatFinding> scan(const QStringList& files, const std::optional<QString>& root, bool enabled)
{
    const auto programs = FFmpegTools::locate();
    return scan(files, root, enabled, programs ? std::optional(programs->ffprobe) : std::nullopt);
}

} // namespace tolvane::app::UnknownFormatSentry
