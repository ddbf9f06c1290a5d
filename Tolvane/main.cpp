// The Tolvane desktop application.
#include "app/AppLaunch.h"
#include "app/DeckMailbox.h"
#include "app/DeckState.h"
#include "app/QtPorts.h"
#include "app/ThemeManager.h"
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

    ui::DeckWindow deck(app::DeckState::shared(), {&opener, &mail, &updater, &crash});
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
    const bool unattended = app::AppLaunch::unattended(QCoreApplication::arguments());
    QThread* guardian = QThread::create([&deck, unattended] {
        const auto outcome = MemoraGuardian::checkAtLaunch(FileLedger::shared(), SupportFolder::path(),
                                                           QDateTime::currentDateTimeUtc());
        const auto notice = app::AppLaunch::noticeFor(outcome);
        if (notice.banner)
            TPLog::journal(QStringLiteral("MEMORA guardian \u00b7 ") + *notice.banner);
        QMetaObject::invokeMethod(&deck, [&deck, notice, unattended] {
            if (notice.deckLine)
                app::DeckMailbox::shared().post(*notice.deckLine);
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

    QObject::connect(&deck, &ui::DeckWindow::quitRequested, &qapp, &QApplication::quit);
    QObject::connect(&qapp, &QApplication::lastWindowClosed, &qapp, &QApplication::quit);
    const int code = qapp.exec();
    guardian->wait();
    delete guardian;
    app::DeckMailbox::shared().detach();
    journal.drain();
    return code;
}
