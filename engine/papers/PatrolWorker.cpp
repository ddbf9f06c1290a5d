/*
 * Finds the papers on a drive, merges their rows into one table of delivered files and re-hashes
 * those files within limits. walkPapers collects the papers, knownFrom turns their rows into paths
 * below one root, checkOrder puts the files longest unchecked first, and patrol feeds them one by
 * one to a PatrolPass. The steps share no state; each works on what the caller hands it. A table
 * must be used with the root it was built for, because its paths are joined onto that root again
 * for reading.
 */
#include "papers/PatrolWorker.h"

#include "foundation/FolderListing.h"
#include "foundation/PathText.h"
#include "papers/DrivePapers.h"
#include "papers/PaperFile.h"
#include "papers/PatrolPass.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTimeZone>

#include <sys/stat.h>

#include <algorithm>

namespace tolvane::PatrolWorker {

namespace {

bool isSystemFolder(const QString& name)
{
    static const QStringList names = {QStringLiteral(".Spotlight-V100"), QStringLiteral(".fseventsd"),
                                      QStringLiteral(".Trashes"),        QStringLiteral(".TemporaryItems"),
                                      QStringLiteral("System Volume Information"), QStringLiteral("$RECYCLE.BIN")};
    return names.contains(name);
}

QDateTime distantPast()
{
    // A valid date earlier than any real check, so files without one sort to the front.
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

QDateTime modifiedOf(const struct stat& st)
{
    return QDateTime::fromSecsSinceEpoch(qint64(st.st_mtim.tv_sec), QTimeZone::utc()).addMSecs(st.st_mtim.tv_nsec / 1000000);
}

} // namespace

std::vector<FoundPaper> walkPapers(const QString& root, int maxDepth, int maxDeliveries)
{
    std::vector<FoundPaper> papers;
    QSet<QString> keys;
    std::vector<std::pair<QString, int>> stack{{root, 0}};
    while (!stack.empty()) {
        // The folder pushed last comes back first: of A and B, pushed in sorted order, B is listed
        // with everything below it before A.
        const auto [folder, level] = stack.back();
        stack.pop_back();
        // Tested between folders only, so the papers of one folder are all taken even when they
        // pass the limit. keys counts deliveries: a receipt and an MHL file of one delivery add
        // one.
        if (keys.size() >= maxDeliveries)
            break;
        auto listed = FolderListing::names(folder);
        if (!listed)
            continue;
        QStringList names = *listed;
        std::sort(names.begin(), names.end(), PaperFile::plainLess);
        const bool inReports = PathText::lastComponent(folder) == u"Reports";
        for (const QString& name : names) {
            if (name.startsWith(u'.'))
                continue;
            const QString path = PathText::appending(folder, name);
            struct stat st {};
            const bool seen = ::lstat(PathText::native(path).constData(), &st) == 0;
            const bool paper = DrivePapers::isMHLName(name) || (inReports && DrivePapers::isReceiptName(name));
            if (paper) {
                // A link or a device under a paper's name is not a paper.
                if (!seen || !S_ISREG(st.st_mode))
                    continue;
                papers.push_back(FoundPaper{path, modifiedOf(st)});
                keys.insert(paperKey(path));
                continue;
            }
            // Root is level 0, so with maxDepth 1 root and the folders directly in it are listed,
            // and nothing deeper.
            if (DrivePapers::isReceiptName(name) || level >= maxDepth || isSystemFolder(name))
                continue;
            // lstat shows a link to a folder as a link, so this test also keeps the walk from
            // running in circles.
            if (seen && S_ISDIR(st.st_mode))
                stack.emplace_back(path, level + 1);
        }
    }
    return papers;
}

QString paperKey(const QString& paperPath)
{
    return DrivePapers::deliveryFolder(paperPath) + QChar(0x1F) + DrivePapers::paperStem(paperPath);
}

QString relativeFolder(const QString& base, const QString& folder)
{
    if (folder == base)
        return QString();
    // The added slash keeps "/m/card2" from counting as below "/m/card"; of "/m/card/day1/x" the
    // part "day1/x" remains.
    if (folder.startsWith(base + u'/'))
        return folder.mid(base.size() + 1);
    // Here base already ends in its slash; the test above would look for "//".
    if (base == u"/" && folder.startsWith(u'/'))
        return folder.mid(1);
    // The unchanged folder is the sign for "elsewhere", and knownFrom compares for it.
    return folder;
}

std::optional<FoundPaper> foundPaper(const QString& path)
{
    struct stat st {};
    if (::lstat(PathText::native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FoundPaper{path, modifiedOf(st)};
}

KnownTable knownFiles(const QString& root, int maxDepth, int maxDeliveries)
{
    return knownFrom(root, walkPapers(root, maxDepth, maxDeliveries));
}

KnownTable knownFrom(const QString& root, std::vector<FoundPaper> papers)
{
    // Root and delivery folders are both resolved before they are compared; otherwise a root
    // reached through a link would look unrelated to its own papers.
    const QString rootPath = PathText::resolvingSymlinks(root);
    QStringList found;
    for (const FoundPaper& p : papers)
        found.append(p.path);
    const QStringList keptList = DrivePapers::findPapers(found);
    const QSet<QString> kept(keptList.begin(), keptList.end());
    // Oldest first, because a later row overwrites an earlier one under the same key. Papers of
    // equal time keep the order they came in, so the last of them wins.
    std::stable_sort(papers.begin(), papers.end(),
                     [](const FoundPaper& a, const FoundPaper& b) { return a.modified < b.modified; });

    KnownTable table;
    for (const FoundPaper& paper : papers) {
        if (!kept.contains(paper.path))
            continue;
        const QString folder = PathText::resolvingSymlinks(DrivePapers::deliveryFolder(paper.path));
        // A paper above root names root's files with root's own place in
        // front ("A001 · 0612/CLIP/A.MOV"); only those rows are root's.
        QString prefix;
        QString above;
        if (folder != rootPath) {
            prefix = relativeFolder(rootPath, folder);
            // The folder is not below root, so the question is asked the other way round: is root
            // below the folder?
            if (prefix == folder) {
                prefix.clear();
                above = relativeFolder(folder, rootPath);
                if (above == rootPath)
                    continue; // a paper of a folder beside root
            }
        }
        const auto rows = DrivePapers::readPaper(paper.path);
        if (!rows)
            continue;
        for (const DrivePapers::Row& row : *rows) {
            QString key = row.relPath;
            if (!above.isEmpty()) {
                // With above "A001", the row "A001/CLIP/A.MOV" becomes "CLIP/A.MOV", while
                // "A0012/B.MOV" is left out because of the slash.
                if (!key.startsWith(above + u'/'))
                    continue;
                key = key.mid(above.size() + 1);
            } else if (!prefix.isEmpty()) {
                // With prefix "day1", the row "CLIP/A.MOV" becomes "day1/CLIP/A.MOV". A paper of
                // root itself has neither prefix nor above and keeps its rows as they are.
                key = prefix + u'/' + key;
            }
            table[key] = MHLLine{key, row.size, row.hash};
        }
    }
    return table;
}

std::vector<QString> checkOrder(const KnownTable& table, const std::map<QString, QDateTime>& lastChecked)
{
    std::vector<std::pair<QDateTime, QString>> order;
    order.reserve(table.size());
    for (const auto& [path, line] : table) {
        // A recorded date that is invalid counts as no check at all.
        const auto it = lastChecked.find(path);
        order.emplace_back(it == lastChecked.end() || !it->second.isValid() ? distantPast() : it->second, path);
    }
    std::sort(order.begin(), order.end());
    std::vector<QString> paths;
    paths.reserve(order.size());
    for (auto& [when, path] : order)
        paths.push_back(std::move(path));
    return paths;
}

PatrolOutcome patrol(const QString& root, const QString& volumeUUID, const KnownTable& table,
                     const std::map<QString, QDateTime>& lastChecked, qint64 maxBytes, const KeepGoing& keepGoing,
                     double budget, const Progress& progress)
{
    if (table.empty())
        return PatrolOutcome{};
    PatrolPass pass(root, volumeUUID, int(table.size()), keepGoing, progress);
    QElapsedTimer clock;
    clock.start();
    for (const QString& path : checkOrder(table, lastChecked)) {
        // The limits are tested between files, so the file that crosses one is still finished:
        // with maxBytes 100 and files of 60 bytes, two are hashed (120) and the third is not
        // begun. A limit reached on the last file leaves stopped false, since no file remains to
        // be tested for.
        if (!pass.keepGoing() || double(clock.nsecsElapsed()) / 1e9 >= budget || pass.bytesRead() >= maxBytes) {
            pass.stop();
            break;
        }
        if (pass.take(table.at(path)) == PatrolPass::Step::stop)
            break;
    }
    return pass.finish();
}

} // namespace tolvane::PatrolWorker
