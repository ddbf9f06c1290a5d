#include "devices/SmartProbe.h"

#include "foundation/PathText.h"

#include <QFileInfo>

#include <mutex>

namespace tolvane::SmartProbe {

namespace {

std::mutex& lock()
{
    static std::mutex m;
    return m;
}

Reader& installed()
{
    static Reader reader;
    return reader;
}

QString& systemRoot()
{
    static QString root = QStringLiteral("/");
    return root;
}

bool isBlockDevice(const QString& name)
{
    if (!PathText::isSafeComponent(name))
        return false;
    QString root;
    {
        std::lock_guard guard(lock());
        root = systemRoot();
    }
    return QFileInfo::exists(PathText::appending(root, QStringLiteral("sys/class/block/") + name));
}

} // namespace

SmartReading read(const std::optional<QString>& deviceName)
{
    if (!deviceName || deviceName->isEmpty())
        return SmartReading::absent();
    if (!isBlockDevice(*deviceName))
        return SmartReading::absent(*deviceName);
    Reader reader;
    {
        std::lock_guard guard(lock());
        reader = installed();
    }
    if (reader)
        return reader(*deviceName);
    return SmartReading::unsupported(QStringLiteral("no SMART reader on this system"), *deviceName, std::nullopt);
}

void setReader(Reader reader)
{
    std::lock_guard guard(lock());
    installed() = std::move(reader);
}

void setSystemRoot(const QString& root)
{
    std::lock_guard guard(lock());
    systemRoot() = root.isEmpty() ? QStringLiteral("/") : root;
}

} // namespace tolvane::SmartProbe
