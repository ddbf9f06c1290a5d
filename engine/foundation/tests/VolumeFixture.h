#pragma once

// A small stand-in for another machine's /proc, /sys, /dev and /run/udev, so
// the volume-facts reader can be tested on card readers, USB drives and
// encrypted disks this machine does not have.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tolvane::testing {

class VolumeFixture {
public:
    VolumeFixture() { EXPECT_TRUE(dir_.isValid()); }

    QString root() const { return dir_.path(); }

    void write(const QString& path, const QByteArray& text) const
    {
        const QString full = root() + path;
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << full.toStdString();
        file.write(text);
    }

    // A relative symbolic link, as sysfs and /dev/disk use.
    void link(const QString& path, const QString& target) const
    {
        const QString full = root() + path;
        const QString folder = QFileInfo(full).path();
        QDir().mkpath(folder);
        QDir().mkpath(root() + target);
        const QString relative = QDir(folder).relativeFilePath(root() + target);
        ASSERT_EQ(::symlink(QFile::encodeName(relative).constData(), QFile::encodeName(full).constData()), 0)
            << full.toStdString();
    }

    void mountinfo(const QStringList& lines) const { write(QStringLiteral("/proc/self/mountinfo"), lines.join(u'\n').toUtf8() + "\n"); }

    // A whole disk at its sysfs folder (below /sys/devices/…/block/).
    void disk(const QString& sysDir, const QString& numbers, std::optional<bool> rotational, bool removable = false) const
    {
        device(sysDir, numbers);
        if (rotational)
            write(sysDir + QStringLiteral("/queue/rotational"), *rotational ? "1\n" : "0\n");
        write(sysDir + QStringLiteral("/removable"), removable ? "1\n" : "0\n");
    }

    // A partition inside a disk's folder.
    QString partition(const QString& diskDir, const QString& name, const QString& numbers) const
    {
        const QString dir = diskDir + QLatin1Char('/') + name;
        device(dir, numbers);
        write(dir + QStringLiteral("/partition"), "1\n");
        return dir;
    }

    void udev(const QString& numbers, const QStringList& properties) const
    {
        QByteArray text = "I:123456\n";
        for (const QString& p : properties)
            text += "E:" + p.toUtf8() + "\n";
        text += "G:systemd\n";
        write(QStringLiteral("/run/udev/data/b") + numbers, text);
    }

private:
    void device(const QString& dir, const QString& numbers) const
    {
        write(dir + QStringLiteral("/dev"), numbers.toUtf8() + "\n");
        link(QStringLiteral("/sys/dev/block/") + numbers, dir);
        link(QStringLiteral("/sys/class/block/") + QFileInfo(dir).fileName(), dir);
    }

    QTemporaryDir dir_;
};

} // namespace tolvane::testing
