#pragma once
// A real drive: an ext4 image on a loop device, mounted at a folder of the
// test's own, with a volume UUID of its own. Needs root; `ok` says whether
// it stands. Shared by the deck's tests in process and on the real display.
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tolvane::testdrives {

struct LoopDrive {
    // `size` as truncate reads it; the image is sparse, so a larger drive
    // (room for what a rewrap keeps free) costs the machine little. With a
    // `label` its file system carries that name; without one it has none.
    explicit LoopDrive(const QString& at, const QString& size = QStringLiteral("64M"), const QString& label = QString())
        : mountPoint(at)
    {
        image = at + QStringLiteral(".img");
        QDir().mkpath(at);
        QStringList mkfs{QStringLiteral("mkfs.ext4"), QStringLiteral("-q"), QStringLiteral("-F")};
        if (!label.isEmpty())
            mkfs << QStringLiteral("-L") << label;
        if (!run({QStringLiteral("truncate"), QStringLiteral("-s"), size, image}) || !run(mkfs << image))
            return;
        QProcess p;
        p.start(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image});
        if (!p.waitForFinished(hangMs) || p.exitCode() != 0)
            return;
        device = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        ok = mount();
    }
    ~LoopDrive()
    {
        run({QStringLiteral("umount"), QStringLiteral("-l"), mountPoint});
        if (!device.isEmpty())
            run({QStringLiteral("losetup"), QStringLiteral("-d"), device});
        // A device attached to the image after its attach was given up on
        // is let go too, never left to the machine.
        QProcess left;
        left.start(QStringLiteral("losetup"), {QStringLiteral("--associated"), image});
        if (left.waitForFinished(hangMs))
            for (const QByteArray& line : left.readAllStandardOutput().split('\n'))
                if (const QString other = QString::fromUtf8(line.left(line.indexOf(':')));
                    other.startsWith(QStringLiteral("/dev/loop")) && other != device)
                    run({QStringLiteral("losetup"), QStringLiteral("-d"), other});
    }
    LoopDrive(const LoopDrive&) = delete;
    LoopDrive& operator=(const LoopDrive&) = delete;
    bool mount() { return run({QStringLiteral("mount"), device, mountPoint}); }
    // Mounted at another folder, as the system mounts a drive whose own
    // folder is taken; it is unmounted from there at the end.
    bool mountAt(const QString& folder)
    {
        QDir().mkpath(folder);
        if (!run({QStringLiteral("mount"), device, folder}))
            return false;
        mountPoint = folder;
        return true;
    }
    bool pull() { return run({QStringLiteral("umount"), QStringLiteral("-l"), mountPoint}); }
    static bool run(const QStringList& argv)
    {
        QProcess p;
        p.start(argv.front(), argv.mid(1));
        return p.waitForFinished(hangMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // How long a tool may take before it is taken for hung: setting up a
    // loop device waits behind every other one the machine sets up, which
    // on a machine busy with other tests takes far longer than on its own.
    static constexpr int hangMs = 300000;
    QString mountPoint, image, device;
    bool ok = false;
};

} // namespace tolvane::testdrives
