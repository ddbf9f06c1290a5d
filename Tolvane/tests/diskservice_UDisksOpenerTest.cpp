// The disk service's block opener against a small udisks2 of our own on a
// private session bus. CTest runs this program under dbus-run-session; on any
// other bus (a person's desktop) it skips, so it never asks the machine's own
// disk service for a device.
#include "linux/UDisksBlockOpener.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;
using linuxdesk::UDisksBlockOpener;

namespace {

const QString service = QStringLiteral("org.freedesktop.UDisks2");
const QString root = QStringLiteral("/org/freedesktop/UDisks2");
const QString device = QStringLiteral("/dev/tolvane-fake0");
const QString blockObject = root + QStringLiteral("/block_devices/tolvane_fake0");

// udisks2 as far as the opener uses it: the manager's ResolveDevice (unless
// it plays an older service without it), the object listing, and
// Block.OpenDevice, which opens a plain file standing for the device.
class FakeDiskService : public QDBusVirtualObject {
public:
    struct Seen {
        int resolves = 0, listings = 0, opens = 0;
        QString mode;
        QVariantMap options;
    };
    FakeDiskService(QString standIn, bool resolves, bool refuses)
        : standIn_(std::move(standIn)), resolves_(resolves), refuses_(refuses)
    {
    }
    Seen seen()
    {
        std::lock_guard guard(lock_);
        return seen_;
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        std::lock_guard guard(lock_);
        const QString member = message.member();
        QDBusMessage reply;
        if (message.path() == root + QStringLiteral("/Manager") && member == u"ResolveDevice" && resolves_) {
            ++seen_.resolves;
            const QVariantMap spec = qdbus_cast<QVariantMap>(message.arguments().value(0));
            QList<QDBusObjectPath> found;
            if (spec.value(QStringLiteral("path")).toString() == device)
                found << QDBusObjectPath(blockObject);
            reply = message.createReply(QVariant::fromValue(found));
        } else if (message.path() == root && member == u"GetManagedObjects") {
            ++seen_.listings;
            QMap<QDBusObjectPath, QMap<QString, QVariantMap>> objects;
            QVariantMap block{{QStringLiteral("Device"), QByteArray(device.toUtf8() + '\0')},
                              {QStringLiteral("DeviceNumber"), QVariant::fromValue(qulonglong(0))}};
            objects[QDBusObjectPath(root + QStringLiteral("/block_devices/other"))]
                [QStringLiteral("org.freedesktop.UDisks2.Block")] = QVariantMap{
                    {QStringLiteral("Device"), QByteArray("/dev/other") + '\0'}};
            objects[QDBusObjectPath(blockObject)][QStringLiteral("org.freedesktop.UDisks2.Block")] = block;
            reply = message.createReply(QVariant::fromValue(objects));
        } else if (message.path() == blockObject && member == u"OpenDevice") {
            ++seen_.opens;
            seen_.mode = message.arguments().value(0).toString();
            seen_.options = qdbus_cast<QVariantMap>(message.arguments().value(1));
            if (refuses_) {
                reply = message.createErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain"),
                                                 QStringLiteral("Not authorized to perform operation"));
            } else {
                const int fd = ::open(QFile::encodeName(standIn_).constData(), O_RDONLY | O_CLOEXEC);
                reply = message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fd)));
                ::close(fd); // the message carries its own copy
            }
        } else {
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
        }
        connection.send(reply);
        return true;
    }

private:
    std::mutex lock_;
    QString standIn_;
    bool resolves_, refuses_;
    Seen seen_;
};

struct Served {
    ino_t inode = 0;
    bool valid = false;
};

Served servedFile(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return {};
    return {st.st_ino, true};
}

