/*
 * Checks what ReportDocument::build makes of a run: the verdict, the folders and items, the
 * exceptions, the tallies and the sentences shown to the reader, plus the plain-text record
 * rendered from them. Tests change a fixture's data first and build afterwards, and build anew
 * after each further change, because the document is a separate result. The range and family-name
 * helpers of ReportDerivations are also called directly with small hand-made items. Rendered
 * records use UTC so that their text does not vary with the machine's time zone.
 */
#include "GoldenFile.h"
#include "ReportFixtures.h"

#include "report/ReportDocument.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace tolvane;

TEST(ReportDocument, ClearVerdictBesideAFailedLineIsDowngraded)
{
    // The rows alter facts without calling recomputeVerdict, so the data still carries a clear
    // verdict that its own lines contradict. Build has to notice this. A full drive or a health
    // note leads to its own verdict instead of the general didNotVerify.
    const struct {
        const char* what;
        std::function<void(ReportData&)> change;
        RunVerdict expected;
    } cases[] = {
        {"a file line failed", [](ReportData& d) { d.files[2].ok = false; }, RunVerdict::didNotVerify},
        {"a drive is short", [](ReportData& d) { d.destinations[1].verified = 5; }, RunVerdict::didNotVerify},
        {"a drive is full", [](ReportData& d) { d.files[2].ok = false; d.destinations[1].isFull = true; }, RunVerdict::driveFull},
        {"card health", [](ReportData& d) { d.files[2].ok = false; d.cardHealthNote = "x"; }, RunVerdict::cardFailingIncomplete},
        {"verified copy with a failed line", [](ReportData& d) { d.verdict = RunVerdict::verifiedCopy; d.files[0].ok = false; },
         RunVerdict::didNotVerify},
    };
    for (const auto& c : cases) {
        ReportData d = fixtures::cleanRun();
        c.change(d);
        const ReportDocument doc = ReportDocument::build(d);
        EXPECT_EQ(doc.verdict, c.expected) << c.what;
        // The verdict reaches the reader through the chip, headline, note and plain text. Each is
        // checked because a single one still using the clear wording could get a card formatted
        // too early.
        EXPECT_NE(doc.verdictChip(), "VERIFIED") << c.what;
        EXPECT_FALSE(doc.bannerHeadline().contains("SAFE TO FORMAT")) << c.what;
        EXPECT_FALSE(doc.verdictNote.startsWith("Every clip verified")) << c.what;
        EXPECT_FALSE(doc.plainTextRecord(QTimeZone::utc()).contains("CARD SAFE TO FORMAT")) << c.what;
    }
    // A verdict that is already not clear is kept as the run gave it.
    ReportData d = fixtures::cleanRun();
    d.verdict = RunVerdict::clipWontPlay;
    EXPECT_EQ(ReportDocument::build(d).verdict, RunVerdict::clipWontPlay);
}

