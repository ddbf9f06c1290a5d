// The deck's painted widgets fed from the live models: a card offloaded to
// two folders standing for drives on the real run road, then the header,
// the lanes and the well drawn from what the deck holds after the verdict.
#include "SeatedDestination.h"
#include "RunFakes.h"
#include "app/deck/HeaderBar.h"
#include "app/compose/DeckRoot.h"
#include "copy/LocalCopyEngine.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "history/CardIndex.h"
#include "history/FileLedger.h"
#include "history/Ledger.h"
#include "naming/RenamerModel.h"
#include "ui/DeckFeeds.h"
#include "ui/LaneView.h"
#include "ui/WellView.h"
#include "ui/instruments/DeckHeader.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tolvane;
using namespace tolvane::app;

namespace {

// A plain folder stands for each drive here, so its path serves as its identity. The answer does
// not look at the disk: a folder that has been deleted still gets the same identity.
struct StillThere final : DrivePresence {
    std::optional<QString> identity(const QString& path) const override { return path; }
};

// Keeps each address it is asked to open, in order, and reports success, so a test can check what
// would have opened without starting a browser or viewer.
struct RecordingOpener final : UrlOpener {
    bool open(const QUrl& url) override
    {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

// Builds a real deck on a temporary folder, with virtual time and hand-drained queues around it.
// Each test makes its own feeds, because the widgets differ from test to test. A change made
// straight on the deck's seats is followed by a call to refresh() before the widgets are read.
class DeckFeeds : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.path();
        SupportFolder::setPath(root + QStringLiteral("/support"));
        QDir().mkpath(root + QStringLiteral("/support"));
        store = std::make_unique<FileLedger>(root + QStringLiteral("/support/ledger.sqlite"));
        // The ledger and the card index are handed a bare pointer to a store the fixture owns.
        // Both are process-wide settings, so TearDown takes them back before the store is
        // destroyed; otherwise the next test would start with a dangling pointer.
        Ledger::setStore(store.get());
        CardIndex::setLedgerOverride(store.get());
        settings = std::make_unique<UserDefaults>(root + QStringLiteral("/defaults.json"));
        // The printed report has its own tests; the web page is quicker to make.
        settings->set(QStringLiteral("reportMode"), QStringLiteral("html"));
        RenamerEnvironment env;
        env.defaults = settings.get();
        // The renamer reads the same virtual clock as the deck, in UTC, so the names it makes
        // depend neither on the day the test runs nor on the machine's time zone.
        env.now = [this] { return time.now(); };
        env.zone = QTimeZone::utc();
        renamer = RenamerModel::makeBlank(env);
        history = std::make_unique<fakes::CountingHistory>(*store);
        CopyEngineOptions options;
        options.defaults = settings.get();
        options.runRegistry = root + QStringLiteral("/claims");
        // 750 GB in decimal bytes. The qint64 comes first because 750 * 1000 * 1000 still fits an
        // int, but the last factor of 1000 would overflow it. The figure differs from the 900 GB
        // that seat() writes, so a lane showing 750 must have had its room read again.
        volumes.freeOverride = qint64(750) * 1000 * 1000 * 1000;
        deck = std::make_unique<DeckRoot>(DeckRoot::Machine{time, time, journal, main, background, volumes, *history,
                                                            notifier, *settings, eject, presence,
                                                            root + QStringLiteral("/owed")},
                                          *renamer, LocalCopyEngine::create(options));
    }
    // The order matters. The feeds go before the deck they were built on, then the workers are
    // joined, and then the main queue runs whatever those workers left on it. The log and the
    // ledger queue are emptied while the store is still installed, and the process-wide pointers
    // are cleared last.
    void TearDown() override
    {
        feeds.reset();
        deck.reset();
        background.joinAll();
        main.drain();
        TPLog::drain();
        Ledger::queue().drain();
        CardIndex::setLedgerOverride(nullptr);
        Ledger::setStore(nullptr);
        SupportFolder::setPath({});
    }

