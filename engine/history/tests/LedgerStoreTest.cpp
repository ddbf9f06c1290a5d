/*
 * Runs the static Ledger calls against a store file of the test's own: appending, reading back in
 * order, caching, importing an old ledger file, and the separate file form used when a folder is
 * passed. The fixture hands its store to Ledger before each test and takes it away afterwards,
 * since Ledger keeps that pointer between calls. Some tests also reach past Ledger to the store's
 * bodies or to the files on disk.
 */
#include "history/Ledger.h"

#include "LedgerTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <sys/stat.h>

using namespace tolvane;

namespace {

// Start time decides the order on reading, and the average lets a test tell a replacing entry from
// the first one.
LedgerEntry entry(const QString& job, qint64 startSeconds, double avg = 100)
{
    LedgerEntry e;
    e.jobID = job;
    e.started = QDateTime::fromSecsSinceEpoch(startSeconds, QTimeZone::utc());
    e.machine = QStringLiteral("PC");
    e.media.mediaKey = QStringLiteral("name:A001:0");
    e.media.firstSeen = e.started;
    e.avgMBs = avg;
    return e;
}

QStringList jobsOf(const std::vector<LedgerEntry>& entries)
{
    QStringList jobs;
    for (const LedgerEntry& e : entries)
        jobs << e.jobID;
    return jobs;
}

class LedgerStoreTest : public LedgerFixture {
protected:
    void SetUp() override
    {
        // The base sets the support folder first; ledger() then creates the store inside the same
        // temporary folder.
        LedgerFixture::SetUp();
        Ledger::setStore(&ledger());
    }
    void TearDown() override
    {
        // The store must be taken from Ledger before the base destroys it, or Ledger would keep a
        // pointer to a dead object.
        Ledger::setStore(nullptr);
        LedgerFixture::TearDown();
    }
};

} // namespace

TEST_F(LedgerStoreTest, EntriesComeBackByStartAndAStoreReplacesItsJob)
{
    EXPECT_TRUE(Ledger::entries().empty());
    Ledger::append(entry("LATE", 2000));
    Ledger::append(entry("EARLY", 1000));
    Ledger::append(entry("TIE", 2000));
    EXPECT_EQ(jobsOf(Ledger::entries()), (QStringList{"EARLY", "LATE", "TIE"}));

    // Same job, new average: the row is replaced, so the count stays at three and the order
    // doesn't change.
    Ledger::append(entry("EARLY", 1000, 250));
    const auto all = Ledger::entries();
    EXPECT_EQ(jobsOf(all), (QStringList{"EARLY", "LATE", "TIE"}));
    EXPECT_EQ(all.front().avgMBs, 250);
    EXPECT_EQ(ledger().bodyCount("reliability_entries"), 3);

    // A body that is not an entry is passed over; the others still read.
    ASSERT_TRUE(ledger().putBody("reliability_entries", "JUNK", ledgerDate(1500), "{\"jobID\":\"JUNK\"}"));
    EXPECT_EQ(jobsOf(Ledger::entries()), (QStringList{"EARLY", "LATE", "TIE"}));

    // An entry JSON cannot hold is not stored at all.
    LedgerEntry broken = entry("NAN", 3000);
    broken.peakMBs = std::numeric_limits<double>::quiet_NaN();
    Ledger::append(broken);
    EXPECT_FALSE(ledger().hasBody("reliability_entries", "NAN"));
}

TEST_F(LedgerStoreTest, TheCacheLastsUntilTheBodiesChange)
{
    Ledger::append(entry("J1", 1000));
    // Read after the append and compared by difference, so fills made by earlier tests don't
    // matter. Two reads share one fill (before + 1); the append makes the next read fill again
    // (before + 2).
    const qint64 before = Ledger::cacheFills();
    EXPECT_EQ(Ledger::entries().size(), 1u);
    EXPECT_EQ(Ledger::entries().size(), 1u);
    EXPECT_EQ(Ledger::cacheFills(), before + 1);
    Ledger::append(entry("J2", 1001));
    EXPECT_EQ(Ledger::entries().size(), 2u);
    EXPECT_EQ(Ledger::cacheFills(), before + 2);
}

TEST_F(LedgerStoreTest, TheFileFormOfAFolderOfItsOwn)
{
    const QString folder = dir.path() + QStringLiteral("/own/ledger");
    // Reading a folder that doesn't exist yet gives an empty list; the first append creates the
    // folder and the file.
    EXPECT_TRUE(Ledger::entries(folder).empty());
    Ledger::append(entry("F1", 1000), folder);
    const QString file = folder + QStringLiteral("/ledger.jsonl");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(jobsOf(Ledger::entries(folder)), QStringList{"F1"});

    // Adds a blank line, a cut-off object and plain text between two good entries. Reading must
    // pass over all three and still reach F2 after them.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("\n{\"jobID\":\"damaged\"\nnot json\n");
    f.close();
    Ledger::append(entry("F2", 900), folder);
    EXPECT_EQ(jobsOf(Ledger::entries(folder)), (QStringList{"F1", "F2"})); // file order, not start order
    EXPECT_EQ(Ledger::ledgerFileURL(folder), file);
    EXPECT_EQ(Ledger::ledgerFileURL(), dir.path() + QStringLiteral("/ledger/ledger.jsonl"));
    EXPECT_TRUE(QFileInfo(dir.path() + QStringLiteral("/ledger")).isDir());
}

TEST_F(LedgerStoreTest, TheOldLedgerFileIsImportedBeforeTheFirstRead)
{
    // The old file has to be in place before the first Ledger call that reads, as that is when it
    // is imported. The import leaves the file where it was.
    QDir().mkpath(dir.path() + QStringLiteral("/ledger"));
    QFile old(dir.path() + QStringLiteral("/ledger/ledger.jsonl"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(*entry("OLD", 500).encode() + "\n");
    old.close();
    EXPECT_EQ(jobsOf(Ledger::entries()), QStringList{"OLD"});
    EXPECT_TRUE(QFile::exists(old.fileName()));
}

// Taking the verb also clears it, so the second take finds nothing.
TEST_F(LedgerStoreTest, PendingVerbAppliesOnce)
{
    Ledger::setPendingVerb(QStringLiteral("closeout"));
    EXPECT_EQ(Ledger::takePendingVerb(), QStringLiteral("closeout"));
    EXPECT_EQ(Ledger::takePendingVerb(), std::nullopt);
}
