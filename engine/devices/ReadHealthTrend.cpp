/*
 * Judges how a card read in one run against its earlier runs and turns the result into a journal
 * line and, where it applies, advice. Stored entries are reduced to RunFacts for the run in
 * question and to Run records for its history; evaluate combines the two into a Finding, from
 * which the texts are built. The run's own errors, retries and disconnects set the tier, while
 * history only adds signals. The one piece of changing shared state is the atomic gate, which
 * holds back advice but not the journal line.
 */
#include "devices/ReadHealthTrend.h"

#include "foundation/TPLog.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

namespace tolvane::ReadHealthTrend {

namespace {

// Atomic, so gate and setGate may be called from different threads.
std::atomic<bool> gateOn{false};

// printf's "%.Nf" with a full stop whatever the user's locale.
QString fixed(double value, int decimals)
{
    // Large enough for any finite double at the one or three decimals used here: at most 309
    // digits before the point, plus a sign. fixed(0.3456, 3) gives "0.346".
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return QStringLiteral("-");
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

void raise(std::vector<Signal>& raisedSignals, Signal signal)
{
    if (std::find(raisedSignals.begin(), raisedSignals.end(), signal) == raisedSignals.end())
        raisedSignals.push_back(signal);
}

} // namespace

QString rawValue(Signal signal)
{
    switch (signal) {
    case Signal::readErrors: return QStringLiteral("ioerr");
    case Signal::readRetries: return QStringLiteral("retries");
    case Signal::readerDropped: return QStringLiteral("dropped");
    case Signal::historyErrors: return QStringLiteral("hist-err");
    case Signal::historyTierDrop: return QStringLiteral("hist-tier");
    case Signal::historySpeed: return QStringLiteral("hist-speed");
    }
    return {};
}

// Searches allSignals, so a signal missing from that list could be written by rawValue but not
// read back here. Unknown text gives none.
std::optional<Signal> signalFromRaw(const QString& raw)
{
    for (Signal signal : allSignals()) {
        if (rawValue(signal) == raw)
            return signal;
    }
    return std::nullopt;
}

// Separates what happened in the run itself from what only its history suggests. adviceText needs
// at least one signal of the first kind.
bool isThisRun(Signal signal)
{
    return signal == Signal::readErrors || signal == Signal::readRetries || signal == Signal::readerDropped;
}

const std::vector<Signal>& allSignals()
{
    static const std::vector<Signal> all = {Signal::readErrors,    Signal::readRetries,     Signal::readerDropped,
                                            Signal::historyErrors, Signal::historyTierDrop, Signal::historySpeed};
    return all;
}

bool gate()
{
    return gateOn.load();
}

void setGate(bool on)
{
    gateOn.store(on);
}

// Sorts its own copy, so the caller's order is untouched. An even count averages the middle two:
// 10, 40, 20, 30 gives 25.
std::optional<double> median(std::vector<double> values)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    if (n % 2 == 1)
        return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) / 2;
}

