#include "app/intake/LiveCardWatch.h"

#include "devices/CardWatcher.h"

namespace tolvane::app {

LiveCardWatch::LiveCardWatch(IntakeWiring& intake, MainQueue& main, Journal& journal, std::function<void()> changed)
    : LiveCardWatch(intake, main, journal, std::make_unique<CardWatcher>(), std::move(changed))
{
}

LiveCardWatch::LiveCardWatch(IntakeWiring& intake, MainQueue& main, Journal& journal,
                             std::unique_ptr<CardWatcher> watcher, std::function<void()> changed)
    : intake_(intake)
    , main_(main)
    , journal_(journal)
    , watcher_(std::move(watcher))
    , changed_(std::move(changed))
    , alive_(std::make_shared<LiveCardWatch*>(this))
{
    std::weak_ptr<LiveCardWatch*> weak = alive_;
    watcher_->onMount = [weak](const QString& volume) {
        if (const auto self = weak.lock())
            (*self)->mounted(volume);
    };
    watcher_->onUnmount = [weak](const QString& volume) {
        if (const auto self = weak.lock())
            (*self)->unmounted(volume);
    };
    // The knob changes in the middle of the run road's own steps: the hand
    // back waits for the next turn of the deck thread.
    intake_.view().go.observe([weak] {
        const auto self = weak.lock();
        if (!self || !(*self)->intake_.mountedWhileStopping || (*self)->handBackPosted_)
            return;
        (*self)->handBackPosted_ = true;
        (*self)->main_.post([weak] {
            if (const auto again = weak.lock()) {
                (*again)->handBackPosted_ = false;
                (*again)->handBackAfterStop();
            }
        });
    });
}

LiveCardWatch::~LiveCardWatch()
{
    watcher_->stop();
}

bool LiveCardWatch::start()
{
    const auto started = watcher_->start();
    if (!started) {
        journal_.line(QStringLiteral("CARD WATCH · mounts are not watched — ") + started.error().message
                      + QStringLiteral("; choose or drop the card by hand"));
        return false;
    }
    return true;
}

void LiveCardWatch::stop()
{
    watcher_->stop();
}

void LiveCardWatch::mounted(const QString& volume)
{
    intake_.card().cardMounted(volume);
    if (changed_)
        changed_();
}

void LiveCardWatch::unmounted(const QString& volume)
{
    intake_.card().volumeUnmounted(volume);
    if (changed_)
        changed_();
}

void LiveCardWatch::handBackAfterStop()
{
    if (!intake_.mountedWhileStopping || intake_.view().runTaskLive())
        return;
    const QString volume = *intake_.mountedWhileStopping;
    intake_.mountedWhileStopping.reset();
    mounted(volume);
}

} // namespace tolvane::app
