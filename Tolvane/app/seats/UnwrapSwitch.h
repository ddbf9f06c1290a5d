#pragma once
#include <QString>
#include <QUuid>

#include <optional>

namespace tolvane::app {

// UNWRAP's three switches: this card's, the one asked for the next card, and
// the standing one that carries from card to card.
struct UnwrapFlags {
    bool unwrapOn = false;
    bool unwrapPreset = false;
    bool unwrapKeep = false;
    bool operator==(const UnwrapFlags&) const = default;
};

// UNWRAP's key: with a card it flips this card's choice and keeps it for the
// cards that follow; on an empty deck it sets or clears the preset and the
// standing choice together.
UnwrapFlags toggledUnwrap(UnwrapFlags flags, bool hasCard);

// What UNWRAP's key shows: this card's switch, or on an empty deck whether
// the next card is to be rewrapped.
inline bool unwrapLit(const UnwrapFlags& flags, bool hasCard)
{
    return hasCard ? flags.unwrapOn : flags.unwrapPreset || flags.unwrapKeep;
}

// Whether the card on the deck has its spanned takes joined and rewrapped,
// and whether that holds for the cards that follow. Held here alone: the
// key, a droplet's saved switch, a new card's profile, CLEAR ALL and its
// undo change it only through these calls, so no copy of it can drift from
// what the run reads. Deck thread only.
class UnwrapSwitch {
public:
    // Stays at one address for the seats' life: the run's stations hold it.
    const bool& on() const { return flags_.unwrapOn; }
    bool preset() const { return flags_.unwrapPreset; }
    bool keep() const { return flags_.unwrapKeep; }
    const UnwrapFlags& flags() const { return flags_; }
    // What the key shows (unwrapLit).
    bool lit(bool hasCard) const { return unwrapLit(flags_, hasCard); }

    // The UNWRAP key (toggledUnwrap).
    void toggle(bool hasCard);
    // A switch given from outside the deck (a droplet's saved UNWRAP): on or
    // off for the card on the deck and the cards that follow alike.
    void set(bool on);
    // A card with content came on the deck and its profile tells whether it
    // holds wrappable video: a preset or the standing choice is taken only by
    // such a card, and a preset is used up either way. Gives the journal's
    // line, empty when neither was set. A card the switch was put back for
    // (restore) keeps what was put back.
    QString cardProfiled(const std::optional<QUuid>& card, bool wrappableVideo);
    // The deck holds no card with content: nothing to rewrap. The preset and
    // the standing choice wait for the next card.
    void cardLeft();
    // CLEAR ALL: every switch off.
    void clear();
    // CLEAR ALL's undo: the switches as they were, for the card that came
    // back (none when it did not: nothing is rewrapped then).
    void restore(UnwrapFlags flags, const std::optional<QUuid>& cardBack);

private:
    UnwrapFlags flags_;
    std::optional<QUuid> restoredFor_;
};

} // namespace tolvane::app
