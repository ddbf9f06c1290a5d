#pragma once

#include "app/intake/DestinationRecall.h"
#include "app/intake/DriveClaim.h"
#include "app/intake/ScanFlag.h"
#include "app/base/RunPorts.h"
#include "app/seats/DeckSeats.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace tolvane::app {

// The Memora check of the seated drives for the card on the deck: a stopped
// run of the card found through a drive's live manifest, and every drive's
// papers recalled, the one to show chosen (a mismatch first, then a missing
// file, else the first) and judged against all drives. Results are applied
// only while the same card is on the deck and the review is still current.
// When every drive claims the whole card, the review goes on to read the
// bytes (DriveClaim) and watches a proven claim until the next review.
class SeatedDriveReview {
public:
    SeatedDriveReview(DeckSeats& seats, MainQueue& main, Background& background, Journal& journal,
                      Scheduler& scheduler);
    // Without a timer service: the claim's watch and the wait for the card's
    // bench run on timers of the review's own that post to the deck thread.
    SeatedDriveReview(DeckSeats& seats, MainQueue& main, Background& background, Journal& journal);
    ~SeatedDriveReview();

    // Cancels the review under way and starts a new one when a named card
    // and at least one seated drive with a folder are there.
    void start();
    void cancel();

    std::optional<DestinationRecall> destRecall;
    std::optional<int> destSampleCount;
    bool reviewing = false;
    // How far the drive read is: (done, total) of the pass under way.
    std::optional<std::pair<int, int>> destDeepProgress;
    // Whether a proven claim is being watched.
    bool watchingClaim() const { return watch_ && watch_->running(); }
    // The flag of the review under way (or of the last one); CLEAR ALL
    // cancels it, which also ends the claim's watch.
    const ScanFlagPtr& flag() const { return flag_; }

    // The card's insertion read bench: the review leaves the drives alone
    // while it runs (asked every 0.25 s), then takes the card files' hashes
    // it left behind (path -> xxHash64) so they are not read twice.
    std::function<bool()> insertReadBenching;
    std::function<std::map<QString, QString>()> insertFingerprints;
    // The live manifests of finished runs whose papers are still owed to
    // their drives (off the deck's thread): never read as stopped runs.
    std::function<std::set<QString>()> finishedManifests;
    // Called on the deck thread whenever the review's readouts changed.
    std::function<void()> changed;
    // Called on the deck thread when a stopped run of the card on the deck
    // was found on a seated drive (the card's id with it).
    std::function<void(const DeckSeats::StoppedJobSeen& job, const QUuid& cardID)> stoppedJobSeen;

    // Every regular file below root (hidden names skipped, links not
    // followed), as paths relative to root with their sizes.
    static std::vector<DestinationRecall::CardFile> cardFileList(const QString& root);

private:
    struct Drive {
        QString name, folder;
    };
    void launch(ScanFlagPtr flag, QUuid cardID, QString cardName, QString root, std::vector<Drive> drives);
    bool current(const ScanFlagPtr& flag, const QUuid& cardID) const;
    void tell();

    DeckSeats& seats_;
    MainQueue& main_;
    Background& background_;
    Journal& journal_;
    std::unique_ptr<Scheduler> ownTimers_;
    Scheduler& scheduler_;
    ScanFlagPtr flag_ = ::tolvane::ScanFlag::make();
    Scheduler::Token benchWait_;
    std::unique_ptr<DriveClaimWatch> watch_;
    // Work posted back to the deck holds this weakly.
    std::shared_ptr<SeatedDriveReview*> alive_;
};

} // namespace tolvane::app
