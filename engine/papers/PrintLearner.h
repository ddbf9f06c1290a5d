#pragma once

#include "papers/MHLEntryReader.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tolvane {

class FileLedger;

// Teaches the card history quick prints for delivered files it knows only by
// their whole-file hash: from the papers left on a seated drive it finds each
// delivered copy, makes sure the copy is unchanged since its paper was
// written, prints it and stores the print; then it proves unproven prints by
// reading their copies whole, or sets them aside when the bytes disagree.
namespace PrintLearner {

struct Outcome {
    qint64 papers = 0;
    qint64 entries = 0;
    qint64 wanted = 0;
    qint64 learned = 0;
    qint64 changed = 0;
    qint64 missing = 0;
    qint64 proven = 0;
    qint64 contradicted = 0;
    qint64 leftUnproven = 0;
    bool cancelled = false;
    bool operator==(const Outcome&) const = default;
};

using PrintFunction = std::function<std::optional<QString>(const QString& path)>;
using WholeHashFunction = std::function<std::optional<QString>(const QString& path, const std::function<bool()>& keepGoing)>;

inline constexpr int paperDepth = 7;
inline constexpr qint64 changedAfterSeconds = 120;

// Paper candidates on a volume: "TP-….mhl" and "TP-… Receipt.txt" at most
// seven levels down, hidden folders and links never entered.
// The candidates are then sifted by DrivePapers::findPapers (receipts first).
QStringList walkForPapers(const QString& volume, int deepest, const std::function<bool()>& keepGoing);

Outcome learn(const QString& volume, const QString& label, FileLedger& store, const PrintFunction& print, const WholeHashFunction& wholeHash, double budgetSeconds,
              const std::function<bool()>& keepGoing, const std::function<double()>& now = {});

QString summary(const Outcome& outcome, const QString& label);

} // namespace PrintLearner
} // namespace tolvane
