/*
 * Proves a drive's claim by reading bytes, then watches that the proven files stay as they were.
 * DriveClaim::read hashes the card's files against the kept papers and, only if all agree, hashes
 * each delivered file against its own paper line. Its result carries the files to watch, each with
 * the stamp taken before its read. proven() and killed() write the outcome back into a recall,
 * from which verdict() then judges. DriveClaimWatch looks at the watched files on a background
 * worker at intervals and returns to the main queue to withdraw the claim at the first change.
 */
#include "app/intake/DriveClaim.h"

#include "foundation/PathText.h"
#include "papers/PatrolPass.h"

#include <QElapsedTimer>

#include <map>
#include <sys/stat.h>

namespace tolvane::app {

namespace {

constexpr qint64 progressEveryMs = 100;

QString hashText(quint64 xxh)
{
    return QStringLiteral("%1").arg(xxh, 16, 16, QLatin1Char('0'));
}

// Progress at most once per tenth of a second of the monotonic clock.
class Ticker {
public:
    // Holds a reference, so the callback must outlive the ticker. The clock starts here, which
    // keeps the first tenth of a second silent; read() therefore reports 0 itself beforehand.
    explicit Ticker(const DriveClaim::Progress& progress) : progress_(progress) { clock_.start(); }
    void tell(int done, int total)
    {
        if (!progress_ || clock_.elapsed() < progressEveryMs)
            return;
        clock_.restart();
        progress_(done, total);
    }

private:
    const DriveClaim::Progress& progress_;
    QElapsedTimer clock_;
};

} // namespace

QString DriveClaim::claimDiesLine()
{
    return QStringLiteral(
        "MEMORA · DRIVE READ · a delivered file's bytes differ from its paper — the drive's claim dies");
}

QString DriveClaim::withdrawnLine(const DestinationRecall::DriveEntry& entry)
{
    return QStringLiteral("MEMORA · the delivery changed under the verdict — ") + PathText::lastComponent(entry.path)
           + QStringLiteral(" is gone or resized; the drive's claim is withdrawn");
}

QString DriveClaim::rewrittenLine(const DestinationRecall::DriveEntry& entry)
{
    return QStringLiteral("MEMORA · the delivery changed under the verdict — ") + PathText::lastComponent(entry.path)
           + QStringLiteral(" was written since its bytes were read; the drive's claim is withdrawn");
}

// Uses lstat, so a link put in the file's place gives no stamp instead of the stamp of its target.
// Both times are kept in nanoseconds, so writes within the same second can still differ.
std::optional<DriveClaim::Stamp> DriveClaim::Stamp::of(const QString& path)
{
    struct stat st {};
    if (::lstat(PathText::native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    Stamp s;
    s.device = quint64(st.st_dev);
    s.inode = quint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    s.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

bool DriveClaim::deliveryEntryRewritten(const Watched& watched)
{
    // Without a stamp there is nothing to compare with, so the entry is not called rewritten. With
    // one, a file that is now gone yields an empty optional, which differs from the stamp and
    // counts as a change.
    if (!watched.stamp)
        return false;
    return Stamp::of(watched.entry.path) != watched.stamp;
}

// The gate on recalls for a full read: nothing missing, all card sizes matched, and at least one
// hash confirmed on each drive. One sample is enough here, because read() goes on to hash the
// files whole.
bool DriveClaim::entryTest(const std::vector<DestinationRecall>& kept, int driveCount, const ScanFlag& flag)
{
    if (kept.empty() || int(kept.size()) != driveCount || flag.cancelled())
        return false;
    for (const DestinationRecall& r : kept) {
        if (r.missing != 0 || r.hashMismatch || r.hashChecked < 1 || r.contentMatched != r.cardCount
            || r.paperHashes.isEmpty())
            return false;
    }
    return true;
}

// Ends in one of three ways: made when both passes agree, killed at the first disagreement or
// failed read, or with the outcome untouched when cancelled. Callers must keep a cancelled read
// apart from a killed one, since it says nothing against the drive.
DriveClaim::Result DriveClaim::read(const QString& cardRoot, const std::vector<DestinationRecall::CardFile>& cardFiles,
                                    const std::vector<DestinationRecall>& kept, const ScanFlagPtr& flag,
                                    const Progress& progress)
{
    Result out;
    for (const DestinationRecall& r : kept)
        out.entries.insert(out.entries.end(), r.entries.begin(), r.entries.end());
    const auto stopped = [&flag] { return flag && flag->cancelled(); };
    const auto keepGoing = [stopped] { return !stopped(); };

    // The card pass: every file whole, its hash on every drive's paper.
    const int cardCount = int(cardFiles.size());
    if (progress)
        progress(0, cardCount);
    {
        PatrolPass card(cardRoot, QString(), 0, keepGoing, {});
        Ticker ticker(progress);
        for (int i = 0; i < cardCount; ++i) {
            if (stopped())
                return out;
            const auto& f = cardFiles[size_t(i)];
            const auto got = card.read(f.rel, f.size);
            if (got.end != PatrolPass::Read::End::hashed) {
                // A cancel can also end a read early, so the flag is asked again before the
                // failure is held against the claim.
                if (stopped())
                    return out;
                out.outcome = Outcome::killed;
                // Counts only the files before this one: a failure at index 3 leaves confirmed at
                // 3.
                out.confirmed = i;
                return out;
            }
            const QString h = hashText(got.xxh);
            for (const DestinationRecall& r : kept) {
                // The hash must be on the paper of each kept drive, so one drive that lacks it
                // ends the claim for all of them. A paper without hashes can't confirm anything
                // and fails too.
                if (r.paperHashes.isEmpty() || !r.paperHashes.contains(h)) {
                    out.outcome = Outcome::killed;
                    out.confirmed = i;
                    return out;
                }
            }
            out.confirmed = i + 1;
            ticker.tell(out.confirmed, cardCount);
        }
    }
    if (stopped() || out.confirmed != cardCount)
        return out;

    // The delivered pass: every file a paper names, read whole on its drive
    // through the same safe road, its hash that of its paper line.
    const int total = int(out.entries.size());
    if (progress)
        progress(0, total);
    std::map<QString, std::unique_ptr<PatrolPass>> passes; // one per delivery folder
    Ticker ticker(progress);
    for (const auto& e : out.entries) {
        if (stopped())
            return out;
        // Indexing the map creates an empty pointer for a new folder, which the next lines fill;
        // later entries of that folder reuse the same pass.
        auto& pass = passes[e.folder];
        if (!pass)
            pass = std::make_unique<PatrolPass>(e.folder, QString(), 0, keepGoing, PatrolWorker::Progress{});
        // Only the safe join's own path is ever looked at; the stamp is taken
        // before the read, so a write during the read shows later.
        const auto joined = PathText::safeJoin(e.folder, e.rel);
        const auto stamp = joined ? Stamp::of(*joined) : std::nullopt;
        const auto got = pass->read(e.rel, e.size);
        // Unlike the card pass, this compares with the hash of this very line, not with any hash
        // on the paper. The paper's text is lowered because hashText writes lower-case digits.
        const bool same = got.end == PatrolPass::Read::End::hashed && hashText(got.xxh) == e.hash.toLower();
        if (!same) {
            // Only an unfinished read is excused by a cancel; a finished hash that differs still
            // kills the claim.
            if (got.end != PatrolPass::Read::End::hashed && stopped())
                return out;
            if (got.end == PatrolPass::Read::End::refused)
                out.refusal = got.reason;
            // Files proven so far are dropped too, so a killed claim leaves nothing to watch.
            out.watched.clear();
            out.journal << claimDiesLine();
            out.outcome = Outcome::killed;
            out.confirmed = cardCount;
            return out;
        }
        DestinationRecall::DriveEntry proven = e;
        // The watch looks at the path that was just joined and read, not at the one stored by the
        // earlier recall.
        proven.path = *joined;
        out.watched.push_back({proven, stamp});
        ++out.entriesRead;
        ticker.tell(out.entriesRead, total);
    }
    out.journal << QStringLiteral("MEMORA · DRIVE READ · %1 delivered files read whole on %2 drive(s) — all match their papers")
                       .arg(total)
                       .arg(kept.size());
    // A cancel that arrives after the last file still keeps the claim from being made.
    if (!stopped())
        out.outcome = Outcome::made;
    return out;
}

// Fills in only what the full read has shown. missing and contentMatched stay as they were, so
// verdict() gives whole only if those already fit.
DestinationRecall DriveClaim::proven(DestinationRecall chosen)
{
    chosen.hashChecked = chosen.cardCount;
    chosen.hashMismatch = false;
    chosen.allDrives = true;
    chosen.driveRead = true;
    return chosen;
}

// The mismatch flag alone makes verdict() return none; the entries are cleared as well, so no
// delivered file is offered from this recall.
DestinationRecall DriveClaim::killed(DestinationRecall chosen, int confirmed)
{
    chosen.hashChecked = confirmed;
    chosen.hashMismatch = true;
    chosen.entries.clear();
    chosen.allDrives = true;
    chosen.driveRead = false;
    return chosen;
}

// Any failed lstat counts as a change, so a drive that can no longer be reached withdraws the
// claim just as a deleted file does.
bool DriveClaim::deliveryEntryChanged(const DestinationRecall::DriveEntry& entry)
{
    struct stat st {};
    if (::lstat(PathText::native(entry.path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    return qint64(st.st_size) != entry.size;
}

// ---- the watch -------------------------------------------------------------

DriveClaimWatch::DriveClaimWatch(Scheduler& scheduler, MainQueue& main, Background& background, Journal& journal,
                                 ScanFlagPtr flag, std::vector<DriveClaim::Watched> watched,
                                 std::function<void()> withdraw)
    : main_(main)
    , background_(background)
    , journal_(journal)
    , flag_(std::move(flag))
    , watched_(std::make_shared<const std::vector<DriveClaim::Watched>>(std::move(watched)))
    , withdraw_(std::move(withdraw))
    , alive_(std::make_shared<DriveClaimWatch*>(this))
{
    // The flag is used without a null test here and in tick(), so the watch needs a real one,
    // unlike read(), which accepts none.
    if (!flag_->cancelled())
        timer_ = scheduler.every(periodMs, [this] { tick(); });
}

// Destroying alive_ makes the weak pointers held by running looks expire, so a late answer finds
// no watch and does nothing.
DriveClaimWatch::~DriveClaimWatch() = default;

void DriveClaimWatch::tick()
{
    if (flag_->cancelled()) {
        timer_.reset();
        return;
    }
    // A look still under way on a slow drive is not doubled.
    if (looking_)
        return;
    looking_ = true;
    std::weak_ptr<DriveClaimWatch*> weak = alive_;
    // The worker gets shared copies of the list and the flag and touches no member of the watch,
    // which may be destroyed meanwhile. The main queue is captured by reference and must outlive
    // the look.
    background_.start([weak, watched = watched_, flag = flag_, &main = main_] {
        std::optional<QString> changed;
        for (const auto& w : *watched) {
            if (flag->cancelled())
                break;
            // Presence and size are checked first, so the stamp test below reports files that kept
            // their size but were written or replaced.
            if (DriveClaim::deliveryEntryChanged(w.entry)) {
                changed = DriveClaim::withdrawnLine(w.entry);
                break;
            }
            if (DriveClaim::deliveryEntryRewritten(w)) {
                changed = DriveClaim::rewrittenLine(w.entry);
                break;
            }
        }
        // The watch's own state is changed only back on the main queue. The locked pointer keeps
        // the small cell alive, not the watch itself, so the watch must not be destroyed on
        // another thread while this runs.
        main.post([weak, changed, flag] {
            const auto self = weak.lock();
            if (!self)
                return;
            DriveClaimWatch& w = **self;
            w.looking_ = false;
            // A timer already dropped, or a cancel during the look, makes this answer stale, and
            // it is thrown away even if it found a change.
            if (!w.timer_ || flag->cancelled()) {
                w.timer_.reset();
                return;
            }
            if (!changed)
                return;
            // Dropped before the report, so no further tick can start and the claim is withdrawn
            // once.
            w.timer_.reset();
            w.journal_.line(*changed);
            if (w.withdraw_)
                w.withdraw_();
        });
    });
}

} // namespace tolvane::app
