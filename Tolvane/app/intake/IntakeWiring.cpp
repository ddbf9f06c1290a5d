/*
 * Builds the card and drive intakes over the same seats and knob of one view, then fills the
 * callbacks through which the card intake reaches the run and the drive intake reaches the card
 * intake. The callbacks hold plain references to the view and to this object, so both must be
 * alive whenever an intake calls out.
 */
#include "app/intake/IntakeWiring.h"

namespace tolvane::app {

IntakeWiring::IntakeWiring(RootView& view, MainQueue& main, Background& background, GlassNotices& notices,
                           Journal& journal)
    : IntakeWiring(view, std::make_unique<CardIntake>(CardDeck{view.seats, view.go}, main, background, notices, journal),
                   std::make_unique<DriveIntake>(IntakeDeck{view.seats, view.go}, main, background, notices,
                                                 journal))
{
}

IntakeWiring::IntakeWiring(RootView& view, std::unique_ptr<CardIntake> card, std::unique_ptr<DriveIntake> drives)
    : view_(view), card_(std::move(card)), drives_(std::move(drives))
{
    hook();
}

void IntakeWiring::hook()
{
    RootView& v = view_;
    card_->autoOn = [&v] { return v.autoOn(); };
    card_->stopRequested = [&v] { return v.run.stopRequested(); };
    // One slot only: a second volume mounted during the same stop replaces the first.
    card_->mountedWhileStopping = [this](const QString& volume) { mountedWhileStopping = volume; };
    card_->settleAfterRun = [&v] { v.settleAfterRun(); };
    card_->stopRun = [&v] { v.stopRun(); };
    card_->clearCard = [&v] { v.clearCard(); };
    card_->setStopCause = [&v](const QString& cause) { v.run.stopCausedBy(cause); };
    card_->copiedThisLaunch = [&v](const QString& id) { return v.seats.copiedCardIDs.contains(id); };
    drives_->refreshDeck = [this] { card_->refreshDeck(); };
}

} // namespace tolvane::app
