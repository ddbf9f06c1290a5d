/*
 * Turns the review of the seated drives into plain snapshot values, so the words need neither the
 * live review nor its recall.
 */
#include "app/deck/DeckSnapshot.h"

#include "app/intake/DestinationRecall.h"
#include "app/intake/SeatedDriveReview.h"

namespace tolvane::app::deck {

RecallFacts recallFactsOf(const DestinationRecall& recall)
{
    RecallFacts r;
    r.cardToken = recall.cardToken;
    r.total = recall.total;
    r.missing = recall.missing;
    r.contentMatched = recall.contentMatched;
    r.cardCount = recall.cardCount;
    r.hashChecked = recall.hashChecked;
    r.hashMismatch = recall.hashMismatch;
    r.allDrives = recall.allDrives;
    r.driveRead = recall.driveRead;
    return r;
}

void applyReview(DeckSnapshot& s, const SeatedDriveReview& review)
{
    // An absent recall clears the one taken from the extras. snapshotOf writes these three fields
    // too, so applyReview has to come after it.
    s.destRecall = review.destRecall ? std::optional(recallFactsOf(*review.destRecall)) : std::nullopt;
    s.destSampleCount = review.destSampleCount;
    s.destReviewing = review.reviewing;
}

} // namespace tolvane::app::deck
