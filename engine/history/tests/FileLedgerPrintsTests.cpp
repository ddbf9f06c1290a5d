/*
 * Follows the quick prints of files from learning through proving to their use in finding known
 * footage. Sessions are recorded first, then prints are learned for contents identified by size
 * and hash, and a print counts only once it is proven. The ledger is asked for the result, and raw
 * SQL checks the rows and the sync queue. SQL is also used to relabel hashes or refuse rows, which
 * the helpers of the fixture do not offer.
 */
#include "LedgerTestSupport.h"

using namespace tolvane;
using namespace tolvane::LedgerTest;

namespace {

class Prints : public LedgerFixture {
protected:
    // One session of cardUUID holding these files (hashes labelled xxh64 v1).
    void recordRun(const QString& cardUUID, const QString& label, qint64 ended,
                   const std::vector<FileLedger::FileRow>& files)
    {
        const FileLedger::RunSummary summary{label, "sd", std::nullopt, ledgerDate(ended), "COPY VERIFIED", "42", "mac"};
        ASSERT_TRUE(ledger().recordSession(cardUUID, summary, files, MemoraRegister{}));
    }

    // Builds a verified file without a print unless told otherwise, so each test names only what
    // makes a file special.
    static FileLedger::FileRow file(const QString& path, qint64 size, const QString& hash,
                                    std::optional<QString> quickPrint = std::nullopt, const QString& status = "verified")
    {
        return {path, size, hash, status, false, "RAID · Shuttle", std::move(quickPrint)};
    }

    // Runs on the ledger's own connection, which temporary triggers need in order to take effect
    // on its writes.
    void sql(const QString& statement) { ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(), statement)); }

    qint64 count(const QString& statement)
    {
        SqlDatabase db = openRaw(dbPath());
        return intOf(db, statement);
    }
};

// The middle dot that joins size and hash into one key, as in 100·aaaaaaaaaaaaaaaa.
const QString dot = QString(QChar(0x00B7));

} // namespace

TEST_F(Prints, LearnedPrintsAreStoredOncePerContent)
{
    // C1 and C2 are the only ones left wanting a print: C3 has one, C4 is relabelled md5 below, C5
    // is flagged and C6 has no hash.
    recordRun("CARD-1", "A001", 1000,
              {file("C1.MOV", 100, "AAAAAAAAAAAAAAAA"), file("C2.MOV", 200, "bbbbbbbbbbbbbbbb"),
               file("C3.MOV", 300, "cccccccccccccccc", QString("qp1:0000000000000003")),
               file("C4.MOV", 400, "dddddddddddddddd"), file("C5.MOV", 500, "eeeeeeeeeeeeeeee", std::nullopt, "flagged"),
               file("C6.MOV", 600, "")});
    sql("UPDATE files SET hash_algorithm = 'md5' WHERE rel_path = 'C4.MOV'");

    // Only verified, unprinted xxHash64 files of our own kind want a print.
    EXPECT_EQ(ledger().unprintedFileKeys(), (std::set<QString>{"100" + dot + "aaaaaaaaaaaaaaaa", "200" + dot + "bbbbbbbbbbbbbbbb"}));

    EXPECT_EQ(ledger().storeLearnedPrints({{100, "AAAAAAAAAAAAAAAA", "qp1:first"}}, "drive:RAID", ledgerDate(2000)), 1);
    // The first entry is the content already learned above, only with its hash in lower case. It
    // is ignored, so the result is 1 for the new size 200.
    EXPECT_EQ(ledger().storeLearnedPrints({{100, "aaaaaaaaaaaaaaaa", "qp1:second"}, {200, "bbbbbbbbbbbbbbbb", "qp1:b"}},
                                          "drive:Shuttle", ledgerDate(3000)),
              1);
    EXPECT_EQ(ledger().unprintedFileKeys(), std::set<QString>{});
    EXPECT_EQ(count("SELECT COUNT(*) FROM content_prints"), 2);
    SqlDatabase db = openRaw(dbPath());
    // The first print stays together with its source and time; the later one from Shuttle changes
    // nothing.
    EXPECT_EQ(textOf(db, "SELECT quick_print || ' ' || learned_from || ' ' || at FROM content_prints WHERE size = 100"),
              "qp1:first drive:RAID 2000");
    EXPECT_EQ(textOf(db, "SELECT xxhash64 FROM content_prints WHERE size = 100"), "aaaaaaaaaaaaaaaa");
    // A learned print is not proven yet and must not reach the sync queue.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_sync_outbox WHERE kind = 'print'"), 0);
}

