#include "ui/DeckApplication.h"

#include "app/compose/RootSnapshot.h"
#include "app/shell/AppLaunch.h"
#include "app/shell/ClipCheckReads.h"
#include "app/shell/CopyActivity.h"
#include "app/shell/CutOffRuns.h"
#include "app/base/DeckMailbox.h"
#include "app/base/DeckState.h"
#include "app/shell/FirstRunIntro.h"
#include "app/sync/MemoraNotes.h"
#include "app/shell/MilestoneFanfare.h"
#include "app/base/QtPorts.h"
#include "app/settings/SettingsModel.h"
#include "app/shell/ShowcaseState.h"
#include "app/shell/SupportReport.h"
#include "app/shell/ThemeManager.h"
#include "clipcheck/UnknownFormatSentry.h"
#include "app/shell/WindowConfigurator.h"
#include "app/deck/DeckCardSide.h"
#include "app/deck/DeckSpine.h"
#include "app/deck/LaneActions.h"
#include "app/compose/IntakeRoot.h"
#include "app/intake/IntakeWiring.h"
#include "app/intake/KnobReactions.h"
#include "app/intake/CardSideWiring.h"
#include "app/run/RunClipCheck.h"
#include "clipcheck/ScreeningSchedule.h"
#include "proofs/ScanwiseActivity.h"
#include "app/run/DeckPreviews.h"
#include "app/compose/DeckRoot.h"
#include "app/compose/DeckWiring.h"
#include "app/words/FolderBankWords.h"
#include "app/run/DeckStartUp.h"
#include "app/run/OwedPaperRounds.h"
#include "app/base/QtRunPorts.h"
#include "copy/FileSystem.h"
#include "copy/LocalCopyEngine.h"
#include "copy/RunClaims.h"
#include "devices/CardWatcher.h"
#include "foundation/SupportFolder.h"
#include "app/sync/MemoraSync.h"
#include "foundation/DateText.h"
#include "foundation/ManagedSettings.h"
#include "history/MacIdentity.h"
#include "sync/SyncKeyStore.h"
#include "sync/SyncTransport.h"
#include "foundation/TPLog.h"
#include "foundation/UserDefaults.h"
#include "foundation/VolumeFacts.h"
#include "history/FileLedger.h"
#include "history/Ledger.h"
#include "history/MemoraGuardian.h"
#include "linux/LinuxServices.h"
#include "linux/UDisksBlockOpener.h"
#include "look/ShippedFonts.h"
#include "naming/RenamerModel.h"
#include "app/renamer/FolderBank.h"
#include "ui/DropletSaving.h"
#include "papers/HostInfo.h"
#include "app/well/MediaInfoCheck.h"
#include "app/well/MediaInfoRequest.h"
#include "ui/ClipfolioWindow.h"
#include "app/well/ClipfolioPicture.h"
#include "app/picons/DeckPicons.h"
#include "app/picons/PiconRungs.h"

#include <QClipboard>
#include <QGuiApplication>
#include "ui/DeckFeeds.h"
#include "ui/LaneView.h"
#include "ui/MainDeck.h"
#include "ui/ReadSpeedGlyph.h"
#include "ui/WellView.h"
#include "ui/WindowKeeping.h"
#include "ui/Windows.h"
#include "ui/instruments/DeckHeader.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

namespace tolvane::ui {

namespace {

// The mount holding a folder, none when it cannot be told.
std::optional<QString> mountOf(const QString& folder)
{
    if (const auto mount = VolumeFactsReader::system().mountFor(folder))
        return mount->mountPoint;
    return std::nullopt;
}

// How long quitting waits for the last run's papers before it leaves them
// owed to the next launch.
constexpr int papersAtQuitMs = 60000;

} // namespace

struct DeckApplication::Parts {
    explicit Parts(Options o)
        : options(std::move(o))
        , defaults(options.defaults ? *options.defaults : UserDefaults::standard())
        , clock(options.clock ? *options.clock : ownClock)
        , scheduler(options.scheduler ? *options.scheduler : ownScheduler)
        , ledger(options.ledger ? *options.ledger : FileLedger::shared())
        , inhibitor(options.inhibitor ? *options.inhibitor : ownInhibitor)
        , notifier(options.notifier ? *options.notifier : ownNotifier)
        , volumes(options.volumes ? *options.volumes : ownVolumes)
        , drivePresence(options.drivePresence ? *options.drivePresence : ownPresence)
        , ownNotifier(opener)
    {
    }

    Options options;
    UserDefaults& defaults;
    // The machine's own, standing in where Options names nothing.
    app::SystemClock ownClock;
    app::QtScheduler ownScheduler;
    linuxdesk::LogindInhibitor ownInhibitor;
    // The clip check keeps the machine awake while it reads, apart from the
    // copy's hold: each ends its own.
    linuxdesk::LogindInhibitor checkInhibitor;
    std::unique_ptr<app::ScreeningClipCheck> ownClipCheck;
    app::MachineVolumeFacts ownVolumes;
    app::MachineDrivePresence ownPresence;
    std::unique_ptr<app::LedgerRunHistory> ownHistory;
    std::unique_ptr<app::DiskServiceEject> ownEject;

    app::Clock& clock;
    app::Scheduler& scheduler;
    // The card history's file ledger, the run history and the sync keep.
    FileLedger& ledger;
    app::SleepInhibitor& inhibitor;
    app::Notifier& notifier;
    app::VolumeFacts& volumes;
    const app::DrivePresence& drivePresence;

