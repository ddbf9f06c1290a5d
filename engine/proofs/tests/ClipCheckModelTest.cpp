// The Clip Report's document, the sidecar check and the live clip-check
// reads: the words a crew reads and the timing the deck shows.

#include "proofs/ClipDocument.h"
#include "proofs/ScanwiseActivity.h"
#include "proofs/SidecarCheck.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// The landed path is left unset, so a test that needs a file on disk must set landedURL itself, as
// the sidecar helper further down does.
ReportFile media(const QString& original, const QString& savedAs, bool ok = true, FileRole role = FileRole::video)
{
    ReportFile f;
    f.original = original;
    f.savedAs = savedAs;
    f.ok = ok;
    f.role = role;
    f.gb = 1.5;
    return f;
}

TEST(ClipDocumentWords, LengthsAndRows)
{
    struct Case { double s; const char* text; };
    // Rounding to whole seconds has to come before the split into units. 59.4 stays 0:59; 59.5
    // becomes 60 and carries to 1:00, where splitting first would print 0:60. 3599.6 carries
    // through minutes into 1:00:00, and 3725 is 3600 + 120 + 5.
    for (const Case& c : {Case{59.4, "0:59"}, Case{59.5, "1:00"}, Case{3599.6, "1:00:00"}, Case{3725, "1:02:05"}})
        EXPECT_EQ(ClipReport::lengthText(c.s), QString::fromUtf8(c.text)) << c.s;

    ReportData data;
    // Lower case on purpose: the card line is expected to read A001. Likewise the project
    // "Untitled" and the dash for the client are placeholders that must leave the job line empty.
    data.reel = QStringLiteral("a001");
    data.card = QStringLiteral("Card 3");
    data.project = QStringLiteral("Untitled");
    data.client = QStringLiteral("—");
    data.reportNo = QStringLiteral("TP-250305-Card 3");
    // The card name and the delivered name differ, which shows how the row's name is built: the
    // folder DCIM/100 comes from the card, the file name from the delivery.
    ReportFile clip = media(QStringLiteral("DCIM/100/C0001.MP4"), QStringLiteral("A001_C0001.MP4"));
    ReportFile failed = media(QStringLiteral("C0002.MP4"), QStringLiteral("C0002.MP4"), false);
    ReportFile mxf = media(QStringLiteral("C0003.MXF"), QStringLiteral("C0003.MXF"));
    data.files = {clip, failed, mxf};
    std::map<QUuid, MediaInfo> facts;
    MediaInfo info;
    info.codec = QStringLiteral("h264");
    info.width = 3840;
    info.height = 2160;
    info.fps = 23.976;
    info.durationSec = 59.5;
    // Facts are looked up by file id, and this clip alone has some. The MXF row therefore falls
    // back to a dash for its length.
    facts[clip.id] = info;
    ScreeningReport screening;
    screening.checked = 12;
    // The finding has no key, so it reaches its row through the delivered name. Its true flag is
    // what turns the row into a fault.
    screening.findings = {ScreeningFinding{QStringLiteral("A001_C0001.MP4"), QStringLiteral("dropped frame at 0:12"), true, {}, {}}};
    screening.decoded = 12;
    screening.decodeTargets = 12;

    // Both the moment and the zone are passed in as UTC, so 15:04 prints as 3:04 PM whatever the
    // zone of the machine running the test.
    const ClipDocument doc = ClipReport::makeDocument(data, screening, true, facts,
                                                      QDateTime(QDate(2025, 3, 5), QTime(15, 4), QTimeZone::utc()),
                                                      QTimeZone::utc(), false);
    EXPECT_EQ(doc.cardLine, QStringLiteral("A001 · Card 3"));
    EXPECT_TRUE(doc.job.isEmpty());
    EXPECT_EQ(doc.dateText, QStringLiteral("Mar 5, 2025 · 3:04 PM"));
    ASSERT_EQ(doc.rows.size(), 3u);
    EXPECT_EQ(doc.rows[0].name, QStringLiteral("DCIM/100/A001_C0001.MP4"));
    EXPECT_EQ(doc.rows[0].length, QStringLiteral("1:00"));
    EXPECT_EQ(doc.rows[0].codec, QStringLiteral("h264 · 3840×2160 · 23.98 fps"));
    EXPECT_EQ(doc.rows[0].note, QStringLiteral("dropped frame at 0:12"));
    EXPECT_TRUE(doc.rows[0].isFault);
    // A copy that did not verify gets its own wording, even though the screening reports all 12 of
    // its clips checked and decoded.
    EXPECT_EQ(doc.rows[1].word, QStringLiteral("not verified — not checked"));
    EXPECT_EQ(doc.rows[2].word, QStringLiteral("not checked (format)")); // MXF without ffmpeg
    EXPECT_EQ(doc.rows[2].length, QStringLiteral("—"));
    // The count is 1, from the row with the fault. The unverified copy and the unchecked MXF keep
    // their own words in the table but do not raise this number.
    EXPECT_EQ(doc.headline(), QStringLiteral("1 CLIP NEEDS ATTENTION — listed in red below"));
    EXPECT_EQ(doc.bannerMark(), QStringLiteral("Q"));
}

