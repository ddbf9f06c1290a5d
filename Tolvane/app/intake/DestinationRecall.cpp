/*
 * Searches a drive for papers that name the card, reads the first in descending name order, and
 * measures how well that paper fits both the drive and the card. read() gathers the evidence in
 * stages: files present by size, card sizes paired with paper sizes, then a few hashes if the
 * pairing is close enough. verdict() and allProven() only judge the stored counts, so they rely on
 * those being filled in first. read() leaves driveRead false, so a whole verdict needs a later
 * step that sets it.
 */
#include "app/intake/DestinationRecall.h"

#include "foundation/PathText.h"
#include "papers/DrivePapers.h"
#include "papers/PatrolPass.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <sys/stat.h>

namespace tolvane {

namespace {

constexpr int kDeepest = 5;
constexpr int kMostPapers = 40;
constexpr int kMostHashed = 8;

bool isPaperFileName(const QString& name)
{
    return name.startsWith(QLatin1String("TP-"))
        && (name.endsWith(QLatin1String(".mhl")) || name.endsWith(QLatin1String(" Receipt.txt")));
}

// Compares the end of the paper's stem with the card's token, after cutting a trailing copy
// number: a stem ending in "-A001 2" matches the token "a001". The hyphen keeps "BA001" from
// matching as well. The token must already be lower case, since only the stem is lowered here.
bool namesCard(const QString& paperPath, const QString& tokenLower)
{
    static const QRegularExpression copyNumber(QStringLiteral(" \\d+$"));
    QString stem = DrivePapers::paperStem(paperPath).toLower();
    stem.remove(copyNumber);
    return stem.endsWith(QLatin1Char('-') + tokenLower);
}

// Depth first in name order, hidden names skipped, never through a link; only
// plain files count as papers, so a link or a device under a paper's name is
// passed over.
void walk(const QString& dir, int depth, const QString& tokenLower, QStringList& kept)
{
    // The System filter also lists broken links and special files; the lstat below then sorts out
    // what each name is.
    const QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        // Tested for each name, so once the cap is reached in a subfolder the loops of the parent
        // folders end too.
        if (kept.size() >= kMostPapers)
            return;
        const QString path = PathText::appending(dir, name);
        struct stat st {};
        if (::lstat(PathText::native(path).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // The drive itself is walked at depth 1, so folders at depth 5 are still listed but
            // not entered further.
            if (depth < kDeepest)
                walk(path, depth + 1, tokenLower, kept);
            continue;
        }
        if (S_ISREG(st.st_mode) && isPaperFileName(name) && namesCard(path, tokenLower))
            kept.append(path);
    }
}

// Pads to 16 lower-case hex digits, so 255 becomes "00000000000000ff". Hashes are compared as
// text, and a dropped leading zero would make equal hashes differ.
QString hashText(quint64 xxh)
{
    return QStringLiteral("%1").arg(xxh, 16, 16, QLatin1Char('0'));
}

} // namespace

QStringList DestinationRecall::cardPapers(const QString& drive, const QString& cardToken)
{
    QStringList kept;
    if (!cardToken.isEmpty())
        walk(drive, 1, cardToken.toLower(), kept);
    return kept;
}

std::optional<DestinationRecall> DestinationRecall::read(const Inputs& in)
{
    if (in.cardToken.isEmpty())
        return std::nullopt;
    // The drive itself is looked at with stat, which follows a link; the files below it get lstat,
    // which does not.
    struct stat driveStat {};
    if (::stat(PathText::native(in.drive).constData(), &driveStat) != 0 || !S_ISDIR(driveStat.st_mode))
        return std::nullopt;

    QStringList papers = DrivePapers::findPapers(cardPapers(in.drive, in.cardToken));
    if (papers.isEmpty())
        return std::nullopt;
    // Sorts by the text after "TP-", largest first, and keeps the walk's order for equal stems.
    // Only the first paper is used: if it can't be read or has no rows, read() gives up rather
    // than trying the next.
    std::stable_sort(papers.begin(), papers.end(), [](const QString& a, const QString& b) {
        return DrivePapers::paperStem(a).mid(3) > DrivePapers::paperStem(b).mid(3);
    });
    const QString paper = papers.first();
    const auto rows = DrivePapers::readPaper(paper);
    if (!rows || rows->empty())
        return std::nullopt;

    DestinationRecall r;
    r.cardToken = in.cardToken;
    r.paperPath = paper;
    const QStringList pieces = DrivePapers::paperStem(paper).split(QLatin1Char('-'), Qt::SkipEmptyParts);
    r.dateToken = pieces.size() >= 2 ? pieces.at(1) : QString();
    r.deliveryFolder = DrivePapers::deliveryFolder(paper);
    r.total = int(rows->size());

    // Presence by size. A path from a paper is only ever joined safely and
    // looked at with lstat; nothing on the drive is opened here.
    std::vector<qint64> paperSizes;
    paperSizes.reserve(rows->size());
    for (const auto& row : *rows) {
        // Taken before the presence checks, so contentMatched compares the card with the whole
        // paper, including lines whose file is missing from the drive.
        paperSizes.push_back(row.size);
        const auto joined = PathText::safeJoin(r.deliveryFolder, row.relPath);
        if (!joined) {
            ++r.missing;
            r.refusedLines.append(row.relPath + QStringLiteral(" · ") + joined.error().message);
            continue;
        }
        struct stat st {};
        if (::lstat(PathText::native(*joined).constData(), &st) != 0 || !S_ISREG(st.st_mode)
            || qint64(st.st_size) != row.size) {
            ++r.missing;
            // A second look separates the reasons: something other than a plain file is listed as
            // refused, while an absent or resized file only counts as missing.
            if (::lstat(PathText::native(*joined).constData(), &st) == 0 && !S_ISREG(st.st_mode))
                r.refusedLines.append(row.relPath + QStringLiteral(" · not a plain file"));
            continue;
        }
        r.entries.push_back({*joined, row.size, row.hash, r.deliveryFolder, row.relPath});
    }

    r.cardCount = int(in.cardFiles.size());
    std::vector<qint64> cardSizes;
    cardSizes.reserve(in.cardFiles.size());
    for (const auto& f : in.cardFiles)
        cardSizes.push_back(f.size);
    r.contentMatched = sizeMatchCount(cardSizes, paperSizes);

    // At least 90 % in whole numbers: of 40 card files, 36 pass (360 >= 360) and 35 do not (350 <
    // 360). Requiring one match keeps out an empty card, for which 0 >= 0 would hold.
    const bool nearlyAll = r.contentMatched >= 1 && qint64(r.contentMatched) * 10 >= qint64(r.cardCount) * 9;
    if (nearlyAll) {
        for (const auto& row : *rows)
            if (!row.hash.isEmpty())
                r.paperHashes.insert(row.hash);
    }
    if (nearlyAll && !r.paperHashes.isEmpty()) {
        const QSet<qint64> lineSizes(paperSizes.begin(), paperSizes.end());
        std::vector<const CardFile*> candidates;
        for (const auto& f : in.cardFiles)
            if (lineSizes.contains(f.size))
                candidates.push_back(&f);
        // Smallest first, so the samples near the front cost little reading.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const CardFile* a, const CardFile* b) { return a->size < b->size; });

        const auto cardPath = [&](const CardFile& f) { return PathText::appending(in.cardRoot, f.rel); };
        std::vector<const CardFile*> toHash;
        for (const CardFile* f : candidates) {
            // Hashes that are already known count without any reading and are not held to
            // kMostHashed, so hashChecked can reach the full card count this way.
            const auto known = in.knownHashes.find(cardPath(*f));
            if (known == in.knownHashes.end()) {
                toHash.push_back(f);
                continue;
            }
            if (r.hashMismatch)
                continue;
            r.sampled.insert(cardPath(*f));
            if (r.paperHashes.contains(known->second)) {
                ++r.hashChecked;
                if (in.progress)
                    in.progress(r.hashChecked);
            } else {
                r.hashMismatch = true;
            }
        }

        const auto stopped = [&] { return in.flag && in.flag->cancelled(); };
        PatrolPass pass(in.cardRoot, QString(), 0, [&] { return !stopped(); }, {});
        const size_t n = toHash.size();
        // Spreads the samples over the sizes: 40 files give a step of 5 and the indices 0, 5 and
        // so on up to 35. With 20 files the step is 2, and the hashChecked limit ends the loop
        // after 8 matches. Known matches use up the same limit.
        const size_t step = n <= size_t(kMostHashed) ? 1 : n / size_t(kMostHashed);
        QElapsedTimer clock;
        clock.start();
        for (size_t i = 0; i < n && r.hashChecked < kMostHashed && !r.hashMismatch; i += step) {
            // The clock is looked at between files only, so a read that has begun may run past
            // hashSeconds.
            if (stopped() || clock.elapsed() > qint64(in.hashSeconds * 1000))
                break;
            const CardFile& f = *toHash[i];
            const auto got = pass.read(f.rel, f.size);
            // A file that could not be hashed is neither a match nor a mismatch; sampling moves
            // on.
            if (got.end != PatrolPass::Read::End::hashed)
                continue;
            const QString text = hashText(got.xxh);
            r.sampled.insert(cardPath(f));
            if (r.paperHashes.contains(text)) {
                ++r.hashChecked;
                if (in.progress)
                    in.progress(r.hashChecked);
            } else {
                r.hashMismatch = true;
            }
        }
    }
    return r;
}

// Any missing file or hash mismatch rules out a verdict. Whole needs each card file hashed and the
// drive read; a full size match with only some files hashed gives none. With 36 of 40 matched and
// one hash confirmed, the verdict is partial with 4 new files.
DestinationRecall::Verdict DestinationRecall::verdict() const
{
    using Kind = Verdict::Kind;
    if (missing > 0 || hashMismatch || cardCount < 1)
        return {};
    if (contentMatched == cardCount && hashChecked == cardCount)
        return allDrives && driveRead ? Verdict{Kind::whole, 0} : Verdict{};
    if (contentMatched < cardCount && hashChecked >= 1 && qint64(contentMatched) * 10 >= qint64(cardCount) * 9)
        return {Kind::partial, cardCount - contentMatched};
    return {};
}

// Demands one recall for each drive and full hash agreement on all of them. It does not ask for
// driveRead, so it can hold before the delivered files have been read.
bool DestinationRecall::allProven(const std::vector<DestinationRecall>& recalls, int driveCount)
{
    if (driveCount < 1 || int(recalls.size()) != driveCount)
        return false;
    return std::all_of(recalls.begin(), recalls.end(), [](const DestinationRecall& r) {
        return r.missing == 0 && !r.hashMismatch && r.cardCount >= 1 && !r.paperHashes.isEmpty()
            && r.contentMatched == r.cardCount && r.hashChecked == r.cardCount;
    });
}

// Pairs sizes one to one, each paper line being used up by its match. Card sizes 5, 5, 7 against
// paper sizes 5, 7, 7 give 2, since the second 5 finds nothing left.
int DestinationRecall::sizeMatchCount(const std::vector<qint64>& cardSizes, const std::vector<qint64>& paperSizes)
{
    if (cardSizes.empty() || paperSizes.empty())
        return 0;
    std::map<qint64, int> counts;
    for (qint64 s : paperSizes)
        ++counts[s];
    int matches = 0;
    for (qint64 s : cardSizes) {
        auto it = counts.find(s);
        if (it != counts.end() && it->second > 0) {
            --it->second;
            ++matches;
        }
    }
    return matches;
}

} // namespace tolvane
