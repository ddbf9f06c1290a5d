// The deck header and the run's words on the application's own composition:
// the estimate before a run, the drives' measured speeds on the header and
// the knob's ring, remembered and sighted, the engine pills, the count-down
// and the live speed during a run, and the count of files copied climbing
// with the copy.
#include "DeckAppFixture.h"
#include "PacedCard.h"
#include "app/deck/DeckWords.h"
#include "app/deck/HeaderBar.h"
#include "app/deck/HeaderInstruments.h"
#include "app/deck/KnobController.h"
#include "app/deck/SpeedNotes.h"
#include "app/shell/WindowConfigurator.h"
#include "app/lanes/LaneWords.h"
#include "foundation/VolumeFacts.h"
#include "scan/SourceScan.h"
#include "ui/LaneView.h"
#include "ui/MainDeck.h"
#include "ui/Windows.h"
#include "ui/instruments/DeckHeader.h"

#include <QRegularExpression>

#include <atomic>
#include <thread>

#include <iostream>
#include <limits>
#include <sstream>

#include <unistd.h>

#include <utility>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::deck;
using namespace tolvane::app::testapp;

namespace {

class DeckHeaderLive : public DeckAppTest {
protected:
    // Drives measure their write speed: the test file may reach the 64 MiB
    // a measurement needs.
    void buildMeasuring()
    {
        build([](ui::DeckApplication::Options& o) { o.driveLimits->largestBytes = 64 << 20; });
    }
    ui::instruments::DeckHeader& header() { return *app->panels().headerPane(); }
    const HeaderBar& bar() { return header().bar(); }
    StatusColumn status() { return statusColumn(bar(), time.now()); }
    // The whole deck as it is drawn now, into build/screenshots.
    void sheet(const QString& name)
    {
        // The faces that animate settle in real time; the deck's clock stands.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        while (std::chrono::steady_clock::now() < until)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR));
        EXPECT_TRUE(app->window().grab().save(QStringLiteral(TOLVANE_SHEETS_DIR "/") + name));
    }
    // Lets the header take the deck as it now is while the deck's clock
    // stands: the header is fed at its own pace in real time (at most 25
    // times a second, and by its beat eight times a second), which a test
    // that moves the deck's clock on by whole seconds at a step outruns. True
    // once it shows the knob's count-down and the run's counts.
    bool headerTakesDeck()
    {
        const auto shows = [this] {
            if (road().go.state() != GoState::running)
                return true;
            if (bar().copiedCount != qint64(road().run.copiedFileIDs.get().size()))
                return false;
            const app::EtaPhase& knob = road().go.etaPhase();
            const HeaderBar::EtaPhase& shown = bar().etaPhase;
            switch (knob.kind) {
            case app::EtaPhase::Kind::idle: return shown.kind == HeaderBar::EtaPhase::Kind::idle;
            case app::EtaPhase::Kind::estimating: return shown.kind == HeaderBar::EtaPhase::Kind::estimating;
            case app::EtaPhase::Kind::counting:
                return shown.kind == HeaderBar::EtaPhase::Kind::counting && shown.anchorEta == knob.anchorEta
                       && shown.anchoredAt == knob.anchoredAt && shown.skew == knob.skew;
            }
            return false;
        };
        return pumpUntil(shows, 10, 0);
    }
    // Hands the paced card's steps to the deck one at a time, each taken by
    // the deck and shown on the header before `look` reads it, until the run
    // is over or two real minutes have passed.
    void handRun(PacedCard& paced, const std::function<void()>& look)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (road().go.state() == GoState::running && std::chrono::steady_clock::now() < deadline) {
            if (!paced.handOne(time)) {
                // Once the engine is through, the deck's clock runs on for it
                // to take the last steps and finish.
                if (paced.engineDone())
                    time.advance(20);
                QApplication::processEvents(QEventLoop::AllEvents, 5);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // The deck takes the step at its next look at the engine, and the
            // header then shows it.
            time.advance(20);
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            ASSERT_TRUE(headerTakesDeck()) << "the header never showed the deck as it is";
            look();
        }
    }
    SpeedHistory::Table remembered()
    {
        const auto stored = settings->data(SpeedHistory::storeKey);
        if (!stored)
            return {};
        return SpeedHistory::decode(*stored).value_or(SpeedHistory::Table{});
    }
};

TEST_F(DeckHeaderLive, BeforeARunTheHeaderShowsTheEstimateAndTheSpeedJustMeasured)
{
    buildMeasuring();
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 6, 1 << 20), one, makeDrive(QStringLiteral("VAULT")));
    ASSERT_GT(road().copies[0]->writeSpeedMBs, 0);
    ASSERT_GT(road().copies[1]->writeSpeedMBs, 0);
    EXPECT_TRUE(pumpUntil([&] { return bar().estimateSeconds > 1; }));

    // The estimate block: ESTIMATE, the drives, the last measured speed, and
    // the estimate in words.
    const StatusColumn column = status();
    EXPECT_EQ(column.kind, StatusColumn::Kind::estimate);
    if (column.lines.size() >= 3) {
        EXPECT_EQ(column.lines[0].text, QStringLiteral("ESTIMATE"));
        EXPECT_EQ(column.lines[1].text, QStringLiteral("2 DRIVES"));
        EXPECT_TRUE(column.lines[2].text.startsWith(QStringLiteral("DRIVE · "))) << column.lines[2].text.toStdString();
        EXPECT_TRUE(column.lines[2].text.endsWith(QStringLiteral(" MB/S"))) << column.lines[2].text.toStdString();
        EXPECT_EQ(column.big, etaWords(bar().estimateSeconds));
    } else {
        ADD_FAILURE() << "the estimate block has " << column.lines.size() << " lines";
    }

    // Each drive's final result is remembered under its own key.
    auto history = remembered();
    ASSERT_TRUE(history.contains(QStringLiteral("DRIVE:") + one)) << history.size();
    EXPECT_EQ(history.at(QStringLiteral("DRIVE:") + one).mbs, std::vector<qint64>{road().copies[0]->writeSpeedMBs});
    EXPECT_EQ(history.size(), 2u);

    // The first drive measured again: the knob's ring shows its new speed
    // at rest, lit while the result is fresh, and the header's speed line
    // says the same.
    const qint64 before = road().copies[0]->writeSpeedMBs;
    const auto& ring = app->panels().knob()->inputs().ring;
    app->intake().drives().retestDriveSpeed(1);
    // The measurement writes and flushes its file as the seat-time one does:
    // on a machine busy with other work it gets the same bound.
    ASSERT_TRUE(pumpUntil([&] { return road().copies[0]->speedTesting; }));
    // The deck's clock stands while the measurement runs and the knob and
    // the header take its result, each at its own pace in real time: the
    // fresh hold lasts 2 s of the deck's clock, which a pump that moves it
    // on could end before they look.
    EXPECT_TRUE(pumpUntil(
        [&] { return !road().copies[0]->speedTesting && ring && ring->live && ring->mbs == road().copies[0]->writeSpeedMBs; },
        180, 0));
    if (ring) {
        // The line groups the digits as the locale does: a drive measured
        // at 1,000 MB/s or more says so.
        EXPECT_TRUE(pumpUntil([&] { return bar().speedLine && bar().speedLine->contains(QLocale().toString(ring->mbs)); }, 10, 0))
            << ring->mbs << " " << bar().speedLine.value_or(QStringLiteral("(no speed line)")).toStdString();
        EXPECT_EQ(ring->range, std::optional(std::pair<int, int>(int(std::min(before, road().copies[0]->writeSpeedMBs)),
                                                    int(std::max(before, road().copies[0]->writeSpeedMBs)))));
    }
    history = remembered();
    EXPECT_EQ(history.at(QStringLiteral("DRIVE:") + one).mbs,
              (std::vector<qint64>{before, road().copies[0]->writeSpeedMBs}));

    // The fresh hold ends; the speed stays on the header, dimmed, and the
    // ring goes dark.
    spinFor(200);
    time.advance(3000);
    EXPECT_TRUE(pumpUntil([&] { return ring && !ring->live; }));
    EXPECT_LT(bar().speedColor.opacity, 1.0);

    // The engine pills: the hash every file is checked with, over the header.
    auto* pills = app->window().findChild<ui::instruments::EnginePillsView*>(QStringLiteral("enginePills"));
    EXPECT_TRUE(pills);
    if (pills) {
        ASSERT_FALSE(pills->pills().empty());
        EXPECT_EQ(pills->pills().front().word, QStringLiteral("XXHASH64"));
        EXPECT_TRUE(pills->isVisibleTo(app->panels().header()));
    }

    // A notice posted to the deck speaks on the header's strip.
    deckRoot().notices.post(QStringLiteral("CARD NOT READABLE"), Tone::amber(), 4.0);
    ASSERT_TRUE(pumpUntil([&] { return bar().stripText == QStringLiteral("CARD NOT READABLE"); }, 5));
}