TEST(ReportDocument, ItemsFoldersAndExceptions)
{
    ReportData d = fixtures::failedCopyRun();
    // The census supplies the last exceptions below: DCIM becomes the "r:" entry and T1 the "w:"
    // entry, while the flag on the next line brings in the mismatch.
    d.census = SourceCensus{9, 0, {{"x", "hidden", 1, {}}}, {"DCIM"}, {"T1"}};
    d.censusReconciles = false;
    // Being marked as a duplicate puts this file among the exceptions under a "d:" id.
    d.files[4].dup = true;
    const ReportDocument doc = ReportDocument::build(d);
    // Landed files go by the landed folder's name, the unlanded by their card
    // folder: both are "A001" here, so one block.
    ASSERT_EQ(doc.folders.size(), 1u);
    EXPECT_EQ(doc.folders[0].path, "A001");
    ASSERT_EQ(doc.folders[0].items.size(), 4u);
    // The two flagged items match the two "v:" exceptions below.
    EXPECT_EQ(doc.folders[0].flagged, 2);
    EXPECT_EQ(doc.folders[0].items[0].onCard, "A001C003_250314_R1AB.mxf + .XML");
    // The item's size covers its sidecar as well: 6.3 GB in powers of ten plus 100,000 bytes.
    EXPECT_EQ(doc.folders[0].items[0].bytes, 6300100000);
    EXPECT_EQ(doc.supportingFiles.size(), 1u); // CLIPINFO.CPF joins no family
    // This is 2 while supportingFiles lists one, so the count cannot be replaced by the length of
    // that list.
    EXPECT_EQ(doc.cameIn.supportingCount, 2);
    std::vector<QString> ids;
    for (const auto& e : doc.exceptions)
        ids.push_back(e.id());
    // Compared as an ordered list, so the sequence of the groups is part of the contract, and the
    // index used for the mismatch title below relies on it.
    EXPECT_EQ(ids, (std::vector<QString>{"v:A001C004_250314_R1AB.mxf", "v:A001C045_250314_R1AB.mxf",
                                         "d:<img src=x onerror=alert(1)>&\"x\".MOV", "c:mismatch", "r:DCIM", "w:T1"}));
    EXPECT_EQ(doc.exceptions[3].title(), "census mismatch — card held 9, 7 accounted for");
    EXPECT_EQ(doc.verdictNote,
              "Check the other destination — not every missed file is verified elsewhere. LACIE ran out of room — 2 clips did "
              "not fit. Make room, then re-run.");
}

TEST(ReportDocument, DeliveredRangeAndFamilyNames)
{
    // Sets the delivered text alone and leaves the file list empty, so the range has to work from
    // that text.
    const auto item = [](QString delivered) {
        ReportItem i;
        i.delivered = std::move(delivered);
        return i;
    };
    // A tail shared by both names is dropped, as with "_230101_R1AB", and so is a shared head,
    // which shortens SHOOT_DAY1_0001 to 0001. Names without numbers are shown by their whole stem.
    // When only the extension differs, both ends would read the same, so there is no range and the
    // row holds nullptr.
    const struct {
        const char* first;
        const char* last;
        const char* range;
    } cases[] = {{"A001C003_230101_R1AB.MXF", "A001C045_230101_R1AB.MXF", "A001C003–A001C045"},
                 {"SHOOT_DAY1_0001.MOV", "SHOOT_DAY1_0045.MOV", "0001–0045"},
                 {"clip.MOV", "clipB.MOV", "clip–clipB"},
                 {"same.MOV", "same.MXF", nullptr}};
    for (const auto& c : cases) {
        const TextFact range = ReportDerivations::deliveredRangeText({item(c.first), item(c.last)});
        if (c.range)
            EXPECT_EQ(range, TextFact::of(QString::fromUtf8(c.range))) << c.first;
        else
            EXPECT_FALSE(range.isKnown()) << c.first;
    }
    // The items in family order: a split take's chapters numbered together
    // leave the highest name inside the folder; the range still ends on it.
    EXPECT_EQ(ReportDerivations::deliveredRangeText({item("A061.MP4"), item("A064.MP4"), item("A062.MP4"), item("A063.MP4")}),
              TextFact::of(QStringLiteral("A061–A064")));
    // Numbers compare by value: as plain text C10 would sort before C8 and the range would end on
    // C9.
    EXPECT_EQ(ReportDerivations::deliveredRangeText({item("C9.MOV"), item("C10.MOV"), item("C8.MOV")}),
              TextFact::of(QStringLiteral("C8–C10")));
    // The first name stays whole and the others shrink to their extension in its own letter case;
    // the M01 suffix of the sidecar is dropped with its stem.
    EXPECT_EQ(ReportDerivations::joinFamilyNames({"A001C001.MXF", "A001C001M01.xml", "A001C001.BIM"}),
              "A001C001.MXF + .XML + .BIM");
    // Items named by their lead file: a movie delivered alone and a clip
    // delivered with its sidecar, of other extensions, are numbered alike.
    const auto family = [](std::vector<QString> names) {
        ReportItem i;
        for (const QString& name : names) {
            ReportFile f;
            f.savedAs = name;
            i.files.push_back(f);
        }
        // For the movie with a sidecar this gives "F013_Harbor_12-28-2026.MP4 + .THM", whose
        // ending no longer matches that of the lone .mov. The file list filled above provides the
        // lead name by itself.
        i.delivered = ReportDerivations::joinFamilyNames(names);
        return i;
    };
    EXPECT_EQ(ReportDerivations::deliveredRangeText({family({"F011_Harbor_12-28-2026.mov"}),
                                                     family({"F013_Harbor_12-28-2026.MP4", "F013_Harbor_12-28-2026.THM"})}),
              TextFact::of(QStringLiteral("F011–F013")));
}

