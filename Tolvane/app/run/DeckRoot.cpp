/*
 * Builds the deck's models over one set of services and routes menu, key and knob commands to
 * them. The start of a run reaches the undo list through runBegins. syncDeckState writes the
 * running and card flags on each call, but the volume only when the card's id or root has changed.
 */
#include "app/run/DeckRoot.h"

namespace tolvane::app {

// Members are built in the header's order, so the services passed to deck must stay declared above
// it; they are then also destroyed after it.
DeckRoot::DeckRoot(Machine m, RenamerModel& renamer, std::shared_ptr<CopyEngine> engine,
                   WholeDriveAlert::Intake intake)
    : notices(m.clock, m.scheduler)
    , printed_(m.journal)
    , sessionReport_([&clock = m.clock] { return clock.now(); })
    , owedPapers_(m.owedFolder)
    , text_(m.journal, m.background)
    , deck(RunServices{m.clock, m.scheduler, m.journal, m.main, m.background, notices, m.volumes, m.history,
                       m.notifier, m.settings, readers_, rewrap_, clipCheck_, printed_, sync_, text_, m.eject,
                       sessionReport_, owedPapers_},
           renamer, std::move(engine))
    , clearAll(ClearAll::Services{m.clock, m.main, notices, m.journal, m.drives}, deck, view, renamer, &undo,
               undoTarget())
    , wholeDrive(deck, view, std::move(intake))
{
    // Only steps filed under this root go; a step with another target would stay.
    deck.runBegins = [this] { undo.removeAll(undoTarget()); };
}

DeckRoot::~DeckRoot() = default;

bool DeckRoot::perform(AppCommand command)
{
    switch (command) {
    case AppCommand::go:
        deck.goPressed();
        return true;
    case AppCommand::stop:
        deck.stopRun();
        return true;
    case AppCommand::clear:
        deck.clearCard();
        return true;
    case AppCommand::autoAdvance:
        deck.toggleAuto();
        return true;
    case AppCommand::eject:
        deck.ejectCard();
        return true;
    case AppCommand::newSession:
        clearAll.newSession();
        return true;
    default:
        return false;
    }
}

void DeckRoot::syncDeckState(DeckState& state,
                             const std::function<std::optional<QString>(const QString&)>& volumeOf)
{
    state.setRunning(deck.go.state() == GoState::running);
    state.setHasCard(deck.card.has_value());
    std::optional<std::pair<QUuid, std::optional<QString>>> now;
    if (deck.card)
        now = std::make_pair(deck.card->id, deck.card->rootURL);
    // Two empty values match too: a first call with no card returns here and leaves the state's
    // volume untouched.
    if (now == syncedCard_)
        return;
    syncedCard_ = now;
    if (!deck.card || !deck.card->rootURL) {
        state.setCardVolume(QString());
        return;
    }
    // The root itself when its volume cannot be read.
    state.setCardVolume(volumeOf(*deck.card->rootURL).value_or(*deck.card->rootURL));
}

void DeckRoot::clearKeyHeld()
{
    // Tested before the work check, so the notice appears even when there is nothing to clear.
    if (deck.go.state() == GoState::running) {
        notices.post(QStringLiteral("✕ CAN'T ADD DRIVES DURING A RUN"), Tone::amber(), 4.0);
        return;
    }
    if (clearAll.hasClearAllWork())
        clearAll.clearAll();
}

} // namespace tolvane::app
