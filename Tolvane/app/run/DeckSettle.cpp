#include "app/run/DeckSettle.h"

#include "naming/RenamerModel.h"

namespace tolvane::app {

DeckSettle::DeckSettle(Deck deck, GlassNotices& notices) : d_(deck), notices_(notices) {}

void DeckSettle::countCard()
{
    d_.renamer.advanceCard();
    ++d_.seats.sessionCards;
}

void DeckSettle::afterRun()
{
    if (d_.go.state() == GoState::done) {
        if (!d_.run.doneRunWasCopyClone())
            countCard();
        d_.run.cloneSettled();
        d_.go.reset();
    } else if (d_.go.state() == GoState::error) {
        // A flagged run that delivered files wore the letter: the knob
        // settles for another card, which takes the next one. GO again on
        // the same card never settles, and keeps the letter.
        if (d_.renamer.reelUsed() && *d_.renamer.reelUsed() == d_.renamer.alpha())
            d_.renamer.advanceCard();
        d_.run.startOver(RunSession::Scope::run);
        d_.go.reset();
    }
}

void DeckSettle::clear()
{
    if (d_.go.state() == GoState::running) {
        notices_.post(QStringLiteral("STOP FIRST"), Tone::amber(), 1.5);
        return;
    }
    afterRun();
    d_.run.startOver(RunSession::Scope::card);
    d_.seats.card.reset();
    d_.go.reset();
}

void DeckSettle::cardGone(bool settle, bool forNextCard)
{
    if (forNextCard) {
        // The chain clears the deck for the next card: the card leaves, the
        // naming moves on and the knob rests.
        d_.seats.card.reset();
        countCard();
        d_.go.reset();
        return;
    }
    if (!settle) {
        d_.run.startOver(RunSession::Scope::card);
        d_.seats.card.reset();
        d_.go.reset();
        return;
    }
    if (d_.seats.card)
        d_.run.cardLeft(d_.seats.card->name);
    d_.seats.card.reset();
}

} // namespace tolvane::app
