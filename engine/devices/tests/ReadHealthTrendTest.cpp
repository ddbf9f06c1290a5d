/*
 * Checks how one run's facts and the card's earlier runs become a Finding: a tier, the signals
 * raised, an advice text and a journal line. Most tests build their input with run() and facts()
 * and call evaluate() directly. The later ones start from stored entries, which matchingRuns() and
 * runFacts() turn into that input, and logFromLedger() writes the lines. The gate is state shared
 * by the tests, so they run in a fixture that resets it.
 */
#include "devices/ReadHealthTrend.h"

#include "DevicesTestSupport.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::ReadHealthTrend;
using PriorRun = tolvane::ReadHealthTrend::Run;
using tolvane::testing::say;

namespace {

QDateTime day(int n)
{
    return QDateTime(QDate(2024, 5, 1).addDays(n), QTime(9, 0), Qt::UTC);
}

// The defaults make a clean, sustained run; run(6, 85, 3, 0, 1) is day 6 at 85 MB/s with 3
// retries, no read error and tier 1.
PriorRun run(int d, std::optional<double> bench, qint64 retries = 0, qint64 ioErrors = 0, qint64 tier = 0, bool sustained = true)
{
    return PriorRun{bench, retries, ioErrors, tier, day(d), sustained};
}

RunFacts facts(qint64 retries, qint64 ioErrors, bool dropped = false, qint64 tier = 0, std::optional<double> bench = std::nullopt,
               bool verified = true, bool sustained = true)
{
    return RunFacts{QStringLiteral("J-NOW"), retries, ioErrors, dropped, tier, bench, verified, sustained};
}

// What follows "READHEALTH1 job=… " in the journal line.
QString afterJob(const Finding& f)
{
    const QString line = f.logLine();
    // The added 1 skips the space before tier=. Should the field be missing, indexOf gives -1 and
    // the whole line comes back, so a failed comparison shows it in full.
    return line.mid(line.indexOf(u" tier=") + 1);
}

// The gate outlives a test, so it is turned off on both sides: a test that turns it on and stops
// at a failed ASSERT still leaves it off for the next.
class Trend : public ::testing::Test {
protected:
    void SetUp() override { setGate(false); }
    void TearDown() override { setGate(false); }
};

TEST_F(Trend, WorkedExampleOfTheJournalLine)
{
    // Six earlier runs, given out of order; two of the last three troubled;
    // the recent tiers have median 0; the last five sustained benches have
    // median 90.
    const std::vector<PriorRun> earlier = {
        run(6, 85, 3, 0, 1), run(1, 70), run(2, 88), run(3, 95), run(5, 90), run(4, 90, 0, 1, 1),
    };
    // Sorted by day, the last five benches are 88, 95, 90, 90 and 85, median 90; the 70 of day 1
    // would pull it to 89. The drop is (90 - 82.4) / 90 = 0.084, too small for a speed signal.
    // Days 4 and 6 are the troubled ones in perr=2/3. Their tiers are 1 and the others 0: the last
    // three days alone would have median 1, so ptier=0 needs a longer window. This run's tier 1
    // lies above it, hence hist-tier.
    const Finding f = evaluate(facts(4, 0, false, 1, 82.4), earlier);
    say(f.logLine());
    EXPECT_EQ(afterJob(f), QStringLiteral("tier=1 signals=retries+hist-err+hist-tier surfaceable=yes gate=off retries=4 ioerr=0 "
                                          "dropped=no verified=yes runtier=1 bench=82.4 prior=6 pbench=90.0 pdrop=0.084 perr=2/3 ptier=0"));
    EXPECT_TRUE(f.logLine().startsWith(u"READHEALTH1 job=J-NOW tier=1"));
}

TEST_F(Trend, ThisRunAlone)
{
    struct Case {
        const char* what;
        RunFacts facts;
        qint64 tier;
        const char* words;
        std::optional<QString> advice;
    };
    // Without earlier runs, tier and signals come from this run's own counts: one retry gives tier
    // 1 although facts() passes 0. Two read errors stay at tier 1, while a third, or a dropped
    // reader, makes 2. A run that did not verify keeps its tier 2 but gets no advice.
    const Case cases[] = {
        {"one re-read", facts(1, 0), 1, "retries",
         QStringLiteral("This card required 1 re-read during copy. Everything still verified and is safe to format — if you see this again, consider retiring the card.")},
        {"two read errors", facts(0, 2), 1, "ioerr",
         QStringLiteral("This card threw 2 read errors during copy. Everything still verified and is safe to format — if you see this again, consider retiring the card.")},
        {"three read errors", facts(0, 3), 2, "ioerr",
         QStringLiteral("Read errors on this card during copy (3). Your files verified and are safe — but test the card, or try a different reader, before trusting it for critical work.")},
        {"reader dropped", facts(2, 5, true), 2, "dropped+ioerr+retries",
         QStringLiteral("The reader disconnected during this copy. Your files verified and are safe — but test the card, or try a different reader, before trusting it for critical work.")},
        {"trouble and a flagged file", facts(2, 5, true, 2, std::nullopt, false), 2, "dropped+ioerr+retries", std::nullopt},
        {"clean", facts(0, 0), 0, "none", std::nullopt},
    };
    for (const Case& c : cases) {
        const Finding f = evaluate(c.facts, {});
        EXPECT_EQ(f.tier, c.tier) << c.what;
        // The spaces on both sides make this match the whole field, so a further signal in the
        // list would fail it.
        EXPECT_TRUE(f.logLine().contains(QStringLiteral(" signals=") + QString::fromLatin1(c.words) + QLatin1Char(' '))) << c.what;
        EXPECT_EQ(f.adviceText(), c.advice) << c.what;
        EXPECT_TRUE(f.logLine().contains(c.advice ? u"surfaceable=yes" : u"surfaceable=no")) << c.what;
        // adviceText() gives the wording whatever the gate says; advice() holds it back while the
        // gate is off.
        EXPECT_EQ(f.advice(), std::nullopt) << "the gate is off";
    }
    const Finding first = evaluate(facts(1, 0), {});
    EXPECT_TRUE(first.logLine().endsWith(u"prior=0 pbench=- pdrop=- perr=0/0 ptier=-"));
}

TEST_F(Trend, HistoryNeedsThreeEarlierRuns)
{
    // Both earlier runs are troubled and ten times faster, yet nothing is raised: below three runs
    // the window stays 0 and no median is formed, though priorRuns still counts the two.
    const Finding two = evaluate(facts(0, 0, false, 2, 10), {run(1, 100, 5, 5, 2), run(2, 100, 5, 5, 2)});
    EXPECT_EQ(two.priorRuns, 2);
    EXPECT_EQ(two.priorWindow, 0);
    EXPECT_FALSE(two.priorTierMedian);
    EXPECT_FALSE(two.priorBenchMedian);
    EXPECT_TRUE(two.raisedSignals.empty());

    // A clean run whose history is troubled and faster: history signals but
    // no advice, and the tier stays 0.
    const Finding clean = evaluate(facts(0, 0, false, 0, 50), {run(1, 100, 1), run(2, 100, 0, 1), run(3, 100)});
    EXPECT_EQ(clean.tier, 0);
    EXPECT_EQ(clean.raisedSignals, (std::vector<Signal>{Signal::historyErrors, Signal::historySpeed}));
    EXPECT_FALSE(clean.adviceText());
}

TEST_F(Trend, TierMedianIsTheUpperMiddle)
{
    const std::vector<PriorRun> earlier = {run(4, std::nullopt, 0, 0, 1), run(1, std::nullopt, 0, 0, 0), run(3, std::nullopt, 0, 0, 1),
                                      run(2, std::nullopt, 0, 0, 0)};
    // The tiers 0, 0, 1, 1 have 1 as their upper middle, where an ordinary median would give 0.5.
    // A run of tier 1 is not above that and raises nothing; tier 2 is. With no values upperMedian
    // gives 0 and median gives nullopt, so the two cannot be swapped.
    EXPECT_EQ(evaluate(facts(0, 0, false, 1), earlier).priorTierMedian, 1);
    EXPECT_FALSE(evaluate(facts(0, 0, false, 1), earlier).has(Signal::historyTierDrop));
    EXPECT_TRUE(evaluate(facts(0, 0, false, 2), earlier).has(Signal::historyTierDrop));
    EXPECT_EQ(upperMedian({}), 0);
    EXPECT_EQ(median({}), std::nullopt);
    EXPECT_EQ(median({3, 1, 2, 4}), 2.5);
}

TEST_F(Trend, BenchAgainstComparableBenches)
{
    const std::vector<PriorRun> hundreds = {run(1, 100), run(2, 100), run(3, 100)};
    const std::pair<double, const char*> rows[] = {{70, "pdrop=0.300"}, {71, "pdrop=0.290"}, {120, "pdrop=-0.200"}};
    // The threshold is inclusive: (100 - 70) / 100 = 0.300 raises the signal and 0.290 does not. A
    // faster run gives a negative drop.
    for (const auto& [bench, drop] : rows) {
        const Finding f = evaluate(facts(0, 0, false, 0, bench), hundreds);
        EXPECT_TRUE(f.logLine().contains(QString::fromLatin1(drop))) << f.logLine().toStdString();
        EXPECT_EQ(f.has(Signal::historySpeed), bench == 70) << bench;
    }

    // Benches of the other kind are not compared.
    const std::vector<PriorRun> otherKind = {run(1, 100, 0, 0, 0, false), run(2, 100, 0, 0, 0, false), run(3, 100, 0, 0, 0, false)};
    EXPECT_FALSE(evaluate(facts(0, 0, false, 0, 50), otherKind).priorBenchMedian);

    // Only two of the last five comparable runs have a bench: older benches
    // do not fill the window.
    const std::vector<PriorRun> gaps = {run(1, 100), run(2, 100), run(3, 100), run(4, std::nullopt), run(5, 100),
                                   run(6, std::nullopt), run(7, std::nullopt), run(8, 100)};
    // The window is days 4 to 8, where days 5 and 8 have a bench. Reaching back to days 1 to 3
    // would give a median of 100 and a drop of 0.5, enough for the signal.
    const Finding f = evaluate(facts(0, 0, false, 0, 50), gaps);
    EXPECT_FALSE(f.priorBenchMedian);
    EXPECT_FALSE(f.priorBenchDrop);
    EXPECT_FALSE(f.has(Signal::historySpeed));
}

TEST_F(Trend, FromStoredEntries)
{
    const auto entry = [](int d, QStringList keys, qint64 retries, qint64 errors, QStringList causes = {}) {
        EntryFacts e;
        e.jobID = QStringLiteral("J%1").arg(d);
        e.started = day(d);
        e.totalRetries = retries;
        e.ioErrors = errors;
        e.readHealthTier = errors > 0 || retries > 0 ? 1 : 0;
        e.identityKeys = std::move(keys);
        e.causes = std::move(causes);
        e.readBenchMBs = 90;
        e.readBenchSustained = true;
        return e;
    };
    const QStringList card = {QStringLiteral("vol:3A2B-1C4D"), QStringLiteral("name:EOS_DIGITAL")};
    const std::vector<EntryFacts> before = {
        entry(3, {QStringLiteral("name:EOS_DIGITAL")}, 1, 0), entry(1, card, 0, 0), entry(2, {QStringLiteral("vol:OTHER")}, 9, 9),
        entry(4, {QStringLiteral("vol:3A2B-1C4D")}, 0, 2), entry(5, card, 0, 0),
    };
    // One shared key is enough: days 3 and 4 match by name or volume alone, day 2 shares none and
    // is left out. The result is sorted by start, oldest first, though the entries were not.
    const auto runs = matchingRuns(before, card);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs.front().started, day(1));
    EXPECT_EQ(runs.back().started, day(5));
    EXPECT_TRUE(matchingRuns(before, {}).empty());

