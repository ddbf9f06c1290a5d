// The card road: a mounted volume noticed by the card watcher, scanned by the
// real scan, recognised and seated; the whole-drive guard; a remount.
#include "../../engine/devices/tests/DevicesTestSupport.h"
#include "RunFakes.h"
#include "app/intake/CardIntake.h"

#include "devices/CardWatcher.h"
#include "foundation/PathText.h"
#include "CardFixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

using tolvane::fixtures::writeFile;

using namespace tolvane;
using namespace tolvane::app;
using namespace std::chrono_literals;

namespace {

// A DCIM card: three clips and a still.
void fillCard(const QString& root)
{
    // The clips are 4096, 8192 and 12288 bytes long, each filled with its own letter. A failed
    // ASSERT leaves just this helper, not the test that called it.
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(writeFile(root + QStringLiteral("/DCIM/100CANON/MVI_000%1.MP4").arg(i),
                              QByteArray(4096 * i, char('a' + i))));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/DCIM/100CANON/IMG_0001.JPG"), QByteArray(2048, 'j')));
}

// Tests of the way from a mount or a chosen folder to the seated card. The hooks of the intake are
// replaced by counters, so a test can tell whether a run was settled or a history check asked for
// without running either.
class CardRoad : public ::testing::Test {
protected:
    CardIntake& intake()
    {
        // Built at the first call and reused afterwards, so hooks a test sets on it stay in place
        // for its later calls.
        if (!intake_) {
            intake_ = std::make_unique<CardIntake>(CardDeck{seats, go}, main, background, notices, journal);
            intake_->autoOn = [this] { return autoOn; };
            intake_->settleAfterRun = [this] { ++settles; go.reset(); };
            intake_->startCardHistoryCheck = [this] { ++historyChecks; };
        }
        return *intake_;
    }
    void settle()
    {
        for (int i = 0; i < 4000; ++i) {
            // The second drain matters: a task can post its result after the first drain and end
            // before idle() is asked. The deck counts as settled when nothing was posted, nothing
            // runs and still nothing was posted.
            if (main.drain() == 0 && background.idle() && main.drain() == 0)
                return;
            // 4000 rounds of 2 ms give about eight seconds before the wait is reported as failed.
            std::this_thread::sleep_for(2ms);
        }
        FAIL() << "the deck never settled";
    }
    void seatDrive()
    {
        DestinationDrive d;
        d.name = QStringLiteral("SHUTTLE");
        d.volumeURL = tmp.path() + QStringLiteral("/drive");
        copies[0] = d;
    }
    void TearDown() override
    {
        // Joined and drained while the intake and the seats still exist, since work left over may
        // refer to them.
        background.joinAll();
        main.drain();
    }

