#include "clipcheck/TreeVerify.h"

#include "clipcheck/NameFolding.h"
#include "copy/ErrnoWords.h"
#include "copy/ManifestNames.h"
#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "foundation/TextRules.h"
#include "papers/ManifestPlans.h"

#include <QHash>

#include <algorithm>

namespace tolvane::TreeVerify {

namespace {

QStringList components(const QString& rel)
{
    return rel.split(u'/', Qt::SkipEmptyParts);
}

// The path below root, or its last component when it does not lie below root.
QString below(const QString& path, const QString& root)
{
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (path.startsWith(prefix))
        return path.mid(prefix.size());
    return PathText::lastComponent(path);
}

// The index of one copy's tree.
struct CopyIndex {
    bool foldsCase = false;
    QSet<QString> found;                      // keys of every indexed file's relative path
    QHash<QString, QStringList> byName;       // key of a file name -> relative paths, in walk order
    std::vector<QString> scanned;             // scoped scan: the files of the delivered top folders

    void add(const QString& rel)
    {
        found.insert(key(rel, foldsCase));
        byName[key(PathText::lastComponent(rel), foldsCase)].append(rel);
    }
};

class Walker {
public:
    Walker(FileSystem& fs, QString copyName) : fs_(fs), copyName_(std::move(copyName)) {}

    // Every regular file below folder, depth first, links not followed. A
    // folder that cannot be listed contributes nothing and is journalled once.
    template <class Visit>
    void files(const QString& folder, const QString& relPrefix, const Visit& visit)
    {
        auto listing = fs_.listFolder(folder);
        if (!listing) {
            unreadable(folder, listing.error());
            return;
        }
        for (const FolderEntry& e : *listing) {
            const QString path = PathText::appending(folder, e.name);
            const auto st = fs_.lstat(path);
            if (!st)
                continue;
            if (st->isRegular)
                visit(relPrefix + e.name, path);
            else if (st->isFolder && !st->isLink)
                files(path, relPrefix + e.name + u'/', visit);
        }
    }

    // The regular files directly in folder.
    template <class Visit>
    void ownFiles(const QString& folder, const Visit& visit)
    {
        auto listing = fs_.listFolder(folder);
        if (!listing) {
            unreadable(folder, listing.error());
            return;
        }
        for (const FolderEntry& e : *listing) {
            const auto st = fs_.lstat(PathText::appending(folder, e.name));
            if (st && st->isRegular)
                visit(e.name);
        }
    }

private:
    void unreadable(const QString& folder, const Error& error)
    {
        if (reported_.contains(folder))
            return;
        reported_.insert(folder);
        const QString why = error.code != 0 ? errnoWords(error.code) : error.message;
        TPLog::journal(QStringLiteral("QC · tree · ") + copyName_ + QStringLiteral(" · couldn't read ") + folder
                       + QStringLiteral(" — ") + why + QStringLiteral("; what it holds counts as missing"));
    }

