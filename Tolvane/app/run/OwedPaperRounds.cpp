#include "app/run/OwedPaperRounds.h"

namespace tolvane::app {

OwedPaperRounds::OwedPaperRounds(OwedPaperFiling& filing, std::function<void(StillOwed)> still)
    : filing_(filing), still_(std::move(still))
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
    // The same queue as the rounds: whatever the first round files is told
    // after it was told as owed.
    if (still_)
        queue_.async([this] { still_(filing_.stillOwed()); });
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
