// Desktop notifications against a small notification server of our own on a
// private session bus. CTest runs this program under dbus-run-session; on any
// other bus (a person's desktop) it skips, so it never stands in for the
// desktop's own server.
#include "app/run/RunAnnouncements.h"
#include "foundation/UserDefaults.h"
#include "linux/LinuxServices.h"
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <mutex>

using namespace tolvane;

class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Posted {
        QString app, icon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };
    std::vector<Posted> posted() {
        std::lock_guard lock(m_);
        return posted_;
    }

public slots:
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout) {
        std::lock_guard lock(m_);
        posted_.push_back({app, icon, summary, body, actions, hints, timeout});
        return uint(100 + posted_.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    void CloseNotification(uint) {}

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    std::mutex m_;
    std::vector<Posted> posted_;
};

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

struct RecordingOpener final : app::UrlOpener {
    bool open(const QUrl& url) override {
        opened << url.toLocalFile();
        return true;
    }
    QStringList opened;
};

bool waitFor(const std::function<bool()>& done) {
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

struct NotificationsTest : ::testing::Test {
    QThread serverThread;
    FakeNotificationServer* server = nullptr;
    std::optional<QDBusConnection> serverBus;

    void SetUp() override {
        if (qEnvironmentVariable("TOLVANE_PRIVATE_BUS") != QLatin1String("1"))
            GTEST_SKIP() << "needs a private session bus: run under dbus-run-session with TOLVANE_PRIVATE_BUS=1";
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
        // The server answers on its own connection and thread, so the
        // notifier's blocking call is answered while the test's thread waits.
        serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-server"));
        server = new FakeNotificationServer;
        server->moveToThread(&serverThread);
        serverThread.start();
        bool exported = false;
        QMetaObject::invokeMethod(server, [&] {
            exported = serverBus->registerObject(path, server, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
        }, Qt::BlockingQueuedConnection);
        ASSERT_TRUE(exported);
        ASSERT_TRUE(serverBus->registerService(service));
    }
    void TearDown() override {
        if (serverBus) {
            serverBus->unregisterService(service);
            serverBus->unregisterObject(path);
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-server"));
        }
        serverThread.quit();
        serverThread.wait();
        delete server;
    }
    void emitFrom(QDBusConnection bus, const char* signal, uint id, const QVariant& second) {
        QDBusMessage m = QDBusMessage::createSignal(path, service, QString::fromLatin1(signal));
        m << id << second;
        ASSERT_TRUE(bus.send(m));
    }
};

} // namespace

TEST_F(NotificationsTest, ARunDoneNotificationCarriesItsWordsAndShowReportOpensTheKeptPath) {
    QTemporaryDir tmp;
    UserDefaults defaults(tmp.filePath("defaults.json"));
    RecordingOpener opener;
    linuxdesk::DBusNotifier notifier(opener);

    // The run's papers are filed: the deck announces how it ended, when the
    // user asked for that.
    const auto announce = [&](RunVerdict verdict, qint64 files, qint64 verified, qint64 drives,
                              std::optional<QString> report) {
        if (!defaults.boolValue(QStringLiteral("notifyOnFinish")).value_or(false))
            return false;
        app::RunAnnouncements::PapersLine line;
        line.verdict = verdict;
        line.files = files;
        line.verified = verified;
        line.drives = drives;
        const auto words = app::RunAnnouncements::fromPapers(line);
        app::Notifier::Note note;
        note.title = words.title;
        note.body = words.body;
        note.reportPath = std::move(report);
        notifier.post(note);
        return true;
    };
    EXPECT_FALSE(announce(RunVerdict::safeToFormat, 412, 412, 2, tmp.filePath("TP-250501-A001.pdf"))); // off
    EXPECT_TRUE(server->posted().empty());

    defaults.set(QStringLiteral("notifyOnFinish"), true);
    ASSERT_TRUE(announce(RunVerdict::safeToFormat, 412, 412, 2, tmp.filePath("TP-250501-A001.pdf")));
    ASSERT_TRUE(announce(RunVerdict::didNotVerify, 10, 7, 1, std::nullopt));

    ASSERT_TRUE(waitFor([&] { return server->posted().size() == 2; }));
    const auto posted = server->posted();
    EXPECT_EQ(posted[0].app, "Tolvane");
    EXPECT_EQ(posted[0].summary, "Offload complete");
    EXPECT_EQ(posted[0].body, "412 files verified across 2 drives. Safe to format.");
    EXPECT_EQ(posted[0].actions, QStringList({"QV_SHOW_REPORT", "Show Report"}));
    EXPECT_EQ(posted[1].summary, "Offload finished \u2014 check flagged files");
    EXPECT_EQ(posted[1].body, "3 files didn't verify (check flagged files). Review the report before formatting.");
    EXPECT_TRUE(posted[1].actions.isEmpty()); // no report: no button
    EXPECT_EQ(notifier.reportFor(101), tmp.filePath("TP-250501-A001.pdf"));

    // Another program on the bus sends the same signal: it is not the server.
    // (A round trip to the bus after each send fixes the order in which the
    // bus passes the signals on.)
    QDBusConnection rogue = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("rogue"));
    emitFrom(rogue, "ActionInvoked", 101, QStringLiteral("QV_SHOW_REPORT"));
    rogue.interface()->registeredServiceNames();
    // A click on the notification itself, and an id never posted, open nothing.
    emitFrom(*serverBus, "ActionInvoked", 101, QStringLiteral("default"));
    emitFrom(*serverBus, "ActionInvoked", 999, QStringLiteral("QV_SHOW_REPORT"));
    emitFrom(*serverBus, "ActionInvoked", 101, QStringLiteral("QV_SHOW_REPORT"));
    // Closed: its id is forgotten, and a late action opens nothing.
    emitFrom(*serverBus, "NotificationClosed", 101, uint(2));
    emitFrom(*serverBus, "ActionInvoked", 101, QStringLiteral("QV_SHOW_REPORT"));
    emitFrom(*serverBus, "NotificationClosed", 102, uint(2));
    serverBus->interface()->registeredServiceNames();
    // The last signal sent has arrived: so has every one before it.
    ASSERT_TRUE(waitFor([&] { return notifier.reportFor(101).isEmpty() && !opener.opened.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(opener.opened, QStringList{tmp.filePath("TP-250501-A001.pdf")}) << opener.opened.join(",").toStdString();
    QDBusConnection::disconnectFromBus(QStringLiteral("rogue"));
}

TEST_F(NotificationsTest, TheNotificationNamesTheInstalledIconAndDesktopEntry) {
    // What the program installs: its desktop entry, and the icon it names.
    QFile entry(QStringLiteral(TOLVANE_DESKTOP_DIR "/app.tolvane.Tolvane.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    QString icon;
    for (const QByteArray& line : entry.readAll().split('\n'))
        if (line.startsWith("Icon="))
            icon = QString::fromUtf8(line.mid(5)).trimmed();
    ASSERT_EQ(icon, QStringLiteral("app.tolvane.Tolvane"));
    ASSERT_TRUE(QFile::exists(QStringLiteral(TOLVANE_DESKTOP_DIR "/") + icon + QStringLiteral(".svg")));

    RecordingOpener opener;
    linuxdesk::DBusNotifier notifier(opener);
    app::Notifier::Note note;
    note.title = QStringLiteral("Offload complete");
    note.body = QStringLiteral("3 files verified across 2 drives. Safe to format.");
    notifier.post(note);
    ASSERT_TRUE(waitFor([&] { return server->posted().size() == 1; }));
    const auto posted = server->posted().front();
    EXPECT_EQ(posted.icon, icon);
    // The server finds the application's name and settings by its entry,
    // named without ".desktop".
    EXPECT_EQ(posted.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("app.tolvane.Tolvane"));
    EXPECT_EQ(posted.hints.value(QStringLiteral("category")).toString(), QStringLiteral("transfer.complete"));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "notify_NotificationsTest.moc"
