#pragma once
// The application's own composition (ui::DeckApplication) built for a test:
// a temporary support folder, settings and card history, virtual time, and
// stand-ins only for the hardware and the outside services (the mount
// table, eject, notifications, the drives' health readings and the card's
// read bench). Everything else is what a person runs: the real scan, drive
// checks, copy engine, papers and records.
#include "FullUnderFolder.h"
#include "HeldDrive.h"
#include "RunFakes.h"
#include "app/intake/IntakeWiring.h"
#include "app/compose/DeckRoot.h"
#include "copy/LocalCopyEngine.h"
#include "devices/CardWatcher.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "history/CardIndex.h"
#include "history/FileLedger.h"
#include "history/Ledger.h"
#include "scan/SourceScan.h"
#include "ui/DeckApplication.h"
#include "ui/droplet/DropletRun.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace tolvane::app::testapp {

// A mount table the test writes: every change wakes the card watcher.
class MountTable {
public:
    MountTable() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    ~MountTable()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void set(std::vector<MountEntry> now)
    {
        {
            std::lock_guard hold(lock);
            rows = std::move(now);
        }
        EXPECT_EQ(::write(fds[1], "x", 1), 1);
    }
    std::vector<MountEntry> read()
    {
        std::lock_guard hold(lock);
        return rows;
    }
    static MountEntry at(qint64 id, const QString& point, const QString& type = QStringLiteral("vfat"))
    {
        MountEntry e;
        e.mountID = id;
        e.parentID = 1;
        e.mountPoint = point;
        e.fsType = type;
        e.source = QStringLiteral("/dev/sdz%1").arg(id);
        e.options = QStringLiteral("rw");
        return e;
    }
    int fds[2] = {-1, -1};

private:
    std::mutex lock;
    std::vector<MountEntry> rows;
};

class MountTableSourceOf final : public MountTableSource {
public:
    explicit MountTableSourceOf(MountTable& t) : t_(t) {}
    int descriptor() const override { return t_.fds[0]; }
    void acknowledge() override
    {
        char b[64];
        while (::read(t_.fds[0], b, sizeof b) > 0) {
        }
    }
    std::optional<std::vector<MountEntry>> read() override { return t_.read(); }

private:
    MountTable& t_;
};

class Everywhere final : public DrivePresence {
public:
    std::optional<QString> identity(const QString& path) const override { return path; }
};

class DeckAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.path();
        SupportFolder::setPath(root + QStringLiteral("/support"));
        QDir().mkpath(root + QStringLiteral("/support"));
        QDir().mkpath(root + QStringLiteral("/media"));
        store = std::make_unique<FileLedger>(root + QStringLiteral("/support/ledger.sqlite"));
        Ledger::setStore(store.get());
        Ledger::forgetFingerprints();
        CardIndex::setLedgerOverride(store.get());
        CardIndex::setDirectoryOverride(root + QStringLiteral("/legacy"));
        noticesSeen.clear();
        quitQuestions = terminated = 0;
        settings = std::make_unique<UserDefaults>(root + QStringLiteral("/defaults.json"));
        settings->set(QStringLiteral("hasSeenWelcome"), true);
        history = std::make_unique<fakes::CountingHistory>(*store);
    }

    // Builds the application; a test may change the options first.
    // The copy engine's options as the application's own.
    CopyEngineOptions engineOptions() const
    {
        CopyEngineOptions options;
        options.defaults = settings.get();
        options.runRegistry = root + QStringLiteral("/claims");
        return options;
    }
    // The real engine on drives that say they are full on every write below
    // `folder`: another program filled it while the run went.
    std::function<void(ui::DeckApplication::Options&)> fullBelow(const QString& folder) const
    {
        return [options = engineOptions(), folder](ui::DeckApplication::Options& o) mutable {
            options.fileSystem = std::make_shared<testdrives::FullUnder>(folder);
            o.engine = LocalCopyEngine::create(options);
        };
    }

    // The composition's engine on the real file system with the gate between
    // it and the drives (none: the engine as built). It waits at the gate,
    // not on a slow drive: however long this machine takes to do what the
    // test does meanwhile, the drive is never given up on or passed over for
    // its silence there.
    std::function<void(ui::DeckApplication::Options&)> heldEngine(std::shared_ptr<testdrives::HeldDrive> gate) const
    {
        return [gate, options = engineOptions()](ui::DeckApplication::Options& o) mutable {
            if (!gate)
                return;
            options.fileSystem = gate;
            options.driveLag = options.driveTimeout = std::chrono::hours(1);
            o.engine = LocalCopyEngine::create(options);
        };
    }

    // The deck built on an engine whose first read of the third clip's copy
    // on `drive` waits at `heldGate` until the test lets it go: a run held
    // there is certainly under way, its first clips copied and their
    // progress told, however quickly this machine copies. The gate is let go
    // at the end.
    void buildHeldAt(const QString& drive, const std::function<void(ui::DeckApplication::Options&)>& adjust = {})
    {
        heldGate = std::make_shared<testdrives::HeldDrive>(drive, testdrives::HeldDrive::At::readOf,
                                                          QStringLiteral(".MP4"), 3);
        build([this, adjust](ui::DeckApplication::Options& o) {
            heldEngine(heldGate)(o);
            if (adjust)
                adjust(o);
        });
    }

    void build(const std::function<void(ui::DeckApplication::Options&)>& adjust = {})
    {
        ui::DeckApplication::Options o;
        o.defaults = settings.get();
        o.dataRoot = root + QStringLiteral("/data");
        o.owedFolder = root + QStringLiteral("/owed");
        o.unattended = true;
        // A test is a harness: no verdict text leaves it unless it says so.
        o.harnessRun = true;
        o.launchChecks = false;
        o.clock = &time;
        o.scheduler = &time;
        o.volumes = &volumes;
        o.eject = &eject;
        o.notifier = &notifier;
        o.inhibitor = &inhibitor;
        o.drivePresence = &presence;
        o.runHistory = history.get();
        o.ledger = store.get();
        o.engine = LocalCopyEngine::create(engineOptions());
        // Every folder here lies on one volume: each stands for its own, and
        // none is a camera card.
        CardIntake::Probes card = CardIntake::Probes::system();
        card.cameraFamily = [](const QString&) { return QStringLiteral("DCIM card"); };
        o.cardProbes = card;
        DriveIntake::Probes drives = DriveIntake::Probes::system();
        drives.volumeOf = [](const QString& path) { return path; };
        drives.isCameraCard = [](const QString&) { return false; };
        o.driveProbes = drives;
        DriveIntake::Limits limits;
        limits.minimumBytes = 1 << 20;
        limits.largestBytes = 4 << 20;
        limits.seconds = 0.05;
        limits.pauseSeconds = 0;
        o.driveLimits = limits;
        CardHistoryCheck::Services historyCheck = CardHistoryCheck::Services::system();
        historyCheck.bench = [](const QStringList&, const std::function<bool()>&, const std::function<void(qint64)>&) {
            return std::optional<CardReadBench::Reading>{};
        };
        o.historyCheck = historyCheck;
        o.healthReading = [this](const QString& volume) {
            std::lock_guard lock(readLock);
            healthRead << volume;
            return SmartReading{};
        };
        o.cardWatcher = [this] {
            auto watcher = std::make_unique<CardWatcher>(
                [this]() -> std::unique_ptr<MountTableSource> { return std::make_unique<MountTableSourceOf>(mounts); });
            watcher->watchedFolders = {root + QStringLiteral("/media")};
            return watcher;
        };
        o.askQuitDuringCopy = [this] {
            ++quitQuestions;
            return quitAnswer;
        };
        o.askQuitDuringClipChecks = [this](const ClipCheckQuestion& question) {
            ++quitQuestions;
            checksAtQuit = question.checks;
            questionAtQuit = question;
            return quitAnswer;
        };
        o.terminate = [this] { ++terminated; };
        if (adjust)
            adjust(o);
        app = std::make_unique<ui::DeckApplication>(std::move(o));
        // Every line the notice glass showed, in order.
        deckRoot().notices.notice.observe([this] {
            if (const auto& line = deckRoot().notices.notice.get())
                noticesSeen << *line;
        });
        app->start();
    }

    void TearDown() override
    {
        if (heldGate)
            heldGate->release();
        app.reset();
        QThreadPool::globalInstance()->waitForDone();
        TPLog::drain();
        Ledger::queue().drain();
        CardIndex::setLedgerOverride(nullptr);
        CardIndex::setDirectoryOverride({});
        Ledger::setStore(nullptr);
        SupportFolder::setPath({});
    }

    RootView& road() { return app->root().deck; }
    DeckRoot& deckRoot() { return app->root(); }
    CardIntake& cardRoad() { return app->intake().card(); }
    deck::DeckSnapshot snapshot() { return app->snapshot(); }

    // The run journal's lines that hold a text, without their time stamps.
    QStringList journalWith(const QString& part)
    {
        TPLog::drain();
        QStringList out;
        QFile journal(SupportFolder::fileInside(QStringLiteral("run-journal.log")));
        if (journal.open(QIODevice::ReadOnly))
            for (const QByteArray& line : journal.readAll().split('\n'))
                if (const QString text = QString::fromUtf8(line); text.contains(part))
                    out << text.section(u' ', 1);
        return out;
    }
    // Every regular file below a folder, by its path below it.
    static QStringList filesBelow(const QString& folder)
    {
        QStringList out;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(folder).relativeFilePath(it.next());
        out.sort();
        return out;
    }

    bool poolIdle() const { return (!app || app->workersIdle()) && QThreadPool::globalInstance()->activeThreadCount() == 0; }

    // Advances the deck's time while the workers work and the event loop
    // turns, until the condition holds or three real minutes have passed: a
    // run's papers are drawn below the deck's priority, which a machine busy
    // with other tests leaves little of.
    bool pumpUntil(const std::function<bool()>& condition, int seconds = 180, int stepMs = 20)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            time.advance(stepMs);
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }
    // The same with the deck's clock running `scale` times as fast as the
    // real one: durations the deck measures are real ones times scale. With a
    // `phase` (any value that changes as the work moves on) the clock runs
    // that fast only for the first `phaseCapMs` of each phase, then as the
    // real one: a machine busy with other work stretches a phase in real
    // time, and at full scale it would last far longer by the deck's clock
    // than the work could on any drive.
    bool pumpScaled(const std::function<bool()>& condition, double scale, int seconds = 120,
                    const std::function<int()>& phase = {}, qint64 phaseCapMs = 0)
    {
        const auto start = std::chrono::steady_clock::now();
        auto last = start;
        int phaseNow = phase ? phase() : 0;
        qint64 phaseMs = 0;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
            const auto now = std::chrono::steady_clock::now();
            const double realMs = double(std::chrono::duration_cast<std::chrono::microseconds>(now - last).count()) / 1000;
            if (phase && phase() != phaseNow) {
                phaseNow = phase();
                phaseMs = 0;
            }
            const qint64 step = qint64(realMs * (phase && phaseMs >= phaseCapMs ? 1.0 : scale));
            time.advance(step);
            phaseMs += step;
            last = now;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return condition();
    }

    // Lets the deck and its workers run for a while of real time.
    void spinFor(int milliseconds = 300)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < until) {
            time.advance(20);
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    bool benched(int slot)
    {
        const auto& drive = road().copies[size_t(slot - 1)];
        return drive && drive->verdict && !drive->speedTesting;
    }
    QStringList healthReadings()
    {
        std::lock_guard lock(readLock);
        return healthRead;
    }

    // A card folder of `files` clips with random content.
    QString makeCard(const QString& name, int files, qint64 bytes, const QString& under = QString())
    {
        const QString card = (under.isEmpty() ? root + QStringLiteral("/cards") : under) + u'/' + name;
        std::mt19937_64 random(files * 7919 + bytes);
        for (int i = 1; i <= files; ++i) {
            const QString folder = card + QStringLiteral("/PRIVATE/M4ROOT/CLIP");
            QDir().mkpath(folder);
            QFile f(folder + QStringLiteral("/C%1.MP4").arg(i, 4, 10, QChar(u'0')));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            QByteArray block(bytes, Qt::Uninitialized);
            for (qsizetype k = 0; k + 8 <= block.size(); k += 8) {
                const quint64 x = random();
                memcpy(block.data() + k, &x, 8);
            }
            f.write(block);
        }
        return card;
    }
    // 5,001 files, a byte each: one more than a camera card ever holds.
    QString makeWholeDrive(const QString& at = QString())
    {
        const QString big = at.isEmpty() ? root + QStringLiteral("/backup") : at;
        QDir().mkpath(big + QStringLiteral("/DCIM/100MEDIA"));
        for (int i = 0; i < 5001; ++i) {
            QFile f(big + QStringLiteral("/DCIM/100MEDIA/F%1.DAT").arg(i, 5, 10, QChar(u'0')));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x", 1);
        }
        return big;
    }
    QString makeDrive(const QString& name)
    {
        const QString folder = root + QStringLiteral("/drives/") + name;
        QDir().mkpath(folder);
        return folder;
    }
    // Each folder under cards/ is a card volume of its own, removable; with
    // `lasting` it has a lasting identity too, as a mounted camera card has.
    std::function<void(ui::DeckApplication::Options&)> cardsOnTheirOwnVolumes(bool lasting = false)
    {
        return [cards = root + QStringLiteral("/cards"), lasting](ui::DeckApplication::Options& o) {
            CardIntake::Probes probes = *o.cardProbes;
            probes.scan = [cards, lasting](const QString& folder, const std::function<void(qint64)>& progress,
                                           const std::function<bool()>& keepGoing) {
                ScanEnvironment env = ScanEnvironment::standard();
                env.volume = [cards, lasting](const QString& path) -> std::optional<ScanVolume> {
                    if (!path.startsWith(cards + u'/'))
                        return std::nullopt;
                    ScanVolume v;
                    const QString name = path.mid(cards.size() + 1).section(u'/', 0, 0);
                    v.volumePath = cards + u'/' + name;
                    v.removable = true;
                    if (lasting)
                        v.uuid = QStringLiteral("CARD-") + name;
                    return v;
                };
                return SourceScan::scan(folder, progress, keepGoing, env);
            };
            o.cardProbes = probes;
        };
    }
    // A drive that can be pulled: a volume of the mount table under the
    // media folder, where cards and drives are mounted.
    struct PullableDrive {
        QString path;
        DriveCheck::SeatedVolume volume;
    };
    PullableDrive mountedDrive(const QString& name, int mountID = 50)
    {
        PullableDrive drive{root + QStringLiteral("/media/") + name, {}};
        QDir().mkpath(drive.path);
        drive.volume = {drive.path, QStringLiteral("/dev/sdz50"), QStringLiteral("5E2A-77C1")};
        volumes.setSeated(drive.path, drive.volume);
        mounts.set({MountTable::at(mountID, drive.path, QStringLiteral("exfat"))});
        EXPECT_TRUE(pumpUntil([&] { return poolIdle(); }));
        return drive;
    }
    // The drive is pulled as the run reaches its verdict, before any paper
    // is written: its folder goes with it. `pulled` says it happened.
    void pullAtVerdict(const PullableDrive& drive, bool& pulled)
    {
        road().run.verdict.observe([this, path = drive.path, &pulled] {
            if (pulled || !road().run.verdict.get())
                return;
            pulled = true;
            EXPECT_TRUE(QDir().rename(path, path + QStringLiteral(".pulled")));
            volumes.clearSeated(path);
            mounts.set({});
        });
    }
    // The pulled drive is back at its place, mounted anew.
    void reseat(const PullableDrive& drive, int mountID = 51)
    {
        ASSERT_TRUE(QDir().rename(drive.path + QStringLiteral(".pulled"), drive.path));
        volumes.setSeated(drive.path, drive.volume);
        mounts.set({MountTable::at(mountID, drive.path, QStringLiteral("exfat"))});
    }
    // A droplet's own process over the deck built here: its memory and home
    // below the test's folder, the deck's clock, `volumes` the drives it
    // sees. Cards come by drop alone: the drives other tests mount meanwhile
    // are this machine's, not the droplet's.
    ui::DropletRun::Options dropletOptions(std::function<std::vector<DropletVolume>()> volumes)
    {
        ui::DropletRun::Options o;
        o.deck = app.get();
        o.defaults = settings.get();
        o.memoryFolder = root + QStringLiteral("/support/Droplets");
        o.home = root;
        o.clock = &time;
        o.scheduler = &time;
        o.volumes = std::move(volumes);
        o.cameraFamily = [](const QString&) { return QStringLiteral("Unknown"); };
        o.removableVolumes = [] { return QStringList{}; };
        o.watchMounts = [](const std::function<void(const QString&)>&) { return app::Scheduler::Token{}; };
        o.quit = [] {};
        return o;
    }
    // A card and two seated drives, the knob armed.
    void seatCardAndDrives(const QString& card, const QString& one, const QString& two)
    {
        app->loadSource({card});
        ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }));
        app->seatDestination(1, one);
        if (!two.isEmpty())
            app->seatDestination(2, two);
        ASSERT_TRUE(pumpUntil([&] { return benched(1) && (two.isEmpty() || benched(2)) && poolIdle(); }));
        ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::armed; }));
    }

    QTemporaryDir dir;
    QString root;
    fakes::VirtualTime time;
    fakes::AdjustableVolumes volumes;
    fakes::RecordingNotifier notifier;
    fakes::FakeEject eject;
    fakes::FakeInhibitor inhibitor;
    Everywhere presence;
    MountTable mounts;
    std::unique_ptr<FileLedger> store;
    std::unique_ptr<UserDefaults> settings;
    std::unique_ptr<fakes::CountingHistory> history;
    std::mutex readLock;
    QStringList healthRead;
    QStringList noticesSeen;
    bool quitAnswer = true;
    int quitQuestions = 0;
    int terminated = 0;
    int checksAtQuit = 0;
    std::optional<ClipCheckQuestion> questionAtQuit;
    std::unique_ptr<ui::DeckApplication> app;
    std::shared_ptr<testdrives::HeldDrive> heldGate;
};

} // namespace tolvane::app::testapp
