/*
 * Feeds hand-built run records to LedgerRecording::record and checks what it leaves behind: ledger
 * entries, journal lines and outbox rows. run() makes a clean record that a test then alters, and
 * tools() swaps file probing, health readings and the clock for fixed answers. The fixture's
 * record() joins the two and empties the ledger queue, so a test may look at the results as soon
 * as it returns. The last test needs no store and checks only how an entry becomes trend facts.
 */
#include "foundation/SourceCard.h"
#include "foundation/UuidText.h"
#include "records/LedgerRecording.h"

#include "RecordsTestSupport.h"

#include <QTimeZone>

#include <cmath>

using namespace tolvane;

namespace {

// The figures agree with each other: 1500000000 bytes over 100 seconds give an average of 15 MB/s.
// There are no retries, causes, device facts or read health, so a test adds just the trouble it is
// about.
RunRecord run(const QString& job, qint64 bytes, int destinations)
{
    RunRecord r;
    r.jobID = job;
    r.started = QDateTime(QDate(2026, 1, 10), QTime(8, 0, 0), QTimeZone::utc());
    r.ended = r.started.addSecs(100);
    r.durationSec = 100;
    r.macModel = QStringLiteral("Standard PC");
    r.cardKind = QStringLiteral("sd");
    r.totalBytes = bytes;
    r.fileCount = 3;
    r.verified = 3;
    r.avgMBs = double(bytes) / 100 / 1e6;
    r.peakMBs = r.avgMBs;
    for (int i = 0; i < destinations; ++i) {
        // The write speed differs by destination, 800 for D0 and 801 for D1, so a mixed-up index
        // shows in the results.
        r.destinations.push_back(DestRecord::make(QStringLiteral("D%1").arg(i), QStringLiteral("ssd"), QStringLiteral("ExFAT"),
                                                  1000000000000, 0, 800 + i, 3, 3, false, false));
    }
    return r;
}

LedgerRecording::Tools tools(QStringList* asked)
{
    LedgerRecording::Tools t;
    // Both probes find nothing, so entries made with these tools have no camera to be known by.
    t.probe.probe = [](const QString&) { return std::optional<nlohmann::json>{}; };
    t.probe.stillTags = [](const QString&) { return std::optional<StillCameraTags>{}; };
    // Notes each device name in the order asked, with "(none)" for a missing one. The list is kept
    // by pointer and must outlive the tools.
    t.smart = [asked](const std::optional<QString>& name) {
        asked->append(name.value_or(QStringLiteral("(none)")));
        return name ? SmartReading::unsupported(QStringLiteral("no SMART interface on this device chain"), name, std::nullopt)
                    : SmartReading::absent();
    };
    t.now = [] { return QDateTime(QDate(2026, 1, 10), QTime(9, 0, 0), QTimeZone::utc()); };
    return t;
}

class LedgerRecordingTest : public tolvane::testing::RecordsFixture {
protected:
    void record(const RunRecord& r)
    {
        // Passes no source card and a speed curve of two points, whatever the record says.
        LedgerRecording::record(Ledger::shared(), r, nullptr, {{2, 10}, {4, 12}}, tools(&asked));
        Ledger::queue().drain();
    }
    QStringList asked;
};

} // namespace

