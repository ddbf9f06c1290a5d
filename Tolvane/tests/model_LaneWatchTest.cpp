/*
 * Replays the lanes' drive readings, clip monitor, speed dot and recent-destinations list with
 * hand-driven fakes for clock, queues and volumes. A reading asked for on the deck's thread waits
 * as a task in HeldBackground; the test runs that task itself and then drains ManualMainQueue,
 * which delivers the result. Between those two steps a test can change the drives, forget an entry
 * or destroy the watch, which is how late and stale results are produced on purpose. VirtualTime
 * moves when a test advances it, and that sets off the watch's interval and the monitor's fade.
 * The display rules are checked as tables of inputs and expected words or numbers.
 */
#include "Fakes.h"
#include "RunFakes.h"
#include "app/lanes/DestinationMonitor.h"
#include "app/lanes/DestinationWatch.h"
#include "app/lanes/RecentsRefresh.h"
#include "app/lanes/SpeedDot.h"
#include "app/seats/SeatedLane.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::lanes;
using namespace tolvane::app::fakes;

namespace {
// Volume facts set by hand per path; reads are counted.
class HandVolumes final : public app::VolumeFacts {
public:
    // A path with no entry in free reads as 0 bytes, which the watch reports as a present drive
    // without a room figure, not as a full one.
    qint64 freeBytes(const QString& path) const override
    {
        ++reads;
        return free.value(path, 0);
    }
    std::optional<qint64> blockSize(const QString&) const override { return 4096; }
    QString filesystemName(const QString&) const override { return QStringLiteral("ext4"); }
    std::optional<QString> deviceKey(const QString&) const override { return std::nullopt; }
    // A path without an entry gives no UUID at all, which differs from giving an empty one.
    std::optional<QString> volumeUUID(const QString& path) const override
    {
        if (!uuid.contains(path))
            return std::nullopt;
        return uuid.value(path);
    }
    QHash<QString, qint64> free;
    QHash<QString, QString> uuid;
    // Mutable because freeBytes is const in the interface. A plain int is enough: the held tasks
    // run on the test's own thread.
    mutable int reads = 0;
};
} // namespace

