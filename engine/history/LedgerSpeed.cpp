/*
 * Remembers how fast past runs went, by measure, volume and card kind, in a JSON file beside the
 * ledger. One table per process is shared, and the public methods that use it hold its lock
 * throughout, since the load and save helpers do not lock. The file is read on first use; each
 * accepted observation is blended in and the whole table written back. Two lookups of a volume's
 * UUID and file system name stand apart from the table.
 */
#include "history/Ledger.h"

#include "foundation/JsonDepth.h"
#include "foundation/KeptFile.h"
#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "foundation/VolumeFacts.h"

#include <QFile>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace tolvane {

namespace {

// Seconds between 1970-01-01 and 2001-01-01: the file counts its dates from
// the later one.
constexpr qint64 referenceOffset = 978307200;

// Absent means not read yet or not readable now; present but empty means a known fresh start,
// which may be written over the file.
struct FingerprintTable {
    std::mutex lock;
    std::optional<std::map<QString, Ledger::Fingerprint>> table; // absent until read
};

FingerprintTable& fingerprintTable()
{
    // Allocated once and never deleted, so the mutex stays valid for code that still runs while
    // other statics are destroyed at exit.
    static FingerprintTable* t = new FingerprintTable;
    return *t;
}

// All or nothing: one entry with a missing or mistyped field rejects the whole document, and
// loadLocked then sets the file aside instead of keeping part of it.
std::optional<std::map<QString, Ledger::Fingerprint>> decodeTable(const QByteArray& bytes)
{
    const nlohmann::json doc = JsonDepth::parseWhole(bytes);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    std::map<QString, Ledger::Fingerprint> out;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const nlohmann::json& value = it.value();
        if (!value.is_object())
            return std::nullopt;
        const auto mbs = value.find("mbs");
        const auto samples = value.find("samples");
        const auto updated = value.find("updated");
        if (mbs == value.end() || !mbs->is_number() || samples == value.end() || !samples->is_number_integer()
            || updated == value.end() || !updated->is_number())
            return std::nullopt;
        const double seconds = updated->get<double>();
        // Keeps the conversion below in range: 1e13 seconds are about 1e16 milliseconds, well
        // inside the 9.2e18 a qint64 holds.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 1e13)
            return std::nullopt;
        Ledger::Fingerprint f;
        f.mbs = mbs->get<double>();
        f.samples = samples->get<qint64>();
        // A stored 0 becomes 978307200000 ms, midnight UTC on 2001-01-01; encodeTable takes the
        // same offset off again.
        f.updated = QDateTime::fromMSecsSinceEpoch(qint64(std::llround((seconds + double(referenceOffset)) * 1000.0)),
                                                   QTimeZone::utc());
        out[QString::fromStdString(it.key())] = f;
    }
    return out;
}

QByteArray encodeTable(const std::map<QString, Ledger::Fingerprint>& table)
{
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, f] : table) {
        const double updated = double(f.updated.toMSecsSinceEpoch()) / 1000.0 - double(referenceOffset);
        // JSON has no NaN or infinity and the library writes them as null, which decodeTable would
        // refuse along with the whole table, so 0.0 goes out instead.
        doc[key.toStdString()] = {{"mbs", std::isfinite(f.mbs) ? f.mbs : 0.0}, {"samples", f.samples}, {"updated", updated}};
    }
    return QByteArray::fromStdString(doc.dump());
}

// The table, read from the file the first time; the caller holds the lock.
// A file that exists but cannot be read leaves the table absent (and answers
// an empty one), so nothing is learned over a history that is only out of
// reach for now.
std::map<QString, Ledger::Fingerprint> loadLocked(FingerprintTable& t)
{
    if (t.table)
        return *t.table;
    const std::optional<QString> path = Ledger::speedFingerprintsURL();
    if (!path) {
        // With no ledger path there is nothing to read, so the table counts as loaded and learning
        // goes on in memory; saveLocked then skips the write.
        t.table.emplace();
        return {};
    }
    // A pipe, a device or a file larger than any table in its place is set
    // aside and said as it is met, and the table starts again; a table that
    // cannot be read now is left as it is, to be tried again.
    const KeptFile::Read read = KeptFile::read(*path, {QStringLiteral("LEDGER · speed fingerprints"), QStringLiteral("table")});
    if (!read.bytes) {
        if (!read.leftInPlace)
            t.table.emplace();
        return {};
    }
    if (std::optional<std::map<QString, Ledger::Fingerprint>> decoded = decodeTable(*read.bytes)) {
        t.table = std::move(decoded);
        return *t.table;
    }
    // Kept for a person to look at; the table starts again from nothing.
    const QString aside = *path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentSecsSinceEpoch());
    std::rename(PathText::native(*path).constData(), PathText::native(aside).constData());
    TPLog::journal(QStringLiteral("LEDGER · speed fingerprints unreadable — set aside as %1, starting fresh")
                       .arg(PathText::lastComponent(aside)));
    t.table.emplace();
    return {};
}