TEST_F(LedgerRecordingTest, AFirstRunLeavesItsEntryAndLinesInOrder)
{
    defaults->set(QStringLiteral("shareAnonymousData"), true);
    RunRecord r = run(newUuidText(), 1500000000, 2);
    DeviceObservation device;
    device.bsdName = QStringLiteral("sdb1");
    r.destinations[0].device = device; // the second destination has no device facts
    record(r);

    // Destinations are asked about first and the source last. The second "(none)" is the source,
    // as the record has no sourceDevice.
    EXPECT_EQ(asked, (QStringList{"sdb1", "(none)", "(none)"}));
    const std::vector<LedgerEntry> entries = Ledger::entries();
    ASSERT_EQ(entries.size(), 1u);
    const LedgerEntry& e = entries.front();
    // Gigabytes are decimal: 1500000000 / 1e9 is 1.5. Each destination below is credited with the
    // full amount, not a share of it.
    EXPECT_EQ(e.gbRead, 1.5);
    EXPECT_EQ(e.destinations[0].gbWritten, 1.5);
    EXPECT_EQ(e.destinations[1].gbWritten, 1.5);
    EXPECT_EQ(e.destinations[1].realMBs, e.avgMBs);
    EXPECT_EQ(e.destinations[1].benchMBs, 801);
    EXPECT_EQ(e.ioErrors, 0);        // no read health in the record
    EXPECT_EQ(e.readHealthTier, 0);
    // With neither a card nor a camera, the key falls back to the name form with a dash for the
    // name.
    EXPECT_EQ(e.media.mediaKey, QStringLiteral("name:—:0"));
    EXPECT_EQ(e.media.smart, SmartReading::absent());
    EXPECT_EQ(e.destinations[0].smart->device, QStringLiteral("sdb1"));
    EXPECT_EQ(e.speedCurve.size(), 2u);
    EXPECT_FALSE(e.verb);

    const QStringList lines = journalLines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("SMART1 job=%1 role=dest dev=sdb1 avail=unsupported").arg(r.jobID)));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("SMART1 job=%1 role=dest dev=- avail=absent").arg(r.jobID)));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("SMART1 job=%1 role=src dev=- avail=absent").arg(r.jobID)));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("READHEALTH1 job=%1 tier=0 signals=none").arg(r.jobID)));
    EXPECT_TRUE(lines[3].contains(QStringLiteral(" prior=0 ")));
    // The bytes figure is the size of the whole outbox file once the row is in it.
    EXPECT_EQ(lines[4], QStringLiteral("OUTBOX1 job=%1 consent=on wrote=yes why=- rows=1 mark=0 bytes=%2")
                            .arg(r.jobID)
                            .arg(QFileInfo(dir.path() + QStringLiteral("/ledger/outbox.jsonl")).size()));
}

TEST_F(LedgerRecordingTest, CloseoutVerbAndReplacedRows)
{
    const QString job = newUuidText();
    // A pending verb goes to the next recorded run and is then used up. The second record of the
    // same job replaces the whole row, so the verb of the first goes with it.
    Ledger::setPendingVerb(QStringLiteral("closeout"));
    record(run(job, 1000, 1));
    record(run(job, 2000, 1)); // the same job again, without a verb
    const auto entries = Ledger::entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].fileCount, 3);
    // 2000 bytes are 2e-6 GB, which shows that the second record's figures won.
    EXPECT_DOUBLE_EQ(entries[0].gbRead, 2e-6);
    EXPECT_FALSE(entries[0].verb);
    EXPECT_EQ(store->bodyCount(QStringLiteral("reliability_entries")), 1);

    Ledger::setPendingVerb(QStringLiteral("closeout"));
    const QString closeout = newUuidText();
    record(run(closeout, 3000, 1));
    record(run(newUuidText(), 3000, 1));
    const auto all = Ledger::entries();
    // One entry is left from the replaced job, and two new jobs join it.
    ASSERT_EQ(all.size(), 3u);
    int verbs = 0;
    for (const LedgerEntry& e : all) {
        if (e.verb) {
            EXPECT_EQ(e.jobID, closeout);
            EXPECT_EQ(*e.verb, QStringLiteral("closeout"));
            ++verbs;
        }
    }
    EXPECT_EQ(verbs, 1);
}

TEST_F(LedgerRecordingTest, AnEntryThatCannotBeWrittenStillReachesTheTrendAndTheOutbox)
{
    RunRecord r = run(newUuidText(), 1000, 1);
    // JSON has no way to write a NaN, so the entry cannot be stored, while the steps after it
    // still have to run.
    r.avgMBs = std::nan("");
    record(r);
    EXPECT_EQ(store->bodyCount(QStringLiteral("reliability_entries")), 0);
    const QStringList lines = journalLines();
    // One destination makes four lines: two SMART1 lines, READHEALTH1 and OUTBOX1.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("READHEALTH1 ")));
    // This test does not switch sharing on, so the outbox only logs why it wrote nothing.
    EXPECT_EQ(lines[3], QStringLiteral("OUTBOX1 job=%1 consent=off wrote=no why=consent-off rows=0 mark=0 bytes=0").arg(r.jobID));
}

