/*
 * Owns one prepared statement and carries values into it and out of it. The usual order is bind,
 * step until it stops answering SQLITE_ROW, and read columns while a row is current; another run
 * needs reset before new binds. Parameters are counted from 1 and columns from 0.
 */
#include "history/SqlStatement.h"

#include <sqlite3.h>

#include <utility>

namespace tolvane {

SqlStatement::~SqlStatement()
{
    if (stmt_)
        sqlite3_finalize(stmt_);
}

SqlStatement::SqlStatement(SqlStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), prepareCode_(other.prepareCode_)
{
}

SqlStatement& SqlStatement::operator=(SqlStatement&& other) noexcept
{
    if (this != &other) {
        if (stmt_)
            sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        prepareCode_ = other.prepareCode_;
    }
    return *this;
}

bool SqlStatement::bind(const std::vector<SqlBind>& binds)
{
    if (!stmt_)
        return false;
    bool ok = true;
    int index = 1;
    for (const SqlBind& b : binds) {
        int rc = SQLITE_OK;
        switch (b.kind) {
        case SqlBind::Kind::text: {
            const QByteArray utf8 = b.text.toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is
            // destroyed at the end of this case, before the statement steps.
            rc = sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            break;
        }
        case SqlBind::Kind::integer:
            rc = sqlite3_bind_int64(stmt_, index, b.integer);
            break;
        case SqlBind::Kind::null:
            rc = sqlite3_bind_null(stmt_, index);
            break;
        }
        // One failed bind does not stop the loop: later values still reach their own positions,
        // and ok stays false to the end.
        ok = ok && rc == SQLITE_OK;
        ++index;
    }
    return ok;
}

bool SqlStatement::bindBlob(int index, const QByteArray& bytes)
{
    if (!stmt_)
        return false;
    return sqlite3_bind_blob(stmt_, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

int SqlStatement::step()
{
    return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE;
}

void SqlStatement::reset()
{
    // Bindings survive a reset, so a value not bound again carries over into the next run unless
    // clearBindings is called.
    if (stmt_)
        sqlite3_reset(stmt_);
}

void SqlStatement::clearBindings()
{
    if (stmt_)
        sqlite3_clear_bindings(stmt_);
}

bool SqlStatement::isNull(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

QString SqlStatement::text(int column) const
{
    // Fetch the text before its length: this call may convert the value to UTF-8, and the byte
    // count must describe the converted form.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!p)
        return QString();
    return QString::fromUtf8(p, sqlite3_column_bytes(stmt_, column));
}

std::optional<QString> SqlStatement::optionalText(int column) const
{
    // The type is tested before any read, since SQLite leaves it undefined once a value has been
    // converted.
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

qint64 SqlStatement::integer(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

std::optional<qint64> SqlStatement::optionalInteger(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return integer(column);
}

double SqlStatement::real(int column) const
{
    return sqlite3_column_double(stmt_, column);
}

std::optional<double> SqlStatement::optionalReal(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return real(column);
}

QByteArray SqlStatement::blob(int column) const
{
    const void* p = sqlite3_column_blob(stmt_, column);
    const int n = sqlite3_column_bytes(stmt_, column);
    // SQLite gives a null pointer for a zero-length blob, so an empty blob and NULL both read as
    // an empty array.
    if (!p || n <= 0)
        return QByteArray();
    return QByteArray(static_cast<const char*>(p), n);
}

} // namespace tolvane
