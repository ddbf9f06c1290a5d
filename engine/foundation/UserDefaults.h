#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>
#include <optional>

namespace tolvane {

// The typed settings store. Values keep their type (bool, integer, double,
// string, data, array, dictionary) across a save and a load, which an INI file
// would lose. Backed by one JSON file, written atomically after every change
// by the store's own writer thread, so the thread that makes a change never
// waits for the disk: the new value reads back and observers hear of it at
// once, the writes land in the order the values changed, and the file ends
// in the last state. Thread-safe; observers are called on the thread that
// made the change, after the store's lock is released.
class UserDefaults {
public:
    // The process-wide store in the user's config folder
    // ($XDG_CONFIG_HOME/Tolvane/defaults.json).
    static UserDefaults& standard();
    // Points standard() at another file (tests, a portable set-up). Call
    // before the first use on other threads.
    static void setStandardPath(const QString& filePath);

    explicit UserDefaults(QString filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString filePath() const;

    // Null QVariant when the key is absent. Integers come back as qint64,
    // data as QByteArray, arrays as QVariantList, dictionaries as QVariantMap,
    // dates as UTC QDateTime (to the millisecond).
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;
    // Every key the store holds, in order.
    QStringList keys() const;

    // Typed reads: none when absent or stored with another type (an integer
    // reads as a double, never the reverse).
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QVariantList> array(const QString& key) const;
    std::optional<QVariantMap> dictionary(const QString& key) const;
    std::optional<QDateTime> date(const QString& key) const;

    // A null QVariant removes the key. Values of other types than those
    // above (at any depth) are refused and leave the key as it was; the
    // refusal is logged and kept in lastError().
    void set(const QString& key, const QVariant& value);
    // Several keys, each as set() takes it, kept in one write of the file:
    // one write of the file instead of one per key. Observers hear of each
    // changed key, in the order given; the file holds all of them or none.
    void set(const std::vector<std::pair<QString, QVariant>>& entries);
    void remove(const QString& key);

    using Observer = std::function<void(const QString& key)>;
    // Called after every change of key (or of any key when key is empty).
    // The returned token unregisters the observer when destroyed.
    [[nodiscard]] std::shared_ptr<void> observe(const QString& key, Observer observer);

    // Waits until the file holds every change made so far. A store flushes
    // when destroyed, and the process-wide one when the process exits.
    void flush();

    // Re-reads the file (another process wrote it). Observers hear of every
    // key whose value changed.
    void reload();

    // The last failure to read, keep or write the file, or to take a value;
    // none while all is well. Waits for the writes made so far. The file is
    // read as a kept file (KeptFile): a damaged one, or a pipe, a device or a
    // file larger than any settings file in its place, is moved aside to
    // "<file>.damaged" and journalled, and the store starts empty; when it
    // cannot be moved, or cannot be read now, the store keeps its values in
    // memory only rather than overwrite it. A file that is a link is read and
    // written through it, and stays a link.
    std::optional<Error> lastError() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tolvane
