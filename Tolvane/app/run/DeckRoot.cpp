#include "app/run/DeckRoot.h"

namespace tolvane::app {

DeckRoot::DeckRoot(Machine m, RenamerModel& renamer, std::shared_ptr<CopyEngine> engine,
                   WholeDriveAlert::Intake intake)
    : notices(m.clock, m.scheduler)
    , text_(m.journal, m.background)
    , deck(RunServices{m.clock, m.scheduler, m.journal, m.main, m.background, notices, m.volumes, m.history,
                       m.notifier, m.settings, readers_, rewrap_, clipCheck_, printed_, sync_, text_, m.eject,
                       sessionReport_},
           renamer, std::move(engine))
    , clearAll(ClearAll::Services{m.clock, m.main, notices, m.journal, m.drives}, deck, view, renamer, &undo,
               undoTarget())
    , wholeDrive(deck, view, std::move(intake))
{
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

void DeckRoot::clearKeyHeld()
{
    if (deck.go.state() == GoState::running) {
        notices.post(QStringLiteral("✕ CAN'T ADD DRIVES DURING A RUN"), Tone::amber(), 4.0);
        return;
    }
    if (clearAll.hasClearAllWork())
        clearAll.clearAll();
}

} // namespace tolvane::app
