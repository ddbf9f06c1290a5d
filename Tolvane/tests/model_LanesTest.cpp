/*
 * Checks how a destination lane turns its drive and run state into fill shares, words, timed
 * lights and a stored list of recent destinations. The fill and word tests are mostly tables: a
 * row is copied into a LaneInputs, passed to free functions and compared, with SCOPED_TRACE naming
 * the failing row. The signal tests drive LaneSignals by calling update() with successive states
 * and then moving a virtual clock, so the order of updates and advances is part of what is tested.
 * The recents tests share a store in a temporary folder, a map standing in for volume UUID lookup
 * and a counter of change posts.
 */
#include "Fakes.h"
#include "app/lanes/LaneSignals.h"
#include "app/lanes/LaneWords.h"
#include "app/lanes/RecentDestinations.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::lanes;

namespace {
// Builds a seated drive with no volume UUID and no verdict set. The mount location equals the
// path, so a test that needs the two to differ has to overwrite volumeURL or pass a mount of its
// own.
DestinationDrive drive(double totalGB, double freeGB, QString name = QStringLiteral("SHUTTLE"),
                       QString path = QStringLiteral("/media/crew/SHUTTLE"))
{
    DestinationDrive d;
    d.name = std::move(name);
    d.path = std::move(path);
    d.totalGB = totalGB;
    d.freeGB = freeGB;
    d.volumeURL = d.path;
    return d;
}
} // namespace

TEST(LaneFillTest, SharesCellsAndOverflowTable)
{
    // The first seven members are inputs and the last four are the expected results, so one row
    // pins all four functions for the same lane.
    struct Row {
        double total, free, incoming;
        GoState state;
        bool copying;
        qint64 written, files;
        double used, incomingShare;
        bool overflow;
        int cells;
    };
    // Worked from the first row: used is (1000 − 250) / 1000 = 0.75 and the incoming share is 100
    // / 1000 = 0.1. With 300 GB incoming only the 250 GB of room is drawn, giving 0.25, and
    // overflow is set because 300 > 250. In the row with 5000 GB the landed cells are not held to
    // the free room: 5000 / 1000 × 50 is far past the end and stops at 50, whereas 250 GB of room
    // would give only 12.
    const Row rows[] = {
        {1000, 250, 100, GoState::rest, false, 0, 0, 0.75, 0.1, false, 0},
        {1000, 250, 300, GoState::rest, false, 0, 0, 0.75, 0.25, true, 0},      // capped by the room
        {1000, 250, 300, GoState::armed, false, 0, 0, 0.75, 0.25, true, 0},
        {1000, 250, 100, GoState::running, false, 0, 0, 0.75, 0, false, 0},    // a started run adds no band
        {1000, 250, 100, GoState::running, true, 10, 40, 0.75, 0, false, 1},   // ⌊0.1 × 0.25 × 50⌋
        {1000, 250, 100, GoState::done, true, 40, 40, 0.75, 0, false, 5},
        {1000, 250, 100, GoState::error, false, 0, 0, 0.75, 0, false, 0},
        {1000, 1500, 100, GoState::rest, false, 0, 0, 0, 0.1, false, 0},       // more free than total
        {1000, 0, 100, GoState::rest, false, 0, 0, 1, 0, true, 0},             // full drive: no room at all
        {0, 0, 100, GoState::rest, true, 5, 10, 1, 0, true, 0},                // unknown size: NaN counts as full
        {-5, 10, 100, GoState::rest, true, 5, 10, 1, 0, true, 0},        // a negative size: the clamp decides
        {1000, 250, 0, GoState::rest, true, 5, 10, 0.75, 0, false, 0},         // no card
        {1000, 250, 5000, GoState::running, true, 80, 40, 0.75, 0, true, 50},  // written past total stays 50
        {1000, 250, 100, GoState::running, true, 10, 0, 0.75, 0, false, 0},    // no files planned
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.total << " " << r.free << " " << r.incoming << " " << int(r.state));
        LaneInputs in;
        in.drive = drive(r.total, r.free);
        in.incomingGB = r.incoming;
        in.goState = r.state;
        in.isCopying = r.copying;
        in.written = r.written;
        in.totalFiles = r.files;
        // A NaN equals nothing, so the row with a total of 0 passes only if the division 0 / 0 is
        // turned into 1 before it is returned. The negative size gives (−5 − 10) / −5 = 3, which
        // has to be clamped to 1.
        EXPECT_DOUBLE_EQ(usedFraction(*in.drive), r.used);
        EXPECT_DOUBLE_EQ(incomingFraction(in), r.incomingShare);
        EXPECT_EQ(overflows(in), r.overflow);
        EXPECT_EQ(landedCellCount(in), r.cells);
    }
    // With no drive seated, a waiting card must still give zero shares, no overflow and no cells,
    // so these three functions have to test the optional drive before reading it.
    LaneInputs empty;
    empty.incomingGB = 100;
    EXPECT_EQ(incomingFraction(empty), 0);
    EXPECT_FALSE(overflows(empty));
    EXPECT_EQ(landedCellCount(empty), 0);
}

