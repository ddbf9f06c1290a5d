#include "devices/CardWatcher.h"
#include "devices/UDisksEject.h"
#include "foundation/VolumeFacts.h"

#include "DevicesTestSupport.h"
#include "foundation/tests/VolumeFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace tolvane;
using tolvane::testing::coreApplication;
using tolvane::testing::say;
using tolvane::testing::ScratchVolume;
using tolvane::testing::spinFor;
using tolvane::testing::spinUntil;
using tolvane::testing::VolumeFixture;
using namespace std::chrono_literals;

namespace {

// A private bus (dbus-daemon of our own) with the stand-in disk service on
// it, serving one scenario and logging every call it gets.
class PrivateBus {
public:
    // The service goes first, as it is a client of the daemon. Waiting for both to end also comes
    // before the members are destroyed, so the temporary folder is not removed under a running
    // process.
    ~PrivateBus()
    {
        for (QProcess* p : {&service_, &daemon_}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // Why the bus could not be made; empty when it runs.
    QString start(const QJsonObject& scenario, bool withService = true)
    {
        if (!dir_.isValid())
            return QStringLiteral("no temporary folder");
        const QString config = dir_.filePath(QStringLiteral("bus.conf"));
        tolvane::fixtures::writeFile(config, QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            "<allow own=\"*\"/></policy></busconfig>\n").arg(dir_.path()).toUtf8());
        // With --nofork the daemon stays our child process, which is what lets the destructor stop
        // it.
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address")});
        if (!daemon_.waitForStarted(5000))
            return QStringLiteral("dbus-daemon is not installed");
        if (!daemon_.waitForReadyRead(10000))
            return QStringLiteral("dbus-daemon gave no address: ") + QString::fromUtf8(daemon_.readAllStandardError());
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        // A bus with nobody on it is a scenario of its own, used for the missing disk service.
        if (!withService)
            return {};
        const QString scenarioPath = dir_.filePath(QStringLiteral("scenario.json"));
        tolvane::fixtures::writeFile(scenarioPath, QJsonDocument(scenario).toJson());
        service_.start(QStringLiteral(TOLVANE_FAKE_UDISKS), {QStringLiteral("--address"), address_, QStringLiteral("--scenario"),
                                                             scenarioPath, QStringLiteral("--log"), logPath()});
        // The "ready" line must be awaited: an eject sent earlier could reach the bus before the
        // service is there and fail for the wrong reason.
        if (!service_.waitForStarted(5000) || !service_.waitForReadyRead(10000) || !service_.readLine().startsWith("ready"))
            return QStringLiteral("the stand-in disk service did not start: ") + QString::fromUtf8(service_.readAllStandardError());
        return {};
    }

    // The options borrow the reader and the journal by pointer, so both must outlive the eject.
    // Without a journal list an empty function is set, and the lines are dropped.
    EjectOptions options(const VolumeFactsReader* reader, QStringList* journal = nullptr) const
    {
        EjectOptions o;
        o.busAddress = address_;
        o.reader = reader;
        o.callTimeout = 20s;
        o.unmountTimeout = 20s;
        if (journal)
            o.journal = [journal](const QString& line) { journal->append(line); };
        else
            o.journal = [](const QString&) {};
        return o;
    }

    // The log is read afresh at each call and holds everything since the bus started, so a test
    // with several ejects must skip what it has already seen. A log that can't be opened counts as
    // no calls.
    QStringList calls() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString logPath() const { return dir_.filePath(QStringLiteral("calls.log")); }

    // Declared first and so destroyed last, because the config, the scenario and the log live in
    // it.
    QTemporaryDir dir_;
    QProcess daemon_;
    QProcess service_;
    QString address_;
};

// cryptoBacking names the encrypted block underneath an unlocked one, as sdy1 does for dm_2d0; an
// empty drive name describes a block without a drive, such as a loop device.
QJsonObject block(const char* name, const char* drive, QStringList points, const char* backing = "")
{
    QJsonObject b{{QStringLiteral("name"), QString::fromLatin1(name)},
                  {QStringLiteral("device"), QStringLiteral("/dev/") + QString::fromLatin1(name)},
                  {QStringLiteral("drive"), QString::fromLatin1(drive)},
                  {QStringLiteral("cryptoBacking"), QString::fromLatin1(backing)}};
    b.insert(QStringLiteral("mountPoints"), QJsonArray::fromStringList(points));
    return b;
}

QJsonObject drive(const char* name, bool ejectable, bool canPowerOff, bool mediaRemovable, const char* refuse = "")
{
    return {{QStringLiteral("name"), QString::fromLatin1(name)},
            {QStringLiteral("ejectable"), ejectable},
            {QStringLiteral("canPowerOff"), canPowerOff},
            {QStringLiteral("mediaRemovable"), mediaRemovable},
            {QStringLiteral("refuse"), QString::fromLatin1(refuse)}};
}

// The machine the service describes: a two-partition USB stick, a card in a
// reader, an encrypted drive, a loop image, and one volume the service does
// not manage.
void buildMounts(const VolumeFixture& m)
{
    m.mountinfo({
        QStringLiteral("22 1 254:0 / / rw - ext4 /dev/vda rw"),
        QStringLiteral("40 22 8:1 / /media/u/STICK rw - exfat /dev/sdz1 rw"),
        QStringLiteral("41 22 8:2 / /media/u/STICK2 rw - ext4 /dev/sdz2 rw"),
        QStringLiteral("42 22 179:1 / /media/u/EOS_DIGITAL rw - exfat /dev/mmcblk0p1 rw"),
        QStringLiteral("43 22 253:0 / /media/u/Vault rw - ext4 /dev/mapper/luks-1 rw"),
        QStringLiteral("44 22 7:3 / /media/u/IMAGE rw - ext4 /dev/loop3 rw"),
        QStringLiteral("45 22 8:33 / /media/u/OTHER rw - ext4 /dev/sdq1 rw"),
    });
}

QJsonObject machine(const char* stickRefuses = "", bool stickBusy = false)
{
    // Only the first partition of the stick can be made busy; the second one is there to show
    // whether the eject goes on after a refusal.
    QJsonObject first = block("sdz1", "Stick", {QStringLiteral("/media/u/STICK")});
    first.insert(QStringLiteral("busy"), stickBusy);
    // The scenario must agree with buildMounts() on mount points. sdz is the whole disk and has
    // none, so it must not be unmounted. dm_2d0 stands for dm-0, since a D-Bus object path can't
    // contain a dash. sdq1 is left out on purpose, as the volume the service does not know.
    return {{QStringLiteral("blocks"),
             QJsonArray{first, block("sdz2", "Stick", {QStringLiteral("/media/u/STICK2")}), block("sdz", "Stick", {}),
                        block("mmcblk0p1", "Reader", {QStringLiteral("/media/u/EOS_DIGITAL")}),
                        block("sdy1", "Vault", {}), block("dm_2d0", "", {QStringLiteral("/media/u/Vault")}, "sdy1"),
                        block("loop3", "", {QStringLiteral("/media/u/IMAGE")}), block("vda", "Disk", {QStringLiteral("/")})}},
            {QStringLiteral("drives"),
             QJsonArray{drive("Stick", false, true, false, stickRefuses), drive("Reader", true, true, true),
                        drive("Vault", false, true, false), drive("Disk", false, false, false)}}};
}

class Eject : public ::testing::Test {
protected:
    // Qt's application object must exist before the processes and the event loop are used.
    void SetUp() override
    {
        coreApplication();
        buildMounts(fixture);
        reader = std::make_unique<VolumeFactsReader>(fixture.root());
    }

