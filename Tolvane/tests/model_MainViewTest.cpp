// The main view's own models: CLEAR ALL and its Undo (with drives that went
// away in between), the whole-drive alert, the deck's start-up, and the sizes
// of spanned clips. Headless, with virtual time and a hand-drained deck queue.
#include "RunFakes.h"
#include "ScriptedDeck.h"
#include "app/run/ClearAll.h"
#include "app/run/ClipSizes.h"
#include "app/run/DeckStartUp.h"
#include "app/compose/DeckRoot.h"
#include "app/run/DeckUndo.h"
#include "app/run/RootView.h"
#include "proofs/PendingPaper.h"
#include "app/run/WholeDriveAlert.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "history/CardIndex.h"
#include "history/Ledger.h"
#include "naming/RenamerModel.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>

using namespace tolvane;
using namespace tolvane::app;

namespace {

// Drives by their folder: present with an identity, or gone.
class FakeDrives final : public DrivePresence {
public:
    std::optional<QString> identity(const QString& path) const override
    {
        const auto it = ids.find(path);
        if (it == ids.end())
            return std::nullopt;
        return it->second;
    }
    // Open to the tests on purpose: card() and drive() add entries, erasing one makes a volume
    // vanish, and overwriting one puts another device at the same path.
    std::map<QString, QString> ids;
};

// Hands out an open channel and sends nothing on it, so a run that starts here gets no event from
// the engine and does not finish by itself.
class NoEngine final : public CopyEngine {
public:
    EventStream<CopyEvent> run(CopyJob) override
    {
        channel = std::make_shared<EventChannel<CopyEvent>>();
        return EventStream<CopyEvent>(channel);
    }
    void cancel() override {}
    std::shared_ptr<EventChannel<CopyEvent>> channel;
};

// The members are public because the parameter table further down changes the drives through plain
// lambdas, which are not members of the fixture.
class MainView : public ::testing::Test {
public:
    void SetUp() override
    {
        root = dir.path();
        // The support folder, the ledger store and the card index override are shared by the whole
        // process. They are pointed at the temporary folder before any model is built, and
        // TearDown has to put each of them back.
        SupportFolder::setPath(root + QStringLiteral("/support"));
        store = std::make_unique<FileLedger>(root + QStringLiteral("/support/ledger.sqlite"));
        Ledger::setStore(store.get());
        CardIndex::setLedgerOverride(store.get());
        settingsPath = root + QStringLiteral("/defaults.json");
        settings = std::make_unique<UserDefaults>(settingsPath);
        RenamerEnvironment env;
        env.defaults = settings.get();
        // The renamer reads the virtual clock, in UTC, so dates it takes by itself can be compared
        // exactly with time.now().
        env.now = [this] { return time.now(); };
        env.zone = QTimeZone::utc();
        renamer = std::make_unique<RenamerModel>(env);
        history = std::make_unique<fakes::CountingHistory>(*store);
        text = std::make_unique<KdeConnectTextSender>(journal, KdeConnectTextSender::Setup{.harnessRun = true});
        deck = std::make_unique<RootView>(testdeck::runServices(*this, background), *renamer,
                                          std::make_shared<NoEngine>());
        clear = std::make_unique<ClearAll>(ClearAll::Services{time, main, notices, journal, drives}, clearedDeck(),
                                           &undo, &target);
        // A run that begins drops the steps filed under the address of target. Tests that want a
        // running deck with its undo step intact must therefore use go.beginRun(), which does not
        // pass through this signal.
        deck->road.runBegan.connect([this] { undo.removeAll(&target); });
    }
    void TearDown() override
    {
        // The clear object refers to the deck's models, so it goes first. Workers are joined and
        // the log and ledger queues drained while the store is still installed; the global
        // pointers are cleared last, before the fixture destroys the store they point to.
        clear.reset();
        deck.reset();
        background.joinAll();
        TPLog::drain();
        Ledger::queue().drain();
        CardIndex::setLedgerOverride(nullptr);
        Ledger::setStore(nullptr);
        SupportFolder::setPath({});
    }

