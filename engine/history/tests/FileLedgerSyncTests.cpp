/*
 * Follows history items from one store to another: changes land in an outbox, are read back as
 * items, go through JSON and are applied elsewhere. Applying must give equal content, must be
 * harmless when repeated and must not queue the item again. Other tests cover what happens to
 * items that are incomplete, refused by the database or in conflict with local rows. The last two
 * tests need no store and check only what the decoders accept. The helper fill supplies the shared
 * content, and its calls depend on their order.
 */
#include "LedgerTestSupport.h"

#include <limits>

using namespace tolvane;
using namespace tolvane::LedgerTest;
using Kind = MemoraSyncItem::Kind;

namespace {

class Sync : public LedgerFixture {
protected:
    // The second store lives in the same temporary folder, beside the fixture's own file.
    QString pathB() const { return dir.path() + "/b.sqlite"; }

    // A store with one of every kind of item.
    void fill(FileLedger& l)
    {
        MemoraRegister reg;
        reg.jobID = "JOB-1";
        reg.deliveries = {{"C1.MOV", "VOL", "RAID", "Day1/C1.MOV", 10, "00000000000000aa", "verified"}};
        MemoraDevice dev;
        dev.role = "destination";
        dev.label = "RAID";
        dev.formatDate = ledgerDate(1000);
        reg.devices = {dev};
        reg.fileTimes = {{"C1.MOV", ledgerDate(900), "Europe/Oslo", "EXIF"}};
        // C2.MOV has no hash, which later shows up as a missing hash algorithm in the item.
        std::vector<FileLedger::FileRow> rows{{"C1.MOV", 10, "00000000000000aa", "verified", false, "RAID", "qp1:0000000000000001"},
                                              {"C2.MOV", 20, "", "flagged", false, "RAID", std::nullopt}};
        ASSERT_TRUE(l.recordSession("CARD-1", {"A001", "sd", ledgerDate(100), ledgerDate(200), "COPY VERIFIED", "7", "m"}, rows, reg));
        ASSERT_TRUE(l.recordCardVisit("key", "A001", "sd", {"JOB-1", ledgerDate(210), 2, 30, true, "Client", {}, "[\"RAID\"]", {}, "m"}));
        ASSERT_TRUE(l.recordSighting("key", 95, ledgerDate(220), "card", "A001", "m"));
        // A screening is attached to a recorded run through its job, so this call works only after
        // the session for JOB-1 exists.
        ASSERT_TRUE(l.storeScreening("JOB-1", ledgerDate(230), 2, 0, std::nullopt, 1, {{"C1.MOV", true, "frozen frames"}}));
        // The check names the volume OTHER while the patrol belongs to VOL. A later test uses the
        // difference to see which of the two ends up in the item.
        ASSERT_TRUE(l.recordPatrol("VOL", "RAID", ledgerDate(240), 1,
                                   {{ledgerDate(241), "OTHER", "Day1/C1.MOV", 10, "00000000000000aa", PatrolCheck::Result::changed}}, "m"));
        ASSERT_TRUE(FileLedgerTestAccess::exec(l, "INSERT INTO content_prints(size,xxhash64,quick_print) VALUES(10,'00000000000000aa','qp1:0000000000000001')"));
        // The print is queued by the change of proven to 1, not by the insert, so both statements
        // are needed.
        ASSERT_TRUE(FileLedgerTestAccess::exec(l, "UPDATE content_prints SET proven = 1"));
    }
};

} // namespace