// Takes one baseline reading of two drives, then changes one fact at a time and expects a report
// just for the drive whose news changed.
TEST(DestinationWatchTest, ReportsRoomAndPresenceChangesOnly)
{
    VirtualTime time;
    ManualMainQueue main;
    HeldBackground background;
    HandVolumes volumes;
    // Stands in for the mount table: erasing a path pulls the drive, inserting it plugs the drive
    // back in.
    std::set<QString> mounted{QStringLiteral("/media/crew/A"), QStringLiteral("/media/crew/B")};
    std::vector<DriveReading> told;
    // The two callbacks capture told and mounted by reference, so both are declared first and
    // outlive the watch.
    DestinationWatch watch(volumes, time, main, background, [&](const DriveReading& r) { told.push_back(r); },
                           [&](const QString& p) { return mounted.count(p) > 0; });
    // A carries the UUID it was seated with, so another volume at its path can be told apart. B
    // has none and is judged by its path being mounted.
    const WatchedDrive a{QUuid::createUuid(), QStringLiteral("/media/crew/A"), QStringLiteral("AAAA-1111")};
    const WatchedDrive b{QUuid::createUuid(), QStringLiteral("/media/crew/B"), std::nullopt};
    volumes.free[a.path] = 500'000'000'000;
    volumes.uuid[a.path] = QStringLiteral("aaaa-1111"); // case does not matter
    volumes.free[b.path] = 1'200'000'000'000;

    // Setting the drives queues a reading at once, without waiting for the first interval; both
    // drives share the one task.
    watch.setDrives({a, b});
    ASSERT_EQ(background.tasks.size(), 1u);
    // Nothing is read on the deck's thread: the reading waits for its worker.
    EXPECT_EQ(volumes.reads, 0);
    // Two stages: the task does the reading, and the drain brings the result back to the deck's
    // side, where told is filled.
    background.tasks[0]();
    main.drain();
    ASSERT_EQ(told.size(), 2u);
    // Room is given in decimal gigabytes: 500'000'000'000 bytes / 1'000'000'000 = 500.0.
    EXPECT_EQ(told[0], (DriveReading{a.id, true, 500.0}));
    EXPECT_EQ(told[1], (DriveReading{b.id, true, 1200.0}));

    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<DriveReading> expect;
    };
    // The steps build on one another, so their order matters. A's loss of 4096 bytes leaves
    // 499.999995904 GB and is not told; 499.0 is. When a volume with UUID BBBB-2222 answers at A's
    // path, A counts as absent although the path is mounted and still has room. Its return is told
    // with the same 499.0, because the last news was its absence. B comes back with 0 free bytes:
    // present, but with no room figure.
    const Step steps[] = {
        {"nothing changed", [] {}, {}},
        {"a few kilobytes less is no news", [&] { volumes.free[a.path] -= 4096; }, {}},
        {"a gigabyte written", [&] { volumes.free[a.path] = 499'000'000'000; }, {{a.id, true, 499.0}}},
        {"B pulled", [&] { mounted.erase(b.path); }, {{b.id, false, std::nullopt}}},
        {"another drive mounted where A was",
         [&] { volumes.uuid[a.path] = QStringLiteral("BBBB-2222"); }, {{a.id, false, std::nullopt}}},
        {"A back", [&] { volumes.uuid[a.path] = QStringLiteral("AAAA-1111"); }, {{a.id, true, 499.0}}},
        {"B back, volume gives no reading", [&] { mounted.insert(b.path); volumes.free[b.path] = 0; },
         {{b.id, true, std::nullopt}}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        told.clear();
        // Emptying the list makes the count below mean this interval alone: one tick, one task,
        // and index 0 is the new one.
        background.tasks.clear();
        s.change();
        time.advance(DestinationWatch::intervalMs);
        ASSERT_EQ(background.tasks.size(), 1u);
        background.tasks[0]();
        main.drain();
        EXPECT_EQ(told, s.expect);
    }
}

// Holds the first reading back to imitate a volume that does not answer, and changes the drive set
// meanwhile.
TEST(DestinationWatchTest, OneReadingAtATimeAndStaleReadingsDropped)
{
    VirtualTime time;
    ManualMainQueue main;
    HeldBackground background;
    HandVolumes volumes;
    std::vector<DriveReading> told;
    DestinationWatch watch(volumes, time, main, background, [&](const DriveReading& r) { told.push_back(r); },
                           [](const QString&) { return true; });
    const WatchedDrive a{QUuid::createUuid(), QStringLiteral("/media/crew/A"), std::nullopt};
    const WatchedDrive c{QUuid::createUuid(), QStringLiteral("/media/crew/C"), std::nullopt};
    volumes.free[a.path] = 100'000'000'000;
    volumes.free[c.path] = 300'000'000'000;
    watch.setDrives({a});
    // A hung volume: ticks come and go while the first reading still runs.
    time.advance(DestinationWatch::intervalMs * 5);
    // Five intervals have passed and the tick count has not become a task count: while a reading
    // is out, ticks queue nothing. Otherwise a hung volume would pile up workers.
    EXPECT_EQ(background.tasks.size(), 1u);
    // The lanes change before the reading lands: A's reading is old news.
    watch.setDrives({c});
    // Even a new drive set waits for the reading in progress instead of starting a second one
    // beside it.
    EXPECT_EQ(background.tasks.size(), 1u);
    // Reads A's room after A has left the set. The drain must drop the result, and it also clears
    // the way for C's reading, which then appears as tasks[1].
    background.tasks[0]();
    main.drain();
    EXPECT_TRUE(told.empty());
    // The new set is read as soon as the stale one is out of the way.
    ASSERT_EQ(background.tasks.size(), 2u);
    background.tasks[1]();
    main.drain();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].id, c.id);
    // The stale reading is not remembered either; a leftover value here would let a dropped result
    // show up later through last().
    EXPECT_FALSE(watch.last(a.id));
}

