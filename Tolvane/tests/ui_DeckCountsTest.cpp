// The deck's counts on the application's own composition: a drive that fills
// up leaves one count of flagged files on the header and the list, every one
// of them a row of the list, a text file no clip stands for too; a drive
// smaller than a gigabyte reads its room in megabytes on its lane.
#include "DeckAppFixture.h"
#include "LoopDrive.h"
#include "app/base/AppCommand.h"
#include "app/deck/HeaderBar.h"
#include "app/lanes/LaneWords.h"
#include "ui/LaneView.h"
#include "ui/MainDeck.h"
#include "ui/WellView.h"
#include "ui/instruments/DeckHeader.h"

#include <QApplication>
#include <QRegularExpression>

#include <unistd.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;
using tolvane::testdrives::LoopDrive;

namespace {

class DeckCountsTest : public DeckAppTest {
protected:
    const deck::HeaderBar& bar() { return app->panels().headerPane()->bar(); }
    ui::WellView& well() { return *app->panels().well(); }
    // The whole deck as it is drawn now, kept for a person to look at.
    void evidence(const QString& name)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        while (std::chrono::steady_clock::now() < until)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        const QString folder = QStringLiteral(TOLVANE_SHEETS_DIR "/../evidence");
        QDir().mkpath(folder);
        EXPECT_TRUE(app->window().grab().save(folder + u'/' + name));
    }
};

TEST_F(DeckCountsTest, ADriveThatFillsUpListsEveryFlaggedFileUnderTheHeadersOneCount)
{
    const QString two = makeDrive(QStringLiteral("VAULT"));
    build(fullBelow(two));
    const QString card = makeCard(QStringLiteral("A001"), 3, 100'000);
    QDir().mkpath(card + QStringLiteral("/MISC"));
    {
        QFile text(card + QStringLiteral("/MISC/version.txt"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("2.1.0\n");
    }
    seatCardAndDrives(card, makeDrive(QStringLiteral("SHUTTLE")), two);
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::error && road().run.papersFiled.get() && poolIdle(); }));
    ASSERT_EQ(road().run.verdict.get(), std::optional(RunVerdict::driveFull));
    spinFor(300);

    // Every file missed the full drive: the header and the list say so with
    // one count, and the text file has its flagged row beside the clips.
    const qint64 flagged = qint64(road().run.flaggedFileIDs.get().size());
    ASSERT_EQ(flagged, 4);
    EXPECT_EQ(bar().flaggedCount, flagged);
    EXPECT_EQ(well().listing().banner,
              QString::number(flagged) + QStringLiteral(" FLAGGED — DETAILS IN THE SAVED REPORT"));
    QStringList flaggedRows;
    for (const auto& row : well().listing().rows)
        if (well().marks().flagged.contains(row.clip.id))
            flaggedRows << row.clip.name;
    EXPECT_EQ(flaggedRows, (QStringList{QStringLiteral("C0001.MP4"), QStringLiteral("C0002.MP4"),
                                        QStringLiteral("C0003.MP4"), QStringLiteral("version.txt")}));
    const int text = [&] {
        for (size_t i = 0; i < well().listing().rows.size(); ++i)
            if (well().listing().rows[i].clip.name == u"version.txt")
                return int(i);
        return -1;
    }();
    ASSERT_GE(text, 0);
    EXPECT_EQ(well().listing().rows[size_t(text)].group, QStringLiteral("OTHER"));
    evidence(QStringLiteral("drive-full-one-count.png"));
}

TEST_F(DeckCountsTest, ADriveSmallerThanAGigabyteReadsItsRoomInMegabytes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    build();
    LoopDrive small(root + QStringLiteral("/media/SMALL"));
    if (!small.ok)
        GTEST_SKIP() << "no loop device here";
    mounts.set({MountTable::at(60, small.mountPoint, QStringLiteral("ext4"))});
    ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 2, 100'000), small.mountPoint, QString());

    ui::LaneView* lane = app->panels().lane(1);
    ASSERT_TRUE(lane && lane->inputs().drive);
    const auto space = lanes::spaceText(lane->inputs(), false);
    ASSERT_TRUE(space);
    // A 64 MB image: ext4 keeps some of it for itself.
    const QRegularExpression megabytes(QStringLiteral("^\\d{2} MB$"));
    EXPECT_TRUE(megabytes.match(space->free).hasMatch()) << space->free.toStdString();
    EXPECT_TRUE(megabytes.match(space->ofTotal.mid(QStringLiteral("  OF ").size())).hasMatch())
        << space->ofTotal.toStdString();
    EXPECT_TRUE(space->ofTotal.startsWith(QStringLiteral("  OF "))) << space->ofTotal.toStdString();
    evidence(QStringLiteral("small-drive-lane.png"));
}

} // namespace