    SourceCard card(const QString& name)
    {
        SourceCard c;
        c.name = name;
        c.rootURL = root + QStringLiteral("/cards/") + name;
        c.cardID = QStringLiteral("ID-") + name;
        MediaClip clip;
        clip.name = QStringLiteral("C0001.MP4");
        clip.sizeGB = 0.001;
        c.clips = {clip};
        // Without this entry Undo would take the card's volume for gone. The device identity is
        // separate from the card's own ID: "A001" has "card-device-A001" here and "ID-A001" above.
        drives.ids[*c.rootURL] = QStringLiteral("card-device-") + name;
        return c;
    }
    DestinationDrive drive(const QString& name)
    {
        DestinationDrive d;
        d.name = name;
        d.path = root + QStringLiteral("/drives/") + name;
        d.volumeURL = d.path;
        // Undo can compare this identity with what it finds at the path later, so a drive seated
        // without an entry would not come back.
        drives.ids[d.path] = QStringLiteral("device-") + name;
        return d;
    }
    // A full set-up: card, two drives in slots 1 and 3, names, letter C.
    void buildSetUp(const QString& cardName = QStringLiteral("A001"), const QString& client = QStringLiteral("ACME"))
    {
        // Changes go in through seats, while the tests read the same state back through deck->card
        // and deck->copies.
        deck->seats.card = card(cardName);
        deck->seats.copies[0] = drive(QStringLiteral("RAID"));
        deck->seats.copies[2] = drive(QStringLiteral("SHUTTLE"));
        renamer->setClient(client);
        renamer->setProject(QStringLiteral("NIGHT SHOOT"));
        renamer->setDate(QDateTime(QDate(2025, 3, 30), QTime(8, 0), QTimeZone::utc()));
        renamer->setAlpha(QStringLiteral("C"));
        renamer->setReelUsed(QStringLiteral("C"));
        renamer->setStartNumber(14);
        // No run has happened, so the session count and the copied IDs are set by hand; otherwise
        // clearing and restoring them could not be told from doing nothing.
        deck->seats.sessionCards = 3;
        deck->seats.copiedCardIDs = {QStringLiteral("ID-X"), QStringLiteral("ID-Y")};
    }
    void undoNow()
    {
        // The undo call merely queues the restore. Draining the main queue is what carries it out,
        // so checks made between the two would still see the cleared deck.
        undo.undo();
        main.drain();
    }
    // The naming settings as stored on disk once the store's writes so far
    // have landed.
    RenamerModel::Snapshot stored() const
    {
        settings->flush();
        // A second settings object reads the file afresh, so values held only in the memory of the
        // first do not count as saved.
        UserDefaults reread(settingsPath);
        const auto bytes = reread.data(QString::fromLatin1(RenamerModel::mainInstanceKey));
        // EXPECT is used because ASSERT needs a function that returns void. On a failure the
        // helper goes on with an empty snapshot instead of stopping.
        EXPECT_TRUE(bytes.has_value());
        auto snap = RenamerModel::Snapshot::decode(bytes.value_or(QByteArray()));
        EXPECT_TRUE(snap.has_value());
        return snap.value_or(RenamerModel::Snapshot{});
    }

