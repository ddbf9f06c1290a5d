/*
 * Two callbacks set on ClearAll drive this code: one stops speed tests and the review, the other
 * sends the restored drives through DriveIntake's seating again.
 */
#include "app/intake/IntakeClearAll.h"

namespace tolvane::app {

IntakeClearAll::IntakeClearAll(ClearAll& clearAll, IntakeWiring& intake, SeatedDriveReview* review,
                               SpeedRetests* speeds, DeckReactions* reactions)
    : intake_(intake), review_(review), speeds_(speeds), reactions_(reactions)
{
    // Both callbacks hold a bare this, so this object must outlive any clear or undo.
    clearAll.clearing = [this] { clearing(); };
    clearAll.restored = [this] { restored(); };
}

void IntakeClearAll::clearing()
{
    if (speeds_)
        speeds_->stopAllSpeedTests();
    else
        intake_.drives().stopAllSpeedTests();
    if (review_)
        review_->cancel();
    // The reactions see the cleared deck once the clearing has run.
    if (reactions_)
        reactions_->noteChanged();
}

void IntakeClearAll::restored()
{
    // kept is a copy, since seating rewrites the slots it came from.
    DeckSeats& seats = intake_.seats();
    const auto kept = seats.copies.drives();
    intake_.drives().restoreDrives(kept);
    // With no drives to restore, no seating runs to refresh the deck.
    if (seats.card)
        intake_.card().refreshDeck();
    if (reactions_)
        reactions_->sync();
}

} // namespace tolvane::app
