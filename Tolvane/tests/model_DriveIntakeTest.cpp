// Seating destinations: the refusals with their words, verdicts at once and
// one write-speed measurement at a time, on real folders and the real drive
// check and speed test.
#include "RunFakes.h"
#include "app/intake/CardIntake.h"
#include "app/intake/DriveIntake.h"

#include "foundation/PathText.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::app;

namespace {

class DriveSeating : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path();
        QDir().mkpath(root + QStringLiteral("/CARD/DCIM/100CANON"));
        for (const char* d : {"A", "B", "C"})
            QDir().mkpath(root + QStringLiteral("/drives/") + QLatin1String(d));
    }

    DriveIntake& intake()
    {
        if (!intake_) {
            DriveIntake::Probes probes;
            probes.volumeOf = [this](const QString& p) {
                const QString c = root + QStringLiteral("/CARD");
                return p == c || p.startsWith(c + u'/') ? c : p;
            };
            probes.isCameraCard = [](const QString&) { return false; };
            DriveIntake::Limits limits;
            limits.minimumBytes = 1 << 20;
            limits.seconds = 0.02;
            limits.pauseSeconds = 0;
            intake_ = std::make_unique<DriveIntake>(IntakeDeck{seats, go}, main, background, notices, journal,
                                                    probes, limits);
            intake_->reduceMotion = true;
            intake_->refreshDeck = [this] { ++refreshes; };
        }
        return *intake_;
    }

    void seatCard()
    {
        SourceCard c;
        c.name = QStringLiteral("CARD");
        c.rootURL = root + QStringLiteral("/CARD");
        card = c;
    }

    static DestinationDrive driveAt(const QString& path)
    {
        DestinationDrive d;
        d.name = PathText::lastComponent(path);
        d.path = path;
        d.volumeURL = path;
        return d;
    }

    // Runs the deck's queue until every background task has come back.
    void settle()
    {
        for (int i = 0; i < 2000; ++i) {
            const int ran = main.drain();
            if (ran == 0 && background.idle() && main.drain() == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FAIL() << "the deck never settled";
    }

    void TearDown() override
    {
        if (intake_)
            intake_->stopAllSpeedTests();
        background.joinAll();
        main.drain();
    }

    QTemporaryDir tmp;
    QString root;
    DeckSeats seats;
    SeatedLanes& copies = seats.copies;
    SeatedCard& card = seats.card;
    GoKnob go;
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
    fakes::RecordingNotices notices;
    fakes::RecordingJournal journal;
    std::unique_ptr<DriveIntake> intake_;
    int refreshes = 0;
};

TEST_F(DriveSeating, RefusesTheSourceItselfAndAFolderUnderItReachedThroughALink)
{
    seatCard();
    const QString link = root + QStringLiteral("/drives/into-card");
    ASSERT_EQ(::symlink(PathText::native(root + QStringLiteral("/CARD/DCIM")).constData(),
                        PathText::native(link).constData()), 0);
    for (const QString& chosen : {root + QStringLiteral("/CARD"), link}) {
        SCOPED_TRACE(qPrintable(chosen));
        journal.lines.clear();
        notices.posted.clear();
        intake().seatDestination(driveAt(chosen), 1);
        EXPECT_FALSE(copies[0]);
        EXPECT_EQ(notices.lines(), QStringList{QStringLiteral("THAT FOLDER IS INSIDE THE SOURCE — PICK ANOTHER")});
        EXPECT_EQ(journal.lines, QStringList{QStringLiteral("DEST refused · inside the source folder · ")
                                             + PathText::lastComponent(chosen)});
    }
    EXPECT_TRUE(background.idle());
    EXPECT_EQ(background.started(), 0);

    // A name that merely begins like the card's is another folder.
    QDir().mkpath(root + QStringLiteral("/CARD1"));
    intake().seatDestination(driveAt(root + QStringLiteral("/CARD1")), 1);
    EXPECT_TRUE(copies[0]);
    settle();
}

// Which volume a seated drive lies on is read when it is seated: an unmount
// later is matched against that reading, never against the drive itself,
// which may be one that no longer answers.
TEST_F(DriveSeating, ADriveSeatedThroughALinkIsKnownOnItsVolumeFromItsSeating)
{
    const QString volume = root + QStringLiteral("/drives/B");
    const QString link = root + QStringLiteral("/drives/shuttle");
    ASSERT_EQ(::symlink(PathText::native(volume).constData(), PathText::native(link).constData()), 0);
    intake().seatDestination(driveAt(link), 1);
    ASSERT_TRUE(copies[0]);
    ASSERT_TRUE(::unlink(PathText::native(link).constData()) == 0); // nothing left to look at

    EXPECT_TRUE(CardIntake::liesOnVolume(*copies[0], volume));
    EXPECT_TRUE(CardIntake::liesOnVolume(*copies[0], root + QStringLiteral("/drives")));
    EXPECT_FALSE(CardIntake::liesOnVolume(*copies[0], root + QStringLiteral("/drives/B2")));
    EXPECT_FALSE(CardIntake::liesOnVolume(*copies[0], root + QStringLiteral("/drives/A")));
    settle();
}

TEST_F(DriveSeating, ACameraCardIsRefusedWithItsWords)
{
    seatCard();
    card.edit().isCameraMedia = true;
    intake(); // probes say every path under CARD lies on the card's volume
    QDir().mkpath(root + QStringLiteral("/CARD-elsewhere"));
    DriveIntake::Probes probes;
    probes.volumeOf = [](const QString&) { return QStringLiteral("/media/x/EOS_DIGITAL"); };
    probes.isCameraCard = [](const QString&) { return false; };
    DriveIntake other(IntakeDeck{seats, go}, main, background, notices, journal, probes, DriveIntake::Limits());
    other.seatDestination(driveAt(root + QStringLiteral("/CARD-elsewhere")), 2);
    EXPECT_FALSE(copies[1]);
    EXPECT_EQ(notices.lines(), QStringList{QStringLiteral("THAT'S A CAMERA CARD — DROP IT ON SOURCE")});
    EXPECT_EQ(journal.lines, QStringList{QStringLiteral("DEST refused · camera card · EOS_DIGITAL")});
}

TEST_F(DriveSeating, SeveralDrivesGetTheirVerdictsAtOnceAndTheirSpeedTestsOneAtATime)
{
    seatCard();
    // One drive cannot be written: the card folder's first name is a file.
    QFile blocker(root + QStringLiteral("/drives/C/Shoot"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    intake().cardFolderName = [] { return QStringLiteral("Shoot/A001"); };
    for (int slot = 1; slot <= 3; ++slot)
        intake().seatDestination(driveAt(root + QStringLiteral("/drives/") + QChar(u'A' + slot - 1)), slot);
    for (const auto& c : copies)
        EXPECT_TRUE(c && c->speedTesting);
    EXPECT_EQ(refreshes, 3);
    settle();

    ASSERT_TRUE(copies[0] && copies[1] && copies[2]);
    EXPECT_EQ(copies[0]->verdict, DriveVerdict::ok());
    EXPECT_EQ(copies[1]->verdict, DriveVerdict::ok());
    ASSERT_TRUE(copies[2]->verdict);
    EXPECT_EQ(copies[2]->verdict->kase, DriveVerdict::Case::unknownFailure);
    EXPECT_EQ(notices.lines(), QStringList{QStringLiteral("✕ CAN'T WRITE TO THIS DRIVE")});
    EXPECT_EQ(intake().testsRun(), 3);
    EXPECT_EQ(intake().mostAtOnce(), 1);
    for (const auto& c : copies) {
        EXPECT_FALSE(c->speedTesting);
        EXPECT_GT(c->writeSpeedMBs, 0) << qPrintable(c->name);
    }
    EXPECT_FALSE(intake().gateBusy());
    EXPECT_TRUE(intake().benchFlags().empty());
}

// A bench stopped while it waits for the gate leaves without a reading and
// never touches the gate another measurement holds.
TEST_F(DriveSeating, ABenchThatGaveUpWaitingNeverReleasesAGateItDidNotTake)
{
    fakes::HeldBackground held;
    DriveIntake::Probes probes;
    probes.volumeOf = [](const QString& p) { return p; };
    probes.isCameraCard = [](const QString&) { return false; };
    DriveIntake::Limits limits;
    limits.minimumBytes = 1 << 20;
    limits.seconds = 0.02;
    limits.pauseSeconds = 0;
    DriveIntake deck(IntakeDeck{seats, go}, main, held, notices, journal, probes, limits);

    deck.seatDestination(driveAt(root + QStringLiteral("/drives/A")), 1);
    ASSERT_EQ(held.tasks.size(), 1u);
    held.tasks[0](); // A's drive check and pause
    main.drain();    // A takes the gate and its measurement is started
    ASSERT_TRUE(deck.gateBusy());
    ASSERT_EQ(held.tasks.size(), 2u);

    deck.seatDestination(driveAt(root + QStringLiteral("/drives/B")), 2);
    held.tasks[2]();
    main.drain(); // B waits for the gate
    EXPECT_TRUE(copies[1]->speedTesting);
    deck.stopDriveSpeedTest(copies[1]->id);
    main.drain();

    EXPECT_TRUE(deck.gateBusy()) << "the stopped bench gave back a gate it never took";
    EXPECT_EQ(held.tasks.size(), 3u) << "the stopped bench measured";
    EXPECT_FALSE(copies[1]->speedTesting);
    EXPECT_EQ(copies[1]->writeSpeedMBs, 0);
    EXPECT_EQ(deck.benchFlags().size(), 1u);

    held.tasks[1](); // A's measurement ends and gives the gate back
    main.drain();
    EXPECT_FALSE(deck.gateBusy());
    EXPECT_GT(copies[0]->writeSpeedMBs, 0);
    EXPECT_TRUE(deck.benchFlags().empty());
}

TEST_F(DriveSeating, ARetestWhileTheGateIsHeldIsRefusedWithItsWords)
{
    fakes::HeldBackground held;
    DriveIntake deck(IntakeDeck{seats, go}, main, held, notices, journal);
    deck.reduceMotion = true;
    deck.seatDestination(driveAt(root + QStringLiteral("/drives/A")), 1);
    deck.retestDriveSpeed(1);
    ASSERT_TRUE(deck.gateBusy());
    deck.retestDriveSpeed(1);
    EXPECT_EQ(notices.lines(), QStringList{QStringLiteral("SPEED TEST ALREADY RUNNING")});
    EXPECT_EQ(notices.posted.back().seconds, 1.5);
    deck.stopAllSpeedTests();
}

// Undo of CLEAR ALL: a drive cleared while its bench was testing comes back
// re-seated and re-checked; the old bench finds its drive gone and writes
// nothing, so no lane is stuck in testing and no old verdict comes back.
// The seat reads which drive is at the folder, on its worker, and only that
// reading is kept: an identity the drive came with (a recent destination, the
// deck before CLEAR ALL) belongs to an earlier seating, and an answer for a
// drive no longer in the slot is dropped.
TEST_F(DriveSeating, TheSeatReadsTheDrivesIdentityOnItsWorker)
{
    fakes::HeldBackground held;
    DriveIntake::Probes probes;
    probes.volumeOf = [](const QString& p) { return p; };
    probes.isCameraCard = [](const QString&) { return false; };
    QStringList asked;
    quint64 mount = 40;
    probes.identityOf = [&](const QString& folder) {
        asked << folder;
        return std::optional(DriveIdentity{++mount, 7});
    };
    DriveIntake::Limits limits;
    limits.pauseSeconds = 0;
    DriveIntake deck(IntakeDeck{seats, go}, main, held, notices, journal, probes, limits);
    deck.reduceMotion = true;
    int reads = 0;
    seats.observeLaneReads([&] { ++reads; });
    const QString a = root + QStringLiteral("/drives/A");
    DestinationDrive chosen = driveAt(a);
    chosen.seatedAs = DriveIdentity{1, 1}; // from an earlier seating
    deck.seatDestination(chosen, 1);
    ASSERT_TRUE(copies[0]);
    EXPECT_FALSE(copies[0]->seatedAs) << "the deck's thread never reads the drive, nor keeps an old reading";
    EXPECT_TRUE(copies[0]->seatReading) << "GO waits for the seat's reading";
    EXPECT_TRUE(asked.isEmpty());

    ASSERT_EQ(held.tasks.size(), 1u);
    held.tasks[0]();
    main.drain();
    EXPECT_EQ(asked, QStringList{a});
    EXPECT_EQ(copies[0]->seatedAs, (DriveIdentity{41, 7}));
    EXPECT_FALSE(copies[0]->seatReading);
    EXPECT_EQ(reads, 1) << "a GO waiting for the reading hears of it";

    // Undo of CLEAR ALL: the drive comes back as a new seating and is read again.
    const auto kept = copies.drives();
    deck.stopAllSpeedTests();
    copies.clear();
    deck.restoreDrives(kept);
    EXPECT_FALSE(copies[0]->seatedAs);
    held.tasks.back()();
    main.drain();
    EXPECT_EQ(copies[0]->seatedAs, (DriveIdentity{42, 7}));

    // A slot that holds another drive by the time the answer comes keeps its own.
    const size_t before = held.tasks.size();
    deck.seatDestination(driveAt(root + QStringLiteral("/drives/B")), 2);
    copies[1].edit([](DestinationDrive& drive) { drive.id = QUuid::createUuid(); });
    held.tasks[before]();
    main.drain();
    EXPECT_FALSE(copies[1]->seatedAs);
}

TEST_F(DriveSeating, UndoOfClearAllReseatsAndRechecksTheDrives)
{
    fakes::HeldBackground held;
    DriveIntake::Probes probes;
    probes.volumeOf = [](const QString& p) { return p; };
    probes.isCameraCard = [](const QString&) { return false; };
    DriveIntake::Limits limits;
    limits.minimumBytes = 1 << 20;
    limits.seconds = 0.02;
    limits.pauseSeconds = 0;
    DriveIntake deck(IntakeDeck{seats, go}, main, held, notices, journal, probes, limits);
    deck.seatDestination(driveAt(root + QStringLiteral("/drives/A")), 1);
    // a stale verdict from before
    copies[0].edit([](DestinationDrive& drive) { drive.verdict = DriveVerdict::readOnlyVolume(); });

    const auto kept = copies.drives(); // CLEAR ALL keeps the deck for its undo
    deck.stopAllSpeedTests();
    copies.clear();
    deck.restoreDrives(kept);
    ASSERT_TRUE(copies[0]);
    EXPECT_NE(copies[0]->id, kept[0]->id);
    EXPECT_FALSE(copies[0]->verdict);
    EXPECT_TRUE(copies[0]->speedTesting);

    held.tasks[0](); // the cleared deck's bench comes back
    main.drain();
    EXPECT_FALSE(copies[0]->verdict);
    EXPECT_TRUE(copies[0]->speedTesting);
    EXPECT_FALSE(deck.gateBusy());

    held.tasks[1](); // the restored drive's own check
    main.drain();
    ASSERT_EQ(held.tasks.size(), 3u);
    held.tasks[2]();
    main.drain();
    EXPECT_EQ(copies[0]->verdict, DriveVerdict::ok());
    EXPECT_FALSE(copies[0]->speedTesting);
    EXPECT_GT(copies[0]->writeSpeedMBs, 0);
    EXPECT_FALSE(deck.gateBusy());
}

} // namespace
