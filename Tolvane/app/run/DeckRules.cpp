#include "app/run/DeckRules.h"

namespace tolvane::app::DeckRules {

bool runSafe(GoState state, bool resultPresent, bool resultClearsCard)
{
    if (state == GoState::error)
        return false;
    return !resultPresent || resultClearsCard;
}

} // namespace tolvane::app::DeckRules
