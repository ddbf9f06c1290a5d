/*
 * Holds the deck's facts and derives from them which menu commands are available. Each setter
 * emits changed() only after the new value is stored, so a listener can call isEnabled at once.
 */
#include "app/base/DeckState.h"

namespace tolvane::app {

DeckState& DeckState::shared() {
    static DeckState* state = new DeckState; // lives as long as the process
    return *state;
}

namespace {
// True means the value differed and was stored, which is the setters' cue to emit.
template <typename T> bool store(T& field, const T& value) {
    if (field == value)
        return false;
    field = value;
    return true;
}
} // namespace

void DeckState::setHasCard(bool v) { if (store(hasCard_, v)) emit changed(); }
void DeckState::setCardVolume(const QString& v) { if (store(cardVolume_, v)) emit changed(); }
void DeckState::setRunning(bool v) { if (store(running_, v)) emit changed(); }
void DeckState::setStopLive(bool v) { if (store(stopLive_, v)) emit changed(); }
void DeckState::setHasReport(bool v) { if (store(hasReport_, v)) emit changed(); }

bool DeckState::isEnabled(AppCommand command) const {
    switch (command) {
    case AppCommand::go:
    case AppCommand::clear:
    case AppCommand::eject:
        return hasCard_ && !running_;
    case AppCommand::stop:
        // Either flag is enough, so Stop can stay available after running_ has gone false.
        return running_ || stopLive_;
    case AppCommand::autoAdvance:
    case AppCommand::saveSession:
        return true;
    case AppCommand::openReports:
        return hasReport_;
    default:
        return !running_;
    }
}

} // namespace tolvane::app
