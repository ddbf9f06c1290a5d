/*
 * Keeps the remembered destinations with no copy in memory: each edit decodes the stored bytes,
 * changes the vector and writes the whole array back, then calls the change callback. Turning
 * entries into offers adds a look at the file system and at the volume's UUID. The feed at the end
 * holds the latest offers and takes a new batch only while that batch's generation is still the
 * current one.
 */
#include "app/lanes/RecentDestinations.h"

#include "foundation/UserDefaults.h"
#include "foundation/VolumeFacts.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tolvane::app::lanes {

namespace {
// Unicode white space and line breaks at both ends.
QString trimmed(const QString& path)
{
    // a and b bound the half-open range that is kept. A path of nothing but white space ends with
    // a == b and gives an empty string, which remember() ignores.
    qsizetype a = 0, b = path.size();
    while (a < b && path.at(a).isSpace())
        ++a;
    while (b > a && path.at(b - 1).isSpace())
        --b;
    return path.mid(a, b - a);
}

// The precomposed and decomposed forms of one accented name are one path.
bool samePath(const QString& a, const QString& b)
{
    // Equal strings skip the normalizing. Otherwise U+00E9 matches "e" followed by U+0301, while a
    // difference in letter case still makes two paths.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}
} // namespace

RecentDestinations::RecentDestinations(UserDefaults& defaults, VolumeUuid volumeUuid, Changed changed)
    : defaults_(defaults), volumeUuid_(std::move(volumeUuid)), changed_(std::move(changed))
{
}

RecentDestinations::VolumeUuid RecentDestinations::systemVolumeUuid()
{
    return [](const QString& path) -> std::optional<QString> {
        const auto facts = VolumeFactsReader::system().facts(path);
        if (!facts)
            return std::nullopt;
        return facts->uuid;
    };
}

QByteArray RecentDestinations::encode(const std::vector<RecentEntry>& entries)
{
    QJsonArray array;
    for (const auto& e : entries) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), e.name);
        o.insert(QStringLiteral("path"), e.path);
        if (e.uuid)
            o.insert(QStringLiteral("uuid"), *e.uuid);
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<std::vector<RecentEntry>> RecentDestinations::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    std::vector<RecentEntry> entries;
    for (const QJsonValue& v : doc.array()) {
        // Decoding is all or nothing: one element of the wrong shape refuses the whole array, so
        // no caller sees a partial list.
        if (!v.isObject())
            return std::nullopt;
        const QJsonObject o = v.toObject();
        const QJsonValue name = o.value(QStringLiteral("name"));
        const QJsonValue path = o.value(QStringLiteral("path"));
        const QJsonValue uuid = o.value(QStringLiteral("uuid"));
        if (!name.isString() || !path.isString())
            return std::nullopt;
        RecentEntry e{name.toString(), path.toString(), std::nullopt};
        // A missing or null "uuid" means unknown and is accepted; a number, for example, refuses
        // the list.
        if (uuid.isString())
            e.uuid = uuid.toString();
        else if (!uuid.isUndefined() && !uuid.isNull())
            return std::nullopt;
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<RecentEntry> RecentDestinations::list() const
{
    const auto data = defaults_.data(key);
    if (!data)
        return {};
    // Bytes that do not decode read as an empty list, and the next save replaces them.
    return decode(*data).value_or(std::vector<RecentEntry>{});
}

void RecentDestinations::save(const std::vector<RecentEntry>& entries)
{
    // Does not call changed_: the editing methods do that after this write, so a listener that
    // reads list() finds the new entries.
    defaults_.set(key, encode(entries));
}

void RecentDestinations::remember(const QString& name, const QString& path, const std::optional<QString>& uuid)
{
    const QString p = trimmed(path);
    // A blank path or the root of the file system is passed over without a write or a callback.
    if (p.isEmpty() || p == QLatin1String("/"))
        return;
    std::vector<RecentEntry> entries = list();
    // Erasing before inserting moves a known path to the front with its new name and UUID: A, B, C
    // becomes B, A, C when B is remembered.
    std::erase_if(entries, [&](const RecentEntry& e) { return samePath(e.path, p); });
    entries.insert(entries.begin(), RecentEntry{name, p, uuid});
    // The newest entry stands first, so cutting the tail from nine to eight drops the oldest.
    if (entries.size() > size_t(maxEntries))
        entries.resize(maxEntries);
    save(entries);
    if (changed_)
        changed_();
}

void RecentDestinations::forget(const QString& path)
{
    std::vector<RecentEntry> entries = list();
    std::erase_if(entries, [&](const RecentEntry& e) { return samePath(e.path, path); });
    // Saves and announces even when no entry matched.
    save(entries);
    if (changed_)
        changed_();
}

void RecentDestinations::clear()
{
    defaults_.remove(key);
    if (changed_)
        changed_();
}

std::vector<RecentOffer> RecentDestinations::offers() const
{
    std::vector<RecentOffer> out;
    for (const auto& e : list()) {
        bool mounted = QFileInfo::exists(e.path);
        if (mounted && e.uuid) {
            // Asked only for a path that exists and has a remembered UUID. Without a reader or an
            // answer the entry counts as not mounted, and so does another drive that now sits at
            // the same path.
            const auto now = volumeUuid_ ? volumeUuid_(e.path) : std::nullopt;
            mounted = now && *now == *e.uuid;
        }
        out.push_back({e.name, e.path, mounted});
    }
    return out;
}

bool RecentOffersFeed::deliver(quint64 generation, std::vector<RecentOffer> offers)
{
    // With generation_ at 5, a batch begun at 4 is refused and the offers already held stay as
    // they are.
    if (generation != generation_)
        return false;
    offers_ = std::move(offers);
    return true;
}

} // namespace tolvane::app::lanes
