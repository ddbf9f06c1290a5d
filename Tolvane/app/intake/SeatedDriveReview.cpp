/*
 * Judges the seated drives against the card in a background job that posts its findings to the
 * deck thread in up to two steps. The first step delivers the stopped run and the chosen recall;
 * the second, taken when the recalls pass the entry test, delivers the outcome of reading the
 * bytes. start() copies what the job needs, so the worker does not touch the seats. The identity
 * of the flag and the card's id decide whether a late result may still change the readouts.
 */
#include "app/intake/SeatedDriveReview.h"

#include "app/intake/PostedTimers.h"
#include "foundation/PathText.h"
#include "papers/ManifestWriter.h"

#include <QDir>

#include <sys/stat.h>

namespace tolvane::app {

SeatedDriveReview::SeatedDriveReview(DeckSeats& seats, MainQueue& main, Background& background, Journal& journal,
                                     Scheduler& scheduler)
    : seats_(seats)
    , main_(main)
    , background_(background)
    , journal_(journal)
    , scheduler_(scheduler)
    , alive_(std::make_shared<SeatedDriveReview*>(this))
{
}

// ownTimers_ is declared before scheduler_, so the timers exist by the time the reference is bound
// to them; swapping the two members would break this.
SeatedDriveReview::SeatedDriveReview(DeckSeats& seats, MainQueue& main, Background& background, Journal& journal)
    : seats_(seats)
    , main_(main)
    , background_(background)
    , journal_(journal)
    , ownTimers_(std::make_unique<PostedTimers>(main))
    , scheduler_(*ownTimers_)
    , alive_(std::make_shared<SeatedDriveReview*>(this))
{
}

SeatedDriveReview::~SeatedDriveReview()
{
    // The watch and the bench wait hold timers of ownTimers_: they go first.
    benchWait_.reset();
    watch_.reset();
}

namespace {
// Recurses with a path relative to root: under "/media/CARD", rel "DCIM" and name "A.MOV" give
// "DCIM/A.MOV". Entries come sorted by name within each folder.
void listFiles(const QString& root, const QString& rel, std::vector<DestinationRecall::CardFile>& out)
{
    const QString dir = rel.isEmpty() ? root : PathText::appending(root, rel);
    for (const QString& name : QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString childRel = rel.isEmpty() ? name : rel + u'/' + name;
        struct stat st {};
        // lstat describes a link itself, so a link is neither folder nor regular file below and is
        // left out, which also rules out endless loops. An entry that cannot be examined is
        // skipped without ending the walk.
        if (::lstat(PathText::native(PathText::appending(root, childRel)).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            listFiles(root, childRel, out);
        else if (S_ISREG(st.st_mode))
            out.push_back({childRel, qint64(st.st_size)});
    }
}
} // namespace

std::vector<DestinationRecall::CardFile> SeatedDriveReview::cardFileList(const QString& root)
{
    std::vector<DestinationRecall::CardFile> out;
    listFiles(root, QString(), out);
    return out;
}

// Leaves destRecall and the stopped run in the seats as they are; start() is what clears those.
void SeatedDriveReview::cancel()
{
    flag_->cancel();
    benchWait_.reset();
    watch_.reset();
    reviewing = false;
    destDeepProgress.reset();
    destSampleCount.reset();
    tell();
}

void SeatedDriveReview::tell()
{
    if (changed)
        changed();
}

bool SeatedDriveReview::current(const ScanFlagPtr& flag, const QUuid& cardID) const
{
    // Flags are compared as pointers. Each start() that launches a review makes a new flag, so
    // results of an older review fail here even if the same card is still seated. Cancellation is
    // not part of this test.
    return seats_.card && seats_.card->id == cardID && flag == flag_;
}

void SeatedDriveReview::start()
{
    destRecall.reset();
    destSampleCount.reset();
    destDeepProgress.reset();
    seats_.destInterrupted.reset();
    reviewing = false;
    // The old flag is cancelled before the early return below, so a start() without a usable card
    // or drive still stops the earlier review.
    flag_->cancel();
    benchWait_.reset();
    watch_.reset();
    const auto& card = seats_.card;
    std::vector<Drive> drives;
    for (const auto& c : seats_.copies)
        if (c && c->volumeURL)
            drives.push_back({c->name, *c->volumeURL});
    if (!card || card->name.isEmpty() || drives.empty() || !card->rootURL) {
        tell();
        return;
    }
    auto flag = ScanFlag::make();
    flag_ = flag;
    reviewing = true;
    tell();
    // Copied by value because the bench wait and the worker run later, when the seat may hold
    // another card.
    const QUuid cardID = card->id;
    const QString cardName = card->name;
    const QString root = PathText::resolvingSymlinks(*card->rootURL);
    // The drives are left alone while the card's insertion bench reads it.
    if (insertReadBenching && insertReadBenching()) {
        benchWait_ = scheduler_.every(250, [this, flag, cardID, cardName, root, drives] {
            if (flag->cancelled()) {
                benchWait_.reset();
                // The flag can be cancelled from outside through flag(), without cancel() being
                // called, so the readouts are settled here. If a newer review has replaced the
                // flag, they belong to it and stay untouched.
                if (flag == flag_) {
                    reviewing = false;
                    destSampleCount.reset();
                    tell();
                }
                return;
            }
            if (insertReadBenching && insertReadBenching())
                return;
            benchWait_.reset();
            launch(flag, cardID, cardName, root, drives);
        });
        return;
    }
    launch(flag, cardID, cardName, root, drives);
}

void SeatedDriveReview::launch(ScanFlagPtr flag, QUuid cardID, QString cardName, QString root, std::vector<Drive> drives)
{
    std::map<QString, QString> known;
    // The bench wait may have outlasted the card, so the hashes are taken just for the card the
    // review began with; otherwise the map stays empty.
    if (insertFingerprints && seats_.card && seats_.card->id == cardID)
        known = insertFingerprints();
    // The worker may outlive this object. It carries a weak handle that is locked on the deck
    // thread, and its own copy of finishedManifests, instead of using this.
    std::weak_ptr<SeatedDriveReview*> weak = alive_;
    MainQueue& main = main_;
    background_.start([weak, &main, flag, cardID, cardName, root, drives, known, finishedRuns = finishedManifests] {
        const auto files = cardFileList(root);
        const std::set<QString> finished = finishedRuns ? finishedRuns() : std::set<QString>{};
        QHash<QString, qint64> sizes;
        for (const auto& f : files)
            sizes.insert(f.rel, f.size);
        std::optional<DeckSeats::StoppedJobSeen> best;
        for (const Drive& d : drives) {
            if (flag->cancelled())
                break;
            const auto r = ManifestWriter::findInterrupted(d.folder, sizes, cardName, 4, 40, [&](const QString& manifest) {
                return finished.count(PathText::standardized(manifest)) > 0;
            });
            // The drive holding the most files of the card wins, and a tie stays with the earlier
            // drive: counts of 12, 30 and 30 pick the second.
            if (!r || r->present < 1 || (best && r->present <= best->present))
                continue;
            best = DeckSeats::StoppedJobSeen{r->present, r->cardFiles, d.name, d.folder, *r};
        }
        std::vector<DestinationRecall> recalls;
        for (const Drive& d : drives) {
            DestinationRecall::Inputs in;
            in.drive = d.folder;
            in.cardToken = cardName;
            in.cardRoot = root;
            in.cardFiles = files;
            in.knownHashes = known;
            in.flag = flag;
            in.progress = [weak, &main, cardID](int count) {
                main.post([weak, cardID, count] {
                    const auto self = weak.lock();
                    if (self && (*self)->seats_.card && (*self)->seats_.card->id == cardID) {
                        (*self)->destSampleCount = count;
                        (*self)->tell();
                    }
                });
            };
            // A drive may yield no recall, so recalls can be shorter than drives. That is why the
            // number of drives is passed separately to the judgements below.
            if (auto r = DestinationRecall::read(in))
                recalls.push_back(std::move(*r));
        }
        // Three passes in order of gravity. If the first drive is complete, the second lacks 3
        // files and the third has a mismatch, the third is chosen; without the mismatch it would
        // be the second.
        std::optional<DestinationRecall> chosen;
        for (const auto& r : recalls)
            if (!chosen && r.hashMismatch)
                chosen = r;
        for (const auto& r : recalls)
            if (!chosen && r.missing > 0)
                chosen = r;
        if (!chosen && !recalls.empty())
            chosen = recalls.front();
        if (chosen)
            chosen->allDrives = DestinationRecall::allProven(recalls, int(drives.size()));
        // driveRead can be true just when chosen holds a value, which the later dereference of
        // chosen relies on.
        const bool driveRead = chosen && DriveClaim::entryTest(recalls, int(drives.size()), *flag);
        main.post([weak, flag, cardID, best, chosen, driveRead] {
            const auto self = weak.lock();
            if (!self)
                return;
            SeatedDriveReview& r = **self;
            const bool sameCard = r.seats_.card && r.seats_.card->id == cardID;
            if (best) {
                // The journal line below is written even if the card has changed meanwhile, but
                // the seats and the callback get the finding just for the same card.
                if (sameCard) {
                    r.seats_.destInterrupted = best;
                    if (r.stoppedJobSeen)
                        r.stoppedJobSeen(*best, cardID);
                }
                r.journal_.line(QStringLiteral("MEMORA · stopped run on %1 · %2 of %3 by name + size")
                                    .arg(best->drive)
                                    .arg(best->present)
                                    .arg(best->total));
            }
            // A newer review owns the readouts by now; going on would clear its reviewing mark.
            if (flag != r.flag_)
                return;
            // After a cancel the flag is still the same object, so cancellation is asked
            // separately. The recall is then not applied, yet the readouts below are still
            // settled.
            if (sameCard && !flag->cancelled())
                r.destRecall = chosen;
            r.destSampleCount.reset();
            // The review ends here, or hands over to the drive read.
            r.reviewing = false;
            // Shows zero of the card's count at once, before the drive read makes its first
            // report.
            if (driveRead && sameCard && chosen)
                r.destDeepProgress = std::make_pair(0, chosen->cardCount);
            r.tell();
        });
        if (!driveRead)
            return;

        const auto progress = [weak, &main, flag, cardID](int done, int total) {
            main.post([weak, flag, cardID, done, total] {
                const auto self = weak.lock();
                if (!self || !(*self)->current(flag, cardID))
                    return;
                (*self)->destDeepProgress = std::make_pair(done, total);
                (*self)->tell();
            });
        };
        // Runs on the same worker after the first findings were posted, so the recall can be shown
        // while the bytes are being read.
        DriveClaim::Result read = DriveClaim::read(root, files, recalls, flag, progress);
        main.post([weak, flag, cardID, chosen = *chosen, read = std::move(read)] {
            const auto self = weak.lock();
            if (!self)
                return;
            SeatedDriveReview& r = **self;
            // Journal lines come before the current() test, so what the read recorded is kept even
            // when its result no longer applies.
            for (const QString& line : read.journal)
                r.journal_.line(line);
            if (!r.current(flag, cardID))
                return;
            r.destDeepProgress.reset();
            switch (read.outcome) {
            case DriveClaim::Outcome::made:
                r.destRecall = DriveClaim::proven(chosen);
                // A cancelled review gets no watch. Otherwise the watch's callback withdraws the
                // claim by clearing the recall, provided this review is still current.
                if (!flag->cancelled()) {
                    std::weak_ptr<SeatedDriveReview*> again = r.alive_;
                    r.watch_ = std::make_unique<DriveClaimWatch>(
                        r.scheduler_, r.main_, r.background_, r.journal_, flag, read.watched, [again, flag, cardID] {
                            const auto self = again.lock();
                            if (self && (*self)->current(flag, cardID)) {
                                (*self)->destRecall.reset();
                                (*self)->destDeepProgress.reset();
                                (*self)->tell();
                            }
                        });
                }
                break;
            case DriveClaim::Outcome::killed:
                r.destRecall = DriveClaim::killed(chosen, read.confirmed);
                break;
            // The read settled nothing, so the recall from the first step stays on show.
            case DriveClaim::Outcome::none:
                break;
            }
            r.tell();
        });
    });
}

} // namespace tolvane::app
