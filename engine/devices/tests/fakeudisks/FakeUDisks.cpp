// A stand-in for the udisks2 disk service on a private bus, for the eject
// tests. It serves the object manager's listing, Filesystem.Unmount,
// Encrypted.Lock, Drive.Eject and Drive.PowerOff for the blocks and drives of
// a scenario file, and logs every call, one line each.
//
//   tolvane-fake-udisks --address ADDRESS --scenario FILE --log FILE
//
// Scenario (JSON):
//   {"blocks": [{"name": "sdz1", "device": "/dev/sdz1", "drive": "Stick",
//                "mountPoints": ["/media/u/CARD"], "deviceNumber": 2145,
//                "cryptoBacking": "sdz2", "encrypted": false,
//                "busy": false, "realUnmount": false}],
//    "drives": [{"name": "Stick", "ejectable": true, "canPowerOff": true,
//                "mediaRemovable": false, "refuse": ""}]}
// "busy" refuses the unmount as udisks does for a volume in use;
// "realUnmount" unmounts the mount points for real (root), so a volume held
// open is refused by the kernel itself. A drive's "refuse" names a method
// (Eject or PowerOff) that fails.

#include <QByteArrayList>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QVariantMap>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mount.h>

using Interfaces = QMap<QString, QVariantMap>;
using Objects = QMap<QDBusObjectPath, Interfaces>;
// Makes the two map types usable in a QVariant. The aliases are needed because the commas of the
// template arguments would split the macro's argument. main registers the types with Qt D-Bus as
// well, without which they could not be sent.
Q_DECLARE_METATYPE(Interfaces)
Q_DECLARE_METATYPE(Objects)

namespace {

// These strings are built in the order written here, so root has to stay first.
const QString root = QStringLiteral("/org/freedesktop/UDisks2");
// The prefixes end in a slash, so cutting one off a path leaves the bare name used in the
// scenario.
const QString blockPrefix = root + QStringLiteral("/block_devices/");
const QString drivePrefix = root + QStringLiteral("/drives/");
const QString errorPrefix = QStringLiteral("org.freedesktop.UDisks2.Error.");

// Builds a reference to another object. An empty name becomes "/", the udisks way of saying there
// is none, since an empty object path is not valid on D-Bus. Names go into the path unchanged and
// may hold only letters, digits and underscores: "Stick" gives
// /org/freedesktop/UDisks2/drives/Stick.
QDBusObjectPath objectOrNone(const QString& prefix, const QString& name)
{
    return QDBusObjectPath(name.isEmpty() ? QStringLiteral("/") : prefix + name);
}

// Answers for the whole tree below root with one object, instead of one Qt object per block and
// drive. The scenario entries in lists_ are its state: an unmount empties the mount points there,
// and the next listing shows it. Lock, Eject and PowerOff only leave a log line and change nothing
// in the listing.
class FakeUDisks : public QDBusVirtualObject {
public:
    FakeUDisks(QJsonObject scenario, QString logPath) : scenario_(std::move(scenario)), logPath_(std::move(logPath)) {}

    // Describes no interfaces, so a client has to know the names it calls. Calls are still
    // answered by handleMessage.
    QString introspect(const QString&) const override { return {}; }

    // Picks the handler by path and sends its reply in one place, so each branch has to produce
    // one. Paths outside the tree's blocks, drives and root listing get UnknownObject.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString path = message.path();
        const QString interface = message.interface();
        const QString member = message.member();
        QDBusMessage reply;
        // The listing is recognised by path and member; the interface is not compared.
        if (path == root && member == u"GetManagedObjects") {
            reply = message.createReply(QVariant::fromValue(objects()));
        } else if (path.startsWith(blockPrefix)) {
            reply = blockCall(message, path.mid(blockPrefix.size()), interface, member);
        } else if (path.startsWith(drivePrefix)) {
            reply = driveCall(message, path.mid(drivePrefix.size()), interface, member);
        } else {
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), path);
        }
        connection.send(reply);
        // True tells Qt that the call has been answered. With false Qt would send an error of its
        // own as well.
        return true;
    }

