/*
 * Checks how a finished job becomes one anonymous line in the outbox, and how those lines are
 * later read back in batches. Two builders make a matching ledger entry and run record, filled
 * with edge values and private-looking text. The row tests call the pure conversions directly,
 * while the fixture tests go through Outbox::record and inspect the returned status line and the
 * files on disk. Passing std::nullopt selects the ledger folder inside the fixture's support
 * folder, and a path selects another one. Consent is read from the fixture's settings, so tests
 * that expect a row to be written switch it on first.
 */
#include "records/Outbox.h"

#include "RecordsTestSupport.h"

#include <QDir>
#include <QScopeGuard>
#include <QTimeZone>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

using namespace tolvane;

namespace {

LedgerEntry entry(const QString& job)
{
    LedgerEntry e;
    e.jobID = job;
    // Half past midnight at UTC+2 is 22:30 UTC on the day before, so the row's day must come out
    // as 2026-02-28.
    e.started = QDateTime(QDate(2026, 3, 1), QTime(0, 30), QTimeZone(7200));
    e.durationSecs = 61.5;
    e.machine = QStringLiteral("Studio PC");
    e.media.cardKind = QStringLiteral("SD");
    e.media.volumeName = QStringLiteral("Client Secret Project");
    e.media.volumeUUID = QStringLiteral("1A2B-3C4D");
    // Exactly the lower edge of a bucket, so the row must say 64-128GB and not 32-64GB.
    e.media.capacityBytes = 64000000000;
    e.media.mediaKey = QStringLiteral("vol:1A2B-3C4D");
    e.media.firstSeen = e.started;
    // The second values are B, A, B, unset and empty. The row's camera models must be sorted,
    // without duplicates and without the unset or empty ones: A, B.
    e.media.cameras = {CameraIdentity{QStringLiteral("Sony"), QStringLiteral("B"), QStringLiteral("S1"), {}, QStringLiteral("sony-xml")},
                       CameraIdentity{{}, QStringLiteral("A"), {}, {}, QStringLiteral("exif")},
                       CameraIdentity{{}, QStringLiteral("B"), {}, {}, QStringLiteral("exif")},
                       CameraIdentity{QStringLiteral("X"), std::nullopt, {}, {}, QStringLiteral("exif")},
                       CameraIdentity{QStringLiteral("Y"), QString(), {}, {}, QStringLiteral("exif")}};
    e.media.smart = SmartReading::unsupported(QStringLiteral("SD cards contain no SMART data"), QStringLiteral("mmcblk0p1"),
                                              QStringLiteral("Secure Digital"), SmartReading::Medium::memoryCard);
    e.speedCurve = {{2, 80.5}, {4, 82}};
    e.fileCount = 3;
    e.gbRead = 1.5;
    e.verified = 2;
    e.flagged = 1;
    e.totalRetries = 1;
    // The last cause carries a path with the volume name in it, which must be reduced to a single
    // word before it reaches a row.
    e.causes = {{QStringLiteral("I/O error — drive may be failing or cable loose"), 1},
                {QStringLiteral("Destination drive disconnected — this path is no longer that drive"), 2},
                {QStringLiteral("Couldn't finalize file (/media/u/Client Secret Project/A001.MOV)"), 1}};
    e.avgMBs = 24.4;
    e.peakMBs = 82;
    LedgerDestination d;
    d.totalBytes = 2000000000000;
    // More verified than planned: 10 of 8 must give 0 flagged, not -2. The second destination
    // below is set to 8 of 10 and must give 2.
    d.verified = 10;
    d.total = 8;
    d.realMBs = 24.4;
    e.destinations = {d, d, d};
    e.destinations[1].verified = 8;
    e.destinations[1].total = 10;
    return e;
}

RunRecord record(const QString& job)
{
    RunRecord r;
    r.jobID = job;
    r.appVersion = QStringLiteral("2.4");
    r.appBuild = QStringLiteral("412");
    r.osVersion = QStringLiteral("Debian GNU/Linux 12");
    r.macModel = QStringLiteral("Standard PC");
    DeviceObservation reader;
    reader.model = QStringLiteral("SD reader");
    reader.bsdName = QStringLiteral("sdc1");
    reader.isInternal = false;
    r.sourceDevice = reader;
    // Only two destinations against the entry's three, so the row can pair just the first two. The
    // last argument says that a full flush is unsupported: true must reach the row as false, while
    // false must leave the row's value unset.
    r.destinations = {DestRecord::make(QStringLiteral("T7"), QStringLiteral("ssd"), QStringLiteral("ExFAT"), 0, 0, 0, 0, 0, false, true),
                      DestRecord::make(QStringLiteral("RAID"), QStringLiteral("hdd"), QString(), 0, 0, 0, 0, 0, false, false)};
    return r;
}

class OutboxTest : public tolvane::testing::RecordsFixture {
protected:
    QString folder() const { return dir.path() + QStringLiteral("/ledger"); }
    QString file(const char* name) const { return folder() + QLatin1Char('/') + QLatin1String(name); }
    // Writes to the same settings object that SetUp handed to Outbox, so the change applies to the
    // next record call.
    void consent(bool on) { defaults->set(QStringLiteral("shareAnonymousData"), on); }
};

} // namespace

