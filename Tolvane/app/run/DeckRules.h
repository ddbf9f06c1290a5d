#pragma once
#include "app/run/GoKnob.h"
#include "app/seats/SeatRules.h"

// Rules the run and the deck's pictures of it both read: each is written once
// here, so what the header shows and what the run does cannot drift apart.
// The rules of the lanes themselves sit with the seats.
namespace tolvane::app {
class DeckSeats;
class RunSession;
}

namespace tolvane::app::DeckRules {

// A run reads safe unless GO stands in error or its result leaves the card
// unsafe to format; with no result yet nothing says otherwise.
bool runSafe(GoState state, bool resultPresent, bool resultClearsCard);

// AUTO stands for camera cards: with a folder or loose files on the deck its
// key is dark and the chain says nothing of the source. With no source it
// waits for the next card.
bool autoApplies(bool hasSource, bool cameraMedia);

// GO starts the seated card afresh: no result is held and no job of this
// card is planned, so its drives must hold the whole card.
bool startsFresh(const DeckSeats& seats, const RunSession& run);

// A folder as the drive resolves it through its links; the clean path when
// it cannot be resolved.
QString resolvedPath(const QString& path);

} // namespace tolvane::app::DeckRules
