#pragma once

#include "app/run/GoKnob.h"
#include "copy/CopyJob.h"
#include "foundation/SourceCard.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace tolvane::app {

class RootView;

// The small readings of the deck that headers, lanes, the knob's words and
// notifications share. Read-only; deck thread.
namespace DeckWords {

// What the card holds, for the knob's "COPYING …" and "VERIFYING …":
// "CLIPS", "IMAGES" or "AUDIO" when the card holds only that, else "FILES".
QString mediaWord(const std::optional<SourceCard>& card);
// The deck's one-word state for the header readouts.
QString statusWord(GoState state, const QString& phaseWord, bool scanning, bool hasCard, bool runSafe,
                   bool lastDoubleChecked);
// The run's planned files once a job exists, else the card's clips and stills.
qint64 totalFiles(const std::optional<CopyJob>& job, const std::optional<SourceCard>& card);
// The source well's heading: the scan's count in the locale's grouping while
// it runs, else "SOURCE MEDIA" for the first card of a session, "DROP NEXT
// CARD" after it.
QString sourceHeading(bool scanning, qint64 scanCount, qint64 sessionCards, const QLocale& locale = QLocale());

// ---- the run on the deck -----------------------------------------------------
// Whether the run can be called safe: never in error; without a result yet,
// yes; with one, only when the source held still and every file of every
// drive verified.
bool runSafe(const RootView& deck);
// The drives of the run's result, else the drives seated now.
qint64 destinationCount(const RootView& deck);
// The one reason the unverified files share, "See report" for several; none
// when there is nothing to say.
std::optional<QString> failureCause(const RootView& deck);
// The run's planned bytes in GB (10^9), 0 without any.
double runSizeGB(const RootView& deck);
// "STOPPED · 12 OF 40 VERIFIED" for a stopped run that can be resumed, at
// rest or armed; none otherwise.
std::optional<QString> stoppedRunWord(const RootView& deck);

// The same words read off the main view.
QString mediaWord(const RootView& deck);
QString statusWord(const RootView& deck, bool scanning);
qint64 totalFiles(const RootView& deck);

} // namespace DeckWords

} // namespace tolvane::app
