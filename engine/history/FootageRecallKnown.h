#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tolvane::FootageRecall {

// An earlier copy of a file as the card history stores it: what footage
// recall compares a newly seated card's files against.
struct Known {
    QString cardUUID;
    QString cardLabel;
    QString session;
    QString relPath;
    qint64 size = 0;
    // xxHash64 of the whole file, lower-case; empty when the stored hash is
    // missing or of another kind.
    QString hash;
    // The copy's own quick print, else that of a proven content print.
    std::optional<QString> quickPrint;
    QDateTime ended;
    // The session's destination drive names, joined by " · ".
    QString destNames;

    bool operator==(const Known&) const = default;
};

} // namespace tolvane::FootageRecall