TEST_F(DeckHeaderLive, TheHeaderSaysScanningWhileTheCardIsWalkedAndNoLonger)
{
    std::atomic<bool> release{false};
    build([&](ui::DeckApplication::Options& o) {
        auto probes = *o.cardProbes;
        probes.scan = [&release](const QString& root, const std::function<void(qint64)>& progress,
                                 const std::function<bool()>& keepGoing) {
            while (!release.load() && keepGoing())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return SourceScan::scan(root, progress, keepGoing);
        };
        o.cardProbes = probes;
    });
    app->loadSource({makeCard(QStringLiteral("A001"), 2, 4096)});
    ASSERT_TRUE(pumpUntil([&] { return bar().statusWord == QStringLiteral("SCANNING"); }, 20)) << bar().statusWord.toStdString();
    EXPECT_TRUE(app->snapshot().scanning);
    release = true;
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }));
    EXPECT_TRUE(pumpUntil([&] { return bar().statusWord == QStringLiteral("READY"); }, 10)) << bar().statusWord.toStdString();
    EXPECT_EQ(statusWord(app->snapshot()), QStringLiteral("READY"));
}

TEST_F(DeckHeaderLive, ADriveMeasuredAgainIsSightedAgainstItsLastSpeed)
{
    buildMeasuring();
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 2, 1 << 20), makeDrive(QStringLiteral("Field SSD")), QString());
    const qint64 first = road().copies[0]->writeSpeedMBs;
    ASSERT_GT(first, 0);
    // The first sighting of a device writes no line.
    ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
    EXPECT_TRUE(journalWith(QStringLiteral("SIGHTING")).isEmpty());

    app->intake().drives().retestDriveSpeed(1);
    ASSERT_TRUE(pumpUntil([&] { return road().copies[0]->speedTesting; }, 10));
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && poolIdle(); }));
    ASSERT_TRUE(pumpUntil([&] { return !journalWith(QStringLiteral("SIGHTING")).isEmpty(); }, 10));
    const QStringList lines = journalWith(QStringLiteral("SIGHTING"));
    ASSERT_EQ(lines.size(), 1);
    const QRegularExpression shape(QStringLiteral("SIGHTING · DRIVE · FIELD SSD · SEEN 2× · LAST [A-Z]{3} \\d+ (\\d+) "
                                                  "MB/S · NOW (\\d+)$"));
    const auto match = shape.match(lines.front());
    ASSERT_TRUE(match.hasMatch()) << lines.front().toStdString();
    EXPECT_EQ(match.captured(1).toLongLong(), first);
    EXPECT_EQ(match.captured(2).toLongLong(), road().copies[0]->writeSpeedMBs);
    // Both results are remembered, oldest first.
    const auto history = remembered();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.begin()->second.mbs.size(), 2u);
    EXPECT_EQ(history.begin()->second.mbs.front(), first);
}