// The inner block destroys the watch while its task is still queued. Running the task and draining
// afterwards must neither touch the dead watch nor call its callback. The queues and volumes stand
// outside the block, so they are still there for the task.
TEST(DestinationWatchTest, AReadingThatLandsAfterTheWatchIsGoneTellsNobody)
{
    VirtualTime time;
    ManualMainQueue main;
    HeldBackground background;
    HandVolumes volumes;
    int told = 0;
    {
        DestinationWatch watch(volumes, time, main, background, [&](const DriveReading&) { ++told; },
                               [](const QString&) { return true; });
        watch.setDrives({{QUuid::createUuid(), QStringLiteral("/x"), std::nullopt}});
    }
    background.tasks[0]();
    main.drain();
    EXPECT_EQ(told, 0);
}

// The room comes only from the file system the drive was seated as: the
// folder a pulled drive's mount point leaves holds the room of the disk
// beneath it.
TEST(DestinationWatchTest, RoomIsReadOnlyFromTheDriveSeatedThere)
{
    // A real folder is needed because the drive's identity is taken from the file system itself,
    // while the free bytes still come from the hand-set volumes.
    QTemporaryDir folder;
    HandVolumes volumes;
    volumes.free[folder.path()] = 80'000'000'000;
    const auto seated = DriveIdentity::ofFolder(folder.path());
    ASSERT_TRUE(seated);
    DriveIdentity other = *seated;
    // The smallest possible difference: the same folder with another mount id, as when something
    // else is now mounted, or nothing is, at the same path.
    other.mountId += 1;
    const auto there = [](const QString&) { return true; };
    const QUuid id = QUuid::createUuid();
    // Calls the reading step directly, without queues. A matching identity gives 80.0, a different
    // one leaves the drive present but without room, and a drive seated without an identity is not
    // checked and gets 80.0.
    EXPECT_EQ(DestinationWatch::read({id, folder.path(), std::nullopt, seated}, volumes, there),
              (DriveReading{id, true, 80.0}));
    EXPECT_EQ(DestinationWatch::read({id, folder.path(), std::nullopt, other}, volumes, there),
              (DriveReading{id, true, std::nullopt}));
    EXPECT_EQ(DestinationWatch::read({id, folder.path(), std::nullopt, std::nullopt}, volumes, there),
              (DriveReading{id, true, 80.0}));
}

