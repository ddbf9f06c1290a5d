// How the deck answers while big work runs: the application's own
// composition (ui::DeckApplication, shown on a real display) scans a card of
// 100,000 files, copies a card of 20,000 stills to two drive folders and
// files the papers with their thumbnails. Meanwhile two probes measure what a
// person at the deck feels:
//
//  - the event loop's delay: a 10 ms timer restarted each time it fires,
//    and how late each firing is (p50, p99, largest);
//  - a key press to the knob's repaint: a thread of its own posts Tab to the
//    focused GO knob every 200 ms, and the time to the knob's repaint
//    without its focus ring is recorded (the probe gives the focus back, as
//    a person's click would). The key waits in the deck's queue like any
//    other event, so a busy deck thread shows in it.
//
// Only the hardware and the outside services are stand-ins (mount table,
// eject, notifications, sleep inhibitor, the drives' health readings, the
// card's read bench and the unknown-format check); scan, drive checks, copy
// engine, papers and records are what a person runs.
//
// Goals, printed as ratios (at most 1.00 passes) for each kind of work (the
// scan, the seating of the stills card and its drives, the copy, the papers):
// p99 delay under 50 ms, no single stall over 200 ms.
#include "../BenchSupport.h"
#include "../CardTrees.h"
#include "RunFakes.h"
#include "app/base/AppCommand.h"
#include "app/intake/IntakeWiring.h"
#include "app/compose/DeckRoot.h"
#include "copy/LocalCopyEngine.h"
#include "devices/CardWatcher.h"
#include "foundation/HeapPolicy.h"
#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"
#include "foundation/UserDefaults.h"
#include "ui/DeckApplication.h"
#include "ui/Windows.h"
#include "ui/instruments/GoKnobFace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <thread>

#include <csignal>

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::app;

namespace {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A mount table that never changes: no drive or card comes or goes by itself.
class QuietMountTable final : public MountTableSource {
public:
    QuietMountTable() { (void)!::pipe2(fds_, O_CLOEXEC | O_NONBLOCK); }
    ~QuietMountTable() override
    {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    int descriptor() const override { return fds_[0]; }
    void acknowledge() override {}
    std::optional<std::vector<MountEntry>> read() override { return std::vector<MountEntry>{}; }

private:
    int fds_[2] = {-1, -1};
};

class Everywhere final : public DrivePresence {
public:
    std::optional<QString> identity(const QString& path) const override { return path; }
};

struct Samples {
    std::vector<double> delayMs; // the 10 ms timer's lateness
    std::vector<double> keyMs;   // key press to the knob's repaint
    int keysUnanswered = 0;
    double seconds = 0;
};

// The deck thread's stack, written by the deck thread itself from a signal:
// unlike a debugger attaching, it lands while the stall is still on.
// backtrace_symbols_fd writes straight to the descriptor without allocating.
void writeOwnStack(int)
{
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    static const char head[] = "--- deck thread:\n";
    (void)!::write(STDERR_FILENO, head, sizeof head - 1);
    ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[at];
}

double largest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// What the deck paints, per kind of widget: how often, how many pixels and
// how long its own paint took (its children paint after it, not inside it).
struct PaintTally {
    qint64 count = 0;
    double megapixels = 0;
    double ms = 0;
    double worstMs = 0;
};
using PaintCensus = std::map<std::string, PaintTally>;

// The application object times each widget's paint when a census is asked
// for; otherwise it passes every event straight on.
class BenchApplication final : public QApplication {
public:
    using QApplication::QApplication;
    PaintCensus* census = nullptr;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!census || event->type() != QEvent::Paint || !receiver->isWidgetType())
            return QApplication::notify(receiver, event);
        const qint64 start = nowNs();
        const bool done = QApplication::notify(receiver, event);
        const double ms = double(nowNs() - start) / 1e6;
        PaintTally& t = (*census)[receiver->metaObject()->className()];
        ++t.count;
        qint64 pixels = 0;
        for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
            pixels += qint64(r.width()) * r.height();
        t.megapixels += double(pixels) / 1e6;
        t.ms += ms;
        t.worstMs = std::max(t.worstMs, ms);
        return done;
    }
};