TEST(LaneWordsTest, CapacityWordTable)
{
    // An empty word means the lane shows no capacity word at all, which differs from showing an
    // empty text.
    struct Row {
        double free, incoming;
        GoState state;
        std::optional<HealthWord> health;
        std::optional<QString> resume;
        std::optional<LaneWord> word;
        bool throughDriver = false; // the run read this drive's copies back through its software
    };
    // The flag after the text picks the ink: false comes out amber and true comes out alarm red in
    // the rows below.
    const HealthWord worn{QStringLiteral("DRIVE WORN · 92%"), false};
    const LaneWord driver{QStringLiteral("CHECKED THROUGH DRIVER · NOT ON DEVICE"), WordInk::amber};
    const HealthWord failing{QStringLiteral("DRIVE FAILING"), true};
    const QString resume = QStringLiteral("RESUME · 12 OF 40 LEFT");
    using W = LaneWord;
    // The rows fix an order of precedence. Before a run, a shortage comes first, then the health
    // word, then the resume word, and last the warning about a tight fit. Once running, the card
    // is no longer weighed against the free room: 500 GB against 10 GB gives no word, since the
    // copies themselves use up that room. Sizes are decimal, so 100 − 99.15 = 0.85 GB reads as 850
    // MB and 4300 − 3000 GB as 1.3 TB.
    const Row rows[] = {
        {100, 100, GoState::rest, {}, {}, W{QStringLiteral("FITS · 0 KB LEFT"), WordInk::amber}}, // exactly full fits
        {100, 85, GoState::rest, {}, {}, std::nullopt},                                          // 85 % is no warning
        {100, 85.5, GoState::rest, {}, {}, W{QStringLiteral("FITS · 14.5 GB LEFT"), WordInk::amber}},
        {100, 99.15, GoState::armed, {}, {}, W{QStringLiteral("FITS · 850 MB LEFT"), WordInk::amber}},
        {100, 112.5, GoState::rest, {}, {}, W{QStringLiteral("NO ROOM · 12.5 GB SHORT"), WordInk::amber}},
        {100, 112.5, GoState::rest, failing, resume, W{QStringLiteral("NO ROOM · 12.5 GB SHORT"), WordInk::amber}},
        {100, 50, GoState::rest, failing, resume, W{failing.text, WordInk::alarmRed}},
        {100, 99, GoState::rest, worn, resume, W{worn.text, WordInk::amber}},
        {100, 99, GoState::rest, {}, resume, W{resume, WordInk::green}},
        {100, 0, GoState::rest, {}, {}, std::nullopt},                                            // no card
        {100, 0, GoState::rest, worn, {}, W{worn.text, WordInk::amber}},
        {10, 500, GoState::running, {}, resume, std::nullopt},                                    // a run: health only
        {10, 500, GoState::done, worn, {}, W{worn.text, WordInk::amber}},
        {10, 500, GoState::error, failing, {}, W{failing.text, WordInk::alarmRed}},
        {3000, 2900, GoState::rest, {}, {}, W{QStringLiteral("FITS · 100 GB LEFT"), WordInk::amber}},
        {3000, 4300, GoState::rest, {}, {}, W{QStringLiteral("NO ROOM · 1.3 TB SHORT"), WordInk::amber}},
        // After the run, a drive read back only through its software says so;
        // a failing drive's warning still comes first.
        {10, 500, GoState::done, {}, {}, driver, true},
        {10, 500, GoState::done, worn, {}, driver, true},
        {10, 500, GoState::error, {}, {}, driver, true},
        {10, 500, GoState::done, failing, {}, W{failing.text, WordInk::alarmRed}, true},
        {10, 500, GoState::running, {}, {}, std::nullopt, true},
        {10, 500, GoState::done, {}, {}, std::nullopt, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.free << " " << r.incoming << " " << int(r.state));
        LaneInputs in;
        // The total stays at 4000 while free varies, which shows that the tight-fit limit is a
        // share of the free room and not of the whole drive: 85.5 of 100 GB free warns, though it
        // is only about 2 % of 4000.
        in.drive = drive(4000, r.free);
        in.incomingGB = r.incoming;
        in.goState = r.state;
        in.resumeWord = r.resume;
        in.checkedThroughDriver = r.throughDriver;
        const auto word = capacityWord(in, r.health);
        EXPECT_EQ(word.has_value(), r.word.has_value());
        // The presence check above does not stop the test on a mismatch, so both optionals are
        // tested here before they are dereferenced.
        if (word && r.word) {
            EXPECT_EQ(word->text, r.word->text);
            EXPECT_EQ(word->ink, r.word->ink);
        }
    }
}