void saveLocked(FingerprintTable& t, const std::map<QString, Ledger::Fingerprint>& table)
{
    // Memory comes first and the result of the write is dropped, so an observation stays usable in
    // this process even when the file could not be written.
    t.table = table;
    if (const std::optional<QString> path = Ledger::speedFingerprintsURL())
        (void)KeptFile::write(*path, encodeTable(table));
}

} // namespace

QStringList Ledger::speedKeys(const QString& measure, const std::optional<QString>& volumeUUID, const QString& cardKind)
{
    const QString volume = volumeUUID ? *volumeUUID : QStringLiteral("any");
    const QString kind = cardKind.isEmpty() ? QStringLiteral("any") : cardKind.toLower();
    // The exact pair first, then the volume alone, then the kind alone, which is the order
    // knownSpeed searches in. Measure "copy" with volume U1 and kind "SD" gives copy|U1|sd,
    // copy|U1|any and copy|any|sd.
    return {measure + u'|' + volume + u'|' + kind, measure + u'|' + volume + QStringLiteral("|any"),
            measure + QStringLiteral("|any|") + kind};
}

std::optional<QString> Ledger::speedFingerprintsURL()
{
    const std::optional<QString> ledgerFile = ledgerFileURL();
    if (!ledgerFile)
        return std::nullopt;
    return PathText::appending(PathText::deletingLastComponent(*ledgerFile), QStringLiteral("speed-fingerprints.json"));
}

void Ledger::learnSpeed(const QString& measure, const std::optional<QString>& volumeUUID, const QString& cardKind,
                        double mbs)
{
    // Both limits are exclusive, and the test is a negation so that NaN, for which each comparison
    // is false, is turned away too.
    if (!(mbs > 1.0 && mbs < 10000.0))
        return;
    FingerprintTable& t = fingerprintTable();
    std::lock_guard guard(t.lock);
    std::map<QString, Fingerprint> table = loadLocked(t);
    // The map returned for an unreadable file is merely empty, so the shared table has to be
    // checked; saving now would replace the unread history with this one observation.
    if (!t.table) {
        TPLog::journal(QStringLiteral("LEDGER · speed fingerprints unreadable right now — this run's speed not saved, history kept"));
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A key named twice (no volume, or no kind) learns the observation twice.
    for (const QString& key : speedKeys(measure, volumeUUID, cardKind)) {
        Fingerprint& f = table[key];
        // The first observation is taken whole, later ones weigh 40 percent: 100 stored and 200
        // measured give 140. A key named twice moves on to 164 and counts two samples.
        f.mbs = f.samples != 0 ? 0.4 * mbs + 0.6 * f.mbs : mbs;
        f.samples += 1;
        f.updated = now;
    }
    saveLocked(t, table);
}

std::optional<std::pair<double, qint64>> Ledger::knownSpeed(const QString& measure,
                                                            const std::optional<QString>& volumeUUID,
                                                            const QString& cardKind)
{
    FingerprintTable& t = fingerprintTable();
    std::lock_guard guard(t.lock);
    const std::map<QString, Fingerprint> table = loadLocked(t);
    for (const QString& key : speedKeys(measure, volumeUUID, cardKind)) {
        // The first key found answers alone, with its sample count; nothing is averaged across
        // keys.
        if (const auto it = table.find(key); it != table.end())
            return std::pair{it->second.mbs, it->second.samples};
    }
    return std::nullopt;
}

std::map<QString, Ledger::Fingerprint> Ledger::fingerprints()
{
    FingerprintTable& t = fingerprintTable();
    std::lock_guard guard(t.lock);
    return loadLocked(t);
}

void Ledger::forgetFingerprints()
{
    FingerprintTable& t = fingerprintTable();
    std::lock_guard guard(t.lock);
    // Drops only the copy in memory; the file stays, and the next call that needs the table reads
    // it again.
    t.table.reset();
}

std::optional<QString> Ledger::volumeUUID(const std::optional<QString>& path)
{
    if (!path || path->isEmpty())
        return std::nullopt;
    const std::optional<VolumeFacts> facts = VolumeFactsReader::system().facts(*path);
    if (!facts || !facts->uuid || facts->uuid->isEmpty())
        return std::nullopt;
    return facts->uuid;
}

QString Ledger::filesystemName(const std::optional<QString>& path)
{
    if (!path || path->isEmpty())
        return {};
    const std::optional<VolumeFacts> facts = VolumeFactsReader::system().facts(*path);
    return facts ? facts->fileSystem : QString();
}

} // namespace tolvane