    app::EngineJournal journal;
    linuxdesk::XdgOpener opener;
    linuxdesk::XdgMail mail;
    linuxdesk::FileManagerRevealer revealer;
    linuxdesk::NoCrashReporter crash;
    linuxdesk::NoUpdater updater;
    linuxdesk::DBusNotifier ownNotifier;
    std::unique_ptr<app::AppLaunch> launch;
    std::unique_ptr<app::ThemeManager> theme;
    std::unique_ptr<app::SupportReportSender> reportSender;
    std::unique_ptr<app::OdometerStore> odometer;
    // The card-history sync; Settings shows it, so it outlives the deck.
    std::unique_ptr<app::MemoraSync> sync;
    std::unique_ptr<DeckWindow> deck;
    std::unique_ptr<app::ClipCheckReads> clipReads;
    std::unique_ptr<app::CopyActivity> copyActivity;
    QPointer<QDialog> unknownSheet;
    // A format sample is being packed.
    bool samplePacking = false;
    std::unique_ptr<app::QtMainQueue> deckQueue;
    app::PoolBackground background;
    std::unique_ptr<RenamerModel> naming;
    // The folder-word bank and the folder-naming model the deck keeps for its life.
    std::unique_ptr<app::renamer::FolderBank> folderBank;
    std::unique_ptr<RenamerModel> folderNaming;
    // The deck's models wired to each other, and the parts of it the
    // windows draw and hand their presses to.
    std::unique_ptr<app::DeckWiring> wiring;
    app::DeckRoot* root = nullptr;
    app::IntakeRoot* intakeRoot = nullptr;
    app::IntakeWiring* intake = nullptr;
    app::deck::DeckCardSide* cardSide = nullptr;
    // Where deckChanged() stands: a change told while it reads the deck is
    // read again before the deck is drawn; one told while it draws is read
    // and drawn once more after.
    enum class Change { idle, reading, drawing } change = Change::idle;
    bool changeOwed = false;
    app::deck::LaneActions* lanes = nullptr;
    std::unique_ptr<MainDeck> panels;
    // The watches that keep the lanes true: the seated drives' room, the
    // remembered drives of an empty lane, drive health.
    std::unique_ptr<DeckWidgetFeeds> feeds;
    app::OwedPaperRounds* owedRounds = nullptr;
    app::DeckStartUp* startUp = nullptr;
    std::unique_ptr<app::FirstRunIntro> intro;
    std::unique_ptr<app::QuitGuard> guard;
    // Clipfolio: one window, kept when closed, the reads of its file and
    // the clip check of it.
    std::unique_ptr<app::well::MediaInfoRequest> mediaInfo;
    std::unique_ptr<app::well::MediaInfoCheck> clipfolioCheck;
    std::unique_ptr<ClipfolioWindow> clipfolio;
    std::unique_ptr<app::well::ClipfolioPicture> clipfolioPicture;
    // Whether the knob ran when it last changed.
    bool knobRan = false;
    QThread* guardian = nullptr;
    QTimer intakeWatch;
    bool finished = false;