TEST(LaneWordsTest, FaultWordsAndSpaceText)
{
    struct Row {
        std::optional<DriveVerdict> verdict;
        QString word;
        bool spaceShown;
    };
    // A missing verdict, an ok one and a FAT-family one all count as no fault. The three verdicts
    // that share one sentence do not let their detail, such as EIO or NTFS, through to the lane.
    const Row rows[] = {
        {std::nullopt, {}, true},
        {DriveVerdict::ok(), {}, true},
        {DriveVerdict::fatFamily(QStringLiteral("exFAT")), {}, true},
        {DriveVerdict::windowsFormatted(QStringLiteral("NTFS")), QStringLiteral("CAN'T WRITE TO THIS DRIVE"), false},
        {DriveVerdict::unknownFailure(QStringLiteral("EIO")), QStringLiteral("CAN'T WRITE TO THIS DRIVE"), false},
        {DriveVerdict::permissionDenied(), QStringLiteral("CAN'T WRITE TO THIS DRIVE"), false},
        {DriveVerdict::missing(), QStringLiteral("THAT DRIVE ISN'T THERE"), false},
        {DriveVerdict::readOnlyVolume(), QStringLiteral("CAN'T WRITE — DRIVE IS LOCKED"), false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.word.toStdString());
        // A null QString and an empty one compare equal, so the rows without a fault accept either
        // from faultWord.
        EXPECT_EQ(faultWord(r.verdict), r.word);
        LaneInputs in;
        in.drive = drive(2000, 1200);
        in.drive->verdict = r.verdict;
        // A fault hides the space text even though the drive has valid sizes: the sizes are the
        // same in every row and only the verdict changes.
        EXPECT_EQ(spaceText(in, false).has_value(), r.spaceShown);
    }
    LaneInputs in;
    in.drive = drive(2000, 1200);
    // The second argument says whether a capacity word is already taking the place of the space
    // text.
    auto t = spaceText(in, false);
    ASSERT_TRUE(t);
    // Joining the three parts checks the spacing between them as well as the numbers. With no
    // measured speed the last part must add nothing, not even its separator.
    EXPECT_EQ(t->free + t->ofTotal + t->speed, QStringLiteral("1.2 TB  OF 2 TB"));
    in.liveTestMBs = 412;
    t = spaceText(in, false);
    EXPECT_EQ(t->free + t->ofTotal + t->speed, QStringLiteral("1.2 TB  OF 2 TB  ·  412 MB/s"));
    EXPECT_FALSE(spaceText(in, true)) << "the space text and a capacity word never show together";
}

TEST(LaneWordsTest, PathLineTable)
{
    // The mount is the known mount point, if there is one. Without it, the drive's name has to be
    // found in the path under one of the usual mount folders.
    struct Row {
        QString name, path;
        std::optional<QString> mount;
        QString head, tail;
    };
    // The mount part is cut off and the rest is split after its last slash:
    // /media/crew/CARDS/Shoot/Day1 leaves /Shoot/Day1, so the head is /Shoot/ and the tail Day1.
    // The cut must end on a whole folder name, or /srv/disks/t7 would also match /srv/disks/t70
    // and leave a stray 0.
    const Row rows[] = {
        {"CARDS", "/media/crew/CARDS/Shoot/Day1", {}, "/Shoot/", "Day1"},
        {"CARDS", "/media/crew/CARDS", {}, "/", ""},
        {"CARDS", "/run/media/crew/CARDS/A", {}, "/", "A"},
        {"CARDS", "/mnt/CARDS/x/y/z", {}, "/x/y/", "z"},
        {"CARDS", "/media/crew/CARDS2/A", {}, "/media/crew/CARDS2/", "A"},   // a name that only starts alike
        {"home", "/home/crew/Backups", {}, "/home/crew/", "Backups"},       // outside the mount folders: whole
        {"Backups", "Backups", {}, "/", ""},
        {"T7", "/srv/disks/t7/Jobs", QStringLiteral("/srv/disks/t7"), "/", "Jobs"},
        {"T7", "/srv/disks/t70/Jobs", QStringLiteral("/srv/disks/t7"), "/srv/disks/t70/", "Jobs"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.path.toStdString());
        // The helper sets volumeURL to the full path, so the shortened lines must come from the
        // name or the given mount. Cutting at volumeURL would reduce them all to a single slash.
        DestinationDrive d = drive(1000, 500, r.name, r.path);
        const PathLine line = pathLine(d, r.mount);
        EXPECT_EQ(line.head, r.head);
        EXPECT_EQ(line.tail, r.tail);
        // Head and tail together must be the whole relative path, so the split may neither drop
        // nor repeat the slash between them.
        EXPECT_EQ(line.relative, r.head + r.tail);
    }
}

