// The deck under a burst of run changes: every file of a big card lands in
// a few turns of the event loop, and drawing the deck reads every file of
// the card, so a burst is drawn at once for its first change and once more
// after the turn, never once per change, and what the deck shows in the end
// is the same.
#include "DeckAppFixture.h"
#include "app/base/AppCommand.h"
#include "ui/MainDeck.h"
#include "ui/WellView.h"

#include <QApplication>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;

namespace {

class DeckBurstsTest : public DeckAppTest {
protected:
    // The card's clips, each planned as a run file of its own.
    std::vector<QUuid> planEveryClip()
    {
        std::map<QUuid, PlannedFile> files;
        std::vector<QUuid> ids;
        for (const MediaClip& clip : road().card->clips) {
            PlannedFile file;
            file.id = QUuid::createUuid();
            file.original = clip.name;
            file.savedAs = clip.name;
            file.sourceURL = clip.sourceURL;
            files[file.id] = file;
            ids.push_back(file.id);
        }
        road().run.fileByID.set(std::move(files));
        return ids;
    }
    // The turn ends and the next one runs what it was handed.
    static void nextTurns()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    // The deck's workers are done (the previews' names, the letter asked
    // for, whose answers move the deck when they come back) and turns go by
    // until none refreshes the deck: whatever the deck itself was still
    // drawing (a loaded machine leaves some for later) is done.
    void settle()
    {
        ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
        int quiet = 0;
        for (int i = 0; i < 500 && quiet < 3; ++i) {
            const qint64 before = app->panels().refreshCount();
            QApplication::processEvents();
            quiet = app->panels().refreshCount() == before ? quiet + 1 : 0;
        }
    }
};

TEST_F(DeckBurstsTest, FilesVerifiedInOneTurnAreDrawnTwiceAndTheWellMarksEveryOne)
{
    build();
    const QString card = makeCard(QStringLiteral("A001"), 60, 512);
    app->loadSource({card});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }));
    ASSERT_EQ(road().card->clips.size(), 60u);
    const std::vector<QUuid> ids = planEveryClip();
    nextTurns();
    const ui::WellView& well = *app->panels().well();
    ASSERT_TRUE(well.marks().verified.empty());

    // A lone change shows at once, before the turn ends.
    settle();
    road().run.verifiedFileIDs.mutate([&](std::set<QUuid>& verified) { verified.insert(ids[0]); });
    EXPECT_EQ(well.marks().verified.size(), 1u);
    nextTurns();

    // The rest land in one turn, as the run hands them over in a batch. The
    // deck's clock also looks again a few times a second; a loaded machine
    // can stretch these turns over several of its ticks, which are no part
    // of the burst.
    settle();
    const auto byChanges = [&] { return app->panels().refreshCount() - app->panels().polledRefreshCount(); };
    const qint64 before = byChanges();
    for (size_t i = 1; i < ids.size(); ++i) {
        road().run.verifiedFileIDs.mutate([&](std::set<QUuid>& verified) { verified.insert(ids[i]); });
        road().run.laneVerified.mutate([&](std::map<QUuid, qint64>& counts) { ++counts[QUuid()]; });
    }
    EXPECT_LE(byChanges() - before, 1);
    nextTurns();
    EXPECT_LE(byChanges() - before, 3);
    // Every clip is marked verified, as when each change was drawn by itself.
    EXPECT_EQ(well.marks().verified.size(), ids.size());
    for (const MediaClip& clip : road().card->clips)
        EXPECT_TRUE(well.marks().verified.contains(clip.id)) << qPrintable(clip.name);
}

// A run marks the well with every file that lands; the well's rows are
// listed from the card once, and each new set of marks only tells again
// what the marks decide: which files are marked, the flagged banner, the
// active row. Listing every row of a big card for each file cost the deck
// more than all else it did for that file.
TEST_F(DeckBurstsTest, FilesLandingOneByOneMarkTheWellWithoutListingItsRowsAgain)
{
    build();
    const QString card = makeCard(QStringLiteral("A001"), 60, 512);
    app->loadSource({card});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }));
    const std::vector<QUuid> ids = planEveryClip();
    settle();
    const ui::WellView& well = *app->panels().well();
    ASSERT_TRUE(well.listing().banner.isEmpty());
    const qint64 listed = well.listingsMade();
    ASSERT_GT(listed, 0);

    for (size_t i = 0; i < 12; ++i) {
        road().run.verifiedFileIDs.mutate([&](std::set<QUuid>& verified) { verified.insert(ids[i]); });
        road().run.laneVerified.mutate([&](std::map<QUuid, qint64>& counts) { ++counts[QUuid()]; });
        nextTurns();
        EXPECT_EQ(well.marks().verified.size(), i + 1);
    }
    // The run's report is filed: the banner may send the user to it.
    road().run.reportURL.set(root + QStringLiteral("/Report.pdf"));
    road().run.flaggedFileIDs.mutate([&](std::set<QUuid>& flagged) { flagged.insert(ids[20]); });
    settle();
    EXPECT_EQ(well.listing().banner, QStringLiteral("1 FLAGGED — DETAILS IN THE SAVED REPORT"));
    EXPECT_TRUE(well.marks().flagged.contains(road().card->clips[20].id));
    EXPECT_EQ(well.listingsMade(), listed) << "new marks listed the card's rows again";
    EXPECT_EQ(well.listing().rows.size(), 60u);
}

TEST_F(DeckBurstsTest, ACardSeatedBesideItsDrivesIsDrawnOnceWhenEveryReactionToItIsIn)
{
    build();
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 40, 512), makeDrive(QStringLiteral("SHUTTLE")),
                      makeDrive(QStringLiteral("VAULT")));
    const SourceCard card = *road().card;
    app->perform(AppCommand::clear);
    ASSERT_TRUE(pumpUntil([&] { return !road().card && poolIdle(); }));
    settle();

    // Seating profiles the card and arms the knob, whose change starts the
    // deck's reactions to the new card (the drives' review among them), and
    // each tells the deck it moved. The deck is drawn once at once and once
    // more after the turn, as any burst, not once for each tell inside the
    // others: a card of many files pays for every drawing.
    const qint64 before = app->panels().refreshCount();
    cardRoad().pendingCard = card;
    cardRoad().seatPendingCard();
    ASSERT_TRUE(road().card.has_value());
    EXPECT_EQ(road().go.state(), GoState::armed);
    EXPECT_EQ(app->panels().refreshCount() - before, 1);
}

} // namespace
