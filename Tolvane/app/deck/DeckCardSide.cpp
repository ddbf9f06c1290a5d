#include "app/deck/DeckCardSide.h"

#include "app/deck/DeckSnapshot.h"
#include "app/intake/CardSideWiring.h"

namespace tolvane::app::deck {

DeckCardSide::DeckCardSide(CardIntake& intake, Fields f, Machine m, CardHistoryCheck::Services history,
                           MemoraLearner::Services learner)
    : wiring_(std::make_unique<CardSideWiring>(
          intake, ProfileDeck{f.card, f.presetKind, f.presetWord, f.unwrapPreset, f.unwrapKeep},
          m,
          std::move(history), std::move(learner)))
{
}

DeckCardSide::~DeckCardSide() = default;

CardHistoryCheck& DeckCardSide::history()
{
    return wiring_->history;
}

const CardHistoryCheck& DeckCardSide::history() const
{
    return wiring_->history;
}

MemoraLearner& DeckCardSide::learner()
{
    return wiring_->learner;
}

void DeckCardSide::cardChanged()
{
    wiring_->profile.cardChanged();
}

void DeckCardSide::clearCardPreset(const QString& reason)
{
    wiring_->profile.clearCardPreset(reason);
}

void DeckCardSide::fill(DeckSnapshot& s) const
{
    const CardProfileDesk& profile = wiring_->profile;
    s.cardKind = profile.cardKind;
    s.unwrapOn = profile.unwrapOn;
    if (profile.unwrapTakes) {
        std::vector<double> sizes;
        for (const MediaClip& take : *profile.unwrapTakes)
            sizes.push_back(take.sizeGB);
        s.unwrapTakesGB = std::move(sizes);
    } else {
        s.unwrapTakesGB.reset();
    }
    const CardHistoryCheck& check = wiring_->history;
    s.cardHistoryKey = check.cardHistoryKey;
    s.cardHistoryLine = check.cardHistoryLine;
    s.cardHistoryAlarm = check.cardHistoryAlarm;
    s.insertReadMBs = check.insertReadMBs;
    s.insertReadBenching = check.insertReadBenching;
}

} // namespace tolvane::app::deck
