// GO's refusals, the pacing of the run loop, the finish's hand-off to a
// worker, and the run session's recording, with a scripted engine in place
// of the copy engine where the engine's own work does not matter.
#include "RunFakes.h"
#include "SeatedDestination.h"
#include "ScriptedDeck.h"
#include "app/run/RootView.h"
#include "proofs/PendingPaper.h"
#include "app/run/RunAnnouncements.h"
#include "app/words/RunPhrases.h"
#include "app/run/RunRecords.h"
#include "foundation/PathText.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "history/CardIndex.h"
#include "history/Ledger.h"
#include "naming/RenamerModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tolvane;
using namespace tolvane::app;

namespace {

// Adds nothing to ScriptedDeck; the deck, engine, queues, clock, notices and journal used below
// are inherited. Having its own name here lets TEST_F group these tests under it, and Running
// extends it further down.
class Deck : public testdeck::ScriptedDeck {};

// ---- GO -----------------------------------------------------------------------

TEST_F(Deck, GoRefusesInItsOrderWithItsOwnWords)
{
    struct Case {
        const char* what;
        // The fixture arrives as a parameter so that a case can reach its members without
        // capturing the test. The link case is the exception: it captures the local path below by
        // reference, which therefore has to outlive the table.
        std::function<void(Deck&)> arrange;
        QString notice; // empty: GO starts planning
    };
    // Where seating "SAME" puts its folder. The link case seats this folder in slot 1 and a
    // symbolic link to it in slot 2, so the two paths differ as text and are found equal only once
    // links are resolved.
    const QString same = root + QStringLiteral("/drives/SAME");
    const Case cases[] = {
        {"knob done", [](Deck& t) { t.seatCard(); t.seat(1, "S1"); t.deck->go.setState(GoState::done); },
         "✓ ALREADY VERIFIED"},
        {"nothing seated", [](Deck&) {}, "DROP A CARD AND A DRIVE"},
        {"a drive, no card", [](Deck& t) { t.seat(2, "S2"); }, "DROP A CARD FIRST"},
        {"a card, no drive", [](Deck& t) { t.seatCard(); }, "ADD A DESTINATION DRIVE"},
        {"a drive without a folder",
         [](Deck& t) {
             // The seat is made whole first and then loses its folder, so the case differs from a
             // good seat in that one field. GO answers as if no drive were seated.
             t.seatCard();
             t.seat(1, "S1");
             t.deck->seats.copies[0].edit([](DestinationDrive& drive) { drive.volumeURL.reset(); });
         },
         "ADD A DESTINATION DRIVE"},
        {"one folder twice, once through a link",
         [&](Deck& t) {
             t.seatCard();
             t.seat(1, "SAME");
             QFile::link(same, t.root + QStringLiteral("/drives/LINK"));
             t.seat(2, "LINK", std::nullopt, t.root + QStringLiteral("/drives/LINK"));
         },
         "EACH COPY NEEDS ITS OWN FOLDER"},
        {"locked before missing, by slot",
         [](Deck& t) {
             // Slot 1 is locked and slot 2 is gone, and the notice is the one for slot 1. The
             // lowest slot with a refusing verdict speaks, and just one notice is posted.
             t.seatCard();
             t.seat(1, "S1", DriveVerdict::readOnlyVolume());
             t.seat(2, "S2", DriveVerdict::missing());
         },
         "✕ CAN'T WRITE — DRIVE IS LOCKED"},
        {"missing",
         [](Deck& t) {
             t.seatCard();
             t.seat(1, "S1", DriveVerdict::missing());
         },
         "✕ THAT DRIVE ISN'T THERE"},
        {"permission",
         [](Deck& t) {
             t.seatCard();
             t.seat(2, "S2", DriveVerdict::permissionDenied());
         },
         "✕ CAN'T WRITE TO THIS DRIVE"},
        {"room on the first drive short of the card",
         [](Deck& t) {
             // The card holds 12 GB and the drive has 5 GB free, so the press is refused before
             // any walk. The name is seated in mixed case and the notice puts it in capitals.
             t.seatCard(12.0);
             t.seat(1, "Shuttle One");
             t.deck->seats.copies[0].edit([](DestinationDrive& drive) { drive.freeGB = 5.0; });
         },
         "NOT ENOUGH ROOM ON SHUTTLE ONE"},
        {"a FAT drive and an untested drive pass",
         [](Deck& t) {
             // A FAT verdict is no refusal at this stage. The 4 GB limit depends on file sizes,
             // which are known once the card has been walked, so it is tested after planning. A
             // seat without a verdict passes too.
             t.seatCard();
             t.seat(1, "S1", DriveVerdict::fatFamily("MS-DOS (FAT32)"));
             t.seat(2, "S2");
             // no reading never refuses
             t.deck->seats.copies[1].edit([](DestinationDrive& drive) { drive.freeGB = 0; });
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One deck serves the whole table, so seats, knob and notices go back to empty before a
        // case arranges its own. A notice left over from the case before would break the count of
        // exactly one below.
        deck->seats.card.reset();
        deck->seats.copies.clear();
        deck->go.reset();
        notices.posted.clear();
        c.arrange(*this);
        deck->goPressed();
        // The drives' folders are resolved by a worker; its answer goes on.
        background.joinAll();
        // The order matters: joining the workers first means their answers are already on the
        // deck's queue when it is drained. Drained earlier, the queue could still be empty and the
        // press would look unanswered.
        main.drain();
        if (c.notice.isEmpty()) {
            EXPECT_TRUE(notices.posted.empty()) << notices.lines().join(u'|').toStdString();
            EXPECT_EQ(deck->go.phaseWord(), QStringLiteral("PLANNING"));
            deck->stopRun(); // back to armed; the walk's answer is dropped
            EXPECT_EQ(deck->go.state(), GoState::armed);
            continue;
        }
        ASSERT_EQ(notices.posted.size(), 1u) << notices.lines().join(u'|').toStdString();
        EXPECT_EQ(notices.posted.front().line, c.notice);
        EXPECT_EQ(notices.posted.front().tone, Tone::amber());
        EXPECT_EQ(notices.posted.front().seconds, 4.0);
        // Checked as "not running" because the cases leave the knob in different states: the first
        // one starts from done, the others from a reset knob.
        EXPECT_NE(deck->go.state(), GoState::running);
    }
    // The last case stopped its run while the card was being walked. Letting that worker end and
    // delivering its answer here is what gives the empty job list its meaning: the late answer
    // arrived and started nothing.
    background.joinAll();
    main.drain();
    EXPECT_TRUE(engine->jobs.empty());
    EXPECT_TRUE(journal.lines().isEmpty()) << "a GO refusal writes no journal line";
}

TEST_F(Deck, ADestinationInsideTheCardIsRefusedAfterPlanning)
{
    seatCard();
    // The destination is a folder beneath the card's own, so copying would write into the tree
    // being read. The long name also forces the notice over its length limit.
    seat(1, QStringLiteral("Inside The Card With A Name Long Enough To Be Cut"), std::nullopt,
         root + QStringLiteral("/card/backup"));
    deck->goPressed();
    ASSERT_TRUE(pumpUntil([&] { return !notices.posted.empty(); }));
    // Unlike the refusals made at the press, this one comes after the run state was entered, so
    // the knob has to be brought back to rest.
    EXPECT_EQ(deck->go.state(), GoState::rest);
    const QString notice = notices.lines().value(0);
    // The words after the name take 31 characters with their leading space, which leaves 21 for
    // the name: 20 letters and the ellipsis. The name gives way and the advice stays whole.
    EXPECT_EQ(notice.size(), 52);
    EXPECT_EQ(notice, QStringLiteral("INSIDE THE CARD WITH… HOLDS THE SOURCE — USE ANOTHER"));
    // The journal has no such limit and keeps the drive's name uncut and in its own case. A
    // refusal after planning is written down, while those made at the press are not.
    EXPECT_EQ(journal.lines(),
              QStringList{QStringLiteral("GO refused · destination Inside The Card With A Name Long Enough To Be Cut "
                                         "is the source's own folder tree")});
    EXPECT_TRUE(engine->jobs.empty());
}

TEST_F(Deck, AFolderNamedLikeTheCardBesideItIsNotInsideIt)
{
    seatCard();
    // The path "/card 2" begins with the characters of "/card". A containment test by bare text
    // prefix would refuse this drive; the test has to compare whole path components.
    seat(1, QStringLiteral("CARD 2"), std::nullopt, root + QStringLiteral("/card 2"));
    deck->goPressed();
    ASSERT_TRUE(pumpUntil([&] { return !engine->jobs.empty(); }));
    EXPECT_TRUE(notices.posted.empty());
}

TEST_F(Deck, AStopWhilePlanningDropsTheWalksAnswer)
{
    seatCard();
    seat(1, QStringLiteral("S1"));
    deck->goPressed();
    ASSERT_TRUE(pumpUntil([&] { return deck->go.phaseWord() == u"PLANNING"; }));
    deck->stopRun();
    EXPECT_EQ(deck->go.state(), GoState::armed);
    // Joining and draining lets the walk finish and report after the stop. Without that, an empty
    // job list could merely mean the answer had not come yet.
    background.joinAll();
    main.drain();
    EXPECT_TRUE(engine->jobs.empty());
    EXPECT_TRUE(deck->run.manifestURLs.get().empty());
}

// A big card's plan is made by a worker after the walk: the deck hands it the
// names of the moment and goes on answering. Whatever happens on the deck
// while the worker plans, only the press still current launches, and once.
TEST_F(Deck, ThePlanIsMadeAwayFromTheDeckAndAStalePlanNeverLaunches)
{
    struct Case {
        const char* what;
        std::function<void(RootView&)> meanwhile;
        // How many jobs the engine gains over the whole case. For a new press it is 1 and not 2,
        // because the plan of the press that was stopped must not launch beside the new one.
        size_t launches;
        const char* letter = ""; // the letter the launched plan names its file by
    };
    // The expected letter tells which press a launched plan came from. The first press is handed
    // K; the names then change to Z, so a second press carries Z. A job named by K in the last
    // case would be the stale plan.
    const Case cases[] = {
        {"nothing happens", [](RootView&) {}, 1, "K"},
        {"STOP", [](RootView& v) { v.stopRun(); }, 0},
        {"the card pulled", [](RootView& v) { v.seats.card.reset(); }, 0},
        {"another card seated",
         [](RootView& v) {
             // The other card is a copy with the same folder and contents and a new id. The plan
             // would still fit its files, so the test shows that a launch depends on the card's
             // identity and not on what it holds.
             SourceCard other = *v.card;
             other.id = QUuid::createUuid();
             v.seats.card = other;
         },
         0},
        {"STOP and a new press", [](RootView& v) { v.stopRun(); v.goPressed(); }, 1, "Z"},
    };
    seatCard();
    const QString drive = seat(1, QStringLiteral("S1"));
    renamer->setRenameOn(true);
    // The alpha token comes first in the scheme, so the first character of an output's file name
    // is the letter in force when the plan was handed its names. The check on the launched job
    // reads just that character.
    renamer->setScheme({SchemeItem::makeToken(TokenKind::alpha, true), SchemeItem::makeToken(TokenKind::counter, true)});
    renamer->setAlpha(QStringLiteral("K"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The drive's folder is emptied for each case, so the later check that nothing was written
        // speaks for this case and not for papers left by an earlier launch.
        QDir(drive).removeRecursively();
        QDir().mkpath(drive);
        // Declared before the deck that uses it, so it is destroyed after it, also when an ASSERT
        // leaves the test early.
        fakes::HeldBackground held;
        // A deck on a held worker: nothing it hands away runs until the test says.
        auto slow = std::make_unique<RootView>(services(held), *renamer, engine);
        slow->seats.card = deck->card;
        slow->seats.copies = deck->copies.drives();
        // The engine is shared by the cases and its job list keeps growing, so launches are
        // counted from this mark.
        const size_t launched = engine->jobs.size();
        const auto runHeld = [&] {
            std::vector<std::function<void()>> tasks;
            // The tasks are swapped out before they run because a task may hand over more work.
            // That work lands in the emptied list and waits for the next call, so each call
            // advances the run by one stage and the list is not changed while it is being walked.
            tasks.swap(held.tasks);
            for (auto& task : tasks)
                task();
            main.drain();
        };
        slow->goPressed();
        // GO's checks of the seated drives, then the card's walk.
        for (int round = 0; round < 4 && slow->go.phaseWord() != u"PLANNING"; ++round)
            runHeld();
        // The loop above is bounded, so a deck that never reaches planning fails here instead of
        // hanging the test.
        ASSERT_EQ(slow->go.phaseWord(), QStringLiteral("PLANNING"));
        runHeld();
        // The walk is back on the deck; the plan itself is still out.
        ASSERT_FALSE(held.tasks.empty());
        // The walk's answer is in, yet there is no job, no change of phase and no manifest plan.
        // Had the deck planned on its own queue, the drain inside runHeld would already have
        // produced them.
        EXPECT_EQ(engine->jobs.size(), launched);
        EXPECT_EQ(slow->go.phaseWord(), QStringLiteral("PLANNING"));
        EXPECT_TRUE(slow->run.manifestPlan.get().empty()) << "the deck planned the run itself";
        // The names change on the deck while the worker plans: the plan keeps
        // the names of the moment it was handed.
        renamer->setAlpha(QStringLiteral("Z"));
        c.meanwhile(*slow);
        // Runs stage after stage until the launch is seen or no work is left. For a stale plan the
        // second condition ends the loop, so its answer has been delivered and turned away by
        // then. The limit of 8 rounds keeps a loop of endless work from hanging.
        for (int round = 0; round < 8 && !held.tasks.empty() && engine->jobs.size() == launched; ++round)
            runHeld();
        // Back to K, because the next case takes K as the letter its first press is handed.
        renamer->setAlpha(QStringLiteral("K"));
        ASSERT_EQ(engine->jobs.size(), launched + c.launches);
        if (c.launches == 0) {
            EXPECT_TRUE(slow->run.manifestURLs.get().empty());
            EXPECT_TRUE(QDir(drive).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
                << QDir(drive).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u',').toStdString();
        } else {
            const CopyJob& job = engine->jobs.back();
            ASSERT_EQ(job.files.size(), 1u);
            // The job has one destination, so the first output is the only one. It is a full path,
            // and the letter belongs to its last component.
            const QString name = PathText::lastComponent(job.files[0].outputs.begin()->second);
            EXPECT_EQ(name.left(1), QString::fromLatin1(c.letter)) << name.toStdString();
            EXPECT_EQ(slow->run.manifestURLs.get().size(), 1u);
            // The launched run is cancelled and its event channel closed before the deck goes
            // away, so no live run is left behind for the next case, which uses the same engine.
            slow->cancelEngineRun();
            engine->channel->finish();
            main.drain();
        }
        // The deck is destroyed first and the queue drained afterwards: whatever was still queued
        // for it runs now and must cope with the deck being gone.
        slow.reset();
        main.drain();
    }
}

TEST_F(Deck, PlannedFilesOver4GBAreRefusedForAFat32DriveOnly)
{
    struct Case {
        qint64 size;
        QString filesystem;
        QString notice; // empty: the run launches
    };
    // 4294967295 bytes is 2 to the 32nd minus 1, the largest size a FAT32 file can have, and it
    // still launches. One byte more is refused on msdos and accepted on exfat, so both the size
    // and the file system decide.
    const Case cases[] = {
        {4294967295LL, "msdos", ""},
        {4294967296LL, "msdos", "1 FILE OVER 4 GB — FAT32 DRIVE CAN'T TAKE IT"},
        {4294967296LL, "exfat", ""},
    };
    seatCard();
    QFile big(*deck->card->rootURL + QStringLiteral("/CLIP/C0002.MP4"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.close();
    const QString drive = seat(1, QStringLiteral("FAT"));
    volumes.hideFree = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ASSERT_TRUE(QFile::resize(big.fileName(), c.size)); // sparse: takes no room
        volumes.names = {{drive, c.filesystem}};
        const size_t launched = engine->jobs.size();
        notices.posted.clear();
        // A refusal leaves the knob at rest, so it is armed again before the next press.
        deck->go.arm();
        deck->goPressed();
        // Waits for either outcome, a new job or the knob back at rest, so a wrong result is
        // reported by the checks below and not as a time-out.
        ASSERT_TRUE(pumpUntil([&] { return engine->jobs.size() > launched || deck->go.state() == GoState::rest; }));
        if (c.notice.isEmpty()) {
            EXPECT_EQ(engine->jobs.size(), launched + 1);
            deck->cancelEngineRun();
            // The next case presses GO on the same deck, so the cancelled run has to be fully over
            // first.
            pumpUntil([&] { return !deck->runTaskLive(); });
            continue;
        }
        EXPECT_EQ(notices.lines(), QStringList{c.notice});
        EXPECT_EQ(deck->go.state(), GoState::rest);
        EXPECT_EQ(engine->jobs.size(), launched);
        // The journal is not cleared between cases, and one line in total is expected because one
        // case refuses. The second "FAT" in it is the drive's seated name, not the file system.
        EXPECT_EQ(journal.startingWith(QStringLiteral("GO refused · FAT32")),
                  QStringList{QStringLiteral("GO refused · FAT32 · FAT · 1 file(s) over 4 GB")});
    }
}

TEST_F(Deck, APlanLargerThanADrivesFreeRoomIsRefusedAfterPlanning)
{
    seatCard(0); // the card's clip list knows no size: GO's own room test passes
    seat(1, QStringLiteral("S1"));
    // The size comes from the walk here, not from the card's clip list. The planned bytes exceed
    // 500, so the press is accepted and the plan refused.
    volumes.freeOverride = 500; // bytes
    deck->goPressed();
    ASSERT_TRUE(pumpUntil([&] { return !notices.posted.empty(); }));
    EXPECT_EQ(deck->go.state(), GoState::rest);
    // This refusal names no drive, whereas the test at the press says which drive is short. The
    // wording shows which of the two room checks spoke.
    EXPECT_EQ(notices.lines(), QStringList{QStringLiteral("NOT ENOUGH ROOM")});
    EXPECT_TRUE(engine->jobs.empty());
}

TEST_F(Deck, OnlyCopySlotThreeSeatedGivesOneDestinationOfRoleThree)
{
    seat(3, QStringLiteral("S3"));
    const auto destinations = deck->engineDestinations();
    ASSERT_EQ(destinations.size(), 1u);
    // The role keeps the slot's number, although the drive is the first and only entry of the
    // list. A role taken from the list position would give 1.
    EXPECT_EQ(destinations.front().role.number, 3);
    EXPECT_EQ(destinations.front().seated, *deck->copies[2]->seatedAs) << "the engine learns which drive was seated";
}

// A drive pulled between seating and GO: its mount point stays behind as a
// folder on the disk beneath (an fstab entry, a hand mount), or goes. GO
// refuses as for a drive that is gone, the lane says so, and no run starts.
TEST_F(Deck, GoRefusesACopyThatIsNoLongerTheDriveSeated)
{
    struct Case {
        const char* what;
        std::function<void(Deck&, const QString& folder)> change;
        // The three cases share one notice, so this is what separates them: a drive found to be
        // gone marks its lane, while a seat that has no reading to compare with is refused and its
        // lane left unmarked.
        bool laneMissing; // the lane's verdict becomes the missing drive's
    };
    const Case cases[] = {
        {"another file system at the folder", [](Deck& t, const QString& folder) { t.volumes.pull(folder); }, true},
        {"the folder is gone", [](Deck&, const QString& folder) { QDir(folder).removeRecursively(); }, true},
        {"the seat never read its drive",
         [](Deck& t, const QString&) {
             t.deck->seats.copies[1].edit([](DestinationDrive& drive) { drive.seatedAs.reset(); });
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        deck->seats.copies.clear();
        // The cases use the same folder for slot 2, so a pull recorded by an earlier case would
        // make this seat look gone from the start.
        volumes.pulled.clear();
        notices.posted.clear();
        seatCard();
        seat(1, QStringLiteral("S1"));
        const QString folder = seat(2, QStringLiteral("S2"));
        // The comparison at GO needs the identity read when the drive was seated. Without it the
        // first two cases would be refused for the third one's reason.
        ASSERT_TRUE(deck->copies[1]->seatedAs);
        c.change(*this, folder);
        deck->goPressed();
        background.joinAll();
        main.drain();
        EXPECT_EQ(notices.lines(), QStringList{QStringLiteral("✕ THAT DRIVE ISN'T THERE")});
        EXPECT_EQ(deck->copies[1]->verdict == DriveVerdict::missing(), c.laneMissing);
        EXPECT_FALSE(deck->copies[0]->verdict) << "the drive still there keeps its verdict";
        EXPECT_NE(deck->go.state(), GoState::running);
        EXPECT_TRUE(engine->jobs.empty());
        EXPECT_FALSE(deck->runTaskLive());
        if (c.laneMissing) {
            EXPECT_TRUE(deck->engineDestinations().size() == 2u) << "the lane stays seated";
        }
    }
    EXPECT_TRUE(journal.lines().isEmpty()) << "a GO refusal writes no journal line";
}

// GO pressed a moment after a drive was seated, before the seat's worker has
// read which drive is there: the press waits for that reading instead of
// calling the drive missing, and goes on with it. A reading that finds no
// drive still refuses, and a press called off meanwhile stays off.
TEST_F(Deck, GoWaitsForASeatStillReadingItsDrive)
{
    struct Case {
        const char* what;
        std::function<void(Deck&)> meanwhile;
        // Whether the late reading carries the drive's identity. It also decides the notice: with
        // no drive found the press is refused aloud, while the press stopped beforehand ends in
        // silence even though its drive is there.
        bool foundDrive;
        bool runs;
    };
    const Case cases[] = {
        {"the reading finds no drive", [](Deck&) {}, false, false},
        {"STOP before the reading lands", [](Deck& t) { t.deck->stopRun(); }, true, false},
        {"the reading finds the drive", [](Deck&) {}, true, true}, // last: it leaves a run going
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        deck->seats.copies.clear();
        notices.posted.clear();
        engine->jobs.clear();
        const auto read = pressGoWhileTheSeatReads();
        EXPECT_TRUE(notices.lines().isEmpty()) << "nothing is refused while the seat reads";
        EXPECT_TRUE(engine->jobs.empty());
        c.meanwhile(*this);
        // Plays the part of the seat's worker: the identity and the end of the reading are set in
        // one edit, and only then is the deck told. Told earlier, the waiting press would still
        // find the seat reading.
        deck->seats.copies[0].edit([&](DestinationDrive& drive) {
            drive.seatedAs = c.foundDrive ? read : std::nullopt;
            drive.seatReading = false;
        });
        deck->seatRead();
        if (c.runs) {
            ASSERT_TRUE(pumpUntil([&] { return !engine->jobs.empty(); }));
            EXPECT_TRUE(notices.lines().isEmpty());
            continue;
        }
        background.joinAll();
        main.drain();
        EXPECT_TRUE(engine->jobs.empty());
        EXPECT_NE(deck->go.state(), GoState::running);
        EXPECT_EQ(notices.lines(), c.foundDrive ? QStringList{} : QStringList{QStringLiteral("✕ THAT DRIVE ISN'T THERE")});
    }
}

// ---- the run loop -----------------------------------------------------------------

class Running : public Deck {
protected:
    // ASSERT macros return from the function they stand in, so this has to be void. A failure here
    // ends launch but not the calling test, which goes on and reads the job.
    void launch()
    {
        seatCard();
        one = seat(1, QStringLiteral("S1"));
        deck->goPressed();
        ASSERT_TRUE(pumpUntil([&] { return !engine->jobs.empty(); }));
        // A copy, so the file and destination ids stay at hand whatever later happens to the
        // engine's list. The helpers below use the first file and first destination, hence the
        // check for exactly one file.
        job = engine->jobs.back();
        ASSERT_EQ(job.files.size(), 1u);
    }
    RunSession& run() { return deck->run; }
    // The one file's verified copy on the one drive, then the run's end.
    void pushVerifiedFinish()
    {
        const QUuid file = job.files[0].id;
        const QUuid dest = job.destinations[0].id;
        const auto verified = EngineFileResult::make(file, dest, FileStatus::verified, "0123456789abcdef", {}, {}, 1,
                                                     NameProof::verified, {}, false);
        // The file's result goes out before the finish, and the finish repeats the same result in
        // its summary. The channel stays open; the callers close it themselves when the run is to
        // end.
        push(CopyEvents::FileResult{verified});
        push(CopyEvents::Finished{
            JobResult{{EngineDestinationResult::make(dest, 1, 1, false, false)}, {verified}, false, {}, {}}});
    }
    QString one;
    CopyJob job;
};

TEST_F(Running, ProgressEvery20msReachesTheDeckAboutOnceIn5AndTheLastOneIsNeverLost)
{
    launch();
    std::vector<double> shown;
    // An observer is told of a change, not of the new value, so it reads the fraction itself.
    // Other changes of the knob add repeats, which the set further down removes.
    deck->go.observe([&] { shown.push_back(deck->go.fraction()); });
    push(CopyEvents::Phase{CopyPhase::copying});
    for (int i = 1; i <= 50; ++i) {
        push(CopyEvents::Progress{i / 100.0});
        time.advance(20);
        main.drain();
    }
    // A different kind of event makes the deck show the fraction it was still holding back. The
    // last one pushed is 50/100, hence the 0.5 expected below.
    push(CopyEvents::Landed{job.files[0].id, job.destinations[0].id});
    time.advance(20);
    std::set<double> distinct(shown.begin(), shown.end());
    // Fifty events 20 ms apart span one second. Between 8 and 13 distinct values means about ten
    // updates, one per 100 ms or so; the range leaves room for the starting value and the flushed
    // last one.
    EXPECT_GE(distinct.size(), 8u);
    EXPECT_LE(distinct.size(), 13u);
    EXPECT_DOUBLE_EQ(deck->go.fraction(), 0.5) << "the newest fraction lands before the next event";
}

// A big card's events come faster than one poll should take: the deck takes
// them a slice at a time, with the deck's queue between slices, and the rest
// follows on that queue without waiting for the next poll, to the last event.
TEST_F(Running, ABigBatchOfEventsIsTakenInSlicesToTheLastOne)
{
    launch();
    const QUuid file = job.files[0].id;
    const QUuid dest = job.destinations[0].id;
    // Has to be well above what one poll takes, or the first poll would swallow the batch and the
    // check for a partial count would fail. The landings repeat one file and drive because only
    // their number is counted.
    constexpr int landings = 3000;
    push(CopyEvents::Phase{CopyPhase::copying});
    for (int i = 0; i < landings; ++i)
        push(CopyEvents::Landed{file, dest});
    push(CopyEvents::Progress{0.5});
    pushVerifiedFinish();
    // Closed before the first poll, so the end of the run is already waiting behind the landings.
    // The deck must not take the closed channel for the end while events are still in it.
    engine->channel->finish();
    auto landed = [&] {
        const auto& n = run().laneWritten.get();
        // The lane has no entry until something has landed on it, so an absent key is read as
        // zero.
        const auto it = n.find(dest);
        return it == n.end() ? qint64(0) : it->second;
    };

    time.advance(20); // one poll
    EXPECT_GT(landed(), 0);
    EXPECT_LT(landed(), landings) << "one poll took every event at once";
    EXPECT_EQ(deck->go.state(), GoState::running);

    main.drain(); // the deck's queue only: no later poll
    EXPECT_EQ(landed(), landings);
    // The result and the finish were pushed after the landings, so a verified file and the done
    // state show that the order was kept across the slices.
    EXPECT_EQ(run().verifiedCount(), 1);
    EXPECT_EQ(deck->go.state(), GoState::done);
    EXPECT_EQ(deck->go.phaseWord(), QStringLiteral("COMPLETE"));
}

TEST_F(Running, TheFormatCheckHoldsTheVerdictAtMost20Seconds)
{
    launch();
    // Stays set for the rest of the test: the format check never answers, so the time limit is
    // what releases the verdict.
    deck->seats.unknownSentryPending = true;
    const QUuid file = job.files[0].id;
    const QUuid dest = job.destinations[0].id;
    push(CopyEvents::FileResult{EngineFileResult::make(file, dest, FileStatus::verified, "0123456789abcdef", {}, {}, 1,
                                                      NameProof::verified, {}, false)});
    push(CopyEvents::Finished{JobResult{{EngineDestinationResult::make(dest, 1, 1, false, false)},
                                        {EngineFileResult::make(file, dest, FileStatus::verified, "0123456789abcdef",
                                                                {}, {}, 1, NameProof::verified, {}, false)},
                                        false,
                                        {},
                                        {}}});
    engine->channel->finish();
    // 19000 ms is inside the 20-second limit, and the 1200 ms added next make 20200 ms, just past
    // it. The two steps pin the limit between them.
    time.advance(19000);
    main.drain();
    EXPECT_EQ(deck->go.state(), GoState::running) << "still waiting for the check";
    time.advance(1200);
    main.drain();
    EXPECT_EQ(journal.startingWith(QStringLiteral("VERDICT · ")),
              QStringList{QStringLiteral("VERDICT · the format check hadn't finished — SAFE TO FORMAT withheld")});
    ASSERT_TRUE(deck->run.verdict.get());
    // The file itself verified. The verdict is lowered only because the format was never
    // confirmed, and the run still ends as done.
    EXPECT_EQ(*deck->run.verdict.get(), RunVerdict::formatNotRecognized);
    EXPECT_EQ(deck->go.state(), GoState::done);
}

TEST_F(Running, TheFinishLeavesTheDrivesToAWorker)
{
    launch();
    fakes::HeldBackground held;
    // A deck on a held worker: nothing it hands away runs until the test says.
    RootView slow(services(held), *renamer, engine);
    slow.seats.card = deck->card;
    slow.seats.copies = deck->copies.drives();
    // Handed to the deck directly, without GO's checks or a plan, so the tasks held afterwards
    // come from the run and its finish.
    slow.launchJob(job, engine);
    pushVerifiedFinish();
    engine->channel->finish();
    time.advance(40);
    main.drain();

    // The verdict is on the deck at once; no paper has been written yet.
    EXPECT_EQ(slow.go.state(), GoState::done);
    EXPECT_EQ(slow.go.phaseWord(), QStringLiteral("COMPLETE"));
    EXPECT_FALSE(slow.run.papersFiled.get());
    QDir reports(one);
    // Looks at the disk as well as the deck's own flag, since the point is that the drive has not
    // been touched while the verdict is already showing.
    EXPECT_TRUE(QDir(one).entryList({QStringLiteral("*Receipt.txt")}, QDir::Files).isEmpty());
    ASSERT_FALSE(held.tasks.empty());
    for (auto& task : held.tasks)
        task();
    main.drain();
    EXPECT_TRUE(slow.run.papersFiled.get());
    EXPECT_EQ(slow.run.receiptURLs.get().size(), 1u);
    for (const QString& receipt : slow.run.receiptURLs.get())
        EXPECT_TRUE(QFile::exists(receipt));
}

TEST_F(Running, ALaneIsCalledFullByItsCopySlot)
{
    deck->seats.copies.clear();
    seatCard();
    seat(1, QStringLiteral("S1"));
    seat(3, QStringLiteral("S3"));
    deck->goPressed();
    ASSERT_TRUE(pumpUntil([&] { return !engine->jobs.empty(); }));
    // Index 1 is the second destination of the job but sits in slot 3, and the notice says COPY 3.
    // Counting by position would say COPY 2.
    push(CopyEvents::DestinationFull{engine->jobs.back().destinations[1].id});
    time.advance(20);
    EXPECT_EQ(notices.lines(), QStringList{QStringLiteral("COPY 3 FULL — OTHER DRIVE CONTINUES")});
}

// ---- the run session ---------------------------------------------------------------

TEST(RunSessionRecording, SpeedSamplesFollowTheirPace)
{
    fakes::VirtualTime time;
    fakes::HeldBackground held;
    RunSession run(time, held);
    CopyJob job;
    PlannedFile f;
    f.id = QUuid::createUuid();
    f.sizeBytes = 10000000000LL;
    job.files = {f};
    run.setJob(job);
    run.noteProgress(0.10);
    // The first sample has nothing to be measured against, so it sets the reference and shows no
    // speed.
    EXPECT_EQ(run.liveMBs.get(), 0);
    time.advance(500);
    run.noteProgress(0.14);
    EXPECT_EQ(run.liveMBs.get(), 1600);
    time.advance(400);
    run.noteProgress(0.18);
    // The same step of 0.04 took 400 ms instead of 500, which alone would read 1600 × 500 / 400 =
    // 2000. The value shown is 1880, between the old and the new reading, so the speed is smoothed
    // and does not jump.
    EXPECT_EQ(run.liveMBs.get(), 1880);
    // The lowest speed is the first real reading. The zero from before any speed was known does
    // not count, or it would stay the minimum for the whole run.
    EXPECT_EQ(run.speedLo.get(), 1600);
    EXPECT_EQ(run.speedHi.get(), 1880);
    time.advance(300);
    run.noteProgress(0.50); // too soon: ignored, the reference stays
    EXPECT_EQ(run.liveMBs.get(), 1880);
    // The ignored sample does not move the reference either, so the next accepted one measures
    // from 0.18 over the full time since then.
    EXPECT_DOUBLE_EQ(run.lastSpeedSample()->fraction, 0.18);
}

TEST(RunSessionRecording, LiveManifestsAreRewrittenAtMostEveryTwoSecondsOneAtATime)
{
    fakes::VirtualTime time;
    fakes::HeldBackground held;
    RunSession run(time, held);
    QTemporaryDir drive;
    const QString papers = drive.filePath(QStringLiteral("A001"));
    run.manifestURLs.set({papers + QStringLiteral("/Tolvane Manifest.txt")});
    ManifestWriter::Plan plan;
    plan.root = papers;
    plan.drive = fixtures::seatedAt(drive.path());
    plan.filename = QStringLiteral("Tolvane Manifest.txt");
    run.manifestPlan.assign({plan});
    time.advance(5000);
    run.rewriteManifestsIfDue();
    time.advance(1000);
    // One second after the first rewrite was queued, so this call adds no task.
    run.rewriteManifestsIfDue();
    EXPECT_EQ(held.tasks.size(), 1u);
    time.advance(1500);
    run.rewriteManifestsIfDue(); // due, but the first is still in flight
    EXPECT_EQ(held.tasks.size(), 1u);
    // The attempt that found a rewrite in flight does not use up its turn: the mark stands at the
    // distant past. That is why the call after the first rewrite ends queues a second one although
    // the clock has not moved.
    EXPECT_EQ(run.manifestRewriteAt.get(), RunSession::distantPast());
    // The generation moves on: the waiting rewrite writes nothing.
    ManifestRewriteGate::shared().raise();
    held.tasks.front()();
    EXPECT_FALSE(QFileInfo::exists(papers));
    // The count falls even though the rewrite wrote nothing. If it stayed up, the following
    // rewrites would be held back as if one were still in flight.
    EXPECT_EQ(ManifestRewriteGate::shared().inFlight(), 0);
    run.rewriteManifestsIfDue();
    // The held list keeps the tasks that have already run, so its size is the number queued so far
    // and its last entry is the newest rewrite.
    EXPECT_EQ(held.tasks.size(), 2u);
    held.tasks.back()();
    EXPECT_TRUE(QFileInfo::exists(papers + QStringLiteral("/Tolvane Manifest.txt")));
    // A new plan is what the next rewrite writes, never the one read before.
    plan.filename = QStringLiteral("Tolvane Manifest 2.txt");
    run.manifestPlan.assign({plan});
    time.advance(2500);
    run.rewriteManifestsIfDue();
    ASSERT_EQ(held.tasks.size(), 3u);
    held.tasks.back()();
    EXPECT_TRUE(QFileInfo::exists(papers + QStringLiteral("/Tolvane Manifest 2.txt")));
}

// The rewrites keep their own table of states. The deck's table is never
// shared with one (the deck's next stamp would copy it whole), and every
// rewrite still writes each file's last state, across a new run's restart.
TEST(RunSessionRecording, RewritesWriteEveryLastStateWithoutSharingTheDecksTable)
{
    fakes::VirtualTime time;
    fakes::HeldBackground held;
    RunSession run(time, held);
    QTemporaryDir drive;
    const QUuid lane = QUuid::createUuid();
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    ManifestWriter::Plan plan;
    // The states are keyed by file and destination together. This id has to be the one used in the
    // keys below, or the rewrite would find no state for its lines.
    plan.destinationID = lane;
    plan.root = drive.filePath(QStringLiteral("A001"));
    plan.drive = fixtures::seatedAt(drive.path());
    plan.filename = QStringLiteral("Tolvane Manifest.txt");
    plan.lines = {{a, QStringLiteral("a.jpg")}, {b, QStringLiteral("b.jpg")}, {c, QStringLiteral("c.jpg")}};
    const QString manifest = plan.root + u'/' + plan.filename;
    run.manifestURLs.set({manifest});
    run.manifestPlan.assign({plan});
    const auto key = [&](const QUuid& file) { return EngineFileResult::key(file, lane); };
    // Gives empty text when the manifest cannot be opened. An absent phrase would then prove
    // nothing, so the negative checks below stand beside positive ones on the same manifest.
    const auto written = [&] {
        QFile file(manifest);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // The 2500 ms step is past the two-second pace, so a rewrite is due on each call. Qt
    // containers share their data until one side writes; isDetached holds only while no other copy
    // shares it, and a shared table would be copied in full at the next stamp.
    const auto rewrite = [&] {
        time.advance(2500);
        const size_t before = held.tasks.size();
        run.rewriteManifestsIfDue();
        EXPECT_EQ(held.tasks.size(), before + 1);
        // The rewrite under way holds no share of the deck's table.
        EXPECT_TRUE(run.manifestStates.get().isDetached());
    };

    run.stampManifestState(key(a), QStringLiteral("copying"));
    run.stampManifestState(key(b), QStringLiteral("copying"));
    rewrite();
    // Stamped while the rewrite waits for its worker: it writes it.
    run.stampManifestState(key(a), QStringLiteral("✓ verified"));
    held.tasks.back()();
    EXPECT_TRUE(written().contains(QStringLiteral("a.jpg · ✓ verified")));
    EXPECT_TRUE(written().contains(QStringLiteral("b.jpg · copying")));
    // A file without a state has no separator after its name, so searching for the name with the
    // dot tells an unstamped line from a stamped one.
    EXPECT_FALSE(written().contains(QStringLiteral("c.jpg ·")));
    run.stampManifestState(key(c), QStringLiteral("copied — verify pending"));
    rewrite();
    held.tasks.back()();
    // Only c was stamped since the last rewrite, yet a and b keep their states. The rewrites carry
    // earlier states forward and do not write just what changed.
    EXPECT_TRUE(written().contains(QStringLiteral("a.jpg · ✓ verified")));
    EXPECT_TRUE(written().contains(QStringLiteral("b.jpg · copying")));
    EXPECT_TRUE(written().contains(QStringLiteral("c.jpg · copied — verify pending")));

    // A new run starts from an empty table: nothing of the run before stays.
    ManifestRewriteGate::shared().raise();
    // The deck's table is emptied after the generation has moved on. The rewrites' own table has
    // to start afresh with it; otherwise the verified mark of a would appear in the new run's
    // manifest.
    run.manifestStates.set({});
    run.stampManifestState(key(b), QStringLiteral("copying"));
    rewrite();
    held.tasks.back()();
    EXPECT_FALSE(written().contains(QStringLiteral("a.jpg ·")));
    EXPECT_TRUE(written().contains(QStringLiteral("b.jpg · copying")));
    EXPECT_FALSE(written().contains(QStringLiteral("c.jpg ·")));
    EXPECT_EQ(run.manifestStates.get().size(), 1);
}

// A launch's worker makes the job's lookups; the deck takes them over as
// they are, and they read the same as those made on the spot.
TEST(RunSessionRecording, APreparedJobReadsTheSameAsOneSetOnTheSpot)
{
    fakes::VirtualTime time;
    fakes::HeldBackground held;
    CopyJob job;
    const QUuid shared = QUuid::createUuid();
    for (int i = 0; i < 4; ++i) {
        PlannedFile f;
        f.id = i < 2 ? shared : QUuid::createUuid(); // the first of a shared id stays
        f.sizeBytes = 100 + i;
        // The doubled slash makes the raw path differ from its cleaned form, so the two indexes
        // hold different keys. The file with i = 2 is later looked up under the single-slash path.
        f.sourceURL = QStringLiteral("/card/DCIM//A%1.JPG").arg(i);
        job.files.push_back(f);
    }
    RunSession onTheSpot(time, held), prepared(time, held);
    onTheSpot.setJob(job);
    // An observer of the files reads the index of this plan, never the last.
    std::vector<qsizetype> seen;
    // Reads the path index from inside the notification, which fixes an order within setJob: the
    // index must be in place before observers of the files are told. Four files with three
    // distinct ids give 3.
    prepared.fileByID.observe([&] { seen.push_back(prepared.pathIndex().pathsOf.size()); });
    RunSession::PreparedJob made = RunSession::prepare(job);
    // Taken before the prepared job is moved. Moving a shared pointer leaves the object where it
    // is, so an equal address afterwards proves that no second copy was made.
    const CopyJob* forWorkers = made.shared.get();
    prepared.setJob(std::move(made));
    EXPECT_EQ(seen, std::vector<qsizetype>{3});
    // The finish's workers hold the launch's own copy, not one made at the finish.
    EXPECT_EQ(prepared.sharedJob().get(), forWorkers);
    EXPECT_EQ(prepared.sharedJob()->files, job.files);
    EXPECT_EQ(prepared.job()->files, onTheSpot.job()->files);
    EXPECT_EQ(prepared.totalBytes.get(), onTheSpot.totalBytes.get());
    EXPECT_EQ(prepared.fileByID.get(), onTheSpot.fileByID.get());
    // Files 0 and 1 share an id and have sizes 100 and 101. The size of 100 shows that the later
    // file did not replace the first.
    EXPECT_EQ(prepared.fileByID.get().at(shared).sizeBytes, 100);
    EXPECT_EQ(prepared.pathIndex().pathsOf, onTheSpot.pathIndex().pathsOf);
    EXPECT_EQ(prepared.pathIndex().byClean, onTheSpot.pathIndex().byClean);
    EXPECT_EQ(prepared.pathIndex().byRaw, onTheSpot.pathIndex().byRaw);
    EXPECT_EQ(prepared.pathIndex().byClean.value(QStringLiteral("/card/DCIM/A2.JPG")).size(), 1u);
    // A later plan set on the spot is indexed again.
    job.files.resize(1);
    prepared.setJob(job);
    EXPECT_EQ(seen, (std::vector<qsizetype>{3, 1}));
    ASSERT_NE(prepared.sharedJob(), nullptr);
    EXPECT_EQ(prepared.sharedJob()->files, job.files);
    prepared.setJob(std::nullopt);
    EXPECT_EQ(prepared.sharedJob(), nullptr);
}

TEST(RunSessionRecording, CountsAndCauses)
{
    fakes::VirtualTime time;
    fakes::HeldBackground held;
    RunSession run(time, held);
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid(), d = QUuid::createUuid();
    run.verifiedFileIDs.set({a, b, c});
    run.flaggedFileIDs.set({b, d});
    // b is both verified and flagged, and being flagged takes it out of the count, which leaves a
    // and c.
    EXPECT_EQ(run.verifiedCount(), 2);

    int told = 0;
    run.verifiedFileIDs.observe([&] { ++told; });
    // Setting an equal value tells nobody. Observers may therefore rely on a notification meaning
    // that the value differs.
    run.verifiedFileIDs.set({a, b, c});
    EXPECT_EQ(told, 0);
    run.verifiedFileIDs.set({a, b, c, d});
    EXPECT_EQ(told, 1);

    const QUuid dest = QUuid::createUuid();
    JobResult result;
    result.destinations = {EngineDestinationResult::make(dest, 0, 2, false, false)};
    result.files = {EngineFileResult::plain(a, dest, FileStatus::flagged, "Checksum mismatch — drive 1", 3),
                    EngineFileResult::plain(b, dest, FileStatus::flagged, "Checksum mismatch — drive 1", 3)};
    run.result.assign(result);
    EXPECT_EQ(run.failureCause(false), QStringLiteral("Checksum mismatch"));
    // The mismatch is the same but the drive differs. Causes are compared by their whole text and
    // the part after the dash is dropped only for showing, so two drives give two causes and the
    // answer points to the report.
    result.files.push_back(EngineFileResult::plain(c, dest, FileStatus::flagged, "Checksum mismatch — drive 2", 3));
    run.result.assign(result);
    EXPECT_EQ(run.failureCause(false), QStringLiteral("See report"));
}

// ---- words and records ---------------------------------------------------------------

TEST(RunWords, PhrasesKeepWithin52Characters)
{
    EXPECT_EQ(RunPhrases::notEnoughRoom(QStringLiteral("Shuttle")), QStringLiteral("NOT ENOUGH ROOM ON SHUTTLE"));
    // The fixed words take 19 characters, so 40 more make 59. The phrase is cut to 51 characters
    // plus the ellipsis, which counts towards the 52.
    const QString cut = RunPhrases::notEnoughRoom(QString(40, u'x'));
    EXPECT_EQ(cut.size(), 52);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("…")));
    EXPECT_EQ(RunPhrases::fat32(1), QStringLiteral("1 FILE OVER 4 GB — FAT32 DRIVE CAN'T TAKE IT"));
    EXPECT_EQ(RunPhrases::fat32(3), QStringLiteral("3 FILES OVER 4 GB — FAT32 DRIVE CAN'T TAKE THEM"));
    // The second number is the count of drives still copying. With none left the phrase tells what
    // to do next; with more it says that the run goes on.
    EXPECT_EQ(RunPhrases::driveFull(1, 0), QStringLiteral("COPY 1 FULL — FREE SPACE, THEN GO"));
    EXPECT_EQ(RunPhrases::driveFull(2, 2), QStringLiteral("COPY 2 FULL — OTHERS CONTINUE"));
    EXPECT_EQ(RunPhrases::countPhrase(2, QStringLiteral("SOURCE FOLDER")), QStringLiteral("2 SOURCE FOLDERS"));
}

TEST(RunWords, FinishAnnouncementsSayWhatTheRunLeft)
{
    using namespace RunAnnouncements;
    const auto papers = [](qint64 files, qint64 verified, RunVerdict verdict, qint64 drives, bool card,
                           qint64 refusedTakes = 0) {
        PapersLine line;
        line.files = files;
        line.verified = verified;
        line.verdict = verdict;
        line.drives = drives;
        line.sourceIsCard = card;
        line.refusedTakes = refusedTakes;
        return fromPapers(line);
    };
    // The same verdict reads differently by the number of drives: with one copy the card is called
    // verified, and the words "Safe to format" appear only from two drives on.
    EXPECT_EQ(papers(12, 12, RunVerdict::safeToFormat, 1, true),
              (Announcement{"Offload complete", "12 files verified across 1 drive. Card verified."}));
    EXPECT_EQ(papers(12, 12, RunVerdict::safeToFormat, 2, true),
              (Announcement{"Offload complete", "12 files verified across 2 drives. Safe to format."}));
    // A source that is not a card gets no closing sentence about the card or formatting, even with
    // two drives.
    EXPECT_EQ(papers(1, 1, RunVerdict::verifiedCopy, 2, false),
              (Announcement{"Offload complete", "1 file verified across 2 drives."}));
    // The number that failed is worked out from the papers: 40 files less 37 verified gives 3.
    EXPECT_EQ(papers(40, 37, RunVerdict::didNotVerify, 2, true),
              (Announcement{"Offload finished — check flagged files",
                            "3 files didn't verify (check flagged files). Review the report before formatting."}));
    EXPECT_EQ(papers(5, 5, RunVerdict::formatNotRecognized, 2, false),
              (Announcement{"Offload finished — check flagged files",
                            "KEEP CARD — UNRECOGNIZED FORMAT — keep the originals until your edit app confirms the "
                            "copies."}));
    // Every file verified, and only takes the rewrap refused hold the source:
    // what happened to them and the word that keeps it, from the papers and
    // from the session alike.
    const Announcement heldCard{"Offload finished — a take went out as its originals",
                                "KEEP THE CARD — COPY VERIFIED, A TAKE NOT REWRAPPED."};
    const Announcement heldFolder{"Offload finished — 2 takes went out as their originals",
                                  "KEEP THE ORIGINALS — COPY VERIFIED, 2 TAKES NOT REWRAPPED."};
    // Verified equals files here, so nothing failed to verify. The refused takes explain the
    // verdict, and the text must not send the reader looking for flagged files.
    EXPECT_EQ(papers(4, 4, RunVerdict::didNotVerify, 2, true, 1), heldCard);
    EXPECT_EQ(papers(4, 4, RunVerdict::didNotVerify, 2, false, 2), heldFolder);
    SessionFacts held;
    held.verified = 4;
    // The flag for keeping the card is left at its default, which gives the card wording. It is
    // turned off further down for the wording about originals.
    held.verdict = RunVerdict::didNotVerify;
    held.refusedTakes = 1;
    EXPECT_EQ(fromSession(held), heldCard);
    held.refusedTakes = 2;
    held.keepTheCard = false;
    EXPECT_EQ(fromSession(held), heldFolder);
    EXPECT_EQ(keepHeadline(RunVerdict::didNotVerify, {1, true}), QStringLiteral("KEEP THE CARD — A TAKE NOT REWRAPPED"));
    EXPECT_EQ(keepHeadline(RunVerdict::didNotVerify), QStringLiteral("CHECK FLAGGED FILES"));
    SessionFacts failed;
    failed.flagged = 1;
    EXPECT_EQ(fromSession(failed).body, QStringLiteral("1 file didn't verify. Review the report before formatting."));
    // The cause is stored with a capital and put in lower case inside the brackets, where it
    // stands in mid-sentence.
    failed.failureCause = QStringLiteral("Disk full");
    EXPECT_EQ(fromSession(failed).body,
              QStringLiteral("1 file didn't verify (disk full). Review the report before formatting."));

    // Commas, semicolons and line breaks separate recipients. Pieces are trimmed and empty ones
    // dropped, while a space inside a number stays.
    EXPECT_EQ(recipients(QStringLiteral(", 555 0100 ;\n\n")), QStringList{QStringLiteral("555 0100")});

    PapersLine line;
    line.files = 12;
    line.verified = 11;
    line.verdict = RunVerdict::didNotVerify;
    line.sourceWord = QStringLiteral("CARD");
    line.cardLabel = QStringLiteral("A · A001");
    line.bytes = 1500000000;
    line.driveNames = {QStringLiteral("SHUTTLE 1"), QStringLiteral("SHUTTLE 2")};
    // Built in the system's time zone, so the local time in the message is 9:05 PM on whatever
    // machine runs the test.
    line.finishedAt = QDateTime(QDate(2025, 4, 3), QTime(21, 5), QTimeZone::systemTimeZone());
    // The flagged line comes from 12 files less 11 verified, and 1500000000 bytes read as 1.5 GB
    // because sizes are counted in powers of ten.
    EXPECT_EQ(messageBody(line, {}).split(u'\n'),
              (QStringList{"TOLVANE · MEDIA VERIFICATION", "Apr 3, 2025 · 9:05 PM", "Card: A · A001",
                           "Files: 11 verified", "Size: 1.5 GB", "Drives: SHUTTLE 1 · SHUTTLE 2",
                           "Flagged: 1 file did not verify", "Verdict: KEEP THE CARD — review the report",
                           "Receipt: Reports folder on every drive"}));
    line.verified = 12;
    line.verdict = RunVerdict::safeToFormat;
    line.driveNames = {QStringLiteral("SHUTTLE 1")};
    // The line breaks on both sides make this match a whole line, so "Drives:" or a second name
    // after the first would fail.
    EXPECT_TRUE(messageBody(line, {}).contains(QStringLiteral("\nDrive: SHUTTLE 1\n")));
    EXPECT_TRUE(messageBody(line, {}).contains(QStringLiteral("\nVerdict: CARD VERIFIED ✓\n")));
}

TEST(RunWords, AnUnknownReportModeGivesThePdf)
{
    EXPECT_EQ(reportModeFrom(std::nullopt), ReportMode::pdf);
    EXPECT_EQ(reportModeFrom(QStringLiteral("pdf")), ReportMode::pdf);
    EXPECT_EQ(reportModeFrom(QStringLiteral("html")), ReportMode::html);
    EXPECT_EQ(reportModeFrom(QStringLiteral("both")), ReportMode::both);
    // The match is exact: neither the capitals nor the trailing space are forgiven, so this falls
    // back to pdf like any other unknown word.
    EXPECT_EQ(reportModeFrom(QStringLiteral("HTML ")), ReportMode::pdf);
    EXPECT_EQ(reportModeFrom(QStringLiteral("")), ReportMode::pdf);
}

TEST(RunWords, LedgerRowsTakeTheirStatusFromEveryDrive)
{
    CopyJob job;
    // Only the records are made: no drive was seated for them.
    const EngineDestination d1(QUuid::createUuid(), DestinationRole{1}, QStringLiteral("ONE"), std::nullopt, DriveIdentity{});
    const EngineDestination d2(QUuid::createUuid(), DestinationRole{2}, QStringLiteral("TWO"), std::nullopt, DriveIdentity{});
    job.destinations = {d1, d2};
    struct Case {
        const char* what;
        std::vector<std::pair<int, FileStatus>> results; // drive 1 or 2
        QString status;
        QString names;
    };
    // The less favourable status wins: flagged over verified, and didn't fit over skipped. A drive
    // without a result is left out of both status and names, but a file with no result at all
    // counts as flagged, so it is not passed over in silence.
    const Case cases[] = {
        {"verified everywhere", {{1, FileStatus::verified}, {2, FileStatus::verified}}, "verified", "ONE · TWO"},
        {"flagged on one", {{1, FileStatus::verified}, {2, FileStatus::flagged}}, "flagged", "ONE · TWO"},
        {"skipped and didn't fit", {{1, FileStatus::skipped}, {2, FileStatus::didntFit}}, "didntFit", "ONE · TWO"},
        {"skipped everywhere", {{1, FileStatus::skipped}, {2, FileStatus::skipped}}, "skipped", "ONE · TWO"},
        {"verified on one, nothing on the other", {{1, FileStatus::verified}}, "verified", "ONE"},
        {"no result", {}, "flagged", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlannedFile f;
        f.id = QUuid::createUuid();
        f.original = QStringLiteral("CLIP/C0001.MP4");
        f.sizeBytes = 7;
        job.files = {f};
        std::vector<EngineFileResult> results;
        for (const auto& [drive, status] : c.results)
            results.push_back(EngineFileResult::make(f.id, drive == 1 ? d1.id : d2.id, status,
                                                     status == FileStatus::verified ? "00000000000000aa" : "", {}, {},
                                                     1, NameProof::verified, {}, false));
        // The prefix goes in front of the file's own path to make the row's path. The last
        // argument holds both drive names in each case, yet a row names only the drives that gave
        // a result.
        const auto rows = RunRecords::ledgerFileRows(job, results, QStringLiteral("DCIM/"), QStringLiteral("ONE · TWO"));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].status, c.status);
        EXPECT_EQ(rows[0].destNames, c.names);
        EXPECT_EQ(rows[0].relPath, QStringLiteral("DCIM/CLIP/C0001.MP4"));
    }
}

TEST(RunWords, PlannedCopiesMustStayUnderTheirDriveOnceNormalised)
{
    const EngineDestination d = fixtures::seatedDestination(DestinationRole{1}, QStringLiteral("ONE"),
                                                            QStringLiteral("/media/ONE"));
    // An output has to lie strictly beneath the drive's root once dots and doubled slashes are
    // resolved. Stepping up inside the drive is fine. ONE2 shares the root's letters but is
    // another folder, the root itself is no place for a file, and a relative path belongs to no
    // drive.
    const struct {
        QString output;
        bool stray;
    } cases[] = {
        {"/media/ONE/A001/C0001.MP4", false},
        {"/media/ONE//A001/./C0001.MP4", false},
        {"/media/ONE/A001/../C0001.MP4", false},
        {"/media/ONE/../TWO/C0001.MP4", true},
        {"/media/ONE2/C0001.MP4", true},
        {"/media/ONE", true},
        {"A001/C0001.MP4", true},
    };
    for (const auto& c : cases) {
        CopyJob job;
        job.destinations = {d};
        PlannedFile f;
        // Outputs are keyed by destination id, so the path is judged against the root of that very
        // drive.
        f.outputs[d.id] = c.output;
        job.files = {f};
        EXPECT_EQ(RunRecords::strayOutput(job).has_value(), c.stray) << c.output.toStdString();
    }
}

} // namespace
