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

// Every copy verified, but takes the rewrap refused went out as their
// originals and hold the card: "A TAKE COULDN'T BE REWRAPPED", "2 TAKES …".
QString refusedTakes(qint64 takes);
// The headline of such a run: "COPY VERIFIED — A TAKE COULDN'T BE REWRAPPED ·
// KEEP THIS CARD" (from a folder: "… · KEEP THE ORIGINALS").
QString heldForRefusedTakes(qint64 takes, bool fromCard);

QString deckWord(RunVerdict verdict);
QString deckWord(RunVerdict verdict, qint64 drives);

} // namespace tolvane::RunVerdictWords