    void startOrSkip(const QJsonObject& scenario)
    {
        const QString why = bus.start(scenario);
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
    }

    VolumeFixture fixture;
    std::unique_ptr<VolumeFactsReader> reader;
    // Last of the three, so it is destroyed first, before the reader and the tree that the reader
    // works on.
    PrivateBus bus;
};

TEST_F(Eject, EveryVolumeOfTheDeviceThenTheDevice)
{
    startOrSkip(machine());
    struct Row {
        const char* path;
        QStringList calls;
    };
    // What follows the unmounts depends on the drive. Stick has fixed media and can be powered
    // off. Reader could be powered off too, but its media is removable, so only the card is
    // ejected. Vault must lock the encrypted block after unmounting the one on top of it, and
    // before the power goes. The loop image has no drive, so the unmount is the end.
    const Row rows[] = {
        {"/media/u/STICK/DCIM/100CANON", {QStringLiteral("Unmount sdz1"), QStringLiteral("Unmount sdz2"), QStringLiteral("PowerOff Stick")}},
        {"/media/u/EOS_DIGITAL", {QStringLiteral("Unmount mmcblk0p1"), QStringLiteral("Eject Reader")}},
        {"/media/u/Vault/Day 1", {QStringLiteral("Unmount dm_2d0"), QStringLiteral("Lock sdy1"), QStringLiteral("PowerOff Vault")}},
        {"/media/u/IMAGE", {QStringLiteral("Unmount loop3")}},
    };
    qsizetype seen = 0;
    for (const Row& row : rows) {
        const auto result = CardWatcher::ejectNow(QString::fromUtf8(row.path), bus.options(reader.get()));
        EXPECT_TRUE(result) << row.path << ": " << (result ? "" : result.error().message.toStdString());
        const QStringList calls = bus.calls().mid(seen);
        seen += calls.size();
        say(QStringLiteral("eject %1 → %2").arg(QString::fromUtf8(row.path), calls.join(QStringLiteral(", "))));
        EXPECT_EQ(calls, row.calls) << row.path;
    }
}

TEST_F(Eject, ABusyVolumeIsRefusedInTheServicesWords)
{
    startOrSkip(machine("", true));
    const auto result = CardWatcher::ejectNow(QStringLiteral("/media/u/STICK"), bus.options(reader.get()));
    ASSERT_FALSE(result);
    say(QStringLiteral("eject /media/u/STICK refused: ") + result.error().message);
    EXPECT_EQ(result.error().message, QStringLiteral("Error unmounting /dev/sdz1: target is busy"));
    // The service answers with a D-Bus error, which must come back as the errno a caller can test
    // for.
    EXPECT_EQ(result.error().code, EBUSY);
    // sdz2 belongs to the same stick and must stay mounted: after one refusal no other volume is
    // touched and the power stays on.
    EXPECT_EQ(bus.calls(), QStringList{QStringLiteral("Unmount sdz1 refused busy")}) << "nothing after the refusal";
}

TEST_F(Eject, ARefusedPowerOffAfterTheUnmountIsStillAnEject)
{
    startOrSkip(machine("PowerOff"));
    QStringList journal;
    const auto result = CardWatcher::ejectNow(QStringLiteral("/media/u/STICK2"), bus.options(reader.get(), &journal));
    EXPECT_TRUE(result);
    // The volume that was asked for is unmounted first, then its neighbour: starting from STICK2
    // gives sdz2 before sdz1, the reverse of starting from STICK.
    EXPECT_EQ(bus.calls(), (QStringList{QStringLiteral("Unmount sdz2"), QStringLiteral("Unmount sdz1"), QStringLiteral("PowerOff Stick refused")}));
    // With both volumes unmounted the drive can be pulled, so the refusal is no error for the
    // caller. The journal is the only place that tells of it.
    ASSERT_EQ(journal.size(), 1);
    say(journal.first());
    EXPECT_EQ(journal.first(), QStringLiteral("EJECT · /media/u/STICK2 is unmounted but the drive was not powered off: Error PowerOff drive Stick: not authorized"));
}

TEST_F(Eject, VolumesTheServiceDoesNotKnow)
{
    startOrSkip(machine());
    const auto result = CardWatcher::ejectNow(QStringLiteral("/media/u/OTHER/x"), bus.options(reader.get()));
    ASSERT_FALSE(result);
    // The message names the mount point and not the path that was asked for, which ended in /x.
    EXPECT_EQ(result.error().message, QStringLiteral("The disk service doesn't manage the volume at /media/u/OTHER"));
    EXPECT_TRUE(bus.calls().isEmpty());
}

TEST_F(Eject, NoDiskServiceOnTheBus)
{
    const QString why = bus.start({}, false);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const auto result = CardWatcher::ejectNow(QStringLiteral("/media/u/STICK"), bus.options(reader.get()));
    ASSERT_FALSE(result);
    say(QStringLiteral("no disk service: ") + result.error().message);
    // The error must name the service that was not there, which tells this case from a bus that
    // can't be reached.
    EXPECT_TRUE(result.error().message.contains(u"org.freedesktop.UDisks2"));

    // Here even the bus is absent. The options keep their defaults for the timeouts and the
    // journal, since only the address and the reader matter for this failure.
    EjectOptions nowhere;
    nowhere.busAddress = QStringLiteral("unix:path=/nonexistent/bus");
    nowhere.reader = reader.get();
    const auto unreachable = CardWatcher::ejectNow(QStringLiteral("/media/u/STICK"), nowhere);
    ASSERT_FALSE(unreachable);
    EXPECT_TRUE(unreachable.error().message.startsWith(u"The disk service can't be reached"));
}

TEST_F(Eject, AsynchronousEjectAnswersOnTheCallersThread)
{
    startOrSkip(machine());
    QObject context;
    std::optional<Result<void>> answer;
    Qt::HANDLE answeredOn = nullptr;
    CardWatcher::eject(QStringLiteral("/media/u/EOS_DIGITAL"), &context,
                       [&](Result<void> r) {
                           answer = std::move(r);
                           answeredOn = QThread::currentThreadId();
                       },
                       bus.options(reader.get()));
    // Nothing has run the event loop yet, so an answer at this point would mean that the callback
    // was called directly from eject().
    EXPECT_FALSE(answer) << "the call returns before the eject";
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }, 20s));
    EXPECT_TRUE(*answer);
    // The eject may work elsewhere, but its answer must arrive through the event loop of the
    // thread that asked, so callers can touch their own objects without locking.
    EXPECT_EQ(answeredOn, QThread::currentThreadId());

    // A caller gone before the answer hears nothing.
    bool called = false;
    auto gone = std::make_unique<QObject>();
    CardWatcher::eject(QStringLiteral("/media/u/IMAGE"), gone.get(), [&](Result<void>) { called = true; }, bus.options(reader.get()));
    // The context is destroyed right after the call, while the eject is still under way or not yet
    // begun.
    gone.reset();
    // The unmount itself must still happen: losing the listener doesn't cancel the eject. Waiting
    // for it in the log also keeps the check below from passing merely because nothing had run.
    ASSERT_TRUE(spinUntil([&] { return bus.calls().contains(QStringLiteral("Unmount loop3")); }, 20s));
    // Leaves time for a late answer to be delivered before its absence is judged.
    spinFor(200ms);
    EXPECT_FALSE(called);
}