TEST(ClipDocumentWords, HeadlinesAndFootnotes)
{
    ClipDocument doc;
    // Zero checked clips must not fall through to the headline that says the clips play: with
    // nothing opened, there is no result to report.
    doc.checked = 0;
    EXPECT_EQ(doc.headline(), QStringLiteral("NOT CHECKED — QC could not open this card's format"));
    EXPECT_EQ(doc.bannerMark(), QStringLiteral("–"));
    EXPECT_TRUE(doc.footnote().startsWith(QStringLiteral("QC could not open this card's format; nothing on the card")));

    doc.checked = 12;
    doc.scanwiseLine = QStringLiteral("EVERY FRAME · 12 CLIPS");
    ClipDocument::Row quiet;
    ClipDocument::Row opened;
    opened.opened = true;
    // The two numbers in the headline have different sources: 12 is doc.checked, while "2 not
    // checked" counts the rows whose opened flag is unset. They need not add up to the three rows
    // here.
    doc.rows = {opened, quiet, quiet};
    EXPECT_EQ(doc.headline(), QStringLiteral("EVERY CLIP QC OPENED PLAYS — 12 checked, every frame decoded · 2 not checked"));
    EXPECT_TRUE(doc.footnote().startsWith(QStringLiteral("QC opened 12 clips on the verified copy and Scanwise decoded every frame; ")));
    // Only the Scanwise line changes, and that alone must take "every frame decoded" out of the
    // headline and change the footnote. A read that stopped at 3 of 12 cannot claim full decoding.
    doc.scanwiseLine = QStringLiteral("STOPPED AT 3 OF 12 CLIPS");
    EXPECT_EQ(doc.headline(), QStringLiteral("EVERY CLIP QC OPENED PLAYS — 12 checked · 2 not checked"));
    EXPECT_NE(doc.footnote().indexOf(QStringLiteral(" (Scanwise's own result is stated above)")), -1);
    // A flagged count outranks the wording that the clips play, although checked and the rows are
    // as before.
    doc.flagged = 2;
    EXPECT_EQ(doc.headline(), QStringLiteral("2 CLIPS NEED ATTENTION — listed in red below"));
}

TEST(ClipDocumentWords, RowChunks)
{
    struct Case { size_t rows; std::vector<size_t> chunks; };
    // The first page holds 34 rows and the following ones 52: 87 splits into 34 + 52 + 1, and 90
    // into 34 + 52 + 4. No rows still give one empty chunk, so a report without clips keeps a page
    // to print on.
    for (const Case& c : {Case{0, {0}}, Case{34, {34}}, Case{35, {34, 1}}, Case{87, {34, 52, 1}}, Case{90, {34, 52, 4}}}) {
        const auto chunks = ClipReport::chunkRows(std::vector<ClipDocument::Row>(c.rows));
        std::vector<size_t> sizes;
        for (const auto& ch : chunks)
            sizes.push_back(ch.size());
        EXPECT_EQ(sizes, c.chunks) << c.rows;
    }
}

TEST(ClipDocumentWords, FindingsMatchByKeyThenDeliveredThenCardName)
{
    // Folder, card name and delivered name all differ, so each way of matching can be told from
    // the others by the note it yields.
    ReportFile f = media(QStringLiteral("CARD/C1.MP4"), QStringLiteral("D1.MP4"));
    ScreeningReport s;
    s.checked = 1;
    const auto rowWith = [&](std::vector<ScreeningFinding> keyed, std::vector<ScreeningFinding> named) {
        return ClipReport::row(f, {}, ClipReport::findingsByKey(keyed), ClipReport::findingsByName(named), s);
    };
    // The key joins card name, delivered name and landed name with the unit separator. The landed
    // name was not set by the helper, yet its separator still belongs to the key.
    const QString key = f.original + QChar(0x1F) + f.savedAs + QChar(0x1F) + f.landedName;
    // The finding's name, "x", matches nothing on the row, so the note can come through the key
    // alone.
    EXPECT_EQ(rowWith({{QStringLiteral("x"), QStringLiteral("by key"), false, {}, key}}, {}).note, QStringLiteral("by key"));
    // Both names would match this row; the delivered one must win, whichever other finding is
    // listed beside it.
    EXPECT_EQ(rowWith({}, {{QStringLiteral("D1.MP4"), QStringLiteral("by delivered"), false, {}, {}},
                           {QStringLiteral("CARD/C1.MP4"), QStringLiteral("by card"), false, {}, {}}})
                  .note,
              QStringLiteral("by delivered"));
    EXPECT_EQ(rowWith({}, {{QStringLiteral("CARD/C1.MP4"), QStringLiteral("by card"), false, {}, {}}}).note,
              QStringLiteral("by card"));
}

