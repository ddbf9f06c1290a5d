/*
 * Works out where a droplet's destination folders lie on the drives mounted now, and keeps a
 * droplet's local choices as a JSON file. DropletVolume::mounted() turns the mount table into a
 * list of drives, and resolvedPath() matches a stored destination against that list by UUID, then
 * mount point, then name. The path helpers work on text alone; the disk is consulted only through
 * the caller's exists callback, for drives that moved. DropletLocalMemory is separate state:
 * identity() names the file, load() and save() move it through decode() and encode(), and failures
 * end as journal lines, not as errors to the caller.
 */
#include "app/droplet/DropletLocalMemory.h"

#include "app/base/Ports.h"
#include "foundation/DriveIdentity.h"
#include "foundation/JsonDepth.h"
#include "foundation/KeptFile.h"
#include "foundation/VolumeFacts.h"
#include "naming/NameCleaning.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace tolvane::app {

using json = nlohmann::json;

namespace {

const KeptFile::Kind memoryFile{QStringLiteral("DROPLET memory"), QStringLiteral("memory")};

// Compares whole folder names: "/mnt/a" holds "/mnt/a" and "/mnt/a/x" but not "/mnt/ab", because
// the slash is part of the prefix.
bool under(const QString& path, const QString& folder)
{
    // The root needs its own case: appending a slash to it would give "//", which no cleaned path
    // starts with.
    if (folder == QStringLiteral("/"))
        return path.startsWith(u'/');
    return path == folder || path.startsWith(folder + u'/');
}

std::string utf8(const QString& s) { return s.toStdString(); }

} // namespace

// Lists the mounts that may be drives, in the reader's order. Volume facts are asked for only when
// the reader is live; otherwise a volume gets its mount folder's name and no UUID, so it can be
// matched by mount point or name alone.
std::vector<DropletVolume> DropletVolume::mounted(const VolumeFactsReader& reader)
{
    // The kernel's own and the container's file systems hold no drive.
    static const QSet<QString> pseudo{
        QStringLiteral("proc"),       QStringLiteral("sysfs"),      QStringLiteral("tmpfs"),     QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),     QStringLiteral("cgroup"),     QStringLiteral("cgroup2"),   QStringLiteral("securityfs"),
        QStringLiteral("debugfs"),    QStringLiteral("tracefs"),    QStringLiteral("mqueue"),    QStringLiteral("hugetlbfs"),
        QStringLiteral("pstore"),     QStringLiteral("bpf"),        QStringLiteral("configfs"),  QStringLiteral("fusectl"),
        QStringLiteral("autofs"),     QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"), QStringLiteral("nsfs"),
        QStringLiteral("ramfs"),      QStringLiteral("rpc_pipefs"), QStringLiteral("squashfs"),  QStringLiteral("overlay")};
    std::vector<DropletVolume> out;
    for (const MountEntry& m : reader.mounts()) {
        if (pseudo.contains(m.fsType))
            continue;
        // The file system this machine runs from is no drive: a droplet's
        // folder found there is the mount folder its drive left behind.
        if (reader.isLive() ? DriveIdentity::onSystemRoot(m.mountPoint) : m.mountPoint == u"/")
            continue;
        if (m.mountPoint.startsWith(QStringLiteral("/System/Volumes/")) ||
            m.mountPoint.startsWith(QStringLiteral("/private/var/")) || m.mountPoint.startsWith(QStringLiteral("/proc/")) ||
            m.mountPoint.startsWith(QStringLiteral("/sys/")) || m.mountPoint.startsWith(QStringLiteral("/dev/")))
            continue;
        DropletVolume v;
        v.mountPath = DropletLocate::standardized(m.mountPoint);
        const auto facts = reader.isLive() ? reader.facts(m.mountPoint) : std::nullopt;
        v.name = facts ? facts->volumeName().value_or(QFileInfo(v.mountPath).fileName()) : QFileInfo(v.mountPath).fileName();
        // The last folder of "/" is empty, so the mount path stands in as the name.
        if (v.name.isEmpty())
            v.name = v.mountPath;
        // An empty UUID is left unset, so resolvedPath() treats the drive as one without an
        // identity and may still match it by place or name.
        if (facts && facts->uuid && !facts->uuid->isEmpty())
            v.uuid = *facts->uuid;
        // Without facts a drive counts as answering; only an explicit report says otherwise.
        v.answering = !(facts && facts->notAnswering);
        out.push_back(v);
    }
    return out;
}