TEST_F(Sync, ItemsDrainedFromOneStoreAndAppliedToAnotherGiveTheSameContent)
{
    fill(ledger());
    FileLedger b(pathB());
    const auto entries = ledger().outboxBatch(2000);
    // One entry for each of the six kinds: run, visit, sighting, check, patrol and print.
    ASSERT_EQ(entries.size(), 6u);
    std::vector<MemoraSyncItem> items;
    for (const auto& e : entries) {
        const auto item = ledger().outboxItem(e.kind, e.uuid);
        ASSERT_TRUE(item) << MemoraSyncItem::word(e.kind).toStdString();
        // Through the coded form, as the sync carries it.
        const auto decoded = MemoraSyncItem::fromJson(item->toJson());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, *item);
        items.push_back(*decoded);
        // The entries were copied out beforehand, so removing rows from the outbox does not
        // disturb the loop.
        ledger().deleteOutbox(e.kind, e.uuid);
    }
    EXPECT_TRUE(ledger().outboxBatch(10).empty());
    for (const auto& item : items)
        EXPECT_EQ(b.applySyncItem(item), FileLedger::SyncApply::added) << MemoraSyncItem::word(item.kind).toStdString();
    // If applied items were queued again, two computers would keep sending the same history back
    // and forth.
    EXPECT_TRUE(b.outboxBatch(10).empty());
    EXPECT_EQ(b.contentDigest(), ledger().contentDigest());
    // The count is higher than the six items applied, so the digest also covers rows inside them.
    EXPECT_EQ(b.contentDigest().count, 10);
    // The second pass must change nothing, because the same item can be offered more than once.
    for (const auto& item : items)
        EXPECT_EQ(b.applySyncItem(item), FileLedger::SyncApply::alreadyKnown);
    EXPECT_TRUE(b.outboxBatch(10).empty());

    // A synced run is not a local run, and its files carry its session's id.
    EXPECT_EQ(b.recall("CARD-1"), std::nullopt);
    SqlDatabase db = openRaw(pathB());
    // The session id is a local number given by each store. The files must therefore be tied to
    // the id in this store, not to the one they had in the first.
    EXPECT_EQ(intOf(db, "SELECT COUNT(*) FROM files f JOIN sessions s ON s.id = f.session_id WHERE s.origin = 'sync'"), 2);
    // Deliveries of a synced run are still found, although recall ignores the run itself.
    EXPECT_EQ(b.verifiedDeliveries("CARD-1", "C1.MOV").size(), 1u);
}

TEST_F(Sync, ItemFactsComeFromTheRows)
{
    fill(ledger());
    std::optional<MemoraSyncItem> run, patrol, print;
    for (const auto& e : ledger().outboxBatch(100)) {
        if (e.kind == Kind::run) run = ledger().outboxItem(e.kind, e.uuid);
        if (e.kind == Kind::patrol) patrol = ledger().outboxItem(e.kind, e.uuid);
        if (e.kind == Kind::print) print = ledger().outboxItem(e.kind, e.uuid);
    }
    ASSERT_TRUE(run && patrol && print);
    EXPECT_EQ(run->run->label, "A001");
    EXPECT_EQ(run->run->jobID, QString("JOB-1"));
    // The register had no settings, and that must arrive as absent, not as empty text.
    EXPECT_EQ(run->run->settings, std::nullopt);
    ASSERT_EQ(run->run->rows.size(), 2u);
    EXPECT_EQ(run->run->rows[0].hashAlgorithm, QString("xxh64"));
    // The second file has no hash, so it names no algorithm either.
    EXPECT_EQ(run->run->rows[1].hashAlgorithm, std::nullopt);
    EXPECT_EQ(run->run->devices->at(0).formatDate, ledgerDate(1000));
    // The check was recorded with OTHER, but the item takes the volume from its patrol.
    EXPECT_EQ(patrol->patrol->checks.at(0).volumeUUID, "VOL");
    EXPECT_EQ(patrol->patrol->checks.at(0).result, PatrolCheck::Result::changed);
    EXPECT_EQ(print->print, (MemoraSyncItem::PrintFact{10, "00000000000000aa", "qp1:0000000000000001"}));
    // A print's key is split at the middle dot into size and hash. Here the size is no number, the
    // next key has no dot, and the last call names a run that is not stored; each gives no item.
    EXPECT_EQ(ledger().outboxItem(Kind::print, QString::fromUtf8("x·00000000000000aa")), std::nullopt);
    EXPECT_EQ(ledger().outboxItem(Kind::print, "10"), std::nullopt);
    EXPECT_EQ(ledger().outboxItem(Kind::run, "NO-SUCH"), std::nullopt);
}