TEST_F(DeckHeaderLive, DuringARunTheHeaderCountsDownWithTheLiveSpeedAndCountsTheFilesCopied)
{
    // No papers to file after the run: the header's words are the matter here.
    settings->set(QStringLiteral("reportingOn"), false);
    // A card that reads at 8 MB/s: the run lasts some seconds on the deck's
    // clock, long enough for the knob to settle into its count-down and the
    // live speed to be measured, however quickly this machine copies.
    std::shared_ptr<PacedCard> paced;
    build([&](ui::DeckApplication::Options& o) {
        paced = std::make_shared<PacedCard>(o.engine, 8, 400);
        o.engine = paced;
        o.driveLimits->largestBytes = 64 << 20;
    });
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 8, 4 << 20), makeDrive(QStringLiteral("SHUTTLE")),
                      makeDrive(QStringLiteral("VAULT")));
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return paced->launches() == 1; }));

    // Counting down from the launch's estimate, at the live copy speed.
    bool sawCountdown = false, sawSpeed = false, sawCopiedCount = false;
    qint64 lastCopied = 0;
    const qint64 total = 8;
    handRun(*paced, [&] {
        if (road().go.state() != GoState::running)
            return;
        const StatusColumn column = status();
        if (column.kind != StatusColumn::Kind::live)
            return;
        if (!column.calculating && bar().etaPhase.kind == HeaderBar::EtaPhase::Kind::counting) {
            const double left = *bar().etaPhase.remainingAt(time.now());
            EXPECT_EQ(column.big, countdownClock(left));
            sawCountdown = true;
        }
        // The live copy speed stands under the counts, its digits grouped
        // as the locale groups them.
        const qint64 mbs = road().run.liveMBs.get();
        if (mbs >= 1 && !column.lines.empty()
            && column.lines.back().text.endsWith(QStringLiteral(" · ") + QLocale().toString(mbs) + QStringLiteral(" MB/S"))) {
            EXPECT_TRUE(column.lines.back().text.startsWith(QStringLiteral("CARD SPEED · "))
                        || column.lines.back().text.startsWith(QStringLiteral("VERIFY SPEED · ")))
                << column.lines.back().text.toStdString();
            sawSpeed = true;
        }
        // The files copied so far, climbing with the copy while nothing
        // is read back yet. The bar was drawn a moment ago, and the copied
        // count only grows.
        const qint64 copied = qint64(road().run.copiedFileIDs.get().size());
        const qint64 proven = road().run.verifiedCount();
        EXPECT_LE(bar().copiedCount, copied);
        EXPECT_GE(bar().copiedCount, lastCopied);
        lastCopied = bar().copiedCount;
        if (bar().copiedCount > proven && !column.lines.empty()) {
            EXPECT_EQ(column.lines[0].text, QString::number(bar().copiedCount) + QStringLiteral(" OF ") + QString::number(total) + QStringLiteral(" COPIED"));
            // The deck as it reads then, for a person to look at.
            if (!std::exchange(sawCopiedCount, true)) {
                QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR "/../evidence"));
                EXPECT_TRUE(app->window().grab().save(QStringLiteral(TOLVANE_SHEETS_DIR "/../evidence/header-copied-count.png")));
            }
        }
    });
    if (HasFatalFailure())
        return;
    ASSERT_EQ(road().go.state(), GoState::done);
    EXPECT_TRUE(sawCountdown);
    EXPECT_TRUE(sawSpeed);
    EXPECT_TRUE(sawCopiedCount);
    ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
}

