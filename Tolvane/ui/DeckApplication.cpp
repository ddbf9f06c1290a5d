#include "ui/DeckApplication.h"

#include "app/AppLaunch.h"
#include "app/CopyActivity.h"
#include "app/CutOffRuns.h"
#include "app/DeckMailbox.h"
#include "app/DeckState.h"
#include "app/FirstRunIntro.h"
#include "app/MemoraNotes.h"
#include "app/QtPorts.h"
#include "app/SettingsModel.h"
#include "app/SupportReport.h"
#include "app/ThemeManager.h"
#include "app/deck/DeckSpine.h"
#include "app/deck/LaneActions.h"
#include "app/deck/DeckCardSide.h"
#include "ui/DeckFeeds.h"
#include "app/intake/IntakeRoot.h"
#include "app/intake/IntakeWiring.h"
#include "app/run/DeckRoot.h"
#include "app/run/QtRunPorts.h"
#include "copy/FileSystem.h"
#include "copy/LocalCopyEngine.h"
#include "copy/RunClaims.h"
#include "foundation/PathText.h"
#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"
#include "foundation/UserDefaults.h"
#include "foundation/VolumeFacts.h"
#include "history/FileLedger.h"
#include "history/MemoraGuardian.h"
#include "linux/LinuxServices.h"
#include "linux/UDisksBlockOpener.h"
#include "look/ShippedFonts.h"
#include "naming/RenamerModel.h"
#include "recognition/CameraDetect.h"
#include "scan/SourceScan.h"
#include "ui/LaneView.h"
#include "ui/MainDeck.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <map>
#include <mutex>

namespace tolvane::ui {

namespace {

// A drop of loose files (or of several items) is scanned as one drop with
// the earlier drop's files first. The card road scans by one root; such a
// drop goes to it under a token that the scan below trades for the items.
class DropRequests {
public:
    struct Request {
        QStringList urls;
        std::map<QString, QString> rels;
        QStringList emptyFolders;
    };
    static bool isToken(const QString& root) { return root.startsWith(prefix()); }
    QString put(Request request)
    {
        const QString token = prefix() + QUuid::createUuid().toString(QUuid::WithoutBraces);
        std::lock_guard guard(lock_);
        requests_[token] = std::move(request);
        return token;
    }
    std::optional<Request> take(const QString& token)
    {
        std::lock_guard guard(lock_);
        const auto it = requests_.find(token);
        if (it == requests_.end())
            return std::nullopt;
        Request r = std::move(it->second);
        requests_.erase(it);
        return r;
    }

private:
    static QString prefix() { return QStringLiteral("\x01tolvane-drop:"); }
    std::mutex lock_;
    std::map<QString, Request> requests_;
};

// A path as given, with its links resolved; unchanged when that fails.
QString resolved(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

struct DeckApplication::Parts {
    explicit Parts(const Options& o)
        : options(o)
        , defaults(o.defaults ? *o.defaults : UserDefaults::standard())
        , notifier(opener)
    {
    }

    Options options;
    UserDefaults& defaults;
    app::SystemClock clock;
    app::QtScheduler scheduler;
    app::EngineJournal journal;
    linuxdesk::XdgOpener opener;
    linuxdesk::XdgMail mail;
    linuxdesk::FileManagerRevealer revealer;
    linuxdesk::NoCrashReporter crash;
    linuxdesk::NoUpdater updater;
    linuxdesk::LogindInhibitor inhibitor;
    linuxdesk::DBusNotifier notifier;
    std::unique_ptr<app::AppLaunch> launch;
    std::unique_ptr<app::ThemeManager> theme;
    std::unique_ptr<app::SupportReportSender> reportSender;
    std::unique_ptr<app::OdometerStore> odometer;
    std::unique_ptr<DeckWindow> deck;
    std::unique_ptr<app::CopyActivity> copyActivity;
    std::unique_ptr<app::QtMainQueue> deckQueue;
    app::PoolBackground background;
    app::MachineVolumeFacts volumes;
    std::unique_ptr<app::LedgerRunHistory> runHistory;
    std::unique_ptr<app::DiskServiceEject> ejector;
    app::MachineDrivePresence drivePresence;
    std::unique_ptr<RenamerModel> naming;
    std::unique_ptr<app::DeckRoot> root;
    std::shared_ptr<DropRequests> drops = std::make_shared<DropRequests>();
    // The card road and drive seating with the live card watch, the review
    // of seated drives, the deck's reactions and sounds.
    std::unique_ptr<app::IntakeRoot> intakeRoot;
    app::IntakeWiring* intake = nullptr;
    // The card's profile, its card-history check and the learn walks.
    std::unique_ptr<app::deck::DeckCardSide> cardSide;
    std::optional<QUuid> profiledCard;
    std::unique_ptr<app::deck::LaneActions> lanes;
    std::unique_ptr<MainDeck> panels;
    // The watches that keep the lanes true: the seated drives' room, the
    // remembered drives of an empty lane, drive health.
    std::unique_ptr<DeckWidgetFeeds> feeds;
    std::unique_ptr<app::FirstRunIntro> intro;
    std::unique_ptr<app::QuitGuard> guard;
    QThread* guardian = nullptr;
    QTimer intakeWatch;
    bool wasScanning = false;
};

DeckApplication::DeckApplication(Options options, QObject* parent)
    : QObject(parent)
    , p_(std::make_unique<Parts>(options))
{
    Parts& p = *p_;
    // A read-back on a drive served by a driver program reaches the device
    // through the desktop's disk service when the device node refuses the user.
    BlockDeviceOpener::install(std::make_shared<linuxdesk::UDisksBlockOpener>());
    const QString dataRoot = options.dataRoot.isEmpty()
                                 ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                 : options.dataRoot;
    p.launch = std::make_unique<app::AppLaunch>(
        app::AppLaunch::Ports{&p.defaults, &p.journal, &p.updater, &p.crash, dataRoot, nullptr});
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
                             p.odometer.get(), [this] { p_->launch->applyCrashReportChoice(); }});
    p.deck->setCloseAsksToQuit(true);

