/*
 * Keeps a short list of recent values per field in the settings store. remember() and forget()
 * read the whole list through list(), edit that copy and write it back through store().
 */
#include "app/base/Recents.h"

#include "foundation/UserDefaults.h"

#include <QVariantList>

namespace tolvane::app::Recents {

QString key(const QString& field) { return QStringLiteral("recent.") + field; }

QStringList list(const UserDefaults& defaults, const QString& field)
{
    // A list holding anything but words was not written by us: it reads as empty.
    QStringList out;
    for (const QVariant& v : defaults.array(key(field)).value_or(QVariantList())) {
        // One entry of another type discards the whole list, so the next remember() stores its
        // value alone.
        if (v.typeId() != QMetaType::QString)
            return {};
        out << v.toString();
    }
    return out;
}

namespace {
void store(UserDefaults& defaults, const QString& field, const QStringList& entries)
{
    QVariantList values;
    for (const QString& e : entries)
        values << e;
    defaults.set(key(field), values);
}
} // namespace

void remember(UserDefaults& defaults, const QString& field, const QString& value)
{
    const QString v = value.trimmed();
    if (v.isEmpty())
        return;
    QStringList entries = list(defaults, field);
    // Removed before the prepend so the newest spelling wins: "acme" remembered onto [Beta, Acme]
    // gives [acme, Beta].
    entries.removeIf([&](const QString& e) { return e.compare(v, Qt::CaseInsensitive) == 0; });
    entries.prepend(v);
    // A loop, since a stored list may already be longer than the limit.
    while (entries.size() > maxEntries)
        entries.removeLast();
    store(defaults, field, entries);
}

void forget(UserDefaults& defaults, const QString& field, const QString& value)
{
    QStringList entries = list(defaults, field);
    entries.removeIf([&](const QString& e) { return e.compare(value, Qt::CaseInsensitive) == 0; });
    // Forgetting the last entry leaves an empty list stored; clear() removes the key itself.
    store(defaults, field, entries);
}

void clear(UserDefaults& defaults, const QString& field) { defaults.remove(key(field)); }

} // namespace tolvane::app::Recents
