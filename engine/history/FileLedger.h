#pragma once

#include "history/FootageRecallKnown.h"
#include "history/LedgerRecall.h"
#include "history/MemoraRegister.h"
#include "history/MemoraSyncItem.h"
#include "history/PatrolCheck.h"
#include "history/SqlDatabase.h"
#include "history/SqlStatement.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace tolvane {

// The card history: one SQLite file, ledger.sqlite, that remembers every card,
// card visit, run, file, delivery, device, clip check, patrol, content print
// and sync-outbox entry of this machine.
//
// Every public operation takes the store lock for its whole length and opens
// the file on first use (bringing its schema up to date); none throws. When
// the file cannot be opened or a statement fails, an operation gives its
// empty answer (false, 0, an empty list, absent) and the cause goes to the
// error log as a "ledger: …" line. Public operations never call each other:
// the lock is not recursive.
class FileLedger {
public:
    using Bind = SqlBind;

    struct Integrity {
        enum class Kind { ok, damaged, unanswered };
        Kind kind = Kind::ok;
        QString text;
        bool operator==(const Integrity&) const = default;
    };

    // One card visit: a run that copied from the card.
    struct CardSessionRow {
        QString jobID;
        QDateTime date;
        qint64 files = 0;
        qint64 bytes = 0;
        bool complete = false;
        std::optional<QString> client;
        std::optional<QString> project;
        QString destsJSON;
        std::optional<QString> drivesJSON;
        std::optional<QString> machine;
        bool operator==(const CardSessionRow&) const = default;
    };

    // A registered card with its visits in the order they were recorded.
    struct CardRecord {
        QString label;
        QString kind;
        std::vector<CardSessionRow> visits;
        bool operator==(const CardRecord&) const = default;
    };

    // A run started on a card and not ended.
    struct OpenRun {
        QString jobID;
        QString label;
        QDateTime started;
        QString dests;
        qint64 files = 0;
        bool operator==(const OpenRun&) const = default;
    };

    // One file verified so far by a run that is still going.
    struct CheckpointEntry {
        QString relPath;
        qint64 size = 0;
        QString hash;
        bool operator==(const CheckpointEntry&) const = default;
    };

    // One planned file of a run as the card history stores it.
    struct FileRow {
        QString relPath;
        qint64 size = 0;
        QString hash;
        QString status;
        bool alreadyPresent = false;
        QString destNames;
        std::optional<QString> quickPrint;
        bool operator==(const FileRow&) const = default;
    };

    // The facts of one ended run.
    struct RunSummary {
        QString label;
        QString kind;
        std::optional<QDateTime> started;
        QDateTime ended;
        QString verdict;
        QString build;
        QString machine;
        bool operator==(const RunSummary&) const = default;
    };

    struct Totals {
        qint64 cards = 0;
        qint64 files = 0;
        qint64 bytes = 0;
        bool operator==(const Totals&) const = default;
    };

    struct Sighting {
        QDateTime at;
        QString kind;
        QString label;
        qint64 mbs = 0;
        bool operator==(const Sighting&) const = default;
    };

    // The newest verified file of a card at a relative path, with the
    // verdict of the run that recorded it.
    struct LastDelivery {
        qint64 size = 0;
        QString hash; // xxHash64
        QString verdict;
        bool operator==(const LastDelivery&) const = default;
    };

    struct RewrapStory {
        qint64 originals = 0;
        qint64 clips = 0;
        bool operator==(const RewrapStory&) const = default;
    };

    struct OutboxEntry {
        MemoraSyncItem::Kind kind = MemoraSyncItem::Kind::run;
        QString uuid;
        bool operator==(const OutboxEntry&) const = default;
    };

    enum class SyncApply { added, alreadyKnown, failed };

    struct ContentDigest {
        qint64 count = 0;
        QString digest;
        bool operator==(const ContentDigest&) const = default;
    };