TEST_F(LedgerRecordingTest, ALedgerWithAFolderOfItsOwnKeepsTheFileForm)
{
    const QString folder = dir.path() + QStringLiteral("/own");
    Ledger own(folder);
    defaults->set(QStringLiteral("shareAnonymousData"), true);
    const RunRecord r = run(newUuidText(), 5000, 1);
    LedgerRecording::record(own, r, nullptr, {}, tools(&asked));
    Ledger::queue().drain();
    // The entry is found in the ledger's own folder, while the shared ledger, which reads the
    // fixture's store, stays empty.
    EXPECT_EQ(Ledger::entries(folder).size(), 1u);
    EXPECT_TRUE(Ledger::entries().empty());
    EXPECT_EQ(Outbox::readRows(folder).size(), 1u);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/outbox-key.bin")));
}

TEST_F(LedgerRecordingTest, TheTrendReadsTheStoredEntriesOfTheSameCard)
{
    // Three earlier runs of the card, two of them with re-reads, then a clean one.
    for (qint64 retries : {1, 0, 2}) {
        RunRecord earlier = run(newUuidText(), 1000, 1);
        // Retries of 1, 0 and 2 mean that two of the three earlier runs had read errors, which
        // becomes perr=2/3 below.
        earlier.totalRetries = retries;
        record(earlier);
    }
    RunRecord r = run(newUuidText(), 1000, 1);
    // The wording of the cause is the only sign of a lost card in this record, and it is enough
    // for dropped=yes.
    r.causes[QStringLiteral("Source card DISCONNECTED during the copy")] = 1;
    record(r);

    // The earlier runs logged READHEALTH1 lines too, so the job id picks out the last run's line.
    const QStringList lines = journalLines().filter(QStringLiteral("READHEALTH1 job=") + r.jobID);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" prior=3 "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" perr=2/3 "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" dropped=yes "))) << lines[0].toStdString();
}

TEST(LedgerRecordingTrendFacts, CarriesTheEntrysCountsCausesIdentityAndBench)
{
    LedgerEntry e;
    e.jobID = QStringLiteral("J");
    e.started = QDateTime(QDate(2026, 2, 1), QTime(10, 0, 0), QTimeZone::utc());
    e.totalRetries = 4;
    e.ioErrors = 2;
    e.readHealthTier = 1;
    e.flagged = 3;
    // Added out of order on purpose of the check below: the facts carry the cause names sorted and
    // leave out their counts.
    e.causes[QStringLiteral("b")] = 1;
    e.causes[QStringLiteral("a")] = 5;
    e.media.mediaKey = QStringLiteral("cam:X1:64");
    e.media.volumeUUID = QStringLiteral("U-1");
    e.media.capacityBytes = 64;
    CameraIdentity camera;
    camera.bodyID = QStringLiteral("X1");
    e.media.cameras.push_back(camera);
    e.media.readBenchMBs = 88.5;
    e.media.readBenchSustained = true;

    const ReadHealthTrend::EntryFacts f = LedgerRecording::trendFacts(e);
    EXPECT_EQ(f.jobID, e.jobID);
    EXPECT_EQ(f.started, e.started);
    EXPECT_EQ(f.totalRetries, 4);
    EXPECT_EQ(f.ioErrors, 2);
    EXPECT_EQ(f.readHealthTier, 1);
    EXPECT_EQ(f.flagged, 3);
    EXPECT_EQ(f.causes, (QStringList{"a", "b"}));
    // One card can be matched in three ways: by its media key, by its volume, and by its camera
    // with 0 in place of the capacity.
    EXPECT_EQ(f.identityKeys, (QStringList{"cam:X1:64", "vol:U-1", "cam:X1:0"}));
    EXPECT_EQ(f.readBenchMBs, 88.5);
    EXPECT_EQ(f.readBenchSustained, true);
}
