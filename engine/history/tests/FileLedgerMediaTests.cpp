/*
 * Stores rows of media facts for a job and compares them with what the ledger returns and with the
 * raw columns. Values are put in a common form on the way in: hashes in lower case, numbers that
 * are not finite as NULL, several empty texts as NULL. A batch is stored as a whole or not at all.
 * Some tests change or block rows by SQL, through the ledger's own connection, to reach states the
 * normal calls do not produce.
 */
#include "LedgerTestSupport.h"

#include <QFile>

#include <cmath>
#include <limits>

using namespace tolvane;
using namespace tolvane::LedgerTest;

namespace {

class Media : public LedgerFixture {
protected:
    // Sets values that differ between related fields, such as width 3840 and height 2160, so that
    // two swapped columns would show up in the comparison.
    static FileLedger::MediaRow full()
    {
        FileLedger::MediaRow r;
        r.relPath = "A001/C0001.MXF";
        r.size = 1234567;
        // Upper case on purpose: the row reads back in lower case.
        r.hash = "00ABCDEF12345678";
        r.role = "video";
        r.container = "mxf";
        r.durationSec = 12.5;
        r.width = 3840;
        r.height = 2160;
        r.fps = 23.976;
        r.codec = "XAVC";
        r.audioChannels = 4;
        r.captureAt = ledgerDate(1700000000);
        r.captureTZ = "+01:00";
        r.captureSource = "metadata";
        r.cameraModel = "FX6";
        r.cameraSerial = "SN 1";
        r.bitDepth = 10;
        r.colorPrimaries = "bt2020";
        r.colorTransfer = "slog3";
        r.colorMatrix = "bt2020nc";
        r.gamma = "S-Log3";
        r.timecodeStart = "01:00:00:00";
        r.lens = "24-70";
        r.lensSerial = "L 9";
        r.iso = 800;
        r.shutter = "1/50";
        r.fNumber = 2.8;
        r.focalLengthMM = 35;
        r.audioSampleRate = 48000;
        r.audioBitDepth = 24;
        r.audioCodec = "pcm_s24le";
        r.videoBitrate = 600000000;
        r.keyframeInterval = 1;
        r.allIntra = true;
        r.cameraMake = "Sony";
        return r;
    }

    QString text(const QString& sql)
    {
        SqlDatabase db = openRaw(dbPath());
        return textOf(db, sql);
    }
};

} // namespace

TEST_F(Media, RowsReadBackAsStored)
{
    // Leaves most fields unset and adds two easily confused values, an empty codec and a false
    // allIntra. The first reads back as absent, the second has to stay false.
    FileLedger::MediaRow sparse;
    sparse.relPath = "A001/B.WAV";
    sparse.size = 10;
    sparse.codec = "";
    sparse.allIntra = false;

    ASSERT_EQ(ledger().storeMediaRows("JOB-1", {full(), sparse}, ledgerDate(1800000000)), 2);
    const auto rows = ledger().mediaRows("JOB-1");
    ASSERT_EQ(rows.size(), 2u);

    FileLedger::MediaRow expected = full();
    expected.hash = "00abcdef12345678";
    // Ordered by relative path, not by the order given.
    EXPECT_EQ(rows[1], expected);

    FileLedger::MediaRow expectedSparse = sparse;
    expectedSparse.codec.reset(); // empty and absent both mean unknown
    // B.WAV sorts before C0001.MXF, so the sparse row comes first although it was given second.
    EXPECT_EQ(rows[0], expectedSparse);

    EXPECT_TRUE(ledger().mediaRows("JOB-2").empty());
    // The type is checked as well, since a duration stored as text would look the same when
    // printed.
    EXPECT_EQ(text("SELECT typeof(duration_sec) || ' ' || duration_sec FROM file_media WHERE rel_path LIKE '%MXF'"),
              "real 12.5");
    EXPECT_EQ(text("SELECT recorded_at FROM file_media WHERE rel_path LIKE '%MXF'"), "1800000000");
}