TEST(LaneWordsTest, RecentLabelsAndMenu)
{
    EXPECT_EQ(recentOfferLabel("SHOOT", "/media/crew/SHOOT", true), QStringLiteral("SHOOT"));
    EXPECT_EQ(recentOfferLabel("SHOOT", "/media/crew/SHOOT/Day 1", true), QStringLiteral("SHOOT · Day 1"));
    EXPECT_EQ(recentOfferLabel("SHOOT", "/media/crew/SHOOT/Day 1", false), QStringLiteral("SHOOT · Day 1 — not mounted"));
    // A path that is itself a mount folder, here or on macOS below, has no folder inside the drive
    // to show, so only the name remains.
    EXPECT_EQ(recentOfferLabel("SHOOT", "/media", true), QStringLiteral("SHOOT"));
    EXPECT_EQ(recentOfferLabel("SHOOT", "/Volumes", true), QStringLiteral("SHOOT"));
    EXPECT_EQ(laneWord(DestinationRole::copy2()), QStringLiteral("COPY 2"));
    // The entire list is compared, so adding, renaming or reordering a menu item has to be matched
    // here.
    EXPECT_EQ(seatedMenuItems(), (QStringList{"Change Drive…", "Re-Measure Write Speed", "", "Clear This Lane", "Eject Drive"}));
}

TEST(LaneWordsTest, HealthWordsFollowTheVolumeNotTheMountPath)
{
    DriveHealthBoard board;
    DestinationDrive worn = drive(1000, 100);
    worn.volumeUUID = QStringLiteral("1111-AAAA");
    board.set(worn, HealthWord{QStringLiteral("DRIVE WORN"), false});
    // The copy keeps the path and volumeURL of the worn drive and changes only the UUID. Keyed by
    // mount path, the board would blame the new drive for the old one's wear.
    DestinationDrive other = worn; // another drive mounted at the same place
    other.volumeUUID = QStringLiteral("2222-BBBB");
    EXPECT_FALSE(board.word(other));
    EXPECT_TRUE(board.word(worn));
    // The reverse case: path and mount both change while the UUID stays, and the word must still
    // be found.
    DestinationDrive sameVolumeElsewhere = worn;
    sameVolumeElsewhere.path = sameVolumeElsewhere.path + QStringLiteral("/Day2");
    sameVolumeElsewhere.volumeURL = QStringLiteral("/media/crew/SHUTTLE1");
    EXPECT_TRUE(board.word(sameVolumeElsewhere));
    // Without a UUID the mount location is the only key left, so two spellings of it, with and
    // without a trailing slash, have to meet in one entry.
    DestinationDrive noUuid = drive(1000, 100);
    board.set(noUuid, HealthWord{QStringLiteral("SMART UNREADABLE"), false});
    DestinationDrive noUuidSlash = noUuid;
    noUuidSlash.volumeURL = *noUuid.volumeURL + QStringLiteral("/");
    EXPECT_TRUE(board.word(noUuidSlash)) << "the path key is standardised";
    // A word is now stored for this very mount path, but the drive has a UUID of its own, so the
    // lookup must not fall back to the path.
    EXPECT_FALSE(board.word(other));
}

namespace {
// The signal objects are locals of the test bodies and the clock belongs to the fixture, so the
// clock outlives them.
struct SignalsFixture : ::testing::Test {
    fakes::VirtualTime time;
    int changes = 0;
    // Gives one snapshot of a lane. Calls within a test share the same drive id, so a later update
    // reads as the same drive in a new state unless the test replaces the id or leaves the bay
    // empty.
    LaneSignalInputs in(GoState s, qint64 lane = 1, bool seated = true)
    {
        LaneSignalInputs i;
        if (seated)
            i.driveId = id;
        i.usedFraction = 0.4;
        i.laneNumber = lane;
        i.goState = s;
        return i;
    }
    QUuid id = QUuid::createUuid();
};
} // namespace