void printCensus(const char* phase, const PaintCensus& census, double seconds)
{
    std::vector<std::pair<std::string, PaintTally>> rows(census.begin(), census.end());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.ms > b.second.ms; });
    std::printf("paints during %s (%.1f s), by time spent:\n", phase, seconds);
    for (const auto& [name, t] : rows)
        std::printf("  %-28s %6lld paints %7.1f/s %8.1f Mpx %8.1f ms (largest %6.1f ms)\n", name.c_str(),
                    (long long)t.count, seconds > 0 ? double(t.count) / seconds : 0.0, t.megapixels, t.ms, t.worstMs);
}

// The two probes; samples land in the phase named last.
class Probes : public QObject {
public:
    explicit Probes(QWidget* knob) : knob_(knob)
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = nowNs();
            lastTick_ = now;
            // The focus back on the knob once the key's repaint is in, as a
            // person's click on it would (a sheet over the deck may take it).
            if (knob_->hasFocus())
                knobFocused_ = true;
            else if (!pressedAt_.load() && !focusMoved_) {
                // An alert that closed leaves no window active where no
                // window manager hands it back.
                if (!QApplication::activeWindow())
                    knob_->window()->activateWindow();
                knob_->setFocus(Qt::TabFocusReason);
            }
            if (current_)
                current_.load()->delayMs.push_back(double(std::max<qint64>(0, now - due_)) / 1e6);
            arm();
        });
        knob_->installEventFilter(this);
    }
    ~Probes() override { stop(); }

    void start(Samples* into, const char* phase)
    {
        // The stall stacks say which kind of work they fell in.
        if (stallStacksMs > 0) {
            std::fprintf(stderr, "--- phase %s\n", phase);
            std::fflush(stderr);
        }
        current_ = into;
        phaseStart_ = nowNs();
        if (!timer_.isActive())
            arm();
        if (!keys_.joinable()) {
            running_ = true;
            keys_ = std::thread([this] { pressKeys(); });
            if (stallStacksMs > 0) {
                deckThread_ = ::pthread_self();
                void* warm[1];
                (void)::backtrace(warm, 1); // loads the unwinder before any signal needs it
                std::signal(SIGUSR2, writeOwnStack);
                watch_ = std::thread([this] { watchStalls(); });
            }
        }
    }
    // Samples go nowhere until the next start.
    void pause()
    {
        if (current_)
            current_.load()->seconds += double(nowNs() - phaseStart_) / 1e9;
        current_ = nullptr;
    }
    void stop()
    {
        pause();
        running_ = false;
        if (keys_.joinable())
            keys_.join();
        if (watch_.joinable())
            watch_.join();
        timer_.stop();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == knob_) {
            if (event->type() == QEvent::FocusIn)
                knobFocused_ = true;
            else if (event->type() == QEvent::FocusOut) {
                knobFocused_ = false;
                focusMoved_ = true;
            } else if (event->type() == QEvent::Paint && focusMoved_) {
                const qint64 sent = pressedAt_.exchange(0);
                focusMoved_ = false;
                if (sent && current_)
                    current_.load()->keyMs.push_back(double(nowNs() - sent) / 1e6);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void arm()
    {
        due_ = nowNs() + 10'000'000;
        timer_.start(10);
    }

    // While the deck thread is late past the threshold, its stack every 50 ms
    // with the stall's age, so a stall shows what it is made of.
    void watchStalls()
    {
        qint64 lastSample = 0;
        while (running_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const qint64 now = nowNs();
            const qint64 late = now - due_.load();
            if (!current_ || late < stallStacksMs * 1'000'000LL || now - lastSample < 50'000'000LL)
                continue;
            lastSample = now;
            // Qt's raster engine splits a big fill across its global pool
            // and waits for it: how busy that pool is tells a wait for it.
            QThreadPool* qtPool = QThreadPool::globalInstance();
            std::fprintf(stderr, "--- the deck thread is %.0f ms late (Qt's pool: %d of %d threads busy)\n",
                         double(late) / 1e6, qtPool->activeThreadCount(), qtPool->maxThreadCount());
            std::fflush(stderr);
            ::pthread_kill(deckThread_, SIGUSR2);
        }
    }

    // Tab moves the focus off the knob, and the knob draws itself without
    // its focus ring: the press's answer. The probe gives the focus back.
    void pressKeys()
    {
        while (running_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            qint64 pending = pressedAt_.load();
            if (pending) {
                // Not answered within two seconds: counted, and pressed again.
                if (nowNs() - pending < 2'000'000'000LL)
                    continue;
                if (pressedAt_.compare_exchange_strong(pending, 0) && current_)
                    unanswered_.fetch_add(1);
            }
            if (!current_ || !knobFocused_)
                continue;
            pressedAt_ = nowNs();
            QCoreApplication::postEvent(knob_, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
            QCoreApplication::postEvent(knob_, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier));
        }
    }

public:
    std::atomic<int> unanswered_{0};
    qint64 stallStacksMs = 0;

private:
    QWidget* knob_;
    QTimer timer_;
    std::atomic<qint64> due_{std::numeric_limits<qint64>::max()};
    qint64 phaseStart_ = 0;
    std::atomic<Samples*> current_{nullptr};
    std::atomic<bool> focusMoved_{false};
    std::atomic<qint64> pressedAt_{0};
    std::atomic<qint64> lastTick_{nowNs()};
    std::atomic<bool> knobFocused_{false};
    std::atomic<bool> running_{false};
    std::thread keys_;
    std::thread watch_;
    pthread_t deckThread_{};
};

// The deck's own event loop runs while the bench waits, asleep between
// events as the application's is; the condition is looked at every 20 ms.
// (processEvents with a time limit returns as soon as the queue is empty, so
// calling it in a loop would keep the deck's thread spinning on a core.)
bool spinUntil(const std::function<bool()>& condition, int seconds)
{
    if (condition())
        return true;
    QEventLoop loop;
    QElapsedTimer waited;
    waited.start();
    QTimer look;
    look.setTimerType(Qt::CoarseTimer);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (condition() || waited.elapsed() >= qint64(seconds) * 1000)
            loop.quit();
    });
    look.start(20);
    loop.exec();
    return condition();
}

