/*
 * Judges how well a card was read in one run, compared with its earlier runs, and records the
 * verdict. logFromLedger() builds the facts of the run, matchingRuns() picks the card's history,
 * evaluate() combines both into a Finding, and logLine() turns that into a journal entry. The
 * events of the run itself set the tier; the history only adds signals. A process-wide gate, off
 * at start, decides whether advice() returns anything, but does not affect the evaluation.
 */
#include "history/ReadHealthTrend.h"

#include "foundation/TPLog.h"

#include <algorithm>
#include <atomic>
#include <set>

namespace tolvane::ReadHealthTrend {

namespace {

// The flag is created on first use and is atomic, so one thread may switch it while another reads
// it.
std::atomic<bool>& gateFlag()
{
    static std::atomic<bool> flag{false};
    return flag;
}

bool has(const std::vector<Signal>& raisedSignals, Signal s)
{
    return std::find(raisedSignals.begin(), raisedSignals.end(), s) != raisedSignals.end();
}

// Keeps each signal at most once and in the order raised, which is also the order logLine()
// prints.
void raise(std::vector<Signal>& raisedSignals, Signal s)
{
    if (!has(raisedSignals, s))
        raisedSignals.push_back(s);
}

// Locale-free fixed decimals, the decimal mark always a full stop.
QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Stable, so runs with the same start keep their incoming order and the windows cut from the end
// are repeatable.
std::vector<Run> sortedByStart(std::vector<Run> runs)
{
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.started < b.started; });
    return runs;
}

} // namespace

// These words appear in the journal line and are read back by signalFromRaw(); a new signal needs
// an entry in both functions.
QString raw(Signal signal)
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

std::optional<Signal> signalFromRaw(const QString& text)
{
    for (Signal s : {Signal::readErrors, Signal::readRetries, Signal::readerDropped, Signal::historyErrors,
                     Signal::historyTierDrop, Signal::historySpeed})
        if (raw(s) == text)
            return s;
    return std::nullopt;
}

// Separates what happened during this copy from what the history suggests. adviceText() needs at
// least one signal of the first sort.
bool isThisRun(Signal signal)
{
    return signal == Signal::readErrors || signal == Signal::readRetries || signal == Signal::readerDropped;
}

bool gate()
{
    return gateFlag().load();
}

void setGate(bool on)
{
    gateFlag().store(on);
}

// Works on its own copy, so the caller's order is untouched. An even count averages the middle
// two: 80 and 100 give 90.
std::optional<double> median(std::vector<double> values)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    if (n % 2 == 1)
        return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Returns a value that really occurs, never an average between two tiers. With an even count it