TEST_F(SignalsFixture, GoFlashStaggersByLaneAndReduceMotionFlashesAtOnce)
{
    for (bool reduce : {false, true}) {
        SCOPED_TRACE(reduce);
        std::vector<std::unique_ptr<LaneSignals>> lanes;
        for (qint64 n = 1; n <= 3; ++n) {
            // The same virtual clock is passed for both constructor arguments, so everything the
            // lane takes from them moves in step with advance().
            lanes.push_back(std::make_unique<LaneSignals>(time, time));
            // Each lane is shown the armed state first, so that the next update is a real change
            // to running, which is what sets off the flash.
            auto i = in(GoState::armed, n);
            i.reduceMotion = reduce;
            lanes.back()->update(i);
        }
        for (qint64 n = 1; n <= 3; ++n) {
            auto i = in(GoState::running, n);
            i.reduceMotion = reduce;
            lanes[size_t(n - 1)]->update(i);
        }
        // Lit at: lane 1 0–120 ms, lane 2 60–180, lane 3 120–240 (all 0–120 under reduce motion).
        struct Probe { int at; bool lit[3]; };
        // A lane waits 60 ms for each lane before it and then stays lit for 120 ms, so lane 3
        // starts at 2 × 60 = 120. The probes at 60, 120, 180 and 240 sit right on the edges: a
        // flash is already on at its first millisecond and already off at its last.
        const std::vector<Probe> probes = reduce
            ? std::vector<Probe>{{0, {true, true, true}}, {119, {true, true, true}}, {121, {false, false, false}}}
            : std::vector<Probe>{{0, {true, false, false}}, {60, {true, true, false}}, {120, {false, true, true}},
                                 {180, {false, false, true}}, {240, {false, false, false}}};
        // The shared clock runs on between the two passes, so probe times count from the update to
        // running and not from zero on the clock.
        int now = 0;
        for (const auto& p : probes) {
            time.advance(p.at - now);
            now = p.at;
            for (int n = 0; n < 3; ++n)
                EXPECT_EQ(lanes[size_t(n)]->goFlash(), p.lit[n]) << "lane " << n + 1 << " at " << p.at << " ms";
        }
        // Lets anything still scheduled run out before this pass destroys its lanes and the next
        // one begins.
        time.advance(1000);
    }
}

TEST_F(SignalsFixture, RunBaseIsTakenOncePerRun)
{
    LaneSignals s(time, time);
    s.update(in(GoState::rest));
    EXPECT_FALSE(s.runBaseUsed());
    auto running = in(GoState::running);
    s.update(running);
    // The result is an optional, and comparing it with a plain number fails when it is empty, so
    // this checks both presence and value.
    EXPECT_EQ(s.runBaseUsed(), 0.4);
    running.usedFraction = 0.6; // the drive fills during the run: the base stays
    s.update(running);
    EXPECT_EQ(s.runBaseUsed(), 0.4);
    // Leaving the running state has to clear the base. If it stayed, the second run below would
    // still be measured from 0.4 instead of 0.6.
    auto done = in(GoState::done);
    done.usedFraction = 0.6;
    s.update(done);
    EXPECT_FALSE(s.runBaseUsed());
    running.usedFraction = 0.6;
    s.update(running);
    EXPECT_EQ(s.runBaseUsed(), 0.6) << "a second run takes a new base";
}

