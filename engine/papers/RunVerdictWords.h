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

QString deckWord(RunVerdict verdict);
QString deckWord(RunVerdict verdict, qint64 drives);

} // namespace tolvane::RunVerdictWords
