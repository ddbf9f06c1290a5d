/*
 * Works out whether a card was delivered to a drive before and, if so, rewrites a copy job's
 * output paths so they land in the earlier reel folders. findEarlierDelivery leads:
 * locateReelFolder splits a planned path into delivery root and reel folder, findMatch weighs the
 * papers under that root against the card's names and sizes, and retargetJob passes each file to
 * retargetFile with a map from folder key to earlier folder. When a step finds nothing to go on,
 * the job comes back unchanged.
 */
#include "papers/DeliveryReturn.h"

#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "papers/DrivePapers.h"
#include "papers/PaperFile.h"
#include "papers/PaperPath.h"

#include <QSet>

#include <algorithm>

namespace tolvane::DeliveryReturn {

namespace {

const QString dot = QStringLiteral(" · ");
const QString cameraData = QStringLiteral("Camera Data");

// Files this small say nothing about which card they came from.
constexpr qint64 weighedAbove = 999999;

// "/", then every non-empty piece.
QStringList components(const QString& path)
{
    QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    // The root piece holds index 0, so joined can start at index 1 and never doubles the slash.
    parts.prepend(QStringLiteral("/"));
    return parts;
}

// Puts together the pieces before end, which is exclusive; an end of 1 gives "/".
QString joined(const QStringList& parts, qsizetype end)
{
    QString path;
    for (qsizetype i = 1; i < end; ++i)
        path += u'/' + parts[i];
    return path.isEmpty() ? QStringLiteral("/") : path;
}

struct ReelAt {
    qsizetype index = -1; // the reel folder's own component
    QString folder;
};

// Takes the leftmost piece that is the label or starts with the label and " · ": for "A001", "A001
// · 0612" fits and "A0012" does not. Under "Camera Data" the folder has two pieces while index
// still points at the reel's own, so callers look for a slash in folder and step one back to find
// where it starts.
std::optional<ReelAt> reelIn(const QStringList& parts, const QString& label)
{
    if (label.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i] == label || parts[i].startsWith(label + dot)) {
            if (i > 0 && parts[i - 1] == cameraData)
                return ReelAt{i, cameraData + u'/' + parts[i]};
            return ReelAt{i, parts[i]};
        }
    }
    return std::nullopt;
}

QString lastPiece(const QString& folder)
{
    const QStringList pieces = folder.split(u'/', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? folder : pieces.back();
}

// "Camera Data/A001 · 0612" gives "A001"; a name without the separator comes back whole.
QString reelWord(const QString& folder)
{
    const QString piece = lastPiece(folder);
    const qsizetype at = piece.indexOf(dot);
    return at < 0 ? piece : piece.left(at);
}

// One weighed line that fails to match the card rules out the whole paper: 40 weighed and 39
// matched gives no candidate. Past this check both counts are equal, so matched fills both fields.
std::optional<Match> candidateOf(int considered, int matched, const QSet<QString>& folders)
{
    if (considered < 1 || matched != considered || folders.isEmpty())
        return std::nullopt;
    // A QSet has no dependable order and findMatch compares these lists with !=, so unsorted lists
    // could make agreeing papers look different.
    QStringList sorted(folders.begin(), folders.end());
    std::sort(sorted.begin(), sorted.end());
    return Match{sorted, matched, matched};
}

} // namespace

// Only the second piece of the name enters the key, so "A001 · 0612" and "A001 · 0612 · B" both
// give "top:0612" and compete for one place in retargetJob's map.
QString folderKey(const QString& folder)
{
    const QString kind = folder.contains(u'/') ? QStringLiteral("room:") : QStringLiteral("top:");
    const QStringList parts = lastPiece(folder).split(dot);
    return kind + (parts.size() >= 2 ? parts[1] : QString());
}

// A file directly in the root or directly in "Camera Data" names no reel folder: "Camera
// Data/C1.MOV" gives none, "Camera Data/A001/C1.MOV" gives "Camera Data/A001".
std::optional<QString> topFolder(const QString& path)
{
    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    if (pieces[0] != cameraData)
        return pieces[0];
    if (pieces.size() >= 3)
        return cameraData + u'/' + pieces[1];
    return std::nullopt;
}

std::optional<Located> locateReelFolder(const QString& path, const QString& label)
{
    const QStringList parts = components(path);
    const auto reel = reelIn(parts, label);
    if (!reel)
        return std::nullopt;
    // For "/Vol/Day/Camera Data/A001/C1.MOV" the reel is at index 4, end becomes 3 and the root is
    // "/Vol/Day"; the root must stop above "Camera Data" because folder already includes it.
    const qsizetype end = reel->folder.contains(u'/') ? reel->index - 1 : reel->index;
    return Located{joined(parts, end), reel->folder};
}

