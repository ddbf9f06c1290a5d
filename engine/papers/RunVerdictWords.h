#pragma once

#include "copy/RunVerdict.h"

#include <QString>

// The words a verdict is shown in: the headline printed on the papers and
// the short word on the deck.
namespace tolvane::RunVerdictWords {

QString headline(RunVerdict verdict);
// With fewer than two drives a safe card only reads "CARD VERIFIED": one copy
// is not enough to clear it.
QString headline(RunVerdict verdict, qint64 drives);

// A verified copy whose read-back went, on some drive, only through that
// drive's software driver says so: the copies were not checked on the device.
// Other verdicts keep their words.
QString headline(RunVerdict verdict, qint64 drives, bool checkedThroughDriver);
inline const QString throughDriver = QStringLiteral("CHECKED THROUGH THE DRIVE'S SOFTWARE");

// Which word keeps the source, on every paper and on the deck: a camera
// card is kept as the card, a folder or loose files as the originals.
// "KEEP THE CARD" / "KEEP THE ORIGINALS".
QString keepWord(bool isCard);

// A run held only by the takes the rewrap refused (JobResult::
// refusedTakesHolding): every copy verified, and those takes went out as
// their original chapter files. Every paper and the deck tell it in these
// words.
// What happened: "A TAKE WENT OUT AS ITS ORIGINALS", "2 TAKES WENT OUT AS
// THEIR ORIGINALS".
QString takesAsOriginals(qint64 takes);
// The same in a narrow place: "A TAKE NOT REWRAPPED", "2 TAKES NOT REWRAPPED".
QString takesNotRewrapped(qint64 takes);
// The papers' headline, the instruction first so a line cut for room never
// loses it: "KEEP THE CARD — COPY VERIFIED, A TAKE NOT REWRAPPED" (from a
// folder: "KEEP THE ORIGINALS — …").
QString heldForRefusedTakes(qint64 takes, bool isCard);

QString deckWord(RunVerdict verdict);
QString deckWord(RunVerdict verdict, qint64 drives);

// The takes the rewrap refused that alone hold a run (0: none) and whether
// its source is a camera card: with takes, a didNotVerify run is told as
// held for them, in the words above, not as files that did not verify.
struct Refused {
    qint64 takes = 0;
    bool isCard = true;
    // Whether a run of this verdict is told as held for its refused takes.
    bool holds(RunVerdict verdict) const { return verdict == RunVerdict::didNotVerify && takes > 0; }
    bool operator==(const Refused&) const = default;
};
// "KEEP THE CARD — A TAKE NOT REWRAPPED" (from a folder: "KEEP THE ORIGINALS
// — …"), not "CHECK FLAGGED FILES": the report's chip, the session report's
// line and the card history.
QString deckWord(RunVerdict verdict, Refused refused);
QString deckWord(RunVerdict verdict, qint64 drives, Refused refused);
// The headline of such a run is heldForRefusedTakes; other runs keep
// headline(verdict).
QString headline(RunVerdict verdict, Refused refused);

} // namespace tolvane::RunVerdictWords
