#pragma once

#include "history/SqlDatabase.h"
#include "history/SqlStatement.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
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
        db_.close();
        ++documentGeneration_;
        return body();
    }
    void close();
    qint64 documentGeneration();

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

    // "ROLLBACK" and one run-journal line.
    void rollBack(const QString& journalLine);

    SqlDatabase db_;
    std::mutex lock_;
    qint64 documentGeneration_ = 0;
    const QString path_;
};

// Whole seconds since 1970 (toward zero); 0 for an invalid date.
qint64 ledgerSeconds(const QDateTime& moment);
QDateTime ledgerDate(qint64 seconds);

} // namespace tolvane