TEST_F(DeckHeaderLive, TheWindowFitsItselfToTheDecksMeasuredHeight)
{
    build();
    ui::DeckWindow& window = app->window();
    spinFor(200);
    // The deck's measured height is what its content asks for; the window,
    // made taller, fits itself to it at the next change of the deck.
    ASSERT_TRUE(deckFitHeight().has_value());
    EXPECT_EQ(*deckFitHeight(), double(window.sizeHint().height()));
    EXPECT_LE(window.height(), window.sizeHint().height());
    // Any change of the deck may already fit it again while the resize
    // settles; a card loaded is a change that surely does.
    window.resize(window.width(), window.sizeHint().height() + 60);
    spinFor(100);
    app->loadSource({makeCard(QStringLiteral("A001"), 2, 4096)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }));
    spinFor(200);
    EXPECT_EQ(*deckFitHeight(), double(window.sizeHint().height()));
    EXPECT_LE(window.height(), window.sizeHint().height());
}

// A lane's path line is the drive's folder below the mount that holds it:
// a folder on the system's own volume keeps its whole path, whatever its name.
TEST(LanePathLine, TheFolderBelowItsMount)
{
    struct Case {
        const char* name;
        const char* path;
        const char* mount;
        const char* relative;
        const char* tail;
    };
    const Case cases[] = {
        {"SHUTTLE", "/mnt/SHUTTLE", "/", "/mnt/SHUTTLE", "SHUTTLE"},
        {"SHUTTLE", "/media/SHUTTLE/Day 1", "/", "/media/SHUTTLE/Day 1", "Day 1"},
        {"CARDS", "/run/media/u/CARDS/Shoot/Day1", "/run/media/u/CARDS", "/Shoot/Day1", "Day1"},
        {"CARDS", "/run/media/u/CARDS", "/run/media/u/CARDS", "/", ""},
    };
    for (const Case& c : cases) {
        DestinationDrive drive;
        drive.name = QString::fromUtf8(c.name);
        drive.path = QString::fromUtf8(c.path);
        const auto line = lanes::pathLine(drive, QString::fromUtf8(c.mount));
        EXPECT_EQ(line.relative, QString::fromUtf8(c.relative)) << c.path;
        EXPECT_EQ(line.tail, QString::fromUtf8(c.tail)) << c.path;
    }
}

