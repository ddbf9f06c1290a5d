// The Tolvane desktop application.
#include "app/AppLaunch.h"
#include "linux/LinuxServices.h"
#include "ui/DeckApplication.h"
#include "foundation/UserDefaults.h"
#include "ui/FolderMapWindow.h"
#include "ui/Windows.h"

#include <sys/resource.h>

#include <algorithm>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPainter>
#include <QSessionManager>
#include <QStandardPaths>
#include <QSvgRenderer>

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
    if (handOverToRunningInstance(lock, socketName))
        return 0;

    ui::DeckApplication::Options options;
    options.unattended = app::AppLaunch::unattended(QCoreApplication::arguments());
    ui::DeckApplication application(options);

    QLocalServer server;
    QLocalServer::removeServer(socketName);
    server.listen(socketName);
    QObject::connect(&server, &QLocalServer::newConnection, &application, [&] {
        while (auto* s = server.nextPendingConnection()) {
            s->deleteLater();
            application.window().show();
            application.window().raise();
            application.window().activateWindow();
        }
    });

    application.start();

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
