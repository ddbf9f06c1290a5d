/*
 * Hooks the deck's handlers to the mount watch and runs the start-up steps when the deck appears.
 * The handlers are set before the watch starts, so no early mount finds them missing.
 */
#include "app/run/DeckStartUp.h"

#include "devices/CardWatcher.h"
#include "foundation/UserDefaults.h"

namespace tolvane::app {

CardVolumeWatch::CardVolumeWatch(CardWatcher& watcher)
    : watcher_(watcher)
{
}

void CardVolumeWatch::setHandlers(Handler mounted, Handler unmounted, Handler elsewhere)
{
    watcher_.onMount = std::move(mounted);
    // Copied here and moved on the next line; the other order would hand over an emptied handler.
    watcher_.onOtherUnmount = unmounted;
    watcher_.onUnmount = std::move(unmounted);
    watcher_.onOtherMount = std::move(elsewhere);
}

bool CardVolumeWatch::start() { return bool(watcher_.start()); }

DeckStartUp::DeckStartUp(UserDefaults& settings, Scheduler& scheduler, Journal& journal, VolumeWatch& watch,
                         DeckViewState& view, Hooks hooks)
    : settings_(settings)
    , scheduler_(scheduler)
    , journal_(journal)
    , watch_(watch)
    , view_(view)
    , hooks_(std::move(hooks))
{
}

void DeckStartUp::appeared()
{
    settings_.remove(QStringLiteral("autoEjectCards"));
    if (hooks_.watchOwedPapers)
        hooks_.watchOwedPapers();
    settings_.remove(QStringLiteral("classicDeck"));
    watch_.setHandlers(hooks_.cardMounted, hooks_.volumeUnmounted, hooks_.mountedElsewhere);
    // The start is tried at each appearance, but its failure is journalled once per object.
    if (!watch_.start() && !watchFailedSaid_) {
        // Cards are still taken by drop and by the open panel.
        watchFailedSaid_ = true;
        journal_.line(QStringLiteral("CARD WATCH · the mount table cannot be watched; insert cards by drop"));
    }
    // The callback holds the view alone, which must still exist when it fires.
    DeckViewState* view = &view_;
    settle_ = scheduler_.after(500, [view] { view->launching.set(false); });
}

} // namespace tolvane::app
