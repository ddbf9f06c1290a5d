/*
 * Drives a FileLedger through its public calls and then checks both what those calls return and
 * what the tables hold. The fixture builders supply one standard run: a summary, five files and a
 * register. Tests change a copy of these where they need a special case. Return values come from
 * the ledger itself, while counts are read over a separate raw connection to the same database
 * file. Later steps in a test often build on rows stored by earlier ones, so the order of calls
 * within a test matters.
 */
#include "LedgerTestSupport.h"

using namespace tolvane;
using namespace tolvane::LedgerTest;

namespace {

class Runs : public LedgerFixture {
protected:
    // The start is set 50 before the end, so an end of 5000 gives a start of 4950. Tests that look
    // at seen times rely on the two being different.
    FileLedger::RunSummary summary(const QString& verdict, qint64 ended)
    {
        return {"A001", "sd", ledgerDate(ended - 50), ledgerDate(ended), verdict, "42", "studio · 1234"};
    }

    // File k has size 100 * k and k in hex, padded to 16 digits, as its hash, so C3.MOV is 300
    // bytes with hash 0000000000000003. The sizes add up to 1500. Only C5.MOV is flagged, which is
    // why several tests expect four files or treat it as not verified. No row has a quick print.
    std::vector<FileLedger::FileRow> fiveFiles()
    {
        std::vector<FileLedger::FileRow> rows;
        for (int k = 1; k <= 5; ++k)
            rows.push_back({QStringLiteral("DCIM/C%1.MOV").arg(k), 100 * k, QStringLiteral("%1").arg(k, 16, 16, QChar('0')),
                            k == 5 ? "flagged" : "verified", false, "RAID · Shuttle", std::nullopt});
        return rows;
    }

    // One source file goes to two destinations, the second without a volume UUID, and the device
    // leaves capacity and format date unset. That gives the tests both filled and NULL columns to
    // look for.
    MemoraRegister reg()
    {
        MemoraRegister r;
        r.jobID = "JOB-1";
        r.settingsJSON = "{\"mhl\":true}";
        r.deliveries = {{"DCIM/C1.MOV", "VOL-1", "RAID", "Day1/C1.MOV", 100, "0000000000000001", "verified"},
                        {"DCIM/C1.MOV", std::nullopt, "Shuttle", "Day1/C1.MOV", 100, "0000000000000001", "flagged"}};
        MemoraDevice dev;
        dev.role = "source";
        dev.label = "A001";
        dev.model = "Reader";
        r.devices = {dev};
        return r;
    }

    // A second connection sees only what the ledger has committed, so a count here also shows that
    // the write did not stay in an open transaction.
    qint64 count(const QString& sql)
    {
        SqlDatabase db = openRaw(dbPath());
        return intOf(db, sql);
    }
};

} // namespace

TEST_F(Runs, RecordedFiveFileRunIsRecalled)
{
    ASSERT_TRUE(ledger().recordSession("CARD-1", summary("COPY VERIFIED", 5000), fiveFiles(), reg()));
    const auto recall = ledger().recall("CARD-1");
    ASSERT_TRUE(recall);
    EXPECT_EQ(recall->sessions, 1);
    // Five rows were stored, but the flagged C5.MOV is not counted.
    EXPECT_EQ(recall->distinctFiles, 4);
    EXPECT_EQ(recall->lastSeen, ledgerDate(5000));
    EXPECT_EQ(recall->lastVerdict, "COPY VERIFIED");

    // The path matches in any letter case but the size must be equal: c1.mov at 100 and C2.MOV at
    // 200 count, C2.MOV at 201 does not, and C5.MOV was flagged.
    EXPECT_EQ(ledger().verifiedFiles("CARD-1", {{"dcim/c1.mov", 100}, {"DCIM/C2.MOV", 200}, {"DCIM/C2.MOV", 201},
                                                 {"DCIM/C5.MOV", 500}}),
              2);
    EXPECT_EQ(ledger().lastVerifiedHash("CARD-1", "DCIM/C3.MOV"), std::make_pair(qint64(300), QString("0000000000000003")));
    // Unlike verifiedFiles, this lookup compares the path with its exact letter case.
    EXPECT_EQ(ledger().lastVerifiedHash("CARD-1", "dcim/c3.mov"), std::nullopt);
    EXPECT_EQ(ledger().lastVerifiedHash("CARD-1", "DCIM/C5.MOV"), std::nullopt);

    EXPECT_EQ(count("SELECT files FROM sessions"), 5);
    EXPECT_EQ(count("SELECT bytes FROM sessions"), 1500);
    // A file row points to its session twice, by local id and by UUID, and the join holds only
    // when both name the same session.
    EXPECT_EQ(count("SELECT COUNT(*) FROM files f JOIN sessions s ON s.id = f.session_id AND s.uuid = f.session_uuid"), 5);
    EXPECT_EQ(count("SELECT COUNT(*) FROM files WHERE hash_algorithm='xxh64' AND hash_version=1"), 5);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_sync_outbox o JOIN sessions s ON s.uuid = o.uuid WHERE o.kind='run'"), 1);
    // The whole run is queued as one entry; its files, deliveries and devices add none of their
    // own.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_sync_outbox"), 1);
}