// Adds at most one candidate for one receipt. A row of 999999 bytes counts neither for nor
// against; from 1000000 on it must be on the card under the same path with the same size. A
// matching row outside any reel folder still counts but adds no folder.
void matchReceiptRows(const std::vector<ReceiptRow>& rows, const std::map<QString, qint64>& cardSizes,
                      std::vector<Match>& candidates)
{
    int considered = 0;
    int matched = 0;
    QSet<QString> folders;
    for (const ReceiptRow& row : rows) {
        if (row.size <= weighedAbove)
            continue;
        ++considered;
        const auto it = cardSizes.find(row.cardName);
        if (it != cardSizes.end() && it->second == row.size) {
            ++matched;
            if (const auto top = topFolder(row.delivered))
                folders.insert(*top);
        }
    }
    if (auto c = candidateOf(considered, matched, folders))
        candidates.push_back(std::move(*c));
}

std::optional<Match> findMatch(const QString& root, const std::vector<CardFile>& cardFiles)
{
    const QStringList papers = DrivePapers::papersIn(root);
    if (papers.isEmpty())
        return std::nullopt;
    std::map<QString, qint64> cardSizes;
    for (const CardFile& f : cardFiles)
        cardSizes.try_emplace(f.rel, f.size);

    std::vector<Match> candidates;
    QStringList oldReceipts;
    for (const QString& paper : papers) {
        if (!DrivePapers::isReceiptName(PathText::lastComponent(paper)))
            continue;
        // Read without following a link and never from a pipe or a device.
        const auto text = PaperFile::readText(paper);
        if (!text)
            continue;
        // A receipt without a readable version has version 0 and waits here too. These lines can
        // only be weighed once mhlSizes is filled, since their sizes come from the MHL files.
        if (DrivePapers::paperVersion(*text) < 2) {
            oldReceipts.append(paper);
            continue;
        }
        std::vector<ReceiptRow> rows;
        for (const DrivePapers::Row& r : DrivePapers::parseReceipt(*text)) {
            if (r.original)
                rows.push_back(ReceiptRow{*r.original, r.relPath, r.size});
        }
        matchReceiptRows(rows, cardSizes, candidates);
    }

    // The MHL files' rows leave out any path that is absolute or climbs out
    // of the delivery folder, so nothing below can name such a path.
    std::map<QString, qint64> mhlSizes;
    for (const QString& paper : papers) {
        if (!DrivePapers::isMHLName(PathText::lastComponent(paper)))
            continue;
        const auto text = PaperFile::readText(paper);
        if (!text)
            continue;
        // When several MHL files list one path, the size read last stands.
        for (const DrivePapers::Row& r : DrivePapers::mhlRows(*text))
            mhlSizes[r.relPath] = r.size;
    }

    if (!mhlSizes.empty()) {
        for (const QString& paper : oldReceipts) {
            const auto text = PaperFile::readText(paper);
            if (!text)
                continue;
            int considered = 0;
            int matched = 0;
            QSet<QString> folders;
            for (const QStringView line : QStringView(*text).split(u'\n', Qt::SkipEmptyParts)) {
                const qsizetype arrow = line.indexOf(u" → ");
                if (arrow < 0)
                    continue;
                const QString cardName = line.left(arrow).toString();
                const QStringView rest = line.mid(arrow + 3);
                std::optional<QString> path;
                // The path may contain " · " itself, so each separator is tried as its end and the
                // last hit, the longest listed path, wins. In "A001 · 0612/C1.MOV · 4 GB" the
                // first try is "A001", the second "A001 · 0612/C1.MOV".
                for (qsizetype at = rest.indexOf(dot); at >= 0; at = rest.indexOf(dot, at + 1)) {
                    const QString candidate = rest.left(at).toString();
                    if (mhlSizes.contains(candidate))
                        path = candidate;
                }
                // A line whose path no MHL file lists has no size to compare, so it does not count
                // against the receipt.
                if (!path)
                    continue;
                const qint64 size = mhlSizes.at(*path);
                if (size <= weighedAbove)
                    continue;
                ++considered;
                const auto it = cardSizes.find(cardName);
                if (it != cardSizes.end() && it->second == size) {
                    ++matched;
                    if (const auto top = topFolder(*path))
                        folders.insert(*top);
                }
            }
            if (auto c = candidateOf(considered, matched, folders))
                candidates.push_back(std::move(*c));
        }
    }

    if (candidates.empty())
        return std::nullopt;
    // The whole lists must be equal; a paper naming one folder and a paper naming that folder and
    // a second one disagree.
    for (const Match& c : candidates) {
        if (c.folders != candidates.front().folders)
            return std::nullopt; // papers that point to different folders decide nothing
    }
    const Match* best = &candidates.front();
    // The folders are the same by now, so this only settles which counts are returned; on a tie
    // the earlier paper stays.
    for (const Match& c : candidates) {
        if (c.matched > best->matched)
            best = &c;
    }
    return *best;
}