// Sidecars are written as real files because the check reads their bytes from disk; the folder
// goes away with the fixture.
class Sidecars : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Opening for writing truncates, so a test may reuse one name for many contents. The file is
    // closed when this returns, before the check opens it. EXPECT is used since an ASSERT cannot
    // stand in a function that returns a value.
    ReportFile sidecar(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        ReportFile s = media(name, name, true, FileRole::sidecar);
        s.landedURL = path;
        return s;
    }
    QTemporaryDir dir;
};

TEST_F(Sidecars, NamesAnotherClipOfTheCard)
{
    const ReportFile c1 = media(QStringLiteral("C0001.MP4"), QStringLiteral("C0001.MP4"));
    const ReportFile c2 = media(QStringLiteral("C0002.MP4"), QStringLiteral("C0002.MP4"));
    // The encoder hands back a lazy object that still refers to it, so the bytes are made into a
    // QByteArray while the encoder is alive.
    const QByteArray utf16 = [] {
        QStringEncoder enc(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        return QByteArray(enc.encode(QStringLiteral("<Clip uri=\"C0001.MP4\"/>")));
    }();
    struct Case { const char* what; QByteArray text; std::vector<SidecarRecord> found; };
    // C0002M01.XML belongs to C0002, so naming C0001 is a mismatch unless its own clip is named
    // too. For the limit, "C0001.MP4 " is 10 bytes: padding of limit - 9 makes one byte too many,
    // limit - 10 fits exactly. The three-byte text has its length spelled out because it ends in a
    // zero byte.
    const std::vector<Case> cases{
        {"names only C0001", "<NonRealTimeMeta><Clip uri=\"C0001.MP4\"/></NonRealTimeMeta>",
         {{QStringLiteral("C0002M01.XML"), QStringLiteral("C0001.MP4")}}},
        {"names C0001 then itself", "C0001.MP4 then C0002.MP4", {}},
        {"names only other extensions", "C0001.xml C0001.jpg C0001.bim", {}},
        {"names a file not on the card", "Z9999.MP4", {}},
        {"stored as UTF-16", utf16, {{QStringLiteral("C0002M01.XML"), QStringLiteral("C0001.MP4")}}},
        {"neither encoding", QByteArray("\xff\xfe\x00", 3), {}},
        {"one byte over the limit", QByteArray("C0001.MP4 ") + QByteArray(SidecarCheck::byteLimit - 9, ' '), {}},
        {"exactly at the limit", QByteArray("C0001.MP4 ") + QByteArray(SidecarCheck::byteLimit - 10, ' '),
         {{QStringLiteral("C0002M01.XML"), QStringLiteral("C0001.MP4")}}},
    };
    for (const Case& c : cases) {
        const ReportFile s = sidecar(QStringLiteral("C0002M01.XML"), c.text);
        EXPECT_EQ(SidecarCheck::findMismatches({c1, c2, s}), c.found) << c.what;
    }
    // Not examined: failed, not delivered, an .XMP, or a card without media.
    ReportFile unverified = sidecar(QStringLiteral("C0002M01.XML"), "C0001.MP4");
    unverified.ok = false;
    ReportFile notLanded = unverified;
    // Each variant departs from a sidecar that would be reported in one respect only, so an empty
    // result shows that this respect alone keeps it from being examined.
    notLanded.ok = true;
    notLanded.landedURL.reset();
    const ReportFile xmp = sidecar(QStringLiteral("C0002M01.XMP"), "C0001.MP4");
    EXPECT_TRUE(SidecarCheck::findMismatches({c1, c2, unverified, notLanded, xmp}).empty());
    EXPECT_TRUE(SidecarCheck::findMismatches({sidecar(QStringLiteral("C0002M01.XML"), "C0001.MP4")}).empty());
}

TEST(LiveReads, TimingLeavesWaitsOut)
{
    QDateTime now(QDate(2025, 3, 5), QTime(10, 0), QTimeZone::utc());
    // The clock is injected and reads the local variable, so the test moves time by assigning to
    // it and needs no real waiting.
    ScanwiseActivity a([&] { return now; });
    int guardCalls = 0;
    a.updateSideReader = [&] { ++guardCalls; };
    const QUuid id = QUuid::createUuid();
    a.addTask(id, {});
    a.startRead(id, {QStringLiteral("/media/A"), std::nullopt, QStringLiteral("A"), QStringLiteral("Card 1"), true}, 10);
    EXPECT_EQ(guardCalls, 1);
    now = now.addSecs(10);
    a.tick(id, 0, 10);
    EXPECT_FALSE(a.finishAt()); // no clip done yet
    now = now.addSecs(10);
    // Two clips in 20 s make 10 s a clip; the 8 left need 80 s. With no clip done there is no pace
    // to divide by, hence no finish time before this tick.
    a.tick(id, 2, 10); // 20 s for 2 clips
    ASSERT_TRUE(a.finishAt());
    EXPECT_EQ(now.secsTo(*a.finishAt()), 80);
    a.updateWaiting(true);
    // A repeated true must not count the wait twice or need a second false to end it.
    a.updateWaiting(true);
    now = now.addSecs(30);
    a.updateWaiting(false);
    EXPECT_EQ(now.secsTo(*a.finishAt()), 80); // moved 30 s later with the wait
    // Of the 50 s since the start, 30 were waiting, which leaves 20 active. Counting the wait
    // would slow the pace to 25 s a clip and promise a finish far too late.
    EXPECT_DOUBLE_EQ(a.active(), 20.0);
    a.tick(QUuid::createUuid(), 5, 10); // not on show
    EXPECT_DOUBLE_EQ(a.active(), 20.0);
    // The last clip clears progress and finish time at once, without waiting for the read to be
    // ended.
    a.tick(id, 10, 10);
    EXPECT_FALSE(a.progress());
    EXPECT_FALSE(a.finishAt());
}

TEST(LiveReads, EndingReadsHandsTheShowOnAndRunsAllDoneOnce)
{
    ScanwiseActivity a;
    const QUuid one = QUuid::createUuid(), two = QUuid::createUuid();
    int cancels = 0, done = 0;
    a.addTask(one, [&] { ++cancels; });
    a.addTask(two, [&] { ++cancels; });
    a.startRead(one, {{}, {}, QStringLiteral("A"), QStringLiteral("Card 1"), false}, 3);
    a.startRead(two, {{}, {}, QStringLiteral("B"), QStringLiteral("Card 2"), true}, 3);
    EXPECT_EQ(a.cardName(), QStringLiteral("Card 2")); // the newest takes the show
    // Cancelling calls the tasks' callbacks but removes nothing: both still count until their
    // reads end, since a cancelled read may have work to wind up.
    a.cancelAll();
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(a.count(), 2);
    a.onAllDone = [&] { ++done; };
    // Ending the read on show hands it back to the one still running, along with that read's own
    // flag, so isDeep turns false.
    a.endRead(two);
    EXPECT_EQ(a.cardName(), QStringLiteral("Card 1"));
    EXPECT_FALSE(a.isDeep());
    EXPECT_FALSE(a.progress());
    EXPECT_EQ(done, 0);
    a.endRead(one);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(a.cardName(), QString());
    EXPECT_TRUE(a.isDeep());
    // Ending a read that is already gone must not run onAllDone again, or whatever waits on it
    // would happen twice.
    a.endRead(one);
    EXPECT_EQ(done, 1);
    ScanwiseActivity empty;
    int never = 0;
    empty.onAllDone = [&] { ++never; };
    // With no tasks there is no last one to end, so cancelling must not fire onAllDone either.
    empty.cancelAll();
    EXPECT_EQ(never, 0);
}

} // namespace

namespace {

TEST_F(Sidecars, OnlyTheFirst400AreRead)
{
    std::vector<ReportFile> files{media(QStringLiteral("C0001.MP4"), QStringLiteral("C0001.MP4"))};
    // One more than the limit, numbered X0 to X400. Each names a clip other than its own, so each
    // one read is reported: 400 results ending in X399 show that the files are taken in list order
    // and the last is left unread.
    for (int i = 0; i < 401; ++i)
        files.push_back(sidecar(QStringLiteral("X%1M01.XML").arg(i), "<Clip uri=\"C0001.MP4\"/>"));
    const auto found = SidecarCheck::findMismatches(files);
    ASSERT_EQ(found.size(), 400u);
    EXPECT_EQ(found.back().sidecar, QStringLiteral("X399M01.XML"));
}

} // namespace