    // Whether a copy runs: keeps the machine awake and makes quitting ask.
    p.copyActivity = std::make_unique<app::CopyActivity>(p.clock, p.journal, p.inhibitor);

    // The deck's models, kept as long as the deck: the run road with the
    // copy engine, the notice line, CLEAR ALL with its Undo, and the intake
    // that seats cards and drives. The places draw them and hand every press
    // back here.
    // Answers from the workers come back to this object, which outlives them.
    p.deckQueue = std::make_unique<app::QtMainQueue>(this);
    p.runHistory = std::make_unique<app::LedgerRunHistory>(FileLedger::shared());
    p.ejector = std::make_unique<app::DiskServiceEject>(p.background);
    RenamerEnvironment namingEnvironment;
    namingEnvironment.defaults = &p.defaults;
    p.naming = std::make_unique<RenamerModel>(namingEnvironment);
    app::WholeDriveAlert::Intake wholeDriveIntake{
        [this](const QString& folder) {
            if (p_->intake->card().scanning)
                return false;
            p_->intake->card().beginScan(false, [](const SourceCard&) { return true; }, folder);
            return true;
        },
        [this] { p_->root->deck.settleAfterRun(); },
        [this] { p_->intake->card().refreshDeck(); },
        {},
    };
    p.root = std::make_unique<app::DeckRoot>(
        app::DeckRoot::Machine{p.clock, p.scheduler, p.journal, *p.deckQueue, p.background, p.volumes, *p.runHistory,
                               p.notifier, p.defaults, *p.ejector, p.drivePresence, options.owedFolder},
        *p.naming, LocalCopyEngine::create(), std::move(wholeDriveIntake));
    app::RootView& deck = p.root->deck;