TEST_F(Sync, UnknownKindsNeverTakeTheBatchesPlaces)
{
    // The three unknown entries, one of them only a wrong letter case, are the oldest in the
    // queue. If the limit of 3 were applied before they are skipped, the batch would be empty and
    // the known entries behind them would never be reached.
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(),
        "INSERT INTO local_sync_outbox VALUES('Run','a',1),('file','b',2),('future','c',3),"
        "('visit','d',4),('sighting','e',4),('check','f',5)"));
    const auto batch = ledger().outboxBatch(3);
    // Ordered by queued time; the two entries at 4 come out in the order they were inserted.
    EXPECT_EQ(batch, (std::vector<FileLedger::OutboxEntry>{{Kind::visit, "d"}, {Kind::sighting, "e"}, {Kind::check, "f"}}));
}

TEST_F(Sync, RetryNamesKeepTheirFirstTime)
{
    ledger().addRetry("run_B");
    ledger().addRetry("run_A");
    // This moves run_A far back in time. If the repeated addRetry renewed the time, run_A would
    // fall behind run_B.
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(), "UPDATE local_sync_retry SET at = 5 WHERE record_name='run_A'"));
    ledger().addRetry("run_A");
    EXPECT_EQ(ledger().retryBatch(50), (std::vector<QString>{"run_A", "run_B"}));
    ledger().removeRetry("run_A");
    EXPECT_EQ(ledger().retryBatch(50), (std::vector<QString>{"run_B"}));
}

TEST_F(Sync, ItemsWithoutTheirKeyFailWithoutAJournalLine)
{
    MemoraSyncItem item;
    item.kind = Kind::run;
    item.uuid = "S";
    // An empty run fact has no card, and a run cannot be stored without one.
    item.run = MemoraSyncItem::RunFact{};
    EXPECT_EQ(ledger().applySyncItem(item), FileLedger::SyncApply::failed);
    item.kind = Kind::print;
    // The size 0 is no usable key for a print. The run fact from above is still set, so the kind
    // decides which fact is read.
    item.print = MemoraSyncItem::PrintFact{0, "aa", "qp1:0000000000000001"};
    EXPECT_EQ(ledger().applySyncItem(item), FileLedger::SyncApply::failed);
    // Nothing was written and so nothing was rolled back, which leaves no event for the journal.
    EXPECT_TRUE(journalLines().isEmpty());
    EXPECT_FALSE(FileLedgerTestAccess::inTransaction(ledger()));
}

TEST_F(Sync, ARunWhoseThirdFileFailsLeavesNothing)
{
    MemoraSyncItem item;
    item.kind = Kind::run;
    item.uuid = "S-1";
    MemoraSyncItem::RunFact r;
    r.cardUUID = "CARD";
    r.started = 1;
    r.ended = 2;
    for (int k = 1; k <= 3; ++k)
        r.rows.push_back({QStringLiteral("F-%1").arg(k), QStringLiteral("f%1").arg(k), k, "", {}, {}, "verified", false, "", {}});
    r.deliveries = std::vector<MemoraDelivery>{{"f1", {}, "X", "f1", 1, "", "verified"}};
    item.run = r;
    // Only the last of the three files is refused, so the run fails after work has already been
    // done.
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(),
        "CREATE TRIGGER refuse BEFORE INSERT ON files WHEN NEW.rel_path = 'f3' BEGIN SELECT RAISE(ABORT, 'no'); END"));
    EXPECT_EQ(ledger().applySyncItem(item), FileLedger::SyncApply::failed);
    SqlDatabase db = openRaw(dbPath());
    // The sum of the four counts is 0 only when each table is empty.
    EXPECT_EQ(intOf(db, "SELECT (SELECT COUNT(*) FROM cards) + (SELECT COUNT(*) FROM sessions) + (SELECT COUNT(*) FROM files) + (SELECT COUNT(*) FROM deliveries)"), 0);
    EXPECT_TRUE(journalLines().contains(QString::fromUtf8("LEDGER · a run from another computer NOT stored — rolled back, will be offered again")));
}

