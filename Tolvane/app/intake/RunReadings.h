#pragma once

#include "foundation/SourceCard.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace tolvane::app {

class RootView;

// Readings of the card and the run on the deck beside those of the header
// feed (deck::statusWord, runSafe, totalFiles, destinationCount): the word
// for what the card holds, the source well's heading, and the small facts of
// the run the headers, lanes and notifications share. Read-only; deck thread.
namespace RunReadings {

// What the card holds, for the knob's "COPYING …" and "VERIFYING …"
// (the run's own phrase, RunPhrases::mediaWord).
QString mediaWord(const std::optional<SourceCard>& card);
// The source well's heading: the scan's count in the locale's grouping while
// it runs, else "SOURCE MEDIA" for the first card of a session, "DROP NEXT
// CARD" after it.
QString sourceHeading(bool scanning, qint64 scanCount, qint64 sessionCards, const QLocale& locale = QLocale());
// The one reason the unverified files share, "See report" for several; none
// when there is nothing to say.
std::optional<QString> failureCause(const RootView& deck);
// The run's planned bytes in GB (10^9), 0 without any.
double runSizeGB(const RootView& deck);
// "STOPPED · 12 OF 40 VERIFIED" for a stopped run that can be resumed, at
// rest or armed; none otherwise.
std::optional<QString> stoppedRunWord(const RootView& deck);

} // namespace RunReadings

} // namespace tolvane::app
