/*
 * Checks how evaluate turns the facts of one copy run, with the earlier runs of the card, into a
 * Finding: a tier, raised signals, a log line and advice. Trouble in the run itself can raise the
 * tier and bring advice, while history adds signals and changes the wording. The last test goes
 * through logFromLedger, which takes the facts from stored ledger entries and writes the log line
 * to the journal. Advice is also held behind a gate, a shared switch that is off unless a test
 * turns it on.
 */
#include "history/ReadHealthTrend.h"

#include "LedgerTestSupport.h"

#include <QTimeZone>

using namespace tolvane;
using namespace tolvane::ReadHealthTrend;

namespace {

ReadHealthTrend::Run run(qint64 day, qint64 retries = 0, qint64 io = 0, qint64 tier = 0, std::optional<double> bench = std::nullopt,
        bool sustained = false)
{
    return ReadHealthTrend::Run{bench, retries, io, tier, QDateTime::fromSecsSinceEpoch(day * 86400, QTimeZone::utc()), sustained};
}

RunFacts facts(qint64 retries, qint64 io, bool dropped = false, qint64 tier = 0, std::optional<double> bench = std::nullopt,
               bool verified = true)
{
    return RunFacts{QStringLiteral("J"), retries, io, dropped, tier, bench, verified, false};
}

// The part of the log line from the tier onwards. The space in the search text keeps runtier= and
// ptier= from matching, and if nothing is found, -1 + 1 returns the whole line, so a comparison
// fails with the full text in view.
QString tail(const Finding& f)
{
    const QString line = f.logLine();
    return line.mid(line.indexOf(QStringLiteral(" tier=")) + 1);
}

} // namespace

TEST(ReadHealthTrendTest, ThisRunAlone)
{
    const Finding one = evaluate(facts(1, 0), {});
    EXPECT_EQ(tail(one), "tier=1 signals=retries surfaceable=yes gate=off retries=1 ioerr=0 dropped=no verified=yes "
                         "runtier=0 bench=- prior=0 pbench=- pdrop=- perr=0/0 ptier=-");
    // adviceText gives the wording whatever the gate says; advice() is what the gate holds back.
    EXPECT_EQ(one.adviceText(), QStringLiteral("This card required 1 re-read during copy. Everything still verified and is "
                                               "safe to format — if you see this again, consider retiring the card."));
    EXPECT_EQ(one.advice(), std::nullopt); // the gate is off

    // Three read errors give tier 2, where one re-read gave tier 1.
    const Finding three = evaluate(facts(0, 3), {});
    EXPECT_EQ(three.tier, 2);
    EXPECT_EQ(tail(three).section(' ', 1, 1), "signals=ioerr");
    EXPECT_EQ(three.adviceText(), QStringLiteral("Read errors on this card during copy (3). Your files verified and are safe "
                                                 "— but test the card, or try a different reader, before trusting it for "
                                                 "critical work."));

    // With several signals the log lists them all, dropped first, and the advice speaks of the
    // reader before the errors and re-reads.
    const Finding dropped = evaluate(facts(2, 5, true), {});
    EXPECT_EQ(tail(dropped).section(' ', 1, 1), "signals=dropped+ioerr+retries");
    EXPECT_TRUE(dropped.adviceText()->startsWith(QStringLiteral("The reader disconnected during this copy.")));

    // The same trouble in a run that did not verify keeps its tier but gets no advice, since the
    // advice texts above tell the user that the files verified.
    const Finding flagged = evaluate(facts(2, 5, true, 2, std::nullopt, false), {});
    EXPECT_EQ(flagged.tier, 2);
    EXPECT_FALSE(flagged.adviceText());
    EXPECT_TRUE(flagged.logLine().contains(QStringLiteral(" surfaceable=no ")));

    const Finding clean = evaluate(facts(0, 0), {});
    EXPECT_EQ(tail(clean).section(' ', 0, 1), "tier=0 signals=none");
}