    QTemporaryDir tmp;
    DeckSeats seats;
    // Both references point into seats, which therefore has to be declared before them.
    SeatedCard& card = seats.card; // as the deck holds it
    SeatedLanes& copies = seats.copies;
    GoKnob go;
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
    fakes::RecordingNotices notices;
    fakes::RecordingJournal journal;
    std::unique_ptr<CardIntake> intake_;
    bool autoOn = true;
    int settles = 0;
    int historyChecks = 0;
};

// Needs root for the loop mounts; skips cleanly otherwise.
TEST_F(CardRoad, AMountedDcimImageIsScannedAndSeatedAndAnUnknownVolumeIgnored)
{
    tolvane::testing::coreApplication();
    tolvane::testing::ScratchVolume image, plain;
    if (!image.create(32LL << 20) || !plain.create(32LL << 20))
        GTEST_SKIP() << "needs root, mkfs.ext4 and a loop device";
    const QString staging = tmp.path() + QStringLiteral("/staging");
    // The image is filled outside the watched folder and unmounted again, so the watcher meets it
    // later as a complete card and not while its files are being written.
    if (!image.mount(staging))
        GTEST_SKIP() << "no loop device free";
    fillCard(staging);
    ASSERT_TRUE(image.unmount());

    CardWatcher watcher;
    const QString watched = tmp.path() + QStringLiteral("/media");
    QDir().mkpath(watched);
    watcher.watchedFolders = {watched};
    // The watcher's report is handed straight to the intake, which decides by itself whether the
    // volume is a card.
    watcher.onMount = [&](const QString& p) {
        tolvane::testing::say(QStringLiteral("intake: mounted ") + p);
        intake().cardMounted(p);
    };
    ASSERT_TRUE(watcher.start());
    seatDrive();

    // A volume without a camera layout is not taken.
    ASSERT_TRUE(plain.mount(watched + QStringLiteral("/BACKUP")));
    // Nothing is expected to happen, so there is no condition to wait for, just a span in which
    // the watcher can report the mount.
    tolvane::testing::spinFor(600ms);
    main.drain();
    // Not even a scan was started: the volume is turned down before any background work.
    EXPECT_EQ(background.started(), 0);
    EXPECT_FALSE(intake().scanning);
    EXPECT_FALSE(card);

    // The card image, mounted with AUTO on: scanned and seated, the knob armed.
    go.setState(GoState::done); // the last card's run is over
    ASSERT_TRUE(image.mount(watched + QStringLiteral("/EOS_DIGITAL")));
    // The manual main queue runs nothing on its own, so it has to be drained while the test waits,
    // or the finished scan would never be seated.
    ASSERT_TRUE(tolvane::testing::spinUntil([&] {
        main.drain();
        return card.has_value();
    }));
    // The card is seated before its follow-up work is over, so the counts are read after
    // everything has come to rest.
    settle();
    tolvane::testing::say(QStringLiteral("intake: ") + journal.lines.join(QStringLiteral(" | ")));
    EXPECT_EQ(card->clips.size(), 3u);
    EXPECT_EQ(card->imageCount, 1);
    EXPECT_EQ(card->rootURL, watched + QStringLiteral("/EOS_DIGITAL"));
    EXPECT_EQ(settles, 1) << "a new card must not inherit the last run's verdict";
    EXPECT_EQ(go.state(), GoState::armed);
    EXPECT_GE(historyChecks, 1);
    ASSERT_EQ(journal.lines.size(), 1);
    EXPECT_TRUE(journal.lines[0].startsWith(QStringLiteral("SCAN · 4 files · ")));

    // Pulled and mounted again under a new path: the same card, rescanned.
    const QString oldRoot = *card->rootURL;
    ASSERT_TRUE(image.unmount());
    ASSERT_TRUE(image.mount(watched + QStringLiteral("/EOS_DIGITAL1")));
    ASSERT_TRUE(tolvane::testing::spinUntil([&] {
        main.drain();
        // The seat may be empty for a moment between the two mounts, hence the test for a card
        // before its root is read.
        return card && card->rootURL != oldRoot;
    }));
    settle();
    EXPECT_EQ(card->rootURL, watched + QStringLiteral("/EOS_DIGITAL1"));
    EXPECT_EQ(card->clips.size(), 3u);
    watcher.stop();
}

// The limit lies between 5000 and 5001 files. One above it the card is parked as pending with a
// warning instead of being seated; after one file is removed the same folder goes straight to the
// deck.
TEST_F(CardRoad, TheWalkCapParksAWholeDriveAndFiveThousandIsSeated)
{
    const QString root = tmp.path() + QStringLiteral("/folder");
    QDir().mkpath(root);
    for (int i = 0; i < 5001; ++i)
        ASSERT_TRUE(writeFile(root + QStringLiteral("/f%1.txt").arg(i), QByteArray("x")));
    intake().beginScan(true, {}, root);
    settle();
    EXPECT_FALSE(card);
    ASSERT_TRUE(intake().pendingCard);
    EXPECT_EQ(intake().pendingCard->otherCount, 5001);
    EXPECT_TRUE(intake().showDriveWarning);
    intake().releasePendingCard();
    settle();
    EXPECT_FALSE(intake().pendingCard);

    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/f0.txt")));
    // Lowered by hand, so that the last expectation shows that the second scan did not raise it
    // again.
    intake().showDriveWarning = false;
    intake().beginScan(true, {}, root);
    settle();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->otherCount, 5000);
    EXPECT_FALSE(intake().showDriveWarning);
}

