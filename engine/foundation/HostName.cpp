/*
 * Finds a display name for the machine, trying the machine-info file first and gethostname second.
 * A file that cannot be opened or holds no usable entry falls through to the host name.
 */
#include "foundation/HostName.h"

#include <QFile>

#include <unistd.h>

namespace tolvane::HostName {

namespace {

// machine-info is a small shell-style file: KEY=value, values maybe quoted.
QString prettyFromMachineInfo(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.read(64 * 1024));
    for (const QString& line : text.split(QChar(u'\n'))) {
        if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME=")))
            continue;
        // 16 is the length of "PRETTY_HOSTNAME=".
        QString value = line.mid(16).trimmed();
        // The size test keeps a lone quote, which is its own first and last character, from being
        // stripped.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

} // namespace

QString pretty(const QString& machineInfoPath)
{
    if (QString named = prettyFromMachineInfo(machineInfoPath); !named.isEmpty())
        return named;
    // Zeroed and passed one byte short, so the name stays terminated even if cut.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != 0)
        return QString::fromLocal8Bit(host);
    return {};
}

QString pretty()
{
    return pretty(QStringLiteral("/etc/machine-info"));
}

} // namespace tolvane::HostName
