#pragma once
#include "app/base/RunPorts.h"
#include "app/run/GoKnob.h"
#include "app/run/RunSession.h"
#include "app/seats/DeckSeats.h"

namespace tolvane {
class RenamerModel;
}

namespace tolvane::app {

// The deck after a run, after CLEAR and for the next card: the knob comes
// to rest, the run's card stays or leaves, and a card a run delivered moves
// the naming on to the next letter and counts in the session. Every road
// that puts a run away (STOP on a finished run, CLEAR, an eject, a card
// pulled, AUTO's next card) settles it here. Deck thread only.
class DeckSettle {
public:
    // The deck's shared models the settle moves.
    struct Deck {
        GoKnob& go;
        RunSession& run;
        DeckSeats& seats;
        RenamerModel& renamer;
    };

    DeckSettle(Deck deck, GlassNotices& notices);
    DeckSettle(const DeckSettle&) = delete;
    DeckSettle& operator=(const DeckSettle&) = delete;

    // The finished run is put away: after a verified run the naming moves on
    // and the card counts (a copy of the card as it stands takes no letter);
    // after a flagged one that delivered files under the letter, the next
    // card takes the next letter and the deck shows no run. The knob rests.
    void afterRun();
    // CLEAR: refused while a run goes; otherwise the run is put away, and
    // the card with it.
    void clear();
    // The card left the slot (ejected, or found gone). forNextCard: AUTO's
    // chain readies the deck for the next card, which takes the next letter;
    // settle: the finished run stays on the deck under its card's name;
    // otherwise the deck starts over without the card.
    void cardGone(bool settle, bool forNextCard);

private:
    // The card a run delivered: the naming moves on to the next letter and
    // the session counts it.
    void countCard();

    Deck d_;
    GlassNotices& notices_;
};

} // namespace tolvane::app