// takes the higher middle one: 0, 0, 2, 3 gives index 2, so 2.
qint64 upperMedian(std::vector<qint64> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Finding evaluate(const RunFacts& facts, std::vector<Run> earlier)
{
    using namespace Thresholds;
    // Sorted here as well, because the windows below take the latest runs from the end and must
    // not depend on the caller's order.
    const std::vector<Run> runs = sortedByStart(std::move(earlier));

    Finding f;
    // The finding keeps the facts, since the advice and the log line are later built from it
    // alone.
    f.facts = facts;
    if (facts.readerDropped) {
        raise(f.raisedSignals, Signal::readerDropped);
        f.tier = 2;
    }
    // The severe limit must be tested first; in the other order the lower floor would catch every
    // count and tier 2 would not be reached by errors.
    if (facts.ioErrors >= severeReadErrors) {
        raise(f.raisedSignals, Signal::readErrors);
        f.tier = 2;
    } else if (facts.ioErrors >= eventFloor) {
        raise(f.raisedSignals, Signal::readErrors);
        // The maximum keeps a tier of 2 already set by a dropped reader.
        f.tier = std::max<qint64>(f.tier, 1);
    }
    if (facts.retries >= eventFloor) {
        raise(f.raisedSignals, Signal::readRetries);
        f.tier = std::max<qint64>(f.tier, 1);
    }

    const qint64 n = qint64(runs.size());
    f.priorRuns = n;
    // With too little history the finding ends here: the count of earlier runs is kept, but no
    // history signal is raised and the medians stay unset.
    if (n < minPriorRuns)
        return f;

    // Repeated trouble in the latest runs.
    f.priorWindow = errorWindow;
    // The start is not clamped to zero, so minPriorRuns must not be smaller than errorWindow.
    for (qint64 i = n - errorWindow; i < n; ++i)
        if (runs[size_t(i)].troubled())
            ++f.priorTroubled;
    if (f.priorTroubled >= troubledRunsToFlag)
        raise(f.raisedSignals, Signal::historyErrors);

    // A worse tier than this card usually reads with.
    std::vector<qint64> tiers;
    // Clamped, because the window may be longer than the history.
    for (qint64 i = std::max<qint64>(0, n - recentWindow); i < n; ++i)
        tiers.push_back(runs[size_t(i)].readHealthTier);
    f.priorTierMedian = upperMedian(tiers);
    // A higher number is a worse tier. Of two middle values the median is the worse one, so an
    // evenly split history makes this signal harder to raise.
    if (facts.readHealthTier >= *f.priorTierMedian + tierMargin)
        raise(f.raisedSignals, Signal::historyTierDrop);

    // A slower bench than this card usually gives, among benches taken the
    // same way; a run without a bench still uses up its place in the window.
    std::vector<const Run*> comparable;
    for (const Run& r : runs)
        if (r.benchSustained == facts.benchSustained)
            comparable.push_back(&r);
    // The window is cut before runs without a bench are dropped. Reversing the two steps would
    // reach further back to fill the gaps.
    const size_t from = comparable.size() > size_t(recentWindow) ? comparable.size() - size_t(recentWindow) : 0;
    std::vector<double> benches;
    for (size_t i = from; i < comparable.size(); ++i)
        if (comparable[i]->benchMBs && *comparable[i]->benchMBs > 0)
            benches.push_back(*comparable[i]->benchMBs);
    if (qint64(benches.size()) >= minBenchSamples) {
        const std::optional<double> m = median(benches);
        if (m && *m > 0) {
            // Recorded even if this run has no bench of its own; the drop then stays unset.
            f.priorBenchMedian = m;
            if (facts.benchMBs && *facts.benchMBs > 0) {
                // The drop is a fraction of the median: 200 before and 150 now give 0.25. A faster
                // run gives a negative value, which is still logged.
                f.priorBenchDrop = (*m - *facts.benchMBs) / *m;
                if (*f.priorBenchDrop >= benchDropFraction)
                    raise(f.raisedSignals, Signal::historySpeed);
            }
        }
    }
    return f;
}

// Ignores the gate, so that logLine() can report whether there would be advice. History signals
// alone give none, and neither does an unverified run, because both wordings tell the user that
// the files verified.
std::optional<QString> Finding::adviceText() const
{
    const bool thisRun = std::any_of(raisedSignals.begin(), raisedSignals.end(), isThisRun);
    if (tier < 1 || !thisRun || !facts.verified)
        return std::nullopt;
    if (tier == 1) {
        QString text;
        // Errors take precedence over re-reads: one error and forty re-reads read "This card threw
        // 1 read error during copy". A dropped reader has set tier 2 and does not come this way.
        if (facts.ioErrors >= 1)
            text = QStringLiteral("This card threw %1 read error%2").arg(facts.ioErrors).arg(facts.ioErrors == 1 ? QString() : QStringLiteral("s"));
        else
            text = QStringLiteral("This card required %1 re-read%2").arg(facts.retries).arg(facts.retries == 1 ? QString() : QStringLiteral("s"));
        text += QStringLiteral(" during copy");
        if (has(raisedSignals, Signal::historyErrors))
            text += QStringLiteral(", as it has on recent runs");
        text += QStringLiteral(". Everything still verified and is safe to format — if you see this again, consider "
                               "retiring the card.");
        return text;
    }
    // If the reader dropped out and there were read errors too, only the disconnection is
    // mentioned.
    QString text = facts.readerDropped
                       ? QStringLiteral("The reader disconnected during this copy.")
                       : QStringLiteral("Read errors on this card during copy (%1).").arg(facts.ioErrors);
    text += QStringLiteral(" Your files verified and are safe — but test the card, or try a different reader, before "
                           "trusting it for critical work.");
    return text;
}

std::optional<QString> Finding::advice() const
{
    return gate() ? adviceText() : std::nullopt;
}

// Builds a single line of key=value fields parted by spaces. A dash stands for a value that was
// not measured, so it cannot be mistaken for 0, and several signals are joined as in
// "retries+hist-speed".
QString Finding::logLine() const
{
    QStringList words;
    for (Signal s : raisedSignals)
        words << raw(s);
    const QString dash = QStringLiteral("-");
    QString line = QStringLiteral("READHEALTH1 job=") + (facts.jobID.isEmpty() ? dash : facts.jobID);
    line += QStringLiteral(" tier=") + QString::number(tier);
    line += QStringLiteral(" signals=") + (words.isEmpty() ? QStringLiteral("none") : words.join(QLatin1Char('+')));
    // Taken from adviceText() and not advice(), so a run can show surfaceable=yes together with
    // gate=off.
    line += QStringLiteral(" surfaceable=") + (adviceText() ? QStringLiteral("yes") : QStringLiteral("no"));
    line += QStringLiteral(" gate=") + (gate() ? QStringLiteral("on") : QStringLiteral("off"));
    line += QStringLiteral(" retries=") + QString::number(facts.retries);
    line += QStringLiteral(" ioerr=") + QString::number(facts.ioErrors);
    line += QStringLiteral(" dropped=") + (facts.readerDropped ? QStringLiteral("yes") : QStringLiteral("no"));
    line += QStringLiteral(" verified=") + (facts.verified ? QStringLiteral("yes") : QStringLiteral("no"));
    line += QStringLiteral(" runtier=") + QString::number(facts.readHealthTier);
    line += QStringLiteral(" bench=") + (facts.benchMBs ? fixed(*facts.benchMBs, 1) : dash);
    line += QStringLiteral(" prior=") + QString::number(priorRuns);
    line += QStringLiteral(" pbench=") + (priorBenchMedian ? fixed(*priorBenchMedian, 1) : dash);
    line += QStringLiteral(" pdrop=") + (priorBenchDrop ? fixed(*priorBenchDrop, 3) : dash);
    line += QStringLiteral(" perr=") + QString::number(priorTroubled) + u'/' + QString::number(priorWindow);
    line += QStringLiteral(" ptier=") + (priorTierMedian ? QString::number(*priorTierMedian) : dash);
    return line;
}

std::vector<Run> matchingRuns(const std::vector<LedgerEntry>& entries, const QStringList& keys)
{
    if (keys.isEmpty())
        return {};
    // One shared key is enough for a match, and an entry sharing several is still added once.
    const std::set<QString> wanted(keys.begin(), keys.end());
    std::vector<Run> runs;
    for (const LedgerEntry& e : entries) {
        const QStringList own = e.media.identityKeys();
        if (std::none_of(own.begin(), own.end(), [&](const QString& k) { return wanted.contains(k); }))
            continue;
        Run r;
        r.benchMBs = e.media.readBenchMBs;
        r.retries = e.totalRetries;
        r.ioErrors = e.ioErrors;
        r.readHealthTier = e.readHealthTier;
        r.started = e.started;
        // An entry that does not say how its bench was taken counts as not sustained.
        // logFromLedger() applies the same default, so such runs are compared with each other.
        r.benchSustained = e.media.readBenchSustained.value_or(false);
        runs.push_back(r);
    }
    return sortedByStart(std::move(runs));
}

// The earlier entries are filtered by card only, not by time or job, so the caller must leave the
// current entry out or it would count as its own history.
Finding logFromLedger(const LedgerEntry& entry, const std::vector<LedgerEntry>& earlier)
{
    RunFacts facts;
    facts.jobID = entry.jobID;
    facts.retries = entry.totalRetries;
    facts.ioErrors = entry.ioErrors;
    // A match anywhere in the cause's text will do, in any case: "Reader Disconnected" counts.
    facts.readerDropped = std::any_of(entry.causes.begin(), entry.causes.end(), [](const auto& cause) {
        return cause.first.toLower().contains(QLatin1String("disconnect"));
    });
    facts.readHealthTier = entry.readHealthTier;
    facts.benchMBs = entry.media.readBenchMBs;
    // A single flagged file makes the run unverified, which suppresses the advice but not the
    // signals or the tier.
    facts.verified = entry.flagged == 0;
    facts.benchSustained = entry.media.readBenchSustained.value_or(false);

    const Finding finding = evaluate(facts, matchingRuns(earlier, entry.media.identityKeys()));
    TPLog::journal(finding.logLine());
    // The finding is journaled in every case; this second entry needs both an open gate and advice
    // to give.
    if (gate() && finding.adviceText())
        TPLog::journal(QStringLiteral("READHEALTH1 gate=on but no surface is wired — READ_HEALTH_SPEC §4 ")
                       + QStringLiteral("expects tier ") + QString::number(finding.tier)
                       + QStringLiteral(" in the report/header; nothing will show"));
    return finding;
}

} // namespace tolvane::ReadHealthTrend
