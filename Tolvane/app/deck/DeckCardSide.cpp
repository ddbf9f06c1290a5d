/*
 * Passes the assembly's requests on to the profile, history check and learner held in one
 * CardSideWiring, and writes their state into a snapshot. Choices and card changes go in through
 * the profile, and fill carries the outcome back out to the deck's words. fill reads the
 * snapshot's unwrapOn and overwrites fields that snapshotOf also sets, so it belongs after
 * snapshotOf.
 */
#include "app/deck/DeckCardSide.h"

#include "app/deck/DeckSnapshot.h"
#include "app/intake/CardSideWiring.h"

namespace tolvane::app::deck {

DeckCardSide::DeckCardSide(CardIntake& intake, Fields f, Machine m, CardHistoryCheck::Services history,
                           MemoraLearner::Services learner)
    : wiring_(std::make_unique<CardSideWiring>(
          intake, ProfileDeck{f.card, f.presetKind, f.presetWord, f.unwrap},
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

void DeckCardSide::chooseCardKind(const QString& kind)
{
    // Matching ignores case, so the capitals that kindWord returns find their kind again. A word
    // that matches no kind leaves the type and the preset as they are.
    for (CardKind k : CardKinds::all())
        if (CardKinds::raw(k).compare(kind, Qt::CaseInsensitive) == 0) {
            wiring_->profile.chooseCardKind(k);
            return;
        }
}

void DeckCardSide::chooseCardWord(const QString& word)
{
    wiring_->profile.chooseCardWord(word);
}

void DeckCardSide::setChanged(std::function<void()> changed)
{
    wiring_->profile.changed = std::move(changed);
}

QString DeckCardSide::kindWord() const
{
    const auto& kind = wiring_->profile.cardKind;
    return CardKinds::raw(kind.value_or(CardKind::generic)).toUpper();
}

QString DeckCardSide::stampedCardWord() const
{
    return wiring_->profile.stampedCardWord();
}

void DeckCardSide::fill(DeckSnapshot& s) const
{
    const CardProfileDesk& profile = wiring_->profile;
    // Replaces the kind snapshotOf settled on, even with none when the profile has no kind.
    s.cardKind = profile.cardKind;
    if (profile.cardProfile) {
        s.cardTypeLabel = profile.cardProfile->typeLabel;
        s.cardEmblem = emblemWord(profile.cardProfile->emblem);
        // What GO will do, by the seats' UNWRAP switch the snapshot carries.
        s.cardActionHeadline = profile.cardProfile->headline(s.unwrapOn);
        s.cardWrappableVideo = profile.cardProfile->hasWrappableVideo;
    } else {
        // Without a profile all four fields are reset, so a reused snapshot keeps no words of an
        // earlier card.
        s.cardWrappableVideo = false;
        s.cardTypeLabel.clear();
        s.cardEmblem.clear();
        s.cardActionHeadline.clear();
    }
    s.unwrapTakes = profile.unwrapTakes;
    if (profile.unwrapTakes) {
        // One size per take, in take order: takes of 12.5 and 3 GB give {12.5, 3}. An empty list
        // still gives a present but empty vector, distinct from the reset below.
        std::vector<double> sizes;
        for (const MediaClip& take : profile.unwrapTakes->takes)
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