struct Settings {
    qint64 stills = 20000;
    qint64 stillBytes = 24 * 1024;
    qint64 scanFiles = 100000;
    QString temp;
    qint64 stallStacksMs = 0;
    bool paintCensus = false;
};

void usage()
{
    std::printf("deck_bench: how the deck answers while big work runs (run on a display: xvfb-run)\n"
                "  --stills N        stills on the copied card (20000)\n"
                "  --still-kb K      size of each still in KiB (24)\n"
                "  --scan-files N    files on the scanned card (100000)\n"
                "  --quick           2000 stills and a 10000-file scan\n"
                "  --temp DIR        where the generated cards and drives go (the system's temp folder)\n"
                "  --stall-stacks MS the deck thread's stack every 50 ms while its loop is MS milliseconds late\n"
                "  --paint-census    what the deck paints in each kind of work: paints, pixels and time per widget\n");
}

bool parse(int argc, char** argv, Settings& s)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--help" || a == "-h") {
            usage();
            std::exit(0);
        } else if (a == "--quick") {
            s.stills = 2000;
            s.scanFiles = 10000;
        } else if (a == "--paint-census") {
            s.paintCensus = true;
        } else if (a == "--stall-stacks") {
            if (const char* v = next()) s.stallStacksMs = std::atoll(v); else return false;
        } else if (a == "--stills") {
            if (const char* v = next()) s.stills = std::atoll(v); else return false;
        } else if (a == "--still-kb") {
            if (const char* v = next()) s.stillBytes = std::atoll(v) * 1024; else return false;
        } else if (a == "--scan-files") {
            if (const char* v = next()) s.scanFiles = std::atoll(v); else return false;
        } else if (a == "--temp") {
            if (const char* v = next()) s.temp = QString::fromLocal8Bit(v); else return false;
        } else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return false;
        }
    }
    return s.stills > 0 && s.scanFiles > 0 && s.stillBytes > 0;
}

