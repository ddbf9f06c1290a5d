#pragma once

#include "history/LedgerEntry.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// How a card read on its latest run, judged on its own and against the
// card's earlier runs: re-reads, read errors, a reader that dropped out, and
// once three earlier runs are on record, repeated trouble, a worse tier than
// usual or a slower read bench than usual. The finding goes to the run
// journal as one "READHEALTH1" line; the advice for people is held back by a
// gate that is off.
namespace tolvane::ReadHealthTrend {

struct RunFacts {
    QString jobID;
    qint64 retries = 0;
    qint64 ioErrors = 0;
    bool readerDropped = false;
    qint64 readHealthTier = 0;
    std::optional<double> benchMBs;
    bool verified = false; // no file of the run was flagged
    bool benchSustained = false;

    bool operator==(const RunFacts&) const = default;
};

// One earlier run of the same card.
struct Run {
    std::optional<double> benchMBs;
    qint64 retries = 0;
    qint64 ioErrors = 0;
    qint64 readHealthTier = 0;
    QDateTime started;
    bool benchSustained = false;

    bool troubled() const { return retries > 0 || ioErrors > 0; }
    bool operator==(const Run&) const = default;
};

enum class Signal { readErrors, readRetries, readerDropped, historyErrors, historyTierDrop, historySpeed };

QString raw(Signal signal); // "ioerr", "retries", "dropped", "hist-err", "hist-tier", "hist-speed"
std::optional<Signal> signalFromRaw(const QString& raw);
bool isThisRun(Signal signal);

struct Finding {
    qint64 tier = 0; // from this run alone
    std::vector<Signal> raisedSignals; // in the order raised, each once ("signals" is a Qt word)
    RunFacts facts;
    qint64 priorRuns = 0;
    std::optional<double> priorBenchMedian;
    std::optional<double> priorBenchDrop;
    qint64 priorTroubled = 0;
    qint64 priorWindow = 0;
    std::optional<qint64> priorTierMedian;

    // The advice for people, whatever the gate says.
    std::optional<QString> adviceText() const;
    // The advice only while the gate is on.
    std::optional<QString> advice() const;
    // "READHEALTH1 job=… tier=… raisedSignals=… surfaceable=… gate=… …".
    QString logLine() const;

    bool operator==(const Finding&) const = default;
};

namespace Thresholds {
inline constexpr qint64 eventFloor = 1;
inline constexpr qint64 severeReadErrors = 3;
inline constexpr qint64 minPriorRuns = 3;
inline constexpr qint64 recentWindow = 5;
inline constexpr double benchDropFraction = 0.3;
inline constexpr qint64 minBenchSamples = 3;
inline constexpr qint64 errorWindow = 3;
inline constexpr qint64 troubledRunsToFlag = 2;
inline constexpr qint64 tierMargin = 1;
} // namespace Thresholds

// The process-wide switch that releases the advice; off, and nothing turns
// it on.
bool gate();
void setGate(bool on);

// Middle value (mean of the middle two for an even count); none when empty.
std::optional<double> median(std::vector<double> values);
// The element at count / 2 after sorting; 0 when empty.
qint64 upperMedian(std::vector<qint64> values);

Finding evaluate(const RunFacts& facts, std::vector<Run> earlier);

// The entries sharing an identity key with keys, as runs, oldest first.
std::vector<Run> matchingRuns(const std::vector<LedgerEntry>& entries, const QStringList& keys);

// Judges a newly stored entry against the entries stored before it and
// journals the finding (and, with the gate on and advice present, the gate
// line). Returns the finding.
Finding logFromLedger(const LedgerEntry& entry, const std::vector<LedgerEntry>& earlier);

} // namespace tolvane::ReadHealthTrend
