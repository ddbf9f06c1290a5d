#pragma once

#include "app/intake/DestinationRecall.h"
#include "app/intake/ScanFlag.h"
#include "app/run/RootView.h"
#include "app/run/RunPorts.h"

#include <optional>

namespace tolvane::app {

// The Memora check of the seated drives for the card on the deck: a stopped
// run of the card found through a drive's live manifest, and every drive's
// papers recalled, the one to show chosen (a mismatch first, then a missing
// file, else the first) and judged against all drives. Results are applied
// only while the same card is on the deck and the review is still current.
class SeatedDriveReview {
public:
    SeatedDriveReview(RootView& view, MainQueue& main, Background& background, Journal& journal);

    // Cancels the review under way and starts a new one when a named card
    // and at least one seated drive with a folder are there.
    void start();
    void cancel();

    std::optional<DestinationRecall> destRecall;
    std::optional<int> destSampleCount;
    bool reviewing = false;

    // Every regular file below root (hidden names skipped, links not
    // followed), as paths relative to root with their sizes.
    static std::vector<DestinationRecall::CardFile> cardFileList(const QString& root);

private:
    RootView& view_;
    MainQueue& main_;
    Background& background_;
    Journal& journal_;
    ScanFlagPtr flag_ = ScanFlag::make();
};

} // namespace tolvane::app