TEST_F(Sync, IncomingRunWidensTheCardsSeenTimesAndIncomingPrintsTakeOverUnprovenOnes)
{
    // The card is already known as seen from 500 to 900, with its own label.
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(), "INSERT INTO cards VALUES('CARD','L','k',500,900)"));
    MemoraSyncItem item;
    item.kind = Kind::run;
    item.uuid = "S-1";
    MemoraSyncItem::RunFact r;
    r.cardUUID = "CARD";
    r.label = "other";
    r.started = 300;
    r.ended = 600;
    item.run = r;
    EXPECT_EQ(ledger().applySyncItem(item), FileLedger::SyncApply::added);
    SqlDatabase db = openRaw(dbPath());
    // The run spans 300 to 600, so the first time becomes the smaller of 500 and 300 and the last
    // stays the larger of 900 and 600. The local label wins over the one in the item.
    EXPECT_EQ(textOf(db, "SELECT label || ' ' || first_seen || ' ' || last_seen FROM cards"), "L 300 900");

    // The local print for this content is not yet proven, so an incoming one may replace it.
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(), "INSERT INTO content_prints(size,xxhash64,quick_print,learned_from) VALUES(7,'00000000000000ab','qp1:old','drive:X')"));
    MemoraSyncItem print;
    print.kind = Kind::print;
    print.uuid = QString::fromUtf8("7·00000000000000AB");
    // The hash is in upper case here and in lower case in the table, yet it must meet the same
    // row.
    print.print = MemoraSyncItem::PrintFact{7, "00000000000000AB", "qp1:new"};
    EXPECT_EQ(ledger().applySyncItem(print), FileLedger::SyncApply::added);
    EXPECT_EQ(textOf(db, "SELECT quick_print || ' ' || learned_from || ' ' || proven FROM content_prints"), "qp1:new sync 1");
    // The row is proven now, so the same print brings nothing new.
    EXPECT_EQ(ledger().applySyncItem(print), FileLedger::SyncApply::alreadyKnown);
}

TEST_F(Sync, DigestOfAnEmptyStoreAndWhatItCovers)
{
    // The heal marker in card_registry does not count as content, so even an opened store gives 0
    // and the hash of no input.
    EXPECT_EQ(ledger().contentDigest(), (FileLedger::ContentDigest{0, "cbf29ce484222325"}));
    fill(ledger());
    const auto before = ledger().contentDigest();
    // A card's label can differ between stores that hold the same runs, so it stays out of the
    // digest. A run's verdict is part of it.
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(), "UPDATE cards SET label = 'renamed'"));
    EXPECT_EQ(ledger().contentDigest(), before);
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(), "UPDATE sessions SET verdict = 'STOPPED'"));
    EXPECT_NE(ledger().contentDigest(), before);
}

TEST_F(Sync, ScreeningsAndPatrols)
{
    // No run has the job JOB-X yet, so there is nothing to attach the screening to.
    EXPECT_FALSE(ledger().storeScreening("JOB-X", ledgerDate(1), 1, 0, {}, 0, {}));
    fill(ledger());
    ASSERT_TRUE(ledger().storeScreening("JOB-1", ledgerDate(300), 2, 0, 2, 0, {}));
    const auto checks = ledger().screenings("CARD-1");
    ASSERT_EQ(checks.size(), 2u);
    // The newest screening comes first: 300 from above, then 230 from fill.
    EXPECT_EQ(checks[0].at, 300);
    EXPECT_EQ(checks[0].decoded, 2);
    EXPECT_EQ(checks[1].decoded, std::nullopt);
    EXPECT_EQ(checks[1].clips, (std::vector<MemoraSyncItem::ClipCheck>{{"C1.MOV", true, "frozen frames"}}));

    ASSERT_TRUE(ledger().recordPatrol("VOL", "RAID", ledgerDate(250), 5,
                                      {{ledgerDate(251), "VOL", "Day1/C1.MOV", 10, "00000000000000aa", PatrolCheck::Result::ok}}, "m"));
    // A patrol without any check is refused and leaves no trace: the summary below still gives 250
    // as the latest time and counts two patrols.
    EXPECT_FALSE(ledger().recordPatrol("VOL", "RAID", ledgerDate(260), 5, {}, "m"));
    const auto summary = ledger().patrolSummary("VOL");
    ASSERT_TRUE(summary);
    EXPECT_EQ(*summary, (FileLedger::PatrolSummary{5, 1, 0, ledgerDate(250), 2}));
    // The file found changed at 241 was found in order at 251, and the later result decides.
    EXPECT_TRUE(ledger().patrolProblems("VOL").empty());
    EXPECT_EQ(ledger().patrolLastChecked("VOL").at("Day1/C1.MOV"), ledgerDate(251));
    EXPECT_EQ(ledger().patrolSummary("NEVER"), std::nullopt);
    SqlDatabase db = openRaw(dbPath());
    // The kind check stands for a screening. There are two of them, since the refused one was not
    // queued.
    EXPECT_EQ(intOf(db, "SELECT COUNT(*) FROM local_sync_outbox WHERE kind='check'"), 2);
    EXPECT_EQ(intOf(db, "SELECT COUNT(*) FROM local_sync_outbox WHERE kind='patrol'"), 2);
}