// An even count takes the higher of the middle two, so the result is always a tier that occurred:
// 0, 0, 1, 1 gives 1. Since higher tiers are worse, a tie makes the tier signal harder to raise.
qint64 upperMedian(std::vector<qint64> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Works in two stages. The run's own facts set the tier and the first signals; then, with enough
// earlier runs, three comparisons with the past may add history signals without touching the tier.
// Signals therefore stand in a fixed order, which logLine keeps.
Finding evaluate(const RunFacts& facts, const std::vector<Run>& earlier)
{
    // Sorted in a copy because the windows below take the latest runs from the end; runs with
    // equal start times keep the order they came in.
    std::vector<Run> runs = earlier;
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.started < b.started; });

    Finding f;
    f.facts = facts;
    if (facts.readerDropped) {
        raise(f.raisedSignals, Signal::readerDropped);
        f.tier = 2;
    }
    if (facts.ioErrors >= Thresholds::severeReadErrors) {
        raise(f.raisedSignals, Signal::readErrors);
        f.tier = 2;
    } else if (facts.ioErrors >= Thresholds::eventFloor) {
        raise(f.raisedSignals, Signal::readErrors);
        // max keeps a 2 set by a dropped reader: a disconnect with one read error stays at tier 2.
        // One or two errors alone give 1, three give 2.
        f.tier = std::max<qint64>(f.tier, 1);
    }
    // Retries alone never lift the tier above 1, however many there are.
    if (facts.retries >= Thresholds::eventFloor) {
        raise(f.raisedSignals, Signal::readRetries);
        f.tier = std::max<qint64>(f.tier, 1);
    }

    const qint64 n = qint64(runs.size());
    f.priorRuns = n;
    // With fewer than three earlier runs the finding ends here; the window stays 0 and the medians
    // empty, so the log shows "perr=0/0" and "ptier=-".
    if (n < Thresholds::minPriorRuns)
        return f;

    f.priorWindow = Thresholds::errorWindow;
    // The start index cannot go below zero only because minPriorRuns is at least errorWindow, both
    // 3 now. Raising errorWindow alone would index before the first run.
    for (qint64 i = n - Thresholds::errorWindow; i < n; ++i) {
        if (runs[size_t(i)].troubled())
            ++f.priorTroubled;
    }
    if (f.priorTroubled >= Thresholds::troubledRunsToFlag)
        raise(f.raisedSignals, Signal::historyErrors);

    std::vector<qint64> tiers;
    for (qint64 i = std::max<qint64>(0, n - Thresholds::recentWindow); i < n; ++i)
        tiers.push_back(runs[size_t(i)].readHealthTier);
    f.priorTierMedian = upperMedian(tiers);
    // Compares the tier stored with the run, not f.tier worked out above. Earlier tiers 0, 0, 1,
    // 0, 1 have the median 0, so a stored tier of 1 raises the signal.
    if (facts.readHealthTier >= *f.priorTierMedian + Thresholds::tierMargin)
        raise(f.raisedSignals, Signal::historyTierDrop);

    // Benches measured the same way, the last five of them; a run without a
    // bench keeps its place in the window.
    std::vector<const Run*> comparable;
    for (const Run& run : runs) {
        // These pointers lead into the local runs vector, which must not be resorted or resized
        // from here on.
        if (run.benchSustained == facts.benchSustained)
            comparable.push_back(&run);
    }
    std::vector<double> benches;
    // Sizes are compared before subtracting because size_t would wrap round with fewer than five
    // runs.
    const size_t from = comparable.size() > size_t(Thresholds::recentWindow) ? comparable.size() - size_t(Thresholds::recentWindow) : 0;
    for (size_t i = from; i < comparable.size(); ++i) {
        if (comparable[i]->benchMBs && *comparable[i]->benchMBs > 0)
            benches.push_back(*comparable[i]->benchMBs);
    }
    // The window may hold five runs but fewer usable speeds; under three, no median is recorded
    // and speed is not judged.
    if (qint64(benches.size()) >= Thresholds::minBenchSamples) {
        const auto m = median(benches);
        if (m && *m > 0) {
            f.priorBenchMedian = *m;
            if (facts.benchMBs && *facts.benchMBs > 0) {
                // With a median of 80 MB/s, a bench of 52 is a drop of 0.35 and raises the signal,
                // while 60 gives 0.25 and does not. A faster bench gives a negative drop, which is
                // still recorded.
                f.priorBenchDrop = (*m - *facts.benchMBs) / *m;
                if (*f.priorBenchDrop >= Thresholds::benchDropFraction)
                    raise(f.raisedSignals, Signal::historySpeed);
            }
        }
    }
    return f;
}

bool Finding::has(Signal signal) const
{
    return std::find(raisedSignals.begin(), raisedSignals.end(), signal) != raisedSignals.end();
}

std::optional<QString> Finding::adviceText() const
{
    // History signals alone give no advice, and neither does a run with flagged files, because
    // both texts below tell the user that the files verified.
    const bool thisRun = std::any_of(raisedSignals.begin(), raisedSignals.end(), isThisRun);
    if (tier < 1 || !thisRun || !facts.verified)
        return std::nullopt;
    if (tier == 1) {
        QString text;
        // Read errors take precedence: with one error and four retries only the error is
        // mentioned. Without errors, a tier of 1 from evaluate can only come from retries, so the
        // count is at least 1.
        if (facts.ioErrors >= 1) {
            const qint64 n = facts.ioErrors;
            text = QStringLiteral("This card threw ") + QString::number(n) + QStringLiteral(" read error")
                + (n == 1 ? QString() : QStringLiteral("s"));
        } else {
            const qint64 n = facts.retries;
            text = QStringLiteral("This card required ") + QString::number(n) + QStringLiteral(" re-read")
                + (n == 1 ? QString() : QStringLiteral("s"));
        }
        text += QStringLiteral(" during copy");
        if (has(Signal::historyErrors))
            text += QStringLiteral(", as it has on recent runs");
        text += QStringLiteral(". Everything still verified and is safe to format — if you see this again, consider retiring the card.");
        return text;
    }
    // Tier 2 from evaluate means a disconnect or at least three read errors, so the second wording
    // needs no singular. A disconnect hides the error count.
    QString text = facts.readerDropped
        ? QStringLiteral("The reader disconnected during this copy.")
        : QStringLiteral("Read errors on this card during copy (") + QString::number(facts.ioErrors) + QStringLiteral(").");
    text += QStringLiteral(" Your files verified and are safe — but test the card, or try a different reader, before trusting it for critical work.");
    return text;
}

std::optional<QString> Finding::advice() const
{
    return gate() ? adviceText() : std::nullopt;
}