TEST_F(SignalsFixture, CleanFinishFlashesGreenTwice)
{
    LaneSignals s(time, time);
    s.update(in(GoState::running));
    // The flash belongs to the step from running to done, so both updates are needed and the
    // timeline counts from this one.
    s.update(in(GoState::done));
    // on 0–260, off 260–460, on 460–720, off after.
    const std::pair<int, bool> timeline[] = {{0, true}, {259, true}, {261, false}, {459, false}, {461, true},
                                             {719, true}, {721, false}, {2000, false}};
    int now = 0;
    for (auto [at, lit] : timeline) {
        time.advance(at - now);
        now = at;
        EXPECT_EQ(s.doneBlink(), lit) << at << " ms";
    }
    time.advance(5000);
    // Beyond the light being off, the object must report itself idle, so nothing keeps redrawing a
    // lane that has finished.
    EXPECT_FALSE(s.animating()) << "nothing left running";

    LaneSignals cut(time, time);
    cut.update(in(GoState::running));
    cut.update(in(GoState::done));
    // At 100 ms the first flash, which lasts until 260 ms, is still lit, so the update to rest has
    // to put it out early.
    time.advance(100);
    cut.update(in(GoState::rest));
    EXPECT_FALSE(cut.doneBlink()) << "leaving done ends the flash";
    time.advance(1000);
    EXPECT_FALSE(cut.doneBlink());

    auto reduced = in(GoState::done);
    reduced.reduceMotion = true;
    LaneSignals calm(time, time);
    calm.update(in(GoState::running));
    calm.update(reduced);
    EXPECT_FALSE(calm.doneBlink()) << "no green flash under reduce motion";
}

TEST_F(SignalsFixture, FlaggedOrFullFinishPulsesRedUntilItClears)
{
    LaneSignals s(time, time);
    s.update(in(GoState::running));
    auto flagged = in(GoState::done);
    flagged.hasFlagged = true;
    s.update(flagged);
    EXPECT_FALSE(s.doneBlink());
    // The red light repeats every 900 ms: 520 ms on, then 380 ms off. The third pulse therefore
    // starts at 2 × 900 = 1800 ms. The probes stand one millisecond to either side of the edges,
    // which leaves the exact edge open.
    const std::pair<int, bool> timeline[] = {{0, true}, {519, true}, {521, false}, {899, false}, {901, true},
                                             {1421, false}, {1801, true}};
    int now = 0;
    for (auto [at, lit] : timeline) {
        time.advance(at - now);
        now = at;
        EXPECT_EQ(s.faultBlink(), lit) << at << " ms";
    }
    // The state stays done and only the flag goes. The last probe left the light on, so this
    // update must switch it off at once, and the pulse must not come back later.
    s.update(in(GoState::done)); // the flags clear
    EXPECT_FALSE(s.faultBlink());
    time.advance(5000);
    EXPECT_FALSE(s.faultBlink());

    auto fullReduced = in(GoState::done);
    fullReduced.isFull = true;
    fullReduced.reduceMotion = true;
    LaneSignals steady(time, time);
    // No running state comes first, so unlike the flash for a clean finish, the fault light
    // depends on the present condition and not on a change.
    steady.update(fullReduced); // built already done and full: lit when it appears
    EXPECT_TRUE(steady.faultBlink());
    time.advance(3000);
    EXPECT_TRUE(steady.faultBlink()) << "steady under reduce motion";
    steady.update(in(GoState::rest));
    EXPECT_FALSE(steady.faultBlink());
}

TEST_F(SignalsFixture, FillSlidesInAfterSeating)
{
    LaneSignals s(time, time);
    s.update(in(GoState::rest, 1, false));
    EXPECT_EQ(s.slid(), 0);
    time.advance(500);
    EXPECT_EQ(s.slid(), 0) << "an empty bay never slides";
    s.update(in(GoState::rest));
    // The slide waits 120 ms after the drive is seated, so at 119 ms the fill has not moved.
    time.advance(119);
    EXPECT_EQ(s.slid(), 0);
    // Taken as a separate step so that the wait ends at exactly 120 ms, before the long step that
    // follows the slide itself.
    time.advance(1);
    time.advance(2000);
    EXPECT_GT(s.slid(), 0.5);
    EXPECT_LT(s.slid(), 1);
    time.advance(2000);
    EXPECT_DOUBLE_EQ(s.slid(), 1);
    // Only the drive id differs from the last update. The finished slide must drop from 1 to 0
    // because of that alone.
    auto other = in(GoState::rest);
    other.driveId = QUuid::createUuid();
    s.update(other);
    EXPECT_EQ(s.slid(), 0) << "a new drive slides in afresh";
    // The curve is quick at first and slows towards the end: half of the time already covers about
    // 84 % of the way.
    EXPECT_NEAR(slideCurve(0.5), 0.838, 0.002);
}

namespace {
// Members are built in the order they are declared, and that order matters: the store needs the
// folder, and the list needs the store as well as the map and counter its callbacks reach through
// this. The list is destroyed first and the folder last.
struct RecentsFixture : ::testing::Test {
    QTemporaryDir tmp;
    UserDefaults defaults{tmp.filePath("defaults.json")};
    std::map<QString, QString> uuids;
    int posts = 0;
    // The first callback looks up the exact path string, so a path with a trailing slash is a
    // separate entry. A path not in the map gives nullopt, which plays the part of a volume whose
    // UUID cannot be read.
    RecentDestinations recents{defaults,
                               [this](const QString& p) -> std::optional<QString> {
                                   auto it = uuids.find(p);
                                   if (it == uuids.end())
                                       return std::nullopt;
                                   return it->second;
                               },
                               [this] { ++posts; }};
};
} // namespace

