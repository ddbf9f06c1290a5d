#include "app/renamer/JobRecents.h"

#include "foundation/UserDefaults.h"
#include "naming/RenamerModel.h"

#include <QVariantList>

#include <algorithm>

namespace tolvane::app::renamer::JobRecents {

namespace {

void store(UserDefaults& defaults, const QString& field, const QStringList& list)
{
    QVariantList values;
    for (const QString& s : list)
        values << s;
    defaults.set(key(field), values);
}

void removeAlike(QStringList& list, const QString& value)
{
    list.removeIf([&](const QString& s) { return s.compare(value, Qt::CaseInsensitive) == 0; });
}

} // namespace

QString key(const QString& field)
{
    return QStringLiteral("recent.") + field;
}

QStringList recents(const UserDefaults& defaults, const QString& field)
{
    const auto stored = defaults.array(key(field));
    if (!stored)
        return {};
    QStringList list;
    for (const QVariant& v : *stored) {
        if (v.typeId() != QMetaType::QString)
            return {};
        list << v.toString();
    }
    return list;
}

void rememberRecent(UserDefaults& defaults, const QString& field, const QString& value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return;
    QStringList list = recents(defaults, field);
    removeAlike(list, trimmed);
    list.prepend(trimmed);
    if (list.size() > maxEntries)
        list = list.mid(0, maxEntries);
    store(defaults, field, list);
}

void forgetRecent(UserDefaults& defaults, const QString& field, const QString& value)
{
    QStringList list = recents(defaults, field);
    removeAlike(list, value);
    store(defaults, field, list);
}

void clearRecents(UserDefaults& defaults, const QString& field)
{
    defaults.remove(key(field));
}

void rememberLaunch(UserDefaults& defaults, const RenamerModel& naming)
{
    rememberRecent(defaults, QStringLiteral("CLIENT"), naming.client());
    rememberRecent(defaults, QStringLiteral("PROJECT"), naming.project());
    if (defaults.boolValue(QStringLiteral("textNotifyOn")).value_or(false))
        rememberRecent(defaults, QStringLiteral("PHONE"),
                       defaults.string(QStringLiteral("textNotifyNumbers")).value_or(QString()));
}

bool waiting(const RenamerModel& naming, TokenKind kind, const QString& text)
{
    if (!naming.renameOn())
        return false;
    const bool blank = std::all_of(text.begin(), text.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
    if (!blank)
        return false;
    const auto& scheme = naming.scheme();
    return std::any_of(scheme.begin(), scheme.end(),
                       [&](const SchemeItem& item) { return item.isToken(kind) && item.isOn; });
}

QString capitalised(const QString& label)
{
    if (label.isEmpty())
        return label;
    return label.left(1).toUpper() + label.mid(1).toLower();
}

QString wellHelp(const QString& label, bool waiting)
{
    if (waiting)
        return QStringLiteral("A ") + capitalised(label) + QStringLiteral(" pill is in the name, but there is no ")
            + label.toLower() + QStringLiteral(" yet — type one, or turn the pill off.");
    return QStringLiteral("The ") + label.toLower() + QStringLiteral(" — it names the delivery folder and every pill that uses it.");
}

} // namespace tolvane::app::renamer::JobRecents
