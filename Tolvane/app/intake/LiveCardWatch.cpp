#include "app/intake/LiveCardWatch.h"

#include "app/words/RunPhrases.h"
#include "devices/CardWatcher.h"
#include "foundation/DriveIdentity.h"
#include "foundation/PathText.h"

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
    // A seated drive that went away and is mounted at its place again is
    // checked again, as if seated anew: one the deck saw go, and one that
    // went while a run or a rewrap held it, which the deck still holds as it
    // was seated though another mount stands at its place now.
    RootView& view = intake_.view();
    DeckSeats& seats = intake_.seats();
    if (view.go.state() != GoState::running) {
        for (size_t slot = 0; slot < seats.copies.size(); ++slot) {
            const auto& drive = seats.copies[slot];
            if (!drive || !drive->volumeURL || !CardIntake::liesOnVolume(*drive, volume))
                continue;
            const bool seenGone = drive->verdict && drive->verdict->kase == DriveVerdict::Case::missing;
            const bool mountedAnew = drive->seatedAs && DriveIdentity::ofFolder(*drive->volumeURL) != drive->seatedAs;
            if (!seenGone && !mountedAnew)
                continue;
            journal_.line(QStringLiteral("DRIVE · ") + drive->name + QStringLiteral(" is back — checked again"));
            intake_.drives().seatDestination(DestinationDrive::at(*drive->volumeURL), int(slot) + 1);
        }
    }
    if (changed_)
        changed_();
}

void LiveCardWatch::unmounted(const QString& volume)
{
    intake_.card().volumeUnmounted(volume);
    // Away from a run, a seated drive that went away is shown as gone, never
    // with the room of whatever disk lies under its empty mount folder. Its
    // papers, when they were being filed, are owed to it.
    RootView& view = intake_.view();
    if (view.go.state() != GoState::running) {
        const QString gone = PathText::resolvingSymlinks(volume);
        const bool filing = view.go.state() == GoState::done && !view.run.papersFiled.get() && view.run.job();
        for (SeatedLane& drive : intake_.seats().copies) {
            if (!drive || !CardIntake::liesOnVolume(*drive, gone))
                continue;
            drive.edit([](DestinationDrive& unmounted) {
                unmounted.verdict = DriveVerdict::missing();
                unmounted.freeGB = 0;
                unmounted.speedTesting = false;
            });
            journal_.line(QStringLiteral("DRIVE · ") + drive->name + QStringLiteral(" was unmounted")
                          + (filing ? QStringLiteral(" while its papers were filed — they are owed to it") : QString()));
            intake_.view().postNotice(
                filing ? RunPhrases::fitPhrase({}, drive->name, QStringLiteral(" REMOVED — ITS PAPERS ARE OWED"))
                       : CardIntake::driveRemovedPhrase(drive->name),
                filing ? Tone::alarm() : Tone::amber());
        }
    }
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