TEST_F(RecentsFixture, StoredAsTheExactJson)
{
    // The path is trimmed before it is stored, while the spaces around the name RAID below are
    // kept.
    recents.remember(QStringLiteral("SHUTTLE A"), QStringLiteral("  /media/crew/SHUTTLE A/Jobs\n"), QStringLiteral("5C1A-0E2B"));
    recents.remember(QStringLiteral(" RAID "), QStringLiteral("/srv/raid"), std::nullopt);
    const auto data = defaults.data(RecentDestinations::key);
    ASSERT_TRUE(data) << "stored as data, not as a string";
    // The bytes must match exactly: newest entry first, no white space between items, and no uuid
    // key at all for an entry without one.
    EXPECT_EQ(*data, QByteArray(R"([{"name":" RAID ","path":"/srv/raid"},)"
                                R"({"name":"SHUTTLE A","path":"/media/crew/SHUTTLE A/Jobs","uuid":"5C1A-0E2B"}])"));
    EXPECT_EQ(posts, 2);
}

TEST_F(RecentsFixture, RememberKeepsOnePerPathAndEightAtMost)
{
    // Each of these is empty or just the root after trimming. Such a path must leave no trace,
    // which means neither a stored value nor a post.
    for (const QString& nothing : {QString(), QStringLiteral("   "), QStringLiteral("/"), QStringLiteral(" /\n")})
        recents.remember(QStringLiteral("X"), nothing, std::nullopt);
    EXPECT_EQ(posts, 0);
    EXPECT_FALSE(defaults.contains(RecentDestinations::key));

    // Nine paths against a limit of eight: D9 ends up in front and D1, the first one stored, is
    // pushed out.
    for (int i = 1; i <= 9; ++i)
        recents.remember(QStringLiteral("D%1").arg(i), QStringLiteral("/mnt/D%1").arg(i), std::nullopt);
    auto list = recents.list();
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list.front().path, QStringLiteral("/mnt/D9"));
    EXPECT_EQ(list.back().path, QStringLiteral("/mnt/D2")) << "the oldest fell off";

    // A known path is replaced and moved to the front with its new name and UUID, so the count
    // stays at eight and no other entry is lost.
    recents.remember(QStringLiteral("NEW NAME"), QStringLiteral("/mnt/D5"), QStringLiteral("U5"));
    list = recents.list();
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list.front(), (RecentEntry{"NEW NAME", "/mnt/D5", QStringLiteral("U5")}));

    // The decomposed form of an accented name is the same path.
    recents.remember(QStringLiteral("E"), QString::fromUtf8("/mnt/Caf\u00e9"), std::nullopt);
    recents.remember(QStringLiteral("E2"), QString::fromUtf8("/mnt/Cafe\u0301"), std::nullopt);
    list = recents.list();
    EXPECT_EQ(list[0].name, QStringLiteral("E2"));
    // The second place must not hold the earlier spelling, which shows that the old entry was
    // removed and not just pushed down.
    EXPECT_NE(list[1].name, QStringLiteral("E"));
}

