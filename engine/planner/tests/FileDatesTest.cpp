/*
 * Makes file status results claim a birth time of zero, then checks that a survey, a card plan and
 * a plan of loose files all use the modification date instead. The naming scheme puts the date at
 * the front of each file name, so the planned output path shows which date was chosen. The status
 * rewrite is installed in SetUp and outlives the fixture object unless TearDown removes it.
 */
#include "PlannerSupport.h"

#include "CardFixtures.h"
#include "foundation/FileDate.h"
#include "naming/SchemeItem.h"
#include "naming/TokenKind.h"

// Files without a capture time of their own are named by their file date;
// the planner's walks must date them by the same rule as everything else.
namespace tolvane {
namespace {

using namespace OffloadPlanner;

class PlannerFileDates : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath(QStringLiteral("CARD"));
        ASSERT_TRUE(fixtures::makeFolder(root));
        ASSERT_TRUE(fixtures::makeFolder(dir.filePath(QStringLiteral("DRIVE"))));
        drive = plannertest::destination(dir.filePath(QStringLiteral("DRIVE")));
        // Names become date, underscore, original name, as in 20210607_A001.MOV.
        model->setScheme({SchemeItem::makeToken(TokenKind::capdate, true), SchemeItem::makeSeparator(QStringLiteral("_")),
                          SchemeItem::makeToken(TokenKind::orig, true)});
        // A file system that sets the birth-time flag and leaves it zero.
        setFileDateStatRewrite([](const char*, struct statx& sx) {
            // With the flag set, code that looks only at the mask would accept the zero time and
            // date every file to 1970.
            sx.stx_mask |= STATX_BTIME;
            sx.stx_btime = {};
        });
    }
    // An empty function takes the rewrite out again; left in place, it would alter file dates for
    // later tests in the same process.
    void TearDown() override { setFileDateStatRewrite({}); }

    QTemporaryDir dir;
    QString root;
    EngineDestination drive = plannertest::destination(QString()); // seated in SetUp
    plannertest::JournalCapture journal;
    plannertest::ModelHolder model;
};

TEST_F(PlannerFileDates, ZeroBirthTimesGiveTheModificationDate)
{
    const QDateTime cardDate = plannertest::utc(2021, 6, 7);
    // Differs from the card's date, so neither check can pass with the other file's date.
    const QDateTime dropDate = plannertest::utc(2020, 1, 2);
    const QString cardClip = root + QStringLiteral("/A001.MOV");
    // Lies outside the card's root, which is why the survey below finds exactly one entry.
    const QString dropped = dir.filePath(QStringLiteral("drop/B001.MOV"));
    ASSERT_TRUE(plannertest::writeDated(cardClip, "x", cardDate));
    ASSERT_TRUE(plannertest::writeDated(dropped, "y", dropDate));

    const Survey surveyed = survey(root, true, false);
    ASSERT_EQ(surveyed.entries.size(), 1u);
    EXPECT_EQ(surveyed.entries[0].date, cardDate);

    const CopyJob card = planRoot(root, {drive}, *model, OffloadMode::organize, ImageHandling::together, true, false);
    EXPECT_TRUE(plannertest::plannedOf(card, drive, QStringLiteral("A001.MOV")).endsWith(QStringLiteral("/20210607_A001.MOV")))
        << plannertest::listing(card, drive).join(u'\n').toStdString();

    // Loose files reach the planner as a list of paths rather than through a card root, so their
    // dating needs its own check.
    const CopyJob drop = planFiles({dropped}, {drive}, *model, OffloadMode::organize, ImageHandling::together, true,
                                   false, QStringLiteral("drop"), nullptr, false, {}, {}, {});
    EXPECT_TRUE(plannertest::plannedOf(drop, drive, QStringLiteral("B001.MOV")).endsWith(QStringLiteral("/20200102_B001.MOV")))
        << plannertest::listing(drop, drive).join(u'\n').toStdString();
}

} // namespace
} // namespace tolvane