void report(const char* name, const Samples& s)
{
    const double p50 = percentile(s.delayMs, 0.50), p99 = percentile(s.delayMs, 0.99), worst = largest(s.delayMs);
    const double k50 = percentile(s.keyMs, 0.50), k99 = percentile(s.keyMs, 0.99), kWorst = largest(s.keyMs);
    std::printf("%-8s %7.1f s | delay ms p50 %6.1f p99 %7.1f max %7.1f (%zu ticks) | key→knob ms p50 %6.1f p99 %7.1f "
                "max %7.1f (%zu keys, %d unanswered)\n",
                name, s.seconds, p50, p99, worst, s.delayMs.size(), k50, k99, kWorst, s.keyMs.size(), s.keysUnanswered);
}

bool goals(const char* name, const Samples& s)
{
    // A key that never repainted the knob counts as a stall past the goal.
    const double worst = std::max({largest(s.delayMs), largest(s.keyMs), s.keysUnanswered ? 2000.0 : 0.0});
    const double p99 = std::max(percentile(s.delayMs, 0.99), percentile(s.keyMs, 0.99));
    const bool p99Ok = p99 / 50.0 <= 1.0, worstOk = worst / 200.0 <= 1.0;
    std::printf("  %-8s p99 / 50 ms = %5.2f %s    largest stall / 200 ms = %5.2f %s\n", name, p99 / 50.0,
                bench::verdict(p99Ok), worst / 200.0, bench::verdict(worstOk));
    return p99Ok && worstOk;
}

} // namespace