TEST(ReadHealthTrendTest, HistoryOfTheCard)
{
    // Four re-reads, stored tier 1; six earlier runs, two of the last three
    // troubled, recent median tier 0.
    RunFacts f = facts(4, 0, false, 1, 82.4);
    const std::vector<ReadHealthTrend::Run> six{run(6, 0, 0, 0, 90), run(1, 0, 0, 0, 88), run(2, 1, 0, 0, 95),
                               run(3, 0, 0, 0, 90), run(4, 2, 0, 1, 92), run(5, 0, 1, 0, 85)};
    const Finding worked = evaluate(f, six);
    // The last five benches are 95, 90, 92, 85 and 90, with a median of 90.0, so pdrop is (90 -
    // 82.4) / 90 = 0.084, too little for a speed signal. The runs of days 4 and 5 had trouble,
    // hence perr=2/3, and this run's stored tier 1 lies above the usual 0.
    EXPECT_EQ(tail(worked), "tier=1 signals=retries+hist-err+hist-tier surfaceable=yes gate=off retries=4 ioerr=0 "
                            "dropped=no verified=yes runtier=1 bench=82.4 prior=6 pbench=90.0 pdrop=0.084 perr=2/3 ptier=0");
    EXPECT_EQ(worked.adviceText(), QStringLiteral("This card required 4 re-reads during copy, as it has on recent runs. "
                                                  "Everything still verified and is safe to format — if you see this "
                                                  "again, consider retiring the card."));

    EXPECT_EQ(evaluate(facts(0, 0), {run(1, 5), run(2, 5)}).priorWindow, 0); // two runs: no history

    const std::vector<ReadHealthTrend::Run> tiers{run(1, 0, 0, 1), run(2, 0, 0, 0), run(3, 0, 0, 1), run(4, 0, 0, 0)};
    // Two runs at tier 1 and two at tier 0 have an upper median of 1. A run at tier 1 is then
    // nothing unusual, while one at tier 2 raises the signal.
    EXPECT_EQ(evaluate(facts(0, 0, false, 1), tiers).priorTierMedian, 1);
    EXPECT_TRUE(evaluate(facts(0, 0, false, 1), tiers).raisedSignals.empty());
    EXPECT_EQ(evaluate(facts(0, 0, false, 2), tiers).raisedSignals, std::vector<Signal>{Signal::historyTierDrop});

    const std::vector<ReadHealthTrend::Run> benches{run(1, 0, 0, 0, 100), run(2, 0, 0, 0, 100), run(3, 0, 0, 0, 100)};
    // The drop is measured against the median of 100. At 70 it is exactly 0.300, which already
    // counts as slow; at 71 it is not enough, and a faster run gives a negative drop.
    const struct {
        double bench;
        const char* pdrop;
        bool slow;
    } speeds[] = {{70, "pdrop=0.300", true}, {71, "pdrop=0.290", false}, {120, "pdrop=-0.200", false}};
    for (const auto& s : speeds) {
        const Finding finding = evaluate(facts(0, 0, false, 0, s.bench), benches);
        EXPECT_TRUE(finding.logLine().contains(QString::fromLatin1(s.pdrop))) << finding.logLine().toStdString();
        EXPECT_EQ(std::count(finding.raisedSignals.begin(), finding.raisedSignals.end(), Signal::historySpeed), s.slow ? 1 : 0);
    }
    // Benches of the other mode do not count, and an absent bench uses up
    // its place among the last five comparable runs.
    std::vector<ReadHealthTrend::Run> mixed{run(1, 0, 0, 0, 100), run(2, 0, 0, 0, 100), run(3, 0, 0, 0, 100, true), run(4, 0, 0, 0, 100),
                           run(5), run(6), run(7), run(8, 0, 0, 0, 100)};
    // The last five comparable runs are days 4 to 8, and only days 4 and 8 have a bench, too few
    // for a median. Skipping the absent ones would have reached back to days 1 and 2 and found
    // four.
    EXPECT_FALSE(evaluate(facts(0, 0, false, 0, 50), mixed).priorBenchMedian);

    // History alone never raises the tier or makes advice.
    const Finding history = evaluate(facts(0, 0, false, 0, 50), {run(1, 1, 0, 0, 100), run(2, 1, 0, 0, 100), run(3, 0, 0, 0, 100)});
    EXPECT_EQ(history.tier, 0);
    // Two of the three earlier runs had a re-read, and the bench fell from 100 to 50, so both
    // history signals are raised.
    EXPECT_EQ(tail(history).section(' ', 1, 1), "signals=hist-err+hist-speed");
    EXPECT_FALSE(history.adviceText());
}