    // Writes real files and describes each as a clip of card A001, then seats the card and arms
    // the deck. A failed ASSERT in here ends this helper but not the test that called it.
    void makeCard(int files)
    {
        const QString cardRoot = root + QStringLiteral("/cards/A001");
        SourceCard card;
        card.name = QStringLiteral("A001");
        card.rootURL = cardRoot;
        card.cardID = QStringLiteral("CARD-A001");
        card.isCameraMedia = true;
        for (int i = 1; i <= files; ++i) {
            // The number is padded to four digits: file 1 becomes C0001.MP4.
            const QString path = cardRoot + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C%1.MP4").arg(i, 4, 10, QChar(u'0'));
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // Each file gets its own length and its own letter: file 1 is 4097 bytes of 'b', file
            // 2 is 4098 bytes of 'c'. Two files swapped or mixed up in a copy would therefore
            // differ in both size and content.
            f.write(QByteArray(4096 + i, char('a' + i)));
            MediaClip clip;
            clip.name = QFileInfo(path).fileName();
            clip.sizeGB = double(4096 + i) / 1e9;
            clip.sourceURL = path;
            card.clips.push_back(clip);
        }
        // The card and its key are put in place before cardArmed(), so the deck finds both when it
        // is told of the card.
        deck->deck.seats.card = card;
        deck->deck.seats.mediaKey = card.cardID;
        deck->deck.cardArmed();
    }
    // Slots count from 1 as the lanes do, while the array counts from 0: slot 1 fills copies[0].
    // The sizes are invented figures, not read from the folder. The slot is not checked, so it
    // must be one the deck has.
    void seat(int slot, const QString& name)
    {
        const QString folder = root + QStringLiteral("/drives/") + name;
        QDir().mkpath(folder);
        DestinationDrive drive;
        drive.name = name;
        drive.path = folder;
        drive.volumeURL = folder;
        drive.totalGB = 1000;
        drive.freeGB = 900;
        deck->deck.seats.copies[size_t(slot - 1)] = fixtures::seatedDrive(drive);
    }
    // A run with its papers takes a couple of seconds alone, and half a
    // minute on a machine whose every core is busy with other tests: the
    // bound is for a hang, not for the machine's speed.
    bool pumpUntil(const std::function<bool()>& condition)
    {
        // The deadline runs on the real clock, because virtual time advances with each turn of the
        // loop whether or not the workers get anything done.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            // Each turn adds 20 virtual milliseconds but sleeps about one real one, so waits on
            // the virtual clock pass quickly while real worker threads still get time to run.
            time.advance(20);
            main.drain();
            QApplication::processEvents();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Members are destroyed in reverse order, so the temporary folder, declared first, is removed
    // after everything that keeps files in it.
    QTemporaryDir dir;
    QString root;
    fakes::VirtualTime time;
    fakes::TeeJournal journal;
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
    fakes::AdjustableVolumes volumes;
    fakes::RecordingNotifier notifier;
    fakes::FakeEject eject;
    StillThere presence;
    RecordingOpener opener;
    std::unique_ptr<FileLedger> store;
    std::unique_ptr<UserDefaults> settings;
    std::unique_ptr<RenamerModel> renamer;
    std::unique_ptr<fakes::CountingHistory> history;
    std::unique_ptr<DeckRoot> deck;
    std::unique_ptr<ui::DeckWidgetFeeds> feeds;
};

TEST_F(DeckFeeds, AfterARunTheHeaderLanesAndWellShowTheVerdictOfTheLiveDeck)
{
    ui::instruments::DeckHeader header;
    header.resize(header.sizeHint());
    ui::LaneView one(DestinationRole::copy1(), time, time);
    ui::LaneView two(DestinationRole::copy2(), time, time);
    ui::LaneView three(DestinationRole::copy3(), time, time);
    ui::WellView well(*settings, time);
    feeds = std::make_unique<ui::DeckWidgetFeeds>(
        *deck,
        ui::DeckWidgetFeeds::Ports{time, time, journal, main, background, volumes, *settings, *renamer, &opener,
                                   nullptr, [](const QString&) { return SmartReading::absent(); },
                                   [](const QString&) { return std::optional<QString>(); },
                                   [](const QString& path) { return QFileInfo::exists(path); }},
        ui::DeckWidgetFeeds::Widgets{&header, {&one, &two, &three}, &well});

    makeCard(3);
    seat(1, QStringLiteral("SHUTTLE 1"));
    seat(2, QStringLiteral("SHUTTLE 2"));
    feeds->refresh();
    ASSERT_TRUE(header.bar().card);
    EXPECT_EQ(header.bar().card->name, QStringLiteral("A001"));
    EXPECT_EQ(header.bar().seatedDrives, 2);
    EXPECT_EQ(header.bar().statusWord, QStringLiteral("READY"));
    ASSERT_TRUE(one.inputs().drive);
    EXPECT_EQ(one.inputs().drive->name, QStringLiteral("SHUTTLE 1"));
    // Three files come to 4097 + 4098 + 4099 = 12294 bytes, about 0.000012 GB, so the check asks
    // for more than zero rather than for a rounded figure.
    EXPECT_GT(one.inputs().incomingGB, 0.0);
    EXPECT_FALSE(three.inputs().drive);
    EXPECT_EQ(well.clipsInListOrder().size(), 3u);

    // The watch reads the seated drives' room away from the deck and the
    // lanes show it.
    ASSERT_TRUE(pumpUntil([&] { return one.inputs().drive && one.inputs().drive->freeGB == 750.0; }));
    EXPECT_EQ(two.inputs().drive->freeGB, 750.0);

    deck->deck.goPressed();
    ASSERT_TRUE(pumpUntil([&] { return deck->deck.run.papersFiled.get(); }));
    ASSERT_TRUE(pumpUntil([&] { return background.idle(); }));
    // pumpUntil drains the main queue before it asks its condition, so a task posted by the last
    // worker may still be waiting when the background turns idle. This drain runs it before the
    // widgets are refreshed.
    main.drain();
    feeds->refresh();

    const auto& bar = header.bar();
    EXPECT_EQ(bar.runVerdict, RunVerdict::safeToFormat);
    EXPECT_EQ(bar.statusWord, QStringLiteral("VERIFIED"));
    // The header counts files, not copies: three files on two drives make six copies, yet it reads
    // 3 of 3. Each lane below also reads 3 of 3, for its own drive.
    EXPECT_EQ(bar.verifiedCount, 3);
    EXPECT_EQ(bar.totalFiles, 3);
    EXPECT_TRUE(bar.runSafe);
    ASSERT_TRUE(deck::cardColumn(bar));
    EXPECT_EQ(deck::cardColumn(bar)->name, QStringLiteral("A001"));
    for (ui::LaneView* lane : {&one, &two}) {
        ASSERT_TRUE(lane->inputs().drive);
        EXPECT_EQ(lane->inputs().verified, 3);
        EXPECT_EQ(lane->inputs().totalFiles, 3);
        EXPECT_FALSE(lane->inputs().hasFlagged);
        EXPECT_EQ(lane->inputs().goState, GoState::done);
    }
    EXPECT_EQ(one.inputs().drive->name, QStringLiteral("SHUTTLE 1"));
    EXPECT_EQ(two.inputs().drive->name, QStringLiteral("SHUTTLE 2"));

    // Every clip of the card carries the verified mark in the well.
    const ui::WellMarks marks = feeds->wellMarks();
    QSet<QUuid> clips;
    for (const MediaClip& clip : deck->deck.card->clips)
        clips.insert(clip.id);
    // Comparing whole sets catches a missing mark and also a mark on a clip the card does not
    // have.
    EXPECT_EQ(marks.verified, clips);
    EXPECT_TRUE(marks.flagged.isEmpty());
    EXPECT_EQ(marks.verifiedPaths.size(), 3);

    // The run's drives were remembered in lane order, the last first, and
    // the empty third lane offers them.
    const auto remembered = feeds->recents().list();
    ASSERT_EQ(remembered.size(), 2u);
    EXPECT_EQ(remembered[0].name, QStringLiteral("SHUTTLE 2"));
    EXPECT_EQ(remembered[1].name, QStringLiteral("SHUTTLE 1"));
    ASSERT_TRUE(pumpUntil([&] { return three.recentOffers().size() == 2; }));
    EXPECT_TRUE(three.recentOffers()[0].mounted);

    // The verdict chip opens the run's report.
    const auto& report = deck->deck.run.reportURL.get();
    ASSERT_TRUE(report);
    // The signal is raised directly in place of a click on the chip; the recording opener then
    // shows which file was asked for.
    emit header.showReceipt();
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].toLocalFile(), *report);