TEST_F(Runs, RegisterReadsBackAsStored)
{
    ASSERT_TRUE(ledger().recordSession("CARD-1", summary("COPY VERIFIED", 5000), {}, reg()));
    const auto uuid = FileLedgerTestAccess::eachString(ledger(), "SELECT uuid FROM sessions");
    ASSERT_EQ(uuid.size(), 1u);
    const auto item = [&] {
        // In SQL, joining text with NULL gives NULL, so each column gets a '-' fallback to show
        // which one is absent.
        return FileLedgerTestAccess::eachString(ledger(), "SELECT IFNULL(job_id,'-') || IFNULL(settings,'-') FROM sessions");
    }();
    EXPECT_EQ(item[0], QString("JOB-1{\"mhl\":true}"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries WHERE dest_volume_uuid IS NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM run_devices WHERE capacity IS NULL AND format_date IS NULL AND model='Reader'"), 1);
    EXPECT_EQ(count("SELECT files FROM sessions"), 0);
}

TEST_F(Runs, EmptyJobAndSettingsStoreNullAndAMissingStartTakesTheEnd)
{
    auto s = summary("COPY VERIFIED", 5000);
    s.started.reset();
    ASSERT_TRUE(ledger().recordSession("CARD-1", s, {}, MemoraRegister{}));
    // The end time 5000 stands in for the start that was reset, and the empty job and settings
    // become NULL rather than empty text.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE job_id IS NULL AND settings IS NULL AND started = 5000"), 1);
    // A run without a card identifier is refused.
    EXPECT_FALSE(ledger().recordSession("", s, {}, MemoraRegister{}));
}

TEST_F(Runs, ACardSeenAgainKeepsItsFirstSeen)
{
    ASSERT_TRUE(ledger().recordSession("CARD-1", summary("COPY VERIFIED", 5000), {}, {}));
    auto later = summary("STOPPED", 9000);
    later.label = "A001 renamed";
    ASSERT_TRUE(ledger().recordSession("CARD-1", later, {}, {}));
    // The first sighting is the end of the first run, 5000, not its start at 4950. The second run
    // moves only last_seen and the label.
    EXPECT_EQ(count("SELECT first_seen FROM cards"), 5000);
    EXPECT_EQ(count("SELECT last_seen FROM cards"), 9000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cards WHERE label='A001 renamed'"), 1);
}

TEST_F(Runs, AFailingThirdFileLeavesNothingOfTheRun)
{
    // The trigger makes SQLite refuse the C3.MOV row, so recordSession fails in the middle of its
    // writes. Every table it writes to must then be as empty as before.
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(),
        "CREATE TRIGGER refuse_third BEFORE INSERT ON files WHEN NEW.rel_path = 'DCIM/C3.MOV' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_FALSE(ledger().recordSession("CARD-1", summary("COPY VERIFIED", 5000), fiveFiles(), reg()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM cards"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM deliveries"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_sync_outbox"), 0);
    EXPECT_TRUE(journalLines().contains(QString::fromUtf8("LEDGER · session NOT stored for A001 — rolled back, recall will not know this run")));
    // A transaction left open here would make the ledger's next BEGIN fail.
    EXPECT_FALSE(FileLedgerTestAccess::inTransaction(ledger()));
}

TEST_F(Runs, TotalsLeaveOutStoppedAndKeepCardRuns)
{
    ASSERT_TRUE(ledger().recordSession("CARD-1", summary("COPY VERIFIED", 5000), fiveFiles(), {}));
    ASSERT_TRUE(ledger().recordSession("CARD-2", summary("SAFE TO FORMAT", 6000), fiveFiles(), {}));
    ASSERT_TRUE(ledger().recordSession("CARD-3", summary("STOPPED", 7000), fiveFiles(), {}));
    ASSERT_TRUE(ledger().recordSession("CARD-4", summary("CHECK FLAGGED FILES", 8000), fiveFiles(), {}));
    // Only the first two runs count: 2 runs, 2 * 5 files, 2 * 1500 bytes. Flagged files inside a
    // counted run are still included.
    EXPECT_EQ(ledger().totals(), (FileLedger::Totals{2, 10, 3000}));
}

TEST_F(Runs, SyncedRunsAreNotRecalledButCheckpointFilesCountAsVerified)
{
    ASSERT_TRUE(ledger().recordSession("CARD-1", summary("COPY VERIFIED", 5000), fiveFiles(), {}));
    // Turning the stored run into a synced one takes away both its recall and its verified files,
    // so the checkpoint below is the only source left.
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(), "UPDATE sessions SET origin='sync'"));
    EXPECT_EQ(ledger().recall("CARD-1"), std::nullopt);
    EXPECT_EQ(ledger().verifiedFiles("CARD-1", {{"DCIM/C1.MOV", 100}}), 0);
    ledger().storeRunningCheckpoint("JOB-9", "CARD-1", {{"DCIM/C1.MOV", 100, "h"}});
    // The same file asked for twice gives 2, because the result counts the entries in the
    // question, not distinct files.
    EXPECT_EQ(ledger().verifiedFiles("CARD-1", {{"DCIM/C1.MOV", 100}, {"DCIM/C1.MOV", 100}}), 2);
}