    // The media facts of one copied file, as the finish of a run hands them
    // over. Absent values are stored as NULL.
    struct MediaRow {
        QString relPath;
        qint64 size = 0;
        QString hash;
        QString role;
        QString container;
        std::optional<double> durationSec;
        std::optional<qint64> width;
        std::optional<qint64> height;
        std::optional<double> fps;
        std::optional<QString> codec;
        std::optional<qint64> audioChannels;
        std::optional<QDateTime> captureAt;
        std::optional<QString> captureTZ;
        std::optional<QString> captureSource;
        std::optional<QString> cameraModel;
        std::optional<QString> cameraSerial;
        std::optional<qint64> bitDepth;
        std::optional<QString> colorPrimaries;
        std::optional<QString> colorTransfer;
        std::optional<QString> colorMatrix;
        std::optional<QString> gamma;
        std::optional<QString> timecodeStart;
        std::optional<QString> lens;
        std::optional<QString> lensSerial;
        std::optional<qint64> iso;
        std::optional<QString> shutter;
        std::optional<double> fNumber;
        std::optional<double> focalLengthMM;
        std::optional<qint64> audioSampleRate;
        std::optional<qint64> audioBitDepth;
        std::optional<QString> audioCodec;
        std::optional<qint64> videoBitrate;
        std::optional<qint64> keyframeInterval;
        std::optional<bool> allIntra;
        std::optional<QString> cameraMake;
        bool operator==(const MediaRow&) const = default;
    };

    // A quick print the learn walk computed for a stored file's content.
    struct LearnedPrint {
        qint64 size = 0;
        QString hash;
        QString quickPrint;
        bool operator==(const LearnedPrint&) const = default;
    };

    // A content print not yet proven by a whole read.
    struct UnprovenPrint {
        qint64 size = 0;
        QString xxhash64;
        QString quickPrint;
        bool operator==(const UnprovenPrint&) const = default;
    };

    // When a drive was last walked for prints, and what it left unproven.
    struct LearnWalk {
        QDateTime at;
        qint64 leftUnproven = 0;
        bool operator==(const LearnWalk&) const = default;
    };

    // A closed store on that file; touches nothing.
    explicit FileLedger(QString path);
    ~FileLedger();
    FileLedger(const FileLedger&) = delete;
    FileLedger& operator=(const FileLedger&) = delete;

    // The process's store, in the support folder; made once, on first use.
    static FileLedger& shared();
    // <support folder>/ledger.sqlite; makes the folder when missing.
    static QString defaultURL();

    QString path() const { return path_; }

    Integrity quickCheck();
    bool isHealthy();
    // A compacted copy of the open store at destination (its folder must
    // exist); a file already there is replaced.
    bool snapshot(const QString& destination);
    // Closes the connection, counts one generation and runs body under the
    // store lock, so the file may be replaced meanwhile.
    template <class F>
    auto withStoreClosed(F&& body) -> decltype(body())
    {
        std::lock_guard guard(lock_);
        closeLocked();
        ++documentGeneration_;
        return body();
    }
    void close();
    qint64 documentGeneration();

    // Card registry and visits.
    bool recordCardVisit(const QString& cardKey, const QString& label, const QString& kind, const CardSessionRow& row);
    // As recordCardVisit, but a visit of the same card, job and date that is
    // already stored is not stored again (answers true): imports may repeat.
    bool recordCardVisitOnce(const QString& cardKey, const QString& label, const QString& kind, const CardSessionRow& row);
    std::optional<CardRecord> cardVisits(const QString& cardKey);
    std::map<QString, CardRecord> allCardVisits();

    // Open runs and the running checkpoint.
    void recordOpenRun(const QString& jobID, const QString& mediaKey, const QString& label, const QString& destsJSON,
                       qint64 files);
    void clearOpenRun(const QString& jobID, const std::optional<QString>& mediaKey);
    std::optional<OpenRun> latestOpenRun(const QString& mediaKey);
    void storeRunningCheckpoint(const QString& jobID, const QString& cardUUID, const std::vector<CheckpointEntry>& entries);
    void clearRunningCheckpoint(const QString& jobID, const std::optional<QString>& cardUUID);

    // Run recording.
    bool recordSession(const QString& cardUUID, const RunSummary& summary, const std::vector<FileRow>& files,
                       const MemoraRegister& reg);
    qint64 attachQuickPrints(const QString& jobID, const QString& cardUUID, const std::vector<FileRow>& files);
    qint64 attachStoppedRunPrints(const QString& verdict, const QString& cardUUID, const std::vector<FileRow>& files);

