/*
 * Keeps one SQLite connection handle and passes work to it: opening, running plain text, preparing
 * statements and asking about the connection's state. The handle is stored only after a successful
 * open, so a null db_ means closed, and the instance methods test it before calling SQLite. On a
 * closed connection exec and prepare answer SQLITE_MISUSE, while the state queries answer 0, false
 * or an empty string.
 */
#include "history/SqlDatabase.h"

#include <sqlite3.h>

#include <utility>

namespace tolvane {

SqlDatabase::~SqlDatabase()
{
    close();
}

SqlDatabase::SqlDatabase(SqlDatabase&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

SqlDatabase& SqlDatabase::operator=(SqlDatabase&& other) noexcept
{
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

int SqlDatabase::open(const QString& path)
{
    close();
    sqlite3* handle = nullptr;
    const QByteArray utf8 = path.toUtf8();
    const int rc = sqlite3_open_v2(utf8.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must be closed or it
        // leaks; closing null does nothing.
        sqlite3_close(handle);
        return rc;
    }
    db_ = handle;
    return rc;
}

int SqlDatabase::openReadOnly(const QString& path)
{
    close();
    sqlite3* handle = nullptr;
    const QByteArray utf8 = path.toUtf8();
    const int rc = sqlite3_open_v2(utf8.constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(handle);
        return rc;
    }
    db_ = handle;
    return rc;
}

void SqlDatabase::close()
{
    if (db_) {
        // Statements are owned by their scopes and finalized there; _v2 keeps
        // the handle safe should one still be alive.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void SqlDatabase::setBusyTimeout(int milliseconds)
{
    if (db_)
        sqlite3_busy_timeout(db_, milliseconds);
}

int SqlDatabase::exec(const QString& sql, QString* message)
{
    if (!db_) {
        if (message)
            *message = QStringLiteral("no connection");
        return SQLITE_MISUSE;
    }
    char* error = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_exec(db_, utf8.constData(), nullptr, nullptr, &error);
    if (message) {
        if (error)
            *message = QString::fromUtf8(error);
        else
            message->clear();
    }
    // SQLite allocated this text, so its own free must release it, after the copy above; null is
    // accepted.
    sqlite3_free(error);
    return rc;
}

SqlStatement SqlDatabase::prepare(const QString& sql)
{
    if (!db_)
        return SqlStatement(nullptr, SQLITE_MISUSE);
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    // With no tail pointer given, only the first statement in the text is compiled and the rest is
    // ignored.
    const int rc = sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return SqlStatement(nullptr, rc);
    }
    return SqlStatement(stmt, rc);
}

qint64 SqlDatabase::lastInsertRowid() const
{
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

int SqlDatabase::changes() const
{
    return db_ ? sqlite3_changes(db_) : 0;
}

bool SqlDatabase::inTransaction() const
{
    // SQLite turns autocommit off between BEGIN and the COMMIT or ROLLBACK that ends it.
    return db_ && sqlite3_get_autocommit(db_) == 0;
}

QString SqlDatabase::errorMessage() const
{
    return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString();
}

QString SqlDatabase::errorText(int code)
{
    return QString::fromUtf8(sqlite3_errstr(code));
}

} // namespace tolvane
