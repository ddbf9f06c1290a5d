/*
 * Reads the offers on a background task and posts them to the main queue, where the feed accepts
 * or drops them and the deliver callback gets the accepted ones. Posted results reach this object
 * through a weak pointer to self_, so one that lands after its destruction does nothing.
 */
#include "app/lanes/RecentsRefresh.h"

namespace tolvane::app::lanes {

RecentsRefresh::RecentsRefresh(const RecentDestinations& recents, MainQueue& main, Background& background,
                               Deliver deliver)
    : recents_(recents), main_(main), background_(background), deliver_(std::move(deliver)),
      self_(std::make_shared<RecentsRefresh*>(this))
{
}

RecentsRefresh::~RecentsRefresh() = default;

void RecentsRefresh::refresh()
{
    const quint64 generation = feed_.beginRefresh();
    std::weak_ptr<RecentsRefresh*> weak = self_;
    // The task captures the list and the queue, not this object, which may be destroyed while the
    // reading runs.
    background_.start([weak, generation, &recents = recents_, &main = main_] {
        auto offers = recents.offers();
        main.post([weak, generation, offers = std::move(offers)]() mutable {
            auto owner = weak.lock();
            if (!owner)
                return;
            RecentsRefresh& self = **owner;
            if (self.feed_.deliver(generation, std::move(offers)) && self.deliver_)
                self.deliver_(self.feed_.offers());
        });
    });
}

void RecentsRefresh::listChanged()
{
    // The bump comes first: a reading started before it would carry the old generation and be
    // dropped.
    feed_.listChanged();
    refresh();
}

void rememberRunDestinations(RecentDestinations& recents, const std::vector<DestinationDrive>& inLaneOrder)
{
    for (const auto& d : inLaneOrder)
        if (d.volumeURL)
            recents.remember(d.name, d.path, d.volumeUUID);
}

} // namespace tolvane::app::lanes