    // A drive pulled from its lane: the next reading marks it missing.
    QDir(root + QStringLiteral("/drives/SHUTTLE 2")).removeRecursively();
    ASSERT_TRUE(pumpUntil([&] {
        return two.inputs().drive && two.inputs().drive->verdict == DriveVerdict::missing();
    }));

    // The sheet: header over the well beside the three lanes.
    well.resize(well.sizeHint());
    for (ui::LaneView* lane : {&one, &two, &three})
        lane->resize(lane->sizeHint());
    const int w = header.width();
    // Room for the header, three lanes with 8 pixels after each, and 16 more. With lanes 100 high,
    // they start 8 below the header and end 324 below it, on a sheet that reaches 340 below it.
    QImage sheet(w, header.height() + 3 * (one.height() + 8) + 16, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0x16, 0x17, 0x1A));
    QPainter painter(&sheet);
    header.render(&painter, QPoint(0, 0));
    well.render(&painter, QPoint(16, header.height() + 8));
    int y = header.height() + 8;
    for (ui::LaneView* lane : {&one, &two, &three}) {
        lane->render(&painter, QPoint(w - lane->width() - 16, y));
        y += lane->height() + 8;
    }
    // The painter is finished before the image is saved, so the drawing is complete when the file
    // is written.
    painter.end();
    const QString sheets = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    QDir().mkpath(sheets);
    EXPECT_TRUE(sheet.save(sheets + QStringLiteral("/feeds-after-run.png")));
}

} // namespace

