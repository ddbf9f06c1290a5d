// The Tolvane desktop application.
#include "app/shell/AppLaunch.h"
#include "linux/LinuxServices.h"
#include "ui/DeckApplication.h"
#include "foundation/HeapPolicy.h"
#include "foundation/JournalLifetime.h"
#include "foundation/UserDefaults.h"
#include "ui/FolderMapWindow.h"
#include "ui/Windows.h"
#include "ui/droplet/DropletRun.h"
#include "ui/droplet/DropletWindow.h"
#include "foundation/UserDefaults.h"

#include <sys/resource.h>

#include <algorithm>
#include <memory>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QSessionManager>
#include <QStandardPaths>
#include <QSvgRenderer>

using namespace tolvane;

namespace {
// One Tolvane per user: a second start hands over to the first and leaves.
// The files it was started with go along: the first one opens in Clipfolio.
bool handOverToRunningInstance(QLockFile& lock, const QString& socketName, const QStringList& files) {
    if (lock.tryLock(100))
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketName);
    if (socket.waitForConnected(500)) {
        socket.write(app::AppLaunch::handOverMessage(files));
        socket.waitForBytesWritten(500);
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState)
            socket.waitForDisconnected(500);
        return true;
    }
    // The holder has gone without removing its lock: take it over.
    lock.removeStaleLockFile();
    return !lock.tryLock(100);
}
// A process started for a droplet: its own window, and a deck of its own kept
// hidden behind it. It never runs on top of a Tolvane that is already open;
// then its window only says so. Settings it changes last as long as it does.
int runDroplet(QApplication& qapp, const QString& droplet, QLockFile& lock, const QString& socketName)
{
    const bool otherRunning = !lock.tryLock(100) && [&] {
        lock.removeStaleLockFile();
        return !lock.tryLock(100);
    }();
    QStringList arguments = QCoreApplication::arguments();
    // "--droplet PATH" names the droplet; it does not make the run unattended.
    if (const qsizetype i = arguments.indexOf(QStringLiteral("--droplet")); i > 0)
        arguments.remove(i, std::min<qsizetype>(2, arguments.size() - i));

    std::unique_ptr<QTemporaryDir> settingsCopy;
    std::unique_ptr<ui::DeckApplication> application;
    QLocalServer server;
    ui::DropletRun::Options options;
    if (!otherRunning) {
        // The droplet's report choices and the naming it brings change this
        // process's copy of the settings only, never the stored ones.
        settingsCopy = std::make_unique<QTemporaryDir>(
            QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/tolvane-droplet-XXXXXX"));
        const QString copy = settingsCopy->filePath(QStringLiteral("defaults.json"));
        QFile::copy(UserDefaults::standard().filePath(), copy);
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        UserDefaults::setStandardPath(copy);
        ui::DeckApplication::Options o;
        o.defaults = &UserDefaults::standard();
        o.unattended = app::AppLaunch::unattended(arguments);
        o.harnessRun = o.unattended;
        application = std::make_unique<ui::DeckApplication>(o);
        // The deck stands unseen: the droplet's window is the one shown.
        application->window().setWindowOpacity(0);
        options.deck = application.get();
        options.defaults = &UserDefaults::standard();
    }
    options.otherInstanceRunning = otherRunning;
    ui::DeckApplication* deck = application.get();
    options.quit = [deck] {
        if (deck)
            deck->requestQuit();
        else
            QCoreApplication::quit();
    };
    options.openMainApplication = [&]() -> std::optional<QString> {
        if (otherRunning) {
            QLocalSocket socket;
            socket.connectToServer(socketName);
            if (!socket.waitForConnected(500))
                return socket.errorString();
            socket.write("raise\n");
            socket.waitForBytesWritten(500);
            return std::nullopt;
        }
        // The full Tolvane takes this machine over: the lock goes with us.
        server.close();
        lock.unlock();
        if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {}))
            return QStringLiteral("the program could not be started");
        return std::nullopt;
    };
    ui::DropletRun run(options);
    if (application) {
        QLocalServer::removeServer(socketName);
        server.listen(socketName);
        // Another Tolvane started while the droplet runs brings the droplet forward.
        QObject::connect(&server, &QLocalServer::newConnection, &run, [&] {
            while (auto* s = server.nextPendingConnection()) {
                s->deleteLater();
                run.window().showForward();
            }
        });
        application->start();
    }
    linuxdesk::TerminationSignals termination;
    QObject::connect(&termination, &linuxdesk::TerminationSignals::received, &qapp, options.quit);
    run.session().takeLater(ui::dropletSources(QCoreApplication::arguments()));
    run.open(droplet);
    const int code = qapp.exec();
    if (application)
        application->finish();
    return code;
}

} // namespace

