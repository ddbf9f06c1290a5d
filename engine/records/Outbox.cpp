/*
 * Keeps the outbox files: it turns a ledger entry into a row with a keyed card hash, appends it as
 * one JSON line, and tracks how many rows have been taken. record drives the writing side, going
 * through consent, projection, a duplicate check and the append. pendingBatch and markSent form
 * the reading side. The watermark is a count of decodable rows from the start of the file, so it
 * stays meaningful only while rows are appended at the end and earlier ones keep their order.
 */
#include "records/Outbox.h"
#include "foundation/SettingsKeys.h"

#include "foundation/AtomicFile.h"
#include "foundation/JsonRecord.h"
#include "foundation/KeptFile.h"
#include "foundation/PathText.h"
#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>

namespace tolvane::Outbox {

namespace {

const QString rowsName = QStringLiteral("outbox.jsonl");
const QString keyName = QStringLiteral("outbox-key.bin");
const QString watermarkName = QStringLiteral("outbox-watermark.json");
constexpr int keyBytes = 32;

// Holds a borrowed pointer, null meaning the standard store. It is atomic because the store may be
// set on one thread while the ledger's queue reads the consent on another.
std::atomic<UserDefaults*>& defaultsOverride()
{
    static std::atomic<UserDefaults*> store{nullptr};
    return store;
}

UserDefaults& defaults()
{
    UserDefaults* store = defaultsOverride().load();
    return store ? *store : UserDefaults::standard();
}

std::mutex& keyLock()
{
    static std::mutex m;
    return m;
}

std::optional<QByteArray> readWhole(const QString& path)
{
    return KeptFile::read(path, {QStringLiteral("OUTBOX"), QStringLiteral("outbox file")}).bytes;
}

} // namespace

bool isSharing()
{
    return SettingsKeys::flag(defaults(), QStringLiteral("shareAnonymousData"));
}

void setDefaults(UserDefaults* store)
{
    defaultsOverride().store(store);
}

std::optional<QString> folder(const std::optional<QString>& folderOverride)
{
    // A given folder is used as it is, without the ledger subfolder; a given but empty one yields
    // no folder, which makes the callers stop early.
    const QString dir = folderOverride ? *folderOverride : SupportFolder::path() + QStringLiteral("/ledger");
    if (dir.isEmpty())
        return std::nullopt;
    QDir().mkpath(dir);
    return dir;
}

std::optional<QByteArray> loadOrCreateKey(const std::optional<QString>& folderOverride)
{
    const std::optional<QString> dir = folder(folderOverride);
    if (!dir)
        return std::nullopt;
    // The lock spans both the read and the creation. Otherwise two threads could each find no key
    // and write different ones, and hashes made under the overwritten key would match nothing
    // later.
    std::lock_guard guard(keyLock());
    const QString path = PathText::appending(*dir, keyName);
    // A stored key of another length counts as missing and is replaced, after which the same card
    // hashes to a different value than in older rows.
    if (const std::optional<QByteArray> stored = readWhole(path); stored && stored->size() == keyBytes)
        return stored;
    QByteArray key(keyBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), keyBytes) != 1)
        return std::nullopt;
    // Created readable by the owner only from its first byte, never briefly
    // open to others.
    if (!KeptFile::write(path, key, 0600))
        return std::nullopt;
    return key;
}

QString cardHash(const QString& text, const QByteArray& key)
{
    const QByteArray data = text.toUtf8();
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // HMAC returns null on failure, and the hash is then an empty string.
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char*>(data.constData()),
              size_t(data.size()), mac, &length))
        return {};
    // SHA-256 yields 32 bytes, or 64 hex digits; the first 32 digits kept here stand for the first
    // 16 bytes.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(mac), int(length)).toHex()).left(32);
}

