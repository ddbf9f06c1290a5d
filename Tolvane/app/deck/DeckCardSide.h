#pragma once
#include "app/intake/CardHistoryCheck.h"
#include "app/intake/CardIntake.h"
#include "app/intake/CardSideWiring.h"
#include "app/intake/MemoraLearner.h"

#include <QString>

#include <functional>

#include <memory>
#include <optional>

namespace tolvane {
class RenamerModel;
class UserDefaults;
} // namespace tolvane

namespace tolvane::app::deck {

struct DeckSnapshot;

// The card side of intake (profile, history check, learn walks) as the deck
// assembly holds it. The card profile's headers cannot share a unit with the
// run road's planner, so everything the assembly asks of the profile goes
// through here; a view that needs the profile itself takes wiring().
class DeckCardSide {
public:
    // The deck fields the card's type, role word and presets live in.
    struct Fields {
        const std::optional<SourceCard>& card;
        std::optional<QString>& presetKind;
        QString& presetWord;
        UnwrapSwitch& unwrap;
    };
    using Machine = CardSideWiring::Machine;
    DeckCardSide(CardIntake& intake, Fields fields, Machine machine, CardHistoryCheck::Services history,
                 MemoraLearner::Services learner);
    ~DeckCardSide();
    DeckCardSide(const DeckCardSide&) = delete;
    DeckCardSide& operator=(const DeckCardSide&) = delete;

    CardSideWiring& wiring() { return *wiring_; }
    CardHistoryCheck& history();
    const CardHistoryCheck& history() const;
    MemoraLearner& learner();

    // The reaction to a new value of the deck's card.
    void cardChanged();
    // reason: "CLEAR" or "CLEAR ALL".
    void clearCardPreset(const QString& reason);
    // The CARD TYPE key's pick, by its word ("Camera" … "Card", any case),
    // and the ROLE key's pick (as listed or typed; empty for no word): the
    // card's type and word, or the preset for the next card, journalled.
    void chooseCardKind(const QString& kind);
    void chooseCardWord(const QString& word);
    // Told after every change of the card's profile, type, word or preset.
    void setChanged(std::function<void()> changed);

    // What the run road reads of the card's profile: the card's type in
    // capitals ("CARD" without one) and the role word stamped on it.
    QString kindWord() const;
    QString stampedCardWord() const;
    // The card's type, its joined takes for UNWRAP, and the history check's
    // readings, over what the root alone knows.
    void fill(DeckSnapshot& snapshot) const;

private:
    std::unique_ptr<CardSideWiring> wiring_;
};

} // namespace tolvane::app::deck
