/*
 * Stores and reads back run entries in two forms: bodies in the FileLedger store when no folder is
 * given, lines of ledger.jsonl when one is. Store reads go through one process-wide cache keyed by
 * store and generation, while folder reads decode the file each time. The store override, the
 * pending verb and the cache have a mutex each, and no function here holds two at once, so they
 * cannot deadlock against each other.
 */
#include "history/Ledger.h"

#include "foundation/AtomicFile.h"
#include "foundation/KeptFile.h"
#include "foundation/PathText.h"
#include "foundation/SupportFolder.h"
#include "history/FileLedger.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tolvane {

namespace {

const QString entriesTable = QStringLiteral("reliability_entries");

std::mutex& verbLock()
{
    static std::mutex m;
    return m;
}

std::optional<QString>& pendingVerb()
{
    static std::optional<QString> verb;
    return verb;
}

// The decoded entries of the store, valid while its generation is unchanged.
struct EntryCache {
    std::mutex lock;
    FileLedger* store = nullptr; // the store the list was read from
    qint64 generation = -1;      // no store generation is ever -1
    std::vector<LedgerEntry> entries;
    qint64 fills = 0;
};

// Allocated once and never freed, so a thread still reading at process exit does not meet a
// destroyed mutex or list.
EntryCache& cache()
{
    static EntryCache* c = new EntryCache;
    return *c;
}

std::mutex& storeLock()
{
    static std::mutex m;
    return m;
}

FileLedger*& storeOverride()
{
    static FileLedger* store = nullptr;
    return store;
}

// A line that does not decode, such as a half-written last one, costs only itself. "a\nb\n" splits
// into "a", "b" and "", and the empty piece is skipped.
std::vector<LedgerEntry> decodeLines(const QByteArray& all)
{
    std::vector<LedgerEntry> out;
    for (const QByteArray& line : all.split('\n')) {
        if (line.isEmpty())
            continue;
        if (Result<LedgerEntry> entry = LedgerEntry::decode(line))
            out.push_back(std::move(*entry));
    }
    return out;
}

} // namespace

Ledger::Ledger(std::optional<QString> directoryOverride)
    : directoryOverride_(std::move(directoryOverride))
{
}

Ledger& Ledger::shared()
{
    static Ledger* ledger = new Ledger;
    return *ledger;
}

std::optional<QString> Ledger::directoryOverride() const
{
    std::lock_guard guard(lock_);
    return directoryOverride_;
}

void Ledger::setDirectoryOverride(std::optional<QString> folder)
{
    std::lock_guard guard(lock_);
    directoryOverride_ = std::move(folder);
}

SerialQueue& Ledger::queue()
{
    static SerialQueue* q = new SerialQueue(QStringLiteral("com.orvexlabs.tolvanepro.ledger"));
    return *q;
}

void Ledger::setPendingVerb(std::optional<QString> verb)
{
    std::lock_guard guard(verbLock());
    pendingVerb() = std::move(verb);
}

std::optional<QString> Ledger::takePendingVerb()
{
    std::lock_guard guard(verbLock());
    // Reading and clearing happen under one lock, so two runs being recorded at once cannot both
    // take the same verb.
    return std::exchange(pendingVerb(), std::nullopt);
}

FileLedger& Ledger::store()
{
    std::lock_guard guard(storeLock());
    return storeOverride() ? *storeOverride() : FileLedger::shared();
}

void Ledger::setStore(FileLedger* store)
{
    {
        // This lock is released before the cache is locked. A reader still decoding the previous
        // store may refill the cache after it is emptied below; the store comparison in entries()
        // then makes a reader of another store decode afresh.
        std::lock_guard guard(storeLock());
        storeOverride() = store;
    }
    EntryCache& c = cache();
    std::lock_guard guard(c.lock);
    c.store = nullptr;
    c.generation = -1;
    c.entries.clear();
}

qint64 Ledger::cacheFills()
{
    EntryCache& c = cache();
    std::lock_guard guard(c.lock);
    return c.fills;
}

std::optional<QString> Ledger::ledgerFileURL(const std::optional<QString>& folder)
{
    const QString dir = folder ? *folder : SupportFolder::path() + QStringLiteral("/ledger");
    QDir().mkpath(dir);
    return PathText::appending(dir, QStringLiteral("ledger.jsonl"));
}

std::vector<LedgerEntry> Ledger::entries(const std::optional<QString>& folder)
{
    if (folder) {
        const std::optional<QString> path = ledgerFileURL(folder);
        const std::optional<QByteArray> bytes =
            KeptFile::read(*path, {QStringLiteral("MEMORA"), QStringLiteral("reliability journal")}).bytes;
        if (!bytes)
            return {};
        return decodeLines(*bytes);
    }

    FileLedger& db = store();
    db.importLegacyFiles();
    // Taken after the import, which may add bodies, and before allBodies. If a write moves the
    // generation from 7 to 8 in between, the newer list is filed under 7 and the next call decodes
    // again. Taken afterwards, an old list could be filed under 8 and keep being served.
    const qint64 generation = db.documentGeneration();
    EntryCache& c = cache();
    {
        std::lock_guard guard(c.lock);
        if (c.store == &db && c.generation == generation)
            return c.entries;
    }
    // Decoded with the cache unlocked: a reader that misses at the same time
    // decodes too, and whichever finishes last stays cached.
    std::vector<LedgerEntry> fresh;
    for (const QByteArray& body : db.allBodies(entriesTable)) {
        if (Result<LedgerEntry> entry = LedgerEntry::decode(body))
            fresh.push_back(std::move(*entry));
    }
    std::lock_guard guard(c.lock);
    c.store = &db;
    c.generation = generation;
    c.entries = fresh;
    ++c.fills;
    return fresh;
}

void Ledger::append(const LedgerEntry& entry, const std::optional<QString>& folder)
{
    const Result<QByteArray> json = entry.encode();
    if (!json)
        return;
    if (!folder) {
        // A failed store is journalled by the store itself.
        store().putBody(entriesTable, entry.jobID, entry.started, *json);
        return;
    }
    const std::optional<QString> path = ledgerFileURL(folder);
    // O_APPEND puts each write at the current end of the file, so existing lines are not
    // overwritten; O_NOFOLLOW makes the open fail when ledger.jsonl is itself a symbolic link.
    // Unlike the store, this form keeps an earlier line of the same job.
    const int fd = ::open(PathText::native(*path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return;
    AtomicFile::writeAll(fd, *json + '\n');
    ::close(fd);
}

} // namespace tolvane