TEST(ReportDocument, TalliesBreakTiesTheSameWayEveryTime)
{
    // One file per format makes the tally a three-way tie, so the order shown depends on the tie
    // rule alone.
    ReportData d = fixtures::cleanRun();
    d.files = {fixtures::file("b.MOV", "b.MOV", 1, "1111111111111111", true), fixtures::file("a.MXF", "a.MXF", 1, "2222222222222222", true),
               fixtures::file("c.MP4", "c.MP4", 1, "3333333333333333", true)};
    // The third file gets no media info on purpose and is counted under "file time".
    d.mediaInfo[d.files[0].id] = MediaInfo{.captureSource = CaptureSource::container};
    d.mediaInfo[d.files[1].id] = MediaInfo{.captureSource = CaptureSource::exif};
    const ReportDocument doc = ReportDocument::build(d);
    // Sources have a fixed order: EXIF comes first although the file dated by its container is
    // listed before it.
    EXPECT_EQ(doc.cameIn.captureSources, TextFact::of("1 by EXIF · 1 by container · 1 by file time"));
    EXPECT_EQ(doc.cameIn.formatsLine()->second, "1 × MOV · 1 × MP4 · 1 × MXF");
    // Reversing the files must not change the line, since tied formats go by name: MOV, MP4, MXF.
    // The media info still matches because it is keyed by file id, not by position.
    std::reverse(d.files.begin(), d.files.end());
    EXPECT_EQ(ReportDocument::build(d).cameIn.formatsLine()->second, "1 × MOV · 1 × MP4 · 1 × MXF");
}

TEST(ReportDocument, BannerAndMethodWords)
{
    ReportData d = fixtures::cleanRun();
    EXPECT_EQ(ReportDocument::build(d).bannerHeadline(), "CARD A001 — COPIED + VERIFIED · SAFE TO FORMAT");
    // The same data is changed step by step from here on. With one copy fewer, all files are still
    // verified, yet the headline no longer says the card is safe to format.
    d.destinations.pop_back();
    EXPECT_EQ(ReportDocument::build(d).bannerHeadline(), "CARD A001 — COPIED + VERIFIED · CARD VERIFIED");
    d.sourceWord = "FILES";
    // Without a card name the headline falls back on the number of files, in the singular for one.
    d.card.clear();
    d.files.resize(1);
    // Keeps the drive's figures in step with the shortened file list.
    d.destinations[0].verified = d.destinations[0].total = 1;
    EXPECT_EQ(ReportDocument::build(d).bannerHeadline(), "1 FILE — COPIED + VERIFIED · CARD VERIFIED");
    // The delivery hash is separate from the read-back: the method line goes on naming xxHash64
    // and adds MD5. The footnote takes its length from the delivery hash, 32 hex characters for
    // MD5, and mentions the .mhl because mhlFiled is set.
    d.deliveryHash = HashKind::md5;
    d.doubleChecked = true;
    d.mhlFiled = true;
    const ReportDocument doc = ReportDocument::build(d);
    EXPECT_EQ(doc.methodLine(), "verified read-back (xxHash64) · delivery MD5 · card read twice — identical");
    EXPECT_EQ(doc.hashFootnote(), "Every file's full 32-character MD5 is recorded in the receipt in the Reports folder and in "
                                  "the .mhl filed with the footage — plain text, machine-verifiable, no app required.");
}