TEST_F(Media, ColumnsHoldTheStoredForms)
{
    FileLedger::MediaRow r;
    r.relPath = "X.MOV";
    r.hash = "";
    r.role = "";
    r.codec = std::nullopt;
    r.gamma = "";
    // Neither NaN nor infinity is a usable measurement, so both are stored as NULL and the row is
    // still accepted.
    r.durationSec = std::numeric_limits<double>::quiet_NaN();
    r.fps = std::numeric_limits<double>::infinity();
    ASSERT_EQ(ledger().storeMediaRows("JOB-1", {r}, ledgerDate(5)), 1);

    // Empty texts are not all treated alike: role and container keep an empty text, while hash,
    // codec and gamma turn into NULL.
    const struct {
        const char* column;
        const char* stored;
    } cases[] = {
        {"xxhash64", "null"}, {"role", "text:"},   {"container", "text:"}, {"codec", "null"},
        {"gamma", "null"},    {"duration_sec", "null"}, {"fps", "null"},    {"all_intra", "null"},
    };
    for (const auto& c : cases) {
        // typeof tells NULL from an empty text, which IFNULL alone would hide. A NULL gives
        // "null:" and is shortened below; an empty text gives "text:".
        const QString sql = QStringLiteral("SELECT typeof(%1) || ':' || IFNULL(%1,'') FROM file_media").arg(c.column);
        QString got = text(sql);
        if (got == "null:")
            got = "null";
        EXPECT_EQ(got, c.stored) << c.column;
    }
}

TEST_F(Media, AllIntraReadsAnyNonZeroAsTrue)
{
    FileLedger::MediaRow r;
    r.relPath = "X.MOV";
    ASSERT_EQ(ledger().storeMediaRows("JOB-1", {r}, ledgerDate(5)), 1);
    const struct {
        const char* stored;
        std::optional<bool> read;
    } cases[] = {{"2", true}, {"1", true}, {"0", false}, {"-1", true}, {"NULL", std::nullopt}};
    for (const auto& c : cases) {
        // Written by SQL because the field is a bool and could not carry 2 or -1. NULL must read
        // as unknown, not as false.
        ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(), QStringLiteral("UPDATE file_media SET all_intra = %1").arg(c.stored)));
        const auto rows = ledger().mediaRows("JOB-1");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].allIntra, c.read) << c.stored;
    }
}

TEST_F(Media, FailingRowRollsTheWholeBatchBack)
{
    // Refuses the 150th of 300 rows, so 149 good ones come before the failure and have to
    // disappear again.
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(),
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON file_media WHEN NEW.rel_path = 'C150.MOV'\n"
        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    std::vector<FileLedger::MediaRow> rows;
    for (int k = 1; k <= 300; ++k) {
        FileLedger::MediaRow r;
        r.relPath = QStringLiteral("C%1.MOV").arg(k);
        r.size = k;
        rows.push_back(r);
    }
    EXPECT_EQ(ledger().storeMediaRows("JOB-9", rows, ledgerDate(5)), 0);
    // A transaction left open here would get in the way of the next batch.
    EXPECT_FALSE(FileLedgerTestAccess::inTransaction(ledger()));
    EXPECT_TRUE(ledger().mediaRows("JOB-9").empty());
    EXPECT_TRUE(journalLines().contains("LEDGER · media facts NOT stored for JOB-9 — rolled back"));

    // The store stays usable for the next batch.
    rows.erase(rows.begin() + 149);
    EXPECT_EQ(ledger().storeMediaRows("JOB-9", rows, ledgerDate(5)), 299);
}

TEST_F(Media, NothingToStoreLeavesTheFileAlone)
{
    FileLedger::MediaRow r;
    r.relPath = "X.MOV";
    // An empty job or an empty batch is turned away before the database is opened, and so is
    // reading with an empty job; that is why no file exists at the end.
    EXPECT_EQ(ledger().storeMediaRows("", {r}, ledgerDate(5)), 0);
    EXPECT_EQ(ledger().storeMediaRows("JOB-1", {}, ledgerDate(5)), 0);
    EXPECT_TRUE(ledger().mediaRows("").empty());
    EXPECT_FALSE(QFile::exists(dbPath()));
}