// Two ways for a finished walk to come to nothing: a run is on, which the user is told by a
// notice, or the scan was cancelled, which is noted in the journal.
TEST_F(CardRoad, AScanEndingDuringARunIsRefusedAndACancelledScanIsDroppedSilently)
{
    const QString root = tmp.path() + QStringLiteral("/CARD");
    fillCard(root);
    go.setState(GoState::running);
    intake().beginScan(true, {}, root);
    settle();
    EXPECT_FALSE(card);
    EXPECT_EQ(notices.lines(), QStringList{QStringLiteral("✕ CAN'T ADD A CARD DURING A RUN")});

    go.setState(GoState::rest);
    fakes::HeldBackground held;
    // A second intake on the same seats and knob. Its held background leaves the walk waiting, so
    // that the cancel surely comes before it.
    CardIntake road(CardDeck{seats, go}, main, held, notices, journal);
    road.beginScan(true, {}, root);
    // The second call is ignored while the first scan is pending, so one task is queued, not two.
    road.beginScan(true, {}, root); // one scan at a time
    ASSERT_EQ(held.tasks.size(), 1u);
    road.cancelScan();
    // The cancelled task still runs; it has to notice the cancel itself and leave the seat empty.
    held.tasks[0]();
    main.drain();
    EXPECT_FALSE(card);
    EXPECT_TRUE(journal.lines.last().endsWith(QStringLiteral(" · CANCELLED")));
}

TEST_F(CardRoad, AVolumePulledAsItsWalkEndsIsNotSeated)
{
    // Gone altogether, or only the empty folder an unmounted volume leaves.
    for (const bool folderStays : {false, true}) {
        SCOPED_TRACE(folderStays);
        const QString root = tmp.path() + (folderStays ? QStringLiteral("/KEPT") : QStringLiteral("/GONE"));
        fillCard(root);
        // This hook is called when the walk is done and the card not yet seated, which is the gap
        // in which the volume has to vanish here.
        intake().scannedOffDeck = [&](const SourceCard&) {
            // With folderStays the path exists again but is empty, so a check that merely asks
            // whether the root exists would seat a card with no files behind it.
            QDir(root).removeRecursively();
            if (folderStays)
                QDir().mkpath(root);
        };
        intake().beginScan(true, {}, root);
        settle();
        EXPECT_FALSE(card);
        EXPECT_EQ(journal.lines.last(), QStringLiteral("SCAN · ") + PathText::lastComponent(root)
                                            + QStringLiteral(" went away while it was read — not seated"));
    }
}

