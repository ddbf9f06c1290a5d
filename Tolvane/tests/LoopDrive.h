#pragma once
// A real drive for the tests that pull one: an ext4 image on a loop device,
// mounted at a folder of the test's own (where no desktop mounts drives),
// pulled with a lazy unmount and mounted again at the same place. Needs
// root; `ok` says whether the drive stands.
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

struct LoopDrive {
    explicit LoopDrive(const QString& at) : mountPoint(at)
    {
        image = at + QStringLiteral(".img");
        QDir().mkpath(at);
        if (!run({QStringLiteral("truncate"), QStringLiteral("-s"), QStringLiteral("64M"), image})
            || !run({QStringLiteral("mkfs.ext4"), QStringLiteral("-q"), QStringLiteral("-F"), image}))
            return;
        QProcess p;
        p.start(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image});
        if (!p.waitForFinished(10000) || p.exitCode() != 0)
            return;
        device = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        ok = mount();
    }
    ~LoopDrive()
    {
        run({QStringLiteral("umount"), QStringLiteral("-l"), mountPoint});
        if (!device.isEmpty())
            run({QStringLiteral("losetup"), QStringLiteral("-d"), device});
    }
    LoopDrive(const LoopDrive&) = delete;
    LoopDrive& operator=(const LoopDrive&) = delete;

    bool mount() { return run({QStringLiteral("mount"), device, mountPoint}); }
    bool pull() { return run({QStringLiteral("umount"), QStringLiteral("-l"), mountPoint}); }
    static bool run(const QStringList& argv)
    {
        QProcess p;
        p.start(argv.front(), argv.mid(1));
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QString mountPoint, image, device;
    bool ok = false;
};