TEST_F(DeckHeaderLive, ALaneShowsItsFolderBelowTheMountThatHoldsIt)
{
    // A folder named like a mount point but lying on the system's volume.
    if (::geteuid() != 0 || !QFileInfo(QStringLiteral("/mnt")).isWritable())
        GTEST_SKIP() << "needs a writable /mnt";
    const QString folder = QStringLiteral("/mnt/TOLVLANE%1").arg(::getpid());
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto mount = VolumeFactsReader::system().mountFor(folder);
    if (!mount || mount->mountPoint == folder) {
        QDir(folder).removeRecursively();
        GTEST_SKIP() << "the folder is a mount of its own";
    }
    build();
    app->loadSource({makeCard(QStringLiteral("A001"), 1, 4096)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }));
    app->seatDestination(1, folder);
    ASSERT_TRUE(pumpUntil([&] { return road().copies[0].has_value() && poolIdle(); }));
    spinFor(200);
    const auto line = app->panels().lane(1)->pathLineShown();
    QDir(folder).removeRecursively();
    ASSERT_TRUE(line.has_value());
    const QString below = mount->mountPoint == QStringLiteral("/") ? folder : folder.mid(mount->mountPoint.size());
    EXPECT_EQ(line->relative, below);
    EXPECT_EQ(line->tail, folder.section(u'/', -1));
}

