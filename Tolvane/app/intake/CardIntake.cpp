/*
 * Decides when a mounted volume becomes the card on the deck, and what happens when a volume
 * leaves. A mount can lead to a scan, whose walk runs in the background and posts its result to
 * scanFinished on the deck thread. There the card is dropped, held in pendingCard for the
 * whole-drive alert, or passed to seat, which stores it and refreshes the deck so that the knob
 * may arm. Each scan has its own flag, and scanFlag_ holds the newest one, so a late result from a
 * cancelled scan cannot reset the state of the scan that followed it.
 */
#include "app/intake/CardIntake.h"

#include "foundation/PathText.h"
#include "recognition/CameraDetect.h"
#include "scan/SourceScan.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>

#include <algorithm>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::app {

CardIntake::Probes CardIntake::Probes::system()
{
    Probes p;
    p.cameraFamily = [](const QString& volume) { return CameraDetect::detect(volume, false).label; };
    p.scan = [](const QString& root, const std::function<void(qint64)>& progress, const std::function<bool()>& keepGoing) {
        return SourceScan::scan(root, progress, keepGoing);
    };
    return p;
}

CardIntake::CardIntake(CardDeck deck, MainQueue& main, Background& background, GlassNotices& notices,
                       Journal& journal)
    : CardIntake(deck, main, background, notices, journal, Probes::system())
{
}

CardIntake::CardIntake(CardDeck deck, MainQueue& main, Background& background, GlassNotices& notices,
                       Journal& journal, Probes probes)
    : deck_(deck), main_(main), background_(background), notices_(notices), journal_(journal),
      probes_(std::move(probes))
{
}

namespace {
// The card's root is gone when nothing is there, or only the empty folder an
// unmounted volume leaves behind at its mount point.
bool rootGone(const QString& path)
{
    struct stat st {};
    // lstat looks at the path itself and does not follow it, so a symbolic link found here is not
    // a directory and counts as still present.
    if (::lstat(PathText::native(path).constData(), &st) != 0)
        return true;
    // Hidden and system entries are listed too, so a folder holding nothing but dot files is not
    // mistaken for an empty mount point.
    return S_ISDIR(st.st_mode) && QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}
} // namespace

void CardIntake::cardMounted(const QString& volume)
{
    const bool running = deck_.go.state() == GoState::running;
    // No scan starts during a run. A mount matters here only while a STOP is under way, and then
    // it is handed on.
    if (running) {
        if (stopRequested && stopRequested() && mountedWhileStopping)
            mountedWhileStopping(volume);
        return;
    }
    const auto& card = deck_.seats.card;
    if (!scanning && card && card->rootURL) {
        // Whether the seated card went away (and this volume may be it, back
        // under another name) is asked away from the deck's thread: a card
        // that stopped answering would hold the window until it answered.
        background_.start([this, root = *card->rootURL, seated = card->id, volume] {
            const bool gone = rootGone(root);
            // The deck may have changed while the disk was asked, so the scan, the card's ID and
            // the knob are checked again before the answer is used.
            main_.post([this, root, seated, volume, gone] {
                const auto& now = deck_.seats.card;
                if (!gone || scanning || !now || now->id != seated || deck_.go.state() == GoState::running)
                    return;
                if (cardMatchesVolume(*now, root, volume))
                    beginScan(true, [](const SourceCard&) { return true; }, volume);
            });
        });
        return;
    }
    // AUTO fills only an empty deck. A seated card without a root URL gets past the remount branch
    // above, but it still blocks this one.
    if (autoOn && autoOn() && !card && !scanning) {
        if (probes_.cameraFamily(volume) == QStringLiteral("Unknown"))
            return;
        beginScan(true, [this](const SourceCard& c) { return alreadyCopiedCheck(c); }, volume);
    }
}

