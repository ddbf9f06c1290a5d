/*
 * Answers from two sources: a process-wide dictionary behind one mutex, and the system's own
 * records such as kernel files, the password database and the executable's file time. Version,
 * build and stamp go through infoDictionary(), which holds the lock only while it takes a copy, so
 * they see what was set last. Until a dictionary is set, version and build give "—" and the stamp
 * falls back to the executable's time.
 */
#include "papers/HostInfo.h"

#include "foundation/HostName.h"
#include "papers/PaperFile.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QSysInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::HostInfo {

namespace {

QMutex& infoLock()
{
    static QMutex lock;
    return lock;
}

// Hands out the bare map, so callers hold infoLock() for as long as they use the reference.
QVariantMap& info()
{
    static QVariantMap map;
    return map;
}

QString textEntry(const char* key)
{
    // A local copy keeps the iterator below valid even if another thread replaces the dictionary
    // meanwhile.
    const QVariantMap map = infoDictionary();
    if (map.isEmpty())
        return QStringLiteral("—");
    const auto it = map.constFind(QString::fromLatin1(key));
    if (it == map.constEnd() || it->typeId() != QMetaType::QString)
        return QStringLiteral("—");
    return it->toString();
}

// A small system file's first line, trimmed; "" when unreadable.
QString firstLine(const QString& path)
{
    const auto text = PaperFile::readText(path, 64 * 1024);
    if (!text)
        return {};
    return text->section(QChar(u'\n'), 0, 0).trimmed();
}

} // namespace

void setInfoDictionary(const QVariantMap& map)
{
    QMutexLocker locker(&infoLock());
    info() = map;
}

QVariantMap infoDictionary()
{
    QMutexLocker locker(&infoLock());
    return info();
}

QString appVersion()
{
    return textEntry("CFBundleShortVersionString");
}

QString appBuild()
{
    return textEntry("CFBundleVersion");
}

QString osVersion()
{
    return QSysInfo::prettyProductName() + QStringLiteral(" (kernel ") + QSysInfo::kernelVersion()
           + QStringLiteral(")");
}

QString macModel()
{
    // The firmware's product name stands in for the model identifier; boards
    // without DMI tables (ARM) name themselves in the device tree.
    const QString product = firstLine(QStringLiteral("/sys/class/dmi/id/product_name"));
    if (!product.isEmpty())
        return product;
    // Device tree strings end in a NUL, which trimmed() does not count as white space.
    return firstLine(QStringLiteral("/proc/device-tree/model")).remove(QChar(u'\0'));
}

QString buildStamp()
{
    const QVariantMap map = infoDictionary();
    const auto it = map.constFind(QStringLiteral("TPBuildStamp"));
    if (it != map.constEnd() && it->typeId() == QMetaType::QString)
        return it->toString();
    struct stat st {};
    if (::stat("/proc/self/exe", &st) != 0)
        return QStringLiteral("—");
    const QDateTime when = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
    return QLocale().toString(when, QStringLiteral("MMM d HH:mm"));
}

QString userName()
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // An account without an entry gives 0 with found left null, so both are tested. The name
    // points into buffer and is copied before that goes out of scope.
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}

QString computerName()
{
    return HostName::pretty();
}

} // namespace tolvane::HostInfo
