#pragma once

#include "app/base/Ports.h"
#include "app/intake/IntakeWiring.h"
#include "app/base/RunPorts.h"

#include <functional>
#include <memory>

namespace tolvane {
class CardWatcher;
}

namespace tolvane::app {

// The machine's mounts reaching the deck in the running application: the
// engine's CardWatcher (the kernel's mount table under /media, /run/media and
// /mnt) hands every mounted volume to the card road and every volume that
// went to the card road's unmount (a pulled card or drive). A volume mounted
// while a run was being stopped waits in the wiring; it is handed to the card
// road as soon as the run task has ended. Events arrive on the deck thread
// (the thread that calls start()).
class LiveCardWatch {
public:
    // changed is called after each event the deck took, for the views.
    LiveCardWatch(IntakeWiring& intake, MainQueue& main, Journal& journal, std::function<void()> changed = {});
    // With another watcher (another mount table or other folders).
    LiveCardWatch(IntakeWiring& intake, MainQueue& main, Journal& journal, std::unique_ptr<CardWatcher> watcher,
                  std::function<void()> changed = {});
    ~LiveCardWatch();
    LiveCardWatch(const LiveCardWatch&) = delete;
    LiveCardWatch& operator=(const LiveCardWatch&) = delete;

    // Begins watching; when the mount table cannot be watched the journal
    // says so and cards can still be chosen or dropped by hand.
    bool start();
    void stop();
    CardWatcher& watcher() { return *watcher_; }

    // A volume kept while a stop was landing goes to the card road once the
    // run task has ended; called after every change of the knob.
    void handBackAfterStop();

    // The watcher's two events, as the deck takes them (the deck's start-up
    // hands them to the watcher when it first shows).
    void mounted(const QString& volume);
    void unmounted(const QString& volume);

private:
    IntakeWiring& intake_;
    MainQueue& main_;
    Journal& journal_;
    bool handBackPosted_ = false;
    std::unique_ptr<CardWatcher> watcher_;
    std::function<void()> changed_;
    std::shared_ptr<LiveCardWatch*> alive_;
};

} // namespace tolvane::app