    app::CardIntake::Probes cardProbes = app::CardIntake::Probes::system();
    cardProbes.scan = [drops = p.drops](const QString& root, const std::function<void(qint64)>& progress,
                                        const std::function<bool()>& keepGoing) {
        if (DropRequests::isToken(root)) {
            auto request = drops->take(root);
            if (!request)
                return SourceCard();
            return SourceScan::scanDrop(request->urls, request->rels, request->emptyFolders, progress, keepGoing);
        }
        return SourceScan::scan(root, progress, keepGoing);
    };
    auto cardIntake = std::make_unique<app::CardIntake>(app::CardDeck{deck.card, deck.copies, deck.go}, *p.deckQueue,
                                                        p.background, p.root->notices, p.journal, cardProbes);
    auto driveIntake = options.driveLimits
                           ? std::make_unique<app::DriveIntake>(app::IntakeDeck{deck.copies, deck.card, deck.go},
                                                                *p.deckQueue, p.background, p.root->notices, p.journal,
                                                                app::DriveIntake::Probes::system(), *options.driveLimits)
                           : std::make_unique<app::DriveIntake>(app::IntakeDeck{deck.copies, deck.card, deck.go},
                                                                *p.deckQueue, p.background, p.root->notices, p.journal);
    // The card side hooks the card road first; the intake's reactions wrap
    // its history check after it.
    p.cardSide = std::make_unique<app::deck::DeckCardSide>(
        *cardIntake,
        app::deck::DeckCardSide::Fields{deck.card, p.root->view.presetKind, p.root->view.presetWord,
                                        p.root->view.unwrapPreset, p.root->view.unwrapKeep},
        app::deck::DeckCardSide::Machine{*p.deckQueue, p.background, p.root->notices, p.journal, p.defaults, *p.naming},
        app::CardHistoryCheck::Services::system(), app::MemoraLearner::Services::system());
    cardIntake->cardSeated = [this, profiled = std::move(cardIntake->cardSeated)] {
        p_->profiledCard = p_->root->deck.card ? std::optional(p_->root->deck.card->id) : std::nullopt;
        if (profiled)
            profiled();
    };
    // A run begins: a learn walk on the drives stops; it walks again the next
    // time its drive is seated.
    deck.runBegins = [this, begins = std::move(deck.runBegins)] {
        if (begins)
            begins();
        if (p_->cardSide)
            p_->cardSide->learner().cancel();
    };
    p.intakeRoot = std::make_unique<app::IntakeRoot>(
        *p.root,
        app::IntakeRoot::Machine{p.clock, p.scheduler, p.journal, *p.deckQueue, p.background, p.defaults,
                                 p.copyActivity.get(), &FileLedger::shared()},
        std::move(cardIntake), std::move(driveIntake), [this] { deckChanged(); });
    p.intake = &p.intakeRoot->wiring;
    p.intake->drives().cardFolderName = [this]() -> QString {
        const auto& card = p_->root->deck.card;
        return card ? p_->naming->cardFolderName(card->name, false) : QString();
    };

    // The lanes' actions: seat through drive intake, clear, eject away from
    // the deck, stop a drive's speed test; all refused while the knob runs.
    app::deck::LaneActions::Hooks laneHooks;
    laneHooks.seat = [this](DestinationDrive drive, int role) {
        if (!drive.volumeURL)
            drive.volumeURL = drive.path;
        p_->intake->drives().seatDestination(std::move(drive), role);
    };
    laneHooks.stopDriveTests = [this](const QUuid& id) { p_->intake->drives().stopDriveSpeedTest(id); };
    laneHooks.stopAllTests = [this] { p_->intake->drives().stopAllSpeedTests(); };
    p.lanes = std::make_unique<app::deck::LaneActions>(app::deck::LaneActions::Deck{deck.copies, deck.go},
                                                       std::move(laneHooks), p.root->notices, *p.ejector, *p.deckQueue);
    p.lanes->changed = [this] {
        // With no drive left, the knob has nothing to arm for.
        const auto& copies = p_->root->deck.copies;
        const bool anyCopy = std::any_of(copies.begin(), copies.end(), [](const auto& c) { return c.has_value(); });
        if (!anyCopy && p_->root->deck.go.state() == app::GoState::armed)
            p_->root->deck.go.reset();
        deckChanged();
    };

