/*
 * Finds the udisks2 block that holds a path and takes its whole drive out of use through blocking
 * D-Bus calls. One GetManagedObjects listing becomes a list of blocks and a map of drives, and
 * every later choice is made from that snapshot. The order is fixed: resolve the mount, unmount,
 * lock the encrypted backing devices, then eject or power off the drive. A refusal up to and
 * including the locking goes back to the caller, while a refused last step is only journaled.
 */
#include "devices/UDisksEject.h"

#include "foundation/TPLog.h"
#include "foundation/VolumeFacts.h"

#include <QByteArrayList>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMap>
#include <QVariantMap>

#include <atomic>
#include <cerrno>
#include <sys/sysmacros.h>

namespace tolvane {

using UDisksInterfaces = QMap<QString, QVariantMap>;
using UDisksObjects = QMap<QDBusObjectPath, UDisksInterfaces>;

} // namespace tolvane

// The macro must stand at global scope and takes one argument, so the map types go through
// aliases: a bare QMap<QString, QVariantMap> would be split at its comma.
Q_DECLARE_METATYPE(tolvane::UDisksInterfaces)
Q_DECLARE_METATYPE(tolvane::UDisksObjects)

namespace tolvane::UDisksEject {

namespace {

const QString blockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString filesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString driveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString encryptedInterface = QStringLiteral("org.freedesktop.UDisks2.Encrypted");
// A D-Bus object path can't be empty, so "/" stands for "no object". pathOf falls back to the same
// value, so one comparison covers both a stated none and a missing property.
const QString noObject = QStringLiteral("/");

void registerTypes()
{
    // The initializer of a function's static runs once per process, and C++ makes concurrent first
    // callers wait for it, so ejects on several threads can all come through here.
    static const bool done = [] {
        qDBusRegisterMetaType<QByteArrayList>();
        qDBusRegisterMetaType<UDisksInterfaces>();
        qDBusRegisterMetaType<UDisksObjects>();
        return true;
    }();
    (void)done;
}

// One connection per eject, on its own name, closed on every path.
class Connection {
public:
    // The counter is shared by the process, so two ejects at once get names such as
    // tolvane-eject-0 and tolvane-eject-1 and neither closes the other's connection. name_ must
    // stay declared before bus_: members are initialized in declaration order, and bus_ is opened
    // under that name.
    explicit Connection(const QString& address)
        : name_(QStringLiteral("tolvane-eject-%1").arg(counter().fetch_add(1)))
        , bus_(address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, name_)
                                 : QDBusConnection::connectToBus(address, name_))
    {
    }
    // Qt keeps a named connection until it is disconnected by name, so letting bus_ go would not
    // close it.
    ~Connection() { QDBusConnection::disconnectFromBus(name_); }
    // A copy would disconnect the same name a second time and close the bus under the object still
    // using it.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QDBusConnection& bus() { return bus_; }

private:
    static std::atomic<int>& counter()
    {
        static std::atomic<int> value{0};
        return value;
    }
    QString name_;
    QDBusConnection bus_;
};

QString pathOf(const QVariant& value)
{
    if (value.canConvert<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return noObject;
}

// A property the drive doesn't state counts as false, so a missing CanPowerOff can't lead to a
// power-off.
bool boolOf(const QVariant& value)
{
    return value.isValid() && value.toBool();
}

// The value may still be marshalled, as a QDBusArgument to stream out, or already be a
// QByteArrayList. A missing property gives an empty list, which the callers read as "not mounted".
QByteArrayList byteStrings(const QVariant& value)
{
    QByteArrayList list;
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> list;
    else
        list = value.value<QByteArrayList>();
    // udisks' byte strings end in a NUL.
    for (QByteArray& item : list) {
        // Mount points are compared whole later: with the NUL left on, "/media/a" from the mount
        // table would not equal the service's entry.
        while (item.endsWith('\0'))
            item.chop(1);
    }
    return list;
}

// Only the end of the error name is matched, so org.freedesktop.UDisks2.Error.DeviceBusy gives
// EBUSY and other errors give 0. The error name stands in when the service sends no text.
Error refusal(const QDBusMessage& reply)
{
    const bool busy = reply.errorName().endsWith(QLatin1String(".DeviceBusy"));
    QString message = reply.errorMessage();
    if (message.isEmpty())
        message = reply.errorName();
    return Error{message, busy ? EBUSY : 0};
}

// What the eject needs of one block object. drive and cryptoBacking hold noObject when there is
// none. mountPoints is empty both for an unmounted file system and for a block without one;
// hasFilesystem tells the two apart.
struct Block {
    QString path;
    QString drive;
    QString cryptoBacking;
    quint64 deviceNumber = 0;
    QByteArrayList mountPoints;
    bool hasFilesystem = false;
};

} // namespace

Result<void> eject(const QString& path, const EjectOptions& options)
{
    registerTypes();
    const VolumeFactsReader& reader = options.reader ? *options.reader : VolumeFactsReader::system();
    const auto journal = [&options](const QString& line) {
        if (options.journal)
            options.journal(line);
        else
            TPLog::journal(line);
    };

    const auto mount = reader.mountFor(path);
    if (!mount)
        return fail(QStringLiteral("No volume holds %1").arg(path));

    Connection connection(options.busAddress);
    QDBusConnection& bus = connection.bus();
    if (!bus.isConnected())
        return fail(QStringLiteral("The disk service can't be reached: ") + bus.lastError().message());

    // The methods called through here take one options dictionary, sent empty. GetManagedObjects
    // takes no argument, so its message is built separately.
    const auto call = [&](const QString& object, const QString& interface, const QString& method,
                          std::chrono::milliseconds timeout) {
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(service), object, interface, method);
        message << QVariantMap();
        return bus.call(message, QDBus::Block, int(timeout.count()));
    };

