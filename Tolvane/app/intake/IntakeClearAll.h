#pragma once

#include "app/intake/DeckReactions.h"
#include "app/intake/IntakeWiring.h"
#include "app/intake/SeatedDriveReview.h"
#include "app/intake/SpeedRetests.h"
#include "app/run/ClearAll.h"

namespace tolvane::app {

// The intake's part of CLEAR ALL and of its Undo (ClearAll itself clears and
// restores the deck): as the clearing begins every speed test stops (none
// writes back into the emptied slots) and the review of the seated drives is
// cancelled with its claim's watch; once the deck has changed, the card and
// slot reactions run. An Undo seats the drives it put back again under a new
// identity, without their old verdict or test, and checks them afresh, so a
// bench of the cleared deck can never write into them; a card put back
// refreshes the deck. The pointers may be null for parts the deck lacks.
class IntakeClearAll {
public:
    IntakeClearAll(ClearAll& clearAll, IntakeWiring& intake, SeatedDriveReview* review = nullptr,
                   SpeedRetests* speeds = nullptr, DeckReactions* reactions = nullptr);

private:
    void clearing();
    void restored();

    IntakeWiring& intake_;
    SeatedDriveReview* review_;
    SpeedRetests* speeds_;
    DeckReactions* reactions_;
};

} // namespace tolvane::app
