/*
 * Checks the deck's words, marks, lanes and estimates as plain functions of a DeckSnapshot: each
 * table row starts from a blank snapshot, changes a few fields and compares the text, ink or
 * number that comes out. Later fixtures drive the parts that act, namely lane seating and
 * ejecting, drive-health checks and speed sightings, with fake queues, clocks and journals. In
 * those, work is queued first and takes effect when the test drains the queue or moves the clock,
 * so the order of these calls is part of what is checked.
 */
#include "Fakes.h"
#include "RunFakes.h"
#include "app/words/DeckPhrases.h"
#include "app/deck/DeckSnapshot.h"
#include "app/deck/DeckWords.h"
#include "app/deck/DriveHealthCheck.h"
#include "app/deck/LaneActions.h"
#include "app/deck/RunTimeEstimate.h"
#include "app/deck/SpeedSightings.h"
#include "recognition/CardKind.h"
#include "foundation/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <functional>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::deck;

namespace {

// A fixed moment in UTC used as the snapshots' present. Rows place other times around it, such as
// a run that ended 30 seconds ago, so the results do not depend on the machine's clock.
const QDateTime t0 = QDateTime(QDate(2026, 5, 4), QTime(10, 0), Qt::UTC);

// Builds a drive whose path and volume are both made from its name, so two drives of the same name
// share a volume path and can be told apart only by id or UUID. A write speed of 0 stands for a
// drive that has not been measured, which the run-time estimate leaves out.
DestinationDrive drive(const QString& name, double freeGB, qint64 writeMBs = 0,
                       std::optional<QString> uuid = std::nullopt)
{
    DestinationDrive d;
    d.name = name;
    d.path = QStringLiteral("/media/crew/") + name;
    d.volumeURL = d.path;
    d.totalGB = 2000;
    d.freeGB = freeGB;
    d.writeSpeedMBs = writeMBs;
    d.volumeUUID = std::move(uuid);
    return d;
}

// The default card holds 40 GB in 100 clips. Each call makes a new id but keeps the same cardID,
// so one physical card seen twice and two different seatings can both be played.
CardFacts card(double gb = 40, qint64 clips = 100)
{
    CardFacts c;
    c.id = QUuid::createUuid();
    c.cardID = QStringLiteral("CARD-A001");
    c.name = QStringLiteral("A001");
    c.folderName = QStringLiteral("A001");
    c.clipCount = clips;
    c.clipsGB = gb;
    return c;
}

// Everything but the clock keeps its default, so a row's result comes from the fields that the row
// itself sets.
DeckSnapshot blank()
{
    DeckSnapshot s;
    s.now = t0;
    return s;
}

// A finished run to the seated drives, every file planned at sizeBytes, with
// the given files left unverified on the given destinations.
struct RunBuild {
    // Held by reference: even a temporary RunBuild leaves its changes in the caller's snapshot. A
    // run that is to have failures needs a named RunBuild, because fail looks up the file ids that
    // job stored in it.
    DeckSnapshot& s;
    std::vector<QUuid> files = {};
    // Takes the destinations from the first lanes in order, so destinations may not exceed the
    // three lanes. An empty lane gets a random id, which stands for a drive that no lane holds.
    // Seat the drives before calling this: the ids are copied now, and a drive swapped in
    // afterwards counts as a different one.
    void job(int destinations, int fileCount, qint64 sizeBytes)
    {
        s.jobPresent = true;
        s.jobFileCount = fileCount;
        for (int i = 0; i < destinations; ++i)
            s.jobDestinations.push_back(s.copies[i] ? s.copies[i]->id : QUuid::createUuid());
        // A planned size is stored for each file, including those that verify. The shortfall sums
        // use the sizes of the files listed as unverified, which fail adds later.
        for (int i = 0; i < fileCount; ++i) {
            files.push_back(QUuid::createUuid());
            s.unverifiedSizes[files.back()] = sizeBytes;
        }
        s.goState = GoState::done;
        s.resultPresent = true;
        s.resultClean = true;
    }
    // Marks one file as missing on one destination. Both arguments are indexes into what job made,
    // so job has to run first. The reason matters to the words: "Disk full" leads to a shortfall
    // or a ready line, other reasons to a fault.
    void fail(int destination, int file, const QString& reason = QStringLiteral("Disk full"))
    {
        s.unverified.push_back({files[file], s.jobDestinations[destination], FileStatus::flagged, reason});
        s.resultClean = false;
        // Set to 1 however many files fail, so rows must not read a true count out of it.
        s.flaggedCount = 1;
    }
};

} // namespace

// ---- whole scenarios ------------------------------------------------------------------

TEST(DeckWordsTest, ScenarioTable)
{
    // One setup is checked against four outputs at once: the card headline, the run status line,
    // the recall line and the knob's word. An empty DeckWord means that the line must stay silent,
    // which is as much a part of the rule as the text.
    struct Scenario {
        const char* what;
        std::function<void(DeckSnapshot&)> make;
        DeckWord headline, status, recall;
        QString knob;
    };
    const DeckWord none{};
    const Scenario scenarios[] = {
        {"no card, no drive", [](DeckSnapshot&) {},
         {QStringLiteral("WAITING FOR CARD"), DeckInk::secondaryInk}, none, none, QStringLiteral("GO")},
        {"card, no drive", [](DeckSnapshot& s) { s.card = card(); },
         {QStringLiteral("DROP A DRIVE"), DeckInk::secondaryInk}, none, none, QStringLiteral("GO")},
        {"clean run",
         [](DeckSnapshot& s) {
             s.card = card();
             s.copies[0] = drive(QStringLiteral("SHUTTLE"), 500);
             // A clean run judged safe to format leaves all three lines empty. The rows after it
             // keep the same clean copy and change the verdict, which alone brings up a headline.
             RunBuild{s}.job(1, 10, 1000);
             s.verdict = RunVerdict::safeToFormat;
             s.verifiedCount = 10;
         },
         none, none, none, QStringLiteral("GO")},
        {"clean run, a drive read back through its software",
         [](DeckSnapshot& s) {
             s.card = card();
             s.copies[0] = drive(QStringLiteral("SHUTTLE"), 500);
             s.copies[1] = drive(QStringLiteral("EXFAT"), 500);
             RunBuild{s}.job(2, 10, 1000);
             // The id has to be that of a seated drive. It goes with the verifiedCopy verdict, and
             // the headline then names the weaker kind of check in amber.
             s.laneThroughDriver = {s.copies[1]->id};
             s.verdict = RunVerdict::verifiedCopy;
             s.verifiedCount = 10;
         },
         {QStringLiteral("COPY VERIFIED — CHECKED THROUGH THE DRIVE'S SOFTWARE"), DeckInk::amber}, none, none,
         QStringLiteral("GO")},
        {"clean run, kept card",
         [](DeckSnapshot& s) {
             s.card = card();
             s.copies[0] = drive(QStringLiteral("SHUTTLE"), 500);
             RunBuild{s}.job(1, 10, 1000);
             s.verdict = RunVerdict::formatNotRecognized;
         },
         {QStringLiteral("KEEP THE CARD — UNRECOGNIZED FORMAT"), DeckInk::amber}, none, none, QStringLiteral("GO")},
        {"three lanes, copy 2 full, 10.1 GB free",
         [](DeckSnapshot& s) {
             s.card = card();
             // Ten files of 1 GB are missing from copy 2. With 2 % in hand they need 10.2 GB, so
             // 10.1 GB free is short by 0.1 GB, shown as ~100 MB.
             s.copies = {drive(QStringLiteral("A"), 500), drive(QStringLiteral("B"), 10.1),
                         drive(QStringLiteral("C"), 500)};
             RunBuild r{s};
             r.job(3, 10, 1'000'000'000);
             for (int f = 0; f < 10; ++f)
                 r.fail(1, f);
         },
         {QStringLiteral("COPY 2 SHORT ~100 MB — FREE SPACE, THEN RESUME"), DeckInk::alarmRed}, none, none,
         QStringLiteral("GO")},
        {"three lanes, copy 2 full, 10.2 GB free",
         [](DeckSnapshot& s) {
             s.card = card();
             // The same run with exactly the 10.2 GB it needs: an equal amount counts as enough,
             // so the line turns from short to ready.
             s.copies = {drive(QStringLiteral("A"), 500), drive(QStringLiteral("B"), 10.2),
                         drive(QStringLiteral("C"), 500)};
             RunBuild r{s};
             r.job(3, 10, 1'000'000'000);
             for (int f = 0; f < 10; ++f)
                 r.fail(1, f);
         },
         {QStringLiteral("COPY 2 READY — RESUME FINISHES IT"), DeckInk::amber}, none, none, QStringLiteral("GO")},
        {"AUTO waits for the next card",
         [](DeckSnapshot& s) {
             // The chain is on and no card is seated, so the headline keeps its ordinary waiting
             // words while the status line speaks for AUTO.
             s.autoOn = s.autoChain = true;
             s.copies[0] = drive(QStringLiteral("SHUTTLE"), 500);
         },
         {QStringLiteral("WAITING FOR CARD"), DeckInk::secondaryInk},
         {QStringLiteral("AUTO · INSERT THE NEXT CARD"), DeckInk::deepGreen}, none, QStringLiteral("GO")},
        {"AUTO ready to start",
         [](DeckSnapshot& s) {
             s.autoOn = true;
             s.card = card();
             s.goState = GoState::armed;
             s.copies[0] = drive(QStringLiteral("SHUTTLE"), 500);
         },
         none, {QStringLiteral("READY · GO STARTS AUTO"), DeckInk::deepGreen}, none, QStringLiteral("GO")},
        {"AUTO with no room does not promise a start",
         [](DeckSnapshot& s) {
             s.autoOn = true;
             s.card = card();
             s.goState = GoState::armed;
             // The card needs 40 GB and the drive has 5. The room warning takes the recall line,
             // and the status line drops its promise that GO starts AUTO.
             s.copies[0] = drive(QStringLiteral("SHUTTLE"), 5);
         },
         none, none, {QStringLiteral("NOT ENOUGH ROOM ON 1 DRIVE"), DeckInk::amber}, QStringLiteral("GO")},
        {"a stopped job",
         [](DeckSnapshot& s) {
             s.card = card();
             s.copies[0] = drive(QStringLiteral("SHUTTLE"), 500);
             s.jobPresent = true;
             s.jobFileCount = 100;
             s.verifiedCount = 40;
             // This marks a job that can be taken up again. With a drive seated it turns the
             // knob's word into RESUME; the later row with all slots empty keeps the STOPPED line
             // but leaves the knob at GO.
             s.startsFresh = false;
             s.folderSteppedAside = QStringLiteral("_2"); // the stopped line wins over the clash
         },
         none, none, {QStringLiteral("STOPPED · 40 OF 100 VERIFIED"), DeckInk::amber}, QStringLiteral("RESUME")},
        {"a RESUME stopped again counts the proofs it took up",
         [](DeckSnapshot& s) {
             s.card = card();
             s.copies[0] = drive(QStringLiteral("SHUTTLE"), 500);
             s.jobPresent = true;
             s.jobFileCount = 6;
             s.verifiedCount = 1;
             // The line shows 2, not the 1 verified this time and not their sum of 3, so proofs
             // taken up from the earlier run are not counted twice.
             s.jobProvenCount = 2;
             s.startsFresh = false;
         },
         none, none, {QStringLiteral("STOPPED · 2 OF 6 VERIFIED"), DeckInk::amber}, QStringLiteral("RESUME")},
        {"papers owed with no card",
         [](DeckSnapshot& s) { s.papersOwedTo = {QStringLiteral("VAULT")}; },
         {QStringLiteral("PAPERS OWED TO VAULT — REMOUNT IT"), DeckInk::amber}, none, none, QStringLiteral("GO")},
        {"papers owed with a card and no drive",
         [](DeckSnapshot& s) {
             s.card = card();
             // Papers owed win over the request to drop a drive. Across these rows they give way
             // to a card being read and to the plan of a seated card, and come back once the run
             // has ended.
             s.papersOwedTo = {QStringLiteral("VAULT")};
         },
         {QStringLiteral("PAPERS OWED TO VAULT — REMOUNT IT"), DeckInk::amber}, none, none, QStringLiteral("GO")},
        {"papers owed while a card is read",
         [](DeckSnapshot& s) {
             s.card = card();
             s.scanning = true;
             s.papersOwedTo = {QStringLiteral("VAULT")};
         },
         {QStringLiteral("READING CARD"), DeckInk::faintInk}, none, none, QStringLiteral("GO")},
        {"papers owed with a card seated and its plan",
         [](DeckSnapshot& s) {
             s.card = card();
             s.copies[0] = drive(QStringLiteral("SHUTTLE"), 500);
             // With a plan on show the debt is held back, so the operator sees what GO will do
             // with this card first.
             s.cardActionHeadline = QStringLiteral("VIDEO CARD · 3 CLIPS → COPY");
             s.papersOwedTo = {QStringLiteral("VAULT")};
         },
         {QStringLiteral("VIDEO CARD · 3 CLIPS → COPY"), DeckInk::secondaryInk}, none, none, QStringLiteral("GO")},
        {"papers owed after a clean run",
         [](DeckSnapshot& s) {
             s.card = card();
             s.copies[0] = drive(QStringLiteral("SHUTTLE"), 500);
             RunBuild{s}.job(1, 10, 1000);
             s.verdict = RunVerdict::safeToFormat;
             s.verifiedCount = 10;
             s.papersOwedTo = {QStringLiteral("VAULT")};
         },
         {QStringLiteral("PAPERS OWED TO VAULT — REMOUNT IT"), DeckInk::amber}, none, none, QStringLiteral("GO")},
        {"a stopped job with every slot empty",
         [](DeckSnapshot& s) {
             s.card = card();
             s.jobPresent = true;
             s.jobFileCount = 100;
             s.verifiedCount = 40;
             s.startsFresh = false;
         },
         {QStringLiteral("DROP A DRIVE"), DeckInk::secondaryInk}, none,
         {QStringLiteral("STOPPED · 40 OF 100 VERIFIED"), DeckInk::amber}, QStringLiteral("GO")},
        {"the knob stopped in error",
         [](DeckSnapshot& s) {
             s.card = card();
             s.copies[0] = drive(QStringLiteral("SHUTTLE"), 500);
             s.goState = GoState::error;
             // The cause is stored in ordinary case and raised to capitals for the headline. The
             // knob reads STOPPED in the error state.
             s.failureCause = QStringLiteral("Read error");
         },
         {QStringLiteral("READ ERROR"), DeckInk::alarmRed}, none, none, QStringLiteral("STOPPED")},
        {"QC running after the copy",
         [](DeckSnapshot& s) {
             s.card = card();
             s.copies[0] = drive(QStringLiteral("SHUTTLE"), 500);
             RunBuild{s}.job(1, 12, 1000);
             s.finishedAt = t0.addSecs(-30);
             // Three clips in 30 seconds is 10 seconds a clip, so the nine left take 90 seconds,
             // which the time words give as ~2 MIN.
             s.scanwiseProgress = Count{3, 12};
         },
         none, {QStringLiteral("QC · OPENING CLIPS · 3 OF 12 · ~2 MIN"), DeckInk::cyan}, none, QStringLiteral("GO")},
        {"copying", [](DeckSnapshot& s) {
             s.card = card();
             s.goState = GoState::running;
             // Just under one half is still copying; the next row, at exactly 0.5, is verifying.
             // The run's progress is split evenly between the two phases, whatever time each
             // takes.
             s.progress = 0.4999;
         },
         none, {QStringLiteral("COPYING"), DeckInk::mint}, none, QStringLiteral("GO")},
        {"verifying", [](DeckSnapshot& s) {
             s.card = card();
             s.goState = GoState::running;
             s.progress = 0.5;
             // A notice about the state takes the headline, while the status line goes on naming
             // the phase.
             s.stateNotice = QStringLiteral("STOPPING");
         },
         {QStringLiteral("STOPPING"), DeckInk::amber}, {QStringLiteral("VERIFYING"), DeckInk::cyan}, none,
         QStringLiteral("GO")},
    };
    // A new snapshot for each scenario keeps one row's fields out of the next, and the trace names
    // the row in a failure.
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.what);
        DeckSnapshot s = blank();
        sc.make(s);
        EXPECT_EQ(cardHeadline(s), sc.headline);
        EXPECT_EQ(runStatusLine(s), sc.status);
        EXPECT_EQ(recallLine(s), sc.recall);
        EXPECT_EQ(knobWord(s), sc.knob);
    }
}

