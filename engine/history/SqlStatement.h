#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tolvane {

// One bound SQL parameter: text, a signed 64-bit integer, or null. Values
// always travel as parameters; statement text never carries them.
struct SqlBind {
    enum class Kind { text, integer, null };
    Kind kind = Kind::null;
    QString text;
    qint64 integer = 0;

    static SqlBind t(const QString& value) { return SqlBind{Kind::text, value, 0}; }
    static SqlBind i(qint64 value) { return SqlBind{Kind::integer, {}, value}; }
    static SqlBind null() { return SqlBind{}; }
    // Absent optionals bind as NULL.
    static SqlBind t(const std::optional<QString>& value) { return value ? t(*value) : null(); }
    static SqlBind i(const std::optional<qint64>& value) { return value ? i(*value) : null(); }

    bool operator==(const SqlBind&) const = default;
};

// A prepared statement, finalized when it goes out of scope. Made only by
// SqlDatabase::prepare.
class SqlStatement {
public:
    SqlStatement() = default;
    ~SqlStatement();
    SqlStatement(SqlStatement&& other) noexcept;
    SqlStatement& operator=(SqlStatement&& other) noexcept;
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    bool isValid() const { return stmt_ != nullptr; }
    // The result code of preparing (SQLITE_OK when valid).
    int prepareCode() const { return prepareCode_; }

    // Element k binds parameter k + 1. Answers false when any bind failed.
    bool bind(const std::vector<SqlBind>& binds);
    bool bindBlob(int index, const QByteArray& bytes);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    void reset();
    // Every parameter back to NULL, for a statement run again.
    void clearBindings();

    bool isNull(int column) const;
    QString text(int column) const;                      // NULL reads empty
    std::optional<QString> optionalText(int column) const; // NULL reads absent
    qint64 integer(int column) const;                    // NULL reads 0
    std::optional<qint64> optionalInteger(int column) const;
    double real(int column) const;
    std::optional<double> optionalReal(int column) const;
    QByteArray blob(int column) const;

private:
    friend class SqlDatabase;
    SqlStatement(sqlite3_stmt* stmt, int prepareCode) : stmt_(stmt), prepareCode_(prepareCode) {}

    sqlite3_stmt* stmt_ = nullptr;
    int prepareCode_ = 0;
};

} // namespace tolvane
