#include "foundation/SupportFolder.h"

#include <QDir>
#include <QStandardPaths>

#include <mutex>

namespace tolvane::SupportFolder {

namespace {
std::mutex overrideMutex;
QString overridePath;
} // namespace

QString path()
{
    {
        std::lock_guard lock(overrideMutex);
        if (!overridePath.isEmpty())
            return overridePath;
    }
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Tolvane");
}

void setPath(const QString& folder)
{
    std::lock_guard lock(overrideMutex);
    overridePath = folder;
}

QString fileInside(const QString& name)
{
    const QString folder = path();
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

} // namespace tolvane::SupportFolder
