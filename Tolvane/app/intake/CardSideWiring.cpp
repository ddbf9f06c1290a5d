/*
 * Joins one card intake to the profile desk and the history check, so that the check is started
 * with whatever kind the desk holds at that moment.
 */
#include "app/intake/CardSideWiring.h"

namespace tolvane::app {

CardSideWiring::CardSideWiring(CardIntake& intake, ProfileDeck deck, Machine m, CardHistoryCheck::Services historyServices,
                               MemoraLearner::Services learnerServices)
    : profile(deck, m.renamer, m.settings, m.main, m.background, m.journal),
      history(deck.card, m.renamer, m.settings, m.main, m.background, m.notices, m.journal, std::move(historyServices)),
      learner(m.main, m.background, m.journal, std::move(learnerServices)), intake_(intake)
{
    // Both hooks capture this, so the wiring must stay at its address and outlive the intake's use
    // of them.
    intake_.cardSeated.connect([this] { profile.cardChanged(); });
    intake_.startCardHistoryCheck = [this] {
        history.start(profile.cardKind ? CardKinds::raw(*profile.cardKind) : QString());
        history.refreshCaptureTag();
    };
}

} // namespace tolvane::app
