#include "history/CardIndex.h"

#include "foundation/KeptFile.h"
#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"
#include "history/CardIndexJson.h"
#include "history/FileLedger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace tolvane::CardIndex {

namespace {

// Cards of the factory test rig never enter the card history.
const QString testCardPrefix = QStringLiteral("cam:TEST60");

struct IndexState {
    std::mutex lock;
    // The store the import was attempted for in this process; its path too,
    // so a new store object that happens to reuse an address is not taken
    // for the old one.
    const FileLedger* importedStore = nullptr;
    QString importedPath;
    std::optional<QString> directoryOverride;
    FileLedger* ledgerOverride = nullptr;
};

IndexState& state()
{
    // Never destroyed: operations may still arrive from threads at exit.
    static IndexState* s = new IndexState;
    return *s;
}

// The caller holds the index lock.
FileLedger& store()
{
    return state().ledgerOverride ? *state().ledgerOverride : FileLedger::shared();
}

QString legacyFileLocked(const QString& name)
{
    if (state().directoryOverride)
        return *state().directoryOverride + QLatin1Char('/') + name;
    const QString folder = SupportFolder::path() + QStringLiteral("/ledger");
    QDir().mkpath(folder); // a folder that cannot be made simply holds no file
    return folder + QLatin1Char('/') + name;
}

// card-index.json becomes card-index.migrated.json. Never over an existing
// file: a failed move leaves the file to be imported again, which stores
// nothing twice.
void moveAside(const QString& path)
{
    const QFileInfo info(path);
    QFile::rename(path, info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".migrated.json"));
}

// Regular files only, no larger than any index, read through a link: nothing
// to wait on. Anything else in their place is set aside and said as it is
// met, so only a file that was read can be found damaged.
std::optional<QByteArray> readWhole(const QString& path, const QString& noun)
{
    return KeptFile::read(path, {QStringLiteral("CARD INDEX"), noun}).bytes;
}

FileLedger::CardSessionRow rowOf(const Session& s)
{
    FileLedger::CardSessionRow row;
    row.jobID = s.jobID;
    row.date = s.date;
    row.files = s.files;
    row.bytes = s.bytes;
    row.complete = s.complete;
    row.client = s.client;
    row.project = s.project;
    row.destsJSON = CardIndexJson::destinationsText(s.destinations);
    if (s.drives)
        row.drivesJSON = CardIndexJson::drivesText(*s.drives);
    // The machine of an old session is not carried over.
    return row;
}

Session sessionOf(const FileLedger::CardSessionRow& row)
{
    Session s;
    s.jobID = row.jobID;
    s.date = row.date;
    s.destinations = CardIndexJson::destinations(row.destsJSON);
    s.files = row.files;
    s.bytes = row.bytes;
    s.complete = row.complete;
    s.client = row.client;
    s.project = row.project;
    if (row.drivesJSON)
        s.drives = CardIndexJson::drives(*row.drivesJSON);
    s.machine = row.machine;
    return s;
}

Card cardOf(const FileLedger::CardRecord& record)
{
    Card card{record.label, record.kind, {}};
    for (const FileLedger::CardSessionRow& row : record.visits)
        card.sessions.push_back(sessionOf(row));
    return card;
}

void importCards(FileLedger& ledger)
{
    const QString path = legacyFileLocked(QStringLiteral("card-index.json"));
    const std::optional<QByteArray> bytes = readWhole(path, QStringLiteral("card index"));
    if (!bytes)
        return;
    const auto cards = CardIndexJson::decodeStore(*bytes);
    if (!cards) {
        TPLog::journal(QStringLiteral("CARD INDEX · legacy JSON damaged — nothing imported from it, the file stays"));
        return;
    }
    bool allStored = true;
    for (const auto& [key, card] : *cards) {
        if (key.startsWith(testCardPrefix))
            continue;
        for (const Session& s : card.sessions) {
            // A retried import (after a partial one, or when the move below
            // failed) must not store the visits it stored before.
            if (!ledger.recordCardVisitOnce(key, card.label, card.kind, rowOf(s)))
                allStored = false;
        }
    }
    if (allStored) {
        moveAside(path);
        TPLog::journal(QStringLiteral("CARD INDEX · legacy JSON imported into the ledger (%1 cards)").arg(cards->size()));
    } else {
        TPLog::journal(QStringLiteral("CARD INDEX · legacy import incomplete — the JSON stays; retrying next launch"));
    }
}

