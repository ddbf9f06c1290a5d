/*
 * Holds back a source with a very large file count until the user answers a warning. The question
 * comes from a scan stopped at its limit, which leaves a folder and a count, or from a finished
 * scan, which leaves a whole card. Both wait in the shared view state, where a set driveWarningURL
 * marks the stopped scan and is looked at first. Agreeing rescans that folder or seats the held
 * card; a rescan that can't start yet stays owed until scanEnded tries again.
 */
#include "app/run/WholeDriveAlert.h"

#include <QLocale>

namespace tolvane::app {

WholeDriveAlert::WholeDriveAlert(DeckSeats& seats, const GoKnob& go, DeckViewState& view, Intake intake)
    : seats_(seats)
    , go_(go)
    , view_(view)
    , intake_(std::move(intake))
{
}

void WholeDriveAlert::scanStoppedAtLimit(const QString& folder, qint64 count)
{
    view_.driveWarningURL = folder;
    view_.driveWarningCount = count;
    view_.showDriveWarning.set(true);
}

qint64 WholeDriveAlert::fileCount(const SourceCard& card)
{
    return card.wholeDriveCount();
}

bool WholeDriveAlert::holdFinishedScan(SourceCard card)
{
    // A count equal to finishedLimit is already held. True means the card now waits in pendingCard
    // and has not been seated.
    if (fileCount(card) < finishedLimit)
        return false;
    view_.pendingCard = std::move(card);
    view_.showDriveWarning.set(true);
    return true;
}

QString WholeDriveAlert::message() const
{
    const QString tail = QStringLiteral(
        " — that's a whole drive, not a camera card. Tolvane can copy + verify it all, but it will take a "
        "while and the file list will be summarized.");
    const QLocale locale;
    // In an English locale a count of 20000 reads "More than 20,000 files and still counting".
    if (view_.driveWarningURL)
        return QStringLiteral("More than ") + locale.toString(view_.driveWarningCount)
               + QStringLiteral(" files and still counting") + tail;
    const qint64 n = view_.pendingCard ? fileCount(*view_.pendingCard) : 0;
    return locale.toString(n) + QStringLiteral(" files found") + tail;
}

void WholeDriveAlert::releasePendingCard()
{
    // A whole drive's card holds a long file list; it is let go off the
    // deck's own state at once.
    std::optional<SourceCard> released;
    // The swap empties pendingCard first; the card itself is destroyed when the local goes out of
    // scope.
    released.swap(view_.pendingCard);
}

void WholeDriveAlert::copyAnyway()
{
    view_.showDriveWarning.set(false);
    if (go_.state() == GoState::running) {
        // The running copy is not disturbed; the held source is dropped.
        releasePendingCard();
        view_.driveWarningURL.reset();
        return;
    }
    if (view_.driveWarningURL) {
        const QString folder = *view_.driveWarningURL;
        view_.driveWarningURL.reset();
        // The stopped scan may still be unwinding: the answer is kept and
        // the rescan starts when it has let go.
        if (!intake_.rescanUnguarded || !intake_.rescanUnguarded(folder))
            view_.wholeDriveRescanOwed = folder;
        return;
    }
    if (!view_.pendingCard)
        return;
    if (intake_.settleAfterRun)
        intake_.settleAfterRun();
    seats_.card = std::move(view_.pendingCard);
    // A moved-from optional still counts as holding a value, so without this reset an emptied card
    // would seem to be waiting.
    view_.pendingCard.reset();
    if (intake_.applyLoadedCard)
        intake_.applyLoadedCard();
    if (seats_.card && seats_.card->rootURL && intake_.checkSourceHealth)
        intake_.checkSourceHealth(*seats_.card);
}

void WholeDriveAlert::cancel()
{
    view_.showDriveWarning.set(false);
    releasePendingCard();
    view_.driveWarningURL.reset();
}

void WholeDriveAlert::scanEnded()
{
    if (!view_.wholeDriveRescanOwed)
        return;
    if (go_.state() == GoState::running) {
        view_.wholeDriveRescanOwed.reset();
        return;
    }
    const QString folder = *view_.wholeDriveRescanOwed;
    // If the rescan is refused again, the folder stays owed for the next scanEnded.
    if (intake_.rescanUnguarded && intake_.rescanUnguarded(folder))
        view_.wholeDriveRescanOwed.reset();
}

} // namespace tolvane::app