TEST_F(Prints, FailingBatchKeepsNoneOfIt)
{
    // The refused row is the second of three, so one insert has already succeeded when the batch
    // fails.
    sql("CREATE TEMP TRIGGER refuse BEFORE INSERT ON content_prints WHEN NEW.size = 2\n"
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(ledger().storeLearnedPrints({{1, "01", "qp1:a"}, {2, "02", "qp1:b"}, {3, "03", "qp1:c"}}, "drive:X",
                                          ledgerDate(5)),
              0);
    EXPECT_FALSE(FileLedgerTestAccess::inTransaction(ledger()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM content_prints"), 0);
    // The journal names the size of the whole batch, 3, not the number of rows reached.
    EXPECT_TRUE(journalLines().contains(
        "LEDGER · learned prints NOT stored (3) — rolled back; the next seating teaches them again"));
    EXPECT_EQ(ledger().storeLearnedPrints({}, "drive:X", ledgerDate(5)), 0);
}

TEST_F(Prints, ProvingQueuesOnlyProvenPrints)
{
    // Given as 30, 10, 20 on purpose, so the order read back cannot simply be the order of
    // storing.
    ASSERT_EQ(ledger().storeLearnedPrints({{30, "3a", "qp:30"}, {10, "1a", "qp:10"}, {20, "2a", "qp:20"}}, "drive:X",
                                          ledgerDate(5)),
              3);
    EXPECT_EQ(ledger().unprovenPrints(2),
              (std::vector<FileLedger::UnprovenPrint>{{10, "1a", "qp:10"}, {20, "2a", "qp:20"}}));

    // -1 sets the print aside and queues nothing; 1 proves it and queues it for sync. The hash is
    // given in upper case and still finds its row.
    ledger().setPrintProven(10, "1A", -1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_sync_outbox"), 0);
    ledger().setPrintProven(20, "2A", 1);
    SqlDatabase db = openRaw(dbPath());
    // The queued identifier is the same key that printKey builds, with the hash in lower case.
    EXPECT_EQ(columnOf(db, "SELECT kind || ' ' || uuid FROM local_sync_outbox"),
              QStringList{"print " + FileLedger::printKey(20, "2A")});
    EXPECT_EQ(FileLedger::printKey(20, "2A"), "20" + dot + "2a");

    // Set-aside and proven prints are never offered for proving again.
    EXPECT_EQ(ledger().unprovenPrints(100000), (std::vector<FileLedger::UnprovenPrint>{{30, "3a", "qp:30"}}));
}

TEST_F(Prints, LearnWalksAreRememberedPerVolume)
{
    EXPECT_EQ(ledger().lastLearnWalk("VOL-1"), std::nullopt);
    ledger().recordLearnWalk("VOL-1", 3, 40, 7, ledgerDate(1000));
    ledger().recordLearnWalk("VOL-2", 1, 1, 0, ledgerDate(1500));
    // Replaces the first walk of VOL-1, so its 40 and 7 are gone afterwards. VOL-2 in between
    // shows that the volumes do not affect each other.
    ledger().recordLearnWalk("VOL-1", 4, 2, 0, ledgerDate(2000));
    // A walk without a volume is dropped, which leaves two rows in the table.
    ledger().recordLearnWalk("", 4, 2, 9, ledgerDate(2000));
    EXPECT_EQ(ledger().lastLearnWalk("VOL-1"), (FileLedger::LearnWalk{ledgerDate(2000), 0}));
    EXPECT_EQ(ledger().lastLearnWalk("VOL-2"), (FileLedger::LearnWalk{ledgerDate(1500), 0}));
    EXPECT_EQ(ledger().lastLearnWalk(""), std::nullopt);
    EXPECT_EQ(count("SELECT COUNT(*) FROM learn_walks"), 2);
    // Puts two columns into one number: 4 papers and 2 learned give 4 * 100 + 2 = 402.
    EXPECT_EQ(count("SELECT papers * 100 + learned FROM learn_walks WHERE volume_uuid = 'VOL-1'"), 402);
}

// ---- Footage candidates -------------------------------------------------------

TEST_F(Prints, FootageCandidatesCarryPrintsAndOurOwnHashes)
{
    // Each file stands for one reason to be offered or left out, and its name says which. Four of
    // them share size 400, so they have to be told apart within one size.
    recordRun("CARD-1", "A001", 1000,
              {file("own.MOV", 100, "AAAAAAAAAAAAAAAA", QString("qp1:own")),
               file("learned.MOV", 200, "bbbbbbbbbbbbbbbb"),
               file("unproven.MOV", 300, "cccccccccccccccc"),
               file("md5print.MOV", 400, "dddddddddddddddd", QString("qp1:md5")),
               file("md5only.MOV", 400, "eeeeeeeeeeeeeeee"),
               file("v2.MOV", 400, "ffffffffffffffff"),
               file("flagged.MOV", 100, "1111111111111111", std::nullopt, "flagged"),
               file("rewrapped.MOV", 500, "2222222222222222", std::nullopt, "rewrapped")});
    // Relabels two files as md5. Their hashes can no longer be compared with our own, though a
    // print still can.
    sql("UPDATE files SET hash_algorithm = 'md5' WHERE rel_path LIKE 'md5%'");
    sql("UPDATE files SET hash_version = 2 WHERE rel_path = 'v2.MOV'");
    // Both prints are learned, but only the one for size 200 is proven afterwards; the one for 300
    // must stay hidden.
    ASSERT_EQ(ledger().storeLearnedPrints({{200, "BBBBBBBBBBBBBBBB", "qp1:learned"}, {300, "cccccccccccccccc", "qp1:unproven"}},
                                          "drive:RAID", ledgerDate(5)),
              2);
    ledger().setPrintProven(200, "bbbbbbbbbbbbbbbb", 1);

    // 100 is asked for twice but may not double its file. 0 and -5 are no usable sizes, and 999
    // matches nothing, so none of the three gets an entry.
    const auto found = ledger().footageCandidates({100, 200, 300, 400, 500, 100, 0, -5, 999});
    auto known = [](const QString& path, qint64 size, const QString& hash, std::optional<QString> print) {
        return FootageRecall::Known{"CARD-1", "A001", {}, path, size, hash, std::move(print), ledgerDate(1000),
                                    "RAID · Shuttle"};
    };
    // A candidate needs a usable hash or a print. md5print is kept for its print, with the hash
    // blank; md5only and v2 have neither and drop out, as does the flagged file. The unproven file
    // keeps its hash but shows no print, and the rewrapped one is offered like a verified one.
    std::map<qint64, std::vector<FootageRecall::Known>> expected{
        {100, {known("own.MOV", 100, "aaaaaaaaaaaaaaaa", "qp1:own")}},
        {200, {known("learned.MOV", 200, "bbbbbbbbbbbbbbbb", "qp1:learned")}},
        {300, {known("unproven.MOV", 300, "cccccccccccccccc", std::nullopt)}},
        {400, {known("md5print.MOV", 400, "", "qp1:md5")}},
        {500, {known("rewrapped.MOV", 500, "2222222222222222", std::nullopt)}},
    };
    // The session identifier is whatever the run got; compare the rest.
    for (auto& [size, list] : expected)
        for (std::size_t k = 0; k < list.size() && found.contains(size) && k < found.at(size).size(); ++k)
            list[k].session = found.at(size)[k].session;
    EXPECT_EQ(found, expected);
    // The comparison copied the identifiers from the result, so it could not notice an empty one.
    EXPECT_FALSE(found.at(100).front().session.isEmpty());
}

TEST_F(Prints, FootageCandidatesIncludeSyncedRunsAndManySizes)
{
    std::vector<FileLedger::FileRow> files;
    // Each file gets its own size and a hash of 16 hex digits padded with zeros: file 777 has size
    // 777 and the hash 0000000000000309.
    for (int k = 1; k <= 1000; ++k)
        files.push_back(file(QStringLiteral("C%1.MOV").arg(k), k, QStringLiteral("%1").arg(k, 16, 16, QChar('0'))));
    recordRun("CARD-2", "B002", 2000, files);
    // Marks the run as received by sync; its files must be offered like local ones.
    sql("UPDATE sessions SET origin = 'sync'");
    std::vector<qint64> sizes;
    // Asks for 1003 sizes in falling order, down to -2. The last three are not positive and drop
    // out, leaving 1000.
    for (int k = 1000; k >= -2; --k)
        sizes.push_back(k);

    const auto found = ledger().footageCandidates(sizes);
    ASSERT_EQ(found.size(), 1000u);
    // The result is a map ordered by size, so it starts at 1 even though the request started at
    // 1000.
    EXPECT_EQ(found.begin()->first, 1);
    EXPECT_EQ(found.rbegin()->first, 1000);
    EXPECT_EQ(found.at(777).front().relPath, "C777.MOV");
    EXPECT_TRUE(errorLines().isEmpty()) << errorLines().join('\n').toStdString();

    // When no positive size remains, or none was given, the answer is simply empty.
    EXPECT_TRUE(ledger().footageCandidates({0, -1}).empty());
    EXPECT_TRUE(ledger().footageCandidates({}).empty());
}