// A card verified earlier to both drives, seated again with both of them and
// AUTO on: the strip says it was copied, beside the ready words.
TEST_F(DeckHeaderLive, ACardCopiedBeforeIsRecalledWithItsDrivesSeated)
{
    build(cardsOnTheirOwnVolumes(true));
    const QString card = makeCard(QStringLiteral("A001"), 3, 256 * 1024);
    seatCardAndDrives(card, makeDrive(QStringLiteral("SHUTTLE_A")), makeDrive(QStringLiteral("SHUTTLE_B")));
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::done && road().run.papersFiled.get() && poolIdle(); }));
    Ledger::queue().drain();
    app->perform(AppCommand::clear);
    ASSERT_TRUE(pumpUntil([&] { return !road().card && poolIdle(); }));
    app->perform(AppCommand::autoAdvance);
    app->loadSource({card});
    ASSERT_TRUE(pumpUntil([&] {
        const auto s = snapshot();
        return s.card && s.cardHistoryKey == QStringLiteral("COPIED") && s.cardHistoryLine && poolIdle();
    }, 30)) << snapshot().cardHistoryKey.toStdString() << " " << snapshot().cardHistoryLine.value_or("-").toStdString()
            << " card " << snapshot().card.has_value() << "\n" << journalWith(QStringLiteral("MEMORA")).join(u'\n').toStdString()
            << "\n" << journalWith(QStringLiteral("LEDGER")).join(u'\n').toStdString();
    ASSERT_TRUE(pumpUntil([&] { return stripText(lcdStrip(bar()).right) == autoReadyPrompt; }))
        << stripText(lcdStrip(bar()).right).toStdString();
    // Both drives are seated: the line names neither, and says the card is
    // all there. It stands where the card's own headline does.
    ASSERT_TRUE(pumpUntil([&] { return stripText(lcdStrip(bar()).left).startsWith(QStringLiteral("COPIED ")); }, 10))
        << stripText(lcdStrip(bar()).left).toStdString();
    const QString left = stripText(lcdStrip(bar()).left);
    EXPECT_TRUE(left.startsWith(QStringLiteral("COPIED "))) << left.toStdString();
    EXPECT_TRUE(left.endsWith(QStringLiteral("ALL 3"))) << left.toStdString();
    EXPECT_FALSE(left.contains(QStringLiteral("SHUTTLE"))) << left.toStdString();
    sheet(QStringLiteral("recall-with-drives-seated.png"));
}

// A drive unmounted after it was seated is told as not there, never as short
// of room by the disk beneath its empty mount folder.
TEST_F(DeckHeaderLive, ADriveUnmountedAfterSeatingHasNoRoomToSpeakOf)
{
    build();
    const PullableDrive vault = mountedDrive(QStringLiteral("VAULT"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 3, 1 << 20), makeDrive(QStringLiteral("SHUTTLE")), vault.path);
    volumes.clearSeated(vault.path);
    mounts.set({});
    ASSERT_TRUE(pumpUntil([&] { return road().copies[1] && road().copies[1]->verdict == DriveVerdict::missing(); }));
    ui::LaneView* lane = app->panels().lane(2);
    ASSERT_TRUE(lane);
    ASSERT_TRUE(pumpUntil([&] { return lane->inputs().drive && lane->inputs().drive->verdict == DriveVerdict::missing(); }));
    EXPECT_FALSE(lanes::capacityWord(lane->inputs(), std::nullopt).has_value())
        << lanes::capacityWord(lane->inputs(), std::nullopt)->text.toStdString();
    EXPECT_EQ(lanes::faultWord(lane->inputs().drive->verdict), QStringLiteral("THAT DRIVE ISN'T THERE"));
    const auto s = snapshot();
    EXPECT_FALSE(roomShortfall(s).has_value()) << roomShortfall(s)->toStdString();
    EXPECT_FALSE(stripText(lcdStrip(bar()).right).contains(QStringLiteral("ROOM")))
        << stripText(lcdStrip(bar()).right).toStdString();
    sheet(QStringLiteral("drive-unmounted-after-seating.png"));
}

// A card that reads at 2 MB/s, copied to one drive: the run lasts about half
// a minute on the deck's clock, and the header counts it down all the way,
// whether the card's speed was measured as it was seated (the count-down then
// starts from the estimate shown before GO) or not (its first guess is far
// too short, and runs out long before the run).
class CountDown : public DeckHeaderLive, public ::testing::WithParamInterface<bool> {};