private:
    // Opens, appends and closes for each line, so another process can read the log while the
    // service still runs. If the file can't be opened the line is dropped and the call is answered
    // as usual.
    void log(const QString& line)
    {
        QFile file(logPath_);
        if (file.open(QIODevice::Append))
            file.write(line.toUtf8() + '\n');
    }

    // Returns the entry itself, not a copy, because blockCall changes it. The pointer holds as
    // long as the list isn't altered, which is why load has to come first. With two entries of one
    // name the first wins, and an unknown name gives nullptr.
    QJsonObject* find(const char* list, const QString& name)
    {
        for (auto& entry : lists_[list]) {
            if (entry.value(QStringLiteral("name")).toString() == name)
                return &entry;
        }
        return nullptr;
    }

    // Copies the scenario's two arrays into lists_ on the first call. The flag keeps later calls
    // from appending every entry again. A list the scenario doesn't have counts as empty.
    void load()
    {
        if (loaded_)
            return;
        for (const char* list : {"blocks", "drives"}) {
            for (const auto& value : scenario_.value(QString::fromLatin1(list)).toArray())
                lists_[list].push_back(value.toObject());
        }
        loaded_ = true;
    }

    // Builds the answer to GetManagedObjects anew from the current entries, so it reflects the
    // unmounts made so far.
    Objects objects()
    {
        load();
        Objects all;
        for (const QJsonObject& b : lists_["blocks"]) {
            const QString name = b.value(QStringLiteral("name")).toString();
            Interfaces interfaces;
            QVariantMap block;
            // udisks gives paths as byte arrays with a closing zero byte, and so does this. The
            // character '\0' is appended on purpose: a string "\0" would count as empty and add
            // nothing.
            block.insert(QStringLiteral("Device"), b.value(QStringLiteral("device")).toString().toUtf8() + '\0');
            block.insert(QStringLiteral("Drive"), QVariant::fromValue(objectOrNone(drivePrefix, b.value(QStringLiteral("drive")).toString())));
            block.insert(QStringLiteral("CryptoBackingDevice"),
                         QVariant::fromValue(objectOrNone(blockPrefix, b.value(QStringLiteral("cryptoBacking")).toString())));
            // JSON numbers are doubles, exact for whole numbers up to 2^53. The cast makes the
            // value travel as an unsigned 64-bit number rather than a floating-point one.
            block.insert(QStringLiteral("DeviceNumber"), QVariant::fromValue(qulonglong(b.value(QStringLiteral("deviceNumber")).toDouble())));
            interfaces.insert(QStringLiteral("org.freedesktop.UDisks2.Block"), block);
            // The key's presence decides, not its content. A block with an empty list still has
            // the Filesystem interface, which is how a volume looks after its unmount, and one
            // without the key has no file system at all.
            if (b.contains(QStringLiteral("mountPoints"))) {
                QByteArrayList points;
                for (const auto& p : b.value(QStringLiteral("mountPoints")).toArray())
                    points << p.toString().toUtf8() + '\0';
                interfaces.insert(QStringLiteral("org.freedesktop.UDisks2.Filesystem"),
                                  {{QStringLiteral("MountPoints"), QVariant::fromValue(points)}});
            }
            if (b.value(QStringLiteral("encrypted")).toBool())
                interfaces.insert(QStringLiteral("org.freedesktop.UDisks2.Encrypted"), {});
            all.insert(QDBusObjectPath(blockPrefix + name), interfaces);
        }
        for (const QJsonObject& d : lists_["drives"]) {
            QVariantMap drive;
            drive.insert(QStringLiteral("Ejectable"), d.value(QStringLiteral("ejectable")).toBool());
            drive.insert(QStringLiteral("CanPowerOff"), d.value(QStringLiteral("canPowerOff")).toBool());
            drive.insert(QStringLiteral("MediaRemovable"), d.value(QStringLiteral("mediaRemovable")).toBool());
            // Fixed for each drive; the scenario can't change it.
            drive.insert(QStringLiteral("ConnectionBus"), QStringLiteral("usb"));
            all.insert(QDBusObjectPath(drivePrefix + d.value(QStringLiteral("name")).toString()),
                       {{QStringLiteral("org.freedesktop.UDisks2.Drive"), drive}});
        }
        return all;
    }

    // Handles the calls on one block. The order of the checks in Unmount decides which error a
    // client sees: not mounted comes before busy, and busy before a real unmount is tried.
    QDBusMessage blockCall(const QDBusMessage& message, const QString& name, const QString& interface, const QString& member)
    {
        load();
        QJsonObject* b = find("blocks", name);
        if (!b)
            return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), name);
        const QString device = b->value(QStringLiteral("device")).toString();
        if (interface == u"org.freedesktop.UDisks2.Filesystem" && member == u"Unmount") {
            const QJsonArray points = b->value(QStringLiteral("mountPoints")).toArray();
            // A second Unmount of the same volume ends here, because the first one emptied the
            // list. This answer leaves no line in the log.
            if (points.isEmpty())
                return message.createErrorReply(errorPrefix + QStringLiteral("NotMounted"),
                                                QStringLiteral("Error unmounting %1: not mounted").arg(device));
            if (b->value(QStringLiteral("busy")).toBool()) {
                log(QStringLiteral("Unmount %1 refused busy").arg(name));
                return message.createErrorReply(errorPrefix + QStringLiteral("DeviceBusy"),
                                                QStringLiteral("Error unmounting %1: target is busy").arg(device));
            }
            // Unmounts each mount point through the kernel and stops at the first refusal. The
            // flags are 0, so nothing is forced or detached lazily and an open file really blocks
            // the unmount.
            if (b->value(QStringLiteral("realUnmount")).toBool()) {
                for (const auto& p : points) {
                    if (::umount2(p.toString().toUtf8().constData(), 0) != 0) {
                        // Saved at once, since writing the log can overwrite errno before it is
                        // used again below.
                        const int code = errno;
                        log(QStringLiteral("Unmount %1 refused %2").arg(name, QString::fromLocal8Bit(std::strerror(code))));
                        // A busy volume gets its own error name, the same as the simulated refusal
                        // above, so clients can tell it from other failures.
                        if (code == EBUSY)
                            return message.createErrorReply(errorPrefix + QStringLiteral("DeviceBusy"),
                                                            QStringLiteral("Error unmounting %1: target is busy").arg(device));
                        return message.createErrorReply(errorPrefix + QStringLiteral("Failed"),
                                                        QStringLiteral("Error unmounting %1: %2").arg(device, QString::fromLocal8Bit(std::strerror(code))));
                    }
                }
            }
            // Emptied rather than removed, so that the block keeps its Filesystem interface in the
            // next listing.
            b->insert(QStringLiteral("mountPoints"), QJsonArray());
            log(QStringLiteral("Unmount %1").arg(name));
            return message.createReply();
        }
        // Succeeds whatever the entry's encrypted value is, and leaves the block in the listing.
        if (interface == u"org.freedesktop.UDisks2.Encrypted" && member == u"Lock") {
            log(QStringLiteral("Lock %1").arg(name));
            return message.createReply();
        }
        return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
    }

    // Handles Eject and PowerOff. An unknown drive gets the same UnknownMethod error as an unknown
    // method, unlike a block, which gets UnknownObject.
    QDBusMessage driveCall(const QDBusMessage& message, const QString& name, const QString& interface, const QString& member)
    {
        load();
        QJsonObject* d = find("drives", name);
        if (!d || interface != u"org.freedesktop.UDisks2.Drive" || (member != u"Eject" && member != u"PowerOff"))
            return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
        // Refuses just the named method. With "refuse": "Eject", Eject fails and PowerOff still
        // succeeds; an empty string refuses neither. The log marks the refusal, so a test can see
        // that the call was tried.
        if (d->value(QStringLiteral("refuse")).toString() == member) {
            log(QStringLiteral("%1 %2 refused").arg(member, name));
            return message.createErrorReply(errorPrefix + QStringLiteral("Failed"),
                                            QStringLiteral("Error %1 drive %2: not authorized").arg(member, name));
        }
        // ejectable and canPowerOff are only shown in the listing and not consulted here. Keeping
        // to them is up to the client.
        log(QStringLiteral("%1 %2").arg(member, name));
        return message.createReply();
    }

    QJsonObject scenario_;
    QString logPath_;
    // Set once lists_ is filled. From then on lists_ holds the current state and scenario_ is no
    // longer read.
    bool loaded_ = false;
    QMap<QByteArray, QList<QJsonObject>> lists_;
};

} // namespace