// What a reading does to the seated drives: a drive gone is marked missing
// once, a present drive takes its new room, and a drive known to be gone
// keeps none (what lies under its empty mount folder is another disk).
TEST(DestinationWatchTest, AReadingChangesOnlyItsOwnSeat)
{
    struct Case {
        const char* what;
        std::optional<DriveVerdict> verdict;
        DriveReading reading; // id filled in below
        // What driveRead must return: true when the seat was altered, so repeated news can be told
        // from a real change.
        bool changed;
        std::optional<DriveVerdict> verdictAfter;
        // A seat starts with 100 GB. Going missing does not wipe that figure, and a missing drive
        // does not take the 80 GB read at its path, so 100 stays in both cases.
        double freeAfter;
    };
    const DriveVerdict ok = DriveVerdict::ok();
    const Case cases[] = {
        {"gone", ok, {{}, false, std::nullopt}, true, DriveVerdict::missing(), 100},
        {"gone again", DriveVerdict::missing(), {{}, false, std::nullopt}, false, DriveVerdict::missing(), 100},
        {"room moved", ok, {{}, true, 80.0}, true, ok, 80},
        {"room the same", ok, {{}, true, 100.0}, false, ok, 100},
        {"no room read", ok, {{}, true, std::nullopt}, false, ok, 100},
        {"room under a gone drive", DriveVerdict::missing(), {{}, true, 80.0}, false, DriveVerdict::missing(), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeatedLanes copies;
        DestinationDrive drive;
        drive.name = QStringLiteral("S1");
        drive.freeGB = 100;
        drive.verdict = c.verdict;
        // The second seat starts with the same room and verdict and differs in id and name, so a
        // match on anything but the id could alter it too.
        DestinationDrive other = drive;
        other.id = QUuid::createUuid();
        other.name = QStringLiteral("S2");
        copies[0] = drive;
        copies[1] = other;
        // The table is const and its rows leave the id blank, so a copy is given the id of the
        // first seat.
        DriveReading reading = c.reading;
        reading.id = drive.id;
        EXPECT_EQ(driveRead(copies, reading), c.changed);
        EXPECT_EQ(copies[0]->verdict, c.verdictAfter);
        EXPECT_EQ(copies[0]->freeGB, c.freeAfter);
        // Compares the whole neighbouring drive, not just its verdict and room.
        EXPECT_TRUE(copies[1] == std::optional(other));
    }
}

// Checks both texts from the same inputs: the placeholder shown in place of a picture, and the
// caption beneath it, which stays even when a thumbnail makes the placeholder unnecessary.
TEST(DestinationMonitorTest, PlaceholderWordsAndCaptionTable)
{
    struct Row {
        const char* what;
        MonitorInputs in;
        std::optional<MonitorPlaceholder> placeholder;
        std::optional<MonitorCaption> caption;
    };
    // Fills in a file name where a row gives none, since without a name there is no clip and both
    // texts are absent. The "no clip" row therefore skips this helper.
    auto named = [](MonitorInputs in) {
        if (!in.name)
            in.name = QStringLiteral("A001C003_260403.mov");
        return in;
    };
    const QString up = QStringLiteral("A001C003_260403.MOV");
    // Some rows settle which fact wins. A missing decoder outranks the hint shown during a run.
    // For audio the title is the recorder, then the first technical fact, then AUDIO CARD; an
    // empty recorder name counts as none. Sizes below a gigabyte turn into megabytes: 0.024 GB
    // becomes 24 MB. Names and facts are put in capitals.
    const Row rows[] = {
        {"no clip", MonitorInputs{}, std::nullopt, std::nullopt},
        {"video pending", named({.video = true, .sizeGB = 2.5}),
         MonitorPlaceholder{MonitorSymbol::clapperboard, QStringLiteral("PREVIEW NOT READY"), std::nullopt},
         MonitorCaption{up, QStringLiteral("2.5 GB")}},
        {"video pending during a run", named({.video = true, .running = true}),
         MonitorPlaceholder{MonitorSymbol::clapperboard, QStringLiteral("PREVIEW NOT READY"),
                            QStringLiteral("PREVIEWS ARRIVE AS FILES VERIFY")},
         MonitorCaption{up, std::nullopt}},
        {"no decoder, never the run hint", named({.unavailable = true, .video = true, .running = true}),
         MonitorPlaceholder{MonitorSymbol::clapperboard, QStringLiteral("CODEC NOT INSTALLED"), std::nullopt},
         MonitorCaption{up, std::nullopt}},
        {"audio with a recorder", named({.audio = true, .recorder = QStringLiteral("Zoom F8n"),
                                         .tech = {QStringLiteral("48 kHz"), QStringLiteral("24-bit")}}),
         MonitorPlaceholder{MonitorSymbol::waveform, QStringLiteral("ZOOM F8N"), QStringLiteral("NO PICTURE TO PREVIEW")},
         MonitorCaption{up, QStringLiteral("48 KHZ · 24-BIT")}},
        {"audio, first fact instead", named({.audio = true, .tech = {QStringLiteral("Poly wav")}}),
         MonitorPlaceholder{MonitorSymbol::waveform, QStringLiteral("POLY WAV"), QStringLiteral("NO PICTURE TO PREVIEW")},
         MonitorCaption{up, QStringLiteral("POLY WAV")}},
        {"audio, nothing known", named({.audio = true, .recorder = QString()}),
         MonitorPlaceholder{MonitorSymbol::waveform, QStringLiteral("AUDIO CARD"), QStringLiteral("NO PICTURE TO PREVIEW")},
         MonitorCaption{up, std::nullopt}},
        {"still without a thumbnail", named({.sizeGB = 0.024, .tech = {QStringLiteral("6000×4000")}}),
         MonitorPlaceholder{MonitorSymbol::camera, QStringLiteral("PREVIEW NOT READY"), std::nullopt},
         MonitorCaption{up, QStringLiteral("24 MB · 6000×4000")}},
        {"picture ready", named({.hasThumb = true, .video = true}), std::nullopt, MonitorCaption{up, std::nullopt}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(monitorPlaceholder(r.in), r.placeholder);
        EXPECT_EQ(monitorCaption(r.in), r.caption);
    }
}

// Follows one fade through waiting, shown, hidden and cancelled, counting the change callbacks as
// it goes.
TEST(DestinationMonitorTest, FadesInAfterAQuarterSecondAndOutAtOnce)
{
    VirtualTime time;
    int changes = 0;
    MonitorFade fade(time, [&] { ++changes; });
    const auto clip = [](int n) { return std::optional<QString>(QStringLiteral("C%1").arg(n)); };
    fade.setName(std::nullopt);
    EXPECT_FALSE(fade.visible());
    // Names changing faster than every quarter second keep it hidden.
    for (int i = 0; i < 5; ++i) {
        fade.setName(clip(i));
        // Stops 50 ms short of the delay, so the next name arrives before the fade-in is due and
        // starts the wait afresh.
        time.advance(MonitorFade::showDelayMs - 50);
        EXPECT_FALSE(fade.visible());
    }
    // The last name has now waited the missing 50 ms as well, which completes its full delay.
    time.advance(50);
    EXPECT_TRUE(fade.visible());
    // The five restarts while hidden were not announced; just the step to visible was.
    EXPECT_EQ(changes, 1);
    // Another clip while shown: stays up, no new wait.
    fade.setName(clip(9));
    EXPECT_TRUE(fade.visible());
    time.advance(1000);
    EXPECT_EQ(changes, 1);
    // No clip: hides at once; a pending fade-in is dropped with it.
    fade.setName(std::nullopt);
    EXPECT_FALSE(fade.visible());
    fade.setName(clip(10));
    // The fade-in is still pending here. Clearing the name must cancel its timer, or the monitor
    // would appear later with no clip to show.
    time.advance(100);
    fade.setName(std::nullopt);
    time.advance(1000);
    EXPECT_FALSE(fade.visible());
    EXPECT_EQ(time.liveTimers(), 0);
}

// Times are handed in as arguments, so no virtual clock is needed. The first setTesting call sets
// the starting state; a pulse needs a change from idle to testing after that.
TEST(SpeedDotTest, PulseOnlyAfterATestBeginsOnScreen)
{
    const QDateTime t0 = QDateTime(QDate(2026, 4, 3), QTime(9, 0), Qt::UTC);
    SpeedDotPulse first;
    // With no idle state seen before it, the dot stays at its steady dim level instead of pulsing
    // from a start it did not witness.
    first.setTesting(true, t0); // shown mid-test
    EXPECT_FALSE(first.pulsing());
    EXPECT_DOUBLE_EQ(first.opacity(t0.addMSecs(250)), SpeedDotPulse::dim);
    EXPECT_DOUBLE_EQ(first.ringOpacity(), 0);
    EXPECT_EQ(first.accessibleName(), QStringLiteral("Measuring speed"));

    SpeedDotPulse dot;
    dot.setTesting(false, t0);
    EXPECT_DOUBLE_EQ(dot.opacity(t0), 1);
    EXPECT_DOUBLE_EQ(dot.ringOpacity(), 0.14);
    dot.setTesting(true, t0);
    struct Row {
        int ms;
        double opacity;
    };
    // The pulse starts dim at 0.55, is full at 500 ms and dim again at 1000 ms. At 250 and 750 ms
    // it is halfway: (0.55 + 1.0) / 2 = 0.775. The row at 1500 ms matches the one at 500 ms and so
    // checks the repeat.
    for (const Row& r : {Row{0, 0.55}, Row{250, 0.775}, Row{500, 1.0}, Row{750, 0.775}, Row{1000, 0.55}, Row{1500, 1.0}}) {
        SCOPED_TRACE(r.ms);
        EXPECT_NEAR(dot.opacity(t0.addMSecs(r.ms)), r.opacity, 1e-9);
    }
    // Three seconds is a dim point of the cycle, so the full opacity checked next comes from the
    // end of the test, not from the pulse.
    dot.setTesting(false, t0.addSecs(3));
    EXPECT_FALSE(dot.pulsing());
    EXPECT_DOUBLE_EQ(dot.opacity(t0.addSecs(4)), 1);

    struct Click {
        bool testing, disabled, starts;
    };
    // A click starts a measurement in one of the four combinations: neither testing nor disabled.
    for (const Click& c : {Click{false, false, true}, Click{true, false, false}, Click{false, true, false}, Click{true, true, false}})
        EXPECT_EQ(SpeedDotPulse::clickStarts(c.testing, c.disabled), c.starts);
}

TEST(TwoInkTest, SwitchPositionTable)
{
    struct Row {
        double edge, rowMinX, width, t;
    };
    // The position is the edge's distance into the row, divided by the width and held between 0
    // and 1: (216 - 116) / 200 = 0.5, while an edge at 400 would give 1.42 and is held at 1. In
    // the last row the divisor is 1 instead of 0.5, so 0.4 stays 0.4 rather than becoming 0.8.
    const Row rows[] = {
        {0, 116, 200, 0},     // the lane's own use: all in ink
        {116, 116, 200, 0},   // edge at the leading edge
        {316, 116, 200, 1},   // at the trailing end: all fill ink
        {400, 116, 200, 1},
        {216, 116, 200, 0.5}, // halfway
        {10.4, 10, 0.5, 0.4}, // narrower than a point: the distance itself
    };
    for (const auto& r : rows)
        EXPECT_NEAR(twoInkSwitch(r.edge, r.rowMinX, r.width), r.t, 1e-9) << r.edge << " " << r.rowMinX;
}

// Forgets an entry between asking for a reading and its arrival, and expects the delivery to come
// from the later reading.
TEST(RecentsRefreshTest, ReadsOffTheDeckThreadAndDropsReadingsFromBeforeAForget)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    int posted = 0;
    RecentDestinations recents(defaults, [](const QString&) { return std::nullopt; }, [&] { ++posted; });
    ManualMainQueue main;
    HeldBackground background;
    std::vector<std::vector<RecentOffer>> delivered;
    RecentsRefresh refresh(recents, main, background, [&](const auto& offers) { delivered.push_back(offers); });

    const QString shuttle = dir.filePath(QStringLiteral("SHUTTLE"));
    // This folder really exists, so its offer can come back marked true; the GONE path is meant
    // not to exist.
    QDir().mkpath(shuttle);
    recents.remember(QStringLiteral("SHUTTLE"), shuttle, std::nullopt);
    recents.remember(QStringLiteral("GONE"), QStringLiteral("/nowhere/at/all"), std::nullopt);
    refresh.refresh();
    ASSERT_EQ(background.tasks.size(), 1u);
    EXPECT_TRUE(delivered.empty());
    // A Forget while that reading is out: the old reading must not land.
    recents.forget(QStringLiteral("/nowhere/at/all"));
    // The list's own callback just counts here, so the test passes the news of the change on to
    // the refresh by hand.
    refresh.listChanged();
    // The first task began before the Forget, so its result is thrown away on arrival. The second
    // one reads the shortened list and is delivered.
    background.tasks[0]();
    main.drain();
    EXPECT_TRUE(delivered.empty());
    background.tasks[1]();
    main.drain();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], (std::vector<RecentOffer>{{QStringLiteral("SHUTTLE"), shuttle, true}}));
}

TEST(RecentsRefreshTest, ARunRemembersItsDrivesInLaneOrderNewestFirst)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    int posted = 0;
    RecentDestinations recents(defaults, {}, [&] { ++posted; });
    auto drive = [](const QString& name, bool withVolume) {
        DestinationDrive d;
        d.name = name;
        d.path = QStringLiteral("/media/crew/") + name;
        // Drives without this flag keep an empty volume URL and UUID, which is how a plain folder
        // differs from a mounted drive here.
        if (withVolume) {
            d.volumeURL = d.path;
            d.volumeUUID = name + QStringLiteral("-UUID");
        }
        return d;
    };
    // A, B and C go in by lane. B has no volume and is passed over; C is remembered after A and so
    // ends up in front of it, giving the list C, A.
    rememberRunDestinations(recents, {drive(QStringLiteral("A"), true), drive(QStringLiteral("B"), false),
                                      drive(QStringLiteral("C"), true)});
    const auto list = recents.list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (RecentEntry{QStringLiteral("C"), QStringLiteral("/media/crew/C"), QStringLiteral("C-UUID")}));
    EXPECT_EQ(list[1].name, QStringLiteral("A"));
    // One notice for each drive remembered, and none for B.
    EXPECT_EQ(posted, 2);
}
