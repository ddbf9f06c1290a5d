#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tolvane {

// What the card history remembers of a card from the runs of this machine.
struct LedgerRecall {
    qint64 sessions = 0;
    qint64 distinctFiles = 0;
    std::optional<QDateTime> lastSeen;
    QString lastVerdict;

    bool operator==(const LedgerRecall&) const = default;
};

} // namespace tolvane