    QDBusMessage listing = QDBusMessage::createMethodCall(QString::fromLatin1(service), QStringLiteral("/org/freedesktop/UDisks2"),
                                                          QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                          QStringLiteral("GetManagedObjects"));
    const QDBusMessage objectsReply = bus.call(listing, QDBus::Block, int(options.callTimeout.count()));
    if (objectsReply.type() != QDBusMessage::ReplyMessage || objectsReply.arguments().isEmpty())
        return std::unexpected(refusal(objectsReply));
    const auto objects = qdbus_cast<UDisksObjects>(objectsReply.arguments().constFirst());

    std::vector<Block> blocks;
    QMap<QString, QVariantMap> drives;
    for (auto it = objects.constBegin(); it != objects.constEnd(); ++it) {
        const UDisksInterfaces& interfaces = it.value();
        // Drives are noted before the check below skips objects without the Block interface.
        if (interfaces.contains(driveInterface))
            drives.insert(it.key().path(), interfaces.value(driveInterface));
        if (!interfaces.contains(blockInterface))
            continue;
        const QVariantMap props = interfaces.value(blockInterface);
        Block b;
        b.path = it.key().path();
        b.drive = pathOf(props.value(QStringLiteral("Drive")));
        b.cryptoBacking = pathOf(props.value(QStringLiteral("CryptoBackingDevice")));
        b.deviceNumber = props.value(QStringLiteral("DeviceNumber")).toULongLong();
        if (interfaces.contains(filesystemInterface)) {
            b.hasFilesystem = true;
            b.mountPoints = byteStrings(interfaces.value(filesystemInterface).value(QStringLiteral("MountPoints")));
        }
        blocks.push_back(std::move(b));
    }

