/*
 * Tests CardWatcher against a mount table held in memory, and once against the kernel's own where
 * a loop device can be mounted. A test edits the rows of a Table, which writes a byte to a pipe;
 * the watcher gets the pipe's read end and the rows through FakeSource and tells the differences
 * through callbacks that append to events. Tests wait with spinUntil for what must come, and with
 * settle or spinFor where nothing more may come. The rules for volumes and camera cards are
 * checked by direct calls.
 */
#include "devices/CardWatcher.h"

#include "DevicesTestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace tolvane;
using tolvane::testing::coreApplication;
using tolvane::testing::say;
using tolvane::testing::ScratchVolume;
using tolvane::testing::spinFor;
using tolvane::testing::spinUntil;
using namespace std::chrono_literals;

namespace {

// The defaults describe a card, so a test often gives only an id and a mount point. Rows that are
// in a Table together need different ids, since remove() goes by the id.
MountEntry mount(qint64 id, const QString& point, const QString& type = QStringLiteral("exfat"),
                 const QString& source = QStringLiteral("/dev/sdb1"))
{
    MountEntry e;
    e.mountID = id;
    e.parentID = 1;
    e.mountPoint = point;
    e.fsType = type;
    e.source = source;
    e.options = QStringLiteral("rw");
    return e;
}

// A mount table the test changes by hand; its descriptor wakes the watcher.
struct Table {
    // The pipe must be non-blocking, because acknowledge() reads until it is empty and would
    // otherwise hang there. ALREADY must stay the last row, at index 2: MovesAndRemounts edits it
    // by that index and OwnerDropsTheWatcherInsideItsCallback takes it away with pop_back().
    Table()
    {
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        rows = {mount(22, QStringLiteral("/"), QStringLiteral("ext4"), QStringLiteral("/dev/vda")),
                mount(23, QStringLiteral("/proc"), QStringLiteral("proc"), QStringLiteral("proc")),
                mount(30, QStringLiteral("/media/u/ALREADY"))};
    }
    ~Table()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    // The new rows are in place before the byte is written, so a wake-up finds them. Changes made
    // before the watcher gets to run can reach it as one.
    void change(std::vector<MountEntry> now)
    {
        rows = std::move(now);
        EXPECT_EQ(::write(fds[1], "x", 1), 1);
    }
    // Works on a copy and goes through change(), because an edit made directly to rows would not
    // wake the watcher.
    void add(const MountEntry& e)
    {
        auto now = rows;
        now.push_back(e);
        change(now);
    }
    // An id that isn't in the table removes nothing but still wakes the watcher.
    void remove(qint64 id)
    {
        auto now = rows;
        std::erase_if(now, [id](const MountEntry& e) { return e.mountID == id; });
        change(now);
    }

    // The read end, which the watcher waits on, then the write end used by change().
    int fds[2] = {-1, -1};
    std::vector<MountEntry> rows;
    // Raised by the factory in make(), so it shows how often a start really opened a source.
    int sourcesMade = 0;
};

// Refers to the test's Table instead of holding rows of its own, so the Table must outlive the
// watcher that owns this source.
class FakeSource : public MountTableSource {
public:
    explicit FakeSource(Table& table) : table_(table) {}
    int descriptor() const override { return table_.fds[0]; }
    // Empties the pipe, since a byte left in it would keep the descriptor readable and wake the
    // watcher again. On an empty pipe read() returns -1, which ends the loop.
    void acknowledge() override
    {
        char buffer[64];
        while (::read(table_.fds[0], buffer, sizeof buffer) > 0) {
        }
    }
    // Hands out a copy, so a later edit by the test can't alter what the watcher has already read.
    std::optional<std::vector<MountEntry>> read() override { return table_.rows; }

private:
    Table& table_;
};

// The test framework builds a new fixture for each test, so the table and the events start afresh.
class Watcher : public ::testing::Test {
protected:
    void SetUp() override { coreApplication(); }