    FileSystem& fs_;
    QString copyName_;
    QSet<QString> reported_;
};

// Why the tree on this copy cannot be read as the one delivered, or empty
// when it can: the drive must still be the one that was seated.
QString driveProblem(FileSystem& fs, const CopyTree& copy, const DriveIdentity& seated)
{
    if (seated.isEmpty())
        return QStringLiteral("the drive that was seated there is not known");
    const QString at = copy.volume.value_or(copy.papersRoot);
    const auto st = fs.stat(at);
    if (!st)
        return QStringLiteral("its folder is missing");
    if (!st->isFolder)
        return QStringLiteral("its path is not a folder");
    if (fs.identity(at) != seated)
        return QStringLiteral("it is no longer the drive that was seated");
    return {};
}

void appendOnce(std::vector<QString>& list, QSet<QString>& seen, const QString& item)
{
    if (seen.contains(item))
        return;
    seen.insert(item);
    list.push_back(item);
}

void checkDelivered(const CopyTree& copy, const DriveIdentity& seated, FileSystem& fs, const CaseFolding& foldsCase,
                    TreeVerifyReport& report)
{
    const std::vector<QString>& delivered = copy.delivered;
    const QString& papersRoot = copy.papersRoot;
    // Strays, each once; a file an earlier run delivered for the same card
    // is the card's own.
    QSet<QString> extrasSeen;
    const QSet<QString> earlier(copy.earlier.begin(), copy.earlier.end());
    const auto stray = [&](const QString& rel) {
        if (!earlier.contains(PathText::lastComponent(rel)))
            appendOnce(report.extras, extrasSeen, rel);
    };
    const QString problem = driveProblem(fs, copy, seated);
    if (!problem.isEmpty()) {
        // Nothing on a drive that is not the delivered one proves a delivery.
        TPLog::journal(QStringLiteral("QC · tree · ") + copy.name + QStringLiteral(" is not there — ") + problem
                       + QStringLiteral("; its %1 verified files count as missing").arg(delivered.size()));
        for (const QString& rel : delivered) {
            ++report.pathsChecked;
            report.pathIssues.push_back({rel, QString()});
        }
        return;
    }

    CopyIndex index;
    index.foldsCase = foldsCase(papersRoot);
    const bool fold = index.foldsCase;
    Walker walker(fs, copy.name);

    if (copy.scoped) {
        QStringList tops;
        QSet<QString> topKeys;
        auto addTop = [&](const QString& top) {
            if (top.isEmpty() || topKeys.contains(key(top, fold)))
                return;
            topKeys.insert(key(top, fold));
            tops.append(top);
        };
        for (const QString& rel : delivered)
            if (rel.contains(u'/'))
                addTop(components(rel).value(0));
        const QString rootPrefix = papersRoot.endsWith(u'/') ? papersRoot : papersRoot + u'/';
        for (const QString& folder : copy.plannedFolders)
            if (folder.startsWith(rootPrefix))
                addTop(components(folder.mid(rootPrefix.size())).value(0));
        for (const QString& top : tops)
            walker.files(PathText::appending(papersRoot, top), top + u'/', [&](const QString& rel, const QString&) {
                index.add(rel);
                index.scanned.push_back(rel);
            });
        walker.ownFiles(papersRoot, [&](const QString& name) { index.add(name); });
    } else {
        walker.files(papersRoot, QString(), [&](const QString& rel, const QString&) { index.add(rel); });
    }

    QSet<QString> intended;
    for (const QString& rel : delivered) {
        ++report.pathsChecked;
        const QString k = key(rel, fold);
        intended.insert(k);
        if (index.found.contains(k))
            continue;
        const QStringList& same = index.byName.value(key(PathText::lastComponent(rel), fold));
        report.pathIssues.push_back({rel, same.isEmpty() ? QString() : same.front()});
    }

    if (copy.scoped) {
        // "Camera Data" is shared by every card of the project: of it, only
        // the card folders this run delivered into are its own, and an
        // earlier card's sidecars beside them are no stray of this run.
        QSet<QString> cameraPrefixes;
        for (const QString& k : intended)
            if (auto prefix = cameraDataPrefix(components(k), fold))
                cameraPrefixes.insert(*prefix);
        for (const QString& rel : index.scanned) {
            if (isOwnPaper(rel) || intended.contains(key(rel, fold)))
                continue;
            if (auto prefix = cameraDataPrefix(components(rel), fold); prefix && !cameraPrefixes.contains(*prefix))
                continue;
            stray(rel);
        }
        return;
    }
    if (copy.volume && papersRoot == *copy.volume) {
        // The whole drive is no folder of this run's: what else it holds is
        // the owner's business, not a stray.
        report.extrasScanSkipped = true;
        return;
    }
    QSet<QString> topFolders, cameraPrefixes;
    bool rootFiles = false;
    for (const QString& k : intended) {
        const QStringList parts = components(k);
        if (k.contains(u'/'))
            topFolders.insert(parts.value(0));
        else
            rootFiles = true;
        if (auto prefix = cameraDataPrefix(parts, fold))
            cameraPrefixes.insert(*prefix);
    }
    walker.files(papersRoot, QString(), [&](const QString& rel, const QString&) {
        if (isOwnPaper(rel) || !isInDeliveredFolder(rel, topFolders, cameraPrefixes, rootFiles, fold)
            || intended.contains(key(rel, fold)))
            return;
        stray(rel);
    });
}

// The folder stands on the drive that was seated; on any other drive (or
// none) its existence cannot be established.
bool folderThere(FileSystem& fs, const QString& folder, const DriveIdentity& seated)
{
    const auto st = fs.stat(folder);
    if (!st || !st->isFolder || seated.isEmpty())
        return false;
    return fs.identity(folder) == seated;
}

void missingPlannedFolders(const CopyTree& copy, const DriveIdentity& seated, FileSystem& fs,
                           TreeVerifyReport& report)
{
    QSet<QString> seen;
    const QString volume = copy.volume.value_or(QString());
    for (const QString& folder : copy.plannedFolders)
        if (!folderThere(fs, folder, seated))
            appendOnce(report.emptySourceFolders, seen, below(folder, volume));
}

// Folders whose every entry is hidden (a lone .DS_Store) count as empty;
// hidden folders themselves are never listed.
std::vector<QString> emptySourceFolders(const QString& sourceRoot, FileSystem& fs)
{
    std::vector<QString> out;
    std::function<void(const QString&, const QString&)> walk = [&](const QString& folder, const QString& rel) {
        auto listing = fs.listFolder(folder);
        if (!listing)
            return;
        for (const FolderEntry& e : *listing) {
            const QString path = PathText::appending(folder, e.name);
            const auto st = fs.lstat(path);
            if (!st || !st->isFolder || st->isLink)
                continue;
            const QString childRel = rel.isEmpty() ? e.name : rel + u'/' + e.name;
            auto inside = fs.listFolder(path);
            bool empty = true;
            if (inside)
                for (const FolderEntry& c : *inside)
                    if (!c.name.startsWith(u'.'))
                        empty = false;
            bool hidden = false;
            for (const QString& part : components(childRel))
                hidden = hidden || part.startsWith(u'.');
            if (empty && !hidden)
                out.push_back(childRel);
            walk(path, childRel);
        }
    };
    walk(sourceRoot, QString());
    return out;
}

// The drive a copy stands on now, read where the check reads it.
DriveIdentity identityNow(const CopyTree& copy, FileSystem& fs)
{
    return fs.identity(copy.volume.value_or(copy.papersRoot)).value_or(DriveIdentity{});
}

bool plansFolders(const std::vector<CopyTree>& copies)
{
    return std::any_of(copies.begin(), copies.end(), [](const CopyTree& c) { return !c.plannedFolders.empty(); });
}

} // namespace

QString key(const QString& text, bool foldsCase)
{
    return foldsCase ? TextRules::nameKey(text) : TextRules::nfc(text);
}

std::vector<Delivered> deliveredOnCopy(const CopyJob& job, const EngineDestination& destination,
                                       const std::map<QString, EngineFileResult>& resultsByKey)
{
    std::vector<Delivered> out;
    const auto root = ManifestWriter::papersRoot(job, destination);
    if (!root)
        return out;
    for (const PlannedFile& file : job.files) {
        const auto output = file.outputs.find(destination.id);
        if (output == file.outputs.end())
            continue;
        const auto result = resultsByKey.find(EngineFileResult::key(file.id, destination.id));
        if (result == resultsByKey.end() || result->second.status != FileStatus::verified)
            continue;
        out.push_back({below(output->second, *root), output->second, *root});
    }
    return out;
}

bool isOwnPaper(const QString& relIn)
{
    // Case-sensitive, but a name in decomposed form is the same name.
    const QString rel = TextRules::nfc(relIn);
    for (const QString& part : components(rel))
        if (part.startsWith(u'.'))
            return true;
    const QString name = PathText::lastComponent(rel);
    if (name == u"Tolvane Receipt.txt" || ManifestWriter::isManifestName(name))
        return true;
    if (name == u"Tolvane Pro Receipt.txt" || name == u"Tolvane Pro Manifest.txt")
        return true;
    if (name.startsWith(u"TP-") && name.endsWith(u" Receipt.txt"))
        return true;
    if (name.endsWith(u".mhl"))
        return true;
    if (rel.startsWith(u"Reports/"))
        return true;
    if (rel.contains(u"/Reports/"))
        return name.startsWith(u"TP-");
    return false;
}

std::optional<QString> cameraDataPrefix(const QStringList& parts, bool foldsCase)
{
    const QString cameraData = key(QStringLiteral("Camera Data"), foldsCase);
    for (qsizetype k = 0; k < parts.size(); ++k) {
        if (key(parts[k], foldsCase) != cameraData)
            continue;
        if (k + 2 >= parts.size())
            return std::nullopt;
        return key(parts.mid(0, k + 2).join(u'/'), foldsCase);
    }
    return std::nullopt;
}

bool topFolderDelivered(const QString& rel, const QSet<QString>& topFolders, bool answerAtRoot, bool foldsCase)
{
    const QStringList parts = components(rel);
    if (parts.size() > 1)
        return topFolders.contains(key(parts.front(), foldsCase));
    return answerAtRoot;
}

bool isInDeliveredFolder(const QString& rel, const QSet<QString>& topFolders, const QSet<QString>& cameraPrefixes,
                         bool rootFiles, bool foldsCase)
{
    if (auto prefix = cameraDataPrefix(components(rel), foldsCase))
        return cameraPrefixes.contains(*prefix);
    return topFolderDelivered(rel, topFolders, rootFiles, foldsCase);
}

bool isClean(const TreeVerifyReport& report)
{
    return report.pathIssues.empty() && report.extras.empty() && !report.extrasScanSkipped;
}

std::vector<CopyTree> copyTrees(const CopyJob& job, const JobResult& result, const QSet<QString>& earlier)
{
    std::vector<QString> earlierNames(earlier.begin(), earlier.end());
    std::sort(earlierNames.begin(), earlierNames.end());
    std::vector<CopyTree> out;
    const auto results = indexResultsByKey(result.files);
    QSet<QUuid> named;
    for (const EngineDestination& d : job.destinations) {
        named.insert(d.id);
        CopyTree copy;
        copy.destination = d.id;
        copy.name = d.name;
        copy.volume = d.volumeURL;
        copy.scoped = job.papersRoot.contains(d.id);
        copy.earlier = earlierNames;
        if (const auto root = ManifestWriter::papersRoot(job, d))
            copy.papersRoot = *root;
        for (const Delivered& entry : deliveredOnCopy(job, d, results))
            copy.delivered.push_back(entry.rel);
        if (const auto planned = job.folders.find(d.id); planned != job.folders.end())
            copy.plannedFolders.assign(planned->second.begin(), planned->second.end());
        if (!copy.delivered.empty() || !copy.plannedFolders.empty())
            out.push_back(std::move(copy));
    }
    // Folders planned for a drive the job does not name stand on no drive
    // that can be looked at.
    for (const auto& [id, folders] : job.folders) {
        if (named.contains(id) || folders.empty())
            continue;
        CopyTree copy;
        copy.destination = id;
        copy.plannedFolders.assign(folders.begin(), folders.end());
        out.push_back(std::move(copy));
    }
    return out;
}

TreeVerifyReport checkCopy(const CopyTree& copy, const DriveIdentity& seated, FileSystem& fs,
                           const CaseFolding& foldsCase)
{
    TreeVerifyReport report;
    if (!copy.delivered.empty())
        checkDelivered(copy, seated, fs, foldsCase, report);
    missingPlannedFolders(copy, seated, fs, report);
    return report;
}

TreeVerifyReport combine(const std::vector<TreeVerifyReport>& copies)
{
    TreeVerifyReport whole;
    QSet<QString> extrasSeen, foldersSeen;
    for (const TreeVerifyReport& copy : copies) {
        whole.pathsChecked += copy.pathsChecked;
        whole.pathIssues.insert(whole.pathIssues.end(), copy.pathIssues.begin(), copy.pathIssues.end());
        for (const QString& extra : copy.extras)
            appendOnce(whole.extras, extrasSeen, extra);
        whole.extrasScanSkipped = whole.extrasScanSkipped || copy.extrasScanSkipped;
        for (const QString& folder : copy.emptySourceFolders)
            appendOnce(whole.emptySourceFolders, foldersSeen, folder);
    }
    return whole;
}

namespace {

// Whether the drive a copy stands on is still the one seated for it: a
// known drive that reads as another (or as none) has left.
bool hasLeft(const CopyTree& copy, const DriveIdentity& seated, FileSystem& fs)
{
    return !seated.isEmpty() && identityNow(copy, fs) != seated;
}

// The look at every copy of a run whose drive is not away. With
// `setAsideLeft`, a drive found to be another (or none) before or after its
// copy is read has left as the papers were being filed: it is not looked at,
// and joins `left`, rather than showing what it holds as missing.
RunTrees verifyCopies(const CopyJob& job, const JobResult& result, const std::optional<QString>& sourceRoot,
                      bool scanSourceFolders, const std::set<QUuid>& away, const QSet<QString>& earlier,
                      FileSystem& fs, const CaseFolding& foldsCase, bool setAsideLeft)
{
    RunTrees out;
    out.copies = copyTrees(job, result, earlier);
    std::map<QUuid, DriveIdentity> seated;
    for (const EngineDestination& d : job.destinations)
        seated.emplace(d.id, d.seated);
    std::vector<TreeVerifyReport> looked;
    for (CopyTree& copy : out.copies) {
        if (away.contains(copy.destination))
            continue;
        const auto drive = seated.find(copy.destination);
        const DriveIdentity identity = drive == seated.end() ? DriveIdentity{} : drive->second;
        const auto left = [&] {
            if (!setAsideLeft || !hasLeft(copy, identity, fs))
                return false;
            TPLog::journal(QStringLiteral("QC · tree · ") + copy.name
                           + QStringLiteral(" left before its tree was read — its papers are owed"));
            out.left.insert(copy.destination);
            return true;
        };
        if (left())
            continue;
        TreeVerifyReport found = checkCopy(copy, identity, fs, foldsCase);
        // Gone while it was read: what was missing may only have been away.
        if (left())
            continue;
        copy.found = std::move(found);
        looked.push_back(*copy.found);
    }
    out.whole = combine(looked);
    if (job.folders.empty() && scanSourceFolders && sourceRoot)
        for (QString& folder : emptySourceFolders(*sourceRoot, fs))
            out.whole.emptySourceFolders.push_back(std::move(folder));
    return out;
}

} // namespace

RunTrees verifyPresent(const CopyJob& job, const JobResult& result, const std::optional<QString>& sourceRoot,
                       bool scanSourceFolders, const std::set<QUuid>& away, const QSet<QString>& earlier,
                       FileSystem& fs, const CaseFolding& foldsCase)
{
    return verifyCopies(job, result, sourceRoot, scanSourceFolders, away, earlier, fs, foldsCase, true);
}

RunTrees verifyPresent(const CopyJob& job, const JobResult& result, const std::optional<QString>& sourceRoot,
                       bool scanSourceFolders, const std::set<QUuid>& away, const QSet<QString>& earlier)
{
    PosixFileSystem fs;
    return verifyPresent(job, result, sourceRoot, scanSourceFolders, away, earlier, fs, NameFolding::ofFolder);
}

TreeVerifyReport verify(const CopyJob& job, const JobResult& result, const std::optional<QString>& sourceRoot,
                        bool scanSourceFolders, FileSystem& fs, const CaseFolding& foldsCase)
{
    return verifyCopies(job, result, sourceRoot, scanSourceFolders, {}, {}, fs, foldsCase, false).whole;
}

TreeVerifyReport verify(const CopyJob& job, const JobResult& result, const std::optional<QString>& sourceRoot,
                        bool scanSourceFolders)
{
    PosixFileSystem fs;
    return verify(job, result, sourceRoot, scanSourceFolders, fs, NameFolding::ofFolder);
}

TreeVerifyReport lookAgain(std::vector<CopyTree>& copies, const std::function<bool(const CopyTree&)>& back,
                           const TreeVerifyReport& before, FileSystem& fs, const CaseFolding& foldsCase)
{
    std::vector<TreeVerifyReport> looked;
    for (CopyTree& copy : copies) {
        // Only a drive that is back is read: it is known again by its
        // volume, so what stands there now is the delivery to look at.
        if (back(copy))
            copy.found = checkCopy(copy, identityNow(copy, fs), fs, foldsCase);
        if (copy.found)
            looked.push_back(*copy.found);
    }
    TreeVerifyReport whole = combine(looked);
    // The source's own empty folders were read from the card, which is not
    // read again.
    if (!plansFolders(copies))
        whole.emptySourceFolders = before.emptySourceFolders;
    return whole;
}

TreeVerifyReport lookAgain(std::vector<CopyTree>& copies, const std::function<bool(const CopyTree&)>& back,
                           const TreeVerifyReport& before)
{
    PosixFileSystem fs;
    return lookAgain(copies, back, before, fs, NameFolding::ofFolder);
}

} // namespace tolvane::TreeVerify
