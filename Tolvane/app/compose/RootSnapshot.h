#pragma once
#include "app/deck/DeckSnapshot.h"

namespace tolvane::app::deck {

// The deck as its window holds it: also the glass notice on show and the
// standing switches of the settings store ("scanwise", "doubleCheckSource",
// "reportingOn", "launchCount"), which win over the extras' values.
DeckSnapshot snapshotOf(const DeckRoot& root, const RenamerModel& renamer, const UserDefaults& settings,
                        const QDateTime& now, DeckExtras extras = {});

} // namespace tolvane::app::deck
