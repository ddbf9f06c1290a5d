#pragma once
#include "app/lanes/RecentDestinations.h"
#include "app/base/RunPorts.h"
#include "foundation/DestinationDrive.h"

#include <functional>
#include <memory>
#include <vector>

// The recents menu's offers, read away from the deck's thread (each offer
// looks at the file system and may wait on a slow or vanished volume) and
// handed back on the deck's thread. Every change to the list (remember,
// forget, clear) bumps the feed's generation, so a reading that began before
// a "Forget" is dropped when it lands and never brings the entry back.
// The remembered list and the main queue outlive any reading under way.
namespace tolvane::app::lanes {

class RecentsRefresh {
public:
    using Deliver = std::function<void(const std::vector<RecentOffer>&)>;

    RecentsRefresh(const RecentDestinations& recents, MainQueue& main, Background& background, Deliver deliver);
    ~RecentsRefresh();

    // Starts one reading; readings are neither kept nor cancelled.
    void refresh();
    // The list changed: readings under way are stale, a fresh one starts.
    void listChanged();
    const RecentOffersFeed& feed() const { return feed_; }

private:
    const RecentDestinations& recents_;
    MainQueue& main_;
    Background& background_;
    Deliver deliver_;
    RecentOffersFeed feed_;
    std::shared_ptr<RecentsRefresh*> self_;
};

// At the launch of a copy run: every destination of the run that has a
// volume goes to the front of the remembered list, in lane order, so lanes
// A, B, C leave the list beginning C, B, A. A destination without a volume
// (a folder the volume layer could not place) is not remembered.
void rememberRunDestinations(RecentDestinations& recents, const std::vector<DestinationDrive>& inLaneOrder);

} // namespace tolvane::app::lanes
