#pragma once
#include "app/deck/DeckTint.h"

#include <QString>

#include <vector>

// The small, stateless pieces of the deck header: the coarse ETA words, the
// count-down clock, the LCD ink table and the engine pills' contents.
namespace tolvane::app::deck {

// The header's coarse estimate of a run still to come, padded by a tenth:
// "~11 MIN", "~1 MIN", "<1 MIN" or ":30". A negative or not-a-number
// estimate reads ":30"; minutes are capped at 999 (also for +∞), so the
// header never prints a number wider than its place.
QString etaWords(double seconds);
// Minutes and seconds, rounded up, never under 0:01: "0:01", "1:00",
// "60:00". Minutes are not carried into hours. A count that is not finite
// reads "--:--".
QString countdownClock(double seconds);
// The ink a deck tint is printed in on the grey LCD strip. Only exact palette
// tints map to their own ink (an opaque custom value equal to a fixed palette
// colour is that colour); any other colour gets the near-black #111312.
Tint lcdInk(const Tint& tint);

// One engine pill over the header: its word, tint and help text.
struct EnginePill {
    QString word;
    Tint tint;
    QString help;
    bool operator==(const EnginePill&) const = default;
};
// The pills shown, in order: the hash pill (when live with a hash word) and
// the CLONE pill (when live on a true-copy run).
std::vector<EnginePill> enginePills(const QString& hashWord, bool cloneRun, bool live, const Tint& hashColor);

inline const QString cloneHelp = QStringLiteral(
    "CLONE — a true copy: every file lands with its original name and bytes, nothing renamed or rewrapped. RENAME "
    "and UNWRAP are both off.");

} // namespace tolvane::app::deck