    // Declared first and so destroyed last: the ledger and settings files live in this folder and
    // must be let go before it is removed.
    QTemporaryDir dir;
    QString root;
    QString settingsPath;
    fakes::VirtualTime time;
    fakes::TeeJournal journal;
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
    fakes::RecordingNotices notices;
    fakes::AdjustableVolumes volumes;
    fakes::RecordingNotifier notifier;
    QuietDriveReaders readers;
    NoRewrapStaging rewrap;
    NoClipCheck clipCheck;
    fakes::MarkerReport printed;
    fakes::FakeEject eject;
    fakes::ListSessionReport sessionReport{QStringLiteral("/reports")};
    QTemporaryDir owedFolder;
    PendingStore owedPapers{owedFolder.path()};
    NoRunSync sync;
    std::unique_ptr<KdeConnectTextSender> text;
    std::unique_ptr<FileLedger> store;
    std::unique_ptr<UserDefaults> settings;
    std::unique_ptr<RenamerModel> renamer;
    std::unique_ptr<fakes::CountingHistory> history;
    std::unique_ptr<RootView> deck;
    FakeDrives drives;
    DeckViewState view;
    DeckUndo undo;
    // Its value does not matter. Its address is the name under which undo steps are filed and
    // removed.
    int target = 0;
    std::unique_ptr<ClearAll> clear;
    // The deck's models CLEAR ALL empties.
    ClearAll::Deck clearedDeck() { return {deck->go, deck->run, deck->seats, view, *renamer, deck->road}; }
};

TEST_F(MainView, ClearAllEmptiesTheDeckAndSavesTheFreshNamesAtOnce)
{
    buildSetUp();
    view.presetKind = QStringLiteral("AUDIO");
    view.presetWord = QStringLiteral("BOOM");
    view.cardHistoryKey = QStringLiteral("SEEN");
    view.cardHistoryAlarm = true;
    // Taken before the clear, so the checks below look at the very flags a check already under way
    // would hold, whatever the view holds afterwards.
    const auto historyFlag = view.historyCheck;
    const auto deepFlag = view.deepCheckFlag;
    deck->go.arm();
    // One hour in milliseconds. It moves the clock on before the clear, so the saved date below
    // has to be the moment of clearing and not an earlier one.
    time.advance(3'600'000);

    clear->clearAll();

    EXPECT_FALSE(deck->card);
    for (const auto& slot : deck->copies)
        EXPECT_FALSE(slot);
    EXPECT_EQ(renamer->client(), QString());
    EXPECT_EQ(renamer->project(), QString());
    EXPECT_EQ(renamer->alpha(), QStringLiteral("A"));
    EXPECT_EQ(renamer->startNumber(), 1);
    EXPECT_FALSE(renamer->reelUsed());
    EXPECT_EQ(deck->sessionCards, 0);
    EXPECT_TRUE(deck->copiedCardIDs.empty());
    EXPECT_EQ(deck->go.state(), GoState::rest);
    EXPECT_EQ(view.cardHistoryKey, QStringLiteral("COPIED"));
    EXPECT_FALSE(view.cardHistoryAlarm);
    EXPECT_TRUE(historyFlag->cancelled());
    EXPECT_TRUE(deepFlag->cancelled());
    EXPECT_FALSE(view.presetKind);
    EXPECT_TRUE(journal.lines().contains(QStringLiteral("CARD TYPE · preset AUDIO · ROLE BOOM cleared by CLEAR ALL")));
    EXPECT_EQ(undo.undoName(), QStringLiteral("Clear All"));

    // The virtual clock has not moved since the clear, so a save still waiting on that clock would
    // be missing here.
    const auto saved = stored();
    EXPECT_EQ(saved.client, QString());
    EXPECT_EQ(saved.alpha, QStringLiteral("A"));
    EXPECT_EQ(saved.startNumber, 1);
    EXPECT_EQ(saved.date, time.now());
}

TEST_F(MainView, UndoBringsTheSetUpBackOnALaterTurnAndArmsTheKnob)
{
    buildSetUp();
    // A copy, because the clear empties the seat. The ID compared later shows that the same card
    // came back and not a fresh one with the same name.
    const SourceCard seated = *deck->card;
    const auto seatedSlots = deck->copies.drives();
    const QDateTime date = renamer->date();
    clear->clearAll();

    undo.undo();
    // The undo manager's call returns before anything is restored.
    EXPECT_FALSE(deck->card);
    main.drain();

    ASSERT_TRUE(deck->card);
    EXPECT_EQ(deck->card->id, seated.id);
    EXPECT_EQ(deck->copies, seatedSlots);
    EXPECT_EQ(renamer->client(), QStringLiteral("ACME"));
    EXPECT_EQ(renamer->project(), QStringLiteral("NIGHT SHOOT"));
    EXPECT_EQ(renamer->date(), date);
    EXPECT_EQ(renamer->alpha(), QStringLiteral("C"));
    EXPECT_EQ(renamer->reelUsed(), std::optional<QString>(QStringLiteral("C")));
    EXPECT_EQ(renamer->startNumber(), 14);
    EXPECT_EQ(deck->sessionCards, 3);
    EXPECT_EQ(deck->copiedCardIDs.size(), 2u);
    EXPECT_EQ(deck->go.state(), GoState::armed);
    EXPECT_FALSE(undo.canUndo()); // used up, nothing to redo
    // The restore has to save the names as well; otherwise the file would still hold the empty
    // ones written by the clear.
    EXPECT_EQ(stored().reelUsed, std::optional<QString>(QStringLiteral("C")));
    EXPECT_EQ(stored().client, QStringLiteral("ACME"));
}

// The mend: a drive that went away (or whose place now holds another
// device) between CLEAR ALL and Undo is not put back; nor is a card whose
// volume went; and no drive comes back in a test that no longer runs.
struct GoneCase {
    const char* name;
    // Called after the clear and before the undo, with the fixture, so that it can change which
    // volumes are present.
    std::function<void(MainView&)> between;
    bool raidBack;
    bool shuttleBack;
    bool cardBack;
};

class DrivesGone : public MainView, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(DrivesGone, UndoPutsBackOnlyWhatIsStillThere)
{
    buildSetUp();
    // SHUTTLE is taken into the undo step with its speed test marked as running. Without this edit
    // the loop below would find the flag off in any case and prove nothing.
    deck->seats.copies[2].edit([](DestinationDrive& drive) { drive.speedTesting = true; });
    clear->clearAll();
    GetParam().between(*this);
    undoNow();

