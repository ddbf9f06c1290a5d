#pragma once

#include "history/SqlStatement.h"

#include <QString>

struct sqlite3;

namespace tolvane {

// One SQLite connection, closed when it goes out of scope. A thin layer: it
// keeps the C handles in RAII owners and hands out the result codes, and it
// runs statement text only as prepared statements with bound parameters.
class SqlDatabase {
public:
    SqlDatabase() = default;
    ~SqlDatabase();
    SqlDatabase(SqlDatabase&& other) noexcept;
    SqlDatabase& operator=(SqlDatabase&& other) noexcept;
    SqlDatabase(const SqlDatabase&) = delete;
    SqlDatabase& operator=(const SqlDatabase&) = delete;

    // Opens (creating when missing) the file. Returns the SQLite result code;
    // on failure the connection stays closed.
    int open(const QString& path);
    // Opens an existing file read-only, never creating it.
    int openReadOnly(const QString& path);
    void close();
    bool isOpen() const { return db_ != nullptr; }

    void setBusyTimeout(int milliseconds);

    // Runs constant statement text (one or several statements). Returns the
    // result code; *message gets SQLite's message on failure.
    int exec(const QString& sql, QString* message = nullptr);

    SqlStatement prepare(const QString& sql);

    qint64 lastInsertRowid() const;
    int changes() const;
    bool inTransaction() const;
    QString errorMessage() const;

    static QString errorText(int code);

private:
    sqlite3* db_ = nullptr;
};

} // namespace tolvane
