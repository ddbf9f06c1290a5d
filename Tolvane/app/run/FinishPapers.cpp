/*
 * Moves the input into one Filing that the steps share, run in inOrder's sequence.
 */
#include "app/run/FinishPapers.h"

#include "app/run/FinishSteps.h"

namespace tolvane::app {

void FinishPapers::file(FinishPapersInput in)
{
    Filing filing(std::move(in));
    for (const FinishSteps::Step& step : FinishSteps::inOrder())
        step.run(filing);
}

} // namespace tolvane::app