TEST_F(Runs, QuickPrintsAttachOnceAndOnlyToTheLatestStoppedRun)
{
    ASSERT_TRUE(ledger().recordSession("CARD-1", summary("COPY VERIFIED", 5000), fiveFiles(), reg()));
    auto rows = fiveFiles();
    rows[0].quickPrint = "qp1:00000000000000a1";
    rows[1].quickPrint = "qp1:00000000000000a2";
    // An empty print is treated like a missing one, so of the five rows only the first two have
    // something to attach.
    rows[2].quickPrint = QString();
    EXPECT_EQ(ledger().attachQuickPrints("JOB-1", "CARD-1", rows), 2);
    // Both rows already hold a print, and an existing print is not written again.
    EXPECT_EQ(ledger().attachQuickPrints("JOB-1", "CARD-1", rows), 0);

    ASSERT_TRUE(ledger().recordSession("CARD-2", summary("STOPPED", 6000), fiveFiles(), {}));
    ASSERT_TRUE(ledger().recordSession("CARD-2", summary("STOPPED", 7000), fiveFiles(), {}));
    // These runs have no job, so they are found by verdict and card. Two of them match, and the
    // one that ended at 7000 is chosen over the one at 6000.
    EXPECT_EQ(ledger().attachStoppedRunPrints("STOPPED", "CARD-2", rows), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM files f JOIN sessions s ON s.uuid = f.session_uuid WHERE s.ended = 7000 AND f.quick_print IS NOT NULL"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM files f JOIN sessions s ON s.uuid = f.session_uuid WHERE s.ended = 6000 AND f.quick_print IS NOT NULL"), 0);
}

TEST_F(Runs, RewrapStoryAndSightings)
{
    auto rows = fiveFiles();
    rows[0].status = "rewrapped";
    rows.push_back({"JOINED.mov", 9, "", "verified", false, "", std::nullopt});
    ASSERT_TRUE(ledger().recordSession("CARD-1", summary("COPY VERIFIED", 5000), rows, {}));
    // The card has one row marked rewrapped and one extra verified row with an empty hash. The
    // same five files without these two changes give no story at all, as CARD-2 shows.
    EXPECT_EQ(ledger().rewrapStory("CARD-1"), (FileLedger::RewrapStory{1, 1}));
    ASSERT_TRUE(ledger().recordSession("CARD-2", summary("COPY VERIFIED", 5000), fiveFiles(), {}));
    EXPECT_EQ(ledger().rewrapStory("CARD-2"), std::nullopt);

    EXPECT_FALSE(ledger().recordSighting("key", 0, ledgerDate(1), "card", "A", "m"));
    EXPECT_FALSE(ledger().recordSighting("", 5, ledgerDate(1), "card", "A", "m"));
    EXPECT_TRUE(ledger().recordSighting("key", 90, ledgerDate(200), "card", "A", "m"));
    // The earlier sighting is stored second, yet it must come back first, since the list is
    // ordered by time.
    EXPECT_TRUE(ledger().recordSighting("key", 80, ledgerDate(100), "card", "A", "m"));
    const auto seen = ledger().sightings("key");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (FileLedger::Sighting{ledgerDate(100), "card", "A", 80}));
    // The two refused sightings, one with zero and one with an empty key, leave nothing in the
    // outbox.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_sync_outbox WHERE kind='sighting'"), 2);
}