TEST_F(RecentsFixture, ForgetClearAndUnreadableValues)
{
    recents.remember(QStringLiteral("A"), QStringLiteral("/mnt/A"), std::nullopt);
    recents.remember(QStringLiteral("B"), QStringLiteral("/mnt/B"), std::nullopt);
    // The two calls above have already posted. From here the count covers the two forgets and the
    // clear, which makes the 3 expected below.
    posts = 0;
    // Because remember() trims and forget() does not, a caller has to pass the path just as it is
    // stored. With the leading space nothing matches and both entries stay.
    recents.forget(QStringLiteral(" /mnt/A"));
    EXPECT_EQ(recents.list().size(), 2u) << "the argument is not trimmed";
    EXPECT_EQ(posts, 1) << "posted even when nothing went";
    recents.forget(QStringLiteral("/mnt/A"));
    ASSERT_EQ(recents.list().size(), 1u);
    recents.clear();
    EXPECT_FALSE(defaults.contains(RecentDestinations::key));
    EXPECT_EQ(posts, 3);

    // A value that does not have the expected shape is read as an empty list, with no attempt to
    // rescue the good elements. The others here are an object in place of the array, a number as a
    // path, and text that is not JSON.
    const QByteArray bad[] = {
        R"([{"name":"A","path":"/mnt/A"},{"name":"B"}])",  // one element without a path spoils all
        R"({"name":"A","path":"/mnt/A"})",
        R"([{"name":"A","path":7}])",
        "not json",
    };
    for (const auto& b : bad) {
        defaults.set(RecentDestinations::key, b);
        EXPECT_TRUE(recents.list().empty()) << b.constData();
        EXPECT_TRUE(recents.offers().empty());
    }
    // The text would be a valid list if it were stored as bytes, so it is the stored type alone
    // that makes it unreadable.
    defaults.set(RecentDestinations::key, QStringLiteral(R"([{"name":"A","path":"/mnt/A"}])"));
    EXPECT_TRUE(recents.list().empty()) << "a string is not the stored form";
    // Reading is lenient about extras: a null uuid counts as none and an unknown key is ignored,
    // so neither spoils the list.
    defaults.set(RecentDestinations::key, QByteArray(R"([{"name":"A","path":"/mnt/A","uuid":null,"extra":1}])"));
    ASSERT_EQ(recents.list().size(), 1u);
    EXPECT_FALSE(recents.list()[0].uuid);
    // Adding to a value that was written by hand must keep its entry, hence two afterwards.
    recents.remember(QStringLiteral("C"), QStringLiteral("/mnt/C"), std::nullopt);
    EXPECT_EQ(recents.list().size(), 2u);
}

TEST_F(RecentsFixture, OffersAreMountedOnlyOnTheSameVolume)
{
    // The folders are really created, because an offer with no stored UUID is judged by whether
    // its path exists.
    const QString here = tmp.filePath("SHOOT");
    QDir().mkpath(here);
    const QString other = tmp.filePath("OTHER");
    QDir().mkpath(other);
    // Entries are remembered in the reverse of the order checked below, since offers come newest
    // first: PLAIN, stored last, is offers[0] and GONE is offers[4].
    recents.remember(QStringLiteral("GONE"), tmp.filePath("GONE"), std::nullopt);
    recents.remember(QStringLiteral("UNREADABLE"), other, QStringLiteral("U-2"));
    recents.remember(QStringLiteral("SWAPPED"), here + QStringLiteral("/"), QStringLiteral("U-OLD"));
    recents.remember(QStringLiteral("SHOOT"), here, QStringLiteral("U-1"));
    recents.remember(QStringLiteral("PLAIN"), tmp.path(), std::nullopt);
    // SHOOT matches its stored U-1 and counts as mounted. SWAPPED points at the same folder with a
    // trailing slash, where U-NEW is found in place of the stored U-OLD. OTHER gets no entry, so
    // its folder exists but its identity cannot be confirmed, and it counts as not mounted.
    uuids[here] = QStringLiteral("U-1");
    uuids[here + QStringLiteral("/")] = QStringLiteral("U-NEW");
    const auto offers = recents.offers();
    ASSERT_EQ(offers.size(), 5u);
    EXPECT_EQ(offers[0], (RecentOffer{"PLAIN", tmp.path(), true}));
    EXPECT_EQ(offers[1], (RecentOffer{"SHOOT", here, true}));
    EXPECT_FALSE(offers[2].mounted) << "another drive under the same name";
    EXPECT_FALSE(offers[3].mounted) << "a UUID that cannot be read";
    EXPECT_FALSE(offers[4].mounted) << "gone";
}

TEST(RecentOffersFeedTest, ARefreshFromBeforeAForgetIsDropped)
{
    RecentOffersFeed feed;
    // A refresh takes its ticket when it begins and hands it back with the result, which lets the
    // feed tell an old answer from a current one.
    const auto early = feed.beginRefresh();
    feed.listChanged(); // "Forget one…"
    const auto late = feed.beginRefresh();
    EXPECT_TRUE(feed.deliver(late, {{"B", "/mnt/B", true}}));
    // The older refresh finishes last and still lists A, which was forgotten after it began. It
    // must be refused and the delivered list left alone, or the forgotten entry would return to
    // the menu.
    EXPECT_FALSE(feed.deliver(early, {{"A", "/mnt/A", true}, {"B", "/mnt/B", true}}));
    ASSERT_EQ(feed.offers().size(), 1u);
    EXPECT_EQ(feed.offers()[0].name, QStringLiteral("B"));
}