TEST_F(CardRoad, ACardOrDrivePulledDuringARunStopsItWithItsCauseAndNotice)
{
    const QString media = tmp.path() + QStringLiteral("/media");
    SourceCard c;
    c.name = QStringLiteral("A001");
    // The card's root and the drive's folder lie below their volumes, so an unmount has to be
    // matched by parent folder and not by equal paths.
    c.rootURL = media + QStringLiteral("/CARD/DCIM");
    card = c;
    DestinationDrive d;
    d.name = QStringLiteral("Shuttle Drive With A Very Long Name Indeed");
    d.volumeURL = media + QStringLiteral("/SHUTTLE/Jobs");
    copies[1] = d;
    QStringList causes;
    int stops = 0, clears = 0;
    intake().setStopCause = [&](const QString& cause) { causes << cause; };
    intake().stopRun = [&] { ++stops; };
    intake().clearCard = [&] { ++clears; };

    go.setState(GoState::running);
    // Three unmounts, two stops: /CARD1 shares its first letters with /CARD but is another folder.
    intake().volumeUnmounted(media + QStringLiteral("/CARD1")); // only begins like the card's volume
    intake().volumeUnmounted(media + QStringLiteral("/CARD"));
    intake().volumeUnmounted(media + QStringLiteral("/SHUTTLE"));
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(causes, (QStringList{QStringLiteral("— the CARD was removed mid-run"),
                                   QStringLiteral("— Shuttle Drive With A Very Long Name Indeed (destination) was removed mid-run")}));
    // The notice shortens the drive's name to 25 characters with its ellipsis; the remaining 27 of
    // the sentence bring it to 52. The stop cause above keeps the full name.
    EXPECT_EQ(notices.lines(), (QStringList{QStringLiteral("CARD REMOVED — REINSERT TO RESUME"),
                                            QStringLiteral("SHUTTLE DRIVE WITH A VER… REMOVED — RESEAT TO RESUME")}));
    EXPECT_EQ(notices.lines().last().size(), 52);
    EXPECT_EQ(clears, 0);

    go.setState(GoState::done);
    // After a finished run the card stays on the deck though its volume is gone. At rest, pulling
    // the card clears it, while pulling the drive does not touch it.
    intake().volumeUnmounted(media + QStringLiteral("/CARD"));
    EXPECT_EQ(clears, 0);
    go.setState(GoState::rest);
    intake().volumeUnmounted(media + QStringLiteral("/SHUTTLE"));
    EXPECT_EQ(clears, 0);
    intake().volumeUnmounted(media + QStringLiteral("/CARD"));
    EXPECT_EQ(clears, 1);
}

// Which volume the seated card lies on is read by its scan: an unmount later
// is matched against that reading, never against the card itself, which may
// be one that no longer answers, or a link that leads nowhere once its
// volume is gone.
TEST_F(CardRoad, ACardScannedThroughALinkIsKnownOnItsVolumeFromItsScan)
{
    const QString volume = tmp.path() + QStringLiteral("/mnt/A001");
    fillCard(volume);
    const QString link = tmp.path() + QStringLiteral("/A001");
    // The scan is given the link, not the real folder, so the volume can be learnt just by
    // following it while it still leads somewhere.
    ASSERT_EQ(::symlink(PathText::native(volume).constData(), PathText::native(link).constData()), 0);
    intake().beginScan(false, {}, link);
    settle();
    ASSERT_TRUE(card);
    ASSERT_TRUE(::unlink(PathText::native(link).constData()) == 0); // nothing left to look at
    int clears = 0;
    intake().clearCard = [&] { ++clears; };
    go.setState(GoState::rest);

    // Both near misses are covered: /mnt/A0011 is longer than the volume's path, and /mnt/A0 is
    // its beginning as text but not one of its parent folders.
    EXPECT_FALSE(CardIntake::liesOnVolume(*card, volume + QStringLiteral("1")));
    intake().volumeUnmounted(tmp.path() + QStringLiteral("/mnt/A0"));
    EXPECT_EQ(clears, 0);
    intake().volumeUnmounted(volume);
    EXPECT_EQ(clears, 1);
}

// The check returns true in the three cases, so a card copied before is still seated; it differs
// just by the notice and the journal line.
TEST_F(CardRoad, ACardAlreadyCopiedThisLaunchIsSeatedWithItsNotice)
{
    intake().copiedThisLaunch = [](const QString& id) { return id == QStringLiteral("UUID-1"); };
    SourceCard c;
    c.name = QStringLiteral("A001");
    EXPECT_TRUE(intake().alreadyCopiedCheck(c)); // no cardID: never reported
    c.cardID = QStringLiteral("UUID-2");
    EXPECT_TRUE(intake().alreadyCopiedCheck(c));
    EXPECT_TRUE(notices.posted.empty());
    c.cardID = QStringLiteral("UUID-1");
    EXPECT_TRUE(intake().alreadyCopiedCheck(c));
    EXPECT_EQ(notices.lines(), QStringList{QStringLiteral("✓ ALREADY COPIED THIS SESSION")});
    EXPECT_EQ(journal.lines, QStringList{QStringLiteral("AUTO · A001 was already copied this session — loaded, waiting for GO")});
}

} // namespace