    p.panels = std::make_unique<MainDeck>(*p.root, MainDeck::Hands{p.clock, p.scheduler, p.defaults, p.naming.get()});
    DeckIntents intents;
    intents.loadSource = [this](const QStringList& paths) { loadSource(paths); };
    intents.seatDestination = [this](int slot, const QString& folder) { seatDestination(slot, folder); };
    intents.clearLane = [this](int slot) { p_->lanes->clearLaneByHand(slot - 1); };
    intents.ejectLane = [this](int slot) { p_->lanes->ejectLaneDrive(slot - 1); };
    intents.laneEjecting = [this](int slot) { return p_->lanes->ejecting(slot - 1); };
    intents.retestLane = [this](int slot) { p_->intake->drives().retestDriveSpeed(slot); };
    intents.stopLaneTest = [this](int slot) { p_->lanes->stopLaneSpeedTest(slot - 1); };
    intents.clearPreset = [this] {
        p_->root->view.presetKind.reset();
        p_->root->view.presetWord.clear();
    };
    intents.pickCardKind = [this](const QString& kind) {
        if (p_->root->deck.card) {
            p_->root->deck.cardKindWord = kind.toUpper();
            p_->naming->setCardKindWord(kind);
        } else {
            p_->root->view.presetKind = kind;
        }
    };
    intents.pickRoleWord = [this](const QString& word) {
        if (p_->root->deck.card)
            p_->naming->setCardRoleWord(word);
        else
            p_->root->view.presetWord = word;
    };
    intents.toggleUnwrap = [this] {
        app::RootView& d = p_->root->deck;
        const auto flags = app::toggledUnwrap({d.unwrapOn, p_->root->view.unwrapPreset, p_->root->view.unwrapKeep},
                                              d.card.has_value());
        d.unwrapOn = flags.unwrapOn;
        p_->root->view.unwrapPreset = flags.unwrapPreset;
        p_->root->view.unwrapKeep = flags.unwrapKeep;
    };
    intents.toggleScanwise = [this] {
        app::DeckSwitches switches(p_->defaults);
        switches.set("scanwise", !switches.scanwise());
    };
    intents.openArc = [this] { p_->deck->sizer().setSize(app::DeckSizer::Size::arc); };
    intents.arcShown = [this] { return p_->deck->sizer().size() == app::DeckSizer::Size::arc; };
    p.panels->setIntents(std::move(intents));
    // The header and the well keep the panels' own words and marks.
    p.feeds = std::make_unique<DeckWidgetFeeds>(
        *p.root,
        DeckWidgetFeeds::Ports{p.clock, p.scheduler, p.journal, *p.deckQueue, p.background, p.volumes, p.defaults,
                               *p.naming, &p.opener, p.odometer.get()},
        DeckWidgetFeeds::Widgets{nullptr, {p.panels->lane(1), p.panels->lane(2), p.panels->lane(3)}, nullptr});
    p.deck->hostPanels(
        p.panels->header(), p.panels->lower(),
        [this](const QString& line) { p_->root->notices.post(line, app::Tone::amber(), 4.0); }, p.panels->mini());
    p.deck->setUndo(&p.root->undo);

    deck.go.observe([this] { deckChanged(); });
    // Whether a copy runs (and to which drives) is told by the intake's knob reactions.
    connect(p.deck.get(), &DeckWindow::command, this, &DeckApplication::perform);
    connect(p.panels.get(), &MainDeck::command, this, &DeckApplication::perform);
    connect(p.panels.get(), &MainDeck::clearAllRequested, this, [this] {
        p_->root->clearKeyHeld();
        deckChanged();
    });
    p.root->undo.observe([this] { deckChanged(); });
    p.root->clearAll.undone = [this] { deckChanged(); };

