/*
 * Resolves a path to one canonical spelling and remembers the result under the spelling it was
 * asked for, with one lock held over lookup, disk work and insert, so callers on other threads
 * wait while a path is resolved.
 */
#include "app/picons/PiconKey.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <filesystem>
#include <mutex>
#include <system_error>

namespace tolvane::app::PiconKey {

namespace {

constexpr int memoLimit = 2000;
thread_local int computedHere = 0;

struct Memo {
    std::mutex lock;
    QHash<QString, QString> table;
};

Memo& memo()
{
    static Memo m;
    return m;
}

QString computed(const QString& path)
{
    std::error_code error;
    // Links resolved along the part that exists; the rest made normal.
    const auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                                            error);
    // A path that cannot be resolved is still given a key, by its text alone: /a/./b/../c becomes
    // /a/c.
    if (error)
        return QDir::cleanPath(path);
    return QDir::cleanPath(QFile::decodeName(QByteArray::fromStdString(resolved.string())));
}

} // namespace

QString of(const QString& path)
{
    Memo& m = memo();
    std::lock_guard guard(m.lock);
    const auto found = m.table.constFind(path);
    if (found != m.table.constEnd())
        return *found;
    QString key = computed(path);
    ++computedHere;
    m.table.insert(path, key);
    // The 2001st path empties the table and goes back in alone.
    if (m.table.size() > memoLimit) {
        m.table.clear();
        m.table.insert(path, key);
    }
    return key;
}

int computedOnThisThread()
{
    return computedHere;
}

int memoSize()
{
    Memo& m = memo();
    std::lock_guard guard(m.lock);
    return int(m.table.size());
}

} // namespace tolvane::app::PiconKey