namespace {

// No file is copied here: the knob is moved by hand against virtual time, which makes the pace
// exact. The feeds get a header but no lanes and no well.
TEST_F(DeckFeeds, WhileARunGoesTheHeaderCountsDownFromItsPace)
{
    ui::instruments::DeckHeader header;
    feeds = std::make_unique<ui::DeckWidgetFeeds>(
        *deck,
        ui::DeckWidgetFeeds::Ports{time, time, journal, main, background, volumes, *settings, *renamer, &opener,
                                   nullptr, [](const QString&) { return SmartReading::absent(); },
                                   [](const QString&) { return std::optional<QString>(); }, {}},
        ui::DeckWidgetFeeds::Widgets{&header, {}, nullptr});
    makeCard(2);
    seat(1, QStringLiteral("SHUTTLE 1"));
    feeds->refresh();
    EXPECT_EQ(header.bar().etaPhase.kind, deck::HeaderBar::EtaPhase::Kind::idle);

    // The knob as the run road drives it: 2.5 % of the sweep a second.
    deck->deck.go.beginRun();
    feeds->refresh();
    EXPECT_EQ(header.bar().etaPhase.kind, deck::HeaderBar::EtaPhase::Kind::estimating);
    for (int second = 1; second <= 8; ++second) {
        time.advance(1000);
        // tick() is given the whole sweep so far, not a step: 0.025, 0.05 and so on up to 0.2
        // after eight seconds. Time moves first, so each position is seen one second after the
        // last.
        deck->deck.go.tick(0.025 * second);
    }
    feeds->refresh();
    // The header counts down from the knob's own estimate: 80 % left at that pace.
    const auto& eta = header.bar().etaPhase;
    ASSERT_EQ(eta.kind, deck::HeaderBar::EtaPhase::Kind::counting);
    EXPECT_EQ(eta.anchorEta, deck->deck.go.etaPhase().anchorEta);
    // At 0.025 a second, the remaining 0.8 takes 0.8 / 0.025 = 32 seconds. Two seconds either way
    // allow for smoothing in the estimate.
    EXPECT_NEAR(*eta.remainingAt(time.now()), 32.0, 2.0);
    const auto column = deck::statusColumn(header.bar(), time.now());
    EXPECT_FALSE(column.calculating);

    // The run over: no count-down.
    deck->deck.go.reset();
    feeds->refresh();
    EXPECT_EQ(header.bar().etaPhase.kind, deck::HeaderBar::EtaPhase::Kind::idle);
}

} // namespace

