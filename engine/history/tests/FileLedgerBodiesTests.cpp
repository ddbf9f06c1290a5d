/*
 * Stores JSON bodies in the ledger's tables and reads them back, both through the ledger and
 * straight from the database. Bodies are packed on the way in and unpacked on the way out, while
 * plain rows pass through unchanged.
 */
#include "LedgerTestSupport.h"

using namespace tolvane;
using namespace tolvane::LedgerTest;

TEST_F(LedgerFixture, BodiesAreStoredCompressedAndReadBackWhole)
{
    // 4000 equal characters compress well, so the stored length must come out below the original.
    const QByteArray body = QByteArray("{\"jobID\":\"J1\",\"files\":[") + QByteArray(4000, 'x') + "]}";
    const qint64 before = ledger().documentGeneration();
    // Refused in turn: a table name that is not accepted, an empty job and an empty body. None of
    // them may move the generation, which a successful store raises by exactly one.
    EXPECT_FALSE(ledger().putBody("runs", "J1", ledgerDate(10), body));
    EXPECT_FALSE(ledger().putBody("run_records", "", ledgerDate(10), body));
    EXPECT_FALSE(ledger().putBody("run_records", "J1", ledgerDate(10), {}));
    EXPECT_EQ(ledger().documentGeneration(), before);
    ASSERT_TRUE(ledger().putBody("run_records", "J1", ledgerDate(10), body));
    EXPECT_EQ(ledger().documentGeneration(), before + 1);
    EXPECT_EQ(ledger().body("run_records", "J1"), body);
    SqlDatabase db = openRaw(dbPath());
    EXPECT_LT(intOf(db, "SELECT length(body) FROM run_records"), body.size());
    EXPECT_EQ(ledger().body("run_records", "unknown"), std::nullopt);
    EXPECT_TRUE(ledger().hasBody("run_records", "J1"));
    EXPECT_FALSE(ledger().hasBody("run_records", ""));
    EXPECT_EQ(ledger().bodyCount("reliability_entries"), 0);
}

TEST_F(LedgerFixture, PlainBodiesOfOlderBuildsReadAsStoredAndOrderFollowsStartTimes)
{
    // Inserted by SQL because putBody would pack the body; this row has to stay plain.
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(),
        "INSERT INTO reliability_entries VALUES('OLD', 50, CAST('{\"jobID\":\"OLD\"}' AS BLOB))"));
    ASSERT_TRUE(ledger().putBody("reliability_entries", "LATE", ledgerDate(90), "{\"late\":1}"));
    ASSERT_TRUE(ledger().putBody("reliability_entries", "EARLY", ledgerDate(20), "{\"early\":1}"));
    ASSERT_TRUE(ledger().putBody("reliability_entries", "TIE", ledgerDate(90), "{\"tie\":1}"));
    EXPECT_EQ(ledger().body("reliability_entries", "OLD"), QByteArray("{\"jobID\":\"OLD\"}"));
    EXPECT_EQ(ledger().allBodies("reliability_entries"),
              (std::vector<QByteArray>{"{\"early\":1}", "{\"jobID\":\"OLD\"}", "{\"late\":1}", "{\"tie\":1}"}));
    // Storing a job again replaces its body and its start, so EARLY moves from first place (20) to
    // last (99) and the count stays 4.
    ASSERT_TRUE(ledger().putBody("reliability_entries", "EARLY", ledgerDate(99), "{\"early\":2}"));
    EXPECT_EQ(ledger().bodyCount("reliability_entries"), 4);
    EXPECT_EQ(ledger().allBodies("reliability_entries").back(), QByteArray("{\"early\":2}"));
}
