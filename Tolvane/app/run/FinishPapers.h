#pragma once
#include "app/run/FinishPapersInput.h"

namespace tolvane::app {

// The worker half of a run's finish: the live manifests closed off, the hash
// lists, receipts and seal, the report's facts and the tree check, the
// papers and their owed record, the card history's rows and session, and the
// clip check that follows. Drive work never runs on the deck's thread.
class FinishPapers {
public:
    // Blocks; runs away from the deck's thread and posts its outcome back.
    static void file(FinishPapersInput in);
};

} // namespace tolvane::app
