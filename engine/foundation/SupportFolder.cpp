#include "foundation/SupportFolder.h"

#include <QDir>
#include <QStandardPaths>

#include <mutex>

namespace tolvane::SupportFolder {

namespace {
struct Override {
    std::mutex lock;
    QString path;
};
// Never destroyed: a thread still running while the program exits (a
// worker that journals, say) may ask for the folder after static objects
// have gone.
Override& override()
{
    static Override* const o = new Override;
    return *o;
}
} // namespace

QString path()
{
    {
        Override& o = override();
        std::lock_guard lock(o.lock);
        if (!o.path.isEmpty())
            return o.path;
    }
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Tolvane");
}

void setPath(const QString& folder)
{
    Override& o = override();
    std::lock_guard lock(o.lock);
    o.path = folder;
}

QString fileInside(const QString& name)
{
    const QString folder = path();
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

} // namespace tolvane::SupportFolder