class DiskServiceTest : public ::testing::Test {
protected:
    void start(bool resolves, bool refuses)
    {
        if (qEnvironmentVariable("TOLVANE_PRIVATE_BUS") != QLatin1String("1"))
            GTEST_SKIP() << "needs a private session bus: run under dbus-run-session with TOLVANE_PRIVATE_BUS=1";
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
        qDBusRegisterMetaType<QMap<QString, QVariantMap>>();
        qDBusRegisterMetaType<QMap<QDBusObjectPath, QMap<QString, QVariantMap>>>();
        standIn = dir.filePath(QStringLiteral("device"));
        QFile f(standIn);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the device");
        f.close();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(standIn).constData(), &st), 0);
        standInInode = st.st_ino;
        // The service answers on its own connection and thread, so the
        // opener's blocking calls are answered while the test's thread waits.
        serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-udisks"));
        server = new FakeDiskService(standIn, resolves, refuses);
        server->moveToThread(&serverThread);
        serverThread.start();
        bool registered = false;
        QMetaObject::invokeMethod(server, [&] {
            registered = serverBus->registerVirtualObject(root, server, QDBusConnection::SubPath);
        }, Qt::BlockingQueuedConnection);
        ASSERT_TRUE(registered);
        ASSERT_TRUE(serverBus->registerService(service));
    }
    void TearDown() override
    {
        if (serverBus) {
            serverBus->unregisterService(service);
            serverBus->unregisterObject(root, QDBusConnection::UnregisterTree);
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-udisks"));
        }
        serverThread.quit();
        serverThread.wait();
        delete server;
    }
    UDisksBlockOpener::Options options()
    {
        UDisksBlockOpener::Options o;
        o.bus = UDisksBlockOpener::Options::Bus::session;
        o.keep = std::chrono::seconds(3);
        o.now = [this] { return clock; };
        o.closesIdleItself = false;
        return o;
    }

    QTemporaryDir dir;
    QString standIn;
    ino_t standInInode = 0;
    QThread serverThread;
    FakeDiskService* server = nullptr;
    std::optional<QDBusConnection> serverBus;
    UDisksBlockOpener::Clock::time_point clock{};
};

} // namespace

// The device is found through ResolveDevice and opened read-only without
// asking the user anything; the descriptor is kept for the next read-back
// and let go once idle.
TEST_F(DiskServiceTest, OpensTheDeviceKeepsItAWhileAndLetsGoWhenIdle)
{
    start(true, false);
    UDisksBlockOpener opener(options());
    const int first = opener.open(device);
    ASSERT_GE(first, 0);
    EXPECT_EQ(servedFile(first).inode, standInInode);
    EXPECT_NE(::fcntl(first, F_GETFD) & FD_CLOEXEC, 0);
    auto seen = server->seen();
    EXPECT_EQ(seen.resolves, 1);
    EXPECT_EQ(seen.listings, 0);
    EXPECT_EQ(seen.opens, 1);
    EXPECT_EQ(seen.mode, QStringLiteral("r"));
    EXPECT_EQ(seen.options.value(QStringLiteral("auth.no_user_interaction")), QVariant(true));
    ::close(first); // the engine closes what it was handed

    clock += std::chrono::seconds(2);
    const int second = opener.open(device);
    ASSERT_GE(second, 0);
    EXPECT_EQ(servedFile(second).inode, standInInode);
    EXPECT_EQ(server->seen().opens, 1) << "a read-back soon after reuses the kept descriptor";
    ::close(second);
    EXPECT_EQ(opener.keptOpen(), 1);

    clock += std::chrono::seconds(2);
    opener.closeIdle();
    EXPECT_EQ(opener.keptOpen(), 1) << "used two seconds ago: still kept";
    clock += std::chrono::seconds(2);
    opener.closeIdle();
    EXPECT_EQ(opener.keptOpen(), 0) << "idle: nothing holds the drive";

    const int third = opener.open(device);
    ASSERT_GE(third, 0);
    EXPECT_EQ(server->seen().opens, 2);
    ::close(third);
}

// An older service without ResolveDevice: the device is found by its Device
// property in the object listing.
TEST_F(DiskServiceTest, FindsTheDeviceInTheListingOfAnOlderService)
{
    start(false, false);
    UDisksBlockOpener opener(options());
    const int fd = opener.open(device);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(servedFile(fd).inode, standInInode);
    EXPECT_EQ(server->seen().listings, 1);
    EXPECT_EQ(server->seen().opens, 1);
    ::close(fd);
}

// Refused (the user would have to authenticate), or a device the service does
// not know: no descriptor, and the refusal is remembered a while so a run's
// read-backs do not ask again for every file.
TEST_F(DiskServiceTest, ARefusalIsAnErrorAndIsNotAskedAgainAtOnce)
{
    start(true, true);
    UDisksBlockOpener opener(options());
    EXPECT_EQ(opener.open(device), -EACCES);
    EXPECT_EQ(opener.open(device), -EACCES);
    EXPECT_EQ(server->seen().opens, 1);
    EXPECT_EQ(opener.keptOpen(), 0);
    clock += std::chrono::seconds(4);
    opener.closeIdle();
    EXPECT_EQ(opener.open(device), -EACCES);
    EXPECT_EQ(server->seen().opens, 2);

    EXPECT_LT(opener.open(QStringLiteral("/dev/tolvane-unknown")), 0);
    EXPECT_EQ(server->seen().opens, 2);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true); // the journal goes to the test location
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
