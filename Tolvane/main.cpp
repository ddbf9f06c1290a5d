// The Tolvane desktop application.
#include "app/AppLaunch.h"
#include "app/CopyActivity.h"
#include "app/CutOffRuns.h"
#include "app/DeckMailbox.h"
#include "app/DeckState.h"
#include "app/FirstRunIntro.h"
#include "app/MemoraNotes.h"
#include "app/QtPorts.h"
#include "app/QuitGuard.h"
#include "app/SettingsModel.h"
#include "app/SupportReport.h"
#include "app/ThemeManager.h"
#include "app/run/DeckRoot.h"
#include "app/run/QtRunPorts.h"
#include "copy/LocalCopyEngine.h"
#include "foundation/VolumeFacts.h"
#include "naming/RenamerModel.h"
#include "ui/MainDeck.h"
#include "copy/FileSystem.h"
#include "copy/RunClaims.h"
#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"
#include "foundation/UserDefaults.h"
#include "history/FileLedger.h"
#include "history/MemoraGuardian.h"
#include "linux/LinuxServices.h"
#include "look/ShippedFonts.h"
#include "ui/Windows.h"
#include <QApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMessageBox>
#include <QPainter>
#include <QSessionManager>
#include <QSvgRenderer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

using namespace tolvane;