TEST(OutboxRowTest, BucketsModelsDestinationsAndDays)
{
    // The sizes sit on either side of the bucket edges. Gigabytes are decimal, but a terabyte
    // counts as 1024 of them: 1023999999999 bytes is still below 1TB, and 16000000000000 is still
    // in 8-16TB, which ends at 16384000000000. Zero has no bucket, just like an unknown size.
    const struct {
        std::optional<qint64> bytes;
        std::optional<QString> bucket;
    } buckets[] = {{std::nullopt, std::nullopt},       {0, std::nullopt},
                   {31999999999, "<32GB"},            {32000000000, "32-64GB"},
                   {63900000000, "32-64GB"},          {64000000000, "64-128GB"},
                   {1023999999999, "512GB-1TB"},      {16000000000000, "8-16TB"},
                   {16384000000000, "16TB+"}};
    for (const auto& b : buckets)
        EXPECT_EQ(Outbox::capacityBucket(b.bytes), b.bucket) << b.bytes.value_or(-1);

    const OutboxRow row = Outbox::makeRow(entry("J1"), record("J1"), QStringLiteral("abc"));
    ASSERT_TRUE(row.source);
    EXPECT_EQ(row.source->cameraModels, (QStringList{"A", "B"}));
    EXPECT_EQ(row.source->capacityBucket, QStringLiteral("64-128GB"));
    EXPECT_EQ(row.source->device->model, QStringLiteral("SD reader"));
    EXPECT_EQ(row.day, QStringLiteral("2026-02-28"));
    ASSERT_EQ(row.destinations.size(), 2u); // three ledger destinations, two in the record
    EXPECT_EQ(row.destinations[0].flagged, 0);
    EXPECT_EQ(row.destinations[1].flagged, 2);
    EXPECT_EQ(row.destinations[0].fullFlushSupported, false);
    EXPECT_EQ(row.destinations[1].fullFlushSupported, std::nullopt);
    // A value explicitly set to false, unlike one left unset by make, does mean that the full
    // flush is supported.
    DestRecord decoded = record("J").destinations[1];
    decoded.fullFlushUnsupported = false;
    EXPECT_EQ(Outbox::projectDestinations(entry("J").destinations, {decoded})[0].fullFlushSupported, true);

    const auto sd = Outbox::smartSummary(entry("J").media.smart);
    ASSERT_TRUE(sd);
    // The reason text and the device name of the reading must not appear here; only the link kind
    // survives.
    EXPECT_EQ(sd->toJson().dump(), R"({"attributes":[],"availability":"unsupported","link":"Secure Digital"})");
    SmartReading::Values none;
    none.bus = SmartReading::Bus::sata;
    SmartReading reported = SmartReading::reported(none, QStringLiteral("sda"), std::nullopt);
    // Without measured values there is no link to report, so the key is left out rather than
    // written as null.
    reported.measured.reset();
    EXPECT_EQ(Outbox::smartSummary(reported)->toJson().dump(), R"({"attributes":[],"availability":"reported"})");

    // The opposite direction to the entry's start: 23:30 at UTC-5 is 04:30 UTC on the next day.
    EXPECT_EQ(Outbox::dayString(QDateTime(QDate(2026, 3, 1), QTime(23, 30), QTimeZone(-5 * 3600))),
              QStringLiteral("2026-03-02"));
}