void importOpenRuns(FileLedger& ledger)
{
    const QString path = legacyFileLocked(QStringLiteral("open-runs.json"));
    const std::optional<QByteArray> bytes = readWhole(path, QStringLiteral("list of open runs"));
    if (!bytes)
        return;
    const auto runs = CardIndexJson::decodeOpenRuns(*bytes);
    if (!runs) {
        TPLog::journal(QStringLiteral("CARD INDEX · legacy open runs damaged — nothing imported from them, the file stays"));
        return;
    }
    for (const OpenRun& run : *runs) {
        if (run.mediaKey.startsWith(testCardPrefix))
            continue;
        // Started now: the old start time is not carried over.
        ledger.recordOpenRun(run.jobID, run.mediaKey, run.label, CardIndexJson::destinationsText(run.destinations),
                             run.files);
    }
    moveAside(path);
}

// Under the index lock; once per store and launch, whatever its outcome.
void importLegacy()
{
    FileLedger& ledger = store();
    IndexState& s = state();
    if (s.importedStore == &ledger && s.importedPath == ledger.path())
        return;
    s.importedStore = &ledger;
    s.importedPath = ledger.path();
    importCards(ledger);
    importOpenRuns(ledger);
}

bool isEmptyKey(const std::optional<QString>& key)
{
    return !key || key->isEmpty();
}

} // namespace

void recordVisit(const std::optional<QString>& cardKey, const QString& label, const QString& kind, const QString& jobID,
                 const QDateTime& date, qint64 files, qint64 bytes, bool complete, const QString& client,
                 const QString& project, const std::vector<QString>& destinations, const std::vector<DriveSeen>& drives,
                 const QString& machine)
{
    if (isEmptyKey(cardKey))
        return;
    std::lock_guard guard(state().lock);
    importLegacy();
    auto absentWhenEmpty = [](const QString& v) { return v.isEmpty() ? std::nullopt : std::optional<QString>(v); };
    FileLedger::CardSessionRow row;
    row.jobID = jobID;
    row.date = date;
    row.files = files;
    row.bytes = bytes;
    row.complete = complete;
    row.client = absentWhenEmpty(client);
    row.project = absentWhenEmpty(project);
    row.machine = absentWhenEmpty(machine);
    row.destsJSON = CardIndexJson::destinationsText(destinations);
    if (!drives.empty())
        row.drivesJSON = CardIndexJson::drivesText(drives);
    // A failure has its own journal line in the store.
    store().recordCardVisit(*cardKey, label, kind, row);
}

void markRunOpen(const QString& jobID, const std::optional<QString>& cardKey, const QString& label,
                 const std::vector<QString>& destinations, qint64 files)
{
    if (isEmptyKey(cardKey))
        return;
    std::lock_guard guard(state().lock);
    importLegacy();
    store().recordOpenRun(jobID, *cardKey, label, CardIndexJson::destinationsText(destinations), files);
}

void clearOpenRun(const QString& jobID, const std::optional<QString>& cardKey)
{
    std::lock_guard guard(state().lock);
    importLegacy();
    store().clearOpenRun(jobID, cardKey);
}

std::optional<OpenRun> openRun(const std::optional<QString>& cardKey)
{
    if (isEmptyKey(cardKey))
        return std::nullopt;
    std::lock_guard guard(state().lock);
    importLegacy();
    const std::optional<FileLedger::OpenRun> row = store().latestOpenRun(*cardKey);
    if (!row)
        return std::nullopt;
    return OpenRun{row->jobID, *cardKey, row->label, row->started, CardIndexJson::destinations(row->dests), row->files};
}

std::optional<Card> card(const std::optional<QString>& cardKey)
{
    if (isEmptyKey(cardKey))
        return std::nullopt;
    std::lock_guard guard(state().lock);
    importLegacy();
    const std::optional<FileLedger::CardRecord> record = store().cardVisits(*cardKey);
    if (!record)
        return std::nullopt;
    return cardOf(*record);
}

std::map<QString, Card> allCards()
{
    std::lock_guard guard(state().lock);
    importLegacy();
    std::map<QString, Card> out;
    for (const auto& [key, record] : store().allCardVisits())
        out.emplace(key, cardOf(record));
    return out;
}

void forgetImport()
{
    std::lock_guard guard(state().lock);
    state().importedStore = nullptr;
    state().importedPath.clear();
}

void setDirectoryOverride(const std::optional<QString>& folder)
{
    std::lock_guard guard(state().lock);
    state().directoryOverride = folder;
}

void setLedgerOverride(FileLedger* ledger)
{
    std::lock_guard guard(state().lock);
    state().ledgerOverride = ledger;
}

QString legacyFileURL(const QString& name)
{
    std::lock_guard guard(state().lock);
    return legacyFileLocked(name);
}

} // namespace tolvane::CardIndex
