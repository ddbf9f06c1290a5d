#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// How a card read during one run, and whether its history shows a pattern:
// repeated trouble, a worse read-health tier than usual, a slower read bench
// than usual. The finding goes to the run journal as one "READHEALTH1" line;
// its advice for people is held back by a process-wide gate that is off.
namespace tolvane::ReadHealthTrend {

struct Thresholds {
    static constexpr qint64 eventFloor = 1;
    static constexpr qint64 severeReadErrors = 3;
    static constexpr qint64 minPriorRuns = 3;
    static constexpr qint64 recentWindow = 5;
    static constexpr double benchDropFraction = 0.3;
    static constexpr qint64 minBenchSamples = 3;
    static constexpr qint64 errorWindow = 3;
    static constexpr qint64 troubledRunsToFlag = 2;
    static constexpr qint64 tierMargin = 1;
};

// The facts of the run being judged.
struct RunFacts {
    QString jobID;
    qint64 retries = 0;
    qint64 ioErrors = 0;
    bool readerDropped = false;
    qint64 readHealthTier = 0; // the tier stored with the run, 0 to 2
    std::optional<double> benchMBs;
    bool verified = false;     // no file of the run was flagged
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

// "ioerr", "retries", "dropped", "hist-err", "hist-tier", "hist-speed".
QString rawValue(Signal signal);
std::optional<Signal> signalFromRaw(const QString& raw);
bool isThisRun(Signal signal);
const std::vector<Signal>& allSignals();

struct Finding {
    qint64 tier = 0;                 // judged from this run alone
    std::vector<Signal> raisedSignals; // in the order raised, each once ("signals" is a word Qt keeps)
    RunFacts facts;
    qint64 priorRuns = 0;
    std::optional<double> priorBenchMedian;
    std::optional<double> priorBenchDrop; // (median − bench) / median
    qint64 priorTroubled = 0;
    qint64 priorWindow = 0;          // 3, or 0 without history
    std::optional<qint64> priorTierMedian;

    bool has(Signal signal) const;
    // Words for the user, whatever the gate says; none unless this run itself
    // had trouble and every file still verified.
    std::optional<QString> adviceText() const;
    // adviceText while the gate is on.
    std::optional<QString> advice() const;
    // "READHEALTH1 job=… tier=… signals=…" (no line end).
    QString logLine() const;

    bool operator==(const Finding&) const = default;
};

// The process-wide switch that would release the advice; off, and nothing
// turns it on.
bool gate();
void setGate(bool on);

std::optional<double> median(std::vector<double> values);
qint64 upperMedian(std::vector<qint64> values);

// Judges this run against the card's earlier runs (in any order).
Finding evaluate(const RunFacts& facts, const std::vector<Run>& earlier);

// The facts of one stored reliability entry the trend reads.
struct EntryFacts {
    QString jobID;
    QDateTime started;
    qint64 totalRetries = 0;
    qint64 ioErrors = 0;
    qint64 readHealthTier = 0;
    qint64 flagged = 0;
    QStringList causes;          // the keys of the entry's causes
    QStringList identityKeys;    // the identity keys of its medium
    std::optional<double> readBenchMBs;
    std::optional<bool> readBenchSustained;

    bool operator==(const EntryFacts&) const = default;
};

// The card's earlier runs among the entries: those whose medium shares an
// identity key with the given keys, oldest first.
std::vector<Run> matchingRuns(const std::vector<EntryFacts>& entries, const QStringList& keys);

// The facts of the run a stored entry describes.
RunFacts runFacts(const EntryFacts& entry);

// Judges a newly stored entry against the entries stored before it and
// journals the finding (and, with the gate on and advice present, the gate
// line). journal defaults to the run journal.
void logFromLedger(const EntryFacts& entry, const std::vector<EntryFacts>& before,
                   const std::function<void(const QString&)>& journal = {});

} // namespace tolvane::ReadHealthTrend
