#pragma once
#include "app/base/Ports.h"
#include "app/run/DeckViewState.h"

#include <QString>

#include <functional>
#include <memory>

namespace tolvane {
class CardWatcher;
class UserDefaults;
} // namespace tolvane

namespace tolvane::app {

// The mount and unmount watch the deck hooks its intake to.
class VolumeWatch {
public:
    using Handler = std::function<void(const QString& volume)>;
    virtual ~VolumeWatch() = default;
    // Replaces the handlers set before. mounted hears the volumes where
    // cards and drives are mounted; unmounted hears every real mount that
    // goes, wherever it was (a seated drive can live anywhere); elsewhere
    // hears the other real mounts that come.
    virtual void setHandlers(Handler mounted, Handler unmounted, Handler elsewhere = {}) = 0;
    // Begins watching; a watch already running is left as it is. False when
    // the mount table cannot be watched.
    virtual bool start() = 0;
};

// This machine's mount table through the card watcher.
class CardVolumeWatch final : public VolumeWatch {
public:
    explicit CardVolumeWatch(CardWatcher& watcher);
    void setHandlers(Handler mounted, Handler unmounted, Handler elsewhere = {}) override;
    bool start() override;

private:
    CardWatcher& watcher_;
};

// What the deck does the first time (and each time) it comes on screen:
// drops two settings nothing reads any more, starts the filing of papers
// owed to drives that come back, hooks the intake to mounts and unmounts,
// and lets the deck animate half a second later. Deck thread only.
class DeckStartUp {
public:
    struct Hooks {
        // Once per process (the filing guards itself against a second start).
        std::function<void()> watchOwedPapers;
        VolumeWatch::Handler cardMounted;
        VolumeWatch::Handler volumeUnmounted;
        // Another real mount came (a drive mounted by hand or fstab).
        VolumeWatch::Handler mountedElsewhere = {};
    };
    DeckStartUp(UserDefaults& settings, Scheduler& scheduler, Journal& journal, VolumeWatch& watch,
                DeckViewState& view, Hooks hooks);

    void appeared();

private:
    UserDefaults& settings_;
    Scheduler& scheduler_;
    Journal& journal_;
    VolumeWatch& watch_;
    DeckViewState& view_;
    Hooks hooks_;
    Scheduler::Token settle_;
    bool watchFailedSaid_ = false;
};

} // namespace tolvane::app