    app::UrlOpener& urlOpener() { return options.opener ? *options.opener : opener; }
};

DeckApplication::DeckApplication(Options options, QObject* parent)
    : QObject(parent)
    , p_(std::make_unique<Parts>(std::move(options)))
{
    startMachine();
    buildModels();
    buildPanels();
    feedSpeedsAndHistory();
    hostPanels();
    followDeck();
    showIntroAndGuardQuit();
}

// The machine's side: the build's name, the disk service, the managed
// settings, sync and the launch, the look, the support report, the deck's
// window and the copy's activity.
void DeckApplication::startMachine()
{
    Parts& p = *p_;
    const Options& o = p.options;
    // Every run record, MHL creator block and support report names this build.
    HostInfo::setInfoDictionary({{QStringLiteral("CFBundleShortVersionString"), QStringLiteral(TOLVANE_VERSION)},
                                 {QStringLiteral("CFBundleVersion"), QStringLiteral(TOLVANE_BUILD)}});
    // A read-back on a drive served by a driver program reaches the device
    // through the desktop's disk service when the device node refuses the user.
    BlockDeviceOpener::install(std::make_shared<linuxdesk::UDisksBlockOpener>());
    const QString dataRoot = o.dataRoot.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                                  : o.dataRoot;
    // What the machine's administrator forces for every user; a file that
    // is not the administrator's is named in the journal and ignored.
    ManagedSettings managed =
        ManagedSettings::read(o.managedSettingsFile.isEmpty() ? ManagedSettings::systemPath() : o.managedSettingsFile);
    if (const auto why = managed.ignored())
        p.journal.line(QStringLiteral("MANAGED SETTINGS \u00b7 ignored: ") + *why);
    p.sync = std::make_unique<app::MemoraSync>(app::MemoraSync::Services{
        &p.defaults, o.ledger ? o.ledger : &FileLedger::shared(), SupportFolder::path(), MacIdentity::installID(p.defaults),
        o.syncTransport, o.syncKeys, {}, {}, true, std::move(managed)});
    p.launch = std::make_unique<app::AppLaunch>(
        app::AppLaunch::Ports{&p.defaults, &p.journal, &p.updater, &p.crash, dataRoot, nullptr, p.sync.get()});
    p.theme = std::make_unique<app::ThemeManager>(p.defaults);
    look::registerShippedFonts();
    p.launch->restoreFirstRunSnapshot();
    qApp->setFont(look::bundledFont(QStringLiteral("Archivo-Regular"), 13));

    // "Send a Report…": built on a low-priority thread, the mail draft opened
    // back on the main thread.
    p.reportSender = std::make_unique<app::SupportReportSender>(app::SupportReportSender::Ports{
        [](std::function<void()> work, std::function<void()> done) {
            QThread* t = QThread::create(std::move(work));
            QObject::connect(t, &QThread::finished, qApp, [t, done] {
                t->deleteLater();
                done();
            });
            t->start(QThread::LowPriority);
        },
        [] { return app::SupportReport::Sources::standard(QDateTime::currentDateTimeUtc()); }, &p.mail, &p.revealer,
        &p.opener});
    p.odometer = std::make_unique<app::OdometerStore>(p.defaults);
    p.deck = std::make_unique<DeckWindow>(
        app::DeckState::shared(),
        DeckWindow::Services{&p.opener, &p.mail, &p.updater, &p.crash, [this] { p_->reportSender->send(); }, &p.defaults,
                             p.odometer.get(), [this] { p_->launch->applyCrashReportChoice(); }, p.sync.get()});
    p.deck->setCloseAsksToQuit(true);

    // Whether a copy runs: keeps the machine awake and makes quitting ask.
    // A clip-check read beside the copy may use a drive the copy writes only
    // when that drive is fast enough for both; the copy's answer reaches the
    // clip-check activity whenever a read starts or ends.
    // The reads the copy guard weighs are the deck's own clip check's.
    ScanwiseActivity& checkReads = o.clipCheck ? o.clipCheck->activity() : ScanwiseActivity::shared();
    p.clipReads = std::make_unique<app::ClipCheckReads>(checkReads);
    p.copyActivity = std::make_unique<app::CopyActivity>(p.clock, p.journal, p.inhibitor, p.clipReads.get());
}

// The deck's models and their wiring, with the machine's services.
void DeckApplication::buildModels()
{
    Parts& p = *p_;
    const Options& o = p.options;
    // The deck's models, kept as long as the deck: the run road with the
    // copy engine, the notice line, CLEAR ALL with its Undo, and the intake
    // that seats cards and drives. The places draw them and hand every press
    // back here. Answers from the workers come back to this object, which
    // outlives them.
    p.deckQueue = std::make_unique<app::QtMainQueue>(this);
    app::RunHistory* history = o.runHistory;
    if (!history) {
        p.ownHistory = std::make_unique<app::LedgerRunHistory>(p.ledger);
        history = p.ownHistory.get();
    }
    app::CardEject* eject = o.eject;
    if (!eject) {
        p.ownEject = std::make_unique<app::DiskServiceEject>(p.background);
        eject = p.ownEject.get();
    }
    RenamerEnvironment namingEnvironment;
    namingEnvironment.defaults = &p.defaults;
    p.naming = std::make_unique<RenamerModel>(namingEnvironment);
    p.folderNaming = RenamerModel::makeFolderModel(namingEnvironment);
    p.folderBank = std::make_unique<app::renamer::FolderBank>(p.defaults);
    if (!o.clipCheck)
        p.ownClipCheck = std::make_unique<app::ScreeningClipCheck>(ScanwiseActivity::shared(), p.defaults,
                                                                   o.inhibitor ? nullptr : &p.checkInhibitor);
    app::DeckRoot::Machine machine{p.clock,   p.scheduler, p.journal, *p.deckQueue,     p.background,
                                   p.volumes, *history,    p.notifier, p.defaults,       *eject,
                                   p.drivePresence, o.owedFolder, o.clipCheck ? o.clipCheck : p.ownClipCheck.get()};
    machine.rewrap = o.rewrap;
    machine.texting = {o.harnessRun, o.textTimeout};
    p.wiring = std::make_unique<app::DeckWiring>(
        machine, *p.naming, o.engine ? o.engine : LocalCopyEngine::create(), p.ledger, p.copyActivity.get(),
        app::DeckWiring::Probes{o.cardProbes, o.driveProbes, o.driveLimits, o.historyCheck, o.learner, o.unknownFormats,
                                o.cardWatcher ? o.cardWatcher() : nullptr},
        [this] { deckChanged(); });
    p.root = &p.wiring->root;
    p.intakeRoot = p.wiring->intakeRoot.get();
    p.intake = p.wiring->intake;
    p.cardSide = p.wiring->cardSide.get();
    p.owedRounds = p.wiring->owedRounds.get();
    p.startUp = p.wiring->startUp.get();
    p.lanes = p.wiring->lanes.get();
    p.root->revealReportsWith(&p.revealer);
}

// The deck's places: the panels, Settings' papers row, the folder bank,
// what every press does, and the feeds that draw the live deck.
void DeckApplication::buildPanels()
{
    Parts& p = *p_;
    const Options& o = p.options;
    p.panels = std::make_unique<MainDeck>(*p.root, MainDeck::Hands{p.clock, p.scheduler, p.defaults, p.naming.get()});
    // Settings shows the same papers row as the deck (locked while the knob
    // runs) and, with sync on, the card history's totals.
    p.deck->completeSettings(
        &p.root->journal(), &p.root->textSender(),
        [&ledger = p.ledger] {
            const FileLedger::Totals t = ledger.totals();
            return std::array<qint64, 3>{t.cards, t.files, t.bytes};
        },
        [this] { return p_->root->deck.go.state() == app::GoState::running; }, QStringLiteral(TOLVANE_VERSION),
        QStringLiteral(TOLVANE_BUILD));
    // The folder bank's folders carry the deck's project and date while tagged.
    p.wiring->wireFolders(*p.folderNaming, [this] { return p_->panels->folderMapTag(); });
    DeckIntents intents;
    intents.loadSource = [this](const QStringList& paths) { loadSource(paths); };
    intents.seatDestination = [this](int slot, const QString& folder) { seatDestination(slot, folder); };
    intents.clearLane = [this](int slot) { p_->lanes->clearLaneByHand(slot - 1); };
    intents.ejectLane = [this](int slot) { p_->lanes->ejectLaneDrive(slot - 1); };
    intents.laneEjecting = [this](int slot) { return p_->lanes->ejecting(slot - 1); };
    intents.retestLane = [this](int slot) { p_->intake->drives().retestDriveSpeed(slot); };
    intents.stopLaneTest = [this](int slot) { p_->lanes->stopLaneSpeedTest(slot - 1); };
    // The remembered drives an empty lane offers: the one list the runs keep.
    intents.pickRecent = [this](int slot, const QString& path) { p_->lanes->seatRecentDestination(path, slot); };
    intents.forgetRecent = [this](const QString& path) {
        if (p_->feeds)
            p_->feeds->recents().forget(path);
    };
    intents.clearRecents = [this] {
        if (p_->feeds)
            p_->feeds->recents().clear();
    };
    // The card's type and role word, and their preset for the next card,
    // live in the card's profile: it journals each choice, records a word's
    // use and tells the deck (cardWordsChanged).
    intents.clearPreset = [this] { p_->cardSide->clearCardPreset(QStringLiteral("CLEAR")); };
    intents.pickCardKind = [this](const QString& kind) { p_->cardSide->chooseCardKind(kind); };
    intents.pickRoleWord = [this](const QString& word) { p_->cardSide->chooseCardWord(word); };
    intents.toggleUnwrap = [this] { p_->root->deck.seats.toggleUnwrap(); };
    intents.toggleScanwise = [this] {
        app::DeckSwitches switches(p_->defaults);
        switches.set("scanwise", !switches.scanwise());
    };
    intents.openArc = [this] { p_->deck->sizer().setSize(app::DeckSizer::Size::arc); };
    intents.arcShown = [this] { return p_->deck->sizer().size() == app::DeckSizer::Size::arc; };
    p.panels->setIntents(std::move(intents));
    p.panels->setSnapshotFill([this](app::deck::DeckSnapshot& s) { fillSnapshot(s); });
    p.root->completeSnapshotWith([this](app::deck::DeckSnapshot& s) { fillSnapshot(s); });
    // The header and the well keep the panels' own words and marks.
    DeckWidgetFeeds::Ports feedPorts{p.clock, p.scheduler, p.journal, *p.deckQueue, p.background, p.volumes, p.defaults,
                                     *p.naming, nullptr, p.odometer.get()};
    feedPorts.healthReading = o.healthReading;
    feedPorts.ledger = &p.ledger;
    // The verdict chip's report is opened by the deck itself (below), so
    // the feed is given no opener of its own.
    feedPorts.complete = [this](app::deck::DeckSnapshot& s) { fillSnapshot(s); };
    // The header's REEL is the letter the well's names are shown under.
    feedPorts.cardLabel = [this] { return p_->panels->previews().shownNaming().cardLabel(); };
    // The header is drawn by the feed from the live deck; the panels read
    // the same snapshot for the knob, the lanes and the well.
    p.feeds = std::make_unique<DeckWidgetFeeds>(
        *p.root, std::move(feedPorts),
        DeckWidgetFeeds::Widgets{p.panels->headerPane(), {p.panels->lane(1), p.panels->lane(2), p.panels->lane(3)},
                                 p.panels->well(), p.panels->enginePills()});
    p.panels->setSnapshotSource([this] { return snapshot(); });
    // The header's strip draws the notice line's fades.
    p.panels->headerPane()->setNoticeFade(&p.intakeRoot->fade);
    // The card's read-speed glyph on the well: a new read test of the card,
    // or a stop of the one it started; every click goes to the run journal.
    p.panels->well()->readGlyph()->setHands({[this] {
                                                 p_->intakeRoot->speeds.retestCardSpeed();
                                                 deckChanged();
                                             },
                                             [this] {
                                                 p_->intakeRoot->speeds.stopCardSpeedTest();
                                                 deckChanged();
                                             },
                                             [](const QString& line) { TPLog::journal(line); }});
}

// The measured speeds and the card history's word reach the deck.
void DeckApplication::feedSpeedsAndHistory()
{
    Parts& p = *p_;
    // Every speed the deck measures, the drives' write tests and the card's
    // read tests, goes through the feeds' speed notes.
    auto showSpeed = [this](qint64 mbs, const QString& who, bool hold, const QString& key, std::optional<QUuid> drive) {
        if (p_->feeds)
            p_->feeds->speedNotes().show(mbs, who, hold, key, drive);
    };
    p.intake->drives().showSpeedNote = [showSpeed](qint64 mbs, bool hold, const QString& key, const QUuid& drive) {
        showSpeed(mbs, QStringLiteral("DRIVE"), hold, key, drive);
    };
    p.intakeRoot->speeds.showSpeedNote = [showSpeed](qint64 mbs, bool hold, const QString& key) {
        showSpeed(mbs, QStringLiteral("CARD"), hold, key, std::nullopt);
    };
    p.cardSide->history().showSpeedNote = [showSpeed](qint64 mbs, const QString& who, bool hold, const QString& key) {
        showSpeed(mbs, who, hold, key, std::nullopt);
    };
    // What the card history says of the card reaches the deck as it comes.
    p.cardSide->history().changed = [this] { deckChanged(); };
    // The history check reads the card the well already holds.
    p.cardSide->history().sharedCard = [this]() -> std::shared_ptr<const SourceCard> {
        WellView* well = p_->panels ? p_->panels->well() : nullptr;
        return well ? WellView::shared(p_->root->deck.seats.card, well->source()) : nullptr;
    };
}

// The window hosts the panels, the undo and the verdict chip's report.
void DeckApplication::hostPanels()
{
    Parts& p = *p_;
    p.deck->hostPanels(
        p.panels->header(), p.panels->lower(),
        [this](const QString& line) { p_->root->notices.post(line, app::Tone::amber(), 4.0); }, p.panels->mini());
    p.deck->setUndo(&p.root->undo);
    // The verdict chip opens the run's report, the first paper filed for it.
    connect(p.panels->headerPane(), &instruments::DeckHeader::showReceipt, this, [this] {
        const auto& report = p_->root->deck.run.reportURL.get();
        if (report && !report->isEmpty())
            p_->urlOpener().open(QUrl::fromLocalFile(*report));
    });
    // The deck's measured height: the height its content asks for, written
    // whenever its layout changes; the window fits itself to it.
    p.deck->installEventFilter(this);
}

// What the window does as the deck changes: the knob, a run's start, the
// odometer, the commands, CLEAR ALL's undo and the card road's readout.
void DeckApplication::followDeck()
{
    Parts& p = *p_;
    p.root->deck.go.observe([this] { deckChanged(); });
    // A run that starts ends Clipfolio's check and playback: they would read
    // the same card or drive, and the copy comes first. Its keys follow the knob.
    p.root->deck.go.observe([this] {
        const bool running = p_->root->deck.go.state() == app::GoState::running;
        if (running == p_->knobRan)
            return;
        p_->knobRan = running;
        if (running && p_->clipfolio)
            p_->clipfolio->runStarted();
        else if (p_->clipfolio)
            p_->clipfolio->refreshCheck();
    });
    // Each step of a run tells the copy activity the live copy speed: a copy
    // that slows while a clip-check read runs beside it stands the reads down.
    p.root->deck.go.observe([this] {
        if (p_->root->deck.go.state() == app::GoState::running)
            p_->copyActivity->noteCopySpeed(p_->root->deck.run.liveMBs.get());
    });
    // A card the verdict lets go counts on the machine's odometer; the
    // 100th, 500th and 1,000th card of a clean run from a steady source is
    // celebrated over the deck (the pointer still reaches the deck beneath).
    p.root->deck.road.runCounted.connect([this](const app::RootView::RunCount& count) {
        if (count.countsCard)
            p_->odometer->record(1, count.verifiedFiles, count.verifiedBytes);
        if (const auto milestone = app::MilestoneFanfare::milestoneFor(count.steady, p_->odometer->cardsCopied()))
            p_->deck->celebrate(*milestone, p_->scheduler, false);
    });
    // Whether a copy runs (and to which drives) is told by the intake's knob reactions.
    connect(p.deck.get(), &DeckWindow::command, this, &DeckApplication::perform);
    connect(p.panels.get(), &MainDeck::command, this, &DeckApplication::perform);
    connect(p.panels.get(), &MainDeck::clearAllRequested, this, &DeckApplication::clearKeyHeld);
    connect(p.deck.get(), &DeckWindow::clipfolioRequested, this, &DeckApplication::openClipfolio);
    p.root->undo.observe([this] { deckChanged(); });
    // Screenshot mode withholds the knob's long-service gold at once.
    connect(&app::ShowcaseState::shared(), &app::ShowcaseState::screenshotModeChanged, this, [this] { deckChanged(); });
    // CLEAR ALL's undo puts back a card and drives by its own road.
    p.root->clearAll.undone.connect([this] { deckChanged(); });

    // The scan readout follows the card road.
    p.intakeWatch.setInterval(100);
    connect(&p.intakeWatch, &QTimer::timeout, this, &DeckApplication::watchIntake);
    p.intakeWatch.start();
}

// The first-run intro, the deck's mailbox, and the quit guard every way out asks.
void DeckApplication::showIntroAndGuardQuit()
{
    Parts& p = *p_;
    const Options& o = p.options;
    // Until its questions are answered, the first-run intro stands over the
    // deck; the answer is stored and applied here, then the two cross-fade.
    if (app::FirstRunIntro::showAtLaunch(p.defaults, o.unattended)) {
        p.intro = std::make_unique<app::FirstRunIntro>(p.defaults, p.sync->inThisBuild(), [this](bool share, bool sync) {
            p_->launch->answerIntro(share, sync);
            p_->deck->dissolveIntro(4000);
        });
        // A switch the administrator forces starts where it was put.
        if (p.sync->managed())
            p.intro->setSync(p.sync->enabled());
        p.deck->showIntro(makeFirstRunIntro(*p.intro, nullptr, p.crash.available()));
    }
    app::DeckMailbox::shared().attach([this](const QString& line) { p_->deck->showNotice(line); });

    // Every way out asks the quit guard; a deferred answer quits once, later.
    // Quit Anyway stops the copy with the deck's own STOP.
    p.guard = std::make_unique<app::QuitGuard>(app::QuitGuard::Ports{
        &p.clock, &p.scheduler, &p.journal, [this] { return p_->copyActivity->isCopying(); },
        [this] { return app::ClipCheckQuestion::of(p_->root->clipCheck().activity()); },
        [this](std::function<void()> onAllDone) {
            ScanwiseActivity& reads = p_->root->clipCheck().activity();
            reads.onAllDone = std::move(onAllDone);
            reads.cancelAll();
        },
        [this] { perform(app::AppCommand::stop); },
        [this] {
            return p_->options.askQuitDuringCopy
                       ? p_->options.askQuitDuringCopy()
                       : askQuitDuringCopy(p_->deck.get(), [this] { return p_->copyActivity->isCopying(); });
        },
        [this](const app::ClipCheckQuestion& question) {
            return p_->options.askQuitDuringClipChecks ? p_->options.askQuitDuringClipChecks(question)
                                                       : askQuitDuringClipChecks(question, p_->deck.get());
        },
        [this] {
            if (p_->options.terminate)
                p_->options.terminate();
            else
                QCoreApplication::quit();
        },
        [this] { p_->root->clipCheck().stopAll(); }});
    connect(p.deck.get(), &DeckWindow::quitRequested, this, [this] { requestQuit(); });
    connect(p.deck.get(), &DeckWindow::saveDropletRequested, this, [this] { saveDroplet(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { willTerminate(); });
}


DeckApplication::~DeckApplication()
{
    finish();
    p_->intakeWatch.stop();
    // Nothing is measured or walked any more; the workers still under way
    // finish before the models they answer to go (their answers are dropped
    // with this object).
    p_->intake->drives().stopAllSpeedTests();
    p_->intake->card().cancelScan();
    // Clipfolio's decode is not waited for: it is told to stop.
    if (p_->clipfolioCheck)
        p_->clipfolioCheck->stopCheck(app::well::MediaInfoCheck::stoppedLine);
    // A worker held by a hung drive is not waited for past the bound; its
    // answer finds nothing of this deck.
    p_->background.waitForDone(10000);
    p_->owedRounds->drain();
    // The window goes before the models its places draw.
    p_->mediaInfo.reset();
    p_->clipfolio.reset();
    p_->clipfolioPicture.reset();
    p_->clipfolioCheck.reset();
    p_->feeds.reset();
    p_->panels.reset();
    p_->deck.reset();
    p_->lanes = nullptr;
    p_->startUp = nullptr;
    p_->intake = nullptr;
    p_->cardSide = nullptr;
    p_->intakeRoot = nullptr;
    p_->owedRounds = nullptr;
    p_->root = nullptr;
    // The lanes, the start-up with its mount watch, the card side, the
    // intake, the owed papers' rounds and the run road go in that order.
    p_->wiring.reset();
    BlockDeviceOpener::install(nullptr); // its descriptors close with it
}

void DeckApplication::willTerminate() { p_->guard->willTerminate(); }

DeckWindow& DeckApplication::window() { return *p_->deck; }
MainDeck& DeckApplication::panels() { return *p_->panels; }
app::DeckRoot& DeckApplication::root() { return *p_->root; }
RenamerModel& DeckApplication::naming() { return *p_->naming; }
UserDefaults& DeckApplication::defaults() { return p_->defaults; }

void DeckApplication::saveDroplet()
{
    std::optional<QString> place;
    if (p_->options.chooseDropletPlace) {
        place = p_->options.chooseDropletPlace();
    } else {
        const QString chosen = QFileDialog::getSaveFileName(
            p_->deck.get(), QStringLiteral("Save Droplet"), QDir::homePath() + QStringLiteral("/Droplet.tolvanedroplet"));
        if (!chosen.isEmpty())
            place = chosen;
    }
    if (!place)
        return;
    const QString program = p_->options.dropletProgram.isEmpty() ? QCoreApplication::applicationFilePath()
                                                                 : p_->options.dropletProgram;
    const auto saved = saveDeckAsDroplet(*p_->root, *p_->naming, p_->defaults, *place, program);
    if (saved)
        p_->root->notices.post(QStringLiteral("DROPLET SAVED · ") + QFileInfo(*saved).completeBaseName().toUpper(),
                               app::Tone::amber(), 4.0);
    else
        p_->root->notices.post(saved.error().message(), app::Tone::alarm(), 6.0);
}
app::IntakeWiring& DeckApplication::intake() { return *p_->intake; }
app::renamer::FolderBank& DeckApplication::folderBank() { return *p_->folderBank; }
RenamerModel& DeckApplication::folderNaming() { return *p_->folderNaming; }

const std::map<QString, bool>& DeckApplication::mapRoomStatus() const
{
    return p_->intakeRoot->reactions.mapRoomStatus;
}
app::MemoraSync& DeckApplication::sync() { return *p_->sync; }

bool DeckApplication::workersIdle() const
{
    return p_->background.busy() == 0;
}

app::deck::DeckSnapshot DeckApplication::snapshot() const
{
    if (p_->feeds)
        return p_->feeds->snapshot();
    app::deck::DeckSnapshot s = app::deck::snapshotOf(*p_->root, *p_->naming, p_->defaults, p_->clock.now());
    fillSnapshot(s);
    return s;
}

bool DeckApplication::eventFilter(QObject* watched, QEvent* event)
{
    if (p_->deck && watched == p_->deck.get() && event->type() == QEvent::LayoutRequest) {
        // Measured once the layout has settled, in the same turn.
        QTimer::singleShot(0, this, [this] { measureDeck(); });
    }
    return QObject::eventFilter(watched, event);
}

void DeckApplication::measureDeck()
{
    if (!p_->deck || !p_->root)
        return;
    p_->root->deckMeasured(p_->deck->sizeHint().height());
    p_->deck->fitToDeck();
}

void DeckApplication::fillSnapshot(app::deck::DeckSnapshot& s) const
{
    if (p_->wiring)
        p_->wiring->fillSnapshot(s);
}

void DeckApplication::start()
{
    Parts& p = *p_;
    // ICU finds the machine's time zone and loads its number data the first
    // time any thread writes a date, once per process; the first drive seated
    // writes one on the deck (its folder's name), which a busy machine kept
    // waiting for a tenth of a second. Written once here, away from the deck.
    p.background.start([] {
        DateText::format(QDateTime::currentDateTimeUtc(), QStringLiteral("yyyy"), QTimeZone::systemTimeZone());
    });
    // Measured before it shows, so it shows at the deck's own height.
    measureDeck();
    p.deck->show();
    p.launch->run();
    // The deck's first face, from this launch's count on.
    if (p.feeds)
        p.feeds->refresh();
    // Cards and drives mounted from now on reach the deck by themselves, and
    // papers owed to drives that were away are filed; when the mount table
    // cannot be watched the journal says so and the deck still takes what is
    // chosen or dropped.
    p.startUp->appeared();
    // Sync starts when its switch is on, and catches up whenever the
    // application comes back to the front.
    p.sync->launch();
    connect(qApp, &QGuiApplication::applicationStateChanged, p.sync.get(), [sync = p.sync.get()](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            sync->resume();
    });
    if (!p.options.launchChecks)
        return;
    // The card-history check runs off the main thread; its line and alert
    // come back to it.
    DeckWindow* deck = p.deck.get();
    app::EngineJournal* journal = &p.journal;
    const bool unattended = p.options.unattended;
    p.guardian = QThread::create([deck, journal, unattended] {
        // A copy the last quit cut off: its unfinished copies go and the run
        // is recorded, before anything else writes to the drives.
        PosixFileSystem fs;
        const auto cutOff = app::CutOffRuns::cleanUpAtLaunch(RunClaims::defaultRegistry(), fs, *journal);
        if (const auto line = app::CutOffRuns::deckLine(cutOff))
            QMetaObject::invokeMethod(deck, [l = *line] { app::DeckMailbox::shared().post(l); }, Qt::QueuedConnection);
        const auto outcome = MemoraGuardian::checkAtLaunch(FileLedger::shared(), SupportFolder::path(),
                                                           QDateTime::currentDateTimeUtc());
        const auto notice = app::AppLaunch::noticeFor(outcome);
        if (notice.banner)
            TPLog::journal(QStringLiteral("MEMORA guardian · ") + *notice.banner);
        QMetaObject::invokeMethod(deck, [deck, notice, unattended] {
            // The deck (and its ear) exists by now: the note stands its 4 s.
            if (notice.deckLine)
                app::MemoraNotes::shared().post(*notice.deckLine);
            if (notice.alert && !unattended) {
                QMessageBox box(QMessageBox::Warning, QStringLiteral("Tolvane"),
                                QStringLiteral("Tolvane's card history needs attention"), QMessageBox::Ok, deck);
                box.setInformativeText(notice.banner.value_or(notice.deckLine.value_or(QString())) +
                                       QStringLiteral("\n\nYour footage and the papers on your drives are not affected. Free some "
                                                      "space on this computer, then quit and reopen Tolvane."));
                box.exec();
            }
        }, Qt::QueuedConnection);
    });
    p.guardian->start();
}

app::QuitGuard::Answer DeckApplication::requestQuit()
{
    const auto answer = p_->guard->shouldTerminate();
    if (answer == app::QuitGuard::Answer::now) {
        if (p_->options.terminate)
            p_->options.terminate();
        else
            QCoreApplication::quit();
    }
    return answer;
}

void DeckApplication::finish()
{
    Parts& p = *p_;
    if (p.finished)
        return;
    p.finished = true;
    if (p.guardian) {
        p.guardian->wait();
        delete p.guardian;
        p.guardian = nullptr;
    }
    // The last run's papers are being filed on a worker, and their answers
    // come back through the deck's queue: both are let finish, within a
    // bound. Whatever a hung drive keeps stays owed; the next launch files it.
    // The reads that only serve the deck on screen stop first.
    p.intake->drives().stopAllSpeedTests();
    p.intake->card().cancelScan();
    p.cardSide->learner().cancel();
    p.cardSide->history().cancel();
    p.intakeRoot->review.cancel();
    QElapsedTimer waited;
    waited.start();
    while (p.background.busy() > 0 && waited.elapsed() < papersAtQuitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    if (p.background.busy() > 0)
        p.journal.line(QStringLiteral("QUIT · papers still being filed after 60 s — they stay owed and are filed "
                                      "when their drives are next mounted"));
    QCoreApplication::processEvents();
    p.owedRounds->drain();
    // A verdict text still on its way gets the time of one call to go.
    p.root->textsDrainFor(p.options.textTimeout);
    app::DeckMailbox::shared().detach();
    // The card history's records and the journal reach the disk before the
    // process ends.
    Ledger::queue().drain();
    p.journal.drain();
}

ClipfolioWindow* DeckApplication::clipfolio() const { return p_->clipfolio.get(); }

void DeckApplication::openClipfolio()
{
    showClipfolio();
    Parts& p = *p_;
    // The well's first selected clip, when it has a file; during a run the
    // window only says why it waits.
    if (WellView* well = p.panels->well()) {
        const bool running = p.root->deck.go.state() == app::GoState::running;
        if (well->requestMediaInfo(*p.mediaInfo, running) && !running && p.mediaInfo->busy()) {
            const auto clips = well->clipsInListOrder();
            const auto& selected = well->selection().selected();
            for (const MediaClip& clip : clips)
                if (selected.contains(clip.id) && clip.sourceURL) {
                    const QUrl url(*clip.sourceURL);
                    p.clipfolio->showReading(url.isLocalFile() ? url.toLocalFile() : *clip.sourceURL);
                    break;
                }
        }
    }
}

bool DeckApplication::openFiles(const QStringList& paths)
{
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        showClipfolio();
        p_->clipfolio->open(info.absoluteFilePath());
        return true;
    }
    return false;
}

void DeckApplication::showClipfolio()
{
    Parts& p = *p_;
    const bool made = !p.clipfolio;
    if (made) {
        p.clipfolioCheck = std::make_unique<app::well::MediaInfoCheck>(app::well::MediaInfoCheck::Ports{
            p.clock, *p.deckQueue, p.background, p.root->clipCheck(),
            [this] { return p_->root->deck.go.state() == app::GoState::running; }});
        p.clipfolio = std::make_unique<ClipfolioWindow>(*p.clipfolioCheck);
        p.clipfolioCheck->changed = [this] {
            if (p_->clipfolio)
                p_->clipfolio->refreshCheck();
        };
        // Escape and Ctrl+W close it; it keeps no place of its own, as each
        // opening stands it over the deck.
        keepSecondaryWindow(p.clipfolio.get(), nullptr);
        p.clipfolio->busy = [this] { return p_->mediaInfo && p_->mediaInfo->busy(); };
        p.mediaInfo = std::make_unique<app::well::MediaInfoRequest>(
            *p.deckQueue, p.background, app::well::MediaInfoRequest::clipfolioFacts(),
            [this](const app::well::MediaInfoAnswer& answer) {
                if (p_->clipfolio)
                    p_->clipfolio->showAnswer(answer);
            });
        // The preview still of each file shown, from the picon rungs.
        p.clipfolioPicture = std::make_unique<app::well::ClipfolioPicture>(
            *p.deckQueue, p.background,
            [tools = p.root->picons.tools()](const QString& path, double width) {
                return app::PiconRungs::still(path, width, tools);
            },
            [this](const QString& path, const std::optional<QImage>& picture) {
                if (p_->clipfolio)
                    p_->clipfolio->showPicture(path, picture);
            });
        p.clipfolio->wantPicture = [this](const QString& path) { p_->clipfolioPicture->show(path); };
        p.clipfolio->reveal = [this](const QString& path) {
            // The file manager may take a while to answer.
            p_->background.start([this, path] { p_->revealer.reveal(path); });
        };
        p.clipfolio->toClipboard = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
        // The desktop's own viewer stands in for a preview panel.
        p.clipfolio->quickLook = [this](const QString& path) { p_->urlOpener().open(QUrl::fromLocalFile(path)); };
        p.clipfolio->open = [this](const QString& path) {
            const bool running = p_->root->deck.go.state() == app::GoState::running;
            if (p_->mediaInfo->load(path, running) && !running)
                p_->clipfolio->showReading(path);
        };
    }
    // Every opening stands it over the deck, kept on the deck's screen.
    ClipfolioWindow::centerOnDeck(p.clipfolio.get());
    p.clipfolio->show();
    p.clipfolio->raise();
    p.clipfolio->activateWindow();
}

void DeckApplication::deckChanged()
{
    Parts& p = *p_;
    // Reading a change makes more: a new card starts the intake's reactions,
    // and the drives' review and the reactions tell the deck as they start.
    // Such a tell is read again here and the deck drawn once when all are
    // in, rather than a whole pass, drawing and all, nested inside this one
    // (a card of many files pays for each pass). The reads only follow what
    // moved, so they settle; the bound keeps a tell that never settles from
    // holding the deck.
    if (p.change != Parts::Change::idle) {
        p.changeOwed = true;
        return;
    }
    int passes = 0;
    do {
        p.change = Parts::Change::reading;
        do {
            p.changeOwed = false;
            readDeckChange();
        } while (p.changeOwed && ++passes < 8);
        p.change = Parts::Change::drawing;
        p.changeOwed = false;
        drawDeckChange();
    } while (p.changeOwed && ++passes < 8);
    p.change = Parts::Change::idle;
    p.changeOwed = false;
}

void DeckApplication::readDeckChange()
{
    p_->root->syncDeckState(app::DeckState::shared(), mountOf);
    // A card that came, went or was swapped: its picons and hover lines follow.
    p_->root->picons.sync();
    if (p_->cardSide && p_->intakeRoot)
        followFormatCheck();
    if (p_->intakeRoot)
        p_->intakeRoot->sync();
}

void DeckApplication::drawDeckChange()
{
    if (p_->panels)
        p_->panels->refreshFolded();
    if (p_->feeds)
        p_->feeds->refreshFolded();
    // After every update of the deck the window fits itself to it again.
    measureDeck();
    feedReadGlyph();
}

void DeckApplication::feedReadGlyph()
{
    if (!p_->panels || !p_->intakeRoot || !p_->cardSide)
        return;
    // The seat-time read of the card cannot be stopped; a re-test from the
    // glyph can, until it is stopped.
    const bool retesting = p_->root->view.insertReadBenching;
    ReadSpeedGlyph::State state;
    state.testing = retesting || p_->cardSide->history().insertReadBenching;
    state.stoppable = retesting && !p_->intakeRoot->speeds.speedTestFlag()->cancelled();
    state.disabled = p_->root->deck.go.state() == app::GoState::running;
    ReadSpeedGlyph* glyph = p_->panels->well()->readGlyph();
    if (!(glyph->state() == state))
        glyph->setState(state);
}

void DeckApplication::followFormatCheck()
{
    Parts& p = *p_;
    p.wiring->followFormatCheck();
    const app::CardProfileDesk& profile = p.cardSide->wiring().profile;
    app::KnobReactions& knob = p.intakeRoot->knob;
    if (!knob.showUnknownFormat || p.unknownSheet)
        return;
    if (!profile.unknownFinding) {
        knob.showUnknownFormat = false;
        return;
    }
    const app::UnknownFormatFinding finding = *profile.unknownFinding;
    QDialog* sheet = makeUnknownFormatSheet(
        finding,
        [this, finding] { sendFormatSample(finding); },
        [this] {
            if (p_->intakeRoot)
                p_->intakeRoot->knob.showUnknownFormat = false;
            if (p_->unknownSheet)
                p_->unknownSheet->deleteLater();
        },
        p.deck.get());
    sheet->setWindowModality(Qt::WindowModal);
    p.unknownSheet = sheet;
    sheet->open();
}

void DeckApplication::sendFormatSample(const app::UnknownFormatFinding& finding)
{
    Parts& p = *p_;
    // One sample at a time: a second click while one is packed does nothing.
    if (p.samplePacking)
        return;
    p.samplePacking = true;
    p.journal.line(QStringLiteral("FORMAT SAMPLE · packing a sample for ") + finding.idLine);
    p.background.start([this, finding] {
        auto outcome = UnknownFormatSentry::sendSample(finding.candidates, finding.idLine,
                                                       UnknownFormatSentry::SampleServices::standard());
        p_->deckQueue->post([this, outcome = std::move(outcome)] { formatSampleDone(outcome); });
    });
}

void DeckApplication::formatSampleDone(const UnknownFormatSentry::SampleOutcome& outcome)
{
    using Ending = UnknownFormatSentry::SampleOutcome::Ending;
    Parts& p = *p_;
    p.samplePacking = false;
    // The file manager is asked away from the deck: its answer may take a while.
    const auto reveal = [this](const QString& path) {
        p_->background.start([this, path] { p_->revealer.reveal(path); });
    };
    switch (outcome.ending) {
    case Ending::nothing:
        return;
    case Ending::packageFailed:
        p.journal.line(QStringLiteral("FORMAT SAMPLE · not made: ") + outcome.error + QStringLiteral(" — no mail offered"));
        p.root->notices.post(QStringLiteral("FORMAT SAMPLE NOT MADE — NO MAIL OFFERED"), app::Tone::amber(), 6.0);
        return;
    case Ending::archiveFailed:
        p.journal.line(QStringLiteral("FORMAT SAMPLE · not zipped: ") + outcome.error + QStringLiteral(" — the folder stays at ")
                       + outcome.folder + QStringLiteral("; no mail offered"));
        p.root->notices.post(QStringLiteral("SAMPLE NOT ZIPPED — FOLDER KEPT ON THE DESKTOP"), app::Tone::amber(), 6.0);
        reveal(outcome.folder);
        return;
    case Ending::ready:
        break;
    }
    if (!outcome.draft)
        return;
    const UnknownFormatSentry::MailDraft draft = *outcome.draft;
    p.journal.line(QStringLiteral("FORMAT SAMPLE · ") + outcome.archive + QStringLiteral(" checked; mail draft to ") + draft.to);
    p.mail.composeThen(draft.to, draft.subject, draft.body, {draft.attachment}, [this, draft, reveal](bool taken) {
        if (taken)
            return;
        p_->journal.line(QStringLiteral("FORMAT SAMPLE · no mail program took the draft — the archive is shown instead"));
        reveal(draft.attachment);
    });
}

void DeckApplication::watchIntake()
{
    Parts& p = *p_;
    p.wiring->followScan();
    p.root->syncDeckState(app::DeckState::shared(), mountOf);
    feedReadGlyph();
}

void DeckApplication::loadSource(const QStringList& paths)
{
    // A droplet dropped on the deck is a set-up, not footage: it runs in a
    // process of its own, never on top of this deck.
    for (const QString& path : paths)
        if (path.endsWith(QStringLiteral(".tolvanedroplet"))) {
            p_->root->notices.post(QStringLiteral("A DROPLET OPENS ON ITS OWN · QUIT TOLVANE, THEN OPEN IT"),
                                   app::Tone::amber(), 4.0);
            return;
        }
    // One folder is walked under the whole-drive watch; anything else joins
    // the files already on the deck. The card road refuses during a run and
    // a source that holds or lies in a copy's folder.
    p_->intake->card().loadSource(paths);
    watchIntake();
    deckChanged();
}

void DeckApplication::seatDestination(int slot, const QString& folder)
{
    p_->lanes->dropDriveOnLane(folder, slot);
    deckChanged();
}

void DeckApplication::clearPresetThen(const std::function<void()>& clear)
{
    // The preset goes with the same CLEAR ALL, and its journal line is
    // written once, by the card side.
    p_->cardSide->clearCardPreset(QStringLiteral("CLEAR ALL"));
    p_->cardSide->history().cancel();
    clear();
    deckChanged();
}

void DeckApplication::clearKeyHeld()
{
    if (p_->root->deck.go.state() == app::GoState::running || !p_->root->clearAll.hasClearAllWork()) {
        p_->root->clearKeyHeld();
        deckChanged();
        return;
    }
    clearPresetThen([this] { p_->root->clearAll.clearAll(); });
}

void DeckApplication::wholeDriveAnyway()
{
    p_->root->wholeDrive.copyAnyway();
    deckChanged();
}

void DeckApplication::wholeDriveCancel()
{
    p_->root->wholeDrive.cancel();
    p_->intake->card().dismissDriveWarning();
    deckChanged();
}

void DeckApplication::perform(app::AppCommand command)
{
    Parts& p = *p_;
    const bool running = p.root->deck.go.state() == app::GoState::running;
    switch (command) {
    case app::AppCommand::chooseSource:
        if (p.intake->card().sourceChoiceAllowed())
            p.panels->chooseSource();
        break;
    case app::AppCommand::chooseDest1:
    case app::AppCommand::chooseDest2:
        if (running)
            p.root->notices.post(app::CardIntake::duringRunNotice, app::Tone::amber(), 4.0);
        else
            p.panels->chooseDestination(command == app::AppCommand::chooseDest1 ? 1 : 2);
        break;
    case app::AppCommand::clearDest1:
    case app::AppCommand::clearDest2:
    case app::AppCommand::clearDests:
        if (running) {
            p.root->notices.post(app::CardIntake::duringRunNotice, app::Tone::amber(), 4.0);
            break;
        }
        if (command == app::AppCommand::clearDests)
            p.lanes->clearDestinations();
        else
            p.lanes->clearLaneByHand(command == app::AppCommand::clearDest1 ? 0 : 1);
        break;
    case app::AppCommand::testSpeeds:
        // The card first, then the seated copies in slot order, one at a
        // time; nothing, and nothing said, while the knob runs.
        if (!running)
            p.intakeRoot->perform(command);
        break;
    case app::AppCommand::openReports: {
        // The folder of the last run's papers on the first drive that has them.
        std::optional<QString> paper = p.root->deck.run.reportURL.get();
        if (!paper && !p.root->deck.run.receiptURLs.get().empty())
            paper = p.root->deck.run.receiptURLs.get().front();
        if (paper)
            p.opener.open(QUrl::fromLocalFile(QFileInfo(*paper).absolutePath()));
        break;
    }
    case app::AppCommand::clear:
        // CLEAR during a scan ends the scan as well; at rest the card-type
        // preset goes with the card.
        if (!running) {
            if (p.intake->card().scanning)
                p.intake->card().cancelScan();
            p.cardSide->clearCardPreset(QStringLiteral("CLEAR"));
        }
        p.root->perform(command);
        break;
    case app::AppCommand::newSession:
        if (running)
            p.root->perform(command);
        else
            clearPresetThen([this] { p_->root->clearAll.newSession(); });
        break;
    default:
        p.root->perform(command);
        break;
    }
    deckChanged();
}

} // namespace tolvane::ui