TEST(ReadHealthTrendTest, MediansAndSignalWords)
{
    EXPECT_EQ(median({}), std::nullopt);
    EXPECT_EQ(median({3, 1, 2}), 2.0);
    // An even count averages the two middle values, 2 and 3. upperMedian takes the higher of the
    // two instead, so a tier stays a whole number, and it gives 0 for an empty list where median
    // gives none.
    EXPECT_EQ(median({4, 1, 2, 3}), 2.5);
    EXPECT_EQ(upperMedian({}), 0);
    EXPECT_EQ(upperMedian({0, 1, 1, 0}), 1);
    for (Signal s : {Signal::readErrors, Signal::readRetries, Signal::readerDropped, Signal::historyErrors,
                     Signal::historyTierDrop, Signal::historySpeed})
        EXPECT_EQ(signalFromRaw(raw(s)), s);
    // The words are matched with their case, so the upper-case form is not known.
    EXPECT_EQ(signalFromRaw(QStringLiteral("IOERR")), std::nullopt);
}

class ReadHealthFromLedger : public LedgerFixture {};

TEST_F(ReadHealthFromLedger, JudgesAStoredEntryAgainstTheSameCard)
{
    const auto entryOf = [](const QString& job, qint64 day, const QString& key, qint64 retries) {
        LedgerEntry e;
        e.jobID = job;
        e.started = QDateTime::fromSecsSinceEpoch(day * 86400, QTimeZone::utc());
        e.media.mediaKey = key;
        e.totalRetries = retries;
        return e;
    };
    // Job B belongs to another card, so its nine re-reads must not count: three of the four
    // entries remain as history.
    const std::vector<LedgerEntry> before{entryOf("A", 1, "vol:U", 1), entryOf("B", 2, "vol:OTHER", 9),
                                          entryOf("C", 3, "vol:U", 2), entryOf("D", 4, "vol:U", 0)};
    LedgerEntry now = entryOf("E", 5, "vol:U", 0);
    // The dropped reader is recognised from the text of this cause; no other field of the entry is
    // set for it.
    now.causes[QStringLiteral("Destination drive DISCONNECTED — this path is no longer that drive")] = 1;
    const Finding f = logFromLedger(now, before);
    EXPECT_EQ(f.priorRuns, 3);
    EXPECT_TRUE(f.facts.readerDropped);
    EXPECT_EQ(journalLines(), QStringList{f.logLine()});

    setGate(true);
    now.causes.clear();
    now.totalRetries = 2;
    const Finding advised = logFromLedger(now, before);
    // Switched off before the assertion that could leave the test, because the gate would
    // otherwise stay on for later tests.
    setGate(false);
    const QStringList lines = journalLines();
    // One line comes from the first call and two from the second: its own log line, then the
    // notice that an open gate has nowhere to show tier 1 advice.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].contains(QStringLiteral(" gate=on ")));
    EXPECT_EQ(lines[2], QStringLiteral("READHEALTH1 gate=on but no surface is wired — READ_HEALTH_SPEC §4 expects tier 1 in "
                                       "the report/header; nothing will show"));
}