// Writes every field on every call, in a fixed order, with "-" for a value that is not known, so a
// missing bench is not mistaken for a speed of 0.
QString Finding::logLine() const
{
    QStringList words;
    for (Signal s : raisedSignals)
        words << rawValue(s);
    const auto yesNo = [](bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); };
    QString line;
    line += QStringLiteral("READHEALTH1 job=") + (facts.jobID.isEmpty() ? QStringLiteral("-") : facts.jobID);
    line += QStringLiteral(" tier=") + QString::number(tier);
    line += QStringLiteral(" signals=") + (words.isEmpty() ? QStringLiteral("none") : words.join(QLatin1Char('+')));
    // Uses adviceText rather than advice, so the log shows that there was something to say even
    // while the gate is off.
    line += QStringLiteral(" surfaceable=") + yesNo(adviceText().has_value());
    line += QStringLiteral(" gate=") + (gate() ? QStringLiteral("on") : QStringLiteral("off"));
    line += QStringLiteral(" retries=") + QString::number(facts.retries);
    line += QStringLiteral(" ioerr=") + QString::number(facts.ioErrors);
    line += QStringLiteral(" dropped=") + yesNo(facts.readerDropped);
    line += QStringLiteral(" verified=") + yesNo(facts.verified);
    line += QStringLiteral(" runtier=") + QString::number(facts.readHealthTier);
    line += QStringLiteral(" bench=") + (facts.benchMBs ? fixed(*facts.benchMBs, 1) : QStringLiteral("-"));
    line += QStringLiteral(" prior=") + QString::number(priorRuns);
    line += QStringLiteral(" pbench=") + (priorBenchMedian ? fixed(*priorBenchMedian, 1) : QStringLiteral("-"));
    line += QStringLiteral(" pdrop=") + (priorBenchDrop ? fixed(*priorBenchDrop, 3) : QStringLiteral("-"));
    line += QStringLiteral(" perr=") + QString::number(priorTroubled) + QLatin1Char('/') + QString::number(priorWindow);
    line += QStringLiteral(" ptier=") + (priorTierMedian ? QString::number(*priorTierMedian) : QStringLiteral("-"));
    return line;
}

// One key in common is enough for an entry to match. An empty key list matches nothing, so a card
// without identity has no history.
std::vector<Run> matchingRuns(const std::vector<EntryFacts>& entries, const QStringList& keys)
{
    std::vector<Run> runs;
    if (keys.isEmpty())
        return runs;
    for (const EntryFacts& entry : entries) {
        const bool shared = std::any_of(entry.identityKeys.begin(), entry.identityKeys.end(),
                                        [&keys](const QString& k) { return keys.contains(k); });
        if (!shared)
            continue;
        Run run;
        run.benchMBs = entry.readBenchMBs;
        run.retries = entry.totalRetries;
        run.ioErrors = entry.ioErrors;
        run.readHealthTier = entry.readHealthTier;
        run.started = entry.started;
        // An entry that does not say how its bench was made counts as not sustained. runFacts uses
        // the same default, so such runs are compared with each other.
        run.benchSustained = entry.readBenchSustained.value_or(false);
        runs.push_back(run);
    }
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.started < b.started; });
    return runs;
}

RunFacts runFacts(const EntryFacts& entry)
{
    RunFacts facts;
    facts.jobID = entry.jobID;
    facts.retries = entry.totalRetries;
    facts.ioErrors = entry.ioErrors;
    // Any cause containing "disconnect", in upper or lower case, counts as a dropped reader and so
    // leads evaluate to tier 2.
    facts.readerDropped = std::any_of(entry.causes.begin(), entry.causes.end(),
                                      [](const QString& cause) { return cause.toLower().contains(u"disconnect"); });
    facts.readHealthTier = entry.readHealthTier;
    facts.benchMBs = entry.readBenchMBs;
    facts.verified = entry.flagged == 0;
    facts.benchSustained = entry.readBenchSustained.value_or(false);
    return facts;
}

// before must not contain entry itself: matchingRuns does not leave it out, and the run would then
// count as part of its own history.
void logFromLedger(const EntryFacts& entry, const std::vector<EntryFacts>& before,
                   const std::function<void(const QString&)>& journal)
{
    // Calling an empty std::function throws, so a missing journal is replaced before first use.
    const auto write = journal ? journal : [](const QString& line) { TPLog::journal(line); };
    const Finding finding = evaluate(runFacts(entry), matchingRuns(before, entry.identityKeys));
    write(finding.logLine());
    // The finding is written in either case; this second line follows only when the gate is on and
    // the finding has advice.
    if (gate() && finding.adviceText())
        write(QStringLiteral("READHEALTH1 gate=on but no surface is wired — READ_HEALTH_SPEC §4 expects tier ")
              + QString::number(finding.tier) + QStringLiteral(" in the report/header; nothing will show"));
}

} // namespace tolvane::ReadHealthTrend