namespace {

TEST_F(DeckFeeds, ADriveSeatedIsCheckedOnceAndAWornDriveGetsItsWord)
{
    // Atomic because the reading may run on a worker thread while the test's own thread looks at
    // the count.
    std::atomic<int> readings{0};
    feeds = std::make_unique<ui::DeckWidgetFeeds>(
        *deck,
        ui::DeckWidgetFeeds::Ports{time, time, journal, main, background, volumes, *settings, *renamer, &opener,
                                   nullptr,
                                   [&readings](const QString&) {
                                       ++readings;
                                       SmartReading::Values worn;
                                       worn.bus = SmartReading::Bus::nvme;
                                       worn.percentUsed = 97;
                                       return SmartReading::reported(worn, QStringLiteral("/dev/nvme9n1"), {},
                                                                     SmartReading::Medium::solidState);
                                   },
                                   [](const QString&) { return std::optional<QString>(); }, {}},
        ui::DeckWidgetFeeds::Widgets{});
    seat(1, QStringLiteral("SHUTTLE 1"));
    feeds->refresh();
    // A copy, so the same drive is asked about throughout, even if the deck rewrites its seat in
    // the meantime.
    const DestinationDrive drive = *deck->deck.copies[0];
    ASSERT_TRUE(pumpUntil([&] { return feeds->healthBoard().word(drive).has_value(); }));
    EXPECT_FALSE(feeds->healthBoard().word(drive)->text.isEmpty());
    // Later changes of the deck do not read the same drive again.
    feeds->refresh();
    feeds->refresh();
    // The count is taken once the workers are idle, so a second reading started by either refresh
    // would have been counted by then.
    ASSERT_TRUE(pumpUntil([&] { return background.idle(); }));
    EXPECT_EQ(readings.load(), 1);
}

} // namespace

namespace {

TEST_F(DeckFeeds, DroppedFilesAreGroupedAwayFromTheDeckAndListedInTheWell)
{
    ui::WellView well(*settings, time);
    feeds = std::make_unique<ui::DeckWidgetFeeds>(
        *deck,
        ui::DeckWidgetFeeds::Ports{time, time, journal, main, background, volumes, *settings, *renamer, &opener,
                                   nullptr, [](const QString&) { return SmartReading::absent(); },
                                   [](const QString&) { return std::optional<QString>(); }, {}},
        ui::DeckWidgetFeeds::Widgets{nullptr, {}, &well});
    const QString drop = root + QStringLiteral("/drop/DAY1");
    QDir().mkpath(drop);
    SourceCard card;
    card.name = QStringLiteral("DAY1");
    card.rootURL = root + QStringLiteral("/drop");
    card.shape = SourceShape::files;
    QStringList files;
    for (const QString& name : {QStringLiteral("A.MOV"), QStringLiteral("B.WAV")}) {
        QFile f(drop + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100, 'x'));
        files << f.fileName();
        // Maps the file's full path to its place below the card's root: root/drop/DAY1/A.MOV
        // becomes DAY1/A.MOV.
        card.sourceRels[f.fileName()] = QStringLiteral("DAY1/") + name;
        MediaClip clip;
        clip.name = name;
        clip.sourceURL = f.fileName();
        card.clips.push_back(clip);
    }
    card.sourceFiles = files;
    deck->deck.seats.card = card;
    feeds->refresh();
    // Nothing drains the main queue between the refresh and this check, so a grouping handed back
    // through that queue cannot show yet, however fast the worker is.
    EXPECT_FALSE(well.showsDropList()); // grouped on a worker, not yet back
    ASSERT_TRUE(pumpUntil([&] { return well.showsDropList(); }));
    EXPECT_FALSE(well.dropRows().empty());

    // The source gone: its drop list goes with it.
    deck->deck.seats.card.reset();
    feeds->refresh();
    // Checked without pumping: the list has to go within refresh() itself, not after a worker's
    // answer.
    EXPECT_FALSE(well.showsDropList());
}

} // namespace
