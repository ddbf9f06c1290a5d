// A drive filled from outside while a run copies to it, on the
// application's own composition with two real drives on loop devices: the
// run is held at a gate on COPY 2 while another program takes the drive's
// last byte, then let go to end DRIVE FULL. The lane shows the room the drive
// has now, the deck offers RESUME only once the room it needs is back (till
// then it says how much to free, and a press says it again and runs nothing),
// and a RESUME with the room freed finishes the run on that drive.
#include "PulledDrive.h"
#include "RunPapersOnDrive.h"
#include "app/base/AppCommand.h"
#include "app/deck/DeckWords.h"
#include "app/deck/HeaderBar.h"
#include "app/lanes/LaneWords.h"
#include "ui/LaneView.h"
#include "ui/MainDeck.h"
#include "ui/Windows.h"
#include "foundation/SizeText.h"
#include "ui/instruments/DeckHeader.h"

#include <QApplication>

#include <cmath>

#include <fcntl.h>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::deck;
using namespace tolvane::app::testapp;

namespace {

class DeckFullResumeTest : public PulledDriveTest<DeckAppTest> {
protected:
    // The whole deck as it is drawn now, for a person to look at.
    void sheet(const QString& name)
    {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR));
        EXPECT_TRUE(app->window().grab().save(QStringLiteral(TOLVANE_SHEETS_DIR "/") + name));
    }
};

} // namespace