TEST(SyncRecords, DecodingRefusesWhatThisBuildCannotTake)
{
    // This one is accepted, and each JSON text in the list below differs from it in one point, so
    // a refusal can be traced to that point.
    const QByteArray good = R"({"format":2,"kind":"print","uuid":"u","print":{"size":1,"hash":"h","quickPrint":"q"}})";
    EXPECT_TRUE(MemoraSyncItem::fromJson(good));
    for (const char* bad : {R"({"format":3,"kind":"print","uuid":"u","print":{"size":1,"hash":"h","quickPrint":"q"}})",
                            R"({"format":2,"kind":"print","uuid":"","print":{"size":1,"hash":"h","quickPrint":"q"}})",
                            R"({"format":2,"kind":"run","uuid":"u","print":{"size":1,"hash":"h","quickPrint":"q"}})",
                            R"({"format":2,"kind":"Print","uuid":"u","print":{"size":1,"hash":"h","quickPrint":"q"}})",
                            R"({"format":2,"kind":"print","uuid":"u","print":{"size":"1","hash":"h","quickPrint":"q"}})",
                            // Beyond 2^63 - 1: no 64-bit count holds it, so it is damage, never -1.
                            R"({"format":2,"kind":"print","uuid":"u","print":{"size":18446744073709551615,"hash":"h","quickPrint":"q"}})",
                            R"({"format":18446744073709551615,"kind":"print","uuid":"u","print":{"size":1,"hash":"h","quickPrint":"q"}})",
                            R"(not json)"})
        EXPECT_FALSE(MemoraSyncItem::fromJson(bad)) << bad;
}

TEST(SyncRecords, PatrolCheckJsonNeedsEveryKeyAndAKnownWord)
{
    // The JSON time is written as the distance from 978307200, so this date comes out as 10.
    PatrolCheck c{ledgerDate(978307200 + 10), "VOL", "a/b.mov", 5, "00000000000000AA", PatrolCheck::Result::missing};
    const QByteArray json = c.toJson();
    // Qt writes object keys in alphabetical order, which makes an exact comparison of the text
    // possible. The hash keeps its upper case.
    EXPECT_EQ(json, R"({"at":10,"expected":"00000000000000AA","relPath":"a/b.mov","result":"missing","size":5,"volumeUUID":"VOL"})");
    EXPECT_EQ(PatrolCheck::fromJson(json), c);
    QByteArray shouting = json;
    // The word ok is known only in lower case.
    shouting.replace("\"missing\"", "\"OK\"");
    EXPECT_EQ(PatrolCheck::fromJson(shouting), std::nullopt);
    QByteArray missingKey = json;
    // The comma goes with the key, so the text stays valid JSON and the refusal is due to the
    // missing key alone.
    missingKey.replace("\"size\":5,", "");
    EXPECT_EQ(PatrolCheck::fromJson(missingKey), std::nullopt);
    // A size no 64-bit integer holds is damage, never a wrapped -1.
    QByteArray huge = json;
    huge.replace("\"size\":5,", "\"size\":18446744073709551615,");
    EXPECT_EQ(PatrolCheck::fromJson(huge), std::nullopt);
    QByteArray largest = json;
    // The largest 64-bit value must come back exactly. A double has 53 bits of precision and would
    // round it, so the number has to be read as an integer.
    largest.replace("\"size\":5,", "\"size\":9223372036854775807,");
    const auto read = PatrolCheck::fromJson(largest);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size, std::numeric_limits<qint64>::max());
}