TEST_F(Runs, CardVisitsKeepTheNewestLabelAndQueueForSync)
{
    FileLedger::CardSessionRow row{"J1", ledgerDate(100), 3, 300, true, std::nullopt, "Film", "[\"RAID\"]",
                                   std::nullopt, std::nullopt};
    ASSERT_TRUE(ledger().recordCardVisit("key-1", "A001", "sd", row));
    row.jobID = "J2";
    ASSERT_TRUE(ledger().recordCardVisit("key-1", "A001 again", "sd", row));
    const auto card = ledger().cardVisits("key-1");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->label, "A001 again");
    ASSERT_EQ(card->visits.size(), 2u);
    EXPECT_EQ(card->visits[0].jobID, "J1");
    EXPECT_EQ(card->visits[1], row);
    EXPECT_EQ(ledger().cardVisits("unknown"), std::nullopt);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_sync_outbox WHERE kind='visit'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM card_sessions WHERE client IS NULL AND drives IS NULL AND machine IS NULL"), 2);

    // A visit without a registry row, and a NULL dests column.
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(), "INSERT INTO card_sessions(uuid,card_key,job_id,date) VALUES('U','orphan','J',5)"));
    // The visits are found even though the card is not registered. The label then reads as empty,
    // and the missing destinations read as an empty JSON list.
    const auto orphan = ledger().cardVisits("orphan");
    ASSERT_TRUE(orphan);
    EXPECT_EQ(orphan->label, "");
    EXPECT_EQ(orphan->visits.at(0).destsJSON, "[]");

    // Unlike the single lookup above, this one leaves out the orphan card, which has no registry
    // row.
    const auto all = ledger().allCardVisits();
    EXPECT_EQ(all.size(), 2u); // key-1 and the heal marker
    EXPECT_TRUE(all.at("tp:test60-healed").visits.empty());
}

TEST_F(Runs, VisitOnceNeverStoresTheSameVisitTwice)
{
    FileLedger::CardSessionRow row{"J1", ledgerDate(100), 3, 300, true, {}, {}, "[]", {}, {}};
    EXPECT_TRUE(ledger().recordCardVisitOnce("key-1", "A", "sd", row));
    // The repeat also answers true, because the visit is in the store; only the row counts show
    // that nothing was added.
    EXPECT_TRUE(ledger().recordCardVisitOnce("key-1", "A", "sd", row));
    EXPECT_EQ(count("SELECT COUNT(*) FROM card_sessions"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_sync_outbox"), 1);
}

TEST_F(Runs, OpenRunsAndCheckpoints)
{
    ledger().recordOpenRun("J1", "media", "A", "[\"X\"]", 3);
    ledger().recordOpenRun("J2", "media", "A", "[\"Y\"]", 4);
    const auto open = ledger().latestOpenRun("media");
    ASSERT_TRUE(open);
    EXPECT_EQ(open->jobID, "J2");
    EXPECT_EQ(open->files, 4);
    ledger().clearOpenRun("J2", std::nullopt);
    // J1 was recorded for the same media before J2, but it does not come back once J2 is cleared.
    EXPECT_EQ(ledger().latestOpenRun("media"), std::nullopt);

    const std::vector<FileLedger::CheckpointEntry> three{{"a", 1, "h"}, {"b", 2, "h"}, {"c", 3, "h"}};
    ledger().storeRunningCheckpoint("J1", "CARD", three);
    ledger().storeRunningCheckpoint("J1", "CARD", three);
    ledger().storeRunningCheckpoint("J0", "CARD", three);
    ledger().storeRunningCheckpoint("", "CARD", three);
    // Four calls with three entries each end as nine rows, not twelve.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_open_run_files"), 9);
    ledger().clearRunningCheckpoint("J1", QString());
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_open_run_files"), 3);
    // With an empty job the card alone selects the rows, which removes those that clearing by J1
    // had left.
    ledger().clearRunningCheckpoint("", QString("CARD"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_open_run_files"), 0);
}