std::optional<OutboxRow> project(const LedgerEntry& entry, const RunRecord& run,
                                 const std::optional<QString>& folderOverride)
{
    // Checked before the key is loaded, so an entry without a job ID does not cause a key file to
    // be made.
    if (entry.jobID.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> key = loadOrCreateKey(folderOverride);
    if (!key)
        return std::nullopt;
    return makeRow(entry, run, cardHash(entry.media.mediaKey, *key));
}

std::optional<QByteArray> encodeLine(const OutboxRow& row)
{
    return JsonRecord::compact(row.toJson(), true);
}

std::vector<OutboxRow> readRows(const std::optional<QString>& folderOverride)
{
    const std::optional<QString> dir = folder(folderOverride);
    if (!dir)
        return {};
    const std::optional<QByteArray> all = readWhole(PathText::appending(*dir, rowsName));
    if (!all)
        return {};
    std::vector<OutboxRow> rows;
    // The line feed that ends the last row leaves an empty last piece after the split, which is
    // skipped like any blank line.
    for (const QByteArray& line : all->split('\n')) {
        if (line.isEmpty())
            continue;
        const std::optional<nlohmann::json> doc = JsonRecord::parse(line);
        if (!doc)
            continue;
        if (Result<OutboxRow> row = OutboxRow::fromJson(*doc))
            rows.push_back(std::move(*row));
    }
    return rows;
}

qint64 append(const OutboxRow& row, const std::optional<QString>& folderOverride)
{
    const std::optional<QString> dir = folder(folderOverride);
    if (!dir)
        return 0;
    const std::optional<QByteArray> line = encodeLine(row);
    if (!line)
        return 0;
    // Through a link, as the rows are read; never through one made meanwhile.
    const std::optional<QString> path = KeptFile::target(PathText::appending(*dir, rowsName));
    if (!path)
        return 0;
    // Opened for reading too, because the last byte is inspected below. O_NOFOLLOW makes the open
    // fail if the resolved path has itself become a link.
    const int fd = ::open(PathText::native(*path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return 0;
    // This offset serves twice: it leaves the file position at the end for the write, and it is
    // the length the file is cut back to if that write fails.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        ::close(fd);
        return 0;
    }
    QByteArray bytes;
    // A line cut short by an earlier failure is ended first, so this row
    // starts a line of its own.
    char last = '\n';
    // An empty file or an unreadable last byte counts as properly ended, so no extra line feed is
    // added.
    if (end > 0 && (::pread(fd, &last, 1, end - 1) != 1))
        last = '\n';
    if (last != '\n')
        bytes.append('\n');
    bytes.append(*line);
    bytes.append('\n');
    // The row counts as written only once its data has been flushed to the disk, not merely handed
    // to the system.
    const bool written = AtomicFile::writeAll(fd, bytes) && ::fdatasync(fd) == 0;
    if (!written) {
        // Nothing of a refused row may stay behind to spoil the next line.
        if (::ftruncate(fd, end) == 0)
            ::fdatasync(fd);
        ::close(fd);
        return 0;
    }
    if (::close(fd) != 0)
        return 0;
    // Includes the line feeds: a 200-byte row gives 201, or 202 when a cut line had to be ended
    // first.
    return bytes.size();
}

qint64 sentWatermark(const std::optional<QString>& folderOverride)
{
    const std::optional<QString> dir = folder(folderOverride);
    if (!dir)
        return 0;
    const std::optional<QByteArray> bytes = readWhole(PathText::appending(*dir, watermarkName));
    if (!bytes)
        return 0;
    const std::optional<nlohmann::json> doc = JsonRecord::parse(*bytes);
    if (!doc || !doc->is_object())
        return 0;
    // One member that is not an integer voids the whole document, even if "sent" itself is fine:
    // {"sent":3,"x":"a"} reads as 0.
    for (const auto& item : doc->items())
        if (!item.value().is_number_integer())
            return 0;
    const auto sent = doc->find("sent");
    if (sent == doc->end())
        return 0;
    // The parser stores non-negative integers as unsigned, so values too large for qint64 are
    // capped here, while negative ones reach the last line and become 0.
    if (sent->is_number_unsigned())
        return qint64(std::min<quint64>(sent->get<quint64>(), quint64(std::numeric_limits<qint64>::max())));
    return std::max<qint64>(0, sent->get<qint64>());
}

void markSent(qint64 count, const std::optional<QString>& folderOverride)
{
    const std::optional<QString> dir = folder(folderOverride);
    if (!dir)
        return;
    const qint64 rows = qint64(readRows(folderOverride).size());
    // count is the new total, not an increment, and is held between 0 and the rows present: with
    // 60 rows, 70 becomes 60 and -3 becomes 0.
    const qint64 sent = std::min(std::max<qint64>(count, 0), rows);
    const nlohmann::json doc = {{"sent", sent}};
    (void)KeptFile::write(PathText::appending(*dir, watermarkName), QByteArray::fromStdString(doc.dump()));
}

std::vector<OutboxRow> pendingBatch(const std::optional<QString>& folderOverride)
{
    std::vector<OutboxRow> rows = readRows(folderOverride);
    // The watermark can exceed the rows if the file has shrunk or been removed; capping it keeps
    // the iterators below in range. With 120 rows and a mark of 100, rows 100 to 119 are returned;
    // with a mark of 0, the first 50.
    const size_t skip = size_t(std::min<qint64>(sentWatermark(folderOverride), qint64(rows.size())));
    const size_t end = std::min(rows.size(), skip + size_t(batchLimit));
    return std::vector<OutboxRow>(rows.begin() + qsizetype(skip), rows.begin() + qsizetype(end));
}

QString record(const LedgerEntry& entry, const RunRecord& run, const std::optional<QString>& folderOverride)
{
    QString why;
    bool wrote = false;
    qint64 bytes = 0;
    // Consent is tested first because project may create the key file; without consent neither a
    // key nor a row is written.
    if (!isSharing()) {
        why = QStringLiteral("consent-off");
    } else if (const std::optional<OutboxRow> row = project(entry, run, folderOverride); !row) {
        why = QStringLiteral("no-projection");
    } else {
        const std::vector<OutboxRow> rows = readRows(folderOverride);
        // Makes recording repeatable: a run whose ID is already in the file is not added again.
        // Check and append share no lock, so calls for one folder must not overlap;
        // LedgerRecording gets this from the ledger's queue.
        const bool known = std::any_of(rows.begin(), rows.end(), [&](const OutboxRow& r) { return r.runID == row->runID; });
        if (known) {
            why = QStringLiteral("already-recorded");
        } else {
            bytes = append(*row, folderOverride);
            wrote = bytes > 0;
            why = wrote ? QStringLiteral("-") : QStringLiteral("write-failed");
        }
    }
    // Rows and mark are read back from the files after the append, so the count already includes a
    // row just written.
    const QString line = QStringLiteral("OUTBOX1 job=") + (entry.jobID.isEmpty() ? QStringLiteral("-") : entry.jobID)
                         + QStringLiteral(" consent=") + (isSharing() ? QStringLiteral("on") : QStringLiteral("off"))
                         + QStringLiteral(" wrote=") + (wrote ? QStringLiteral("yes") : QStringLiteral("no"))
                         + QStringLiteral(" why=") + why + QStringLiteral(" rows=")
                         + QString::number(readRows(folderOverride).size()) + QStringLiteral(" mark=")
                         + QString::number(sentWatermark(folderOverride)) + QStringLiteral(" bytes=")
                         + QString::number(bytes);
    TPLog::journal(line);
    return line;
}

} // namespace tolvane::Outbox
