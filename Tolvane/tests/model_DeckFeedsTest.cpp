/*
 * Checks how findings about a drive turn into deck words. A SeatedDriveReview is laid on a
 * DeckSnapshot by applyReview and read through cardHeadline and recallLine; a DestinationRecall
 * goes through recallFactsOf to newFileCount. The snapshot is filled by hand, and applyReview has
 * to be called again after the review changes.
 */
#include "ScriptedDeck.h"
#include "app/deck/DeckSnapshot.h"
#include "app/deck/DeckWords.h"
#include "app/intake/DestinationRecall.h"
#include "app/intake/SeatedDriveReview.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::deck;

// Card intake's findings as the deck's words read them.
class DeckFeeds : public testdeck::ScriptedDeck {};

TEST_F(DeckFeeds, TheSeatedDrivesReviewSpeaksInTheRecallLine)
{
    seatCard();
    seat(1, QStringLiteral("SHUTTLE"));
    deck->seats.copies[0].edit([](DestinationDrive& drive) { drive.freeGB = 500; });
    SeatedDriveReview review(deck->seats, main, background, journal);
    review.reviewing = true;
    DeckSnapshot s;
    s.card = cardFactsOf(*deck->card);
    s.copies = deck->copies.drives();
    // While reviewing is true the headline speaks of checking; no recall exists yet.
    applyReview(s, review);
    EXPECT_EQ(cardHeadline(s), (DeckWord{QStringLiteral("MEMORA · CHECKING"), DeckInk::faintInk}));
    review.reviewing = false;
    review.destRecall = DestinationRecall{};
    review.destRecall->cardCount = 10;
    review.destRecall->contentMatched = 10;
    review.destRecall->hashChecked = 10;
    review.destRecall->driveRead = true;
    applyReview(s, review);
    EXPECT_EQ(recallLine(s), (DeckWord{QStringLiteral("DRIVE HOLDS THIS CARD — ALL 10 CHECKED\u00A0✓"), DeckInk::secondaryInk}));
}

TEST(DeckFeedsTest, RecallOfADriveReadsAsTheWordsWantIt)
{
    DestinationRecall recall;
    recall.cardToken = QStringLiteral("A001");
    recall.total = 100;
    recall.missing = 0;
    recall.contentMatched = 95;
    recall.cardCount = 100;
    recall.hashChecked = 5;
    const RecallFacts facts = recallFactsOf(recall);
    // The 5 new files are cardCount 100 less contentMatched 95, although missing is 0.
    EXPECT_EQ(newFileCount(facts), (NewFiles{NewFiles::Kind::some, 5}));
    EXPECT_EQ(facts.cardToken, QStringLiteral("A001"));
}