// ---- card headline and run status line -----------------------------------------------------

TEST(DeckWordsTest, HeadlineRuleOrder)
{
    // Each row sets the fields for one rule, often along with those of a rule that should lose to
    // it, so the expected word shows which one goes first. Moving a rule in cardHeadline shows up
    // here as another row's text.
    struct Row {
        const char* what;
        std::function<void(DeckSnapshot&)> make;
        DeckWord expected;
    };
    const Row rows[] = {
        {"a notice in its own tone",
         [](DeckSnapshot& s) {
             s.glassNotice = QStringLiteral("SPEED TEST ALREADY RUNNING");
             s.glassNoticeTone = Tone{10, 20, 30};
             // Set to prove that the glass notice wins over the state notice. A tone of its own
             // travels with the word under the notice ink, whereas the alarm tone in the next row
             // becomes the deck's own alarm red.
             s.stateNotice = QStringLiteral("LATER");
         },
         {QStringLiteral("SPEED TEST ALREADY RUNNING"), DeckInk::notice, Tone{10, 20, 30}}},
        {"an alarm notice",
         [](DeckSnapshot& s) {
             s.glassNotice = QStringLiteral("CARD PULLED");
             s.glassNoticeTone = Tone::alarm();
         },
         {QStringLiteral("CARD PULLED"), DeckInk::alarmRed}},
        {"already copied in the chain",
         [](DeckSnapshot& s) {
             s.card = card();
             // All three are needed for this headline: AUTO on, the chain running and the card's
             // identity among those copied. It also wins over the missing drive, since no lane is
             // seated here. The next two rows take away the chain and the identity in turn and
             // fall back to DROP A DRIVE.
             s.autoOn = s.autoChain = true;
             s.copiedCardIDs = {QStringLiteral("CARD-A001")};
         },
         {QStringLiteral("ALREADY COPIED — GO COPIES AGAIN"), DeckInk::amber}},
        {"already copied but no chain",
         [](DeckSnapshot& s) {
             s.card = card();
             s.autoOn = true;
             s.copiedCardIDs = {QStringLiteral("CARD-A001")};
         },
         {QStringLiteral("DROP A DRIVE"), DeckInk::secondaryInk}},
        {"a card without an identity is never already copied",
         [](DeckSnapshot& s) {
             s.card = card();
             s.card->cardID.reset();
             s.autoOn = s.autoChain = true;
             s.copiedCardIDs = {QStringLiteral("CARD-A001")};
         },
         {QStringLiteral("DROP A DRIVE"), DeckInk::secondaryInk}},
        {"a prove pass", [](DeckSnapshot& s) { s.prove.progressLine = QStringLiteral("PROVING · 3 OF 9"); },
         {QStringLiteral("PROVING · 3 OF 9"), DeckInk::mint}},
        {"a prove verdict with evidence",
         [](DeckSnapshot& s) { s.prove.verdict = {{QStringLiteral("2 FILES CHANGED"), ProveTone::evidence}}; },
         {QStringLiteral("2 FILES CHANGED"), DeckInk::alarmRed}},
        {"a flagged run without a cause",
         [](DeckSnapshot& s) {
             s.card = card();
             s.goState = GoState::done;
             s.resultPresent = true;
             // The headline may point to the saved report only when one has been filed. Without
             // this flag the same run reads just FLAGGED.
             s.reportFiled = true;
         },
         {QStringLiteral("FLAGGED — DETAILS IN THE SAVED REPORT"), DeckInk::alarmRed}},
        // Every file verified and only a take the rewrap refused holds the
        // card: nothing is flagged, and the strip says what happened.
        {"a take the rewrap refused, its report filed (the well's banner points to it)",
         [](DeckSnapshot& s) {
             s.card = card();
             s.goState = GoState::error;
             s.resultPresent = true;
             s.verdict = RunVerdict::didNotVerify;
             // This count, together with the didNotVerify verdict, makes the amber line about
             // originals, even in the error state. One take has its own singular wording; 2 and 12
             // are written as figures.
             s.refusedTakes = 1;
             s.reportFiled = true;
         },
         {QStringLiteral("A TAKE WENT OUT AS ITS ORIGINALS"), DeckInk::amber}},
        {"two takes the rewrap refused, no report filed",
         [](DeckSnapshot& s) {
             s.card = card();
             s.goState = GoState::error;
             s.resultPresent = true;
             s.verdict = RunVerdict::didNotVerify;
             s.refusedTakes = 2;
         },
         {QStringLiteral("2 TAKES WENT OUT AS THEIR ORIGINALS"), DeckInk::amber}},
        {"twelve takes the rewrap refused",
         [](DeckSnapshot& s) {
             s.card = card();
             s.goState = GoState::error;
             s.resultPresent = true;
             s.verdict = RunVerdict::didNotVerify;
             s.refusedTakes = 12;
             s.reportFiled = true;
         },
         {QStringLiteral("12 TAKES WENT OUT AS THEIR ORIGINALS"), DeckInk::amber}},
        {"a flagged run without a cause or a report filed",
         [](DeckSnapshot& s) {
             s.card = card();
             s.goState = GoState::done;
             s.resultPresent = true;
         },
         {QStringLiteral("FLAGGED"), DeckInk::alarmRed}},
        {"a run flagged for several causes, its report filed",
         [](DeckSnapshot& s) {
             s.card = card();
             s.goState = GoState::done;
             s.resultPresent = true;
             // "See report" is treated as a pointer rather than a cause: with a report filed it is
             // shown, and without one the headline falls back to FLAGGED.
             s.failureCause = QStringLiteral("See report");
             s.reportFiled = true;
         },
         {QStringLiteral("SEE REPORT"), DeckInk::alarmRed}},
        {"a run flagged for several causes, no report filed",
         [](DeckSnapshot& s) {
             s.card = card();
             s.goState = GoState::done;
             s.resultPresent = true;
             s.failureCause = QStringLiteral("See report");
         },
         {QStringLiteral("FLAGGED"), DeckInk::alarmRed}},
        {"a run flagged for one cause, no report filed",
         [](DeckSnapshot& s) {
             s.card = card();
             s.goState = GoState::done;
             s.resultPresent = true;
             // A real cause says something by itself, so it is shown whether or not a report was
             // filed.
             s.failureCause = QStringLiteral("Disconnected");
         },
         {QStringLiteral("DISCONNECTED"), DeckInk::alarmRed}},
        {"close-out of this card",
         [](DeckSnapshot& s) {
             s.card = card();
             s.closeOutReadout = CloseOutReadout{QStringLiteral("CLOSE-OUT READY"), true};
             // The readout belongs to the card whose id this holds. The following row gives
             // another id, and the readout is passed over so that one card's close-out is not read
             // as another's.
             s.syncSourceID = s.card->id;
         },
         {QStringLiteral("CLOSE-OUT READY"), DeckInk::green}},
        {"close-out of another card is passed over",
         [](DeckSnapshot& s) {
             s.card = card();
             s.closeOutReadout = CloseOutReadout{QStringLiteral("CLOSE-OUT READY"), true};
             s.syncSourceID = QUuid::createUuid();
         },
         {QStringLiteral("DROP A DRIVE"), DeckInk::secondaryInk}},
        {"scanning", [](DeckSnapshot& s) { s.scanning = true; }, {QStringLiteral("READING CARD"), DeckInk::faintInk}},
        {"the Memora reads the card",
         [](DeckSnapshot& s) {
             // The figure comes out of the history line's text: READING 37 FILES becomes 37. It is
             // read that way under the CHECKING key; the next row has the same text under COPIED
             // and no such headline.
             s.card = card();
             s.cardHistoryKey = QStringLiteral("CHECKING");
             s.cardHistoryLine = QStringLiteral("READING 37 FILES");
         },
         {QStringLiteral("MEMORA · CHECKING · 37"), DeckInk::faintInk}},
        {"the same line under another key",
         [](DeckSnapshot& s) {
             s.card = card();
             s.cardHistoryKey = QStringLiteral("COPIED");
             s.cardHistoryLine = QStringLiteral("READING 37 FILES");
         },
         {QStringLiteral("DROP A DRIVE"), DeckInk::secondaryInk}},
        {"deep check of the drives",
         [](DeckSnapshot& s) { s.destDeepProgress = Count{4, 9}; },
         {QStringLiteral("MEMORA · CHECKING · 4 OF 9"), DeckInk::faintInk}},
        {"one sampled file", [](DeckSnapshot& s) { s.destSampleCount = 1; },
         {QStringLiteral("MEMORA · CHECKING · 1 FILE"), DeckInk::faintInk}},
        {"no sampled file", [](DeckSnapshot& s) { s.destSampleCount = 0; },
         {QStringLiteral("MEMORA · CHECKING · 0 FILES"), DeckInk::faintInk}},
        {"reviewing", [](DeckSnapshot& s) { s.destReviewing = true; },
         {QStringLiteral("MEMORA · CHECKING"), DeckInk::faintInk}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        DeckSnapshot s = blank();
        r.make(s);
        EXPECT_EQ(cardHeadline(s), r.expected);
    }
}

// Covers the clip check that follows a copy, in three places: the status line for this card's
// check, the side line for another card's, and the tail that carries the side line during a run.
TEST(DeckWordsTest, ClipCheckAndSideReadLines)
{
    struct Row {
        const char* what;
        std::function<void(DeckSnapshot&)> make;
        DeckWord status;
        std::optional<QString> side;
        QString tail;
    };
    // A clean run that ended 30 seconds before the snapshot's present. The end time matters, since
    // a check without an expected finish is paced from it.
    const auto ended = [](DeckSnapshot& s) {
        s.card = card();
        s.goState = GoState::done;
        s.resultPresent = s.resultClean = true;
        s.finishedAt = t0.addSecs(-30);
    };
    const Row rows[] = {
        {"nothing opened yet",
         [&](DeckSnapshot& s) {
             ended(s);
             // With no clip opened there is no pace to work from, so no time is given. With 12 of
             // 12 in the next row there is nothing left to time.
             s.scanwiseProgress = Count{0, 12};
         },
         {QStringLiteral("QC · OPENING CLIPS · 0 OF 12"), DeckInk::cyan}, std::nullopt, {}},
        {"all opened",
         [&](DeckSnapshot& s) {
             ended(s);
             s.scanwiseProgress = Count{12, 12};
         },
         {QStringLiteral("QC · OPENING CLIPS · 12 OF 12"), DeckInk::cyan}, std::nullopt, {}},
        {"every frame with an expected end",
         [&](DeckSnapshot& s) {
             ended(s);
             s.scanwiseOn = true;
             s.scanwiseProgress = Count{2, 5};
             // An expected finish replaces the pace. Two of five in 30 seconds would leave 45
             // seconds, about 1 minute; the 200 seconds given here read as ~4 MIN.
             s.scanwise.finishAt = t0.addSecs(200);
         },
         {QStringLiteral("SCANWISE · EVERY FRAME · 2 OF 5 · ~4 MIN"), DeckInk::cyan}, std::nullopt, {}},
        {"waiting for the copy",
         [&](DeckSnapshot& s) {
             ended(s);
             s.scanwiseProgress = Count{1, 5};
             // While the check waits, its count stays on show but no time is added, although one
             // of five is done.
             s.scanwise.waiting = true;
         },
         {QStringLiteral("QC · WAITING FOR THE COPY · 1 OF 5"), DeckInk::cyan}, std::nullopt, {}},
        {"filing the papers",
         [&](DeckSnapshot& s) {
             ended(s);
             s.awaitingReportBanner = true;
         },
         {QStringLiteral("FILING THE PAPERS"), DeckInk::cyan}, std::nullopt, {}},
        {"starting, with another card's check on show behind",
         [&](DeckSnapshot& s) {
             ended(s);
             s.awaitingReportBanner = false;
             // A count from another card's check is in the background. With no progress of this
             // card's own, the line says that its check is starting and does not borrow the
             // other's figures.
             s.scanwise.count = 1;
         },
         {QStringLiteral("QC · STARTING"), DeckInk::cyan}, std::nullopt, {}},
        {"another card's check: first 16 characters, no ellipsis",
         [&](DeckSnapshot& s) {
             ended(s);
             s.scanwise.progress = Count{3, 8};
             s.scanwise.isDeep = true;
             // The name is cut to 16 characters and then raised to capitals, so "b-camera roll
             // twelve" becomes B-CAMERA ROLL TW. With no expected finish for a deep check, the
             // line ends in TIMING.
             s.scanwise.cardName = QStringLiteral("b-camera roll twelve");
         },
         {}, QStringLiteral("SCANWISE B-CAMERA ROLL TW 3 OF 8 · TIMING"), {}},
        {"another card's check while copying goes to the tail",
         [](DeckSnapshot& s) {
             s.card = card();
             // During a run the status line is taken by COPYING, so the other card's check shows
             // in the tail as well. In the rows without a run the tail stays empty.
             s.goState = GoState::running;
             s.scanwise.progress = Count{3, 8};
             s.scanwise.waiting = true;
             s.scanwise.cardName = QStringLiteral("B002");
         },
         {QStringLiteral("COPYING"), DeckInk::mint}, QStringLiteral("QC WAITING · B002 3 OF 8"),
         QStringLiteral("QC WAITING · B002 3 OF 8")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        DeckSnapshot s = blank();
        r.make(s);
        EXPECT_EQ(runStatusLine(s), r.status);
        EXPECT_EQ(sideReadLine(s), r.side);
        EXPECT_EQ(tailLine(s), r.tail);
    }
}

TEST(DeckWordsTest, EtaWords)
{
    // The rows stand on both sides of each change of wording. The figures fit a tenth being added
    // before rounding: 600 seconds become 660, or 11 minutes, and 81.9 seconds just pass 90, where
    // the words go from 1 minute to 2.
    const std::pair<double, const char*> rows[] = {
        {0, ":30"}, {13.6, ":30"}, {13.7, "<1 MIN"}, {36.3, "<1 MIN"}, {36.4, "~1 MIN"},
        {81.8, "~1 MIN"}, {81.9, "~2 MIN"}, {90, "~2 MIN"}, {600, "~11 MIN"},
    };
    for (const auto& [seconds, words] : rows)
        EXPECT_EQ(phrase::eta(seconds), QString::fromUtf8(words)) << seconds;
}

// ---- lane summary and side words -----------------------------------------------------------

TEST(DeckWordsTest, LaneSummaryTable)
{
    // A summary is due only when a finished run split, with some destinations good and some
    // troubled. One destination, all troubled, none troubled or a run under way each give no
    // summary, since there is then no difference between lanes to explain.
    struct Row {
        const char* what;
        std::function<void(DeckSnapshot&)> make;
        std::optional<SplitVerdict> expected;
    };
    // Seats three drives with ample room. A job for two destinations then leaves the third lane
    // seated but outside the run, so it must not count as a good copy.
    const auto three = [](DeckSnapshot& s) {
        s.copies = {drive(QStringLiteral("A"), 500), drive(QStringLiteral("B"), 500), drive(QStringLiteral("C"), 500)};
    };
    const Row rows[] = {
        {"one destination", [](DeckSnapshot& s) {
             s.copies[0] = drive(QStringLiteral("A"), 500);
             RunBuild r{s};
             r.job(1, 2, 1000);
             r.fail(0, 0, QStringLiteral("Read error"));
         }, std::nullopt},
        {"every destination troubled", [&](DeckSnapshot& s) {
             three(s);
             RunBuild r{s};
             // Two destinations fail on different files. Each has trouble of its own, so no good
             // copy is left to set against the other, even though no file failed on both.
             r.job(2, 2, 1000);
             r.fail(0, 0);
             r.fail(1, 1);
         }, std::nullopt},
        {"nothing troubled", [&](DeckSnapshot& s) {
             three(s);
             RunBuild{s}.job(2, 2, 1000);
         }, std::nullopt},
        {"mixed reasons: fault", [&](DeckSnapshot& s) {
             three(s);
             RunBuild r{s};
             r.job(2, 2, 1000);
             // One file missed for lack of room and one for a read error on the same drive. The
             // fault decides, because freeing space would not mend the read error.
             r.fail(1, 0);
             r.fail(1, 1, QStringLiteral("Read error"));
         }, SplitVerdict{QStringLiteral("COPY 2 FAULT — RESEAT OR SWAP, THEN RESUME"), {}, false}},
        {"a swapped drive copies in full and stays good", [&](DeckSnapshot& s) {
             three(s);
             RunBuild r{s};
             r.job(2, 2, 1000);
             r.fail(0, 0, QStringLiteral("Read error"));
             // The new drive has its own id, so it matches none of the run's destinations. Nothing
             // of the run can be on it, hence the promise to copy in full instead of finishing
             // what is there.
             s.copies[0] = drive(QStringLiteral("OTHER"), 500);
         }, SplitVerdict{QStringLiteral("COPY 1 READY — RESUME COPIES IT IN FULL"), {}, true}},
        {"lane 1 ready and lane 3 open: lane 1's remedy, not good; the extras go first", [&](DeckSnapshot& s) {
             three(s);
             RunBuild r{s};
             r.job(3, 2, 1000);
             // Lane 1 failed on a full disk but has 500 GB free now, so it is ready. Lane 3 failed
             // too and then lost its drive, so it reads OPEN, and the verdict is not good while a
             // lane is empty.
             r.fail(0, 0);
             r.fail(2, 0);
             s.copies[2].reset();
         }, SplitVerdict{QStringLiteral("COPY 1 READY · COPY 3 OPEN — RESUME FINISHES IT"), {}, false}},
        {"a pulled good drive is not offered to pull", [&](DeckSnapshot& s) {
             three(s);
             RunBuild r{s};
             r.job(2, 2, 1000);
             r.fail(1, 0);
             // The pulled drive is the one that verified. The line speaks of copy 2 alone and does
             // not suggest pulling a drive that is already gone.
             s.copies[0].reset();
         }, SplitVerdict{QStringLiteral("COPY 2 READY — RESUME FINISHES IT"), {}, true}},
        {"still too long: then the remedy", [&](DeckSnapshot& s) {
             three(s);
             RunBuild r{s};
             r.job(3, 3, 1000);
             // Two faults in one line leave no room for what to do about them, so the remedy is
             // dropped and both lanes are still named.
             r.fail(0, 0, QStringLiteral("Read error"));
             r.fail(1, 0, QStringLiteral("Read error"));
         }, SplitVerdict{QStringLiteral("COPY 1 FAULT · COPY 2 FAULT"), {}, false}},
        {"while running there is none", [&](DeckSnapshot& s) {
             three(s);
             RunBuild r{s};
             r.job(2, 2, 1000);
             r.fail(1, 0);
             s.goState = GoState::running;
         }, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        DeckSnapshot s = blank();
        r.make(s);
        EXPECT_EQ(laneSummary(s), r.expected);
        // Free room is worth measuring again exactly when a summary is on show, because its short
        // or ready wording depends on that figure.
        EXPECT_EQ(wantsRoomRefresh(s), r.expected.has_value());
    }
}

// A press on the held run is refused while a drive that filled up lacks the
// room the run still needs there, in the words its lane summary shows; one
// drive alone is refused too, though no summary speaks for it.
TEST(DeckWordsTest, ResumeRoomRefusalTable)
{
    struct Row {
        const char* what;
        int destinations;
        // The troubled drive is the last destination: lane 2 of two, or lane 1 when it is alone.
        double roomOnLast; // GB left on the drive that missed both files
        QString reason;
        std::optional<QString> expected;
        qint64 fileSize = 10'000'000'000; // each of the two files that missed it
    };
    // Two files of 10 GB with 2 % in hand need 20.4 GB; 15 GB free leaves 5.4 GB to find. With
    // 20.5 GB free the need is met and the press is let through.
    const QString short2 = QStringLiteral("COPY 2 SHORT ~5.4 GB — FREE SPACE, THEN RESUME");
    // Sizes a file system may report (sparse files): the room they need
    // passes what a count holds, and the words say the most there is rather
    // than wrap round to room in hand.
    const QString shortOfAll = QStringLiteral("COPY 2 SHORT ~9223372 TB — FREE SPACE, THEN RESUME");
    // The largest rows go past a signed 64-bit count, whose top is about 9.22 EB. Two files of 8
    // EB pass it in the sum. Two of 4.6 EB make 9.2 EB, which still fits, but 2 % more is 9.384 EB
    // and does not. Both stop at the top and read ~9223372 TB.
    const Row rows[] = {
        {"still short", 2, 15, QStringLiteral("Disk full"), short2},
        {"full to the last byte", 2, 0, QStringLiteral("Disk full"), QStringLiteral("COPY 2 SHORT ~20.4 GB — FREE SPACE, THEN RESUME")},
        {"its room back, and 2 % in hand", 2, 20.5, QStringLiteral("Disk full"), std::nullopt},
        {"one drive alone", 1, 15, QStringLiteral("Disk full"), QStringLiteral("COPY 1 SHORT ~5.4 GB — FREE SPACE, THEN RESUME")},
        {"another fault: no room to free", 2, 15, QStringLiteral("Read error"), std::nullopt},
        {"two sparse 8 EB files, full to the last byte", 2, 0, QStringLiteral("Disk full"), shortOfAll,
         8'000'000'000'000'000'000},
        {"two sparse 8 EB files, 500 GB free", 2, 500, QStringLiteral("Disk full"), shortOfAll,
         8'000'000'000'000'000'000},
        {"two 4.6 EB files: their sum holds, the room with 2 % in hand does not", 2, 0, QStringLiteral("Disk full"),
         shortOfAll, 4'600'000'000'000'000'000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        DeckSnapshot s = blank();
        s.copies = {drive(QStringLiteral("A"), 500), drive(QStringLiteral("B"), 500)};
        // Destinations count from one and lanes from zero, so one destination means lane 0. Lane B
        // stays seated in that row without being part of the run.
        const size_t last = size_t(r.destinations - 1);
        s.copies[last]->freeGB = r.roomOnLast;
        RunBuild run{s};
        run.job(r.destinations, 2, r.fileSize);
        run.fail(r.destinations - 1, 0, r.reason);
        run.fail(r.destinations - 1, 1, r.reason);
        // Set after job, which leaves the state at done. The refusal is wanted for a run held in
        // error as well.
        s.goState = GoState::error;
        EXPECT_EQ(resumeRoomRefusal(s), r.expected);
        // With one destination there is no lane summary to read from, so the comparison is kept to
        // the rows with two. The start is compared, which leaves the summary free to add more
        // behind it.
        if (r.destinations == 2 && r.expected) // the lane summary says the same
            EXPECT_TRUE(laneSummary(s)->hero.startsWith(*r.expected)) << laneSummary(s)->hero.toStdString();
    }
    // Pulled since, or the run let go of: nothing to refuse.
    DeckSnapshot s = blank();
    s.copies = {drive(QStringLiteral("A"), 500), drive(QStringLiteral("B"), 5)};
    RunBuild run{s};
    run.job(2, 2, 10'000'000'000);
    // One 10 GB file needs 10.2 GB and the drive has 5, so the refusal stands before each of the
    // two ways out is tried.
    run.fail(1, 0);
    ASSERT_TRUE(resumeRoomRefusal(s));
    // A drive known to be missing has no room to free, so the refusal goes. The verdict is taken
    // back before the next step so that the dropped result alone accounts for that one.
    s.copies[1]->verdict = DriveVerdict::missing();
    EXPECT_FALSE(resumeRoomRefusal(s));
    s.copies[1]->verdict.reset();
    s.resultPresent = false;
    EXPECT_FALSE(resumeRoomRefusal(s));
}

TEST(DeckWordsTest, MonoWordsAndSpeedReading)
{
    DeckSnapshot s = blank();
    s.doubleCheckSource = true;
    s.onePhysicalDrive = true;
    s.copies[0] = drive(QStringLiteral("A"), 500);
    // Both switches are set, yet nothing is said until a run gives them something to describe.
    EXPECT_EQ(monoWords(s), QString()); // before any run
    s.goState = GoState::running;
    EXPECT_EQ(monoWords(s), QStringLiteral("DOUBLE CHECK · ONE COPY"));
    // With a second drive seated, the single device is described as ONE PHYSICAL DRIVE instead of
    // ONE COPY: there are two lanes now, but both end on the same hardware.
    s.copies[1] = drive(QStringLiteral("B"), 500);
    s.doubleCheckSource = false;
    EXPECT_EQ(monoWords(s), QStringLiteral("ONE PHYSICAL DRIVE"));

    // A live speed of 0 gives no reading at all, so the dial does not show a false zero at the
    // start of a run.
    EXPECT_EQ(speedReading(s), std::nullopt); // running, liveMBs 0
    s.liveMBs = 412;
    // Past one half the run is verifying, so the live figure is labelled as verify speed.
    s.progress = 0.7;
    EXPECT_EQ(speedReading(s), (SpeedReading{QStringLiteral("VERIFY SPEED"), 412, DeckInk::mint}));
    s.goState = GoState::armed;
    // Outside a run the reading comes from the last speed note, even though liveMBs still holds
    // 412. Once the run is done, the note is not shown either.
    s.speedNote = SpeedNoteFacts{QStringLiteral("CARD"), 90, QStringLiteral("CARD:X"), std::nullopt};
    EXPECT_EQ(speedReading(s), (SpeedReading{QStringLiteral("CARD"), 90, DeckInk::cyan}));
    s.goState = GoState::done;
    EXPECT_EQ(speedReading(s), std::nullopt);
}

// ---- recall words, room check and RESUME offer ------------------------------------------------

TEST(DeckWordsTest, RecallWordsTable)
{
    // Covers the recall line: what the drive and the papers remember of this card, an interrupted
    // job, a folder clash and the room check. Most rows leave the other sources empty so that one
    // speaks; where two are set, the row fixes which of them wins.
    struct Row {
        const char* what;
        std::function<void(DeckSnapshot&)> make;
        DeckWord expected;
    };
    // A past copy of 100 files as the papers and the drive recall it. The count of matched files
    // and the mismatch flag decide whether the drive itself is blamed or the papers are quoted.
    const auto recall = [](qint64 missing, qint64 matched, bool mismatch) {
        RecallFacts r;
        r.cardToken = QStringLiteral("a001");
        r.total = 100;
        r.missing = missing;
        r.contentMatched = matched;
        r.cardCount = 100;
        r.hashChecked = 5;
        r.hashMismatch = mismatch;
        return r;
    };
    // The first rows sit on the limit of nine tenths. With 90 of 100 matched and no mismatch, the
    // drive is said to have lost footage; with 89, or with a mismatch at 95, the line only quotes
    // the papers.
    const Row rows[] = {
        {"footage lost, 90 of 100 still there", [&](DeckSnapshot& s) { s.destRecall = recall(3, 90, false); },
         {QStringLiteral("DRIVE LOST 3 OF THIS FOOTAGE — COPY AGAIN"), DeckInk::amber}},
        {"89 of 100: the papers speak", [&](DeckSnapshot& s) { s.destRecall = recall(3, 89, false); },
         {QStringLiteral("PAPERS SAY 3 OF 100 MISSING OR CHANGED · 'A001'"), DeckInk::amber}},
        {"a hash mismatch: the papers speak", [&](DeckSnapshot& s) { s.destRecall = recall(3, 95, true); },
         {QStringLiteral("PAPERS SAY 3 OF 100 MISSING OR CHANGED · 'A001'"), DeckInk::amber}},
        {"a long card token is left off",
         [&](DeckSnapshot& s) {
             s.destRecall = recall(3, 89, false);
             // The card's name is added in quotes when it is short, as with 'A001'. A long one is
             // left off whole, not cut.
             s.destRecall->cardToken = QStringLiteral("A-very-long-card-token");
         },
         {QStringLiteral("PAPERS SAY 3 OF 100 MISSING OR CHANGED"), DeckInk::amber}},
        {"drive holds new files", [&](DeckSnapshot& s) { s.destRecall = recall(0, 95, false); },
         {QStringLiteral("DRIVE HOLDS 95 OF 100 · 5 NEW — COPY"), DeckInk::secondaryInk}},
        {"drive holds all, every one checked",
         [&](DeckSnapshot& s) {
             s.destRecall = recall(0, 100, false);
             // All 100 have to be hash-checked and the drive itself read before the line may say
             // that all were checked. The helper's default of 5 would not be enough.
             s.destRecall->hashChecked = 100;
             s.destRecall->driveRead = true;
         },
         {QStringLiteral("DRIVE HOLDS THIS CARD — ALL 100 CHECKED\u00A0✓"), DeckInk::secondaryInk}},
        {"changed files under CHECK",
         [](DeckSnapshot& s) {
             s.cardHistoryKey = QStringLiteral("CHECK");
             // The plus number counts the files beyond the first, so +4 reads as 5 files. The next
             // row has no such number and reads as 1 file.
             s.cardHistoryLine = QStringLiteral("A001 · 12 FILES +4 CHANGED SINCE MAY 4");
             // The alarm flag turns this line red. The row without it keeps the same kind of
             // wording in the ordinary ink, and under COPIED a flagged rewrap story is amber.
             s.cardHistoryAlarm = true;
         },
         {QStringLiteral("CHECK · 5 FILES CHANGED SINCE LAST COPY"), DeckInk::alarmRed}},
        {"CHECK without a count",
         [](DeckSnapshot& s) {
             s.cardHistoryKey = QStringLiteral("CHECK");
             s.cardHistoryLine = QStringLiteral("A001 CHANGED");
         },
         {QStringLiteral("CHECK · 1 FILE CHANGED SINCE LAST COPY"), DeckInk::secondaryInk}},
        {"a history line loses the seated drive's arrow, any case",
         [](DeckSnapshot& s) {
             s.copies[0] = drive(QStringLiteral("Shuttle"), 500);
             s.cardHistoryKey = QStringLiteral("COPIED");
             // The seated drive's name is already on its lane, so its arrow is taken out, matched
             // without regard to case. The arrow to the drive that is not seated stays, in
             // capitals.
             s.cardHistoryLine = QStringLiteral("MAY 4 → SHUTTLE → vault");
         },
         {QStringLiteral("COPIED MAY 4 → VAULT"), DeckInk::secondaryInk}},
        {"a rewrapped card's story",
         [](DeckSnapshot& s) {
             s.cardHistoryKey = QStringLiteral("COPIED");
             s.cardHistoryLine = QStringLiteral("may 4");
             s.cardRewrapStory = RewrapStory{9, 1};
             s.cardHistoryAlarm = true;
         },
         {QStringLiteral("COPIED MAY 4 · REWRAPPED INTO 1 CLIP"), DeckInk::amber}},
        {"the Memora still reads: silent, even over a drive's recall",
         [&](DeckSnapshot& s) {
             s.cardHistoryKey = QStringLiteral("CHECKING");
             s.cardHistoryLine = QStringLiteral("READING 1204 FILES");
             // The recall alone would read DRIVE HOLDS 95 OF 100. It is held back while the
             // history is still being read, since that reading may change what should be said.
             s.destRecall = recall(0, 95, false);
         },
         {}},
        {"an interrupted job on a seated drive",
         [](DeckSnapshot& s) {
             s.copies[1] = drive(QStringLiteral("Shuttle"), 500);
             // The job's path ends in a slash and the seated drive's does not, and the two still
             // match. The job is offered only when a lane holds its drive, as the next row shows.
             s.interruptedJob = InterruptedJob{40, 100, QStringLiteral("Shuttle"), QStringLiteral("/media/crew/Shuttle/"), 0};
         },
         {QStringLiteral("RESUME · 40 OF 100 ON SHUTTLE"), DeckInk::secondaryInk}},
        {"an interrupted job whose drive is not seated",
         [](DeckSnapshot& s) {
             s.copies[1] = drive(QStringLiteral("Other"), 500);
             s.interruptedJob = InterruptedJob{40, 100, QStringLiteral("Shuttle"), QStringLiteral("/media/crew/Shuttle"), 0};
         },
         {}},
        {"a folder clash with renaming off",
         [](DeckSnapshot& s) { s.folderSteppedAside = QStringLiteral("_2"); },
         {QStringLiteral("FOLDER TAKEN · LANDS AS “A001_2”"), DeckInk::amber}},
        {"a folder clash with renaming off and UNWRAP on: the card's names and folder are kept",
         [](DeckSnapshot& s) {
             // With renaming off, the stored text is a suffix put after the card's folder name:
             // A001 and " 2" give A001 2. Its leading space has to be kept.
             s.folderSteppedAside = QStringLiteral(" 2");
             s.unwrapOn = true;
         },
         {QStringLiteral("FOLDER TAKEN · LANDS AS “A001 2”"), DeckInk::amber}},
        {"a folder clash with renaming on",
         [](DeckSnapshot& s) {
             // With renaming on, the same field is shown as the whole name of the new folder
             // instead of a suffix.
             s.folderSteppedAside = QStringLiteral("day 2");
             s.renameOn = true;
         },
         {QStringLiteral("DESTINATION CONFLICT · NEW FOLDER DAY 2"), DeckInk::amber}},
        {"two drives, one short", [](DeckSnapshot& s) {
             // The card needs 40 GB, so the drive with 39 is short and the one with 41 is not.
             // Drives are counted one by one, never added together.
             s.copies = {drive(QStringLiteral("A"), 39), drive(QStringLiteral("B"), 41), std::nullopt};
         }, {QStringLiteral("NOT ENOUGH ROOM ON 1 DRIVE"), DeckInk::amber}},
        {"both short", [](DeckSnapshot& s) {
             s.copies = {drive(QStringLiteral("A"), 39), drive(QStringLiteral("B"), 1), std::nullopt};
         }, {QStringLiteral("NOT ENOUGH ROOM ON 2 DRIVES"), DeckInk::amber}},
        {"running: the line is empty whatever the words", [](DeckSnapshot& s) {
             s.goState = GoState::running;
             s.folderSteppedAside = QStringLiteral("_2");
         }, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        DeckSnapshot s = blank();
        // Seated before the row's own changes, so a row may replace or edit it. Its 40 GB is what
        // the room rows measure their drives against.
        s.card = card(40);
        r.make(s);
        EXPECT_EQ(recallLine(s), r.expected);
    }

    DeckSnapshot s = blank();
    s.copies[0] = drive(QStringLiteral("A"), 1);
    // The drive has only 1 GB free, but with no card there is nothing to fit. A card of size 0 is
    // treated the same way.
    EXPECT_EQ(roomShortfall(s), std::nullopt) << "no card";
    s.card = card(0);
    EXPECT_EQ(roomShortfall(s), std::nullopt) << "a card of size 0";
    // What an interrupted job left on its drive need not fit again.
    s.card = card(40);
    s.copies[0] = drive(QStringLiteral("A"), 25);
    EXPECT_EQ(roomShortfall(s), QStringLiteral("NOT ENOUGH ROOM ON 1 DRIVE"));
    // 20 GB of the 40 are already on this drive, so 20 are left to copy and 25 free is enough.
    // Without the job the same drive was short.
    s.interruptedJob = InterruptedJob{40, 100, QStringLiteral("A"), QStringLiteral("/media/crew/A"), 20'000'000'000};
    EXPECT_EQ(roomShortfall(s), std::nullopt);
    EXPECT_EQ(recallWords(blank()), RecallWords{});
}

TEST(DeckWordsTest, ResumeOfferTable)
{
    // RESUME is offered for a flagged run, an unfinished job of this card, or earlier work that
    // can be taken up with trust in what is already there. The rows come in pairs that differ by
    // one fact.
    struct Row {
        const char* what;
        std::function<void(DeckSnapshot&)> make;
        bool offers;
    };
    // The drive recalls 40 of the card's 100 files. A hash mismatch means that those files may not
    // be the card's, so they are no ground to resume on.
    const auto recalled = [](DeckSnapshot& s, bool mismatch) {
        s.destRecall = RecallFacts{};
        s.destRecall->contentMatched = 40;
        s.destRecall->cardCount = 100;
        s.destRecall->hashMismatch = mismatch;
    };
    const Row rows[] = {
        {"nothing", [](DeckSnapshot&) {}, false},
        {"a flagged run", [](DeckSnapshot& s) { s.resultPresent = true; s.flaggedCount = 1; }, true},
        {"a clean run", [](DeckSnapshot& s) { s.resultPresent = true; }, false},
        {"an unfinished job of this card", [](DeckSnapshot& s) { s.startsFresh = false; }, true},
        {"known in part and recalled", [&](DeckSnapshot& s) {
             s.ledgerMatch = Count{40, 100};
             recalled(s, false);
         }, true},
        {"known in part, recalled with a mismatch", [&](DeckSnapshot& s) {
             s.ledgerMatch = Count{40, 100};
             recalled(s, true);
         }, false},
        {"known in part, mismatch, but a seated interrupted job", [&](DeckSnapshot& s) {
             s.ledgerMatch = Count{40, 100};
             recalled(s, true);
             s.copies[0] = drive(QStringLiteral("A"), 500);
             // An interrupted job on a seated drive is enough by itself, so the mismatch that
             // blocked the row before does not block this one.
             s.interruptedJob = InterruptedJob{40, 100, QStringLiteral("A"), QStringLiteral("/media/crew/A"), 0};
         }, true},
        {"recalled under INTERRUPTED", [&](DeckSnapshot& s) {
             recalled(s, false);
             // The recall alone is not enough here: the INTERRUPTED key turns it into an offer,
             // and COPIED in the next row does not.
             s.cardHistoryKey = QStringLiteral("INTERRUPTED");
         }, true},
        {"recalled under another key", [&](DeckSnapshot& s) {
             recalled(s, false);
             s.cardHistoryKey = QStringLiteral("COPIED");
         }, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        DeckSnapshot s = blank();
        r.make(s);
        EXPECT_EQ(offersResume(s), r.offers);
    }
}

// ---- the GO knob on the deck ----------------------------------------------------------------

TEST(DeckWordsTest, KnobMarksRingAndGold)
{
    DeckSnapshot s = blank();
    // The state is read before the verdict: an error is a fault even beside a safe verdict, and an
    // armed knob shows no mark from an earlier run. A finished run gives proof unless the card may
    // be failing.
    const std::tuple<GoState, std::optional<RunVerdict>, VerdictMark> marks[] = {
        {GoState::done, std::nullopt, VerdictMark::proof},
        {GoState::done, RunVerdict::safeToFormat, VerdictMark::proof},
        {GoState::done, RunVerdict::verifiedCopy, VerdictMark::proof},
        {GoState::done, RunVerdict::cardMayBeFailing, VerdictMark::caution},
        {GoState::error, RunVerdict::safeToFormat, VerdictMark::fault},
        {GoState::armed, RunVerdict::cardMayBeFailing, VerdictMark::none},
    };
    for (const auto& [state, verdict, mark] : marks) {
        s.goState = state;
        s.verdict = verdict;
        EXPECT_EQ(verdictMark(s), mark) << int(state);
    }

    struct Scale {
        QString who;
        qint64 mbs;
        std::optional<std::pair<qint64, qint64>> band;
        qint64 fullScale;
    };
    // With a band, its upper end picks the scale: 240 fits 250, and 1200 on a card goes up to
    // 2000. Without one the kind decides, 500 for a card and 2000 for a drive. A drive at 9000
    // stays on the largest scale here, 8000.
    const Scale scales[] = {
        {QStringLiteral("DRIVE"), 210, std::pair<qint64, qint64>{180, 240}, 250},
        {QStringLiteral("DRIVE"), 210, std::nullopt, 2000},
        {QStringLiteral("CARD"), 90, std::nullopt, 500},
        {QStringLiteral("DRIVE"), 9000, std::nullopt, 8000},
        {QStringLiteral("CARD"), 90, std::pair<qint64, qint64>{80, 1200}, 2000},
    };
    s = blank();
    for (const Scale& sc : scales) {
        s.speedNote = SpeedNoteFacts{sc.who, sc.mbs, QStringLiteral("KEY"), std::nullopt};
        s.speedNoteBand = sc.band;
        EXPECT_EQ(ringFullScale(s), sc.fullScale) << sc.mbs;
    }
    s.speedNote.reset();
    EXPECT_EQ(ringFullScale(s), 2000);

    // A held note keeps the ring live until the hold passes; a run drops the band.
    s.speedNote = SpeedNoteFacts{QStringLiteral("DRIVE"), 210, QStringLiteral("KEY"), std::nullopt};
    s.speedNoteBand = std::pair<qint64, qint64>{180, 240};
    // The hold is measured against the snapshot's present. At two seconds it still stands; one
    // second past it the note remains on the ring but is no longer live.
    s.speedHoldUntil = t0.addSecs(2);
    EXPECT_EQ(ringReading(s), (RingReading{210, DeckInk::mint, s.speedNoteBand, true}));
    s.now = t0.addSecs(3);
    EXPECT_FALSE(ringReading(s)->live);
    s.goState = GoState::running;
    s.liveMBs = 300;
    // A run replaces the note's 210 with its live 300 and drops the band, which described the
    // note's drive and not this copy.
    EXPECT_EQ(ringReading(s), (RingReading{300, DeckInk::mint, std::nullopt, true}));

    s = blank();
    s.copies[1] = drive(QStringLiteral("B"), 500);
    s.copies[1]->speedTesting = true;
    // Lane index 1 is spoken of as C2. A card being read for speed at the same time takes the word
    // over.
    EXPECT_EQ(liveSpeedWord(s), QStringLiteral("C2"));
    s.insertReadBenching = true;
    EXPECT_EQ(liveSpeedWord(s), QStringLiteral("CARD"));

    // The gold starts at exactly 500 cards. Screenshot mode turns it off however many have been
    // copied.
    s.cardsCopied = 499;
    EXPECT_FALSE(serviceGold(s));
    s.cardsCopied = 500;
    EXPECT_TRUE(serviceGold(s));
    s.screenshotMode = true;
    EXPECT_FALSE(serviceGold(s));
}

// The arc's face has to agree with the knob for the same snapshot. The run colour is handed in by
// the caller and passed through, while mark, label, ring and gold are worked out from the
// snapshot.
TEST(DeckWordsTest, ArcMirrorsTheKnob)
{
    DeckSnapshot s = blank();
    s.card = card();
    s.goState = GoState::done;
    s.progress = 1;
    s.verdict = RunVerdict::cardMayBeFailing;
    s.cardsCopied = 600;
    ArcFace expected;
    expected.state = GoState::done;
    expected.mark = QStringLiteral("caution");
    expected.progress = 1;
    expected.runColor = 0xFF3DAE3A;
    expected.label = QStringLiteral("GO");
    expected.serviceGold = true;
    expected.ringOn = true;
    // There is no speed note, so the ring is on at the default scale of 2000 and without a
    // reading.
    expected.ringFullScale = 2000;
    EXPECT_EQ(arcFaceOf(s, 0xFF3DAE3A), expected);

    s.goState = GoState::running;
    s.progress = 0.2;
    s.liveMBs = 640;
    const ArcFace running = arcFaceOf(s, 0xFF17C7DE);
    // The verdict is still in the snapshot, but a running knob carries no mark, so the arc must
    // not keep the one from the last run.
    EXPECT_EQ(running.mark, std::nullopt);
    EXPECT_EQ(running.ringMBs, 640);
    EXPECT_EQ(running.ringColor, 0xFF35C08Au);
    EXPECT_TRUE(running.ringLive);
}

TEST(DeckWordsTest, KnobTouches)
{
    // The centre is at 114.4 in both directions and the rim lies 114.4 from it. A touch on the
    // upper ring, 84.4 above the centre, belongs to the ring, while one 85.6 below it counts as
    // the knob. The corner at 5,5 is about 155 away, so a release there is outside the circle and
    // does not press.
    const std::tuple<double, double, KnobTouch, bool> rows[] = {
        {114.4, 30, KnobTouch::ring, true},    // upper ring
        {114.4, 200, KnobTouch::knob, true},   // lower ring
        {114.4, 114.4, KnobTouch::knob, true}, // the face
        {114.4, 63.4, KnobTouch::knob, true},  // just inside the face
        {114.4, 0, KnobTouch::ring, true},     // the rim itself
        {5, 5, KnobTouch::knob, false},        // a corner outside the circle
        {228, 228, KnobTouch::knob, false},
    };
    for (const auto& [x, y, touch, inside] : rows) {
        EXPECT_EQ(knobTouchAt(x, y), touch) << x << "," << y;
        EXPECT_EQ(releasedOnKnob(x, y), inside) << x << "," << y;
    }
}

TEST(DeckWordsTest, RunWords)
{
    DeckSnapshot s = blank();
    s.cardKind = CardKind::drone;
    EXPECT_EQ(cardKindWord(s), QStringLiteral("Drone")); // no card: the chosen kind still speaks
    s.card = card();
    s.cardKind = CardKind::generic;
    EXPECT_EQ(cardKindWord(s), QStringLiteral("Card"));
    // A folder that is not camera media has no kind to name, so the word is empty even though a
    // kind is set.
    s.card->isCameraMedia = false;
    EXPECT_EQ(cardKindWord(s), QString());

    // The client is kept in the snapshot but counts for the job only with UNWRAP on.
    s.client = QStringLiteral("Acme");
    EXPECT_EQ(jobClient(s), QString());
    s.unwrapOn = true;
    EXPECT_EQ(jobClient(s), QStringLiteral("Acme"));

    // The second argument is the hold whose time has run out. It may clear only itself: if a later
    // hold has taken its place, that one stays, or a new reading would be cut short by an old
    // timer.
    const QDateTime first = t0.addSecs(2), second = t0.addSecs(5);
    EXPECT_EQ(afterSpeedHold(second, first), second) << "a newer hold stays";
    EXPECT_EQ(afterSpeedHold(first, first), std::nullopt);
    EXPECT_EQ(afterSpeedHold(std::nullopt, first), std::nullopt);
}

// ---- destination lanes list ------------------------------------------------------------------

TEST(DeckWordsTest, LanesListOrderingAndArrow)
{
    struct Row {
        std::array<bool, 3> seated;
        int shown;
    };
    // Two lanes are the least shown. The third appears when the first two are both seated or when
    // it holds a drive itself; one drive in either of the first two lanes does not bring it up.
    // The arrow exists exactly when all three are shown.
    const Row rows[] = {
        {{false, false, false}, 2}, {{true, false, false}, 2}, {{false, true, false}, 2},
        {{true, true, false}, 3},   {{false, false, true}, 3}, {{true, false, true}, 3},
    };
    for (const Row& r : rows) {
        DeckSnapshot s = blank();
        for (int i = 0; i < 3; ++i) {
            if (r.seated[i])
                s.copies[i] = drive(QStringLiteral("D%1").arg(i + 1), 500);
        }
        EXPECT_EQ(shownLaneCount(s), r.shown) << r.seated[0] << r.seated[1] << r.seated[2];
        EXPECT_EQ(laneArrow(s, true).has_value(), r.shown == 3);
    }

    // Each lane reads its own slot's drive, counts and flags, in slot order.
    DeckSnapshot s = blank();
    s.copies = {drive(QStringLiteral("A"), 500), drive(QStringLiteral("B"), 500), drive(QStringLiteral("C"), 500)};
    s.goState = GoState::running;
    s.jobPresent = true;
    s.jobFileCount = 40;
    // The counts and flags are keyed by drive id, not by lane number. Lane 2 has no entry in
    // either table and has to read 0 instead of taking its neighbour's figure.
    s.laneWritten = {{s.copies[0]->id, 10}, {s.copies[2]->id, 30}};
    s.laneVerified = {{s.copies[2]->id, 20}};
    s.laneFull = {s.copies[2]->id};
    s.laneFlagged = {s.copies[1]->id};
    const std::tuple<qint64, qint64, bool, bool> lanesExpected[] = {
        {10, 0, false, false}, {0, 0, false, true}, {30, 20, true, false}};
    for (int i = 0; i < 3; ++i) {
        const lanes::LaneInputs in = laneInputs(s, i);
        EXPECT_EQ(in.drive->name, s.copies[i]->name);
        EXPECT_EQ(std::tuple(in.written, in.verified, in.isFull, in.hasFlagged), lanesExpected[i]) << i;
        EXPECT_EQ(in.totalFiles, 40);
        EXPECT_TRUE(in.isCopying);
    }
    // A flagged lane and a full lane both raise an alarm, and the indexes come out in lane order,
    // starting from zero.
    EXPECT_EQ(alarmLanes(s), (std::vector<int>{1, 2}));
    EXPECT_EQ(laneArrow(s, true), (LaneArrow{true, true}));
    EXPECT_EQ(laneArrow(s, false), (LaneArrow{false, false}));
    s.copies[1].reset();
    // The job still has 40 files, but a lane without a drive has no share in them.
    EXPECT_EQ(laneInputs(s, 1).totalFiles, 0) << "an empty lane counts nothing";

    // Two lanes of 142 take 284 of the 292, leaving 8 over. Being a static_assert, this stops the
    // build when it no longer holds.
    static_assert(laneHeightFor(292) == 142);
    // An alarm in the third lane scrolls to 1 and one in the first to 0. The middle lane alone
    // asks for no move, and alarms at both ends ask for none either, since going to one would
    // leave the other.
    EXPECT_EQ(scrollForAlarm({2}), 1);
    EXPECT_EQ(scrollForAlarm({0, 2}), std::nullopt);
    EXPECT_EQ(scrollForAlarm({0, 1}), 0);
    EXPECT_EQ(scrollForAlarm({1}), std::nullopt);
}

TEST(DeckWordsTest, LaneResumeAttentionAndLiveTest)
{
    DeckSnapshot s = blank();
    s.card = card(40);
    s.copies = {drive(QStringLiteral("A"), 500), drive(QStringLiteral("B"), 500), std::nullopt};
    // Ten of the card's 40 GB are on B already, so B has 30 to come and A the full 40. The two
    // lanes also word it differently: B names what is there and what is left, and A says that all
    // 100 are to be copied under the same names.
    s.interruptedJob = InterruptedJob{40, 100, QStringLiteral("B"), QStringLiteral("/media/crew/B"), 10'000'000'000};
    EXPECT_EQ(laneInputs(s, 1).resumeWord, QStringLiteral("40 HERE · 60 TO GO"));
    EXPECT_DOUBLE_EQ(laneInputs(s, 1).incomingGB, 30);
    EXPECT_EQ(laneInputs(s, 0).resumeWord, QStringLiteral("ALL 100 · SAME NAMES"));
    EXPECT_DOUBLE_EQ(laneInputs(s, 0).incomingGB, 40);
    // A word handed in by the caller, such as the result of a proof, takes the place of the resume
    // word.
    EXPECT_EQ(laneInputs(s, 0, QStringLiteral("PROVED · 12")).resumeWord, QStringLiteral("PROVED · 12"));
    s.interruptedJob->present = 100;
    EXPECT_EQ(laneInputs(s, 1).resumeWord, QStringLiteral("ALL 100 ALREADY HERE"));
    s.goState = GoState::running;
    EXPECT_EQ(laneInputs(s, 1).resumeWord, std::nullopt);

    s = blank();
    s.card = card();
    // The first lane asks for attention while it is empty, a card is in and the deck is still new
    // to its user. The third launch still counts and the fourth does not; seating a drive ends it
    // as well.
    s.launchCount = 3;
    s.cardsCopied = 2;
    EXPECT_TRUE(laneAttention(s, 0));
    EXPECT_FALSE(laneAttention(s, 1));
    s.copies[0] = drive(QStringLiteral("A"), 500);
    EXPECT_FALSE(laneAttention(s, 0));
    s.copies[0].reset();
    s.launchCount = 4;
    EXPECT_FALSE(laneAttention(s, 0));

    s = blank();
    s.copies[0] = drive(QStringLiteral("A"), 500);
    s.copies[0]->speedTesting = true;
    // The note has to name the same drive as the lane. Once its id points elsewhere the lane shows
    // no live figure, although its own test is still marked as running.
    s.speedNote = SpeedNoteFacts{QStringLiteral("DRIVE"), 388, QStringLiteral("DRIVE:X"), s.copies[0]->id};
    EXPECT_EQ(laneInputs(s, 0).liveTestMBs, 388);
    s.speedNote->driveID = QUuid::createUuid();
    EXPECT_EQ(laneInputs(s, 0).liveTestMBs, std::nullopt);

    // Only the lane of the drive read back through its software is told so.
    s = blank();
    s.copies = {drive(QStringLiteral("A"), 500), drive(QStringLiteral("B"), 500), std::nullopt};
    s.laneThroughDriver = {s.copies[1]->id};
    EXPECT_FALSE(laneInputs(s, 0).checkedThroughDriver);
    EXPECT_TRUE(laneInputs(s, 1).checkedThroughDriver);
}

// Runs LaneActions on real lanes and a real knob, with hooks that only record what they were
// asked. Ejects finish on the manual main queue, so a test can look at the lane before and after
// the answer has arrived.
class LaneActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LaneActions::Hooks hooks;
        // Records the request without seating anything, so the tests of drops read seated while
        // the lanes stay as they were.
        hooks.seat = [this](DestinationDrive d, int role) { seated.push_back({d.path, role}); };
        hooks.describe = [](const QString& folder) {
            DestinationDrive d;
            d.path = folder;
            return d;
        };
        hooks.stopDriveTests = [this](const QUuid& id) { stoppedFor.push_back(id); };
        hooks.stopAllTests = [this] { ++stoppedAll; };
        hooks.dropSpeedNoteOf = [this](const QUuid& id) { droppedNoteOf.push_back(id); };
        actions = std::make_unique<LaneActions>(LaneActions::Deck{copies, go}, hooks, notices, eject, main, journal);
    }
    SeatedLanes copies;
    GoKnob go;
    fakes::RecordingNotices notices;
    fakes::FakeEject eject;
    fakes::ManualMainQueue main;
    fakes::RecordingJournal journal;
    std::vector<std::pair<QString, int>> seated;
    std::vector<QUuid> stoppedFor, droppedNoteOf;
    int stoppedAll = 0;
    // Declared last and so destroyed first, while the lanes, queue and other fakes that it was
    // given are still there.
    std::unique_ptr<LaneActions> actions;
};

TEST_F(LaneActionsTest, EverySeatClearAndEjectIsRefusedWhileRunning)
{
    copies[0] = drive(QStringLiteral("A"), 500);
    go.beginRun();
    actions->dropDriveOnLane(QStringLiteral("/media/crew/B"), 2);
    actions->seatRecentDestination(QStringLiteral("/media/crew/B"), 2);
    actions->clearLaneByHand(0);
    actions->ejectLaneDrive(0);
    // Four calls and four refusals: each one posts its own notice, and none of them reaches a
    // hook, the lane or the eject.
    EXPECT_EQ(notices.lines(), QStringList(4, duringRunRefusal));
    EXPECT_TRUE(seated.empty());
    EXPECT_TRUE(copies[0].has_value());
    EXPECT_TRUE(eject.asked.isEmpty());
    // Re-measuring and stopping a test are not refused.
    actions->stopLaneSpeedTest(0);
    EXPECT_EQ(stoppedFor, std::vector<QUuid>{copies[0]->id});
    EXPECT_EQ(droppedNoteOf, std::vector<QUuid>{copies[0]->id});
}

TEST_F(LaneActionsTest, DropsSeatTheFolderTheItemStandsFor)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("SHOOT"));
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/clip.mov"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QFile::link(folder, dir.filePath(QStringLiteral("alias")));
    actions->dropDriveOnLane(folder + QStringLiteral("/clip.mov"), 2);
    actions->dropDriveOnLane(dir.filePath(QStringLiteral("alias")), 3);
    actions->seatRecentDestination(QStringLiteral("/media/crew/OLD"), 1);
    // A file stands for the folder around it, and a link for the folder it points to, by its
    // canonical path. A recent destination is passed on as given, even though no such folder
    // exists here.
    const std::vector<std::pair<QString, int>> expected = {
        {folder, 2}, {QFileInfo(folder).canonicalFilePath(), 3}, {QStringLiteral("/media/crew/OLD"), 1}};
    EXPECT_EQ(seated, expected);
}

TEST_F(LaneActionsTest, EjectAndClear)
{
    copies[0] = drive(QStringLiteral("A"), 500);
    copies[1] = drive(QStringLiteral("B"), 500);
    // Without a volume there is nothing to ask the system to eject, so the same press simply
    // clears the lane.
    copies[1].edit([](DestinationDrive& drive) { drive.volumeURL.reset(); });
    actions->ejectLaneDrive(1);
    EXPECT_FALSE(copies[1]) << "no volume: cleared, nothing ejected";
    EXPECT_TRUE(eject.asked.isEmpty());

    // One refusal is stored up, so the first eject fails and the next one succeeds.
    eject.refusals = 1;
    actions->ejectLaneDrive(0);
    // The answer waits in the main queue. Until it is drained the lane counts as ejecting and
    // keeps its drive, and the drive leaves only after a good answer.
    EXPECT_TRUE(actions->ejecting(0));
    main.drain();
    EXPECT_FALSE(actions->ejecting(0));
    EXPECT_TRUE(copies[0]) << "a refused eject keeps the drive";
    EXPECT_EQ(notices.lines(), QStringList{ejectStillInUse});
    actions->ejectLaneDrive(0);
    main.drain();
    EXPECT_FALSE(copies[0]);
    EXPECT_EQ(eject.asked, QStringList(2, QStringLiteral("/media/crew/A")));

    // A refusal that closing other applications cannot mend is said in
    // the system's words, on the deck and in the journal.
    copies[0] = drive(QStringLiteral("A"), 500);
    eject.refusals = 1;
    eject.refusalWords = QStringLiteral("The disk service can't be reached: no such name on the bus");
    actions->ejectLaneDrive(0);
    main.drain();
    EXPECT_TRUE(copies[0]);
    // The notice keeps the words before the colon, in capitals, to fit the deck. The journal has
    // the sentence in full.
    EXPECT_EQ(notices.lines().last(), QStringLiteral("✕ CAN'T EJECT — THE DISK SERVICE CAN'T BE REACHED"));
    EXPECT_EQ(journal.lines.last(),
              QStringLiteral("EJECT · A refused — The disk service can't be reached: no such name on the bus"));
    eject.refusalWords.clear();

    // A drive swapped in while the eject ran stays.
    copies[2] = drive(QStringLiteral("C"), 500);
    actions->ejectLaneDrive(2);
    // Another drive takes the lane before the answer arrives. The finish has to compare the drive
    // it ejected with the one seated now, or it would clear D in place of C.
    copies[2] = drive(QStringLiteral("D"), 500);
    main.drain();
    EXPECT_EQ(copies[2]->name, QStringLiteral("D"));

    copies[0] = drive(QStringLiteral("A"), 500);
    copies[0].edit([](DestinationDrive& drive) { drive.speedTesting = true; });
    // Numbers outside the three lanes are ignored: no drive leaves and no test is stopped.
    actions->clearLane(3);
    actions->clearLane(-1);
    EXPECT_TRUE(copies[0]);
    EXPECT_EQ(stoppedAll, 0);
    // Clearing a lane whose drive is being measured stops the tests first, so no measurement goes
    // on for a drive that has left the deck.
    actions->clearLane(0);
    EXPECT_FALSE(copies[0]);
    EXPECT_EQ(stoppedAll, 1);
    actions->clearDestinations();
    EXPECT_EQ(copies, (std::array<std::optional<DestinationDrive>, 3>{}));
    EXPECT_EQ(stoppedAll, 1) << "nothing was being tested";
}

// ---- run-time estimate ------------------------------------------------------------------------

TEST(RunTimeEstimateTest, EstimateTable)
{
    // Each row gives copy, verify and filing time in seconds. Copying goes at the pace of the
    // slowest part, because all drives are written together, while verifying adds up the time for
    // each drive.
    struct Row {
        const char* what;
        std::function<void(DeckSnapshot&)> make;
        std::map<QString, double> learned; // "metric|uuid" -> MB/s
        RunEstimate expected;
    };
    // 10 GB is 10,000 MB. The slower drive writes 100 MB/s, so the copy takes 100 seconds; reading
    // back takes 25 seconds at 400 and 100 at 100, together 125. The middle lane is left empty to
    // show that lanes may have gaps.
    const auto base = [](DeckSnapshot& s) {
        s.card = card(10, 100);
        s.copies[0] = drive(QStringLiteral("A"), 500, 400, QStringLiteral("U-A"));
        s.copies[2] = drive(QStringLiteral("C"), 500, 100, QStringLiteral("U-C"));
    };
    // A learned write speed of 50 makes the copy 200 seconds, and of 40 and 25 the smaller gives
    // 400. If the smaller is 1 MB/s, both are put aside and not just that one: the copy is 100
    // seconds again, not the 250 that 40 would give. A learned verify speed of 50 is applied to
    // both drives, 200 seconds each.
    const Row rows[] = {
        {"no card", [](DeckSnapshot& s) { s.copies[0] = drive(QStringLiteral("A"), 500, 400); }, {}, {}},
        {"no measured drive", [](DeckSnapshot& s) {
             s.card = card(10);
             s.copies[0] = drive(QStringLiteral("A"), 500, 0);
         }, {}, {}},
        {"an empty card", [](DeckSnapshot& s) {
             s.card = card(0);
             s.copies[0] = drive(QStringLiteral("A"), 500, 400);
         }, {}, {}},
        {"400 and 100 MB/s, 10 GB in 100 clips", base, {}, {100, 125, 14}},
        {"a learned write speed of 50", base, {{QStringLiteral("copy.write|U-A"), 50}}, {200, 125, 14}},
        {"two learned: the smaller counts", base,
         {{QStringLiteral("copy.write|U-A"), 40}, {QStringLiteral("copy.write|U-C"), 25}}, {400, 125, 14}},
        {"the smaller at 1 MB/s: nothing learned at all", base,
         {{QStringLiteral("copy.write|U-A"), 40}, {QStringLiteral("copy.write|U-C"), 1}}, {100, 125, 14}},
        {"a learned verify speed counts the drives", base, {{QStringLiteral("copy.verify|U-A"), 50}}, {100, 400, 14}},
        {"a card read of 1 MB/s is not used", [&](DeckSnapshot& s) {
             base(s);
             s.insertReadMBs = 1;
         }, {}, {100, 125, 14}},
        {"a card read equal to the slowest drive is not used", [&](DeckSnapshot& s) {
             base(s);
             s.insertReadMBs = 100;
         }, {}, {100, 125, 14}},
        {"a card read of 50 MB/s limits the copy", [&](DeckSnapshot& s) {
             base(s);
             // The card is now the slowest part: 10,000 MB at 50 MB/s is 200 seconds. Verifying
             // reads the drives and not the card, so its 125 seconds do not change.
             s.insertReadMBs = 50;
         }, {}, {200, 125, 14}},
        {"reporting off", [&](DeckSnapshot& s) {
             base(s);
             s.reportingOn = false;
         }, {}, {100, 125, 0}},
        {"1000 clips and stills: the filing cap", [&](DeckSnapshot& s) {
             base(s);
             // Clips and stills together make 1000 files. Filing time grows with their number but
             // stops at 45 seconds.
             s.card->clipCount = 600;
             s.card->imageCount = 400;
         }, {}, {100, 125, 45}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        DeckSnapshot s = blank();
        r.make(s);
        std::vector<QString> kinds;
        // Stands in for the store of learned speeds and notes the kind it was asked for. A missing
        // entry answers with no value, which is different from a speed of 0.
        const LearnedSpeed learned = [&](const QString& metric, const QString& uuid, const QString& kind) {
            kinds.push_back(kind);
            const auto it = r.learned.find(metric + u'|' + uuid);
            return it == r.learned.end() ? std::nullopt : std::optional<double>(it->second);
        };
        const RunEstimate e = runTimeEstimate(s, learned);
        EXPECT_NEAR(e.copySeconds, r.expected.copySeconds, 1e-9);
        EXPECT_NEAR(e.verifySeconds, r.expected.verifySeconds, 1e-9);
        EXPECT_NEAR(e.filingSeconds, r.expected.filingSeconds, 1e-9);
        for (const QString& k : kinds)
            EXPECT_EQ(k, QString()) << "a card without a type asks with the empty kind word";
    }

    DeckSnapshot s = blank();
    base(s);
    EXPECT_NEAR(runTimeEstimate(s, {}).copyShare(), 100.0 / 225.0, 1e-12);
    // The idle estimate is the whole plan: 100 to copy, 125 to verify and 14 to file. After a
    // finished run there is nothing left to announce and it is 0.
    EXPECT_NEAR(idleEstimateSeconds(s, {}), 239, 1e-9);
    s.goState = GoState::done;
    EXPECT_EQ(idleEstimateSeconds(s, {}), 0);
    // With no estimate both times are 0, and the share falls back to one half instead of dividing
    // by zero.
    EXPECT_EQ(RunEstimate{}.copyShare(), 0.5);

    // The engine gives each phase one half of its progress, and the knob gives each its share of
    // the time. With a copy share of 0.4, a quarter becomes 0.2, and three quarters becomes 0.4
    // plus half of the remaining 0.6, or 0.7.
    for (const auto& [p, k] : {std::pair{0.25, 0.2}, {0.5, 0.4}, {0.75, 0.7}, {1.0, 1.0}})
        EXPECT_NEAR(knobProgress(p, 0.4), k, 1e-12) << p;

    s = blank();
    s.card = card(40);
    s.unwrapTakesGB = std::vector<double>{3, 7};
    EXPECT_DOUBLE_EQ(requiredGB(s), 40);
    // UNWRAP needs room for the card and its largest take besides: 40 + 7 = 47, not the 50 that
    // both takes would add. With it off, the takes are not counted.
    s.unwrapOn = true;
    EXPECT_DOUBLE_EQ(requiredGB(s), 47);
}

TEST(RunTimeEstimateTest, ReplaysRecordedProgressTraces)
{
    // A 10 GB card to drives of 400 and 100 MB/s: planned copy 100 s, verify
    // 125 s, filing 14 s. The trace is what the engine reported, on the
    // deck's clock; the run copies at half the planned pace.
    struct Step {
        qint64 ms;
        qint64 done, total;
        CopyPhase phase;
        double knob, remaining;
        bool paced;
    };
    // The knob's place where copying ends and verifying begins, about 0.444, because the plan
    // gives copying 100 of its 225 seconds.
    const double c = 100.0 / 225.0;
    // Until bytes have moved, the time left is the plan's 239 seconds. After that it follows the
    // real pace: at 100 seconds the knob is at about 0.222, which means 450 seconds in all, so 350
    // are left and 14 for filing. The verify totals are 20 GB because both drives read back the
    // card's 10.
    const Step trace[] = {
        {0, 0, 0, CopyPhase::analyzing, 0, 225 + 14, false},
        {500, 0, 10'000'000'000, CopyPhase::copying, 0, 225 + 14, false},
        {100'000, 5'000'000'000, 10'000'000'000, CopyPhase::copying, 0.5 * c, 100 / (0.5 * c) * (1 - 0.5 * c) + 14, true},
        {200'000, 10'000'000'000, 10'000'000'000, CopyPhase::copying, c, 200 / c * (1 - c) + 14, true},
        // A late copy report after verification began never winds the knob back.
        {260'000, 0, 20'000'000'000, CopyPhase::verifying, c, 260 / c * (1 - c) + 14, true},
        {270'000, 9'000'000'000, 10'000'000'000, CopyPhase::copying, c, 270 / c * (1 - c) + 14, true},
        {320'000, 10'000'000'000, 20'000'000'000, CopyPhase::verifying, c + 0.5 * (1 - c),
         320 / (c + 0.5 * (1 - c)) * (0.5 * (1 - c)) + 14, true},
        {450'000, 20'000'000'000, 20'000'000'000, CopyPhase::done, 1, 14, false},
    };
    fakes::VirtualTime clock;
    DeckSnapshot s = blank();
    s.card = card(10, 100);
    s.copies[0] = drive(QStringLiteral("A"), 500, 400);
    s.copies[1] = drive(QStringLiteral("B"), 500, 100);
    RunTimeTrack track(clock, runTimeEstimate(s, {}));
    qint64 at = 0;
    for (const Step& step : trace) {
        SCOPED_TRACE(step.ms);
        // The steps carry times from the start and the clock moves by differences, so the last
        // time has to be kept.
        clock.advance(step.ms - at);
        at = step.ms;
        const auto r = track.sample(step.done, step.total, step.phase);
        EXPECT_NEAR(r.knobProgress, step.knob, 1e-9);
        EXPECT_NEAR(r.remainingSeconds, step.remaining, 1e-6);
        EXPECT_EQ(r.paced, step.paced);
    }

    // A run that keeps to the plan: the time left is the plan's all the way.
    const std::tuple<qint64, qint64, qint64, CopyPhase> onPlan[] = {
        {50'000, 5'000'000'000, 10'000'000'000, CopyPhase::copying},
        {100'000, 10'000'000'000, 10'000'000'000, CopyPhase::copying},
        {162'500, 10'000'000'000, 20'000'000'000, CopyPhase::verifying},
        {212'500, 18'000'000'000, 20'000'000'000, CopyPhase::verifying},
    };
    fakes::VirtualTime planned;
    RunTimeTrack steady(planned, runTimeEstimate(s, {}));
    at = 0;
    for (const auto& [ms, done, total, phase] : onPlan) {
        planned.advance(ms - at);
        at = ms;
        EXPECT_NEAR(steady.sample(done, total, phase).remainingSeconds, 225 - ms / 1000.0 + 14, 1e-6) << ms;
    }
}

// ---- drive-health board ------------------------------------------------------------------------

namespace {
using Values = SmartReading::Values;

// Takes the life that is left, while the reading stores the part used up: 21 left goes in as 79
// used.
SmartReading lifeReading(qint64 life)
{
    Values v;
    v.bus = SmartReading::Bus::nvme;
    v.percentUsed = 100 - life;
    return SmartReading::reported(v, QStringLiteral("nvme0n1"), QStringLiteral("PCI-Express"));
}

// A spinning drive with the given attributes, as pairs of id and raw count. The raw counts are
// what the verdict is built on; the other two figures are the same 100 in each.
SmartReading sectorReading(std::vector<std::pair<qint64, quint64>> raws)
{
    Values v;
    v.bus = SmartReading::Bus::sata;
    v.solidState = false;
    for (const auto& [id, raw] : raws)
        v.attributes.push_back({id, 100, 100, raw});
    return SmartReading::reported(v, QStringLiteral("sdb"), QStringLiteral("USB"));
}

HealthTarget target(const QString& name, std::optional<QString> uuid, bool source = false)
{
    HealthTarget t;
    t.name = name;
    t.volumePath = QStringLiteral("/media/crew/SHUTTLE");
    t.volumeUUID = std::move(uuid);
    t.isSource = source;
    return t;
}
} // namespace

// Each reading is judged into up to four things: a notice for the deck, a word for the lane,
// whether an old word is to be cleared, and journal lines. Life of 20 % or less warns in amber and
// 5 % or less alarms; above that the reading is quiet and clears the word.
TEST(DriveHealthTest, FindingsTable)
{
    // Fixed so that thousands are grouped as in 1,204 whatever the machine's own locale is.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    struct Row {
        const char* what;
        SmartReading reading;
        bool source;
        std::optional<HealthNotice> notice;
        std::optional<lanes::HealthWord> word;
        bool clears;
        QStringList journal;
    };
    // Attributes 5 and 197 both count as bad sectors and 9 gives the hours. Attribute 187 is a
    // hard error and wins over them, so seven bad sectors go unnamed beside a single one. For the
    // card there is a notice but no word, since the words are worn by destination lanes.
    const Row rows[] = {
        {"21 % left", lifeReading(21), false, std::nullopt, std::nullopt, true,
         {QStringLiteral("DRIVELIFE · dest · Shuttle · 21% left · reported · PCI-Express · ssd")}},
        {"20 % left", lifeReading(20), false,
         HealthNotice{QStringLiteral("SHUTTLE · 20% LIFE — REPLACE SOON"), Tone::amber(), 4},
         lanes::HealthWord{QStringLiteral("20% LIFE — REPLACE SOON"), false}, false, {}},
        {"6 % left", lifeReading(6), false,
         HealthNotice{QStringLiteral("SHUTTLE · 6% LIFE — REPLACE SOON"), Tone::amber(), 4},
         lanes::HealthWord{QStringLiteral("6% LIFE — REPLACE SOON"), false}, false, {}},
        {"5 % left", lifeReading(5), false,
         HealthNotice{QStringLiteral("SHUTTLE · 5% LIFE — REPLACE NOW"), Tone::alarm(), 8},
         lanes::HealthWord{QStringLiteral("5% LIFE — REPLACE NOW"), true}, false, {}},
        {"the card at 5 %: a notice, no word", lifeReading(5), true,
         HealthNotice{QStringLiteral("SHUTTLE · 5% LIFE — REPLACE NOW"), Tone::alarm(), 8}, std::nullopt, false, {}},
        {"one reallocated sector", sectorReading({{5, 1}, {9, 12000}}), false,
         HealthNotice{QStringLiteral("SHUTTLE · 1 BAD SECTOR — BACK IT UP"), Tone::amber(), 4},
         lanes::HealthWord{QStringLiteral("1 BAD SECTOR"), false}, false,
         {QStringLiteral("DRIVELIFE · dest · Shuttle · no figure · reported · USB · hdd"),
          QStringLiteral("DRIVELIFE sectors · dest · Shuttle · worn · bad=1 · 187=0 · hours=12000")}},
        {"1204 pending sectors", sectorReading({{197, 1204}}), false,
         HealthNotice{QStringLiteral("SHUTTLE · 1,204 BAD SECTORS — BACK IT UP"), Tone::amber(), 4},
         lanes::HealthWord{QStringLiteral("1,204 BAD SECTORS"), false}, false, {}},
        {"a hard error wins over bad sectors", sectorReading({{5, 7}, {187, 1}}), false,
         HealthNotice{QStringLiteral("SHUTTLE · 1 HARD ERROR — DON'T TRUST IT"), Tone::alarm(), 8},
         lanes::HealthWord{QStringLiteral("1 HARD ERROR"), true}, false, {}},
        {"a memory card in a reader", SmartReading::unsupported(SmartReading::memoryCardReason(), QStringLiteral("mmcblk0"), std::nullopt, SmartReading::Medium::memoryCard),
         false, std::nullopt, std::nullopt, true,
         {QStringLiteral("DRIVELIFE · dest · Shuttle · no figure · unsupported · - · card")}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const HealthFinding f = judgeDriveHealth(r.reading, target(QStringLiteral("Shuttle"), std::nullopt, r.source), us);
        EXPECT_EQ(f.notice, r.notice);
        EXPECT_EQ(f.word, r.word);
        EXPECT_EQ(f.clearsWord, r.clears);
        // An empty list means that the row makes no claim about the journal, not that nothing is
        // written there.
        if (!r.journal.isEmpty()) {
            EXPECT_EQ(f.journal, r.journal);
        }
    }

    const HealthTarget shuttle = target(QStringLiteral("Shuttle"), std::nullopt);
    const SmartReading at21 = lifeReading(21);
    EXPECT_EQ(quietLine(judgeDriveHealth(at21, shuttle, us), shuttle, at21, 3, us),
              QStringLiteral("DRIVELIFE quiet · drop 3 · SHUTTLE · SSD LIFE 21% LEFT"));
    const SmartReading clean = sectorReading({{5, 0}, {9, 12000}});
    EXPECT_EQ(quietLine(judgeDriveHealth(clean, shuttle, us), shuttle, clean, 1, us),
              QStringLiteral("DRIVELIFE quiet · drop 1 · SHUTTLE · SPINNING DRIVE · NO BAD SECTORS REPORTED · 12,000 HOURS"));
    // With no reading there is nothing to report as quiet, so no line is made at all.
    const SmartReading card = SmartReading::absent();
    EXPECT_EQ(quietLine(judgeDriveHealth(card, shuttle, us), shuttle, card, 1, us), std::nullopt);
}

// Counts how often each drive has been put on the deck, in one table in the settings that is kept
// to 300 drives so that it cannot grow without end.
TEST(DriveHealthTest, DropCounterKeepsThreeHundredKeys)
{
    QTemporaryDir dir;
    UserDefaults settings(dir.path() + QStringLiteral("/defaults.json"));
    EXPECT_EQ(countDriveLifeDrop(settings, QStringLiteral("U-1")), 1);
    EXPECT_EQ(countDriveLifeDrop(settings, QStringLiteral("U-1")), 2);
    // The stored count is text where a number belongs. The count starts again from 1 and does not
    // fail the drop.
    settings.set(QStringLiteral("driveLife.drops.v1"), QVariantMap{{QStringLiteral("U-1"), QStringLiteral("two")}});
    EXPECT_EQ(countDriveLifeDrop(settings, QStringLiteral("U-1")), 1) << "a mistyped table starts afresh";
    QVariantMap full;
    // The numbers are padded to three digits so that the keys sort as they count. When Z comes as
    // the 301st, K000, the first in that order, has to go.
    for (int i = 0; i < 300; ++i)
        full.insert(QStringLiteral("K%1").arg(i, 3, 10, QChar(u'0')), qint64(1));
    settings.set(QStringLiteral("driveLife.drops.v1"), full);
    countDriveLifeDrop(settings, QStringLiteral("Z"));
    const QVariantMap after = *settings.dictionary(QStringLiteral("driveLife.drops.v1"));
    EXPECT_EQ(after.size(), 300);
    EXPECT_FALSE(after.contains(QStringLiteral("K000")));
    EXPECT_TRUE(after.contains(QStringLiteral("Z")));

    // The volume's UUID is the key when there is one. Otherwise the path and the capacity stand in
    // together, so that two drives of different size under one mount name are not counted as one.
    EXPECT_EQ(driveLifeKey(target(QStringLiteral("A"), QStringLiteral("U-9"))), QStringLiteral("U-9"));
    HealthTarget noUuid = target(QStringLiteral("A"), std::nullopt);
    noUuid.capacityBytes = 2'000'000'000'000;
    EXPECT_EQ(driveLifeKey(noUuid), QStringLiteral("/media/crew/SHUTTLE#2000000000000"));
}

// Runs the health check with its reading held back and its clock moved by hand. A check asks for
// the reading in the background, brings the result to the main queue and may then wait for the
// glass to be free before it warns.
class DriveHealthChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.json"));
        check = std::make_unique<DriveHealthCheck>(DriveHealthCheck::Ports{
            main, background, time, journal, notices, *settings, board,
            [this](const QString& path) { return readings.at(path); }, [this] { return noticeUp; }});
    }
    // Runs the held reading, then the deck's side of it.
    void settle()
    {
        for (auto& task : background.tasks)
            task();
        background.tasks.clear();
        main.drain();
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> settings;
    fakes::VirtualTime time;
    fakes::ManualMainQueue main;
    fakes::HeldBackground background;
    fakes::RecordingJournal journal;
    fakes::RecordingNotices notices;
    lanes::DriveHealthBoard board;
    std::map<QString, SmartReading> readings;
    bool noticeUp = false;
    std::unique_ptr<DriveHealthCheck> check;
};

// The word on a lane belongs to the volume, known by its UUID. Mount paths are used again by other
// drives, so a word kept by path would pass from a failing drive to a sound one.
TEST_F(DriveHealthChecks, WordsFollowTheVolumeNotItsMountPath)
{
    // A failing drive and, later, a healthy one mounted under the same name.
    DestinationDrive failing = drive(QStringLiteral("SHUTTLE"), 500, 0, QStringLiteral("AAAA-1111"));
    DestinationDrive healthy = drive(QStringLiteral("SHUTTLE"), 500, 0, QStringLiteral("BBBB-2222"));
    ASSERT_EQ(failing.volumeURL, healthy.volumeURL);

    readings[*failing.volumeURL] = lifeReading(4);
    check->check(HealthTarget::destination(failing), [] { return true; });
    settle();
    ASSERT_EQ(board.word(failing), (lanes::HealthWord{QStringLiteral("4% LIFE — REPLACE NOW"), true}));
    EXPECT_EQ(board.word(healthy), std::nullopt) << "the healthy drive never wears the failing drive's word";

    // The healthy drive's own clean check leaves the failing drive's word standing.
    readings[*healthy.volumeURL] = lifeReading(90);
    check->check(HealthTarget::destination(healthy), [] { return true; });
    settle();
    EXPECT_EQ(board.word(healthy), std::nullopt);
    EXPECT_TRUE(board.word(failing).has_value());

    // The failing drive seated again, under a new lane identity: its word is back at once.
    DestinationDrive again = failing;
    // A new id and a deeper folder, but the same volume. The word is found without a second check.
    again.id = QUuid::createUuid();
    again.path = again.path + QStringLiteral("/Shoot");
    EXPECT_TRUE(board.word(again).has_value());

    // The failing drive comes back healthier after a firmware fix: its word goes.
    readings[*failing.volumeURL] = lifeReading(60);
    check->check(HealthTarget::destination(failing), [] { return true; });
    settle();
    EXPECT_EQ(board.word(failing), std::nullopt);
    // One warning in three checks: neither the healthy drive nor the recovered one posts anything.
    EXPECT_EQ(notices.lines(), QStringList{QStringLiteral("SHUTTLE · 4% LIFE — REPLACE NOW")});
}

TEST_F(DriveHealthChecks, WarningWaitsForTheGlassAndForgetsAPulledDrive)
{
    DestinationDrive worn = drive(QStringLiteral("SHUTTLE"), 500, 0, QStringLiteral("AAAA-1111"));
    readings[*worn.volumeURL] = lifeReading(12);
    noticeUp = true;
    bool seated = true;
    // The function is asked again when the warning is about to be posted, not just at the start,
    // so the drive may leave in between. It reads the test's variable by reference, which lets the
    // test pull the drive later.
    check->check(HealthTarget::destination(worn), [&] { return seated; });
    settle();
    time.advance(1000);
    EXPECT_TRUE(notices.posted.empty()) << "a notice is up: the warning waits";
    noticeUp = false;
    // The wait looks at the glass again every so often; once the notice has gone, 250 ms are
    // enough for the warning to appear.
    time.advance(250);
    ASSERT_EQ(notices.lines(), QStringList{QStringLiteral("SHUTTLE · 12% LIFE — REPLACE SOON")});
    EXPECT_TRUE(board.word(worn).has_value());

    // At most ten seconds, then it posts anyway.
    notices.posted.clear();
    readings[*worn.volumeURL] = lifeReading(3);
    noticeUp = true;
    check->check(HealthTarget::destination(worn), [&] { return seated; });
    settle();
    // Still silent at 9.75 seconds and posted at 10, with the other notice up the whole time.
    // Without this limit a notice that stays would hide a failing drive for good.
    time.advance(9750);
    EXPECT_TRUE(notices.posted.empty());
    time.advance(250);
    EXPECT_EQ(notices.posted.size(), 1u);

    // Pulled while waiting: no notice and no word.
    DestinationDrive other = drive(QStringLiteral("OTHER"), 500, 0, QStringLiteral("CCCC-3333"));
    readings[*other.volumeURL] = sectorReading({{187, 2}});
    notices.posted.clear();
    check->check(HealthTarget::destination(other), [&] { return seated; });
    settle();
    // The pull comes after the reading has arrived with two hard errors, while the warning still
    // waits. It must drop both the notice and the word, even once the ten seconds have passed.
    seated = false;
    time.advance(10'000);
    EXPECT_TRUE(notices.posted.empty());
    EXPECT_EQ(board.word(other), std::nullopt);
}

// The watch compares what is seated now with what it saw at its last look and starts a check for
// each newcomer. It does not act by itself: look has to be called after a change.
TEST_F(DriveHealthChecks, EveryVolumeNewOnTheDeckIsCheckedOnce)
{
    std::optional<SourceCard> card;
    SeatedLanes copies;
    DriveHealthWatch watch(*check, card, copies);
    // Counts the checks started since the last call and throws them away unrun, so this test needs
    // no readings.
    const auto started = [&] {
        const size_t n = background.tasks.size();
        background.tasks.clear();
        return n;
    };
    copies[1] = drive(QStringLiteral("SHUTTLE"), 500, 0, QStringLiteral("AAAA-1111"));
    watch.look();
    EXPECT_EQ(started(), 1u);
    watch.look();
    EXPECT_EQ(started(), 0u) << "the same drive is checked once";
    // The same volume under a new lane identity counts as newly seated, so it is checked once
    // more. The single task is this one; the drive without a volume adds none.
    copies[1].edit([](DestinationDrive& drive) { drive.id = QUuid::createUuid(); }); // seated again
    copies[2] = drive(QStringLiteral("NOVOLUME"), 500);
    copies[2].edit([](DestinationDrive& drive) { drive.volumeURL.reset(); });
    watch.look();
    EXPECT_EQ(started(), 1u) << "a drive without a volume is not checked";
    // The source card is watched along with the lanes. Emptying both afterwards starts nothing, as
    // there is no drive left to read.
    card = SourceCard{};
    card->rootURL = QStringLiteral("/media/crew/A001");
    watch.look();
    EXPECT_EQ(started(), 1u);
    copies[1].reset();
    card.reset();
    watch.look();
    EXPECT_EQ(started(), 0u);
}

// ---- speed sightings ----------------------------------------------------------------------------

TEST(SpeedSightingsTest, ComparesWithTheLastSighting)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    std::vector<FileLedger::Sighting> earlier;
    EXPECT_EQ(sightingLine(QStringLiteral("DRIVE"), QStringLiteral("Field SSD 2"), 898, earlier, us, QTimeZone::utc()),
              std::nullopt);
    // The three earlier speeds are 903, 906 and 912. The line counts this sighting with them,
    // hence 4×, and compares against the latest, 912 on May 4.
    for (int day : {1, 2, 4})
        earlier.push_back({QDateTime(QDate(2026, 5, day), QTime(12, 0), Qt::UTC), QStringLiteral("DRIVE"),
                           QStringLiteral("Field SSD 2"), 900 + day * 3});
    EXPECT_EQ(sightingLine(QStringLiteral("DRIVE"), QStringLiteral("Field SSD 2"), 898, earlier, us, QTimeZone::utc()),
              QStringLiteral("SIGHTING · DRIVE · FIELD SSD 2 · SEEN 4× · LAST MAY 4 912 MB/S · NOW 898"));

    QTemporaryDir dir;
    FileLedger ledger(dir.path() + QStringLiteral("/ledger.sqlite"));
    fakes::RecordingJournal journal;
    // noteSighting both compares with the ledger and adds to it. The first call finds nothing to
    // compare and writes no line, but the second can then name its 400.
    noteSighting(ledger, journal, QStringLiteral("DRIVE:U-1"), QStringLiteral("DRIVE"), QStringLiteral("Shuttle"), 400,
                 QStringLiteral("bench"), t0);
    EXPECT_TRUE(journal.lines.isEmpty()) << "the first sighting writes no line";
    noteSighting(ledger, journal, QStringLiteral("DRIVE:U-1"), QStringLiteral("DRIVE"), QStringLiteral("Shuttle"), 380,
                 QStringLiteral("bench"), t0.addDays(1));
    ASSERT_EQ(journal.lines.size(), 1);
    // The start and the end of the line are checked and the date between them is left open, since
    // no time zone is handed in here.
    EXPECT_TRUE(journal.lines[0].startsWith(QStringLiteral("SIGHTING · DRIVE · SHUTTLE · SEEN 2× · LAST ")));
    EXPECT_TRUE(journal.lines[0].endsWith(QStringLiteral(" 400 MB/S · NOW 380")));
}