    // The intake writes the deck's fields from its own posts; the deck
    // state, the scan readout and the whole-drive question follow here.
    p.intakeWatch.setInterval(100);
    connect(&p.intakeWatch, &QTimer::timeout, this, &DeckApplication::watchIntake);
    p.intakeWatch.start();

    // Until its questions are answered, the first-run intro stands over the
    // deck; the answer is stored and applied here, then the two cross-fade.
    if (app::FirstRunIntro::showAtLaunch(p.defaults, options.unattended)) {
        p.intro = std::make_unique<app::FirstRunIntro>(p.defaults, false, [this](bool share, bool sync) {
            p_->launch->answerIntro(share, sync);
            p_->deck->dissolveIntro(4000);
        });
        p.deck->showIntro(makeFirstRunIntro(*p.intro));
    }
    app::DeckMailbox::shared().attach([this](const QString& line) { p_->deck->showNotice(line); });

    // Every way out asks the quit guard; a deferred answer quits once, later.
    p.guard = std::make_unique<app::QuitGuard>(app::QuitGuard::Ports{
        &p.clock, &p.scheduler, &p.journal, [this] { return p_->copyActivity->isCopying(); }, [] { return 0; }, {}, {},
        [this] { return askQuitDuringCopy(p_->deck.get()); },
        [this](int checks) { return askQuitDuringClipChecks(checks, p_->deck.get()); },
        [] { QCoreApplication::quit(); }});
    connect(p.deck.get(), &DeckWindow::quitRequested, this, [this] { requestQuit(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { p_->guard->willTerminate(); });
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
    QThreadPool::globalInstance()->waitForDone();
    // The window goes before the models its places draw.
    p_->feeds.reset();
    p_->panels.reset();
    p_->deck.reset();
    p_->lanes.reset();
    p_->intake = nullptr;
    p_->cardSide.reset();
    p_->intakeRoot.reset();
    p_->root.reset();
    BlockDeviceOpener::install(nullptr); // its descriptors close with it
}

DeckWindow& DeckApplication::window() { return *p_->deck; }
MainDeck& DeckApplication::panels() { return *p_->panels; }
app::DeckRoot& DeckApplication::root() { return *p_->root; }
app::IntakeWiring& DeckApplication::intake() { return *p_->intake; }

void DeckApplication::start()
{
    Parts& p = *p_;
    p.deck->show();
    p.launch->run();
    // Cards and drives mounted from now on reach the deck by themselves; when
    // the mount table cannot be watched the journal says so and the deck
    // still takes what is chosen or dropped.
    p.intakeRoot->start();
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
    if (answer == app::QuitGuard::Answer::now)
        QCoreApplication::quit();
    return answer;
}

void DeckApplication::finish()
{
    Parts& p = *p_;
    if (p.guardian) {
        p.guardian->wait();
        delete p.guardian;
        p.guardian = nullptr;
    }
    app::DeckMailbox::shared().detach();
    p.journal.drain();
}

void DeckApplication::deckChanged()
{
    p_->root->syncDeckState(app::DeckState::shared(), [](const QString& folder) -> std::optional<QString> {
        if (const auto mount = VolumeFactsReader::system().mountFor(folder))
            return mount->mountPoint;
        return std::nullopt;
    });
    // A card that left or came back by another road than the card road's
    // (CLEAR, CLEAR ALL, its undo, an unmount): the profile follows.
    if (p_->cardSide) {
        const auto& card = p_->root->deck.card;
        const std::optional<QUuid> id = card ? std::optional(card->id) : std::nullopt;
        if (id != p_->profiledCard) {
            p_->profiledCard = id;
            p_->cardSide->cardChanged();
        }
    }
    if (p_->intakeRoot)
        p_->intakeRoot->sync();
    if (p_->panels)
        p_->panels->refresh();
    if (p_->feeds)
        p_->feeds->refresh();
}

void DeckApplication::watchIntake()
{
    Parts& p = *p_;
    app::CardIntake& card = p.intake->card();
    if (p.root->view.scanning.get() != card.scanning)
        p.root->view.scanning.set(card.scanning);
    if (p.root->view.scanCount.get() != card.scanCount)
        p.root->view.scanCount.set(card.scanCount);
    if (p.wasScanning && !card.scanning)
        p.root->wholeDrive.scanEnded();
    p.wasScanning = card.scanning;
    // A finished scan the card road held back as a whole drive: the deck's
    // alert asks, and seats it only on "Copy + Verify Anyway".
    if (card.showDriveWarning && card.pendingCard) {
        SourceCard held = std::move(*card.pendingCard);
        card.pendingCard.reset();
        card.showDriveWarning = false;
        if (!p.root->wholeDrive.holdFinishedScan(held)) {
            card.pendingCard = std::move(held);
            card.seatPendingCard();
        }
    }
    p.root->syncDeckState(app::DeckState::shared(), [](const QString& folder) -> std::optional<QString> {
        if (const auto mount = VolumeFactsReader::system().mountFor(folder))
            return mount->mountPoint;
        return std::nullopt;
    });
}

void DeckApplication::loadSource(const QStringList& given)
{
    Parts& p = *p_;
    app::RootView& deck = p.root->deck;
    if (deck.go.state() == app::GoState::running) {
        p.root->notices.post(app::cantAddDuringRun, app::Tone::amber(), 4.0);
        return;
    }
    if (given.isEmpty())
        return;
    deck.settleAfterRun();
    QStringList paths;
    for (const QString& path : given)
        paths << resolved(path);
    const bool fresh = paths.size() == 1 && QFileInfo(paths.front()).isDir();
    auto accept = [](const SourceCard&) { return true; };
    if (fresh) {
        p.intake->card().beginScan(true, accept, paths.front());
    } else {
        // Loose files and several items join the files already on the deck.
        DropRequests::Request request;
        if (deck.card && deck.card->sourceFiles) {
            request.urls = *deck.card->sourceFiles;
            request.rels = deck.card->sourceRels;
            request.emptyFolders = deck.card->emptyFolderRels;
        }
        request.urls += paths;
        p.intake->card().beginScan(true, accept, p.drops->put(std::move(request)));
    }
    watchIntake();
    p.panels->refresh();
}

void DeckApplication::seatDestination(int slot, const QString& folder)
{
    p_->lanes->dropDriveOnLane(folder, slot);
    deckChanged();
}

void DeckApplication::perform(app::AppCommand command)
{
    Parts& p = *p_;
    switch (command) {
    case app::AppCommand::chooseSource:
        p.panels->chooseSource();
        break;
    case app::AppCommand::chooseDest1:
        p.panels->chooseDestination(1);
        break;
    case app::AppCommand::chooseDest2:
        p.panels->chooseDestination(2);
        break;
    case app::AppCommand::clearDest1:
    case app::AppCommand::clearDest2:
    case app::AppCommand::clearDests:
        if (p.root->deck.go.state() == app::GoState::running) {
            p.root->notices.post(app::cantAddDuringRun, app::Tone::amber(), 4.0);
            break;
        }
        if (command == app::AppCommand::clearDests)
            p.lanes->clearDestinations();
        else
            p.lanes->clearLaneByHand(command == app::AppCommand::clearDest1 ? 0 : 1);
        break;
    case app::AppCommand::testSpeeds:
        // The card first, then the seated copies in slot order, one at a time.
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
        // CLEAR during a scan ends the scan as well.
        if (p.intake->card().scanning)
            p.intake->card().cancelScan();
        p.root->perform(command);
        break;
    default:
        p.root->perform(command);
        break;
    }
    deckChanged();
}

} // namespace tolvane::ui