namespace {
// One Tolvane per user: a second start hands over to the first and leaves.
bool handOverToRunningInstance(QLockFile& lock, const QString& socketName) {
    if (lock.tryLock(100))
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketName);
    if (socket.waitForConnected(500)) {
        socket.write("raise\n");
        socket.waitForBytesWritten(500);
        return true;
    }
    // The holder has gone without removing its lock: take it over.
    lock.removeStaleLockFile();
    return !lock.tryLock(100);
}
} // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setApplicationVersion(QStringLiteral(TOLVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("app.tolvane.Tolvane"));
    QApplication::setQuitOnLastWindowClosed(false);
    {
        // The mark for window lists and task bars where no icon theme has it.
        QSvgRenderer mark(QStringLiteral(":/app.tolvane.Tolvane.svg"));
        QPixmap pixmap(256, 256);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        mark.render(&painter);
        painter.end();
        QApplication::setWindowIcon(QIcon(pixmap));
    }

    // "--screenshots DIR": draws every window into DIR as PNG and leaves
    // (used by scripts/screenshots under a virtual display).
    if (const qsizetype i = QCoreApplication::arguments().indexOf(QStringLiteral("--screenshots")); i > 0)
        return ui::writeScreenshots(QCoreApplication::arguments().value(i + 1, QStringLiteral("screenshots")));

    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QDir().mkpath(runtime);
    QLockFile lock(runtime + QStringLiteral("/tolvane.lock"));
    const QString socketName = QStringLiteral("tolvane-") + qEnvironmentVariable("USER", QStringLiteral("user"));
    if (handOverToRunningInstance(lock, socketName))
        return 0;

    app::SystemClock clock;
    app::QtScheduler scheduler;
    app::EngineJournal journal;
    linuxdesk::XdgOpener opener;
    linuxdesk::XdgMail mail;
    linuxdesk::FileManagerRevealer revealer;
    linuxdesk::NoCrashReporter crash;
    linuxdesk::NoUpdater updater;
    linuxdesk::LogindInhibitor inhibitor;
    linuxdesk::DBusNotifier notifier(opener);
    UserDefaults& defaults = UserDefaults::standard();

    const QString dataRoot = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    app::AppLaunch launch({&defaults, &journal, &updater, &crash, dataRoot, nullptr});
    app::ThemeManager theme(defaults);
    look::registerShippedFonts();
    launch.restoreFirstRunSnapshot();
    qapp.setFont(look::bundledFont(QStringLiteral("Archivo-Regular"), 13));

    // "Send a Report…": built on a low-priority thread, the mail draft opened
    // back on the main thread.
    app::SupportReportSender reportSender({[](std::function<void()> work, std::function<void()> done) {
                                               QThread* t = QThread::create(std::move(work));
                                               QObject::connect(t, &QThread::finished, qApp, [t, done] {
                                                   t->deleteLater();
                                                   done();
                                               });
                                               t->start(QThread::LowPriority);
                                           },
                                           [] { return app::SupportReport::Sources::standard(QDateTime::currentDateTimeUtc()); },
                                           &mail, &revealer, &opener});
    app::OdometerStore odometer(defaults);
    ui::DeckWindow deck(app::DeckState::shared(), {&opener, &mail, &updater, &crash, [&reportSender] { reportSender.send(); },
                                                   &defaults, &odometer, [&launch] { launch.applyCrashReportChoice(); }});
    deck.setCloseAsksToQuit(true);

    // Whether a copy runs: keeps the machine awake and makes quitting ask.
    app::CopyActivity copyActivity(clock, journal, inhibitor);

    // The deck's models, kept as long as the deck: the run road with the
    // copy engine, the notice line, CLEAR ALL with its Undo. The panels draw
    // them and hand every press back here.
    app::QtMainQueue deckQueue(&deck);
    app::PoolBackground background;
    app::MachineVolumeFacts volumes;
    app::LedgerRunHistory runHistory(FileLedger::shared());
    app::DiskServiceEject ejector(background);
    app::MachineDrivePresence drivePresence;
    RenamerEnvironment namingEnvironment;
    namingEnvironment.defaults = &defaults;
    RenamerModel naming(namingEnvironment);
    app::DeckRoot deckRoot({clock, scheduler, journal, deckQueue, background, volumes, runHistory, notifier, defaults,
                            ejector, drivePresence},
                           naming, LocalCopyEngine::create());
    ui::MainDeck panels(deckRoot);
    deck.hostPanels(panels.header(), panels.lower(),
                    [&deckRoot](const QString& line) { deckRoot.notices.post(line, app::Tone::amber(), 4.0); });
    deck.setUndo(&deckRoot.undo);
    auto deckChanged = [&deckRoot, &panels] {
        deckRoot.syncDeckState(app::DeckState::shared(), [](const QString& folder) -> std::optional<QString> {
            if (const auto mount = VolumeFactsReader::system().mountFor(folder))
                return mount->mountPoint;
            return std::nullopt;
        });
        panels.refresh();
    };
    deckRoot.deck.go.observe(deckChanged);
    deckRoot.deck.go.observe([&copyActivity, &deckRoot] {
        copyActivity.setCopying(deckRoot.deck.go.state() == app::GoState::running);
    });
    auto perform = [&deckRoot, deckChanged](app::AppCommand command) {
        deckRoot.perform(command);
        deckChanged();
    };
    QObject::connect(&deck, &ui::DeckWindow::command, &deck, perform);
    QObject::connect(&panels, &ui::MainDeck::command, &deck, perform);
    QObject::connect(&panels, &ui::MainDeck::clearAllRequested, &deck, [&deckRoot, deckChanged] {
        deckRoot.clearKeyHeld();
        deckChanged();
    });
    deckRoot.undo.observe([deckChanged] { deckChanged(); });
    deckRoot.clearAll.undone = deckChanged;

    // Until its questions are answered, the first-run intro stands over the
    // deck; the answer is stored and applied here, then the two cross-fade.
    const bool unattended = app::AppLaunch::unattended(QCoreApplication::arguments());
    std::unique_ptr<app::FirstRunIntro> intro;
    if (app::FirstRunIntro::showAtLaunch(defaults, unattended)) {
        intro = std::make_unique<app::FirstRunIntro>(defaults, false, [&launch, &deck](bool share, bool sync) {
            launch.answerIntro(share, sync);
            deck.dissolveIntro(4000);
        });
        deck.showIntro(ui::makeFirstRunIntro(*intro));
    }
    app::DeckMailbox::shared().attach([&deck](const QString& line) { deck.showNotice(line); });

    QLocalServer server;
    QLocalServer::removeServer(socketName);
    server.listen(socketName);
    QObject::connect(&server, &QLocalServer::newConnection, &deck, [&] {
        while (auto* s = server.nextPendingConnection()) {
            s->deleteLater();
            deck.show();
            deck.raise();
            deck.activateWindow();
        }
    });

    deck.show();
    launch.run();

    // The card-history check runs off the main thread; its line and alert
    // come back to it.
    QThread* guardian = QThread::create([&deck, &journal, unattended] {
        // A copy the last quit cut off: its unfinished copies go and the run
        // is recorded, before anything else writes to the drives.
        PosixFileSystem fs;
        const auto cutOff = app::CutOffRuns::cleanUpAtLaunch(RunClaims::defaultRegistry(), fs, journal);
        if (const auto line = app::CutOffRuns::deckLine(cutOff))
            QMetaObject::invokeMethod(&deck, [l = *line] { app::DeckMailbox::shared().post(l); }, Qt::QueuedConnection);
        const auto outcome = MemoraGuardian::checkAtLaunch(FileLedger::shared(), SupportFolder::path(),
                                                           QDateTime::currentDateTimeUtc());
        const auto notice = app::AppLaunch::noticeFor(outcome);
        if (notice.banner)
            TPLog::journal(QStringLiteral("MEMORA guardian \u00b7 ") + *notice.banner);
        QMetaObject::invokeMethod(&deck, [&deck, notice, unattended] {
            // The deck (and its ear) exists by now: the note stands its 4 s.
            if (notice.deckLine)
                app::MemoraNotes::shared().post(*notice.deckLine);
            if (notice.alert && !unattended) {
                QMessageBox box(QMessageBox::Warning, QStringLiteral("Tolvane"), QStringLiteral("Tolvane's card history needs attention"),
                                QMessageBox::Ok, &deck);
                box.setInformativeText(notice.banner.value_or(notice.deckLine.value_or(QString())) +
                                       QStringLiteral("\n\nYour footage and the papers on your drives are not affected. Free some "
                                                      "space on this computer, then quit and reopen Tolvane."));
                box.exec();
            }
        }, Qt::QueuedConnection);
    });
    guardian->start();

    // Every way out (the Quit command, closing the deck, the session ending,
    // SIGTERM/SIGINT) asks the quit guard; a deferred answer quits once, later.
    app::QuitGuard guard({&clock, &scheduler, &journal, [&copyActivity] { return copyActivity.isCopying(); },
                          [] { return 0; }, {}, {},
                          [&deck] { return ui::askQuitDuringCopy(&deck); },
                          [&deck](int checks) { return ui::askQuitDuringClipChecks(checks, &deck); },
                          [] { QCoreApplication::quit(); }});
    auto requestQuit = [&guard]() -> app::QuitGuard::Answer {
        const auto answer = guard.shouldTerminate();
        if (answer == app::QuitGuard::Answer::now)
            QCoreApplication::quit();
        return answer;
    };
    QObject::connect(&deck, &ui::DeckWindow::quitRequested, &qapp, [requestQuit] { requestQuit(); });
    linuxdesk::TerminationSignals termination;
    QObject::connect(&termination, &linuxdesk::TerminationSignals::received, &qapp, [requestQuit] { requestQuit(); });
    QObject::connect(&qapp, &QGuiApplication::commitDataRequest, &qapp, [requestQuit](QSessionManager& session) {
        if (requestQuit() == app::QuitGuard::Answer::cancel)
            session.cancel();
    });
    QObject::connect(&qapp, &QCoreApplication::aboutToQuit, &qapp, [&guard] { guard.willTerminate(); });
    const int code = qapp.exec();
    guardian->wait();
    delete guardian;
    app::DeckMailbox::shared().detach();
    journal.drain();
    return code;
}