// Exits with 2 for bad arguments or an unreadable scenario and with 1 when the bus can't be used.
// Otherwise it serves until the process is ended.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<QByteArrayList>();
    qDBusRegisterMetaType<Interfaces>();
    qDBusRegisterMetaType<Objects>();

    QString address, scenarioPath, logPath;
    const QStringList args = app.arguments();
    // Reads the options in pairs. A last option without a value is left out, and an unknown one is
    // skipped together with its value.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--address")
            address = args[i + 1];
        else if (args[i] == u"--scenario")
            scenarioPath = args[i + 1];
        else if (args[i] == u"--log")
            logPath = args[i + 1];
    }
    QFile scenarioFile(scenarioPath);
    if (address.isEmpty() || !scenarioFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "usage: tolvane-fake-udisks --address ADDRESS --scenario FILE --log FILE\n");
        return 2;
    }
    // Text that isn't a JSON object gives an empty scenario, and the service then lists no
    // objects.
    const QJsonObject scenario = QJsonDocument::fromJson(scenarioFile.readAll()).object();

    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("fake-udisks"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    FakeUDisks service(scenario, logPath);
    // The object goes on the bus before the name is taken, so a client that sees the name already
    // finds something to answer it. SubPath hands every path below root to the same object.
    if (!bus.registerVirtualObject(root, &service, QDBusConnection::SubPath) || !bus.registerService(QStringLiteral("org.freedesktop.UDisks2"))) {
        std::fprintf(stderr, "can't serve: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    // Printed only once the service can be called, so a parent process can wait for this line. The
    // flush matters because output to a pipe is held back in a buffer.
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
