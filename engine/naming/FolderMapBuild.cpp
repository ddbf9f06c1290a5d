#include "naming/FolderMapBuild.h"

#include "foundation/AtomicFile.h"
#include "foundation/Descriptor.h"
#include "foundation/FolderMaking.h"
#include "foundation/PathText.h"
#include "naming/RenamerModel.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::FolderMapBuild {

namespace {

// Lexical clean-up of a path ("." and ".." resolved, no trailing "/"),
// never following a link.
QString standardised(const QString& path)
{
    QString p = QDir::cleanPath(path);
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p;
}

QByteArray jsonString(const QString& text)
{
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += QByteArray("\\u00") + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    return out + '"';
}

struct Walk {
    QStringList folders;
    std::vector<std::pair<QString, QString>> bins; // role, section
    QStringList binPaths;
};

Walk plannedFolders(const Choices& c)
{
    Walk w;
    const QString p = RenamerModel::folderSafeName(c.project);
    int i = 0;
    for (const FolderTemplates::ActiveSection& a : FolderTemplates::activeSections(c.counts)) {
        ++i;
        const QString label = a.section->label;
        const QString sectionFolder = RenamerModel::joinedFolderName({RenamerModel::numberedFolderName(i, label), p});
        if (c.nested)
            w.folders << sectionFolder;
        for (const FolderTemplates::Row& row : a.rows) {
            for (const QString& name : FolderTemplates::names(row.key, row.count)) {
                const QString path = c.nested
                    ? sectionFolder + u'/' + RenamerModel::joinedFolderName({name, p})
                    : RenamerModel::joinedFolderName({RenamerModel::numberedFolderName(i, name), p});
                w.folders << path;
                w.binPaths << path;
                w.bins.emplace_back(name, label);
            }
        }
    }
    return w;
}

} // namespace

QString projectFolderName(const QString& project, const QString& namingDate)
{
    const QString p = RenamerModel::folderSafeName(project);
    return RenamerModel::joinedFolderName({p.isEmpty() ? QStringLiteral("Untitled Project") : p, namingDate});
}

std::optional<QString> refusal(bool running, const std::optional<QString>& card, const std::optional<QString>& location,
                               const std::function<std::optional<QString>(const QString&)>& volumeOf)
{
    if (running)
        return QStringLiteral("✕ OFFLOAD RUNNING — FOLDER MAP WAITS");
    if (!card || !location)
        return std::nullopt;
    const QString cardPath = standardised(*card);
    const QString place = standardised(*location);
    const QString words = QStringLiteral("✕ THAT'S THE CARD — TOLVANE NEVER WRITES TO A CARD");
    if (volumeOf) {
        if (const auto volume = volumeOf(place); volume && !volume->isEmpty() && standardised(*volume) == cardPath)
            return words;
    }
    // Only a whole path component counts: a card at /media/u/CARD does not
    // own /media/u/CARD2.
    if (place == cardPath || place.startsWith(cardPath == u"/" ? cardPath : cardPath + u'/'))
        return words;
    return std::nullopt;
}

