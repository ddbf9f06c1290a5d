#include "foundation/UserDefaults.h"

#include "foundation/JsonDepth.h"
#include "foundation/KeptFile.h"
#include "foundation/PathText.h"
#include "foundation/TPLog.h"

#include <QDir>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <thread>
#include <vector>

namespace tolvane {

using Json = nlohmann::json;

namespace {

// JSON alone cannot tell bytes, dates or a non-finite double from other
// values, so those are written as one-member objects with a tag. A user's
// own dictionary key that starts with "$" is written with one more "$", so it
// can never be read back as a tag.
const char* const dataTag = "$data";
const char* const dateTag = "$date";
const char* const doubleTag = "$double";

// Arrays and dictionaries nest at most this deep. Settings nest a few levels;
// a file nested thousands deep is damage (or malice), and every pass over a
// value (decode, encode, compare) walks it recursively, so a deep one would
// overflow the stack at every launch before the file could be set aside.
constexpr int maxDepth = JsonDepth::limit;
// A setting's value sits one level down, inside the file's dictionary.
constexpr int valueDepth = 1;

const KeptFile::Kind settingsFile{QStringLiteral("SETTINGS"), QStringLiteral("settings file")};

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string escapedKey(const QString& key)
{
    return utf8(key.startsWith(u'$') ? QLatin1Char('$') + key : key);
}

// depth: the level the value lands on in the file (its top-level dictionary
// is level 0). Every value written as an array or object counts, tagged ones
// included, so whatever is written reads back.
std::optional<Json> encode(const QVariant& value, int depth, bool* tooDeep = nullptr)
{
    if (!value.isValid() || value.metaType().id() == QMetaType::Nullptr)
        return Json(nullptr);
    const bool room = depth < maxDepth;
    const auto refuseDeep = [tooDeep]() -> std::optional<Json> {
        if (tooDeep)
            *tooDeep = true;
        return std::nullopt;
    };
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return Json(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return Json(static_cast<std::int64_t>(value.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong n = value.toULongLong();
        if (n > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return Json(static_cast<std::int64_t>(n));
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (std::isfinite(d))
            return Json(d);
        if (!room)
            return refuseDeep();
        if (std::isnan(d))
            return Json{{doubleTag, "nan"}};
        return Json{{doubleTag, d > 0 ? "inf" : "-inf"}};
    }
    case QMetaType::QString:
        return Json(utf8(value.toString()));
    case QMetaType::QByteArray:
        if (!room)
            return refuseDeep();
        return Json{{dataTag, value.toByteArray().toBase64().toStdString()}};
    case QMetaType::QDateTime: {
        const QDateTime moment = value.toDateTime();
        if (!moment.isValid())
            return std::nullopt;
        if (!room)
            return refuseDeep();
        return Json{{dateTag, utf8(moment.toUTC().toString(Qt::ISODateWithMs))}};
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        if (!room)
            return refuseDeep();
        Json array = Json::array();
        for (const QVariant& item : value.toList()) {
            std::optional<Json> encoded = encode(item, depth + 1, tooDeep);
            if (!encoded)
                return std::nullopt;
            array.push_back(std::move(*encoded));
        }
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        if (!room)
            return refuseDeep();
        Json object = Json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            std::optional<Json> encoded = encode(it.value(), depth + 1, tooDeep);
            if (!encoded)
                return std::nullopt;
            object[escapedKey(it.key())] = std::move(*encoded);
        }
        return object;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QVariant> decode(const Json& json, int depth)
{
    switch (json.type()) {
    case Json::value_t::null:
        return QVariant();
    case Json::value_t::boolean:
        return QVariant(json.get<bool>());
    case Json::value_t::number_integer:
        return QVariant(static_cast<qint64>(json.get<std::int64_t>()));
    case Json::value_t::number_unsigned: {
        const std::uint64_t n = json.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt; // never written by us: no integer type holds it
        return QVariant(static_cast<qint64>(n));
    }
    case Json::value_t::number_float:
        return QVariant(json.get<double>());
    case Json::value_t::string:
        return QVariant(fromUtf8(json.get<std::string>()));
    case Json::value_t::array: {
        if (depth >= maxDepth)
            return std::nullopt;
        QVariantList list;
        for (const Json& item : json) {
            std::optional<QVariant> decoded = decode(item, depth + 1);
            if (!decoded)
                return std::nullopt;
            list.append(std::move(*decoded));
        }
        return QVariant(list);
    }
    case Json::value_t::object: {
        if (depth >= maxDepth)
            return std::nullopt;
        if (json.size() == 1) {
            const auto only = json.begin();
            const std::string& tag = only.key();
            const Json& payload = only.value();
            if (tag == dataTag) {
                if (!payload.is_string())
                    return std::nullopt;
                const auto bytes = QByteArray::fromBase64Encoding(QByteArray::fromStdString(payload.get<std::string>()),
                                                                  QByteArray::AbortOnBase64DecodingErrors);
                if (!bytes)
                    return std::nullopt;
                return QVariant(*bytes);
            }
            if (tag == dateTag) {
                if (!payload.is_string())
                    return std::nullopt;
                const QDateTime moment = QDateTime::fromString(fromUtf8(payload.get<std::string>()), Qt::ISODateWithMs);
                if (!moment.isValid())
                    return std::nullopt;
                return QVariant(moment.toUTC());
            }
            if (tag == doubleTag) {
                const std::string word = payload.is_string() ? payload.get<std::string>() : std::string();
                if (word == "nan")
                    return QVariant(std::numeric_limits<double>::quiet_NaN());
                if (word == "inf")
                    return QVariant(std::numeric_limits<double>::infinity());
                if (word == "-inf")
                    return QVariant(-std::numeric_limits<double>::infinity());
                return std::nullopt;
            }
        }
        QVariantMap map;
        for (const auto& [key, item] : json.items()) {
            if (key.empty() || key.front() != '$') {
                // plain key
            } else if (key.size() < 2 || key[1] != '$') {
                return std::nullopt; // an unknown tag: not a file we wrote
            }
            std::optional<QVariant> decoded = decode(item, depth + 1);
            if (!decoded)
                return std::nullopt;
            const QString name = fromUtf8(key);
            map.insert(name.startsWith(u'$') ? name.mid(1) : name, std::move(*decoded));
        }
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

// The text that decides whether a value changed: QVariant's own equality
// holds 1 and 1.0 equal, which for a typed store they are not.
std::string fingerprint(const Json& json)
{
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct Registry {
    std::mutex mutex;
    quint64 nextId = 1;
    std::map<quint64, std::pair<QString, std::shared_ptr<UserDefaults::Observer>>> observers;
};

// Unregisters its observer when the caller drops the token; the registry may
// already be gone with its store.
struct ObserverToken {
    std::weak_ptr<Registry> registry;
    quint64 id = 0;
    ~ObserverToken()
    {
        if (const std::shared_ptr<Registry> alive = registry.lock()) {
            std::lock_guard lock(alive->mutex);
            alive->observers.erase(id);
        }
    }
};

int openDirectory(const QString& folder)
{
    return ::open(PathText::native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void syncDirectory(const QString& folder)
{
    const int fd = openDirectory(folder);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Hidden temporary beside the file, written and flushed, then renamed over
// it: a reader sees the old file or the new one, never a part of either. A
// settings file that is a link (a dotfile manager's) stays one: what it
// leads to is replaced.
Result<void> writeAtomically(const QString& filePath, const QByteArray& bytes)
{
    const QString folder = PathText::deletingLastComponent(filePath);
    if (!QDir(folder).exists()) {
        if (!QDir().mkpath(folder))
            return fail(QStringLiteral("The settings folder “%1” could not be created.").arg(folder), errno);
        syncDirectory(PathText::deletingLastComponent(folder));
    }
    if (Result<void> written = KeptFile::write(filePath, bytes, 0600); !written) {
        const int e = written.error().code;
        return fail(QStringLiteral("The settings file “%1” could not be written: %2").arg(filePath, errnoText(e)), e);
    }
    return {};
}

QString defaultStandardPath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Tolvane/defaults.json");
}

} // namespace

struct UserDefaults::Impl {
    mutable std::mutex mutex;
    QString filePath;
    std::map<QString, std::pair<QVariant, std::string>> values; // value and its fingerprint
    bool memoryOnly = false; // the file on disk could not be moved aside
    std::optional<Error> lastError;
    std::shared_ptr<Registry> registry = std::make_shared<Registry>();

    // The writer thread's hand-off, taken after `mutex` when both are held.
    // Every text is the whole file, so a text still waiting when a newer one
    // comes is simply replaced: the file passes through fewer states but
    // always ends in the last one, and never goes back to an older one.
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::optional<std::pair<QByteArray, QString>> pending; // text and file
    quint64 queued = 0;  // texts handed over so far
    quint64 written = 0; // of those, the ones on disk (or failed)
    bool stopping = false;
    std::thread writer;

    ~Impl()
    {
        {
            std::lock_guard lock(queueMutex);
            stopping = true;
        }
        queueChanged.notify_all();
        if (writer.joinable())
            writer.join();
    }

    // Hands the file's text to the writer. Called with the lock held, so
    // texts reach the writer in the order their values changed.
    void queueWrite(QByteArray bytes, QString path)
    {
        {
            std::lock_guard lock(queueMutex);
            pending.emplace(std::move(bytes), std::move(path));
            ++queued;
            if (!writer.joinable())
                writer = std::thread([this] { writeLoop(); });
        }
        queueChanged.notify_all();
    }

    void writeLoop()
    {
        pthread_setname_np(pthread_self(), "tv-settings");
        std::unique_lock lock(queueMutex);
        for (;;) {
            queueChanged.wait(lock, [this] { return pending.has_value() || stopping; });
            if (!pending)
                return; // stopping, with nothing left to write
            const auto [bytes, path] = std::move(*pending);
            pending.reset();
            const quint64 upTo = queued;
            lock.unlock();
            if (Result<void> done = writeAtomically(path, bytes); !done) {
                std::lock_guard valuesLock(mutex);
                noteError(done.error());
            }
            lock.lock();
            written = upTo;
            queueChanged.notify_all();
        }
    }

    void flush()
    {
        std::unique_lock lock(queueMutex);
        const quint64 target = queued;
        queueChanged.wait(lock, [&] { return written >= target; });
    }

    void noteError(Error error)
    {
        TPLog::engineError(QStringLiteral("settings: %1").arg(error.message));
        lastError = std::move(error);
    }

    // Reads the file; on damage keeps it aside and starts empty (or, when
    // the values in memory are known good, writes them out afresh). Called
    // with the lock held. Returns the keys whose values changed.
    std::vector<QString> load(bool keepValuesIfDamaged)
    {
        std::map<QString, std::pair<QVariant, std::string>> loaded;
        memoryOnly = false;
        // A pipe, a device or a file larger than any settings file in its
        // place is set aside and said as it is met; so is a link that never
        // reaches a file. A link to a settings file is read through.
        const KeptFile::Read read = KeptFile::read(filePath, settingsFile);
        bool damaged = !read.refused.isEmpty();
        QString why = read.refused;
        std::optional<QString> aside = read.aside;
        if (read.bytes) {
            const QByteArray& text = *read.bytes;
            // What the parser builds is cut off at every value deeper
            // than any setting, so no later pass can recurse deeper.
            JsonDepth::Parsed parsed = JsonDepth::parse(text.constBegin(), text.constEnd(), maxDepth);
            const bool tooDeep = parsed.tooDeep;
            const Json json = std::move(parsed.value);
            std::optional<QVariant> decoded;
            if (!tooDeep && !json.is_discarded() && json.is_object())
                decoded = decode(json, 0);
            if (tooDeep) {
                damaged = true;
                why = QStringLiteral("its values nest deeper than any setting");
            } else if (!decoded || decoded->metaType().id() != QMetaType::QVariantMap) {
                damaged = true;
                why = QStringLiteral("it is not a settings file");
            } else {
                const QVariantMap map = decoded->toMap();
                for (auto it = map.cbegin(); it != map.cend(); ++it) {
                    if (!it.value().isValid())
                        continue;
                    loaded[it.key()] = {it.value(), fingerprint(*encode(it.value(), valueDepth))};
                }
            }
            if (damaged)
                aside = KeptFile::setAside(filePath, settingsFile, why);
        }
        if (damaged) {
            if (aside) {
                if (keepValuesIfDamaged) {
                    noteError({QStringLiteral("The settings file “%1” is damaged (%2); it was kept as “%3” and "
                                              "the settings in use were written again.")
                                   .arg(filePath, why, *aside)});
                    save();
                    return {};
                }
                noteError({QStringLiteral("The settings file “%1” is damaged (%2); it was kept as “%3” and the "
                                          "settings start afresh.")
                               .arg(filePath, why, *aside)});
            } else {
                // Never written over: what is there may read again, or be
                // set aside by hand.
                memoryOnly = true;
                noteError({read.leftInPlace
                               ? QStringLiteral("The settings file “%1” cannot be read (%2); it was left as it is and "
                                                "changes are kept in memory only.")
                                     .arg(filePath, why)
                               : QStringLiteral("The settings file “%1” is damaged (%2) and could not be moved aside; "
                                                "changes are kept in memory only.")
                                     .arg(filePath, why)});
                if (keepValuesIfDamaged)
                    return {};
            }
        }

        std::vector<QString> changed;
        for (const auto& [key, entry] : values) {
            const auto it = loaded.find(key);
            if (it == loaded.end() || it->second.second != entry.second)
                changed.push_back(key);
        }
        for (const auto& [key, entry] : loaded) {
            if (!values.contains(key))
                changed.push_back(key);
        }
        values = std::move(loaded);
        return changed;
    }

    // The file's text for the values in memory; none while they are kept
    // in memory only. Called with the lock held.
    std::optional<QByteArray> text() const
    {
        if (memoryOnly)
            return std::nullopt;
        Json object = Json::object();
        for (const auto& [key, entry] : values)
            object[escapedKey(key)] = *encode(entry.first, valueDepth);
        return QByteArray::fromStdString(object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    }

    // Called with the lock held.
    void save()
    {
        if (const std::optional<QByteArray> bytes = text())
            if (Result<void> written = writeAtomically(filePath, *bytes); !written)
                noteError(written.error());
    }

    void notify(const std::vector<QString>& keys)
    {
        if (keys.empty())
            return;
        std::vector<std::pair<QString, std::shared_ptr<Observer>>> targets;
        {
            std::lock_guard lock(registry->mutex);
            for (const auto& [id, entry] : registry->observers)
                targets.push_back(entry);
        }
        for (const QString& key : keys) {
            for (const auto& [wanted, observer] : targets) {
                if (wanted.isEmpty() || wanted == key)
                    (*observer)(key);
            }
        }
    }

    template <class T>
    std::optional<T> typed(const QString& key, QMetaType::Type type) const
    {
        std::lock_guard lock(mutex);
        const auto it = values.find(key);
        if (it == values.end() || it->second.first.metaType().id() != type)
            return std::nullopt;
        return it->second.first.value<T>();
    }
};

namespace {
std::mutex standardMutex;
QString standardPathOverride;
UserDefaults* standardInstance = nullptr;
} // namespace

UserDefaults& UserDefaults::standard()
{
    std::lock_guard lock(standardMutex);
    if (!standardInstance) {
        // Never destroyed: observers and threads may use it until the end.
        standardInstance = new UserDefaults(standardPathOverride.isEmpty() ? defaultStandardPath() : standardPathOverride);
        // A change made just before the application quits still reaches
        // the disk.
        std::atexit([] { standardInstance->flush(); });
    }
    return *standardInstance;
}

void UserDefaults::setStandardPath(const QString& filePath)
{
    UserDefaults* existing = nullptr;
    {
        std::lock_guard lock(standardMutex);
        standardPathOverride = filePath;
        existing = standardInstance;
    }
    if (!existing)
        return;
    // References to standard() stay valid: the one store turns to the new file,
    // once the old one holds what was written to it.
    existing->flush();
    std::vector<QString> changed;
    {
        std::lock_guard lock(existing->d->mutex);
        existing->d->filePath = filePath.isEmpty() ? defaultStandardPath() : filePath;
        existing->d->lastError.reset();
        changed = existing->d->load(false);
    }
    existing->d->notify(changed);
}

UserDefaults::UserDefaults(QString filePath) : d(std::make_unique<Impl>())
{
    std::lock_guard lock(d->mutex);
    d->filePath = std::move(filePath);
    d->load(false);
}

UserDefaults::~UserDefaults()
{
    flush();
}

void UserDefaults::flush()
{
    d->flush();
}

QString UserDefaults::filePath() const
{
    std::lock_guard lock(d->mutex);
    return d->filePath;
}

QVariant UserDefaults::value(const QString& key) const
{
    std::lock_guard lock(d->mutex);
    const auto it = d->values.find(key);
    return it == d->values.end() ? QVariant() : it->second.first;
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(d->mutex);
    return d->values.contains(key);
}

QStringList UserDefaults::keys() const
{
    std::lock_guard lock(d->mutex);
    QStringList out;
    for (const auto& [key, entry] : d->values)
        out << key;
    return out;
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const
{
    return d->typed<bool>(key, QMetaType::Bool);
}

std::optional<qint64> UserDefaults::integer(const QString& key) const
{
    return d->typed<qint64>(key, QMetaType::LongLong);
}

std::optional<double> UserDefaults::doubleValue(const QString& key) const
{
    if (const std::optional<double> stored = d->typed<double>(key, QMetaType::Double))
        return stored;
    if (const std::optional<qint64> whole = integer(key))
        return static_cast<double>(*whole);
    return std::nullopt;
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    return d->typed<QString>(key, QMetaType::QString);
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    return d->typed<QByteArray>(key, QMetaType::QByteArray);
}

std::optional<QVariantList> UserDefaults::array(const QString& key) const
{
    return d->typed<QVariantList>(key, QMetaType::QVariantList);
}

std::optional<QVariantMap> UserDefaults::dictionary(const QString& key) const
{
    return d->typed<QVariantMap>(key, QMetaType::QVariantMap);
}

std::optional<QDateTime> UserDefaults::date(const QString& key) const
{
    return d->typed<QDateTime>(key, QMetaType::QDateTime);
}

void UserDefaults::set(const QString& key, const QVariant& value)
{
    set(std::vector<std::pair<QString, QVariant>>{{key, value}});
}

void UserDefaults::set(const std::vector<std::pair<QString, QVariant>>& entries)
{
    std::vector<QString> changed;
    {
        {
            std::lock_guard lock(d->mutex);
            for (const auto& [key, value] : entries) {
                if (!value.isValid() || value.metaType().id() == QMetaType::Nullptr) {
                    if (d->values.erase(key) != 0)
                        changed.push_back(key);
                    continue;
                }
                bool tooDeep = false;
                const std::optional<Json> encoded = encode(value, valueDepth, &tooDeep);
                if (!encoded && tooDeep) {
                    d->noteError({QStringLiteral("The setting “%1” was not changed: its value nests more than %2 levels "
                                                 "deep.")
                                      .arg(key)
                                      .arg(maxDepth - valueDepth)});
                    continue;
                }
                if (!encoded) {
                    d->noteError({QStringLiteral("The setting “%1” was not changed: a value of type %2 cannot be stored.")
                                      .arg(key, QString::fromLatin1(value.metaType().name()))});
                    continue;
                }
                // Stored in the form a reload gives back (qint64, QVariantList …), so
                // a value reads the same before and after a restart.
                const QVariant normal = *decode(*encoded, valueDepth);
                std::string print = fingerprint(*encoded);
                const auto it = d->values.find(key);
                if (it != d->values.end() && it->second.second == print)
                    continue;
                d->values[key] = {normal, std::move(print)};
                changed.push_back(key);
            }
            if (changed.empty())
                return;
            if (std::optional<QByteArray> bytes = d->text())
                d->queueWrite(std::move(*bytes), d->filePath);
        }
    }
    d->notify(changed);
}

void UserDefaults::remove(const QString& key)
{
    {
        std::lock_guard lock(d->mutex);
        if (d->values.erase(key) == 0)
            return;
        if (std::optional<QByteArray> bytes = d->text())
            d->queueWrite(std::move(*bytes), d->filePath);
    }
    d->notify({key});
}

std::shared_ptr<void> UserDefaults::observe(const QString& key, Observer observer)
{
    auto token = std::make_shared<ObserverToken>();
    token->registry = d->registry;
    std::lock_guard lock(d->registry->mutex);
    token->id = d->registry->nextId++;
    d->registry->observers.emplace(token->id, std::make_pair(key, std::make_shared<Observer>(std::move(observer))));
    return token;
}

void UserDefaults::reload()
{
    // Our own changes reach the file before it is read again.
    flush();
    std::vector<QString> changed;
    {
        std::lock_guard lock(d->mutex);
        changed = d->load(true);
    }
    d->notify(changed);
}

std::optional<Error> UserDefaults::lastError() const
{
    d->flush();
    std::lock_guard lock(d->mutex);
    return d->lastError;
}

} // namespace tolvane