PlannedFile retargetFile(const PlannedFile& file, const QString& label, const std::map<QString, QString>& keyMap,
                         std::map<QString, QString>& joins)
{
    PlannedFile out = file;
    for (auto& [destination, url] : out.outputs) {
        const QStringList parts = components(url);
        const auto reel = reelIn(parts, label);
        if (!reel)
            continue;
        const auto it = keyMap.find(folderKey(reel->folder));
        // A path already in the earlier folder is left alone and stays out of joins, so joins
        // holds real moves only.
        if (it == keyMap.end() || it->second == reel->folder)
            continue;
        // Swaps the reel's one or two pieces for the earlier folder's and keeps what lies around
        // them: with "top:0613" mapped to "A001 · 0612", "/Vol/A001 · 0613/C1.MOV" becomes
        // "/Vol/A001 · 0612/C1.MOV".
        const qsizetype start = reel->folder.contains(u'/') ? reel->index - 1 : reel->index;
        QStringList next = parts.mid(0, start);
        next += it->second.split(u'/', Qt::SkipEmptyParts);
        next += parts.mid(reel->index + 1);
        url = joined(next, next.size());
        joins[reel->folder] = it->second;
    }
    return out;
}

Retargeted retargetJob(const CopyJob& job, const QString& label, const QStringList& given)
{
    // Folders come from papers on a drive: one that is absolute or climbs
    // out of the delivery root is never a place to aim a copy at.
    QStringList folders;
    for (const QString& folder : given) {
        if (PaperPath::isSafeRelative(folder))
            folders.append(folder);
    }
    std::map<QString, QString> keyMap;
    QSet<QString> ambiguous;
    for (const QString& folder : folders) {
        const QString key = folderKey(folder);
        if (!keyMap.try_emplace(key, folder).second)
            ambiguous.insert(key);
    }
    // Erased only after the loop: if a key went at its second folder, a third folder with that key
    // would enter the map as if it were the only one.
    for (const QString& key : ambiguous)
        keyMap.erase(key);

    QSet<QString> planned;
    for (const PlannedFile& f : job.files) {
        for (const auto& [destination, url] : f.outputs) {
            if (const auto reel = reelIn(components(url), label))
                planned.insert(reel->folder);
        }
    }
    // Second chance for folders whose keys differ, such as a card begun on 0612 and planned again
    // as 0613: if exactly one earlier and one planned folder are of a kind, they are paired. With
    // two on either side there is no telling which belongs to which, and the plan stands.
    for (const QString& kind : {QStringLiteral("top:"), QStringLiteral("room:")}) {
        QStringList earlier;
        for (const QString& folder : folders) {
            if (folderKey(folder).startsWith(kind))
                earlier.append(folder);
        }
        QStringList mine;
        for (const QString& folder : planned) {
            if (folderKey(folder).startsWith(kind))
                mine.append(folder);
        }
        if (earlier.size() == 1 && mine.size() == 1 && !keyMap.contains(folderKey(mine.front())))
            keyMap[folderKey(mine.front())] = earlier.front();
    }

    std::map<QString, QString> joins;
    std::vector<PlannedFile> files;
    files.reserve(job.files.size());
    for (const PlannedFile& f : job.files)
        files.push_back(retargetFile(f, label, keyMap, joins));
    if (joins.empty())
        return Retargeted{job, {}};
    return Retargeted{job.replacingFiles(std::move(files)), std::move(joins)};
}

Retargeted findEarlierDelivery(const CopyJob& job, const QString& label)
{
    if (job.destinations.empty())
        return Retargeted{job, {}};
    // Only the first destination's papers are consulted; the folders found there are then applied
    // to the outputs of each destination in the job.
    const QUuid first = job.destinations.front().id;
    std::optional<QString> output;
    for (const PlannedFile& f : job.files) {
        if (const auto it = f.outputs.find(first); it != f.outputs.end()) {
            output = it->second;
            break;
        }
    }
    if (!output)
        return Retargeted{job, {}};
    const auto located = locateReelFolder(*output, label);
    if (!located)
        return Retargeted{job, {}};

    std::vector<CardFile> cardFiles;
    cardFiles.reserve(job.files.size());
    for (const PlannedFile& f : job.files)
        cardFiles.push_back(CardFile{f.original, f.sizeBytes});
    const auto match = findMatch(located->root, cardFiles);
    if (!match)
        return Retargeted{job, {}};

    QStringList reels;
    for (const QString& folder : match->folders)
        reels.append(reelWord(folder));
    // A single folder of another reel is enough to refuse, because joining it would mix this
    // label's files into that reel's folder.
    if (std::any_of(reels.begin(), reels.end(), [&](const QString& r) { return r != label; })) {
        TPLog::journal(QStringLiteral("RETURN · this card's earlier delivery is under another reel (") + reels.join(u", ")
                       + QStringLiteral(") — reel ") + label + QStringLiteral(" gets its own folder"));
        return Retargeted{job, {}};
    }
    return retargetJob(job, label, match->folders);
}

} // namespace tolvane::DeliveryReturn