    // Recall and totals.
    std::optional<LedgerRecall> recall(const QString& cardUUID);
    qint64 verifiedFiles(const QString& cardUUID, const std::vector<std::pair<QString, qint64>>& files);
    std::optional<std::pair<qint64, QString>> lastVerifiedHash(const QString& cardUUID, const QString& relPath);
    std::optional<LastDelivery> lastVerifiedDelivery(const QString& cardUUID, const QString& relPath);
    std::optional<RewrapStory> rewrapStory(const QString& cardUUID);
    Totals totals();
    bool recordSighting(const QString& key, qint64 mbs, const QDateTime& date, const QString& kind,
                        const QString& label, const QString& machine);
    std::vector<Sighting> sightings(const QString& key);

    // Media facts rows: local only, never synced. storeMediaRows stores all
    // rows or none and answers how many it stored.
    qint64 storeMediaRows(const QString& jobID, const std::vector<MediaRow>& rows, const QDateTime& recordedAt);
    std::vector<MediaRow> mediaRows(const QString& jobID);

    // Content prints and learn walks.
    // "<size>·<lower-case xxhash64>", the key of a content print.
    static QString printKey(qint64 size, const QString& hash);
    std::set<QString> unprintedFileKeys();
    qint64 storeLearnedPrints(const std::vector<LearnedPrint>& prints, const QString& learnedFrom, const QDateTime& date);
    std::vector<UnprovenPrint> unprovenPrints(qint64 limit);
    // 1 proves the print (and queues it for sync); -1 sets it aside.
    void setPrintProven(qint64 size, const QString& hash, qint64 value);
    std::optional<LearnWalk> lastLearnWalk(const QString& volumeUUID);
    void recordLearnWalk(const QString& volumeUUID, qint64 papers, qint64 learned, qint64 leftUnproven,
                         const QDateTime& date);

    // Stored copies (verified or rewrapped, synced runs included) of files of
    // these sizes, by size, for footage recall.
    std::map<qint64, std::vector<FootageRecall::Known>> footageCandidates(const std::vector<qint64>& sizes);

    // Clip-check screenings.
    bool storeScreening(const QString& jobID, const QDateTime& date, qint64 checked, qint64 skipped,
                        std::optional<qint64> decoded, qint64 faults, const std::vector<MemoraSyncItem::ClipCheck>& clips);
    std::vector<MemoraSyncItem::CheckFact> screenings(const QString& cardUUID);

    // Patrol records.
    struct PatrolSummary {
        qint64 known = 0;
        qint64 checkedDistinct = 0;
        qint64 changed = 0;
        std::optional<QDateTime> lastAt;
        qint64 passes = 0;
        bool operator==(const PatrolSummary&) const = default;
    };
    bool recordPatrol(const QString& volumeUUID, const QString& driveName, const QDateTime& at, qint64 known,
                      const std::vector<PatrolCheck>& checks, const QString& machine);
    std::map<QString, QDateTime> patrolLastChecked(const QString& volumeUUID);
    std::optional<PatrolSummary> patrolSummary(const QString& volumeUUID);
    std::vector<QString> patrolProblems(const QString& volumeUUID);

    // Sync outbox. Rows of kinds this build does not know are left out before
    // the limit applies, so they can never hold the queue up.
    std::vector<OutboxEntry> outboxBatch(qint64 limit);
    void deleteOutbox(MemoraSyncItem::Kind kind, const QString& uuid);
    void addRetry(const QString& recordName);
    void removeRetry(const QString& recordName);
    // Sends a name whose retry did not land to the back of the table, so
    // names that never land cannot keep the others from their turn.
    void retryLater(const QString& recordName);
    std::vector<QString> retryBatch(qint64 limit);
    // How many arrivals wait for a retry.
    qint64 retryCount();
    std::optional<MemoraSyncItem> outboxItem(MemoraSyncItem::Kind kind, const QString& uuid);

    // Stores an item from another machine unless it is known already.
    SyncApply applySyncItem(const MemoraSyncItem& item);

    // A digest of the synced content that does not depend on row order.
    ContentDigest contentDigest();
    std::vector<MemoraDelivery> verifiedDeliveries(const QString& cardUUID, const QString& relPath);

