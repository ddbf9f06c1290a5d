#include "app/run/OwedPaperRounds.h"

#include "proofs/OwedPaperFiling.h"

namespace tolvane::app {

OwedPaperRounds::OwedPaperRounds(OwedPaperFiling& filing)
    : filing_(filing)
{
}

OwedPaperRounds::~OwedPaperRounds()
{
    queue_.drain();
}

void OwedPaperRounds::start()
{
    if (started_)
        return;
    started_ = true;
    ask();
}

void OwedPaperRounds::volumeMounted()
{
    // Mounts before the deck first showed are taken by its first round.
    if (started_)
        ask();
}

void OwedPaperRounds::drain()
{
    queue_.drain();
}

void OwedPaperRounds::ask()
{
    if (waiting_->exchange(true))
        return;
    queue_.async([this, waiting = waiting_] {
        // A mount that arrives from here on asks for a round after this one.
        waiting->store(false);
        filing_.fileNextOwed();
    });
}

} // namespace tolvane::app