    // The block mounted where the path lives: by its mount point, else by
    // the device number the kernel shows for the mount.
    const QByteArray point = mount->mountPoint.toUtf8();
    // blocks is complete by now. The pointers taken into it from here on stay valid only as long
    // as nothing is added to it.
    const Block* target = nullptr;
    for (const Block& b : blocks) {
        if (b.mountPoints.contains(point)) {
            target = &b;
            break;
        }
    }
    // Linux gives major 0 to mounts without a block device number of their own, so those can't be
    // matched this way. A mount shown as 8:17 becomes makedev(8, 17), 2065, and is compared with
    // DeviceNumber.
    if (!target && mount->major != 0) {
        const quint64 number = makedev(unsigned(mount->major), unsigned(mount->minor));
        for (const Block& b : blocks) {
            if (b.hasFilesystem && b.deviceNumber == number) {
                target = &b;
                break;
            }
        }
    }
    if (!target)
        return fail(QStringLiteral("The disk service doesn't manage the volume at %1").arg(mount->mountPoint));

    const auto byPath = [&blocks](const QString& p) -> const Block* {
        for (const Block& b : blocks) {
            if (b.path == p)
                return &b;
        }
        return nullptr;
    };
    // An unlocked encrypted volume hangs off its backing block's drive.
    const auto driveOf = [&](const Block& b) {
        // Follows one level of backing: an unlocked volume without a drive takes the drive of the
        // block it was unlocked from. A backing path that isn't in the listing gives noObject.
        if (b.drive != noObject || b.cryptoBacking == noObject)
            return b.drive;
        const Block* backing = byPath(b.cryptoBacking);
        return backing ? backing->drive : noObject;
    };
    const QString drive = driveOf(*target);

    // Every mounted file system of the device goes, the asked one first.
    std::vector<const Block*> mounted{target};
    // Without this check, blocks that have no drive would all compare equal at "/" and unrelated
    // volumes would be unmounted along with the target.
    if (drive != noObject) {
        for (const Block& b : blocks) {
            if (&b != target && !b.mountPoints.isEmpty() && driveOf(b) == drive)
                mounted.push_back(&b);
        }
    }
    // The first refusal ends the eject and nothing is mounted again. With the target in front, a
    // busy target is reported before its neighbours are touched.
    for (const Block* b : mounted) {
        if (b->mountPoints.isEmpty())
            continue;
        const QDBusMessage reply = call(b->path, filesystemInterface, QStringLiteral("Unmount"), options.unmountTimeout);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return std::unexpected(refusal(reply));
    }
    // Locking waits for all the unmounts, since an encrypted device can't be closed while the
    // volume inside it is mounted. The call goes to the backing block, which carries the Encrypted
    // interface.
    for (const Block* b : mounted) {
        if (b->cryptoBacking == noObject)
            continue;
        const QDBusMessage reply = call(b->cryptoBacking, encryptedInterface, QStringLiteral("Lock"), options.callTimeout);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return std::unexpected(refusal(reply));
    }

    // The file systems are already released here, so a device without a listed drive counts as
    // done.
    if (drive == noObject || !drives.contains(drive))
        return {};
    const QVariantMap props = drives.value(drive);
    const bool ejectable = boolOf(props.value(QStringLiteral("Ejectable")));
    const bool canPowerOff = boolOf(props.value(QStringLiteral("CanPowerOff")));
    const bool removableMedia = boolOf(props.value(QStringLiteral("MediaRemovable")));
    // With all three flags set the method is Eject; with CanPowerOff and Ejectable but no
    // removable media it is PowerOff; with Ejectable alone it is Eject. With none set it stays
    // empty and the eject ends as a success.
    QString method;
    // A card in a reader leaves the reader's other slots alone; a whole drive
    // is powered down where its bus allows.
    if (removableMedia && ejectable)
        method = QStringLiteral("Eject");
    else if (canPowerOff)
        method = QStringLiteral("PowerOff");
    else if (ejectable)
        method = QStringLiteral("Eject");
    if (method.isEmpty())
        return {};
    const QDBusMessage reply = call(drive, driveInterface, method, options.callTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage)
        journal(QStringLiteral("EJECT · %1 is unmounted but the drive was not %2: %3")
                    .arg(mount->mountPoint,
                         method == u"Eject" ? QStringLiteral("ejected") : QStringLiteral("powered off"),
                         refusal(reply).message));
    return {};
}

} // namespace tolvane::UDisksEject
