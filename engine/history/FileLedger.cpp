/*
 * Opens the SQLite file, runs statements on it and reports their failures for the rest of the
 * store. Work starts at open(), which returns at once on a live connection and otherwise
 * configures a new one and hands over to createSchema(). run() reuses prepared statements by their
 * text, while query() prepares anew and passes rows to a callback. Failures end in logError(),
 * whose observer is shared by the whole process and guarded by its own lock, apart from the store
 * lock. After close(), the next operation that calls open() connects again.
 */
#include "history/FileLedger.h"

#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"

#include <QDir>
#include <QTimeZone>
#include <QFile>

#include <sqlite3.h>

namespace tolvane {

namespace {

std::mutex observerLock;
std::function<void(const QString&)>& errorObserver()
{
    static std::function<void(const QString&)> observer;
    return observer;
}

} // namespace

// Fractions are dropped: 1999 ms gives 1 and -1500 ms gives -1. An invalid date and the start of
// 1970 both give 0, so ledgerDate() cannot tell them apart.
qint64 ledgerSeconds(const QDateTime& moment)
{
    if (!moment.isValid())
        return 0;
    // Integer division truncates toward zero, also before 1970.
    return moment.toMSecsSinceEpoch() / 1000;
}

QDateTime ledgerDate(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

FileLedger::FileLedger(QString path) : path_(std::move(path)) {}

FileLedger::~FileLedger() = default;

FileLedger& FileLedger::shared()
{
    // Never destroyed: operations may still arrive from threads at exit.
    static FileLedger* store = new FileLedger(defaultURL());
    return *store;
}

QString FileLedger::defaultURL()
{
    return SupportFolder::fileInside(QStringLiteral("ledger.sqlite"));
}

void FileLedger::setErrorLogObserver(std::function<void(const QString&)> observer)
{
    std::lock_guard guard(observerLock);
    errorObserver() = std::move(observer);
}

void FileLedger::logError(const QString& line)
{
    TPLog::runError(line);
    std::function<void(const QString&)> observer;
    {
        // The observer is copied under the lock and called after it is released, so it may itself
        // call setErrorLogObserver(). It must not call a public operation of the same store: the
        // primitives log while lock_ is held.
        std::lock_guard guard(observerLock);
        observer = errorObserver();
    }
    if (observer)
        observer(line);
}

QString FileLedger::head(const QString& sql)
{
    return sql.left(40);
}

bool FileLedger::open()
{
    if (db_.isOpen())
        return true;
    const int rc = db_.open(path_);
    if (rc != SQLITE_OK) {
        logError(QStringLiteral("ledger: open failed at %1").arg(path_));
        return false;
    }
    db_.setBusyTimeout(5000);
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    // SQLite keeps this setting per connection, not in the file, so every opening has to repeat
    // it. It also has no effect inside a transaction.
    exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    createSchema();
    // A failing schema statement leaves its error line and is tried again at
    // the next opening; the connection itself is usable.
    return true;
}

bool FileLedger::exec(const QString& sql)
{
    QString message;
    const int rc = db_.exec(sql, &message);
    if (rc != SQLITE_OK) {
        if (message.isEmpty())
            message = QStringLiteral("exec failed");
        logError(QStringLiteral("ledger: %1 — %2").arg(message, head(sql)));
    }
    return rc == SQLITE_OK;
}

bool FileLedger::run(const QString& sql, const std::vector<Bind>& binds)
{
    auto kept = kept_.find(sql);
    if (kept == kept_.end()) {
        SqlStatement st = db_.prepare(sql);
        if (!st.isValid()) {
            logError(QStringLiteral("ledger: prepare failed — %1").arg(head(sql)));
            return false;
        }
        // Emptied before the new entry goes in and before st refers to one, so no statement in use
        // is destroyed here.
        if (kept_.size() >= 64) // statement text made on the fly is not kept for ever
            kept_.clear();
        kept = kept_.emplace(sql, std::move(st)).first;
    }
    SqlStatement& st = kept->second;
    // A reset leaves the bound values in place; without this, a parameter missing from binds would
    // keep the previous call's value.
    st.clearBindings();
    st.bind(binds);
    const int rc = st.step();
    // Reset at once, so a kept statement holds no lock on the file.
    st.reset();
    // Only a finished statement counts as success, so SQL that yields a row fails here. Reads
    // belong in query().
    if (rc != SQLITE_DONE) {
        logError(QStringLiteral("ledger: step failed — %1").arg(head(sql)));
        return false;
    }
    return true;
}

bool FileLedger::query(const QString& sql, const std::vector<Bind>& binds,
                       const std::function<void(const SqlStatement&)>& row)
{
    // Not taken from kept_, so row() may run further statements, even the same text, without
    // disturbing this one. The statement ends with this call, so row() must copy what it needs.
    SqlStatement st = db_.prepare(sql);
    if (!st.isValid()) {
        logError(QStringLiteral("ledger: prepare failed — %1").arg(head(sql)));
        return false;
    }
    st.bind(binds);
    while (st.step() == SQLITE_ROW)
        row(st);
    return true;
}

void FileLedger::eachString(const QString& sql, const std::function<void(const std::optional<QString>&)>& body)
{
    query(sql, {}, [&](const SqlStatement& st) { body(st.optionalText(0)); });
}

void FileLedger::rollBack(const QString& journalLine)
{
    // After a failed COMMIT SQLite may already have ended the transaction.
    if (db_.inTransaction())
        exec(QStringLiteral("ROLLBACK"));
    TPLog::journal(journalLine);
}

FileLedger::Integrity FileLedger::quickCheck()
{
    std::lock_guard guard(lock_);
    if (!open())
        return {Integrity::Kind::unanswered, QStringLiteral("the file could not be opened")};
    QString answer;
    int code = SQLITE_OK;
    SqlStatement st = db_.prepare(QStringLiteral("PRAGMA quick_check"));
    if (!st.isValid()) {
        code = st.prepareCode();
    } else {
        // Only the first row is read: a sound file answers with the single row "ok", and otherwise
        // the first problem found is enough for the text.
        const int rc = st.step();
        if (rc == SQLITE_ROW)
            answer = st.text(0);
        else
            code = rc;
    }
    if (answer == QLatin1String("ok"))
        return {Integrity::Kind::ok, {}};
    if (!answer.isEmpty())
        return {Integrity::Kind::damaged, answer};
    const QString why = SqlDatabase::errorText(code);
    // The low byte of an extended code is its primary code: SQLITE_CORRUPT_INDEX, 779, gives 779 &
    // 0xff = 11, which is SQLITE_CORRUPT. Other codes, such as a busy file, say nothing about
    // damage and stay unanswered.
    const int primary = code & 0xff;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        return {Integrity::Kind::damaged, why};
    return {Integrity::Kind::unanswered, why};
}

bool FileLedger::isHealthy()
{
    return quickCheck().kind == Integrity::Kind::ok;
}

bool FileLedger::snapshot(const QString& destination)
{
    std::lock_guard guard(lock_);
    if (!open())
        return false;
    // VACUUM INTO refuses a file that already has content. Removing it only after open() succeeds
    // leaves an earlier copy alone when the store cannot be opened.
    QFile::remove(destination);
    // The destination travels as a bound value, so no path can change the
    // statement.
    SqlStatement st = db_.prepare(QStringLiteral("VACUUM INTO ?"));
    if (!st.isValid()) {
        logError(QStringLiteral("ledger: %1 — %2").arg(db_.errorMessage(), QStringLiteral("VACUUM INTO ?")));
        return false;
    }
    st.bind({Bind::t(destination)});
    const int rc = st.step();
    if (rc != SQLITE_DONE) {
        logError(QStringLiteral("ledger: %1 — %2").arg(db_.errorMessage(), QStringLiteral("VACUUM INTO ?")));
        return false;
    }
    return true;
}

void FileLedger::close()
{
    std::lock_guard guard(lock_);
    closeLocked();
}

void FileLedger::closeLocked()
{
    // SQLite cannot fully close a connection while statements prepared on it remain, so they go
    // first.
    kept_.clear();
    db_.close();
}

qint64 FileLedger::documentGeneration()
{
    std::lock_guard guard(lock_);
    return documentGeneration_;
}

} // namespace tolvane
