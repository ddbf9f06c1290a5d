#pragma once

#include "app/intake/CardHistoryCheck.h"
#include "app/intake/CardIntake.h"
#include "app/intake/CardProfileDesk.h"
#include "app/intake/MemoraLearner.h"

namespace tolvane::app {

// The card side of intake put together: a card seated by the card road is
// profiled first (kind, presets, naming words), then the deck refresh checks
// its history with that kind and works out its capture source.
class CardSideWiring {
public:
    struct Machine {
        MainQueue& main;
        Background& background;
        GlassNotices& notices;
        Journal& journal;
        UserDefaults& settings;
        RenamerModel& renamer;
    };
    CardSideWiring(CardIntake& intake, ProfileDeck deck, Machine machine,
                   CardHistoryCheck::Services history = CardHistoryCheck::Services::system(),
                   MemoraLearner::Services learner = MemoraLearner::Services::system());

    CardProfileDesk profile;
    CardHistoryCheck history;
    MemoraLearner learner;

private:
    CardIntake& intake_;
};

} // namespace tolvane::app