    EXPECT_EQ(bool(deck->copies[0]), GetParam().raidBack);
    // The slot between the two drives was empty and stays so: drives return to their own slots and
    // do not close up.
    EXPECT_FALSE(deck->copies[1]);
    EXPECT_EQ(bool(deck->copies[2]), GetParam().shuttleBack);
    EXPECT_EQ(bool(deck->card), GetParam().cardBack);
    for (const auto& slot : deck->copies) {
        if (slot) {
            EXPECT_FALSE(slot->speedTesting);
        }
    }
    if (!GetParam().raidBack) {
        EXPECT_TRUE(notices.lines().contains(QStringLiteral("RAID GONE · NOT PUT BACK")));
    }
    // The knob is armed only when a card and a drive are both back.
    const bool armed = GetParam().cardBack && (GetParam().raidBack || GetParam().shuttleBack);
    EXPECT_EQ(deck->go.state(), armed ? GoState::armed : GoState::rest);
    // The names come back whatever happened to the drives.
    EXPECT_EQ(renamer->client(), QStringLiteral("ACME"));
}

// In "OtherDeviceAtRaidsPlace" the path still answers, but with "device-X" instead of
// "device-RAID", which counts as gone. "EveryDriveGone" empties the card's entry too, and
// "CardPulled" brings both drives back without a card, so in both the knob must rest. The lambda
// at the end names each test after its case; such names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    MainView, DrivesGone,
    ::testing::Values(
        GoneCase{"AllThere", [](MainView&) {}, true, true, true},
        GoneCase{"RaidUnmounted", [](MainView& t) { t.drives.ids.erase(t.root + QStringLiteral("/drives/RAID")); },
                 false, true, true},
        GoneCase{"OtherDeviceAtRaidsPlace",
                 [](MainView& t) { t.drives.ids[t.root + QStringLiteral("/drives/RAID")] = QStringLiteral("device-X"); },
                 false, true, true},
        GoneCase{"EveryDriveGone", [](MainView& t) { t.drives.ids.clear(); }, false, false, false},
        GoneCase{"CardPulled", [](MainView& t) { t.drives.ids.erase(t.root + QStringLiteral("/cards/A001")); }, true,
                 true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainView, UndoWhileRunningSaysStopFirstAndUsesTheStepUp)
{
    buildSetUp();
    clear->clearAll();
    // Sets the knob alone. A real start would remove the undo step, and there would be nothing
    // left to refuse.
    deck->go.beginRun();
    undoNow();
    EXPECT_FALSE(deck->card);
    EXPECT_EQ(renamer->client(), QString());
    ASSERT_EQ(notices.posted.size(), 1u);
    EXPECT_EQ(notices.posted[0].line, QStringLiteral("STOP FIRST"));
    EXPECT_DOUBLE_EQ(notices.posted[0].seconds, 1.5);
    // The refused undo is still spent: stopping the run does not make it available again.
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(MainView, UndoWithoutACardRestsTheKnob)
{
    // One drive and no card. The drive returns to the middle slot, but arming needs both.
    deck->seats.copies[1] = drive(QStringLiteral("RAID"));
    clear->clearAll();
    undoNow();
    EXPECT_TRUE(deck->copies[1]);
    EXPECT_FALSE(deck->card);
    EXPECT_EQ(deck->go.state(), GoState::rest);
}

TEST_F(MainView, TwoClearAllsUndoNewestFirst)
{
    buildSetUp(QStringLiteral("A001"), QStringLiteral("FIRST"));
    clear->clearAll();
    // Building again overwrites the cleared deck, so each step holds a full set-up of its own. The
    // second undo then replaces the B002 set-up with the A001 one without a clear in between.
    buildSetUp(QStringLiteral("B002"), QStringLiteral("SECOND"));
    clear->clearAll();
    ASSERT_EQ(undo.count(), 2);
    undoNow();
    EXPECT_EQ(renamer->client(), QStringLiteral("SECOND"));
    EXPECT_EQ(deck->card->name, QStringLiteral("B002"));
    undoNow();
    EXPECT_EQ(renamer->client(), QStringLiteral("FIRST"));
    EXPECT_EQ(deck->card->name, QStringLiteral("A001"));
}

TEST_F(MainView, MenuClearAllKeepsNoStepAndIsRefusedDuringARun)
{
    buildSetUp();
    clear->clearAll();
    buildSetUp(QStringLiteral("B002"), QStringLiteral("SECOND"));
    // Empties the deck as CLEAR ALL does but files no step. The count therefore stays at 1, and
    // the undo brings back the older "ACME" set-up, not "SECOND".
    clear->newSession();
    EXPECT_FALSE(deck->card);
    ASSERT_EQ(undo.count(), 1); // the earlier step stays
    undoNow();
    EXPECT_EQ(renamer->client(), QStringLiteral("ACME"));

    // The undo just above seated a card again, which gives the refused call something to leave in
    // place.
    deck->go.beginRun();
    clear->newSession();
    EXPECT_TRUE(deck->card);
    ASSERT_FALSE(notices.posted.empty());
    EXPECT_EQ(notices.posted.back().line, QStringLiteral("CARD STILL COPYING — STOP FIRST"));
    EXPECT_DOUBLE_EQ(notices.posted.back().seconds, 4.0);
}

TEST_F(MainView, ARunStartTakesTheUndoAway)
{
    buildSetUp();
    clear->clearAll();
    ASSERT_TRUE(undo.canUndo());
    // The clear left the deck empty, so a card and a drive are seated again before the start. The
    // signal connected in SetUp then removes the step.
    deck->seats.card = card(QStringLiteral("N003"));
    deck->seats.copies[0] = drive(QStringLiteral("RAID"));
    deck->startRun();
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(MainView, NoUndoManagerClearsAndKeepsNothing)
{
    // A second clear object over the same deck, given no undo manager. The fixture's own manager
    // must stay empty, since nothing connects the two.
    ClearAll bare({time, main, notices, journal, drives}, clearedDeck(), nullptr, &target);
    buildSetUp();
    bare.clearAll();
    EXPECT_FALSE(deck->card);
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(MainView, ClearAllWorkIsTestedWithoutTheCard)
{
    deck->seats.card = card(QStringLiteral("A001"));
    EXPECT_FALSE(clear->hasClearAllWork());
    // Each entry makes a single change that counts as work by itself. The letter "B" counts
    // because a cleared deck stands at "A".
    const std::vector<std::function<void()>> each = {
        [this] { deck->seats.copies[2] = drive(QStringLiteral("RAID")); },
        [this] { renamer->setClient(QStringLiteral("ACME")); },
        [this] { renamer->setProject(QStringLiteral("P")); },
        [this] { renamer->setAlpha(QStringLiteral("B")); },
        [this] { deck->run.result.assign(JobResult{}); },
        [this] { deck->seats.sessionCards = 1; },
    };
    for (size_t i = 0; i < each.size(); ++i) {
        // Wipes the change of the previous round, so that every entry is judged alone and not on
        // top of the others.
        clear->clearDeck();
        EXPECT_FALSE(clear->hasClearAllWork()) << i;
        each[i]();
        EXPECT_TRUE(clear->hasClearAllWork()) << i;
    }
}

TEST_F(MainView, ClearAllFilesTheChainsSessionReportAndUndoLeavesTheChainOff)
{
    buildSetUp();
    SessionRun first;
    first.card = QStringLiteral("A001");
    first.pdfs = {QStringLiteral("/drives/RAID/A001/report.pdf")};
    SessionRun second;
    second.card = QStringLiteral("A002");
    second.pdfs = {QStringLiteral("/drives/RAID/A002/report.pdf")};
    // A chain whose two cards filed their papers.
    settings->set(QStringLiteral("autoLoadCards"), true);
    // The signals are sent by hand in the order of a real chain: the launch first, then the papers
    // of each card. No copy has to run for this.
    deck->road.runLaunched.tell();
    deck->road.papersFiled.tell(first);
    deck->road.papersFiled.tell(second);
    clear->clearAll();
    // The report is filed by a worker, which may not have run yet.
    background.joinAll();
    // The order matters: joining lets the worker finish, and draining then runs whatever it queued
    // for the main thread. Two cards make one report, and the undo below must not file a second.
    main.drain();
    EXPECT_FALSE(deck->autoChain);
    EXPECT_EQ(sessionReport.filed.size(), 1u);
    undoNow();
    EXPECT_FALSE(deck->autoChain);
    EXPECT_EQ(sessionReport.filed.size(), 1u);
}

// ---- the whole-drive alert ----------------------------------------------------

class WholeDrive : public MainView {
public:
    void SetUp() override
    {
        MainView::SetUp();
        // The alert's text groups digits by the default locale, so "5,001" needs this one. The
        // setting holds for the whole process, and TearDown puts the C locale back.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        alert = std::make_unique<WholeDriveAlert>(deck->seats, deck->go, view, WholeDriveAlert::Intake{
            [this](const QString& folder) {
                // A false answer tells the alert that the old scan still occupies the scanner, so
                // the rescan has to be asked for again later.
                if (scanRunning)
                    return false;
                rescans << folder;
                return true;
            },
            [this] { ++settled; }, [this] { ++applied; },
            [this](const SourceCard& c) { healthChecked << c.name; }});
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        MainView::TearDown();
    }
    SourceCard bigCard(qint64 clips, qint64 images, qint64 others, qint64 audio = 0)
    {
        SourceCard c = card(QStringLiteral("DRIVE"));
        c.clips.assign(size_t(clips), MediaClip{});
        c.imageCount = images;
        c.otherCount = others;
        c.audioCount = audio;
        return c;
    }
    std::unique_ptr<WholeDriveAlert> alert;
    bool scanRunning = false;
    QStringList rescans;
    int settled = 0;
    int applied = 0;
    QStringList healthChecked;
};

TEST_F(WholeDrive, FiveThousandIsSeatedFiveThousandAndOneIsHeld)
{
    // 1000 clips, 3000 images and 1000 others make exactly 5000, which is still allowed. The 800
    // audio files are left out of the sum; counted, they would make 5800 and the card would be
    // held.
    EXPECT_FALSE(alert->holdFinishedScan(bigCard(1000, 3000, 1000, 800)));
    EXPECT_FALSE(view.showDriveWarning.get());
    EXPECT_TRUE(alert->holdFinishedScan(bigCard(1000, 3000, 1001)));
    EXPECT_TRUE(view.showDriveWarning.get());
    EXPECT_EQ(alert->message(),
              QStringLiteral("5,001 files found — that's a whole drive, not a camera card. Tolvane can copy + verify it "
                             "all, but it will take a while and the file list will be summarized."));
}

TEST_F(WholeDrive, AnywayAfterAFinishedScanSeatsTheHeldCardAtOnce)
{
    alert->holdFinishedScan(bigCard(6000, 0, 0));
    // The scan had finished and its card was kept, so the answer seats that card directly. Each
    // follow-up hook runs once and no folder is scanned again.
    alert->copyAnyway();
    ASSERT_TRUE(deck->card);
    EXPECT_EQ(deck->card->name, QStringLiteral("DRIVE"));
    EXPECT_FALSE(view.pendingCard);
    EXPECT_EQ(settled, 1);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(healthChecked, QStringList{QStringLiteral("DRIVE")});
    EXPECT_TRUE(rescans.isEmpty());
    EXPECT_FALSE(view.showDriveWarning.get());
}

TEST_F(WholeDrive, AnywayAfterAStoppedScanRescansAndWaitsForTheOldScan)
{
    // A stopped scan leaves a folder and no card. The total is unknown, which is why the text says
    // "More than", and going ahead means scanning the folder again.
    alert->scanStoppedAtLimit(QStringLiteral("/media/BIG"), 5000);
    EXPECT_EQ(alert->message(),
              QStringLiteral("More than 5,000 files and still counting — that's a whole drive, not a camera card. "
                             "Tolvane can copy + verify it all, but it will take a while and the file list will be "
                             "summarized."));
    scanRunning = true; // the stopped scan is still unwinding
    // The rescan hook refuses here, yet the request must survive although the warning's folder is
    // already cleared. The first scanEnded() carries it out; the second finds nothing left to do.
    alert->copyAnyway();
    EXPECT_TRUE(rescans.isEmpty());
    EXPECT_FALSE(view.driveWarningURL);
    scanRunning = false;
    alert->scanEnded();
    EXPECT_EQ(rescans, QStringList{QStringLiteral("/media/BIG")});
    alert->scanEnded();
    EXPECT_EQ(rescans.size(), 1);
}

TEST_F(WholeDrive, DuringARunAnywayOnlyLetsGoAndCancelLeavesTheDeck)
{
    deck->seats.card = card(QStringLiteral("A001"));
    deck->go.beginRun();
    alert->holdFinishedScan(bigCard(6000, 0, 0));
    // The seat belongs to the running copy, so the held card is dropped, A001 stays, and the
    // follow-up hooks are not called.
    alert->copyAnyway();
    EXPECT_EQ(deck->card->name, QStringLiteral("A001"));
    EXPECT_FALSE(view.pendingCard);
    EXPECT_EQ(settled, 0);

    // Back at rest, a seated card could be replaced, so this part shows that cancelling itself
    // leaves the deck alone.
    deck->go.reset();
    alert->holdFinishedScan(bigCard(6000, 0, 0));
    alert->cancel();
    EXPECT_EQ(deck->card->name, QStringLiteral("A001"));
    EXPECT_FALSE(view.pendingCard);
    EXPECT_FALSE(view.showDriveWarning.get());
}

// ---- start-up ---------------------------------------------------------------------

class RecordingWatch final : public VolumeWatch {
public:
    // Keeps the handlers so that a test can play a mount or an unmount by calling them, with no
    // real volume involved.
    void setHandlers(Handler mounted, Handler unmounted, Handler elsewhere) override
    {
        onMount = std::move(mounted);
        onUnmount = std::move(unmounted);
        onElsewhere = std::move(elsewhere);
    }
    bool start() override
    {
        ++starts;
        return works;
    }
    Handler onMount, onUnmount, onElsewhere;
    int starts = 0;
    // Set to false to make start() report failure; the attempt is still counted.
    bool works = true;
};

TEST_F(MainView, StartUpDropsOldKeysHooksTheWatcherAndSettlesAfterHalfASecond)
{
    settings->set(QStringLiteral("autoEjectCards"), true);
    settings->set(QStringLiteral("classicDeck"), true);
    RecordingWatch watch;
    int owed = 0;
    QStringList mounted, unmounted;
    DeckStartUp startUp(*settings, time, journal, watch, view,
                        {[&owed] { ++owed; }, [&](const QString& v) { mounted << v; },
                         [&](const QString& v) { unmounted << v; }});
    startUp.appeared();
    EXPECT_FALSE(settings->contains(QStringLiteral("autoEjectCards")));
    EXPECT_FALSE(settings->contains(QStringLiteral("classicDeck")));
    EXPECT_EQ(owed, 1);
    EXPECT_EQ(watch.starts, 1);
    watch.onMount(QStringLiteral("/media/CARD"));
    watch.onUnmount(QStringLiteral("/media/RAID"));
    EXPECT_EQ(mounted, QStringList{QStringLiteral("/media/CARD")});
    EXPECT_EQ(unmounted, QStringList{QStringLiteral("/media/RAID")});
    // The launch state ends at 500 ms exactly: it still holds after 499 and is gone one
    // millisecond later.
    time.advance(499);
    EXPECT_TRUE(view.launching.get());
    time.advance(1);
    EXPECT_FALSE(view.launching.get());

    watch.works = false;
    // The deck appears twice more with a watcher that fails both times. One journal line in total
    // means that the first, working start wrote none and the failure is told just once.
    startUp.appeared();
    startUp.appeared();
    EXPECT_EQ(journal.lines().filter(QStringLiteral("CARD WATCH")).size(), 1);
}

// ---- clip sizes ------------------------------------------------------------------------

TEST(ClipSizes, SumsThePartsThatArePresent)
{
    QTemporaryDir dir;
    auto make = [&](const QString& name, qint64 size) {
        // The file closes when the lambda returns, which puts its bytes on disk before any size is
        // read.
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
        return f.fileName();
    };
    const QString a = make(QStringLiteral("C0001.MP4"), 1000);
    const QString b = make(QStringLiteral("C0002.MP4"), 234);
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    EXPECT_EQ(totalByteCount({}), 0);
    EXPECT_EQ(totalByteCount({a}), 1000);
    // The missing part adds nothing and does not spoil the sum: 1000 + 0 + 234 = 1234. Below, a
    // path given twice counts twice, and a folder counts as 0 whatever size the file system
    // reports for it.
    EXPECT_EQ(totalByteCount({a, dir.filePath(QStringLiteral("LOST.MP4")), b}), 1234);
    EXPECT_EQ(totalByteCount({a, a}), 2000);
    EXPECT_EQ(totalByteCount({dir.filePath(QStringLiteral("folder")), b}), 234);
}

TEST(ClipSizes, LargestFirstKeepsEqualSizesInOrder)
{
    auto clip = [](const char* name, double gb) {
        MediaClip c;
        c.name = QString::fromLatin1(name);
        c.sizeGB = gb;
        return c;
    };
    // The two clips of 3.2 must keep their order behind the 7.5 one, so the sort has to be stable.
    // An unstable sort could swap them.
    std::vector<MediaClip> clips = {clip("first", 3.2), clip("big", 7.5), clip("second", 3.2)};
    clipsLargestFirst(clips);
    EXPECT_EQ(clips[0].name, QStringLiteral("big"));
    EXPECT_EQ(clips[1].name, QStringLiteral("first"));
    EXPECT_EQ(clips[2].name, QStringLiteral("second"));
    std::vector<MediaClip> none;
    clipsLargestFirst(none);
    EXPECT_TRUE(none.empty());
}

} // namespace

namespace {

TEST(DeckViewState, StartsFreshWithTheSwitchesDefaults)
{
    QTemporaryDir dir;
    UserDefaults settings(dir.filePath(QStringLiteral("defaults.json")));
    DeckSwitches switches(settings);
    EXPECT_FALSE(switches.doubleCheckSource());
    EXPECT_FALSE(switches.autoLoadCards());
    EXPECT_FALSE(switches.scanwise());
    EXPECT_TRUE(switches.soundOn());
    EXPECT_TRUE(switches.reportingOn());
    switches.set("soundOn", false);
    // A new object over the same settings sees the change, so the value lives in the settings and
    // not in the object that set it.
    EXPECT_FALSE(DeckSwitches(settings).soundOn());

    DeckViewState view;
    EXPECT_TRUE(view.launching.get());
    EXPECT_EQ(view.cardHistoryKey, QStringLiteral("COPIED"));
    EXPECT_FALSE(view.showDriveWarning.get());
}

TEST(DeckViewState, ScanFlagCancelByHandAndPlainCancel)
{
    // Both ways of cancelling stop the work. Only cancelByHand() also records that a person asked
    // for it, so code that treats the two differently must look at byHand().
    ScanFlag hand;
    hand.cancelByHand();
    EXPECT_TRUE(hand.byHand());
    EXPECT_TRUE(hand.cancelled());
    EXPECT_FALSE(hand.shouldContinue());
    ScanFlag plain;
    EXPECT_TRUE(plain.shouldContinue());
    plain.cancel();
    EXPECT_FALSE(plain.byHand());
    EXPECT_TRUE(plain.cancelled());
}

} // namespace

namespace {

TEST_F(MainView, DeckStateFollowsTheCardFromOneCardStraightToAnother)
{
    fakes::RecordingNotifier quiet;
    DeckRoot root({time, time, journal, main, background, volumes, *history, quiet, *settings, eject, drives},
                  *renamer, std::make_shared<NoEngine>());
    DeckState state;
    // Plays the lookup from a folder to its volume: ".../cards/A001" gives "/media/A001". A folder
    // named UNREADABLE gives none, and the state then falls back to the card's own root folder.
    auto volumeOf = [](const QString& folder) -> std::optional<QString> {
        if (folder.contains(QStringLiteral("UNREADABLE")))
            return std::nullopt;
        return QStringLiteral("/media/") + folder.section(QLatin1Char('/'), -1);
    };
    root.deck.seats.card = card(QStringLiteral("A001"));
    root.syncDeckState(state, volumeOf);
    EXPECT_TRUE(state.hasCard());
    EXPECT_EQ(state.cardVolume(), QStringLiteral("/media/A001"));
    // Straight to the next card, with no empty deck in between.
    root.deck.seats.card = card(QStringLiteral("B002"));
    root.syncDeckState(state, volumeOf);
    EXPECT_EQ(state.cardVolume(), QStringLiteral("/media/B002"));
    root.deck.seats.card = card(QStringLiteral("UNREADABLE"));
    root.syncDeckState(state, volumeOf);
    EXPECT_EQ(state.cardVolume(), root.deck.card->rootURL.value());
    root.deck.seats.card.reset();
    // The card is gone while the knob runs, which shows that the state takes the two from separate
    // places and does not infer one from the other.
    root.deck.go.beginRun();
    root.syncDeckState(state, volumeOf);
    EXPECT_FALSE(state.hasCard());
    EXPECT_EQ(state.cardVolume(), QString());
    EXPECT_TRUE(state.running());
}

TEST_F(MainView, DeckRootCommandsReachTheDeckAndARunTakesTheUndoAway)
{
    fakes::RecordingNotifier quiet;
    DeckRoot root({time, time, journal, main, background, volumes, *history, quiet, *settings, eject, drives},
                  *renamer, std::make_shared<NoEngine>());
    root.deck.seats.copies[0] = drive(QStringLiteral("RAID"));
    // This deck has an undo manager of its own, apart from the fixture's. Holding the key must
    // both empty the slot and file the step there.
    root.clearKeyHeld();
    EXPECT_FALSE(root.deck.copies[0]);
    EXPECT_EQ(root.undo.undoName(), QStringLiteral("Clear All"));
    root.deck.seats.card = card(QStringLiteral("A001"));
    root.deck.seats.copies[0] = drive(QStringLiteral("RAID"));
    root.deck.startRun();
    EXPECT_FALSE(root.undo.canUndo());
    // Puts the knob into the running state explicitly, so the refusal below does not depend on how
    // far startRun() got.
    root.deck.go.beginRun();
    root.clearKeyHeld();
    EXPECT_EQ(root.notices.notice.get(), std::optional<QString>(QStringLiteral("✕ CAN'T ADD DRIVES DURING A RUN")));
    EXPECT_TRUE(root.deck.copies[0]);
    // Speed tests wait for the run, silently.
    root.notices.notice.set(std::nullopt);
    // True means that the command was dealt with, even if nothing happened. The notice was emptied
    // just before, so any message would show.
    EXPECT_TRUE(root.perform(AppCommand::testSpeeds));
    EXPECT_FALSE(root.notices.notice.get());
}

// Shows the path it is asked to show.
class ListRevealer final : public FileRevealer {
public:
    bool reveal(const QString& path) override
    {
        shown << path;
        return true;
    }
    QStringList shown;
};

TEST_F(MainView, TheDecksOwnCommandsClearSlotsShowTheReportAndStopAProvePassFirst)
{
    fakes::RecordingNotifier quiet;
    DeckRoot root({time, time, journal, main, background, volumes, *history, quiet, *settings, eject, drives},
                  *renamer, std::make_shared<NoEngine>());
    ListRevealer revealer;
    root.revealReportsWith(&revealer);
    for (int slot = 0; slot < 3; ++slot)
        root.deck.seats.copies[size_t(slot)] = drive(QStringLiteral("RAID %1").arg(slot + 1));

    // Commands number the drives from 1 and the slots from 0, so clearDest2 empties copies[1] and
    // leaves its neighbours.
    EXPECT_TRUE(root.perform(AppCommand::clearDest2));
    EXPECT_TRUE(root.deck.copies[0]);
    EXPECT_FALSE(root.deck.copies[1]);
    EXPECT_TRUE(root.deck.copies[2]);
    EXPECT_TRUE(root.perform(AppCommand::clearDests));
    EXPECT_FALSE(root.deck.copies[0] || root.deck.copies[1] || root.deck.copies[2]);

    // Choosing is the window's, except its refusal during a run.
    EXPECT_FALSE(root.perform(AppCommand::chooseDest1));
    EXPECT_TRUE(root.perform(AppCommand::generateDroplet));

    // Without a report the command still counts as handled, but nothing is shown. Once a path is
    // set, exactly that path reaches the revealer.
    EXPECT_TRUE(root.perform(AppCommand::openReports));
    EXPECT_TRUE(revealer.shown.isEmpty());
    root.deck.run.reportURL.set(QStringLiteral("/media/RAID 1/Reports/TP-250403-A-A001.pdf"));
    EXPECT_TRUE(root.perform(AppCommand::openReports));
    EXPECT_EQ(revealer.shown, QStringList{QStringLiteral("/media/RAID 1/Reports/TP-250403-A-A001.pdf")});

    EXPECT_TRUE(root.perform(AppCommand::saveSession));
    EXPECT_EQ(root.notices.notice.get(), std::optional<QString>(QStringLiteral("NO SESSION YET")));

    // STOP ends the prove pass and leaves the deck's knob alone.
    root.deck.go.beginRun();
    // A drive ID here is what marks a prove pass as running. With the knob running as well, STOP
    // has two things it could end and must pick the prove pass.
    root.prove.runningDriveID.set(QUuid::createUuid());
    EXPECT_TRUE(root.perform(AppCommand::stop));
    EXPECT_FALSE(root.prove.isProving());
    EXPECT_EQ(root.deck.go.state(), GoState::running);

    // Gives clearDest1 a drive to leave alone; with an empty slot the last check could not tell a
    // refusal from a clear.
    root.deck.seats.copies[0] = drive(QStringLiteral("RAID 1"));
    for (const AppCommand refused : {AppCommand::chooseSource, AppCommand::chooseDest2, AppCommand::clearDest1}) {
        // Emptied in each round, so that a message left by the previous command cannot pass for
        // this one's.
        root.notices.notice.set(std::nullopt);
        EXPECT_TRUE(root.perform(refused));
        EXPECT_EQ(root.notices.notice.get(), std::optional<QString>(QStringLiteral("✕ CAN'T ADD DRIVES DURING A RUN")));
    }
    EXPECT_TRUE(root.deck.copies[0]);
}

} // namespace
