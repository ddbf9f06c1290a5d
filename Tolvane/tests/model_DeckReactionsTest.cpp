// The deck's reactions to a new card and to its copy slots, the folder-map
// readiness, the card's re-test and Test All Speeds under the one speed gate,
// the intake's part of CLEAR ALL and its Undo, and the live card watch.
#include "SeatedDestination.h"
#include "../../engine/devices/tests/DevicesTestSupport.h"
#include "ScriptedDeck.h"
#include "app/intake/DeckReactions.h"
#include "app/intake/IntakeClearAll.h"
#include "app/compose/IntakeRoot.h"
#include "app/intake/IntakeWiring.h"
#include "app/intake/LiveCardWatch.h"
#include "app/intake/PostedTimers.h"
#include "app/intake/SpeedRetests.h"
#include "app/run/DeckUndo.h"
#include "app/run/DeckViewState.h"
#include "devices/CardWatcher.h"
#include "foundation/PathText.h"
#include "CardFixtures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using tolvane::fixtures::writeFile;

using namespace tolvane;
using namespace tolvane::app;
using namespace std::chrono_literals;

namespace {

// ---- folder map ----------------------------------------------------------------

TEST(MapRoom, ATemplateStandsOnlyWhereEveryFolderIsAFolderOnEveryDrive)
{
    QTemporaryDir tmp;
    const QString one = tmp.path() + QStringLiteral("/ONE");
    const QString two = tmp.path() + QStringLiteral("/TWO");
    // ONE gets all three folders. TWO gets Audio as a folder, Proxies as a plain file and no
    // Stills, so it fails in two different ways: wrong kind and missing.
    for (const char* f : {"Day 1/A001/Audio", "Day 1/A001/Proxies", "Day 1/A001/Stills"})
        QDir().mkpath(one + u'/' + QString::fromUtf8(f));
    QDir().mkpath(two + QStringLiteral("/Day 1/A001/Audio"));
    ASSERT_TRUE(writeFile(two + QStringLiteral("/Day 1/A001/Proxies"), "not a folder"));
    // Each template is a key and the folders it needs. The last one needs none, so it stands
    // wherever there is at least one drive.
    const std::vector<MapRoom::Template> templates = {
        {QStringLiteral("audio"), {QStringLiteral("Audio")}},
        {QStringLiteral("post"), {QStringLiteral("Audio"), QStringLiteral("Proxies")}},
        {QStringLiteral("stills"), {QStringLiteral("Stills")}},
        {QStringLiteral("empty"), {}},
    };
    // The second value is the path below the drive, with its closing slash. For ONE the audio
    // template is therefore looked for at ONE/Day 1/A001/Audio.
    const MapRoom::DriveEntry a{one, QStringLiteral("Day 1/A001/")};
    const MapRoom::DriveEntry b{two, QStringLiteral("Day 1/A001/")};
    struct Case {
        std::vector<MapRoom::DriveEntry> drives;
        std::map<QString, bool> want;
    };
    // With both drives, "post" fails although ONE has both of its folders, because one drive
    // without them is enough. With no drives the result is an empty map, not a map of true values.
    const Case cases[] = {
        {{a}, {{"audio", true}, {"post", true}, {"stills", true}, {"empty", true}}},
        {{b}, {{"audio", true}, {"post", false}, {"stills", false}, {"empty", true}}}, // a plain file is no folder
        {{a, b}, {{"audio", true}, {"post", false}, {"stills", false}, {"empty", true}}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapRoom::walk(c.drives, templates), c.want) << c.drives.size();
}

// ---- card and slot reactions ------------------------------------------------------

class Reactions : public testdeck::ScriptedDeck {
protected:
    // The review is built first because the reactions keep working with it, and TearDown() takes
    // them down in the reverse order. Both get the held worker, so their background work waits
    // until a test runs it.
    void SetUp() override
    {
        ScriptedDeck::SetUp();
        review = std::make_unique<SeatedDriveReview>(deck->seats, main, held, journal, time);
        reactions = std::make_unique<DeckReactions>(deck->seats, *review, main, held, store.get());
        // The last part of the path serves as the drive's identity, so a drive seated as SHUTTLE
        // is known to the patrol as "SHUTTLE" and the tests can compare plain names.
        reactions->volumeUUID = [](const QString& folder) { return std::optional<QString>(PathText::lastComponent(folder)); };
        reactions->patrolForgetDrive = [this](const QString& key) { forgotten << key; };
        reactions->patrolRunningDrive = [this] { return patrolOn; };
        // Clearing patrolOn makes the fake patrol really end: the next question for the running
        // drive gets no answer, so a second cancel would show up as a fault in the count.
        reactions->patrolCancel = [this] { ++patrolCancels; patrolOn.reset(); };
        reactions->clearProveVerdict = [this] { ++proveCleared; };
    }
    void TearDown() override
    {
        reactions.reset();
        review.reset();
        ScriptedDeck::TearDown();
    }
    // Runs the work held so far and then delivers its answers on main. The list is moved out
    // first, so a task that queues another one does not change the list being walked; the new task
    // stays held for the next call.
    void runHeld()
    {
        auto tasks = std::move(held.tasks);
        held.tasks.clear();
        for (auto& t : tasks)
            t();
        main.drain();
    }
    // Keeps posted work in a list instead of running it. That lets a test run tasks late, one at a
    // time or out of order, and so stage answers that arrive after the deck has moved on.
    fakes::HeldBackground held;
    std::unique_ptr<SeatedDriveReview> review;
    std::unique_ptr<DeckReactions> reactions;
    QStringList forgotten;
    std::optional<QString> patrolOn;
    int patrolCancels = 0;
    int proveCleared = 0;
};

TEST_F(Reactions, ANewCardResetsTheHistoryFieldsAndALateMatchOfTheCardBeforeIsDropped)
{
    seatCard();
    deck->seats.card.edit().sourceFiles = QStringList{}; // a drop of nothing: the match runs with no entries
    // A leftover result is planted by hand so that the reset done by sync() can be seen.
    reactions->ledgerMatch = DeckReactions::LedgerMatch{3, 4};
    reactions->sync();
    EXPECT_EQ(proveCleared, 1);
    EXPECT_FALSE(reactions->ledgerMatch);
    ASSERT_EQ(held.tasks.size(), 1u);
    runHeld();
    EXPECT_FALSE(reactions->ledgerMatch) << "nothing of the card is in the history";
    ASSERT_TRUE(reactions->ledgerPickup);
    // A card that is not in the history still gets an answer, a pickup of zeros. An empty
    // ledgerPickup means something else: no answer has come yet.
    EXPECT_EQ(*reactions->ledgerPickup, (DeckReactions::LedgerPickup{0, 0, std::nullopt}));

    // Another card while the first one's match is still out.
    deck->seats.card.edit().id = QUuid::createUuid();
    deck->seats.card.edit().cardID = QStringLiteral("CARD-B");
    reactions->sync();
    SourceCard third = *deck->card;
    third.id = QUuid::createUuid();
    third.cardID = QStringLiteral("CARD-C");
    deck->seats.card = third;
    reactions->sync();
    // The match for CARD-B stays queued when CARD-C is seated. It is not withdrawn, so its answer
    // has to be recognised as stale when it comes back.
    ASSERT_EQ(held.tasks.size(), 2u);
    held.tasks.front()(); // CARD-B's answer comes back with CARD-C seated
    held.tasks.erase(held.tasks.begin());
    main.drain();
    EXPECT_FALSE(reactions->ledgerPickup);
    // What is left in the list is CARD-C's own match, and that answer is taken.
    runHeld();
    EXPECT_TRUE(reactions->ledgerPickup);

    // The card taken off: fields reset, the proof's verdict kept, no match.
    deck->seats.card.reset();
    reactions->sync();
    EXPECT_FALSE(reactions->ledgerPickup);
    // The count went up once for each of the three cards seated, and taking the last card off adds
    // nothing to it.
    EXPECT_EQ(proveCleared, 3);
    EXPECT_TRUE(held.tasks.empty());
    reactions->sync(); // nothing moved: nothing reacts
    EXPECT_EQ(proveCleared, 3);
}

TEST_F(Reactions, ADriveLeavingASlotIsForgottenByThePatrolAndStopsItsPatrol)
{
    seat(1, QStringLiteral("SHUTTLE"));
    seat(2, QStringLiteral("RAID"));
    reactions->sync();
    runHeld();
    // The patrol's set is filled from the drives' identities, which are looked up by a held task.
    // It is right only after runHeld(), not straight after sync().
    EXPECT_EQ(reactions->patrolSeen, (std::set<QString>{"SHUTTLE", "RAID"}));
    patrolOn = QStringLiteral("SHUTTLE");
    // Slots are numbered from 1 and the array from 0, so this empties slot 1, where SHUTTLE sits.
    deck->seats.copies[0].reset();
    reactions->sync();
    runHeld();
    EXPECT_EQ(forgotten, QStringList{"SHUTTLE"});
    EXPECT_EQ(patrolCancels, 1);
    EXPECT_EQ(reactions->patrolSeen, std::set<QString>{"RAID"});
    // With no folder word known, the room status is emptied though drives are seated.
    reactions->mapRoomStatus = {{QStringLiteral("audio"), true}};
    reactions->folderWordsKnown = [] { return false; };
    reactions->folderMapTemplates = [] { return std::vector<MapRoom::Template>{}; };
    seat(3, QStringLiteral("THIRD"));
    reactions->sync();
    // The status is emptied within sync() itself. No held task is run here, so an old "audio"
    // entry cannot linger until some walk comes back.
    EXPECT_TRUE(reactions->mapRoomStatus.empty());
}

TEST_F(Reactions, DrivesAreToldApartOffTheDeckThreadAndALateAnswerForADriveThatLeftIsDropped)
{
    int lookups = 0;
    reactions->volumeUUID = [&lookups](const QString& folder) {
        ++lookups;
        return std::optional<QString>(PathText::lastComponent(folder));
    };
    seat(1, QStringLiteral("SHUTTLE"));
    seat(2, QStringLiteral("RAID"));
    reactions->sync();
    // Reading a volume's identity may touch the disk, so sync() must only queue it. A count of
    // zero proves that no lookup ran inside the call.
    EXPECT_EQ(lookups, 0) << "the volume's identity is read on the deck's thread";
    EXPECT_TRUE(reactions->patrolSeen.empty());
    // SHUTTLE leaves while the answer that still names it is out.
    auto early = std::move(held.tasks);
    // A list that was moved from has no promised content, so it is cleared before the next sync()
    // adds the tasks for the new slots.
    held.tasks.clear();
    patrolOn = QStringLiteral("SHUTTLE");
    deck->seats.copies[0].reset();
    reactions->sync();
    for (auto& t : early)
        t();
    main.drain();
    EXPECT_TRUE(reactions->patrolSeen.empty()) << "the answer for the slots before was taken";
    // The early answer was read for slots that held both drives. It is dropped whole, so it
    // neither fills the set nor decides anything about the running patrol; the cancel waits for
    // the answer that matches the slots.
    EXPECT_EQ(patrolCancels, 0);
    runHeld();
    EXPECT_EQ(reactions->patrolSeen, std::set<QString>{"RAID"});
    EXPECT_EQ(patrolCancels, 1) << "the patrol of the drive that left goes on";
    // Forgetting goes by the set accepted last, which was still empty when SHUTTLE left.
    // Cancelling goes by the drive being patrolled now, which is why the one happens here without
    // the other.
    EXPECT_TRUE(forgotten.isEmpty()) << "the patrol never saw SHUTTLE";
}

TEST_F(Reactions, AnAnswerThatNamesTheSameDrivesAgainLeavesTheDeckAlone)
{
    int told = 0;
    // Counts how often the deck is told to refresh. A change of slots tells it during sync(); the
    // identities tell it once more when they land, but only if the set of drives differs from the
    // one before.
    reactions->changed = [&told] { ++told; };
    seat(1, QStringLiteral("SHUTTLE"));
    seat(2, QStringLiteral("RAID"));
    reactions->sync();
    runHeld();
    EXPECT_EQ(told, 2) << "the slots changed, then the patrol's drives did";

    // The same drive seated afresh in its slot: the slots changed, the drives did not.
    seat(1, QStringLiteral("SHUTTLE"));
    reactions->sync();
    // Seating SHUTTLE again raises the count from 2 to 3. The identities then come back as the
    // same two names, so it stays at 3 after runHeld().
    EXPECT_EQ(told, 3);
    runHeld();
    EXPECT_EQ(reactions->patrolSeen, (std::set<QString>{"SHUTTLE", "RAID"}));
    EXPECT_EQ(told, 3);

    // A drive that leaves is news again.
    deck->seats.copies[1].reset();
    reactions->sync();
    runHeld();
    EXPECT_EQ(reactions->patrolSeen, std::set<QString>{"SHUTTLE"});
    // The drive that leaves adds two: one for the slot in sync(), one for the smaller set of
    // drives when the answer lands.
    EXPECT_EQ(told, 5);
}

TEST_F(Reactions, AnOlderFolderWalkThatComesBackLateIsDropped)
{
    const QString one = seat(1, QStringLiteral("ONE"));
    QDir().mkpath(one + QStringLiteral("/A001/Audio"));
    reactions->folderWordsKnown = [] { return true; };
    reactions->folderMapTemplates = [] {
        return std::vector<MapRoom::Template>{{QStringLiteral("audio"), {QStringLiteral("Audio")}}};
    };
    reactions->mapBasePath = [](const QString&) { return QStringLiteral("A001/"); };
    reactions->sync();
    seat(2, QStringLiteral("TWO")); // no Audio folder there
    reactions->sync();
    // Each change of the slots: its folder walk, then its look at the
    // drives' identities.
    ASSERT_EQ(held.tasks.size(), 4u);
    // Tasks 0 and 1 belong to the first change, 2 and 3 to the second. Running number 2 first
    // delivers the newer walk, which covers both drives and finds no Audio folder on TWO.
    held.tasks[2]();
    main.drain();
    EXPECT_EQ(reactions->mapRoomStatus, (std::map<QString, bool>{{"audio", false}}));
    // On its own this walk would say true, since ONE has the folder. Taking it would overwrite the
    // newer answer with one that leaves TWO out.
    held.tasks[0](); // the walk of slot 1 alone
    main.drain();
    EXPECT_EQ(reactions->mapRoomStatus, (std::map<QString, bool>{{"audio", false}}));
    held.tasks.clear();
}

// ---- card re-test and Test All Speeds ----------------------------------------------

class Speeds : public testdeck::ScriptedDeck {
protected:
    // The drives are measured for real but briefly, with 1 to 4 MiB, 0.05 seconds and no pause.
    // The card is not read at all: the function passed last to SpeedRetests puts fakeMeasure() in
    // its place, so the card's paths need not exist.
    void SetUp() override
    {
        ScriptedDeck::SetUp();
        DriveIntake::Limits limits;
        limits.minimumBytes = 1 << 20;
        limits.largestBytes = 4 << 20;
        limits.seconds = 0.05;
        limits.pauseSeconds = 0;
        DriveIntake::Probes probes = DriveIntake::Probes::system();
        probes.isCameraCard = [](const QString&) { return false; };
        drives = std::make_unique<DriveIntake>(IntakeDeck{deck->seats, deck->go}, main, background, notices,
                                               journal, probes, limits);
        speeds = std::make_unique<SpeedRetests>(IntakeDeck{deck->seats, deck->go}, view, *drives, main, background,
                                                journal, SpeedRetests::Limits{},
                                                [this](const QStringList& files, qint64, double,
                                                       const std::function<bool()>& keepGoing,
                                                       const std::function<void(qint64)>& progress) {
                                                    return fakeMeasure(files, keepGoing, progress);
                                                });
        // Each note becomes one line of key, speed and "hold" or "live", for example
        // "CARD:CARD-A001 513 hold", so a test can check the order and the last word shown.
        speeds->showSpeedNote = [this](qint64 mbs, bool hold, const QString& key) {
            notes << QStringLiteral("%1 %2 %3").arg(key).arg(mbs).arg(hold ? "hold" : "live");
        };
    }
    void TearDown() override
    {
        // Must come before joinAll(). A measurement still waiting in fakeMeasure() would otherwise
        // hold up the join until its ten seconds are over. The drain then delivers what is left
        // while speeds and drives still exist.
        release = true;
        background.joinAll();
        main.drain();
        speeds.reset();
        drives.reset();
        ScriptedDeck::TearDown();
    }
    // Stands in for the card's reader and runs on a worker. It reports two progress values, then
    // stays "measuring" until the test sets release, the measurement is called off, or ten seconds
    // pass so that a failing test cannot hang.
    std::optional<CardReadBench::Reading> fakeMeasure(const QStringList& files, const std::function<bool()>& keepGoing,
                                                      const std::function<void(qint64)>& progress)
    {
        measuredFiles = files;
        // Notes how many drive tests had been run when the card's turn came; 0 shows that the card
        // goes first.
        drivesTestedBeforeCard = drives->testsRun();
        cardMeasuring = true;
        progress(1);
        progress(480);
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!release && keepGoing() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        cardMeasuring = false;
        // Asked once more after the loop, so a measurement that was called off gives no reading
        // even if release was set at the same moment.
        if (!keepGoing())
            return std::nullopt;
        CardReadBench::Reading r;
        // The half shows where rounding happens: the view keeps 512.5, while the journal and the
        // note say 513.
        r.mbs = 512.5;
        return r;
    }
    void seatDrive(int slot)
    {
        DestinationDrive d;
        d.name = QStringLiteral("COPY %1").arg(slot);
        d.path = root + QStringLiteral("/drives/") + d.name;
        QDir().mkpath(d.path);
        d.volumeURL = d.path;
        // Puts the drive straight into its slot without going through
        // DriveIntake::seatDestination(). No test starts on seating, so testsRun() counts just the
        // ones the sequence makes.
        deck->seats.copies[size_t(slot - 1)] = fixtures::seatedDrive(d);
    }
    bool settled()
    {
        // All three must hold together. Between two steps of the sequence the background may be
        // idle for a moment, so idleness alone would not mean that everything is over.
        return pumpUntil([&] { return !speeds->sequenceRunning() && !drives->gateBusy() && background.idle(); });
    }

    DeckViewState view;
    std::unique_ptr<DriveIntake> drives;
    std::unique_ptr<SpeedRetests> speeds;
    // The fake runs on a worker while the test thread sets or polls these values, hence the
    // atomics. The plain file list below is read only after settled() has seen the background
    // idle.
    std::atomic<bool> release{false};
    std::atomic<bool> cardMeasuring{false};
    // Starts at -1, so a 0 found later proves that the card was measured and is not just the
    // starting value.
    std::atomic<int> drivesTestedBeforeCard{-1};
    QStringList measuredFiles;
    QStringList notes;
};

TEST_F(Speeds, TestAllSpeedsMeasuresTheCardThenEachSeatedCopyInSlotOrderOneAtATime)
{
    seatCard();
    deck->seats.card.edit().clips.front().sourceURL = root + QStringLiteral("/card/CLIP/C0001.MP4");
    MediaClip still;
    // The still and the sound file tie at 0.5 GB, which puts the rule for equal sizes to the test:
    // the image clip has to come out ahead of the audio clip.
    still.sizeGB = 0.5;
    still.sourceURL = QStringLiteral("/card/still.JPG");
    deck->seats.card.edit().imageClips = {still};
    MediaClip wav;
    wav.sizeGB = 0.5;
    wav.sourceURL = QStringLiteral("/card/sound.WAV");
    deck->seats.card.edit().audioClips = {wav};
    seatDrive(1);
    seatDrive(3);
    // Set beforehand, so the fake does not wait and the sequence runs through without help.
    release = true;
    speeds->testAllSpeeds();
    // testAllSpeeds() takes the gate before it returns. The re-test asked for next therefore meets
    // a held gate, and the single journal line checked below shows that it left no trace.
    EXPECT_TRUE(drives->gateBusy());
    speeds->retestCardSpeed(); // refused without a word while the gate is held
    ASSERT_TRUE(settled());
    // Largest first, equal sizes in list order.
    EXPECT_EQ(measuredFiles, (QStringList{"/card/still.JPG", "/card/sound.WAV", root + "/card/CLIP/C0001.MP4"}));
    EXPECT_EQ(drivesTestedBeforeCard.load(), 0);
    EXPECT_EQ(drives->testsRun(), 2); // slot 2 is empty
    EXPECT_EQ(drives->mostAtOnce(), 1);
    EXPECT_EQ(view.insertReadMBs, 512.5);
    EXPECT_FALSE(view.insertReadBenching);
    EXPECT_EQ(journal.startingWith(QStringLiteral("SPEED · card")),
              QStringList{QStringLiteral("SPEED · card re-tested on demand — 513 MB/s")});
    EXPECT_EQ(notes.last(), QStringLiteral("CARD:CARD-A001 513 hold"));
    EXPECT_TRUE(notes.contains(QStringLiteral("CARD:CARD-A001 1 live")));
    for (const int slot : {0, 2})
        EXPECT_FALSE(deck->copies[size_t(slot)]->speedTesting);
}

TEST_F(Speeds, StoppingTheCardByHandLetsTheDrivesFollowButStopAllOrARunEndsTheSequence)
{
    struct Case {
        const char* what;
        std::function<void()> interrupt;
        int drivesMeasured;
    };
    // The number is how many drives are still measured after the interruption. The third case
    // makes the same call as the first, but with a run going, so the difference between 2 and 0
    // comes from the run's state alone.
    const Case cases[] = {
        {"card stopped by hand", [&] { speeds->stopCardSpeedTest(); }, 2},
        {"all stopped", [&] { speeds->stopAllSpeedTests(); }, 0},
        {"a run starts", [&] {
             deck->go.setState(GoState::running);
             speeds->stopCardSpeedTest();
         },
         0},
    };
    seatCard();
    seatDrive(1);
    seatDrive(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        deck->go.reset();
        // The drive tests and the journal add up over the three cases, so each case compares with
        // the counts taken at its own start.
        const int before = drives->testsRun();
        const QString noReading = QStringLiteral("SPEED · card re-tested on demand — no reading");
        const qsizetype said = journal.startingWith(noReading).size();
        speeds->testAllSpeeds();
        // release stays false in this test, so the fake holds the card's measurement open here.
        // The interruption is sure to fall in the middle of it, and only being called off ends it.
        ASSERT_TRUE(pumpUntil([&] { return cardMeasuring.load(); }));
        c.interrupt();
        ASSERT_TRUE(settled());
        EXPECT_EQ(drives->testsRun() - before, c.drivesMeasured);
        EXPECT_EQ(journal.startingWith(noReading).size(), said + 1);
        EXPECT_FALSE(view.insertReadMBs);
    }
}

TEST_F(Speeds, ACardTakenOffDuringItsRetestLeavesNoReadingAndNoLine)
{
    seatCard();
    speeds->retestCardSpeed();
    ASSERT_TRUE(pumpUntil([&] { return cardMeasuring.load(); }));
    // The card leaves while it is being measured, and then the fake is let go. Even if it comes
    // back with a figure, there is no card left for it, so neither the view nor the journal may
    // take it.
    deck->seats.card.reset();
    release = true;
    ASSERT_TRUE(settled());
    EXPECT_FALSE(view.insertReadMBs);
    EXPECT_FALSE(view.insertReadBenching);
    EXPECT_TRUE(journal.startingWith(QStringLiteral("SPEED · card")).isEmpty());
    // While the card's insertion bench runs, a re-test does nothing.
    seatCard();
    // The flag is set by hand in place of a real insertion bench. The file list is cleared next,
    // so an empty list at the end shows that the measurement was never started.
    view.insertReadBenching = true;
    measuredFiles.clear();
    speeds->retestCardSpeed();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(measuredFiles.isEmpty());
}

// ---- CLEAR ALL, the intake's part --------------------------------------------------

class SameDrives final : public DrivePresence {
public:
    // Any folder that exists gives the same identity and a missing one gives none, so Undo finds
    // the drive unchanged as long as its folder is still there.
    std::optional<QString> identity(const QString& path) const override
    {
        return QDir(path).exists() ? std::optional<QString>(QStringLiteral("same")) : std::nullopt;
    }
};

class ClearAllIntake : public testdeck::ScriptedDeck {};

TEST_F(ClearAllIntake, ClearAllStopsTheDriveChecksAndItsUndoSeatsTheDrivesAfreshUnderNewIdentities)
{
    DriveIntake::Limits limits;
    limits.minimumBytes = 1 << 20;
    limits.largestBytes = 4 << 20;
    limits.seconds = 0.05;
    limits.pauseSeconds = 0.5; // the bench is still pausing when CLEAR ALL comes
    DriveIntake::Probes probes = DriveIntake::Probes::system();
    probes.isCameraCard = [](const QString&) { return false; };
    // The intakes are built here and handed over ready-made, which is how the short limits and the
    // half-second pause reach the drive's bench.
    IntakeWiring intake(*deck,
                        std::make_unique<CardIntake>(CardDeck{deck->seats, deck->go}, main, background,
                                                     notices, journal),
                        std::make_unique<DriveIntake>(IntakeDeck{deck->seats, deck->go}, main, background,
                                                      notices, journal, probes, limits));
    SeatedDriveReview review(deck->seats, main, background, journal, time);
    DeckViewState view;
    DeckUndo undo;
    SameDrives presence;
    ClearAll clearAll(ClearAll::Services{time, main, notices, journal, presence},
                      ClearAll::Deck{deck->go, deck->run, deck->seats, view, *renamer, deck->road}, &undo, &undo);
    DeckReactions reactions(deck->seats, review, main, background, nullptr);
    // Nothing calls this object afterwards. It ties the intake, the review and the reactions to
    // clearAll when it is built, so it has to exist before clearAll() is called and live as long
    // as the test uses it.
    IntakeClearAll part(clearAll, intake, &review, nullptr, &reactions);

    DestinationDrive d;
    d.name = QStringLiteral("SHUTTLE");
    d.path = root + QStringLiteral("/drives/SHUTTLE");
    QDir().mkpath(d.path);
    d.volumeURL = d.path;
    // Seated through the intake, unlike the drives of the speed tests, because this is what starts
    // the bench and raises speedTesting at once.
    intake.drives().seatDestination(d, 1);
    const QUuid first = deck->copies[0]->id;
    EXPECT_TRUE(deck->copies[0]->speedTesting);
    ASSERT_FALSE(intake.drives().benchFlags().empty());
    // A copy of the handle is kept because CLEAR ALL empties the list of flags; without it the
    // cancelled state could not be looked up afterwards.
    const auto flag = intake.drives().benchFlags().front();

    clearAll.clearAll();
    EXPECT_TRUE(flag->cancelled()) << "CLEAR ALL stops the drive's bench";
    EXPECT_TRUE(intake.drives().benchFlags().empty());
    EXPECT_TRUE(review.flag()->cancelled());
    ASSERT_TRUE(pumpUntil([&] { return background.idle(); }));
    EXPECT_FALSE(deck->copies[0]);
    EXPECT_EQ(intake.drives().testsRun(), 0) << "a stopped bench never measures";

    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    main.drain();
    ASSERT_TRUE(deck->copies[0]);
    // The drive is seated as a new one, not put back as it was. The new id sets it apart from the
    // seat whose bench was stopped, and the old verdict does not come along.
    EXPECT_NE(deck->copies[0]->id, first);
    EXPECT_TRUE(deck->copies[0]->speedTesting) << "checked afresh";
    EXPECT_FALSE(deck->copies[0]->verdict);
    // This time the bench lasts through its pause and measures, which makes testsRun() go from 0
    // to 1.
    ASSERT_TRUE(pumpUntil([&] { return background.idle() && !deck->copies[0]->speedTesting; }));
    EXPECT_TRUE(deck->copies[0]->verdict);
    EXPECT_EQ(intake.drives().testsRun(), 1);
    EXPECT_FALSE(undo.canUndo());

    // The menu's Clear All during a copy is refused and clears nothing.
    deck->go.setState(GoState::running);
    clearAll.newSession();
    // newSession() goes by the state of the run: while it is running the seated drive stays and
    // the refusal is shown as a notice.
    EXPECT_TRUE(deck->copies[0]);
    EXPECT_EQ(notices.lines().last(), QStringLiteral("CARD STILL COPYING — STOP FIRST"));
    deck->go.reset();
}

// ---- live card watch ---------------------------------------------------------------

struct Table {
    // A pipe plays the part of the mount table's descriptor. It has to be non-blocking, since
    // acknowledge() reads until nothing is left and would otherwise wait forever on the empty
    // pipe.
    Table() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Table()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void set(std::vector<MountEntry> now)
    {
        // The rows change before the byte is written, so whoever is woken by the pipe already
        // finds the new table.
        rows = std::move(now);
        EXPECT_EQ(::write(fds[1], "x", 1), 1);
    }
    int fds[2] = {-1, -1};
    std::vector<MountEntry> rows;
};

class TableSource final : public MountTableSource {
public:
    explicit TableSource(Table& t) : t_(t) {}
    int descriptor() const override { return t_.fds[0]; }
    void acknowledge() override
    {
        char b[64];
        // Empties the pipe completely, so several changes in a row are settled by one
        // acknowledgement and the next read() returns the latest rows.
        while (::read(t_.fds[0], b, sizeof b) > 0) {
        }
    }
    std::optional<std::vector<MountEntry>> read() override { return t_.rows; }

private:
    // Held by reference, so the Table must outlive each source made for the watcher. The test
    // declares it before the watcher for that reason.
    Table& t_;
};

MountEntry mountAt(qint64 id, const QString& point)
{
    MountEntry e;
    e.mountID = id;
    e.parentID = 1;
    e.mountPoint = point;
    e.fsType = QStringLiteral("vfat");
    e.source = QStringLiteral("/dev/sdz1");
    e.options = QStringLiteral("rw");
    return e;
}

class LiveWatch : public testdeck::ScriptedDeck {};

TEST_F(LiveWatch, AMountedCardReachesTheCardRoadAndAVolumeMountedDuringAStopWaitsForIt)
{
    tolvane::testing::coreApplication();
    settings->set(QStringLiteral("autoLoadCards"), true);
    IntakeWiring intake(*deck, main, background, notices, journal);
    Table table;
    const QString media = root + QStringLiteral("/media");
    auto watcher = std::make_unique<CardWatcher>([&table]() -> std::unique_ptr<MountTableSource> {
        return std::make_unique<TableSource>(table);
    });
    // Set before the watcher is handed over and started, so its first look at the table already
    // goes by this folder.
    watcher->watchedFolders = {media};
    int changes = 0;
    LiveCardWatch watch(intake, main, journal, std::move(watcher), [&] { ++changes; });
    ASSERT_TRUE(watch.start());

    const QString volume = media + QStringLiteral("/EOS_DIGITAL");
    // The clip is on disk before the mount is announced, because the volume is examined as soon as
    // it appears.
    ASSERT_TRUE(writeFile(volume + QStringLiteral("/DCIM/100CANON/MVI_0001.MP4"), QByteArray(8192, 'a')));
    table.set({mountAt(40, volume)});
    // The card arrives through main, so the queue is drained on each turn of the loop; merely
    // waiting would never seat it.
    ASSERT_TRUE(tolvane::testing::spinUntil([&] {
        main.drain();
        return deck->card.has_value() && background.idle();
    }));
    main.drain();
    EXPECT_EQ(deck->card->rootURL, volume);
    EXPECT_GE(changes, 1);

    // Pulled at rest: the card leaves the deck.
    table.set({});
    ASSERT_TRUE(tolvane::testing::spinUntil([&] {
        main.drain();
        return !deck->card.has_value();
    }));

    // A volume that came while a stop was landing waits, then is taken.
    intake.mountedWhileStopping = volume;
    deck->go.setState(GoState::armed);
    main.drain();
    ASSERT_TRUE(tolvane::testing::spinUntil([&] {
        main.drain();
        return deck->card.has_value() && background.idle();
    }));
    EXPECT_FALSE(intake.mountedWhileStopping);
}

} // namespace

namespace {

// ---- the intake put together on a deck's root ---------------------------------------

class StillPresence final : public DrivePresence {
public:
    std::optional<QString> identity(const QString& path) const override
    {
        return QDir(path).exists() ? std::optional<QString>(QStringLiteral("same")) : std::nullopt;
    }
};

class IntakeOnRoot : public testdeck::ScriptedDeck {};

TEST_F(IntakeOnRoot, ADrivesClaimIsReviewedWhenTheSlotsChangeAndTestSpeedsIsTheIntakes)
{
    StillPresence presence;
    DeckRoot::Machine machine{time, time, journal, main, background, volumes, *history, notifier, *settings, eject,
                              presence, owedFolder.path()};
    // IntakeRoot works on this deck by reference, so the deck's root is built first and goes last.
    DeckRoot deckRoot(machine, *renamer, engine);
    int changes = 0;
    IntakeRoot intake(deckRoot, IntakeRoot::Machine{time, time, journal, main, background, *settings, nullptr, nullptr},
                      [&] { ++changes; });
    // The return value says whether the intake handles the command. testSpeeds is its own even
    // with nothing seated, while go is left for others.
    EXPECT_TRUE(intake.perform(AppCommand::testSpeeds));
    EXPECT_FALSE(intake.perform(AppCommand::go));

    const QString cardRoot = root + QStringLiteral("/cards/A001");
    ASSERT_TRUE(writeFile(cardRoot + QStringLiteral("/DCIM/100CANON/MVI_0001.MP4"), QByteArray(9000, 'v')));
    SourceCard c;
    c.name = QStringLiteral("A001");
    c.rootURL = cardRoot;
    // The card and the drive go straight into the seats, so the review is started by sync()
    // noticing the change and not by an intake road.
    deckRoot.deck.seats.card = c;
    DestinationDrive d;
    d.name = QStringLiteral("SHUTTLE");
    d.path = root + QStringLiteral("/drives/SHUTTLE");
    QDir().mkpath(d.path);
    d.volumeURL = d.path;
    deckRoot.deck.seats.copies[0] = fixtures::seatedDrive(d);
    intake.sync();
    EXPECT_TRUE(intake.review.reviewing) << "a card and a drive with a folder: the drives are reviewed";
    ASSERT_TRUE(pumpUntil([&] { return !intake.review.reviewing && background.idle(); }));
    EXPECT_FALSE(intake.review.destRecall) << "no papers of the card on the drive";
    EXPECT_GE(changes, 1);

    // CLEAR ALL cancels the review and empties the deck; the reactions follow.
    deckRoot.clearAll.clearAll();
    main.drain();
    EXPECT_TRUE(intake.review.flag()->cancelled());
    EXPECT_FALSE(intake.review.reviewing);
}

// The intake asks the folder bank for its delivery folders; a bank whose
// every word counts zero plans none and says so, rather than pass for a bank
// that holds a word.
TEST_F(IntakeOnRoot, TheFolderBanksDeliveryFoldersAndABankOfZeroCounts)
{
    StillPresence presence;
    DeckRoot::Machine machine{time, time, journal, main, background, volumes, *history, notifier, *settings, eject,
                              presence, owedFolder.path()};
    DeckRoot deckRoot(machine, *renamer, engine);
    IntakeRoot intake(deckRoot, IntakeRoot::Machine{time, time, journal, main, background, *settings, nullptr, nullptr});
    settings->set("folderBank", QByteArray(R"({"armed":[],"custom":[],"counts":{"Drone":0,"Camera":0}})"));
    // The question itself writes the journal line. Asked again with the same bank, it answers
    // false but stays quiet, or the line would be repeated at each sync.
    EXPECT_FALSE(intake.reactions.folderWordsKnown());
    EXPECT_TRUE(journal.lines().contains("· folder bank: every word counts zero — no folders planned"));
    const auto said = journal.lines().size();
    EXPECT_FALSE(intake.reactions.folderWordsKnown());
    EXPECT_EQ(journal.lines().size(), said) << "said once";

    settings->set("folderBank", QByteArray(R"({"armed":["Drone"],"custom":["Stills"],"counts":{"Drone":1,"Camera":2}})"));
    settings->set("folderNested", true);
    settings->set("folderTagged", true);
    intake.folderTag = [] { return std::optional<QString>(QStringLiteral("Gala")); };
    EXPECT_TRUE(intake.reactions.folderWordsKnown());
    const auto templates = intake.reactions.folderMapTemplates();
    // Only Drone is armed, yet Camera has a template as well: where counts are stored, they
    // decide. The custom word adds the third.
    ASSERT_EQ(templates.size(), 3u);
    EXPECT_EQ(templates[0].key, "Camera");
    // A count of 2 gives two folders told apart by letter, each with the tag after " · ". Drone,
    // with a count of 1, gets no letter but sits under Camera as well, since nesting is on.
    EXPECT_EQ(templates[0].folders, QStringList({"Camera/Camera A · Gala", "Camera/Camera B · Gala"}));
    EXPECT_EQ(templates[1].folders, QStringList({"Camera/Drone · Gala"}));
    EXPECT_EQ(templates[2].key, "custom:Stills");
    // Only "armed" stored (an older snapshot): each word counts one.
    settings->set("folderBank", QByteArray(R"({"armed":["Drone"],"custom":[]})"));
    settings->set("folderTagged", false);
    // Nesting is still on, so "Camera/" stays. The tag is gone although folderTag still answers
    // "Gala", because the setting decides whether it is asked for.
    EXPECT_EQ(intake.reactions.folderMapTemplates()[0].folders, QStringList({"Camera/Drone"}));
}

} // namespace

namespace {

TEST(PostedTimersTest, WorkRunsOnTheDeckThreadOnlyWhileItsTokenLives)
{
    fakes::ManualMainQueue main;
    std::atomic<int> ran{0};
    {
        PostedTimers timers(main);
        auto once = timers.after(20, [&] { ++ran; });
        // Adds 100 where the others add 1, so a single run of the dropped timer could not be
        // missed in the total.
        auto dropped = timers.every(10, [&] { ran += 100; });
        dropped.reset();
        // Well past both delays, so the timers have had time to fire. The count is still 0 because
        // their work waits on main for the drain.
        std::this_thread::sleep_for(120ms);
        EXPECT_EQ(ran.load(), 0) << "nothing runs off the deck thread";
        main.drain();
        EXPECT_EQ(ran.load(), 1);
        auto tick = timers.every(10, [&] { ++ran; });
        std::this_thread::sleep_for(60ms);
        tick.reset(); // posted but not yet run: dropped on the deck thread
        main.drain();
        EXPECT_EQ(ran.load(), 1);
    }
    // The timers themselves are gone by now. A further drain must find nothing that still counts
    // up.
    main.drain();
    EXPECT_EQ(ran.load(), 1);
}

} // namespace
