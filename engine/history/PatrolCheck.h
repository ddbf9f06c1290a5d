#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace tolvane {

// One re-hash of a delivered file: when it began, on which drive, which file,
// what the drive's papers recorded and what was found.
struct PatrolCheck {
    enum class Result { ok, changed, missing, unreadable };

    QDateTime at;
    QString volumeUUID;
    QString relPath;
    qint64 size = 0;
    QString expected;
    Result result = Result::ok;

    bool operator==(const PatrolCheck&) const = default;

    // "ok", "changed", "missing", "unreadable".
    static QString word(Result result);
    // Exactly one of the four words (case-sensitive); none for anything else.
    static std::optional<Result> resultFromWord(const QString& word);

    // JSON object with the six keys; "at" as seconds since 2001-01-01 UTC.
    QByteArray toJson() const;
    // Needs all six keys and one of the four result words.
    static std::optional<PatrolCheck> fromJson(const QByteArray& json);
};

} // namespace tolvane
