/*
 * Imports the old run records and the old reliability ledger into a fresh database and checks what
 * was taken, skipped or reported. Each test lays out files under the fixture's folder, calls
 * importLegacyFiles and then compares bodies, counts and journal lines. Without given locations
 * the import runs once per ledger object, so the tests reopen the ledger to act out a new launch.
 * The old files stay where they are.
 */
#include "LedgerTestSupport.h"

#include "history/LedgerBodyCodec.h"

#include <QDir>
#include <QFile>

using namespace tolvane;
using namespace tolvane::LedgerTest;

namespace {

const QString importedLine = "MEMORA · imported %1 from the old files (left in place)";

class LegacyImport : public LedgerFixture {
protected:
    void SetUp() override
    {
        LedgerFixture::SetUp();
        // The import depends on the launch arguments, so they are fixed here instead of taken from
        // the test runner, and reset in TearDown.
        FileLedgerTestAccess::setLaunchArguments(QStringList{"TolvaneHistoryTests"});
        QDir(dir.path()).mkpath("runs");
        QDir(dir.path()).mkpath("ledger");
    }
    void TearDown() override
    {
        FileLedgerTestAccess::setLaunchArguments(std::nullopt);
        LedgerFixture::TearDown();
    }

    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Builds the smallest record these tests need; the job and the start are the parts that end up
    // as row key and order.
    static QByteArray record(const QString& job, const QString& started = "2024-05-01T10:00:00Z")
    {
        return QStringLiteral("{\"jobID\":\"%1\",\"started\":\"%2\",\"verdict\":\"safeToFormat\"}").arg(job, started).toUtf8();
    }

    QStringList memoraLines()
    {
        QStringList out;
        for (const QString& line : journalLines())
            if (line.startsWith("MEMORA"))
                out << line;
        return out;
    }
};

} // namespace

TEST_F(LegacyImport, RunRecordsPlainAndCompressed)
{
    write("runs/A.json", record("A"));
    write("runs/B.json.lzfse", LedgerBodyCodec::pack(record("B")));
    // The import has to go by the content here, since unpacking by the name alone would fail.
    write("runs/C.json.lzfse", record("C")); // a compressed name holding plain JSON
    write("runs/notes.txt", record("N"));
    // Nothing stands before the suffix, so this file is passed over without a journal line, as is
    // notes.txt.
    write("runs/.json", record("E"));
    write("runs/D.json", "{\"jobID\":\"D\",\"started\":"); // cut short

    ledger().importLegacyFiles();
    EXPECT_EQ(ledger().body("run_records", "A"), record("A"));
    EXPECT_EQ(ledger().body("run_records", "B"), record("B"));
    EXPECT_EQ(ledger().body("run_records", "C"), record("C"));
    // A, B and C; the damaged D is reported but does not stop the others.
    EXPECT_EQ(ledger().bodyCount("run_records"), 3);
    EXPECT_EQ(memoraLines(), (QStringList{"MEMORA · old run record D.json is damaged — not imported, left in place",
                                          importedLine.arg("3 run records and 0 reliability entries")}));
    // Nothing is moved or deleted.
    EXPECT_EQ(QDir(dir.path() + "/runs").entryList(QDir::Files | QDir::Hidden).size(), 6);

    // Once per store object; a new one (a new launch) finds its work done.
    ledger().importLegacyFiles();
    // Reopening gives a new ledger object whose flag is unset, so the folder is read again. The
    // two lines from before plus one for D.json make 3; with nothing new stored, no summary is
    // written.
    reopen();
    ledger().importLegacyFiles();
    EXPECT_EQ(memoraLines().size(), 3); // only the damaged file speaks again
    EXPECT_EQ(ledger().bodyCount("run_records"), 3);
}

TEST_F(LegacyImport, ReliabilityEntriesKeepTheLatestLineOfEachRun)
{
    const QByteArray first = record("J1", "2024-05-01T10:00:00Z");
    const QByteArray second = record("J2", "2024-05-02T10:00:00Z");
    const QByteArray later = record("J1", "2024-05-03T10:00:00.250Z");
    // Six lines with text or none in between: the blank one is skipped silently, while the one
    // that is not JSON and the one with an empty job make up the 2 damaged lines.
    write("ledger/ledger.jsonl", first + "\n\n" + second + "\nnot json\n" + record("") + "\n" + later + "\n");

    ledger().importLegacyFiles();
    EXPECT_EQ(ledger().body("reliability_entries", "J1"), later);
    EXPECT_EQ(ledger().body("reliability_entries", "J2"), second);
    SqlDatabase db = openRaw(dbPath());
    // The later J1 line wins but keeps the first row, ahead of J2. Its start loses the .250 and is
    // stored as 1714730400.
    EXPECT_EQ(columnOf(db, "SELECT job_id || ' ' || started FROM reliability_entries ORDER BY rowid"),
              (QStringList{"J1 1714730400", "J2 1714644000"}));
    EXPECT_EQ(memoraLines(), (QStringList{"MEMORA · 2 damaged lines in the old reliability ledger — not imported, the file stays in place",
                                          importedLine.arg("0 run records and 2 reliability entries")}));
}

TEST_F(LegacyImport, GivenLocationsImportEveryTimeButStoreEachRunOnce)
{
    write("elsewhere.jsonl", record("J1") + "\n" + record("J2") + "\n");
    write("runs/A.json", record("A"));
    // A given location gets past the once-only rule, so both attempts read the files. The second
    // stores nothing new and therefore adds no summary line. The nullopt for the run records falls
    // back to the usual folder, where A is found.
    for (int attempt = 0; attempt < 2; ++attempt)
        ledger().importLegacyFiles(std::nullopt, dir.path() + "/elsewhere.jsonl");
    EXPECT_EQ(ledger().bodyCount("reliability_entries"), 2);
    EXPECT_EQ(ledger().bodyCount("run_records"), 1);
    EXPECT_EQ(memoraLines(), QStringList{importedLine.arg("1 run record and 2 reliability entries")});
}

TEST_F(LegacyImport, MissingHalvesAndTheSelfTestImportNothing)
{
    write("runs/A.json", record("A"));
    // This argument turns the import off entirely, though the files are there.
    FileLedgerTestAccess::setLaunchArguments(QStringList{"Tolvane", "--engine-selftest"});
    ledger().importLegacyFiles();
    EXPECT_EQ(ledger().bodyCount("run_records"), 0);

    // The self-test left the once-per-launch flag unset.
    FileLedgerTestAccess::setLaunchArguments(QStringList{"Tolvane"});
    // With one half missing the other is still imported, and the summary counts the missing one as
    // 0.
    QDir(dir.path() + "/ledger").removeRecursively();
    ledger().importLegacyFiles();
    EXPECT_EQ(ledger().bodyCount("run_records"), 1);
    EXPECT_EQ(memoraLines(), QStringList{importedLine.arg("1 run record and 0 reliability entries")});

    QDir(dir.path() + "/runs").removeRecursively();
    // Given locations make the import run again, but with both gone it stays silent.
    ledger().importLegacyFiles(dir.path() + "/runs", dir.path() + "/ledger/ledger.jsonl");
    EXPECT_EQ(memoraLines().size(), 1);
}