// The whole road on a real mount: the watcher sees the volume arrive; an
// eject while a file on it is open is refused by the kernel and the volume
// stays; once the file is closed the eject unmounts it and the watcher sees
// it go.
TEST(EjectLive, RealVolumeBusyThenEjected)
{
    coreApplication();
    QTemporaryDir dir;
    ScratchVolume card;
    if (!card.create(32LL << 20))
        GTEST_SKIP() << "needs root, mkfs.ext4 and a loop device";
    CardWatcher watcher;
    // The folder is set and the watcher started before the card is mounted, so the mount is seen
    // as an arrival and not as something already there.
    watcher.watchedFolders = {dir.path()};
    QStringList events;
    watcher.onMount = [&](const QString& p) { events << QStringLiteral("mount ") + p; };
    watcher.onUnmount = [&](const QString& p) { events << QStringLiteral("unmount ") + p; };
    ASSERT_TRUE(watcher.start());
    const QString point = dir.filePath(QStringLiteral("A001"));
    if (!card.mount(point))
        GTEST_SKIP() << "no loop device free";
    ASSERT_TRUE(spinUntil([&] { return events.size() == 1; }));

    const QString device = card.deviceName();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(point).constData(), &st), 0);
    // The loop device's name is only known once the image is mounted, so the scenario is written
    // now and not taken from machine().
    QJsonObject loop = block(device.toLatin1().constData(), "", {point});
    loop.insert(QStringLiteral("realUnmount"), true);
    // JSON numbers are doubles here, which hold a loop device's number exactly: major 7 and minor
    // 3 make 7 × 256 + 3 = 1795.
    loop.insert(QStringLiteral("deviceNumber"), double(st.st_dev));
    PrivateBus bus;
    const QString why = bus.start({{QStringLiteral("blocks"), QJsonArray{loop}}, {QStringLiteral("drives"), QJsonArray{}}});
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    const QString clip = point + QStringLiteral("/C0001.MP4");
    const int open = ::open(QFile::encodeName(clip).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(open, 0);
    // No reader is passed because this mount is in the machine's own table. The path is the open
    // file itself, and the eject must find the volume that holds it.
    const auto busy = CardWatcher::ejectNow(point + QStringLiteral("/C0001.MP4"), bus.options(nullptr));
    ::close(open);
    // The file is closed before this assert, so a failure here doesn't leave it open and keep the
    // volume busy when ScratchVolume unmounts it.
    ASSERT_FALSE(busy);
    say(QStringLiteral("eject with a file open: ") + busy.error().message);
    EXPECT_EQ(busy.error().message, QStringLiteral("Error unmounting /dev/%1: target is busy").arg(device));
    EXPECT_EQ(busy.error().code, EBUSY);
    // Gives the watcher time to report a wrong unmount; still one event afterwards means that the
    // refused eject changed nothing.
    spinFor(200ms);
    EXPECT_EQ(events.size(), 1) << "the volume stayed";

    const auto done = CardWatcher::ejectNow(point, bus.options(nullptr));
    EXPECT_TRUE(done) << (done ? "" : done.error().message.toStdString());
    // The watcher learns of the unmount through the event loop, after ejectNow() has returned, so
    // the second event has to be waited for.
    ASSERT_TRUE(spinUntil([&] { return events.size() == 2; }));
    for (const QString& e : events)
        say(QStringLiteral("watcher: ") + e);
    EXPECT_EQ(events, (QStringList{QStringLiteral("mount ") + point, QStringLiteral("unmount ") + point}));
    say(QStringLiteral("disk service calls: ") + bus.calls().join(QStringLiteral(", ")));
}

} // namespace