    EntryFacts now = entry(6, card, 0, 1, {QStringLiteral("Destination drive disconnected — this path is no longer that drive")});
    now.flagged = 0;
    const RunFacts f = runFacts(now);
    EXPECT_TRUE(f.readerDropped);
    EXPECT_TRUE(f.verified);

    QStringList journal;
    logFromLedger(now, before, [&journal](const QString& line) { journal << line; });
    ASSERT_EQ(journal.size(), 1);
    say(journal.first());
    // The drop lifts the tier to 2. Days 3 and 4 are the troubled ones among the last three
    // matching runs, hence hist-err. Earlier tiers 0, 0, 1, 1 have the upper middle 1, which this
    // entry's own tier 1 does not exceed, and the benches are all 90, so no other history signal
    // appears.
    EXPECT_TRUE(journal.first().startsWith(u"READHEALTH1 job=J6 tier=2 signals=dropped+ioerr+hist-err "));

    EntryFacts noKeys = now;
    noKeys.identityKeys.clear();
    journal.clear();
    logFromLedger(noKeys, before, [&journal](const QString& line) { journal << line; });
    // A run without identity keys matches no earlier one but still gets its journal line.
    EXPECT_TRUE(journal.first().contains(u" prior=0 "));
}

TEST_F(Trend, TheGateLine)
{
    EntryFacts troubled;
    troubled.jobID = QStringLiteral("J9");
    troubled.totalRetries = 2;
    troubled.readHealthTier = 1;
    EntryFacts clean = troubled;
    clean.totalRetries = 0;
    clean.readHealthTier = 0;

    setGate(true);
    QStringList journal;
    const auto write = [&journal](const QString& line) { journal << line; };
    // With the gate on, a run that has advice to show writes a second line after its finding; the
    // clean run further down writes one.
    logFromLedger(troubled, {}, write);
    ASSERT_EQ(journal.size(), 2);
    EXPECT_TRUE(journal[0].contains(u" gate=on "));
    EXPECT_EQ(journal[1], QStringLiteral("READHEALTH1 gate=on but no surface is wired — READ_HEALTH_SPEC §4 expects tier 1 in the report/header; nothing will show"));
    EXPECT_TRUE(evaluate(runFacts(troubled), {}).advice());
    journal.clear();
    logFromLedger(clean, {}, write);
    EXPECT_EQ(journal.size(), 1);
}

TEST_F(Trend, SignalWords)
{
    for (Signal s : allSignals())
        EXPECT_EQ(signalFromRaw(rawValue(s)), s);
    // Signal words are matched with case, so the upper-case form is unknown.
    EXPECT_EQ(signalFromRaw(QStringLiteral("IOERR")), std::nullopt);
    EXPECT_TRUE(isThisRun(Signal::readerDropped));
    EXPECT_FALSE(isThisRun(Signal::historySpeed));
}

} // namespace