TEST(OutboxRowTest, NothingInARowNamesTheCardAFileOrTheMachine)
{
    const OutboxRow row = Outbox::makeRow(entry("J1"), record("J1"), QStringLiteral("abc"));
    // Each cause keeps its count under its word, and the map's order makes the comparison
    // independent of the entry's order.
    EXPECT_EQ(row.causes, (std::map<QString, qint64>{{"disconnected", 2}, {"finalize", 1}, {"io-error", 1}}));
    const QByteArray line = *Outbox::encodeLine(row);
    // The search covers the whole encoded line, keys included, so a new field that copies any of
    // these values fails here whatever it is called.
    for (const char* secret : {"Client", "Secret", "1A2B", "Studio PC", "S1", "Sony", "sdc1", "mmcblk0p1", "SD cards contain",
                               "T7", "RAID", "A001", "/media"})
        EXPECT_FALSE(line.contains(secret)) << secret;

    // Text that matches no known cause must become "other". Passing it through would carry the
    // path inside it into the row.
    const struct {
        const char* cause;
        const char* word;
    } words[] = {{"Stopped", "stopped"},
                 {"Disk full", "disk-full"},
                 {"The drive reported a problem (code 71) — try again or check the cable", "drive-error"},
                 {"An empty file with that name is already there and couldn't be moved aside (My Clip.mov)", "name-taken"},
                 {"Verify failed — copy didn't match the source", "mismatch"},
                 {"something new about /home/me/x.mov", "other"}};
    for (const auto& w : words)
        EXPECT_EQ(Outbox::causeWord(QString::fromUtf8(w.cause)), QString::fromUtf8(w.word)) << w.cause;
}

TEST_F(OutboxTest, ConsentOffWritesNothing)
{
    consent(false);
    const QString line = Outbox::record(entry("J1"), record("J1"), std::nullopt);
    EXPECT_EQ(line, QStringLiteral("OUTBOX1 job=J1 consent=off wrote=no why=consent-off rows=0 mark=0 bytes=0"));
    // The folder is made even without consent, but neither a row nor a key may be in it. Hidden
    // files are listed too, so a leftover temporary file would also show.
    EXPECT_TRUE(QFileInfo(folder()).isDir());
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(journalLines(), QStringList{line});
}

