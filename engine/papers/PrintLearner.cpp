/*
 * Learns prints for files the ledger wants them for, and proves prints it already holds, using the
 * copies that a drive's papers name. learn works in two stages: it goes through the papers and
 * takes prints of copies that look unchanged, storing them paper by paper, then hashes whole
 * copies to mark prints proven or contradicted. The second stage reads the prints back from the
 * ledger, so it has to follow the first. keepGoing can end either stage; budgetSeconds ends only
 * the second, though its clock starts before the walk.
 */
#include "papers/PrintLearner.h"

#include "foundation/FolderListing.h"
#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "history/FileLedger.h"
#include "history/FootagePrint.h"
#include "papers/DrivePapers.h"


#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::PrintLearner {
namespace {

// A copy waiting for its whole-file hash: where it lies, and the size and hash its paper gives.
struct ToProve {
    QString path;
    qint64 size = 0;
    QString hash;
};

bool isPaperName(const QString& name)
{
    return name.startsWith(QLatin1String("TP-"))
        && (name.endsWith(QLatin1String(".mhl")) || name.endsWith(QLatin1String(" Receipt.txt")));
}

void walkFolder(const QString& folder, int level, int deepest, const std::function<bool()>& keepGoing,
                QStringList& found, bool& stopped)
{
    auto names = FolderListing::names(folder);
    if (!names)
        return;
    QStringList sorted = *names;
    std::sort(sorted.begin(), sorted.end());
    for (const QString& name : sorted) {
        // stopped is shared by the whole recursion: once it is set, each calling loop leaves at
        // its next entry. An empty keepGoing never stops the walk.
        if (stopped || (keepGoing && !keepGoing())) {
            stopped = true;
            return;
        }
        // The volume's own entries are level 1, so with deepest 1 nothing inside its subfolders is
        // looked at.
        if (name.startsWith(QLatin1Char('.')) || level > deepest)
            continue;
        const QString path = PathText::appending(folder, name);
        struct stat st {};
        if (::lstat(PathText::native(path).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            walkFolder(path, level + 1, deepest, keepGoing, found, stopped);
        else if (S_ISREG(st.st_mode) && isPaperName(name))
            found << path;
    }
}

std::optional<QDateTime> modified(const QString& path)
{
    struct stat st {};
    if (::lstat(PathText::native(path).constData(), &st) != 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

} // namespace

QStringList walkForPapers(const QString& volume, int deepest, const std::function<bool()>& keepGoing)
{
    QStringList found;
    bool stopped = false;
    walkFolder(PathText::standardized(volume), 1, deepest, keepGoing, found, stopped);
    // After a stop this covers only what was found so far; the caller has to ask keepGoing itself
    // to tell that from a full walk.
    return DrivePapers::findPapers(found);
}

Outcome learn(const QString& volume, const QString& label, FileLedger& store, const PrintFunction& print, const WholeHashFunction& wholeHash, double budgetSeconds,
              const std::function<bool()>& keepGoing, const std::function<double()>& nowFunction)
{
    // steady_clock does not jump when the wall clock is set, so the budget measures elapsed time.
    // A caller's nowFunction has to count in seconds too.
    const auto now = nowFunction ? nowFunction : [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    const auto going = [&] { return !keepGoing || keepGoing(); };
    Outcome out;
    std::set<QString> wanted = store.unprintedFileKeys();
    std::set<QString> unproven;
    for (const auto& p : store.unprovenPrints(500))
        unproven.insert(FileLedger::printKey(p.size, p.xxhash64));
    // With nothing to learn or prove, the drive is not walked at all.
    if (wanted.empty() && unproven.empty())
        return out;

    // The walk uses up the budget as well: with 60 seconds and 45 spent before the proving starts,
    // 15 are left for it.
    const double start = now();
    std::vector<ToProve> toProve;
    const QStringList papers = walkForPapers(volume, paperDepth, keepGoing);
    // GO pressed while the drive was being walked stops the learn walk too.
    if (!going())
        out.cancelled = true;
    for (const QString& paper : papers) {
        if (out.cancelled)
            break;
        if (!going()) {
            out.cancelled = true;
            break;
        }
        auto rows = DrivePapers::readPaper(paper);
        if (!rows) {
            TPLog::journal(QStringLiteral("MEMORA learn \u00B7 %1 \u00B7 couldn't read %2").arg(label, PathText::lastComponent(paper)));
            continue;
        }
        ++out.papers;
        const QString delivery = DrivePapers::deliveryFolder(paper);
        const auto paperDate = modified(paper);
        std::vector<FileLedger::LearnedPrint> learned;
        for (const DrivePapers::Row& entry : *rows) {
            ++out.entries;
            // Has to spell size and hash the way the ledger's keys do (1024 and ab12 give
            // "1024·ab12"), or no row would be found in wanted or unproven.
            const QString key = QString::number(entry.size) + QStringLiteral("\u00B7") + entry.hash;
            const QStringList pieces = entry.relPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            // The split drops empty parts, so "/CLIP//A.MOV" is joined as "CLIP/A.MOV" below the
            // delivery folder. A ".." could climb out of that folder, so such a row is passed
            // over.
            if (pieces.contains(QStringLiteral("..")) || pieces.isEmpty())
                continue;
            const QString copy = PathText::appending(delivery, pieces.join(QLatin1Char('/')));
            // erase tells whether the key was still there, so the first row that names an unproven
            // print queues it and later rows do not.
            if (unproven.erase(key))
                toProve.push_back({copy, entry.size, entry.hash});
            if (!wanted.contains(key))
                continue;
            ++out.wanted;
            if (!going()) {
                out.cancelled = true;
                break;
            }
            struct stat st {};
            // The copy itself, never a link's target off the drive.
            if (::lstat(PathText::native(copy).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
                ++out.missing;
                continue;
            }
            // A copy modified after its hash was taken may hold other bytes. The row's own hash
            // date sets the limit, or else the paper's file time; when no limit or no copy date is
            // known, the size alone decides.
            const std::optional<QDateTime> limitBase = entry.hashDate ? entry.hashDate : paperDate;
            const auto copyDate = modified(copy);
            if (qint64(st.st_size) != entry.size
                || (limitBase && copyDate && *copyDate > limitBase->addSecs(changedAfterSeconds))) {
                ++out.changed;
                continue;
            }
            auto printed = print ? print(copy) : std::nullopt;
            // missing counts a copy that gives no print together with one that is not there.
            if (!printed) {
                ++out.missing;
                continue;
            }
            learned.push_back({entry.size, entry.hash, *printed});
            toProve.push_back({copy, entry.size, entry.hash});
            // Erased only once a print was taken, so a missing or changed copy leaves the key open
            // for another copy named later.
            wanted.erase(key);
        }
        // Comes before the cancel test below, so prints taken before GO are kept.
        if (!learned.empty())
            out.learned += store.storeLearnedPrints(learned, QStringLiteral("drive:") + label, QDateTime::currentDateTimeUtc());
        if (out.cancelled || (wanted.empty() && unproven.empty()))
            break;
    }

    // Proving, smallest copies first, within the walk's budget.
    std::map<QString, QString> prints;
    // Read only now, so that prints stored during the walk can be found here too.
    for (const auto& p : store.unprovenPrints(100000))
        prints[FileLedger::printKey(p.size, p.xxhash64)] = p.quickPrint;
    std::stable_sort(toProve.begin(), toProve.end(), [](const ToProve& a, const ToProve& b) { return a.size < b.size; });
    // Handed to wholeHash as well, which gives it a way to end in the middle of a large file on GO
    // or when the budget is spent.
    const std::function<bool()> readTest = [&] { return going() && now() - start < budgetSeconds; };
    for (const ToProve& f : toProve) {
        if (out.cancelled)
            break;
        if (!going()) {
            out.cancelled = true;
            break;
        }
        // A spent budget is an ordinary end: cancelled stays false.
        if (now() - start >= budgetSeconds)
            break;
        auto hash = wholeHash ? wholeHash(f.path, readTest) : std::nullopt;
        // No hash can mean GO, a spent budget or a failed read; only GO marks the run as
        // cancelled.
        if (!hash) {
            if (!going())
                out.cancelled = true;
            continue;
        }
        // The bytes are compared first: a fresh print says something about the stored one only
        // when the copy is the file its paper names.
        if (hash->toLower() != f.hash.toLower()) {
            store.setPrintProven(f.size, f.hash, -1);
            ++out.contradicted;
            TPLog::journal(QStringLiteral("MEMORA learn \u00B7 %1 \u00B7 %2 \u00B7 the copy's bytes do not match its paper \u2014 its print is set aside")
                               .arg(label, PathText::lastComponent(f.path)));
            continue;
        }
        // Without an unproven print under this key there is nothing to compare.
        auto stored = prints.find(FileLedger::printKey(f.size, f.hash));
        if (stored == prints.end())
            continue;
        auto fresh = print ? print(f.path) : std::nullopt;
        if (!fresh)
            continue;
        if (*fresh == stored->second) {
            store.setPrintProven(f.size, f.hash, 1);
            ++out.proven;
            continue;
        }
        // Prints of two versions may differ for the same bytes, so a mismatch counts against the
        // stored print only when the versions agree; otherwise it gets no verdict and stays
        // unproven.
        const auto a = FootagePrint::printVersion(*fresh), b = FootagePrint::printVersion(stored->second);
        if (a == b) {
            store.setPrintProven(f.size, f.hash, -1);
            ++out.contradicted;
            TPLog::journal(QStringLiteral("MEMORA learn \u00B7 %1 \u00B7 %2 \u00B7 its bytes match the paper but not the print learned for it \u2014 that print is set aside")
                               .arg(label, PathText::lastComponent(f.path)));
        }
    }
    // Asked of the ledger rather than counted in this run, so prints without a copy on this drive
    // are included.
    out.leftUnproven = qint64(store.unprovenPrints(100000).size());
    return out;
}

QString summary(const Outcome& o, const QString& label)
{
    // arg() fills the lowest-numbered marker left, so the calls below have to keep the order of
    // the numbers.
    QString s = QStringLiteral("MEMORA learn \u00B7 %1 \u00B7 %2 papers \u00B7 %3 entries \u00B7 %4 wanted \u00B7 learned %5 \u00B7 proven %6 "
                               "\u00B7 contradicted %7 \u00B7 left unproven %8 \u00B7 changed %9 \u00B7 missing %10")
                    .arg(label)
                    .arg(o.papers)
                    .arg(o.entries)
                    .arg(o.wanted)
                    .arg(o.learned)
                    .arg(o.proven)
                    .arg(o.contradicted)
                    .arg(o.leftUnproven)
                    .arg(o.changed)
                    .arg(o.missing);
    if (o.cancelled)
        s += QStringLiteral(" \u00B7 CANCELLED (GO)");
    return s;
}

} // namespace tolvane::PrintLearner
