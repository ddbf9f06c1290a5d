#pragma once

#include "history/FileLedger.h"
#include "history/SqlDatabase.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace tolvane {

// Reaches the store's primitives from tests.
class FileLedgerTestAccess {
public:
    static bool exec(FileLedger& l, const QString& sql)
    {
        std::lock_guard g(l.lock_);
        return l.open() && l.exec(sql);
    }
    static bool run(FileLedger& l, const QString& sql, const std::vector<SqlBind>& binds)
    {
        std::lock_guard g(l.lock_);
        return l.open() && l.run(sql, binds);
    }
    static bool inTransaction(FileLedger& l)
    {
        std::lock_guard g(l.lock_);
        return l.db_.inTransaction();
    }
    static bool isOpen(FileLedger& l)
    {
        std::lock_guard g(l.lock_);
        return l.db_.isOpen();
    }
    static void setLaunchArguments(std::optional<QStringList> arguments)
    {
        FileLedger::launchArgumentsOverride() = std::move(arguments);
    }
    static std::vector<std::optional<QString>> eachString(FileLedger& l, const QString& sql)
    {
        std::vector<std::optional<QString>> out;
        std::lock_guard g(l.lock_);
        if (l.open())
            l.eachString(sql, [&](const std::optional<QString>& v) { out.push_back(v); });
        return out;
    }
};

namespace LedgerTest {

// A raw connection for setting up and inspecting files behind the store.
SqlDatabase openRaw(const QString& path);
void execRaw(SqlDatabase& db, const QString& sql);
qint64 intOf(SqlDatabase& db, const QString& sql);
QString textOf(SqlDatabase& db, const QString& sql);
QStringList columnOf(SqlDatabase& db, const QString& sql);

// Names of tables, indexes and triggers (SQLite's own left out), sorted, and
// every table's columns with their declared types, in storage order.
QStringList schemaOf(const QString& path);

// A card-history file as an older build left it at that user_version,
// made from the schema text of that time, with a few rows.
void makeFixture(const QString& path, int version, bool withHealMarker = true);

} // namespace LedgerTest

// Each test gets its own support folder (the journal lands there) and its own
// store file, and collects the "ledger: …" error lines.
class LedgerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString dbPath() const { return dir.path() + QStringLiteral("/ledger.sqlite"); }
    FileLedger& ledger();
    void reopen(); // a fresh store object on the same file
    QStringList journalLines();
    QStringList errorLines();

    QTemporaryDir dir;
    std::unique_ptr<FileLedger> ledger_;
    std::mutex errorsLock;
    QStringList errors;
};

} // namespace tolvane