TEST(PlainTextRecord, GoldenRecordsOfThreeRuns)
{
    const struct {
        const char* name;
        ReportData data;
    } runs[] = {{"clean-run.txt", fixtures::cleanRun()},
                {"failed-copy-run.txt", fixtures::failedCopyRun()},
                {"stopped-run.txt", fixtures::stoppedRun()}};
    for (const auto& run : runs)
        golden::expectMatches(QString::fromLatin1(run.name), ReportDocument::build(run.data).plainTextRecord(QTimeZone::utc()));
}

TEST(PlainTextRecord, LongNamesAreCutOnWholeCharacters)
{
    ReportData d = fixtures::cleanRun();
    // 35 letters, each an e with a combining acute accent: 70 code units.
    QString accented;
    // The name column is 34 characters wide, so this name is one letter too long. Counting code
    // units instead would cut it after about 17 letters, or split a letter from its accent.
    for (int i = 0; i < 35; ++i)
        accented += QStringLiteral("e\u0301");
    d.files[0].savedAs = accented;
    // Fits the column exactly and must stay uncut, which pins the limit from the other side.
    QString exact34 = QString(34, QChar('x'));
    d.files[2].savedAs = exact34;
    const QString record = ReportDocument::build(d).plainTextRecord(QTimeZone::utc());
    // What should remain is 33 letters, leaving the 34th place for the ellipsis. The size follows
    // without a gap because the column is full.
    QString cut;
    for (int i = 0; i < 33; ++i)
        cut += QStringLiteral("e\u0301");
    EXPECT_TRUE(record.contains(cut + QStringLiteral("…6.3 GB"))) << record.toStdString();
    EXPECT_TRUE(record.contains(exact34 + QStringLiteral("5.2 GB"))) << record.toStdString();
}

// The "Names" count of the papers: verified files delivered under a name
// that is not the card's, whether the run renamed them or a drive stored
// them otherwise. A name the run chose never weighs against the proof.
TEST(ReportDocument, NamesChangedCountsTheFilesDeliveredUnderANewName)
{
    // The figures are per verified file. Only the last part of the path counts, so a new folder is
    // no new name, and neither is a new extension on the same stem. A name altered by a drive
    // counts in both columns.
    const struct {
        const char* what;
        std::function<void(ReportFile&)> change;
        qint64 changed;
        qint64 altered;
    } cases[] = {
        {"kept", [](ReportFile&) {}, 0, 0},
        {"renamed by the run", [](ReportFile& f) { f.savedAs = "Harbor/A · Camera/A001_Northwind.MOV"; }, 1, 0},
        {"kept, in a folder of the plan's", [](ReportFile& f) { f.savedAs = "A · Camera/" + f.original.section('/', -1); }, 0, 0},
        {"rewrapped into another container",
         [](ReportFile& f) { f.savedAs = f.original.section('/', -1).section('.', 0, 0) + ".mov"; }, 0, 0},
        {"stored otherwise by a drive", [](ReportFile& f) { f.nameProof = NameProof::altered; f.landedName = "x"; }, 1, 1},
        {"renamed, and not verified", [](ReportFile& f) { f.savedAs = "A001_Northwind.MOV"; f.ok = false; }, 0, 0},
    };
    for (const auto& c : cases) {
        ReportData d = fixtures::cleanRun();
        // The change is applied to all files, so the expected totals are the row's figure times
        // the number verified.
        for (ReportFile& f : d.files)
            c.change(f);
        // Counted after the change: in the last row no file is verified any more, which makes the
        // expected total 0 despite the new names.
        const qint64 verified = std::count_if(d.files.begin(), d.files.end(), [](const ReportFile& f) { return f.ok; });
        const ReportDocument doc = ReportDocument::build(d);
        EXPECT_EQ(doc.happened.namesChanged, c.changed * verified) << c.what;
        EXPECT_EQ(doc.happened.namesAltered, c.altered * verified) << c.what;
        const QString page = doc.htmlPage();
        // The page is searched for the changed count only when the document is not proven; for a
        // proven one this check passes without it.
        EXPECT_TRUE(doc.isProven() || page.contains(QStringLiteral(">%1 changed<").arg(c.changed * verified))) << c.what;
    }
}