QByteArray markerBytes(const Choices& c, const QDateTime& now, const QStringList& binPaths,
                       const std::vector<std::pair<QString, QString>>& roleAndSection)
{
    const auto& presets = FolderTemplates::presets();
    const QString templateName =
        c.presetIx >= 0 && size_t(c.presetIx) < presets.size() ? presets[size_t(c.presetIx)].name : QString();
    QByteArray out = "{\n  \"bins\" : [";
    for (qsizetype i = 0; i < binPaths.size(); ++i) {
        out += i == 0 ? "\n" : ",\n";
        out += "    {\n      \"path\" : " + jsonString(binPaths[i]) + ",\n      \"role\" : " +
               jsonString(roleAndSection[size_t(i)].first) + ",\n      \"section\" : " +
               jsonString(roleAndSection[size_t(i)].second) + "\n    }";
    }
    out += binPaths.isEmpty() ? "]" : "\n  ]";
    out += ",\n  \"client\" : " + jsonString(RenamerModel::folderSafeName(c.client));
    out += ",\n  \"created\" : " + jsonString(now.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
    out += ",\n  \"nested\" : " + QByteArray(c.nested ? "true" : "false");
    out += ",\n  \"project\" : " + jsonString(RenamerModel::folderSafeName(c.project));
    out += ",\n  \"template\" : " + jsonString(templateName);
    out += ",\n  \"tolvaneFolderMap\" : 1\n}";
    return out;
}

BuildPlan makePlan(const QString& location, const Choices& c, const QDateTime& now)
{
    BuildPlan plan;
    plan.location = standardised(location);
    plan.root = plan.location;
    const QString client = RenamerModel::folderSafeName(c.client);
    if (!client.isEmpty())
        plan.root += u'/' + client;
    plan.root += u'/' + projectFolderName(c.project, c.namingDate);
    const Walk w = plannedFolders(c);
    plan.folders = w.folders;
    plan.card = markerBytes(c, now, w.binPaths, w.bins);
    return plan;
}

namespace {

// Why one folder was not made: the system's words, or a link standing where
// a folder goes.
struct Failure {
    QString name;
    QString why;
    bool link = false;
};

// Writes the marker into the open project folder unless a file of that name
// stands there: a hidden temporary beside it, flushed, then given its name
// only if the name is free.
void writeMarker(const Descriptor& root, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(markerName);
    struct stat st {};
    if (::fstatat(root.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return;
    const QByteArray temporary =
        name + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".tmp";
    Descriptor file(
        ::openat(root.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.isOpen())
        return;
    const bool written = AtomicFile::writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
    file.reset();
    bool placed = false;
    if (written) {
        placed = ::renameat2(root.get(), temporary.constData(), root.get(), name.constData(), RENAME_NOREPLACE) == 0;
        // A file system without the exclusive rename takes a new name by a
        // link, which never replaces one either.
        if (!placed && errno == EINVAL)
            placed = ::linkat(root.get(), temporary.constData(), root.get(), name.constData(), 0) == 0;
    }
    ::unlinkat(root.get(), temporary.constData(), 0);
    if (placed)
        ::fsync(root.get());
}

} // namespace

Result createFolders(const BuildPlan& plan, const std::function<bool()>& cancelled)
{
    int created = 0;
    std::optional<Failure> firstFailure;
    // The location is opened once, as the person named it, and every folder
    // is made from that descriptor down, one level at a time, never through
    // a link: a link standing at the client's or any other folder's place
    // would carry the build off to wherever it points. Anything already
    // standing at a folder's place is left as it is and not counted.
    const Descriptor location(::open(QFile::encodeName(plan.location).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int openError = location.isOpen() ? 0 : errno;
    struct stat placeOpened {};
    if (location.isOpen() && ::fstat(location.get(), &placeOpened) != 0)
        placeOpened = {};
    // Whether the location's path still names the folder opened: one moved,
    // removed or swapped for a link meanwhile ends the build, and the words
    // say so, since what stands at that path now is not what was built.
    bool moved = false;
    const auto locationHolds = [&] {
        if (!location.isOpen() || moved)
            return !moved;
        struct stat now {};
        moved = ::stat(QFile::encodeName(plan.location).constData(), &now) != 0 || now.st_dev != placeOpened.st_dev
                || now.st_ino != placeOpened.st_ino;
        if (moved && !firstFailure)
            firstFailure = Failure{PathText::lastComponent(plan.location),
                                   QStringLiteral("moved or replaced while the map was being built")};
        return !moved;
    };
    const auto makeOne = [&](const QString& path, Descriptor* opened) {
        if (cancelled && cancelled())
            return;
        if (!locationHolds())
            return;
        std::vector<QString> made;
        const FolderMaking::Outcome ended =
            location.isOpen() ? FolderMaking::makeBelowNoLinks(location.get(), plan.location, path, 0777, &made, opened)
                              : FolderMaking::Outcome{openError, plan.location};
        if (ended.error == 0) {
            created += !made.empty() && made.back() == PathText::standardized(path);
            return;
        }
        // A file where the folder goes counts as already there.
        if (ended.error == ENOTDIR && ended.at == PathText::standardized(path))
            return;
        if (firstFailure)
            return;
        if (ended.error == ELOOP)
            firstFailure = Failure{PathText::lastComponent(ended.at), QStringLiteral("is a link — nothing is built through a link"), true};
        else
            firstFailure = Failure{QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(ended.error))};
    };
    Descriptor root;
    makeOne(plan.root, &root);
    for (const QString& f : plan.folders)
        makeOne(plan.root + u'/' + f, nullptr);
    // A swap after the last folder leaves the tree whole, but not where the
    // location's path leads now.
    (void)locationHolds();
    // The marker is written even after a stop, never over one that stands,
    // and only in the project folder reached from the location opened at the
    // start without following a link.
    if (plan.card) {
        if (!root.isOpen() && location.isOpen())
            (void)FolderMaking::openBelowNoLinks(location.get(), plan.location, plan.root, root);
        if (root.isOpen())
            writeMarker(root, *plan.card);
    }
    Result r;
    r.created = created;
    if (firstFailure) {
        const QString what = firstFailure->link ? firstFailure->name + u' ' + firstFailure->why
                                                : firstFailure->name + QStringLiteral(" — ") + firstFailure->why;
        if (created > 0)
            r.words = QStringLiteral("⚠ %1 created, then failed: ").arg(created) + what;
        else
            r.words = (firstFailure->link ? QStringLiteral("✕ ") : QStringLiteral("✕ could not write here — ")) + what;
    } else {
        r.words = created == 0 ? QStringLiteral("· every folder was already there")
                               : QStringLiteral("✓ %1 folders created").arg(created);
    }
    return r;
}

QString finishWords(bool cancelled, const QString& words)
{
    return cancelled ? QStringLiteral("✕ stopped — run started or window closed") : words;
}

std::vector<PreviewLine> previewLines(const Choices& c, const QSet<QString>& built)
{
    std::vector<PreviewLine> lines;
    const QString client = RenamerModel::folderSafeName(c.client);
    const QString p = RenamerModel::folderSafeName(c.project);
    const QString n = projectFolderName(c.project, c.namingDate);
    QString running;
    int d = 0;
    if (!client.isEmpty()) {
        lines.push_back({0, client, built.contains(client)});
        running = client + u'/';
        d = 1;
    }
    lines.push_back({d, n, built.contains(running + n)});
    running += n + u'/';
    int i = 0;
    for (const FolderTemplates::ActiveSection& a : FolderTemplates::activeSections(c.counts)) {
        ++i;
        const QString s = RenamerModel::joinedFolderName({RenamerModel::numberedFolderName(i, a.section->label), p});
        if (c.nested)
            lines.push_back({d + 1, s, built.contains(running + s)});
        for (const FolderTemplates::Row& row : a.rows) {
            for (const QString& m : FolderTemplates::names(row.key, row.count)) {
                if (c.nested) {
                    const QString f = RenamerModel::joinedFolderName({m, p});
                    lines.push_back({d + 2, f, built.contains(running + s + u'/' + f)});
                } else {
                    const QString f = RenamerModel::joinedFolderName({RenamerModel::numberedFolderName(i, m), p});
                    lines.push_back({d + 1, f, built.contains(running + f)});
                }
            }
        }
    }
    return lines;
}

QSet<QString> walkBuilt(const QString& location, const QString& clientText, const QString& projectFolder)
{
    QSet<QString> set;
    const QString client = RenamerModel::folderSafeName(clientText);
    const QString top = standardised(location) + (client.isEmpty() ? QString() : u'/' + client) + u'/' + projectFolder;
    // What lies behind a link at the client's or the project's place is not
    // this map's: the build refuses it, and the preview does not read it.
    const QString clientPath = standardised(location) + u'/' + client;
    if (!QFileInfo::exists(top) || QFileInfo(top).isSymLink() || (!client.isEmpty() && QFileInfo(clientPath).isSymLink()))
        return set;
    if (!client.isEmpty())
        set.insert(client);
    const QString r = client.isEmpty() ? projectFolder : client + u'/' + projectFolder;
    set.insert(r);
    // Hidden items are skipped and hidden folders not entered; links are not followed.
    QDirIterator it(top, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext() && set.size() < 4001) {
        const QString path = it.next();
        set.insert(r + u'/' + path.mid(top.size() + 1));
    }
    return set;
}

} // namespace tolvane::FolderMapBuild