TEST_F(OutboxTest, FirstRunWritesKeyAndRowOnce)
{
    consent(true);
    // With no mask at all, the key's mode can only come from its creation.
    const mode_t mask = ::umask(0);
    // The mask belongs to the whole process, so no assertion that could leave the test stands
    // between changing it and putting it back.
    const QString first = Outbox::record(entry("J1"), record("J1"), std::nullopt);
    ::umask(mask);
    const QByteArray rows = [&] {
        QFile f(file("outbox.jsonl"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // The outbox was empty before, so the bytes reported for this row, newline included, equal the
    // size of the whole file.
    EXPECT_EQ(first, QStringLiteral("OUTBOX1 job=J1 consent=on wrote=yes why=- rows=1 mark=0 bytes=%1").arg(rows.size()));
    EXPECT_TRUE(rows.endsWith("\n"));
    EXPECT_EQ(rows.count('\n'), 1);
    // The encoder writes a slash as \/, so the bytes on disk differ from the plain version string.
    EXPECT_TRUE(rows.contains("\"macOS\":\"Debian GNU\\/Linux 12\""));

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file("outbox-key.bin")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // The key file exists by now, so this returns the key that the row was hashed with. A fresh
    // key would give another hash and fail the next check.
    const QByteArray key = *Outbox::loadOrCreateKey(std::nullopt);
    EXPECT_EQ(Outbox::readRows(std::nullopt)[0].source->cardHash, Outbox::cardHash(QStringLiteral("vol:1A2B-3C4D"), key));
    EXPECT_EQ(Outbox::cardHash(QStringLiteral("x"), key).size(), 32);

    // The same job again adds nothing: the row count stays at 1 and no bytes are written.
    const QString again = Outbox::record(entry("J1"), record("J1"), std::nullopt);
    EXPECT_EQ(again, QStringLiteral("OUTBOX1 job=J1 consent=on wrote=no why=already-recorded rows=1 mark=0 bytes=0"));
}

TEST_F(OutboxTest, NoJobNoKey)
{
    consent(true);
    // An empty job ID is shown as a dash, and the call must stop before a key is created.
    EXPECT_EQ(Outbox::record(entry(QString()), record(QString()), std::nullopt),
              QStringLiteral("OUTBOX1 job=- consent=on wrote=no why=no-projection rows=0 mark=0 bytes=0"));
    EXPECT_FALSE(QFile::exists(file("outbox-key.bin")));

    LedgerEntry bad = entry("J9");
    // JSON has no form for NaN, so the row cannot be encoded and the job counts as a failed write.
    bad.avgMBs = std::nan("");
    EXPECT_EQ(Outbox::record(bad, record("J9"), std::nullopt),
              QStringLiteral("OUTBOX1 job=J9 consent=on wrote=no why=write-failed rows=0 mark=0 bytes=0"));
}

TEST_F(OutboxTest, KeyOfTheWrongLengthIsReplacedAndTheRightOneKept)
{
    QDir().mkpath(folder());
    // One byte too short and one too long.
    for (int size : {31, 33}) {
        QFile f(file("outbox-key.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(size, 'k'));
        f.close();
        const auto key = Outbox::loadOrCreateKey(std::nullopt);
        ASSERT_TRUE(key);
        EXPECT_EQ(key->size(), 32);
        // Cutting the 33-byte file down to 32 would give exactly these bytes, so this proves that
        // a new key was made.
        EXPECT_NE(*key, QByteArray(32, 'k'));
    }
    {
        // The block closes the file, which flushes the key to disk before its time is read.
        QFile f(file("outbox-key.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(32, 'k'));
    }
    const QDateTime before = QFileInfo(file("outbox-key.bin")).lastModified();
    EXPECT_EQ(Outbox::loadOrCreateKey(std::nullopt), QByteArray(32, 'k'));
    EXPECT_EQ(QFileInfo(file("outbox-key.bin")).lastModified(), before);
}

TEST_F(OutboxTest, BrokenLinesWatermarkAndBatches)
{
    consent(true);
    QDir().mkpath(folder());
    const QByteArray good = *Outbox::encodeLine(Outbox::makeRow(entry("A"), record("A"), QStringLiteral("h")));
    {
        QFile f(file("outbox.jsonl"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A broken line between two good ones is skipped, and the row after it is still read.
        f.write(good + "\n{not json\n" + *Outbox::encodeLine(Outbox::makeRow(entry("B"), record("B"), QStringLiteral("h"))) + "\n");
    }
    EXPECT_EQ(Outbox::readRows(std::nullopt).size(), 2u);
    EXPECT_TRUE(Outbox::record(entry("C"), record("C"), std::nullopt).contains(QStringLiteral(" wrote=yes why=- rows=3 ")));

    // A line cut short by an earlier failure is ended before the next row.
    {
        QFile f(file("outbox.jsonl"));
        ASSERT_TRUE(f.open(QIODevice::Append));
        // No newline follows these 40 bytes. If D were appended straight after them, the two would
        // form one unreadable line and D would be lost.
        f.write(good.left(40));
    }
    EXPECT_TRUE(Outbox::record(entry("D"), record("D"), std::nullopt).contains(QStringLiteral(" rows=4 ")));
    const auto rows = Outbox::readRows(std::nullopt);
    EXPECT_EQ(rows.back().runID, QStringLiteral("D"));

    // A negative number, a number in quotes and a bare array all count as nothing sent.
    for (const auto& [text, mark] : {std::pair{"{\"sent\":-4}", 0}, std::pair{"{\"sent\":\"3\"}", 0},
                                     std::pair{"[3]", 0}, std::pair{"{\"sent\":3}", 3}}) {
        QFile f(file("outbox-watermark.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        EXPECT_EQ(Outbox::sentWatermark(std::nullopt), mark) << text;
    }
    // The mark stops at the number of readable rows, A to D, not at the six lines in the file.
    Outbox::markSent(500, std::nullopt);
    EXPECT_EQ(Outbox::sentWatermark(std::nullopt), 4);
    EXPECT_TRUE(Outbox::pendingBatch(std::nullopt).empty());
    // The mark is an absolute position and may move back: from 4 to 1, which leaves B, C and D
    // pending.
    Outbox::markSent(1, std::nullopt);
    const auto batch = Outbox::pendingBatch(std::nullopt);
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch.front().runID, QStringLiteral("B"));
}

TEST_F(OutboxTest, BatchesHoldFiftyRows)
{
    QDir().mkpath(folder());
    QByteArray text;
    // The run ID comes from the entry, so the rows are numbered 0 to 119 although every record has
    // the same job.
    for (int i = 0; i < 120; ++i)
        text += *Outbox::encodeLine(Outbox::makeRow(entry(QString::number(i)), record("x"), QStringLiteral("h"))) + "\n";
    QFile f(file("outbox.jsonl"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    auto batch = Outbox::pendingBatch(std::nullopt);
    ASSERT_EQ(batch.size(), 50u);
    EXPECT_EQ(batch.front().runID, QStringLiteral("0"));
    // With 100 of 120 rows sent, the last batch holds the remaining 20, starting at row 100.
    Outbox::markSent(100, std::nullopt);
    batch = Outbox::pendingBatch(std::nullopt);
    ASSERT_EQ(batch.size(), 20u);
    EXPECT_EQ(batch.front().runID, QStringLiteral("100"));
}

TEST_F(OutboxTest, ADiskThatRefusesTheRowIsNotReportedAsWritten)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small RAM disk";
    const QString small = dir.path() + QStringLiteral("/small");
    QDir().mkpath(small);
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "this kernel refuses a tmpfs mount here";
    // Runs on every way out of the test, failed assertions included, and before the fixture
    // removes its directory. MNT_DETACH lets the unmount go ahead even if a file there is still
    // open.
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(small).constData(), MNT_DETACH); });

    consent(true);
    // The key must exist before the disk fills up, so that the failure below comes from writing
    // the row.
    ASSERT_TRUE(Outbox::loadOrCreateKey(small));
    {
        // Fill the disk to the last few bytes.
        QFile filler(small + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // The flush pushes each block out of QFile's buffer; without it a full disk could go
        // unnoticed.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    const QString line = Outbox::record(entry("FULL"), record("FULL"), small);
    EXPECT_EQ(line, QStringLiteral("OUTBOX1 job=FULL consent=on wrote=no why=write-failed rows=0 mark=0 bytes=0"));
    // Nothing of the row may stay behind; a missing file also has size 0 here.
    EXPECT_EQ(QFileInfo(small + QStringLiteral("/outbox.jsonl")).size(), 0);
}
