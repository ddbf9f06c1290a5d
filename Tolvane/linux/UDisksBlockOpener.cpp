/*
 * Gives each caller its own duplicate of a block device's descriptor, asking udisks2 over D-Bus
 * once and answering later calls from kept_. open() looks there first, calls fromService() with
 * the lock released when it finds nothing, and files the answer, good or bad. A negative value is
 * a negated errno, in the map as in the return values. watchIdle() sleeps until the longest unused
 * entry is due, then runs closeIdle(). lock_ guards kept_ and leaving_, and wake_ tells the thread
 * that one of them changed.
 */
#include "linux/UDisksBlockOpener.h"

#include "foundation/PathText.h"
#include "foundation/TPLog.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>
#include <QMap>
#include <QUuid>
#include <QVariantMap>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::linuxdesk {

namespace {

const QString service = QStringLiteral("org.freedesktop.UDisks2");
const QString root = QStringLiteral("/org/freedesktop/UDisks2");
const QString manager = QStringLiteral("/org/freedesktop/UDisks2/Manager");
const QString managerInterface = QStringLiteral("org.freedesktop.UDisks2.Manager");
const QString blockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");

// The object manager's listing (a{oa{sa{sv}}}): each object's Block
// properties, read off the message as it comes.
std::vector<std::pair<QString, QVariantMap>> blocksOf(const QVariant& listing)
{
    std::vector<std::pair<QString, QVariantMap>> blocks;
    // A value that isn't a raw D-Bus argument gives an empty list, which the caller treats as no
    // match.
    if (!listing.canConvert<QDBusArgument>())
        return blocks;
    const QDBusArgument arg = listing.value<QDBusArgument>();
    arg.beginMap();
    while (!arg.atEnd()) {
        QDBusObjectPath path;
        QMap<QString, QVariantMap> interfaces;
        // The argument is read strictly forward: an entry must be opened, read in full and closed
        // before atEnd() can tell whether another follows.
        arg.beginMapEntry();
        arg >> path >> interfaces;
        arg.endMapEntry();
        if (interfaces.contains(blockInterface))
            blocks.emplace_back(path.path(), interfaces.value(blockInterface));
    }
    arg.endMap();
    return blocks;
}

// The service's words for a failed call, for the journal.
QString why(const QDBusMessage& reply)
{
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

int errnoOf(const QDBusMessage& reply)
{
    const QString name = reply.errorName();
    // Matched anywhere in the name, because udisks has longer forms such as
    // NotAuthorizedCanObtain. The codes are positive here; refused() negates them.
    if (name.contains(QLatin1String("NotAuthorized")) || name.endsWith(QLatin1String(".AccessDenied")))
        return EACCES;
    if (name.endsWith(QLatin1String(".NoReply")) || name.endsWith(QLatin1String(".Timeout")))
        return ETIMEDOUT;
    return EIO;
}

// A block's byte string (udisks ends it with a NUL).
QByteArray byteString(const QVariant& value)
{
    // "/dev/sdb\0" becomes "/dev/sdb", so it compares equal to a path. A missing property reads as
    // empty and stays empty.
    QByteArray bytes = value.toByteArray();
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return bytes;
}

} // namespace

UDisksBlockOpener::UDisksBlockOpener() : UDisksBlockOpener(Options()) {}

UDisksBlockOpener::UDisksBlockOpener(Options options)
    : options_(std::move(options))
    , connectionName_(QStringLiteral("tolvane-block-opener-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // With a clock passed in there is no thread, since wait_until sleeps by the real steady clock
    // and would not follow the other one.
    if (options_.closesIdleItself && !options_.now)
        janitor_ = std::thread([this] { watchIdle(); });
}

UDisksBlockOpener::~UDisksBlockOpener()
{
    {
        // Set under the lock, so the thread can't test leaving_, miss the notify and then go to
        // sleep for good.
        std::lock_guard guard(lock_);
        leaving_ = true;
    }
    wake_.notify_all();
    // Joined before the descriptors are closed: the thread may be inside closeIdle(), and after
    // the join the map needs no lock.
    if (janitor_.joinable())
        janitor_.join();
    for (const auto& [device, kept] : kept_) {
        if (kept.fd >= 0)
            ::close(kept.fd);
    }
    QDBusConnection::disconnectFromBus(connectionName_);
}

UDisksBlockOpener::Clock::time_point UDisksBlockOpener::now() const
{
    return options_.now ? options_.now() : Clock::now();
}

// The caller owns the descriptor returned and must close it; the kept one stays. Duplicates share
// one file offset, so a seek through one moves the others.
int UDisksBlockOpener::open(const QString& device)
{
    {
        std::lock_guard guard(lock_);
        if (auto it = kept_.find(device); it != kept_.end()) {
            // A refusal is renewed by use as well: asked for again every 2 s with a keep of 3 s,
            // it stays and the service isn't asked anew.
            it->second.lastUsed = now();
            if (it->second.fd < 0)
                return it->second.fd;
            const int fd = ::fcntl(it->second.fd, F_DUPFD_CLOEXEC, 0);
            return fd >= 0 ? fd : -errno;
        }
    }
    // The round trip to the service is made outside the lock: a slow service
    // must not hold up the read-backs of drives whose descriptor is kept.
    const int got = fromService(device);
    std::lock_guard guard(lock_);
    // try_emplace leaves an existing entry alone, so when two calls ask the service at once, both
    // hand out the first answer filed.
    auto [it, fresh] = kept_.try_emplace(device, Kept{got, now()});
    if (!fresh && got >= 0)
        ::close(got); // another read-back got there first
    it->second.lastUsed = now();
    // The thread waits without a time limit while the map is empty, so it must hear of a new
    // entry.
    wake_.notify_all();
    if (it->second.fd < 0)
        return it->second.fd;
    const int fd = ::fcntl(it->second.fd, F_DUPFD_CLOEXEC, 0);
    return fd >= 0 ? fd : -errno;
}

int UDisksBlockOpener::fromService(const QString& device)
{
    // Qt finds a connection by its name, so later calls get the one already open under
    // connectionName_ until the destructor drops it.
    QDBusConnection bus = QDBusConnection::connectToBus(
        options_.bus == Options::Bus::session ? QDBusConnection::SessionBus : QDBusConnection::SystemBus,
        connectionName_);
    const auto refused = [&device](const QString& words, int code) {
        TPLog::journal(QStringLiteral("DRIVE · the disk service did not open ") + device + QStringLiteral(" — ")
                       + words + QStringLiteral("; copies there are checked through the drive's software"));
        return -code;
    };
    if (!bus.isConnected())
        return refused(QStringLiteral("it can't be reached: ") + bus.lastError().message(), ENODEV);
    if (!(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return refused(QStringLiteral("the bus passes no descriptors"), ENOTSUP);
    // The limit holds for each call, not for the whole method: at 10 s, three slow calls can take
    // close to 30 s.
    const int timeout = int(options_.callTimeout.count());

    // The device's object: ResolveDevice where the service has it.
    QString object;
    QDBusMessage resolve = QDBusMessage::createMethodCall(service, manager, managerInterface,
                                                          QStringLiteral("ResolveDevice"));
    resolve << QVariantMap{{QStringLiteral("path"), device}} << QVariantMap();
    // An error here is not reported: a service without this method, or one that finds nothing,
    // leaves object empty and leads to the listing below.
    const QDBusMessage resolved = bus.call(resolve, QDBus::Block, timeout);
    if (resolved.type() == QDBusMessage::ReplyMessage && !resolved.arguments().isEmpty()) {
        const auto objects = qdbus_cast<QList<QDBusObjectPath>>(resolved.arguments().constFirst());
        if (!objects.isEmpty())
            object = objects.constFirst().path();
    }
    if (object.isEmpty()) {
        // An older service: the block whose device is this one, by name or number.
        QDBusMessage listing = QDBusMessage::createMethodCall(service, root, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                              QStringLiteral("GetManagedObjects"));
        const QDBusMessage listed = bus.call(listing, QDBus::Block, timeout);
        if (listed.type() != QDBusMessage::ReplyMessage || listed.arguments().isEmpty())
            return refused(why(listed), errnoOf(listed));
        const QByteArray name = PathText::native(device);
        // Follows links, so a /dev/disk/by-id name can match the node it points to. It is empty
        // when the path doesn't exist, hence the isEmpty() test below.
        const QString canonical = QFileInfo(device).canonicalFilePath();
        struct stat st {};
        // Only a device node has a meaningful st_rdev. Without this test a regular file's 0 would
        // equal a missing DeviceNumber, which also reads as 0.
        const bool numbered = ::stat(name.constData(), &st) == 0 && S_ISBLK(st.st_mode);
        for (const auto& [path, block] : blocksOf(listed.arguments().constFirst())) {
            const QByteArray node = byteString(block.value(QStringLiteral("Device")));
            const bool sameName = node == name || (!canonical.isEmpty() && node == PathText::native(canonical));
            const bool sameNumber = numbered && block.value(QStringLiteral("DeviceNumber")).toULongLong() == quint64(st.st_rdev);
            if (sameName || sameNumber) {
                object = path;
                break;
            }
        }
    }
    if (object.isEmpty())
        return refused(QStringLiteral("it does not manage that device"), ENODEV);

    QDBusMessage openCall = QDBusMessage::createMethodCall(service, object, blockInterface, QStringLiteral("OpenDevice"));
    // "r" asks for reading only, and the option makes the service refuse rather than put up a
    // password prompt.
    openCall << QStringLiteral("r") << QVariantMap{{QStringLiteral("auth.no_user_interaction"), true}};
    const QDBusMessage opened = bus.call(openCall, QDBus::Block, timeout);
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().isEmpty())
        return refused(why(opened), errnoOf(opened));
    const auto descriptor = qdbus_cast<QDBusUnixFileDescriptor>(opened.arguments().constFirst());
    if (!descriptor.isValid())
        return refused(QStringLiteral("it answered no descriptor"), EIO);
    // The message's copy closes with it; ours is kept.
    const int fd = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    return fd >= 0 ? fd : -errno;
}

void UDisksBlockOpener::closeIdle()
{
    std::vector<int> closing;
    {
        std::lock_guard guard(lock_);
        // With a keep of 3000 ms and now at 10000, an entry last used at 7000 goes and one used at
        // 7001 stays. An entry exactly at its due time must go, or watchIdle() would wake for it
        // again and again.
        const Clock::time_point before = now() - options_.keep;
        for (auto it = kept_.begin(); it != kept_.end();) {
            if (it->second.lastUsed > before) {
                ++it;
                continue;
            }
            if (it->second.fd >= 0)
                closing.push_back(it->second.fd);
            it = kept_.erase(it);
        }
    }
    // Closed after the lock is released, so a slow close doesn't hold up open().
    for (const int fd : closing)
        ::close(fd);
}

int UDisksBlockOpener::keptOpen() const
{
    std::lock_guard guard(lock_);
    int open = 0;
    for (const auto& [device, kept] : kept_)
        open += kept.fd >= 0 ? 1 : 0;
    return open;
}

void UDisksBlockOpener::watchIdle()
{
    std::unique_lock guard(lock_);
    while (!leaving_) {
        if (kept_.empty()) {
            wake_.wait(guard);
            continue;
        }
        // Worked out afresh after each wake, since open() may have added an entry or moved a
        // lastUsed on in the meantime.
        Clock::time_point due = Clock::time_point::max();
        for (const auto& [device, kept] : kept_)
            due = std::min(due, kept.lastUsed + options_.keep);
        if (wake_.wait_until(guard, due) == std::cv_status::timeout) {
            // closeIdle() takes lock_ itself, and the mutex is not recursive. It checks the ages
            // again, so an entry used in this gap is kept.
            guard.unlock();
            closeIdle();
            guard.lock();
        }
    }
}

} // namespace tolvane::linuxdesk