    // The watcher comes back unstarted, so a test can replace callbacks first. The callbacks
    // capture the fixture, so the watcher must not outlive it.
    std::unique_ptr<CardWatcher> make()
    {
        auto watcher = std::make_unique<CardWatcher>([this]() -> std::unique_ptr<MountTableSource> {
            ++table.sourcesMade;
            return std::make_unique<FakeSource>(table);
        });
        watcher->onMount = [this](const QString& p) { events << QStringLiteral("mount ") + p; };
        watcher->onUnmount = [this](const QString& p) { events << QStringLiteral("unmount ") + p; };
        return watcher;
    }

    // The absence of an event can't be waited for as a condition, so this leaves a fixed time for
    // an unwanted one to show up.
    void settle() { spinFor(100ms); }

    Table table;
    QStringList events;
};

// ALREADY is in the table from the start and must bring no event; only what is added later is
// told.
TEST_F(Watcher, ReportsVolumesMountedAfterTheStart)
{
    auto watcher = make();
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(watcher->start()) << "a second start does nothing";
    EXPECT_EQ(table.sourcesMade, 1);
    table.add(mount(40, QStringLiteral("/media/u/EOS_DIGITAL")));
    ASSERT_TRUE(spinUntil([&] { return !events.isEmpty(); }));
    settle();
    EXPECT_EQ(events, QStringList{QStringLiteral("mount /media/u/EOS_DIGITAL")}) << "exactly one event, not two";

    // Outside the watched folders, and the kernel's own file systems, are not volumes.
    table.add(mount(41, QStringLiteral("/srv/backup")));
    table.add(mount(42, QStringLiteral("/media/u/x/proc"), QStringLiteral("proc")));
    // This path shares its first letters with /media but doesn't lie in it, so a bare prefix
    // comparison would wrongly take it for a volume.
    table.add(mount(43, QStringLiteral("/mediafiles"), QStringLiteral("ext4")));
    settle();
    EXPECT_EQ(events.size(), 1);

    table.remove(40);
    ASSERT_TRUE(spinUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events.last(), QStringLiteral("unmount /media/u/EOS_DIGITAL"));
}

TEST_F(Watcher, OtherMountsAreToldApartFromVolumes)
{
    // A drive mounted by hand or by fstab outside the watched folders can
    // hold a seated destination: its coming and going is told on its own.
    auto watcher = make();
    watcher->onOtherMount = [this](const QString& p) { events << QStringLiteral("other mount ") + p; };
    watcher->onOtherUnmount = [this](const QString& p) { events << QStringLiteral("other unmount ") + p; };
    ASSERT_TRUE(watcher->start());
    table.add(mount(41, QStringLiteral("/srv/backup"), QStringLiteral("ext4")));
    table.add(mount(42, QStringLiteral("/srv/x/proc"), QStringLiteral("proc")));
    table.add(mount(43, QStringLiteral("/media/u/CARD")));
    ASSERT_TRUE(spinUntil([&] { return events.size() == 2; }));
    settle();
    // Which of the two callbacks comes first is not part of the check; sorting puts "mount" before
    // "other mount".
    events.sort();
    EXPECT_EQ(events, (QStringList{QStringLiteral("mount /media/u/CARD"), QStringLiteral("other mount /srv/backup")}));
    table.remove(41);
    table.remove(42);
    ASSERT_TRUE(spinUntil([&] { return events.size() == 3; }));
    settle();
    EXPECT_EQ(events.last(), QStringLiteral("other unmount /srv/backup"));
    EXPECT_EQ(events.size(), 3) << "the kernel's own file systems are never told";
}

TEST_F(Watcher, CallbacksAreReadAtEachEvent)
{
    auto watcher = make();
    // The event for A is dropped, not kept for later: the callback set afterwards hears only of B.
    watcher->onMount = nullptr;
    ASSERT_TRUE(watcher->start());
    table.add(mount(40, QStringLiteral("/media/u/A")));
    settle();
    EXPECT_TRUE(events.isEmpty());
    watcher->onMount = [this](const QString& p) { events << QStringLiteral("late ") + p; };
    table.add(mount(41, QStringLiteral("/run/media/u/B")));
    ASSERT_TRUE(spinUntil([&] { return !events.isEmpty(); }));
    EXPECT_EQ(events, QStringList{QStringLiteral("late /run/media/u/B")});
}

TEST_F(Watcher, MovesAndRemounts)
{
    auto watcher = make();
    ASSERT_TRUE(watcher->start());
    // Row 2 is ALREADY. Its id and mount point stay the same and only the options differ, which is
    // no event.
    auto remounted = table.rows;
    remounted[2].options = QStringLiteral("ro");
    table.change(remounted);
    settle();
    EXPECT_TRUE(events.isEmpty()) << "the same mount, read-only now";

    // The id stays 30 while the path changes, which is told as an unmount of the old path and then
    // a mount of the new one. The events are not sorted here, so that order is checked too.
    auto moved = table.rows;
    moved[2].mountPoint = QStringLiteral("/mnt/ALREADY");
    table.change(moved);
    ASSERT_TRUE(spinUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (QStringList{QStringLiteral("unmount /media/u/ALREADY"), QStringLiteral("mount /mnt/ALREADY")}));
}

TEST_F(Watcher, StopAndDestroy)
{
    auto watcher = make();
    ASSERT_TRUE(watcher->start());
    watcher->stop();
    EXPECT_FALSE(watcher->isWatching());
    // The byte from this change can still be in the pipe at the next start, so the wait after that
    // start also covers a wake-up that finds nothing new.
    table.add(mount(40, QStringLiteral("/media/u/WHILE_STOPPED")));
    settle();
    EXPECT_TRUE(events.isEmpty());
    ASSERT_TRUE(watcher->start());
    EXPECT_EQ(table.sourcesMade, 2) << "a start after a stop registers afresh";
    settle();
    EXPECT_TRUE(events.isEmpty()) << "what was mounted meanwhile is there at the new start";

    // Destroyed while running, without a stop(). The table and its pipe live on, so the change
    // below would reach anything left connected.
    watcher.reset();
    table.add(mount(41, QStringLiteral("/media/u/AFTER")));
    settle();
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(Watcher, OwnerDropsTheWatcherInsideItsCallback)
{
    auto watcher = make();
    // reset() comes last because the closure may be destroyed together with the watcher that holds
    // it, and its captures must not be used after that.
    watcher->onUnmount = [&](const QString& p) {
        events << QStringLiteral("unmount ") + p;
        watcher.reset();
    };
    ASSERT_TRUE(watcher->start());
    // One change holds both a loss and a new mount, so the mount of NEW is still to be told when
    // the unmount callback destroys the watcher.
    auto now = table.rows;
    now.pop_back();                                        // ALREADY goes
    now.push_back(mount(50, QStringLiteral("/media/u/NEW"))); // and a new one comes
    table.change(now);
    ASSERT_TRUE(spinUntil([&] { return !events.isEmpty(); }));
    settle();
    EXPECT_EQ(events, QStringList{QStringLiteral("unmount /media/u/ALREADY")}) << "nothing after the watcher is gone";
    EXPECT_FALSE(watcher);
}

TEST_F(Watcher, ATableThatCannotBeWatched)
{
    // A factory that returns null stands for a table that can't be opened; start() must answer
    // with an error that has a text.
    CardWatcher broken([]() -> std::unique_ptr<MountTableSource> { return nullptr; });
    const auto started = broken.start();
    ASSERT_FALSE(started);
    EXPECT_FALSE(started.error().message.isEmpty());
    EXPECT_FALSE(broken.isWatching());
}

TEST(CardWatcher, WhatIsAVolume)
{
    const QStringList folders = CardWatcher::defaultWatchedFolders();
    // Place and type both count: under /media a tmpfs is a volume but an autofs is not. /mnt
    // itself counts as well as what lies in it, while /mntx does not.
    const std::tuple<const char*, const char*, bool> rows[] = {
        {"/media/u/EOS_DIGITAL", "exfat", true},
        {"/run/media/u/T7", "ext4", true},
        {"/mnt", "ext4", true},
        {"/mnt/nas", "nfs4", true},
        {"/media/u/RAM", "tmpfs", true},
        {"/", "ext4", false},
        {"/boot/efi", "vfat", false},
        {"/media/u/x", "autofs", false},
        {"/run/user/1000/doc", "fuse.portal", false},
        {"/mntx", "ext4", false},
    };
    for (const auto& [point, type, volume] : rows)
        EXPECT_EQ(CardWatcher::isVolume(mount(1, QString::fromLatin1(point), QString::fromLatin1(type)), folders), volume) << point;
    // A watched folder may be given with a slash at its end.
    EXPECT_TRUE(CardWatcher::isVolume(mount(1, QStringLiteral("/tmp/x/CARD")), {QStringLiteral("/tmp/x/")}));
}

// GONE is never created, so a path that doesn't exist must read as no camera card.
TEST(CardWatcher, CameraCards)
{
    QTemporaryDir dir;
    const QString sony = dir.filePath(QStringLiteral("SONY"));
    QDir().mkpath(sony + QStringLiteral("/PRIVATE/AVCHD/BDMV"));
    QDir().mkpath(dir.filePath(QStringLiteral("PLAIN/Documents")));
    EXPECT_TRUE(CardWatcher::isCameraCard(sony));
    EXPECT_FALSE(CardWatcher::isCameraCard(dir.filePath(QStringLiteral("PLAIN"))));
    EXPECT_FALSE(CardWatcher::isCameraCard(dir.filePath(QStringLiteral("GONE"))));
}

// The kernel's own mount table through libmount's monitor: a loop-mounted
// image under a watched folder gives exactly one mount and one unmount event
// with its path, whatever else is mounted on the machine meanwhile.
TEST(CardWatcherLive, LoopMountUnderAWatchedFolder)
{
    coreApplication();
    QTemporaryDir dir;
    ScratchVolume card;
    if (!card.create(32LL << 20))
        GTEST_SKIP() << "needs root, mkfs.ext4 and a loop device";
    CardWatcher watcher;
    // With only the temporary folder watched, mounts elsewhere on the machine don't reach onMount
    // and can't disturb the exact comparisons below.
    watcher.watchedFolders = {dir.path()};
    QStringList events;
    watcher.onMount = [&](const QString& p) { events << QStringLiteral("mount ") + p; };
    watcher.onUnmount = [&](const QString& p) { events << QStringLiteral("unmount ") + p; };
    ASSERT_TRUE(watcher.start());
    // A second start must not register twice, which would double the events counted below.
    ASSERT_TRUE(watcher.start());

    const QString point = dir.filePath(QStringLiteral("EOS_DIGITAL"));
    if (!card.mount(point))
        GTEST_SKIP() << "no loop device free";
    ASSERT_TRUE(spinUntil([&] { return !events.isEmpty(); })) << "no mount event";
    spinFor(300ms);
    for (const QString& e : events)
        say(QStringLiteral("watcher: ") + e);
    EXPECT_EQ(events, QStringList{QStringLiteral("mount ") + point});

    ASSERT_TRUE(card.unmount());
    // Waiting for at least two lets a surplus event through to the comparison below, which then
    // shows it.
    ASSERT_TRUE(spinUntil([&] { return events.size() >= 2; })) << "no unmount event";
    spinFor(300ms);
    say(QStringLiteral("watcher: ") + events.last());
    EXPECT_EQ(events, (QStringList{QStringLiteral("mount ") + point, QStringLiteral("unmount ") + point}));
}

} // namespace