    // Run records and reliability entries: opaque JSON bodies, one per job,
    // kept zstd-compressed. table is "run_records" or "reliability_entries";
    // any other name does nothing.
    bool putBody(const QString& table, const QString& jobID, const QDateTime& started, const QByteArray& body);
    std::optional<QByteArray> body(const QString& table, const QString& jobID);
    std::vector<QByteArray> allBodies(const QString& table);
    bool hasBody(const QString& table, const QString& jobID);
    qint64 bodyCount(const QString& table);

    // Copies run records (runs/<job ID>.json, .json.lzfse) and reliability
    // entries (ledger/ledger.jsonl) that older builds kept as files into the
    // body tables, skipping job IDs already stored; the files stay in place.
    // With no location given it imports from the support folder once per
    // store object (the process's store: once per launch), and not at all
    // when the process runs its engine self-test. A location given imports
    // from it every time. It holds no lock while it reads the files: each
    // body it stores takes the store lock for itself. A damaged file or line
    // is named in the journal and left where it is.
    void importLegacyFiles(const std::optional<QString>& runsFolder = std::nullopt,
                           const std::optional<QString>& ledgerFile = std::nullopt);

    // Where "ledger: …" error lines go besides the system log (tests).
    static void setErrorLogObserver(std::function<void(const QString&)> observer);

    // The newest schema version this build brings a file to.
    static constexpr int schemaVersion = 11;

private:
    friend class FileLedgerTestAccess;

    // Primitives; the caller holds lock_.
    bool open();
    bool exec(const QString& sql);
    bool run(const QString& sql, const std::vector<Bind>& binds);
    // The reading pattern: prepare, bind, call row() for every row. Answers
    // false only when the statement could not be prepared (logged).
    bool query(const QString& sql, const std::vector<Bind>& binds,
               const std::function<void(const SqlStatement&)>& row);
    // Runs statement text from this module; first column of every row.
    void eachString(const QString& sql, const std::function<void(const std::optional<QString>&)>& body);
    static void logError(const QString& line);
    static QString head(const QString& sql);

    // Schema (FileLedgerSchema.cpp).
    void createSchema();
    void heal();
    std::optional<qint64> userVersion();
    bool addColumnIfMissing(const QString& table, const QString& column, const QString& type);
    using MigrationBody = bool (FileLedger::*)();
    void migrate(int needs, bool alsoWhenUnknown, int sets, const QString& word, MigrationBody body);
    bool migrateUUID();
    bool migrateFingerprintLabel();
    bool migrateSyncOutbox();
    bool migrateVisitMachine();
    bool migrateOrigin();
    bool migrateRegister();
    bool migrateQuickPrint();
    bool migrateLearnedPrint();
    bool migrateV10();
    bool migrateV11();

    // Register rows; the caller holds the lock and its own transaction.
    bool storeRegister(const MemoraRegister& reg, const QString& sessionUUID);
    MemoraRegister loadRegister(const QString& sessionUUID);
    std::vector<CardSessionRow> cardSessions(const QString& condition, const std::vector<Bind>& binds);
    bool hasRegisteredCard(const QString& cardKey);
    bool storeCardVisit(const QString& cardKey, const QString& label, const QString& kind, const CardSessionRow& row,
                        bool once);
    qint64 attachPrints(const QString& sessionsQuery, const std::vector<Bind>& sessionBinds, const QString& cardUUID,
                        const std::vector<FileRow>& files, const QString& journalStart);

    bool storeSyncItem(const MemoraSyncItem& item);

    // "ROLLBACK" and one run-journal line.
    void rollBack(const QString& journalLine);

    // The process's own arguments; tests put their own in place.
    static QStringList launchArguments();
    static std::optional<QStringList>& launchArgumentsOverride();

    // Finalizes the kept statements, then closes the connection.
    void closeLocked();

    SqlDatabase db_;
    // Statements run() prepared, by their text, kept for the connection's
    // life: a run stores tens of thousands of rows through a few statements,
    // and preparing each anew cost more than storing it. Declared after db_,
    // so they are finalized before it closes.
    std::map<QString, SqlStatement> kept_;
    std::mutex lock_;
    qint64 documentGeneration_ = 0;
    bool legacyImported_ = false; // under lock_
    const QString path_;
};

// Whole seconds since 1970 (toward zero); 0 for an invalid date.
qint64 ledgerSeconds(const QDateTime& moment);
QDateTime ledgerDate(qint64 seconds);

} // namespace tolvane