int main(int argc, char** argv)
{
    // The heap as the application sets it up: the figures are the deck's.
    HeapPolicy::keepFreedMemoryForReuse();
    Settings settings;
    if (!parse(argc, argv, settings)) {
        usage();
        return 2;
    }
    BenchApplication qapp(argc, argv);
    if (QGuiApplication::platformName() == QLatin1String("offscreen")
        || QGuiApplication::platformName() == QLatin1String("minimal")) {
        std::fprintf(stderr, "deck_bench needs a display: run it under xvfb-run -a -s \"-screen 0 1400x1100x24\"\n");
        return 2;
    }

    QTemporaryDir temp(settings.temp.isEmpty() ? QDir::tempPath() + QStringLiteral("/tolvane-deck-bench-XXXXXX")
                                               : settings.temp + QStringLiteral("/tolvane-deck-bench-XXXXXX"));
    if (!temp.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    const QString root = temp.path();
    std::printf("deck_bench: %lld stills of %lld KiB to two drives, a %lld-file scan, in %s\n",
                (long long)settings.stills, (long long)(settings.stillBytes / 1024), (long long)settings.scanFiles,
                qPrintable(root));
    std::fflush(stdout);

    const QString stillsCard = root + QStringLiteral("/cards/STILLS");
    const QString bigCard = root + QStringLiteral("/cards/BIG");
    QElapsedTimer made;
    made.start();
    if (!bench::makeStillsCard(stillsCard, settings.stills, settings.stillBytes)
        || !bench::makeStillsCard(bigCard, settings.scanFiles, 64, false)) {
        std::fprintf(stderr, "cannot write the generated cards below %s\n", qPrintable(root));
        return 1;
    }
    const QString d1 = root + QStringLiteral("/drives/SHUTTLE A");
    const QString d2 = root + QStringLiteral("/drives/SHUTTLE B");
    QDir().mkpath(d1);
    QDir().mkpath(d2);
    std::printf("cards made in %.1f s\n", double(made.elapsed()) / 1000);
    std::fflush(stdout);

    // The application's own composition on folders of its own.
    SupportFolder::setPath(root + QStringLiteral("/data/Tolvane"));
    QDir().mkpath(root + QStringLiteral("/data/Tolvane"));
    UserDefaults defaults(root + QStringLiteral("/config/defaults.json"));
    defaults.set(QStringLiteral("hasSeenWelcome"), true);
    fakes::AdjustableVolumes volumes;
    fakes::RecordingNotifier notifier;
    fakes::FakeEject eject;
    fakes::FakeInhibitor inhibitor;
    Everywhere presence;

    CopyEngineOptions engineOptions;
    engineOptions.defaults = &defaults;
    engineOptions.runRegistry = root + QStringLiteral("/claims");

    ui::DeckApplication::Options o;
    o.defaults = &defaults;
    o.dataRoot = root + QStringLiteral("/data");
    o.owedFolder = root + QStringLiteral("/owed");
    o.unattended = true;
    o.launchChecks = false;
    o.volumes = &volumes;
    o.eject = &eject;
    o.notifier = &notifier;
    o.inhibitor = &inhibitor;
    o.drivePresence = &presence;
    o.engine = LocalCopyEngine::create(engineOptions);
    CardIntake::Probes card = CardIntake::Probes::system();
    card.cameraFamily = [](const QString&) { return QStringLiteral("DCIM card"); };
    o.cardProbes = card;
    // Each folder stands for a drive of its own; none is a camera card.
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
    o.unknownFormats = [](const QStringList&, const std::optional<QString>&) {
        return std::optional<UnknownFormatFinding>{};
    };
    o.healthReading = [](const QString&) { return SmartReading{}; };
    o.cardWatcher = [] {
        return std::make_unique<CardWatcher>([]() -> std::unique_ptr<MountTableSource> {
            return std::make_unique<QuietMountTable>();
        });
    };
    o.askQuitDuringCopy = [] { return true; };
    o.askQuitDuringClipChecks = [](const app::ClipCheckQuestion&) { return true; };
    o.terminate = [] {};

    int result = 0;
    {
        ui::DeckApplication application(std::move(o));
        application.start();
        ui::DeckWindow& window = application.window();
        if (!spinUntil([&] { return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed(); },
                       20)) {
            std::fprintf(stderr, "the deck window never showed\n");
            return 1;
        }
        window.activateWindow();
        spinUntil([&] { return window.isActiveWindow(); }, 5);
        auto* knob = window.findChild<ui::GoKnobFace*>(QStringLiteral("goKnob"));
        if (!knob) {
            std::fprintf(stderr, "no GO knob on the deck\n");
            return 1;
        }
        knob->setFocus(Qt::TabFocusReason);
        RootView& deck = application.root().deck;
        auto& cardRoad = application.intake().card();
        // Cards of more than 5,000 files ask first: the answer is "anyway".
        // answered on the alert's own key, as a person answers it.
        auto seated = [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == u"qv-whole-drive" && d->isVisible())
                    if (auto* anyway = d->findChild<QAbstractButton*>(QStringLiteral("Copy + Verify Anyway")))
                        anyway->click();
            const bool on = deck.card.has_value(), scanning = cardRoad.scanning,
                       warning = application.root().view.showDriveWarning.get();
            // A wait that runs long says what it still waits for.
            static QElapsedTimer told;
            if (!told.isValid() || told.elapsed() > 30000) {
                if (told.isValid())
                    std::fprintf(stderr, "waiting for the card: on the deck %d, scanning %d, drive warning %d\n", on,
                                 scanning, warning);
                told.start();
            }
            return on && !scanning && !warning;
        };

        Probes probes(knob);
        probes.stallStacksMs = settings.stallStacksMs;
        Samples scan, setup, copy, papers;
        PaintCensus scanPaints, setupPaints, copyPaints, papersPaints;
        auto tally = [&](PaintCensus* into) { qapp.census = settings.paintCensus ? into : nullptr; };

        // 1. The big card scanned.
        probes.start(&scan, "scan");
        tally(&scanPaints);
        application.loadSource({bigCard});
        if (!spinUntil(seated, 1800)) {
            std::fprintf(stderr, "the %lld-file card never came on the deck\n", (long long)settings.scanFiles);
            return 1;
        }
        probes.pause();
        tally(nullptr);
        scan.keysUnanswered = probes.unanswered_.exchange(0);
        std::printf("scanned: %s, %lld files\n", qPrintable(deck.card->name),
                    (long long)(deck.card->otherCount + deck.card->imageCount + deck.card->clipCount()));
        std::fflush(stdout);

        // The stills card seated and the two drives checked.
        probes.start(&setup, "seating");
        tally(&setupPaints);
        application.perform(AppCommand::clear);
        spinUntil([&] { return !deck.card.has_value(); }, 60);
        application.loadSource({stillsCard});
        if (!spinUntil(seated, 1800)) {
            std::fprintf(stderr, "the stills card never came on the deck\n");
            return 1;
        }
        application.seatDestination(1, d1);
        application.seatDestination(2, d2);
        if (!spinUntil([&] { return deck.go.state() == GoState::armed; }, 300)) {
            std::fprintf(stderr, "the knob never armed: %s\n", qPrintable(deck.go.phaseWord()));
            return 1;
        }
        probes.pause();
        tally(nullptr);
        setup.keysUnanswered = probes.unanswered_.exchange(0);

        // 2. The copy of every still to both drives, to its verdict.
        probes.start(&copy, "copy");
        tally(&copyPaints);
        application.perform(AppCommand::go);
        // A press that starts no run would leave the wait below for hours.
        if (!spinUntil([&] { return deck.go.state() != GoState::armed && deck.go.state() != GoState::rest; }, 120)) {
            std::fprintf(stderr, "GO started no run: %s\n", qPrintable(deck.go.phaseWord()));
            return 1;
        }
        const bool finished = spinUntil(
            [&] { return deck.go.state() == GoState::done || deck.go.state() == GoState::error; }, 7200);
        probes.pause();
        tally(nullptr);
        copy.keysUnanswered = probes.unanswered_.exchange(0);
        std::printf("copy: %s · %s\n", finished ? "finished" : "did not finish", qPrintable(deck.go.phaseWord()));
        std::fflush(stdout);

        // 3. The papers with their thumbnails filed.
        probes.start(&papers, "papers");
        tally(&papersPaints);
        const bool filed = spinUntil([&] { return deck.run.papersFiled.get(); }, 1800);
        probes.stop();
        tally(nullptr);
        papers.keysUnanswered = probes.unanswered_.exchange(0);
        std::printf("papers: %s, %.1f MB on the drives\n", filed ? "filed" : "never filed",
                    double(bench::bytesBelow(d1 + QStringLiteral("/"), {QStringLiteral("*.pdf"), QStringLiteral("*.txt"),
                                                                          QStringLiteral("*.html"), QStringLiteral("*.mhl")}))
                        / 1e6);

        std::printf("\n");
        report("scan", scan);
        report("seating", setup);
        report("copy", copy);
        report("papers", papers);
        if (settings.paintCensus) {
            std::printf("\n");
            printCensus("scan", scanPaints, scan.seconds);
            printCensus("seating", setupPaints, setup.seconds);
            printCensus("copy", copyPaints, copy.seconds);
            printCensus("papers", papersPaints, papers.seconds);
        }
        std::printf("\ngoals (ratio of the goal; 1.00 or less passes):\n");
        bool pass = goals("scan", scan);
        pass = goals("seating", setup) && pass;
        pass = goals("copy", copy) && pass;
        pass = goals("papers", papers) && pass;
        pass = pass && finished && filed;
        // The papers of a card are filed in no more time than its copy took.
        const double papersOverCopy = copy.seconds > 0 ? papers.seconds / copy.seconds : 0;
        const bool papersOk = filed && papersOverCopy <= 1.0;
        std::printf("  papers   time / copy's time = %5.2f %s\n", papersOverCopy, bench::verdict(papersOk));
        std::printf("deck responsiveness: %s\n", bench::verdict(pass));
        result = finished && filed ? 0 : 1;
        application.willTerminate();
        application.finish();
    }
    QThreadPool::globalInstance()->waitForDone();
    TPLog::drain();
    SupportFolder::setPath({});
    return result;
}