TEST_F(DeckFullResumeTest, ADriveFilledFromOutsideOffersResumeOnlyOnceItsRoomIsBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    RoundDrives drives(root + QStringLiteral("/media/full"), mounts);
    if (!drives.ok())
        GTEST_SKIP() << "no loop device here";
    const QString vault = drives.vault.mountPoint;
    // The engine waits at the first write of COPY 2's third clip.
    const auto gate = std::make_shared<testdrives::HeldDrive>(vault, testdrives::HeldDrive::At::copy,
                                                              QStringLiteral(".MP4"), 3);
    const auto done = lettingGo(gate);
    ASSERT_NO_FATAL_FAILURE(buildRound(drives, gate));
    seatCardAndDrives(makeCard(QStringLiteral("F001"), 6, 4 << 20), drives.shuttle.mountPoint, vault);

    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return gate->held(); }, 120)) << roundJournal().toStdString();
    // Another program takes the drive's last byte while the run waits.
    ASSERT_TRUE(fillUp(vault + QStringLiteral("/filler.bin")));
    gate->release();
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::error && road().run.papersFiled.get() && poolIdle(); }));
    ASSERT_EQ(road().run.verdict.get(), std::optional(RunVerdict::driveFull));

    // Every paper on a drive: its reports, receipts, manifests and lists.
    const auto papersBelow = [](const QString& drive) {
        QStringList papers = filesBelow(drive);
        papers.removeIf([](const QString& path) { return path.endsWith(QStringLiteral(".MP4")) || path == u"filler.bin"; });
        return papers;
    };
    const auto strip = [&] { return stripText(lcdStrip(app->panels().headerPane()->bar()).left); };
    ui::LaneView* lane = app->panels().lane(2);
    ASSERT_TRUE(lane && lane->inputs().drive);
    const auto laneFree = [&] {
        const auto space = lanes::spaceText(lane->inputs(), false);
        return space ? space->free : QString();
    };
    // The room the drive has now, as the lane words it.
    const auto roomNow = [&] {
        DestinationDrive now = *lane->inputs().drive;
        now.freeGB = double(DriveCheck::FreeSpace::statfsAvailable(vault).value_or(-1)) / 1e9;
        return now.freeText();
    };
    // What RESUME still has to write on COPY 2, and 2 % more in hand.
    const auto needOnVault = [&] {
        qint64 bytes = 0;
        const QUuid vaultID = road().copies[1]->id;
        for (const EngineFileResult& f : road().run.result.get()->files)
            if (f.destinationID == vaultID && f.status != FileStatus::verified)
                bytes += road().run.fileByID.get().at(f.fileID).sizeBytes;
        return double(bytes) * 1.02;
    };

    // The lane shows the room the drive has now, and it is short of what
    // RESUME needs there: the deck says how much to free, not that RESUME
    // would finish it.
    ASSERT_TRUE(pumpUntil([&] { return laneFree() == roomNow(); }, 60))
        << laneFree().toStdString() << " on the lane, " << roomNow().toStdString() << " on the drive";
    const qint64 room = DriveCheck::FreeSpace::statfsAvailable(vault).value_or(-1);
    ASSERT_GE(room, 0);
    ASSERT_LT(double(room), needOnVault());
    const QString toFree = QStringLiteral("COPY 2 SHORT ~")
                           + SizeText::text(qint64(std::ceil(needOnVault() - double(room)))).toUpper()
                           + QStringLiteral(" — FREE SPACE, THEN RESUME");
    ASSERT_TRUE(pumpUntil([&] { return strip() == toFree; }, 30)) << strip().toStdString();
    EXPECT_EQ(knobWord(snapshot()), QStringLiteral("STOPPED"));
    sheet(QStringLiteral("full-drive-short.png"));
    const QStringList shuttlePapers = papersBelow(drives.shuttle.mountPoint);
    const QStringList vaultPapers = papersBelow(vault);
    ASSERT_EQ(shuttlePapers.filter(QStringLiteral(".pdf")).size(), 1) << shuttlePapers.join(u'\n').toStdString();
    // The papers the full drive could not take are owed to it.
    EXPECT_TRUE(pumpUntil([&] { return !road().owedDrives.names().empty(); }, 30));

    // A press cannot finish the run: it says again how much to free, runs
    // nothing and files no second set of papers.
    noticesSeen.clear();
    app->perform(AppCommand::go);
    EXPECT_TRUE(pumpUntil([&] { return noticesSeen.contains(toFree); }, 60)) << noticesSeen.join(u'|').toStdString();
    spinFor(1000);
    ASSERT_TRUE(pumpUntil([&] {
        return road().go.state() != GoState::running && !road().runTaskLive() && road().run.papersFiled.get() && poolIdle();
    }));
    EXPECT_EQ(road().go.state(), GoState::error);
    EXPECT_EQ(road().run.verdict.get(), std::optional(RunVerdict::driveFull));
    EXPECT_EQ(noticesSeen, QStringList{toFree});
    EXPECT_EQ(papersBelow(drives.shuttle.mountPoint), shuttlePapers);
    EXPECT_EQ(papersBelow(vault), vaultPapers);
    EXPECT_EQ(strip(), toFree);

    // Room freed on the drive: the deck offers RESUME, and RESUME finishes
    // the run there.
    ASSERT_TRUE(QFile::remove(vault + QStringLiteral("/filler.bin")));
    ASSERT_TRUE(pumpUntil([&] { return strip().startsWith(QStringLiteral("COPY 2 READY — RESUME FINISHES IT")); }, 60))
        << strip().toStdString();
    EXPECT_EQ(laneFree(), roomNow());
    sheet(QStringLiteral("full-drive-room-back.png"));
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::done && road().run.papersFiled.get() && poolIdle(); }))
        << noticesSeen.join(u'|').toStdString() << '\n' << roundJournal().toStdString();
    ASSERT_TRUE(road().run.verdict.get());
    EXPECT_TRUE(isCompleteCopy(*road().run.verdict.get())) << int(*road().run.verdict.get());
    EXPECT_TRUE(road().run.flaggedFileIDs.get().empty());
    const QUuid vaultID = road().copies[1]->id;
    qint64 verifiedOnVault = 0;
    for (const EngineFileResult& f : road().run.result.get()->files)
        verifiedOnVault += f.destinationID == vaultID && f.status == FileStatus::verified ? 1 : 0;
    EXPECT_EQ(verifiedOnVault, 6);
    EXPECT_EQ(filesBelow(vault).filter(QStringLiteral(".MP4")).size(), 6) << filesBelow(vault).join(u'\n').toStdString();
    EXPECT_FALSE(strip().contains(QStringLiteral("COPY 2"))) << strip().toStdString();
    // The papers the full drive could not take are filed there now that it
    // has room, and the deck no longer asks for it to be mounted again.
    EXPECT_TRUE(pumpUntil([&] { return road().owedDrives.names().empty(); }, 60))
        << [&] {
               const auto names = road().owedDrives.names();
               return QStringList(names.begin(), names.end()).join(u',').toStdString();
           }();
    EXPECT_TRUE(pumpUntil([&] { return !strip().contains(QStringLiteral("PAPERS OWED")); }, 30)) << strip().toStdString();
}