namespace {

bool within(const QString& path, const QString& folder)
{
    // The added slash keeps "/Volumes/CARD" from claiming "/Volumes/CARD 2/a.mov". A folder
    // already ending in a slash, such as "/", gets no second one.
    return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

} // namespace

bool CardIntake::liesOnVolume(const SourceCard& card, const QString& gone)
{
    // The path noted at seating wins over the URL. A card with neither lies on no volume.
    if (card.seatedRoot)
        return within(*card.seatedRoot, gone);
    return card.rootURL && within(PathText::standardized(*card.rootURL), gone);
}

bool CardIntake::liesOnVolume(const DestinationDrive& drive, const QString& gone)
{
    if (drive.seatedPath)
        return within(*drive.seatedPath, gone);
    return drive.volumeURL && within(PathText::standardized(*drive.volumeURL), gone);
}

// Keeps the notice within 52 characters by shortening the name. The tail takes 27, which leaves
// 25: a 25-letter name stays whole, while a 30-letter one becomes 24 letters and an ellipsis. The
// name is put in capitals before it is measured, because that can lengthen it ("ß" becomes "SS").
QString CardIntake::driveRemovedPhrase(const QString& name)
{
    const QString tail = QStringLiteral(" REMOVED — RESEAT TO RESUME");
    QString word = name.toUpper();
    const qsizetype room = 52 - tail.size();
    if (word.size() > room)
        word = word.left(std::max<qsizetype>(3, room - 1)) + QStringLiteral("…");
    return word + tail;
}

void CardIntake::volumeUnmounted(const QString& volume)
{
    const QString gone = PathText::resolvingSymlinks(volume);
    const GoState state = deck_.go.state();
    const bool cardGone = deck_.seats.card && liesOnVolume(*deck_.seats.card, gone);
    // The card being read went away: the walk ends and nothing is seated.
    if (scanning && scanRootSeated_ && within(*scanRootSeated_, gone)) {
        // The line is written before cancelScan, which empties scanRoot_. Both root fields are set
        // and reset together, so scanRoot_ holds a value whenever scanRootSeated_ does.
        journal_.line(QStringLiteral("SCAN · ") + PathText::lastComponent(*scanRoot_)
                      + QStringLiteral(" was unmounted while it was read — scan stopped"));
        cancelScan();
        notices_.post(QStringLiteral("CARD REMOVED"), Tone::amber(), 4.0);
    }
    if (state == GoState::running) {
        // The card is tested before the drives and returns, so a volume that carried both is
        // reported as the lost card. The cause is set before the stop is asked for, so it is
        // already there when the run winds down.
        if (cardGone) {
            if (setStopCause)
                setStopCause(QStringLiteral("— the CARD was removed mid-run"));
            if (stopRun)
                stopRun();
            notices_.post(QStringLiteral("CARD REMOVED — REINSERT TO RESUME"), Tone::amber(), 4.0);
            return;
        }
        // The first seated drive found on the volume ends the loop, which gives one cause, one
        // stop and one notice even if several copies lay on it.
        for (const auto& drive : deck_.seats.copies) {
            if (!drive || !liesOnVolume(*drive, gone))
                continue;
            if (setStopCause)
                setStopCause(QStringLiteral("— ") + drive->name + QStringLiteral(" (destination) was removed mid-run"));
            if (stopRun)
                stopRun();
            notices_.post(driveRemovedPhrase(drive->name), Tone::amber(), 4.0);
            return;
        }
        return;
    }
    // After a finished or failed run the card stays on the deck although its volume has gone.
    if ((state == GoState::rest || state == GoState::armed) && cardGone && clearCard)
        clearCard();
}

// Tells whether a volume holds the seated card's files by looking up a sample of clips at the same
// relative paths and comparing sizes. One missing file or one different size is enough to say no.
bool CardIntake::cardMatchesVolume(const SourceCard& card, const QString& oldRoot, const QString& volume)
{
    const QString prefix = PathText::standardized(oldRoot) + u'/';
    std::vector<const MediaClip*> candidates;
    for (const auto* list : {&card.clips, &card.imageClips, &card.audioClips})
        for (const MediaClip& c : *list)
            candidates.push_back(&c);
    const size_t n = candidates.size();
    // Spreads at most 32 looks over the list. With 100 clips the step is 3 and the indexes run 0,
    // 3, … 93; with 20 clips the step is 1 and each is looked at.
    const size_t step = std::max<size_t>(n, 32) / 32;
    int matched = 0;
    int looked = 0;
    for (size_t i = 0; i < n && looked < 32; i += step, ++looked) {
        const MediaClip& clip = *candidates[i];
        // A clip without a URL, or one outside the old root, uses up a look but counts neither for
        // nor against the match.
        if (!clip.sourceURL)
            continue;
        const QString path = PathText::standardized(*clip.sourceURL);
        if (!path.startsWith(prefix))
            continue;
        struct stat st {};
        const QString there = PathText::appending(volume, path.mid(prefix.size()));
        if (::stat(PathText::native(there).constData(), &st) != 0)
            return false;
        // The size is stored in units of 1e9 bytes, so 1.5 stands for 1500000000. Rounding absorbs
        // the floating-point error that truncation would turn into a byte too few.
        if (qint64(st.st_size) != qint64(std::llround(clip.sizeGB * 1e9)))
            return false;
        ++matched;
    }
    // A card with no clips, or whose sampled clips were all skipped, has proved nothing and does
    // not match.
    return matched > 0;
}

void CardIntake::beginScan(bool guard, std::function<bool(const SourceCard&)> accept, QString root)
{
    auto scan = probes_.scan;
    // The closure holds its own copies of the probe and the root, so the walk reads no members of
    // this object. The flag is asked again at each keepGoing call, which is how a cancel reaches a
    // running walk.
    beginScanWith(guard, std::move(accept), [scan, root](const ScanFlagPtr& flag, const std::function<void(qint64)>& progress) {
        return scan(root, progress, [flag] { return !flag->cancelled(); });
    }, root);
}

void CardIntake::beginScanWith(bool guard, std::function<bool(const SourceCard&)> accept, ScanClosure closure,
                               std::optional<QString> root)
{
    // A request made during a scan is dropped, not queued.
    if (scanning)
        return;
    auto flag = ScanFlag::make();
    scanFlag_ = flag;
    scanning = true;
    scanCount = 0;
    scanRoot_ = root;
    scanRootSeated_ = root ? std::optional(PathText::resolvingSymlinks(*root)) : std::nullopt;
    background_.start([this, closure = std::move(closure), flag, guard, accept = std::move(accept), root] {
        QElapsedTimer clock;
        clock.start();
        // The walk blocks this background thread. Its counts are posted because scanCount belongs
        // to the deck thread, and those arriving when no scan runs are ignored.
        SourceCard card = closure(flag, [this](qint64 count) {
            main_.post([this, count] {
                if (scanning)
                    scanCount = count;
            });
        });
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (scannedOffDeck && !flag->cancelled())
            scannedOffDeck(card);
        // A volume pulled while it was walked leaves its empty mount folder,
        // or nothing: what the walk saw is not a card on the deck. Asked
        // here, not on the deck's thread: a card that stopped answering as
        // its walk ended would hold the window until it answered.
        const qint64 total = qint64(card.clips.size()) + card.imageCount + card.otherCount;
        // An empty root means a pulled volume only if the walk found files: 40 files and now an
        // empty folder is gone, 0 files and an empty folder is just empty. A cancelled scan does
        // not touch the disk again.
        const bool gone = root && !flag->cancelled()
            && (::access(PathText::native(*root).constData(), F_OK) != 0 || (total > 0 && rootGone(*root)));
        main_.post([this, card = std::move(card), flag, accept, guard, seconds, root, gone]() mutable {
            scanFinished(std::move(card), flag, accept, guard, seconds, root, gone);
        });
    });
}

// Frees the deck at once, without waiting for the walk to unwind. A new scan may start meanwhile,
// and the cancelled walk still ends in scanFinished, where its card is discarded.
void CardIntake::cancelScan()
{
    scanFlag_->cancel();
    scanning = false;
    scanRoot_.reset();
    scanRootSeated_.reset();
}

void CardIntake::scanFinished(SourceCard card, ScanFlagPtr flag, std::function<bool(const SourceCard&)> accept,
                              bool guard, double seconds, std::optional<QString> root, bool rootWentAway)
{
    if (flag == scanFlag_) {
        scanning = false;
        scanRoot_.reset();
        scanRootSeated_.reset();
    }
    // An alert answered while this scan still unwound gets its rescan now.
    const auto owed = qScopeGuard([this] { startOwedRescan(); });
    const qint64 total = qint64(card.clips.size()) + card.imageCount + card.otherCount;
    const QString suffix = flag->cancelled() ? QStringLiteral(" · CANCELLED") : QString();
    if (card.scanTiming)
        journal_.line(QStringLiteral("SCAN · %1 files · walk %2 s · camera %3 s · total %4 s%5")
                          .arg(total)
                          .arg(card.scanTiming->walk, 0, 'f', 2)
                          .arg(card.scanTiming->camera, 0, 'f', 2)
                          .arg(seconds, 0, 'f', 2)
                          .arg(suffix));
    else
        journal_.line(QStringLiteral("SCAN · %1 files · total %2 s%3").arg(total).arg(seconds, 0, 'f', 2).arg(suffix));
    // A run may have begun while the walk was going, and the card must not be replaced under it.
    if (deck_.go.state() == GoState::running) {
        notices_.post(QStringLiteral("✕ CAN'T ADD A CARD DURING A RUN"), Tone::amber(), 4.0);
        return;
    }
    if (flag->cancelled())
        return;
    if (root && rootWentAway) {
        journal_.line(QStringLiteral("SCAN · ") + PathText::lastComponent(*root)
                      + QStringLiteral(" went away while it was read — not seated"));
        return;
    }
    // Asked only after the stale and vanished cases are out, so an accept step that posts notices
    // speaks only of a card that can still be seated. An empty accept takes any card.
    if (accept && !accept(card))
        return;
    // Exactly wholeDriveFiles files still pass; one more holds the card. The deck keeps its
    // present card until the alert is answered.
    if (guard && total > wholeDriveFiles) {
        pendingCard = std::move(card);
        showDriveWarning = true;
        if (wholeDriveHeld)
            wholeDriveHeld();
        return;
    }
    seat(std::move(card));
}

void CardIntake::seat(SourceCard card)
{
    // A new card never inherits the last run's verdict: a finished or failed
    // knob is settled before the card is stored, whichever road brought it.
    const GoState state = deck_.go.state();
    if ((state == GoState::done || state == GoState::error) && settleAfterRun)
        settleAfterRun();
    deck_.seats.card = std::move(card);
    cardSeated.tell();
    refreshDeck();
}

bool CardIntake::alreadyCopiedCheck(const SourceCard& card)
{
    if (!card.cardID || !copiedThisLaunch || !copiedThisLaunch(*card.cardID))
        return true;
    notices_.post(QStringLiteral("✓ ALREADY COPIED THIS SESSION"), Tone::amber(), 4.0);
    journal_.line(QStringLiteral("AUTO · ") + card.name + QStringLiteral(" was already copied this session — loaded, waiting for GO"));
    return true;
}

void CardIntake::refreshDeck()
{
    if (startCardHistoryCheck)
        startCardHistoryCheck();
    const GoState state = deck_.go.state();
    if (state != GoState::rest && state != GoState::armed)
        return;
    const bool anyCopy = std::any_of(deck_.seats.copies.begin(), deck_.seats.copies.end(), [](const auto& c) { return c.has_value(); });
    const auto& card = deck_.seats.card;
    // Arming needs a seated copy and a card with clips or images. The session count is raised from
    // 0 to 1 but a higher count is kept.
    if (anyCopy && card && (!card->clips.empty() || card->imageCount > 0)) {
        deck_.seats.sessionCards = std::max<qint64>(deck_.seats.sessionCards, 1);
        deck_.go.arm();
    }
}

void CardIntake::releasePendingCard()
{
    if (!pendingCard)
        return;
    // Sharing the box lets the closure be copied without copying the card.
    auto box = std::make_shared<std::optional<SourceCard>>(std::move(pendingCard));
    // Moving from an optional leaves it engaged, so without this reset pendingCard would still
    // test as present.
    pendingCard.reset();
    // The walked files of a whole drive are freed away from the deck thread.
    background_.start([box] { box->reset(); });
}

void CardIntake::seatPendingCard()
{
    showDriveWarning = false;
    if (pendingCard) {
        // The card is copied out and pendingCard emptied before seating, so hooks called by seat
        // find nothing pending.
        SourceCard card = *pendingCard;
        releasePendingCard();
        seat(std::move(card));
    } else if (driveWarningURL) {
        // Here the walk was stopped at the warning, so there is no card to seat and the folder is
        // walked again. If a scan is still running the folder is kept in rescanOwed_ for when that
        // scan ends.
        const QString folder = *driveWarningURL;
        driveWarningURL.reset();
        if (deck_.go.state() != GoState::running && !rescanUnguarded(folder))
            rescanOwed_ = folder;
    }
}

} // namespace tolvane::app