TEST_P(CountDown, TheHeaderCountsARunDownAtTheCardsPace)
{
    const bool measured = GetParam();
    std::shared_ptr<PacedCard> paced;
    build([&](ui::DeckApplication::Options& o) {
        paced = std::make_shared<PacedCard>(o.engine, 2, 400);
        o.engine = paced;
        // The drive measures its write speed.
        o.driveLimits->largestBytes = 64 << 20;
        // The card's reader, read as the card is seated.
        o.historyCheck->bench = [measured](const QStringList&, const std::function<bool()>&,
                                           const std::function<void(qint64)>&) -> std::optional<CardReadBench::Reading> {
            if (!measured)
                return std::nullopt;
            CardReadBench::Reading reading;
            reading.mbs = 2;
            reading.bytes = 8'000'000;
            reading.seconds = 4;
            return reading;
        };
    });
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 6, 10'000'000), makeDrive(QStringLiteral("SHUTTLE")), QString());
    ASSERT_TRUE(pumpUntil([&] { return !snapshot().insertReadBenching && poolIdle(); }));
    ASSERT_EQ(snapshot().insertReadMBs, measured ? std::optional(2.0) : std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return bar().estimateSeconds > 1; }));
    const double shownBeforeGo = bar().estimateSeconds;
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return paced->launches() == 1; }));
    // The count-down starts from what was shown before GO.
    const double startsFrom = road().go.etaPhase().remainingAt(time.now());

    // Each step of the run as the card gives it, and the count-down the
    // header shows just after it.
    const QDateTime launched = time.now();
    struct Seen {
        double at;
        double left;
        QString text;
    };
    std::vector<Seen> shown;
    bool drawn = false;
    handRun(*paced, [&] {
        const StatusColumn column = status();
        if (column.kind == StatusColumn::Kind::live && !column.calculating) {
            shown.push_back({double(launched.msecsTo(time.now())) / 1000.0, *bar().etaPhase.remainingAt(time.now()),
                             column.big});
            if (measured && !drawn && shown.back().at >= 15) {
                sheet(QStringLiteral("countdown-mid-run.png"));
                drawn = true;
            }
        }
    });
    if (HasFatalFailure())
        return;
    ASSERT_NE(road().go.state(), GoState::running);
    const double lasted = double(launched.msecsTo(time.now())) / 1000.0;
    ASSERT_GT(lasted, 28);
    ASSERT_GE(shown.size(), 5u);
    std::ostringstream told;
    for (const Seen& seen : shown)
        told << seen.at << " s: " << seen.text.toStdString() << "; ";
    SCOPED_TRACE(told.str() + "lasted " + std::to_string(lasted) + " s, estimate " + std::to_string(shownBeforeGo));

    // Measured: the count-down starts from the estimate the header showed
    // and tells the time the run still takes, to within a quarter of it or
    // 5 s, all the way.
    if (measured) {
        EXPECT_NEAR(startsFrom, shownBeforeGo, 1.0);
        for (const Seen& seen : shown) {
            const double truth = lasted - seen.at;
            if (seen.at < lasted - 1)
                EXPECT_NEAR(seen.left, truth, std::max(5.0, truth / 4)) << "at " << seen.at << " s";
        }
    }
    // Either way, from the first third of the run on it counts down and
    // never reads as run out while 5 s or more of the run are to come.
    double last = std::numeric_limits<double>::infinity();
    for (const Seen& seen : shown) {
        if (seen.at < lasted / 3 || seen.at > lasted - 5)
            continue;
        EXPECT_GE(seen.left, 2.0) << "at " << seen.at << " s";
        EXPECT_EQ(seen.text, countdownClock(seen.left));
        // (A change of pace as a step is taken may move it by a fraction of
        // a second, never by a second shown.)
        EXPECT_LE(seen.left, last + 0.5) << "at " << seen.at << " s";
        last = seen.left;
    }
}

INSTANTIATE_TEST_SUITE_P(CardSpeed, CountDown, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Measured" : "NotMeasured"; });

} // namespace
