/*
 * Loads forced settings from one small JSON file and answers lookups by key. read() opens the
 * file, checks its kind, size and ownership, and only then parses it; each failure but absence
 * leaves the map empty and a reason in ignored_. forcedSwitch() builds on forced(), so both see
 * the same map.
 */
#include "foundation/ManagedSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

constexpr qint64 largestFile = 64 * 1024;

// Only root may change it: owned by root, and no one else may write it.
bool rootsOnly(const struct stat& st)
{
    // Mode 0644 owned by root passes; 0664 or 0666 does not.
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

QString ManagedSettings::systemPath()
{
    return QStringLiteral("/etc/xdg/Tolvane/managed.json");
}

ManagedSettings ManagedSettings::of(QVariantMap values)
{
    ManagedSettings m;
    m.values_ = std::move(values);
    return m;
}

ManagedSettings ManagedSettings::read(const QString& path)
{
    ManagedSettings m;
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW makes a link as the last component fail to open, and O_NONBLOCK keeps a pipe
    // without a writer from holding the caller until the type check.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT)
            m.ignored_ = path + QStringLiteral(" could not be read (") + QString::fromLocal8Bit(strerror(errno))
                         + QStringLiteral(")");
        return m;
    }
    struct stat st {};
    struct stat folder {};
    const QByteArray folderName = QFile::encodeName(QFileInfo(path).absolutePath());
    // The open descriptor is examined, not the name again, so the checks hold for the very file
    // read below. The folder counts too, since whoever can write there can swap the file.
    const bool statted = ::fstat(fd, &st) == 0 && ::stat(folderName.constData(), &folder) == 0;
    if (!statted || !S_ISREG(st.st_mode) || st.st_size > largestFile) {
        ::close(fd);
        m.ignored_ = path + QStringLiteral(" is not a small plain file");
        return m;
    }
    if (!rootsOnly(st) || !rootsOnly(folder)) {
        ::close(fd);
        m.ignored_ = path + QStringLiteral(" could be changed by others than the administrator");
        return m;
    }
    QFile file;
    // From here the QFile owns the descriptor and closes it on every later return.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        m.ignored_ = path + QStringLiteral(" could not be read");
        return m;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(largestFile), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        m.ignored_ = path + QStringLiteral(" is not a JSON object");
        return m;
    }
    m.values_ = doc.object().toVariantMap();
    return m;
}

std::optional<QVariant> ManagedSettings::forced(const QString& key) const
{
    const auto it = values_.constFind(key);
    if (it == values_.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<bool> ManagedSettings::forcedSwitch(const QString& key) const
{
    const auto value = forced(key);
    if (!value)
        return std::nullopt;
    // A forced value of another type, such as 1 or the text "true", yields false rather than none,
    // so the key still counts as forced.
    return value->typeId() == QMetaType::Bool && value->toBool();
}

} // namespace tolvane