int main(int argc, char** argv) {
    // Whichever way main returns, the journal's writer has written every
    // entry and ended before the program's static objects go: a writer still
    // running then would read what the exit has destroyed.
    const TPLog::Lifetime journalLifetime;
    tolvane::HeapPolicy::keepFreedMemoryForReuse();
    {
        // A card of stills keeps a few hundred copies open per drive while
        // their flushes gather; the usual desktop allowance of 1024 open
        // files would halve that. The system's hard limit allows more.
        struct rlimit files {};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
            const rlim_t wanted = files.rlim_max == RLIM_INFINITY ? 8192 : std::min<rlim_t>(files.rlim_max, 8192);
            if (wanted > files.rlim_cur) {
                files.rlim_cur = wanted;
                (void)::setrlimit(RLIMIT_NOFILE, &files);
            }
        }
    }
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

    // "--folder-map": the folder-map designer alone, for review; the deck
    // offers no way to it.
    if (QCoreApplication::arguments().contains(QStringLiteral("--folder-map"))) {
        ui::FolderMapWindow map(UserDefaults::standard(), app::DeckState::shared(),
                                {QString(), QString(), QDate::currentDate().toString(Qt::ISODate)}, [] {
                                    return QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Choose"));
                                });
        map.show();
        QApplication::setQuitOnLastWindowClosed(true);
        return qapp.exec();
    }

    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QDir().mkpath(runtime);
    QLockFile lock(runtime + QStringLiteral("/tolvane.lock"));
    const QString socketName = QStringLiteral("tolvane-") + qEnvironmentVariable("USER", QStringLiteral("user"));
    if (auto droplet = ui::dropletArgument(QCoreApplication::arguments())) {
        // "Open a Droplet" from the desktop's menu names none: the person picks it.
        if (droplet->isEmpty())
            droplet = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Open a Droplet"), QDir::homePath());
        if (droplet->isEmpty())
            return 0;
        return runDroplet(qapp, *droplet, lock, socketName);
    }
    const QStringList handedFiles = app::AppLaunch::handedFiles(QCoreApplication::arguments());
    if (handOverToRunningInstance(lock, socketName, handedFiles))
        return 0;

    ui::DeckApplication::Options options;
    options.unattended = app::AppLaunch::unattended(QCoreApplication::arguments());
    options.harnessRun = options.unattended;
    ui::DeckApplication application(options);

    QLocalServer server;
    QLocalServer::removeServer(socketName);
    server.listen(socketName);
    QObject::connect(&server, &QLocalServer::newConnection, &application, [&] {
        while (auto* s = server.nextPendingConnection()) {
            // The message is whole once the other start hangs up.
            auto message = std::make_shared<QByteArray>();
            QObject::connect(s, &QLocalSocket::readyRead, s, [s, message] { *message += s->readAll(); });
            auto finish = [s, message, &application] {
                *message += s->readAll();
                s->deleteLater();
                application.window().show();
                application.window().raise();
                application.window().activateWindow();
                application.openFiles(app::AppLaunch::filesInHandOver(*message));
            };
            if (s->state() == QLocalSocket::UnconnectedState)
                finish();
            else
                QObject::connect(s, &QLocalSocket::disconnected, &application, finish);
        }
    });

    application.start();
    application.openFiles(handedFiles);

    // Every way out (the Quit command, closing the deck, the session ending,
    // SIGTERM/SIGINT) asks the quit guard.
    linuxdesk::TerminationSignals termination;
    QObject::connect(&termination, &linuxdesk::TerminationSignals::received, &qapp, [&application] {
        application.requestQuit();
    });
    QObject::connect(&qapp, &QGuiApplication::commitDataRequest, &qapp, [&application](QSessionManager& session) {
        if (application.requestQuit() == app::QuitGuard::Answer::cancel)
            session.cancel();
    });
    const int code = qapp.exec();
    application.finish();
    return code;
}
