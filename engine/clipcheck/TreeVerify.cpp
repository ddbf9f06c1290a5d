#include "clipcheck/TreeVerify.h"

#include "clipcheck/NameFolding.h"
#include "copy/ErrnoWords.h"
#include "copy/ManifestNames.h"
#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "foundation/TextRules.h"
#include "papers/ManifestPlans.h"

#include <QHash>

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

// Why the tree on this destination cannot be read as the one delivered, or
// empty when it can: the drive must still be the one that was seated.
QString driveProblem(FileSystem& fs, const EngineDestination& d, const QString& papersRoot)
{
    if (d.seated.isEmpty())
        return QStringLiteral("the drive that was seated there is not known");
    const QString at = d.volumeURL.value_or(papersRoot);
    const auto st = fs.stat(at);
    if (!st)
        return QStringLiteral("its folder is missing");
    if (!st->isFolder)
        return QStringLiteral("its path is not a folder");
    if (fs.identity(at) != d.seated)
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

void checkCopy(const CopyJob& job, const EngineDestination& d, const std::vector<Delivered>& delivered,
               FileSystem& fs, const CaseFolding& foldsCase, TreeVerifyReport& report, QSet<QString>& extrasSeen)
{
    const QString papersRoot = delivered.front().papersRoot;
    const QString problem = driveProblem(fs, d, papersRoot);
    if (!problem.isEmpty()) {
        // Nothing on a drive that is not the delivered one proves a delivery.
        TPLog::journal(QStringLiteral("QC · tree · ") + d.name + QStringLiteral(" is not there — ") + problem
                       + QStringLiteral("; its %1 verified files count as missing").arg(delivered.size()));
        for (const Delivered& entry : delivered) {
            ++report.pathsChecked;
            report.pathIssues.push_back({entry.rel, QString()});
        }
        return;
    }

    CopyIndex index;
    index.foldsCase = foldsCase(papersRoot);
    const bool fold = index.foldsCase;
    Walker walker(fs, d.name);
    const bool scoped = job.papersRoot.contains(d.id);

    if (scoped) {
        QStringList tops;
        QSet<QString> topKeys;
        auto addTop = [&](const QString& top) {
            if (top.isEmpty() || topKeys.contains(key(top, fold)))
                return;
            topKeys.insert(key(top, fold));
            tops.append(top);
        };
        for (const Delivered& entry : delivered)
            if (entry.rel.contains(u'/'))
                addTop(components(entry.rel).value(0));
        const QString rootPrefix = papersRoot.endsWith(u'/') ? papersRoot : papersRoot + u'/';
        if (auto planned = job.folders.find(d.id); planned != job.folders.end())
            for (const QString& folder : planned->second)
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
    for (const Delivered& entry : delivered) {
        ++report.pathsChecked;
        const QString k = key(entry.rel, fold);
        intended.insert(k);
        if (index.found.contains(k))
            continue;
        const QStringList& same = index.byName.value(key(PathText::lastComponent(entry.rel), fold));
        report.pathIssues.push_back({entry.rel, same.isEmpty() ? QString() : same.front()});
    }

    if (scoped) {
        for (const QString& rel : index.scanned)
            if (!isOwnPaper(rel) && !intended.contains(key(rel, fold)))
                appendOnce(report.extras, extrasSeen, rel);
        return;
    }
    if (d.volumeURL && papersRoot == *d.volumeURL) {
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
        appendOnce(report.extras, extrasSeen, rel);
    });
}

// The folder stands on the drive that was seated; on any other drive (or
// none) its existence cannot be established.
bool folderThere(FileSystem& fs, const QString& folder, const EngineDestination* dest)
{
    const auto st = fs.stat(folder);
    if (!st || !st->isFolder || !dest || dest->seated.isEmpty())
        return false;
    return fs.identity(folder) == dest->seated;
}

void emptySourceFolders(const CopyJob& job, const std::optional<QString>& sourceRoot, bool scanSourceFolders,
                        FileSystem& fs, TreeVerifyReport& report)
{
    if (!job.folders.empty()) {
        QSet<QString> seen;
        for (const auto& [destID, folders] : job.folders) {
            const EngineDestination* dest = nullptr;
            for (const EngineDestination& d : job.destinations)
                if (d.id == destID)
                    dest = &d;
            const QString volume = dest && dest->volumeURL ? *dest->volumeURL : QString();
            for (const QString& folder : folders)
                if (!folderThere(fs, folder, dest))
                    appendOnce(report.emptySourceFolders, seen, below(folder, volume));
        }
        return;
    }
    if (!scanSourceFolders || !sourceRoot)
        return;
    // Folders whose every entry is hidden (a lone .DS_Store) count as empty;
    // hidden folders themselves are never listed.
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
                report.emptySourceFolders.push_back(childRel);
            walk(path, childRel);
        }
    };
    walk(*sourceRoot, QString());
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

TreeVerifyReport verify(const CopyJob& job, const JobResult& result, const std::optional<QString>& sourceRoot,
                        bool scanSourceFolders, FileSystem& fs, const CaseFolding& foldsCase)
{
    TreeVerifyReport report;
    const auto results = indexResultsByKey(result.files);
    QSet<QString> extrasSeen;
    for (const EngineDestination& d : job.destinations) {
        const std::vector<Delivered> delivered = deliveredOnCopy(job, d, results);
        if (delivered.empty())
            continue;
        checkCopy(job, d, delivered, fs, foldsCase, report, extrasSeen);
    }
    emptySourceFolders(job, sourceRoot, scanSourceFolders, fs, report);
    return report;
}

TreeVerifyReport verify(const CopyJob& job, const JobResult& result, const std::optional<QString>& sourceRoot,
                        bool scanSourceFolders)
{
    PosixFileSystem fs;
    return verify(job, result, sourceRoot, scanSourceFolders, fs, NameFolding::ofFolder);
}

} // namespace tolvane::TreeVerify