// True for an absolute path that is the home folder, is inside it, or is below one of the places
// drives are mounted. The path need not exist.
bool DropletPlaces::allows(const QString& path) const
{
    if (!path.startsWith(u'/'))
        return false;
    // Checked on the raw text, before standardized() folds the dots away: "/mnt/a/../b" is refused
    // although it would clean to "/mnt/b".
    for (const QString& part : path.split(u'/'))
        if (part == QStringLiteral("..") || part == QStringLiteral(".") || part.contains(QChar(0)))
            return false;
    const QString clean = DropletLocate::standardized(path);
    // A home of "/" is ignored, since under() would then accept every absolute path.
    if (!home.isEmpty() && home != QStringLiteral("/") && under(clean, DropletLocate::standardized(home)))
        return true;
    for (const char* place : {"/media/", "/run/media/", "/mnt/", "/Volumes/"}) {
        const QString root = QLatin1String(place);
        // The place itself is no drive: a folder inside a mounted one is.
        if (clean.startsWith(root) && clean.size() > root.size())
            return true;
    }
    return false;
}

namespace DropletLocate {

// Folds doubled slashes and dot parts and drops a trailing slash, so paths can be compared as
// text. Links are not followed.
QString standardized(const QString& path)
{
    if (path.isEmpty())
        return path;
    QString clean = QDir::cleanPath(path);
    if (clean.size() > 1 && clean.endsWith(u'/'))
        clean.chop(1);
    return clean;
}

// Splits a full path into the drive's root and the folder below it, without a leading slash.
// "/Volumes/A/b/c" gives "/Volumes/A" and "b/c" even when no such drive is mounted; "/mnt/A/b"
// gives "/mnt/A" and "b" only while a volume sits at "/mnt/A", and otherwise "/" and "mnt/A/b".
std::pair<QString, QString> splitPath(const QString& path, const std::vector<DropletVolume>& volumes)
{
    QString p = path;
    if (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    const QStringList pieces = p.split(u'/', Qt::SkipEmptyParts);
    if (pieces.size() >= 2 && pieces[0] == QStringLiteral("Volumes"))
        return {QStringLiteral("/Volumes/") + pieces[1], pieces.mid(2).join(u'/')};
    // This machine's drives sit at any mount point: the deepest that holds
    // the path is its root.
    const QString clean = QStringLiteral("/") + pieces.join(u'/');
    QString best;
    for (const DropletVolume& v : volumes)
        if (v.mountPath != QStringLiteral("/") && under(clean, v.mountPath) && v.mountPath.size() > best.size())
            best = v.mountPath;
    // The extra one skips the slash after the root. For a path that is the root itself the
    // position lies past the end, and the folder comes out empty.
    if (!best.isEmpty())
        return {best, clean.mid(best.size() + 1)};
    return {QStringLiteral("/"), pieces.join(u'/')};
}

QString join(const QString& mountPath, const QString& relative)
{
    // The root's slash is dropped before joining, so "/" and "a" give "/a", not "//a"; an empty
    // folder gives the mount path itself.
    const QString base = mountPath == QStringLiteral("/") ? QString() : mountPath;
    if (!relative.isEmpty())
        return base + u'/' + relative;
    return base.isEmpty() ? QStringLiteral("/") : base;
}

// Two outcomes must be kept apart: an empty string is the drive's own root, while nullopt means
// the text is refused. "/a/b/" becomes "a/b"; "a//b" and "a/../b" are refused, so an accepted
// folder can't climb out of the drive it is joined to.
std::optional<QString> relativeFolder(const QString& text)
{
    QString t = text;
    while (t.startsWith(u'/'))
        t.remove(0, 1);
    while (t.endsWith(u'/'))
        t.chop(1);
    if (t.isEmpty())
        return QString();
    for (const QString& piece : t.split(u'/'))
        if (piece.isEmpty() || piece == QStringLiteral(".") || piece == QStringLiteral("..") || piece.contains(QChar(0)))
            return std::nullopt;
    return t;
}

// The deepest mount wins, so a drive mounted inside another drive's folder is found first. The
// result points into `volumes` and holds only as long as that vector is unchanged; it is null when
// only the root file system holds the folder.
const DropletVolume* volumeHolding(const QString& folder, const std::vector<DropletVolume>& volumes)
{
    const QString clean = standardized(folder);
    const DropletVolume* best = nullptr;
    for (const DropletVolume& v : volumes)
        if (v.mountPath != QStringLiteral("/") && under(clean, v.mountPath)
            && (!best || v.mountPath.size() > best->mountPath.size()))
            best = &v;
    return best;
}

std::optional<QString> relativeOnDrive(const QString& folder, const std::vector<DropletVolume>& volumes)
{
    const DropletVolume* drive = volumeHolding(folder, volumes);
    if (!drive)
        return std::nullopt;
    // What is left after the mount path still starts with a slash, which relativeFolder() strips;
    // a folder that is the mount point itself gives the empty string.
    return relativeFolder(standardized(folder).mid(drive->mountPath.size()));
}

namespace {

// The folder below a drive's root for a full path kept without it, the drive
// now mounted elsewhere than the path says.
QString movedFolder(const QString& path, const QStringList& names, const DropletVolume& drive, const Exists& exists)
{
    const QStringList pieces = standardized(path).split(u'/', Qt::SkipEmptyParts);
    auto tail = [&](qsizetype from) { return QStringList(pieces.mid(from)).join(u'/'); };
    // Without an exists callback nothing counts as there, and the answer comes from the text
    // alone.
    auto there = [&](qsizetype from) { return exists && exists(join(drive.mountPath, tail(from))); };
    // Where the drive was mounted: a Mac's /Volumes/<name>, or the folder a
    // desktop or a person names after the drive in the places drives go.
    std::optional<qsizetype> below;
    // `below` is the index of the first piece under the old mount folder. For
    // "/run/media/u/CARD/day1" and the name CARD, the search starts at piece 2, finds CARD at 3
    // and sets 4, so the tail is "day1".
    if (pieces.size() >= 2 && pieces[0] == QStringLiteral("Volumes")) {
        below = 2;
    } else {
        qsizetype place = 0;
        if (!pieces.isEmpty() && (pieces[0] == QStringLiteral("media") || pieces[0] == QStringLiteral("mnt")))
            place = 1;
        else if (pieces.size() >= 2 && pieces[0] == QStringLiteral("run") && pieces[1] == QStringLiteral("media"))
            place = 2;
        // A place of 0 means the path lies in none of the known places, and a folder that merely
        // shares the drive's name is not taken for its mount folder.
        for (qsizetype i = place; place > 0 && i < pieces.size() && !below; ++i)
            if (names.contains(pieces[i]))
                below = i + 1;
    }
    if (below && there(*below))
        return tail(*below);
    // Not there, or where the drive was cannot be told: the longest tail of
    // the path that is on the drive.
    for (qsizetype from = 0; from < pieces.size(); ++from)
        if (there(from))
            return tail(from);
    // The folder was not found on the drive, but where the drive was mounted is known, so the path
    // below it is still the best answer, for instance for a folder that is not there yet.
    if (below)
        return tail(*below);
    return pieces.isEmpty() ? QString() : pieces.last();
}

} // namespace

// Gives the folder's present full path, or nullopt when no listed drive matches. Each matching
// pass runs only while `found` is null, so a UUID match beats a mount point, and a mount point
// beats a name.
std::optional<QString> resolvedPath(const Sought& s, const std::vector<DropletVolume>& volumes, const Exists& exists)
{
    if (s.path.isEmpty())
        return std::nullopt;
    // A kept folder that relativeFolder() refuses is treated as if none had been kept, and the
    // full path decides alone.
    const std::optional<QString> kept = s.relativePath ? relativeFolder(*s.relativePath) : std::nullopt;
    auto [root, relative] = splitPath(s.path, volumes);
    if (kept) {
        // Where the drive was: the full path without the folder below it.
        const QString clean = standardized(s.path);
        // For "/media/u/CARD/day1" with "day1" kept, the root becomes "/media/u/CARD". splitPath()
        // alone would say "/" when that drive is no longer mounted there. If the path doesn't end
        // in the kept folder, splitPath()'s root stays.
        if (kept->isEmpty())
            root = clean;
        else if (clean.endsWith(u'/' + *kept))
            root = clean.left(clean.size() - kept->size() - 1);
        // "/day1" with "day1" kept leaves nothing before the slash, which means the root.
        if (root.isEmpty())
            root = QStringLiteral("/");
        relative = *kept;
    }
    const DropletVolume* found = nullptr;
    if (!s.volumeUUID.isEmpty())
        for (const DropletVolume& v : volumes)
            if (!found && v.uuid && *v.uuid == s.volumeUUID)
                found = &v;
    // Guards the two weaker passes. When both sides have a UUID, the first pass has already shown
    // that they differ, so another drive with the same mount point or name is not mistaken for the
    // one sought.
    auto fits = [&](const DropletVolume& v) { return s.volumeUUID.isEmpty() || !v.uuid; };
    for (const DropletVolume& v : volumes)
        if (!found && v.mountPath == root && fits(v))
            found = &v;
    if (!s.name.isEmpty())
        for (const DropletVolume& v : volumes)
            if (!found && v.name == s.name && fits(v))
                found = &v;
    if (!found)
        return std::nullopt;
    // A kept folder holds wherever the drive is mounted, and a split one holds while the drive's
    // root is unchanged. Otherwise the part below the root has to be worked out from the old path.
    if (kept || found->mountPath == root)
        return join(found->mountPath, relative);
    // Both names are tried, since the old mount folder may carry the stored name or the one the
    // drive has now.
    QStringList names;
    for (const QString& n : {s.name, found->name})
        if (!n.isEmpty())
            names << n;
    return join(found->mountPath, movedFolder(s.path, names, *found, exists));
}

std::optional<QString> resolvedPath(const QString& name, const QString& path, const QString& volumeUUID,
                                    const std::vector<DropletVolume>& volumes)
{
    return resolvedPath(Sought{name, path, volumeUUID}, volumes);
}

std::optional<QString> resolvedPath(const DropletFile::Destination& d, const std::vector<DropletVolume>& volumes,
                                    const Exists& exists)
{
    return resolvedPath(Sought{d.name, d.path, d.volumeUUID, d.relativePath}, volumes, exists);
}

std::vector<std::optional<QString>> resolvedPaths(const DropletFile& droplet, const std::vector<DropletVolume>& volumes,
                                                  const Exists& exists)
{
    // One entry per destination, in the same order; a drive that isn't found keeps its place as
    // nullopt, so indexes still match.
    std::vector<std::optional<QString>> out;
    for (const auto& d : droplet.destinations)
        out.push_back(resolvedPath(d, volumes, exists));
    return out;
}

} // namespace DropletLocate

// Builds the memory's file name without its extension: "Day 1/A" created at second 1700000000
// gives "Day_1_A-1700000000". Changing this rule would leave memories saved earlier under names
// that are no longer looked up.
QString DropletLocalMemory::identity(const QString& name, const std::optional<QDateTime>& createdAt)
{
    QString scalars;
    // Goes by whole code points, so a character outside the basic plane is judged once, not as two
    // surrogates. Letters, marks and numbers stay; the rest, slashes included, becomes an
    // underscore. The range tests rely on the order of Qt's category values.
    for (const char32_t c : name.toUcs4()) {
        const QChar::Category cat = QChar::category(c);
        const bool keep = (cat >= QChar::Mark_NonSpacing && cat <= QChar::Number_Other) ||
                          (cat >= QChar::Letter_Uppercase && cat <= QChar::Letter_Other);
        if (keep)
            scalars += QString::fromUcs4(&c, 1);
        else
            scalars += u'_';
    }
    // At most 40 characters, and never more bytes than a file's name may
    // hold: one character can carry hundreds of combining marks.
    QString out;
    qint64 bytes = 0;
    for (const QString& cluster : NameCleaning::graphemes(scalars).mid(0, 40)) {
        // Counted before appending, so a cluster that would pass the limit is left out whole and
        // no character is cut. The suffix added below is not part of this count.
        bytes += cluster.toUtf8().size();
        if (bytes > identityNameBytes)
            break;
        out += cluster;
    }
    out += u'-';
    if (createdAt)
        out += QString::number(createdAt->toSecsSinceEpoch());
    else
        out += QStringLiteral("undated");
    return out;
}

QString DropletLocalMemory::fileIn(const QString& folder, const QString& identity)
{
    return folder + u'/' + identity + QStringLiteral(".json");
}

// Zero-padded, as in "2024-03-07". reel() compares these stamps as plain text, so both sides must
// use the same form.
QString DropletLocalMemory::dayStamp(const QDate& day)
{
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

// Picks are keyed by the index as decimal text, the form JSON object keys need; setPick() must use
// the same form.
std::optional<DropletLocalMemory::Pick> DropletLocalMemory::pick(int index) const
{
    if (const auto it = picks.find(QString::number(index)); it != picks.end())
        return it->second;
    return std::nullopt;
}

void DropletLocalMemory::setPick(const Pick& p, int index) { picks[QString::number(index)] = p; }

std::pair<QString, qint64> DropletLocalMemory::reel(const QString& today, const QString& fallbackAlpha,
                                                    qint64 fallbackStart) const
{
    // A remembered reel counts only on the day it was stored; on another day both fallbacks apply
    // together. A memory without a start number starts at 1.
    if (reelAlpha && reelDay && *reelDay == today)
        return {*reelAlpha, reelStartNumber.value_or(1)};
    return {fallbackAlpha, fallbackStart};
}

void DropletLocalMemory::rememberReel(const QString& alpha, qint64 start, const QString& day)
{
    reelAlpha = alpha;
    reelStartNumber = start;
    reelDay = day;
}

QByteArray DropletLocalMemory::encode() const
{
    json doc = json::object();
    json list = json::object();
    for (const auto& [key, p] : picks) {
        json entry = {{"name", utf8(p.name)}, {"path", utf8(p.path)}, {"volumeUUID", utf8(p.volumeUUID)}};
        if (p.relativePath)
            entry["relativePath"] = utf8(*p.relativePath);
        list[utf8(key)] = entry;
    }
    // Written even when empty, because decode() refuses a record without this key. The optional
    // fields are left out when unset.
    doc["picks"] = list;
    if (reelAlpha)
        doc["reelAlpha"] = utf8(*reelAlpha);
    if (reelStartNumber)
        doc["reelStartNumber"] = *reelStartNumber;
    if (reelDay)
        doc["reelDay"] = utf8(*reelDay);
    if (!acceptedPaths.empty()) {
        json accepted = json::array();
        for (const QString& p : acceptedPaths)
            accepted.push_back(utf8(p));
        doc["acceptedPaths"] = accepted;
    }
    // By default dump() throws on text that isn't valid UTF-8; the replace handler writes a
    // substitute character instead.
    return QByteArray::fromStdString(doc.dump(2, ' ', false, json::error_handler_t::replace)) + '\n';
}

// Picks and reel fields are all or nothing: one wrong type refuses the whole memory, with the
// reason in `why` if given. Types are checked before each get(), which would throw on a mismatch.
std::optional<DropletLocalMemory> DropletLocalMemory::decode(const QByteArray& bytes, QString* why)
{
    auto refuse = [&](const char* reason) -> std::optional<DropletLocalMemory> {
        if (why)
            *why = QString::fromUtf8(reason);
        return std::nullopt;
    };
    const json doc = JsonDepth::parseWhole(bytes);
    if (doc.is_discarded())
        return refuse("the data isn't valid JSON no deeper than a memory");
    if (!doc.is_object())
        return refuse("the data isn't a record");
    const auto list = doc.find("picks");
    if (list == doc.end())
        return refuse("the key “picks” is missing");
    if (!list->is_object())
        return refuse("“picks” isn't a record");
    DropletLocalMemory m;
    for (auto it = list->begin(); it != list->end(); ++it) {
        const json& p = it.value();
        if (!p.is_object())
            return refuse("a pick isn't a record");
        for (const char* key : {"name", "path", "volumeUUID"})
            if (!p.contains(key) || !p.at(key).is_string())
                return refuse("a pick lacks one of “name”, “path” and “volumeUUID”");
        std::optional<QString> relative;
        // Lenient on purpose of use: a wrong type or a refused folder only drops this field, and
        // the pick still resolves by its full path.
        if (const auto r = p.find("relativePath"); r != p.end() && r->is_string())
            relative = DropletLocate::relativeFolder(QString::fromStdString(r->get<std::string>()));
        m.picks[QString::fromStdString(it.key())] = {QString::fromStdString(p.at("name").get<std::string>()),
                                                     QString::fromStdString(p.at("path").get<std::string>()),
                                                     QString::fromStdString(p.at("volumeUUID").get<std::string>()),
                                                     relative};
    }
    if (const auto a = doc.find("reelAlpha"); a != doc.end()) {
        if (!a->is_string())
            return refuse("“reelAlpha” isn't a text");
        m.reelAlpha = QString::fromStdString(a->get<std::string>());
    }
    if (const auto s = doc.find("reelStartNumber"); s != doc.end()) {
        // A number written as 3.0 is refused too, as the parser keeps it as floating point.
        if (!s->is_number_integer())
            return refuse("“reelStartNumber” isn't a whole number");
        m.reelStartNumber = s->get<qint64>();
    }
    if (const auto d = doc.find("reelDay"); d != doc.end()) {
        if (!d->is_string())
            return refuse("“reelDay” isn't a text");
        m.reelDay = QString::fromStdString(d->get<std::string>());
    }
    // Entries that aren't text are skipped, and a value that isn't a list is ignored, without
    // refusing the memory.
    if (const auto a = doc.find("acceptedPaths"); a != doc.end() && a->is_array())
        for (const json& p : *a)
            if (p.is_string())
                m.acceptedPaths.push_back(QString::fromStdString(p.get<std::string>()));
    return m;
}

DropletLocalMemory DropletLocalMemory::load(const QString& folder, const QString& identity, Journal& journal)
{
    // A pipe, a device or a file larger than any memory in its place is set
    // aside and said as it is met, never left for the next save to replace.
    const KeptFile::Read read = KeptFile::read(fileIn(folder, identity), memoryFile, KeptFile::largestFile,
                                               [&journal](const QString& line) { journal.line(line); });
    // No bytes gives an empty memory, so a droplet without a saved file starts with no picks and
    // no remembered reel.
    if (!read.bytes)
        return {};
    QString why;
    if (auto m = decode(*read.bytes, &why))
        return *m;
    journal.line(QStringLiteral("DROPLET memory unreadable · ") + identity + QStringLiteral(".json · ") + why +
                 QStringLiteral(" — asking again"));
    return {};
}

// Returns nothing: a failure reaches the journal only, and the caller carries on with the memory
// it holds. The folder is made first, with any missing parents.
void DropletLocalMemory::save(const DropletLocalMemory& memory, const QString& folder, const QString& identity,
                              Journal& journal)
{
    const QString name = identity + QStringLiteral(".json");
    if (!QDir().mkpath(folder)) {
        journal.line(QStringLiteral("DROPLET memory not saved · ") + name +
                     QStringLiteral(" · the folder could not be made: ") + folder);
        return;
    }
    if (auto w = KeptFile::write(fileIn(folder, identity), memory.encode()); !w)
        journal.line(QStringLiteral("DROPLET memory not saved · ") + name + QStringLiteral(" · ") + w.error().message);
}

} // namespace tolvane::app
