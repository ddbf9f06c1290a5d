/*
 * Checks the readers of the papers on a drive: recognising them by name, listing and choosing
 * them, and turning verified receipt lines into rows. Helpers build receipt and MHL text, which
 * some tests parse as strings and others write to a temporary directory first. The line matcher is
 * compared with a regular expression that serves as its reference. The last two tests run the
 * parsers under a ceiling on time or memory, so a reader that gives right answers at too high a
 * cost still fails.
 */
#include "PaperTestSupport.h"

#include "papers/DrivePapers.h"
#include "papers/ManifestWriter.h"

#include "ResourceCeiling.h"

#include <QRegularExpression>

using namespace tolvane;
using namespace tolvane::DrivePapers;
using papertest::writeBytes;

namespace {

// The Finished line matters to the row tests: it supplies the time for a row whose own time cannot
// be read.
const QString head = QStringLiteral("Tolvane — OFFLOAD RECEIPT (v3)\n✓ COMPLETE — x\n\nCard      A001\n"
                                    "Finished  2025-03-14 10:26:53 GMT+1\n\nORIGINAL (on the card)  →  DELIVERED AS\n");

// The outcome is passed in whole, including the check mark and any hash, so a test can leave out
// or spoil any part of it. The line feed at the end lets calls be chained.
QString line(const QString& original, const QString& delivered, const QString& outcome, qint64 bytes = 10)
{
    return original + QStringLiteral(" → ") + delivered + QStringLiteral(" · 1 KB · ") + QString::number(bytes)
           + QStringLiteral(" B · ") + outcome + QStringLiteral("\n");
}

// Entries share one size and one hash, the same as in the receipt rows they are compared with, so
// only the path tells them apart.
QString mhl(const QStringList& files)
{
    QString t = QStringLiteral("<hashlist version=\"1.1\">\n");
    for (const QString& f : files)
        t += QStringLiteral("<hash><file>") + f + QStringLiteral("</file><size>10</size><xxhash64be>00000000000000aa"
                                                                   "</xxhash64be></hash>\n");
    return t + QStringLiteral("</hashlist>\n");
}

} // namespace

TEST(DrivePapers, NamesStemsAndDeliveryFolders)
{
    EXPECT_TRUE(isReceiptName(QStringLiteral("TP-250314-A-A001 Receipt.txt")));
    // The opening and the letter case both count: "Tolvane Receipt.txt", a lower-case "receipt"
    // and an upper-case ".MHL" are all refused.
    EXPECT_FALSE(isReceiptName(QStringLiteral("Tolvane Receipt.txt")));
    EXPECT_FALSE(isReceiptName(QStringLiteral("TP-x receipt.txt")));
    EXPECT_TRUE(isMHLName(QStringLiteral("TP-1 2.mhl")));
    EXPECT_FALSE(isMHLName(QStringLiteral("0001_A_2025.mhl")));
    EXPECT_FALSE(isPaperName(QStringLiteral("TP-1.MHL")));

    EXPECT_EQ(deliveryFolder(QStringLiteral("/d/A001/Reports/TP-1 Receipt.txt")), QStringLiteral("/d/A001"));
    // Only a parent called Reports is stepped over, and only for receipts. An .mhl inside Reports
    // belongs to Reports itself, as the last of these checks shows.
    EXPECT_EQ(deliveryFolder(QStringLiteral("/d/A001/Other/TP-1 Receipt.txt")), QStringLiteral("/d/A001/Other"));
    EXPECT_EQ(deliveryFolder(QStringLiteral("/d/A001/Reports/Tolvane Receipt 2.txt")), QStringLiteral("/d/A001"));
    EXPECT_EQ(deliveryFolder(QStringLiteral("/d/A001/Reports/TP-1.mhl")), QStringLiteral("/d/A001/Reports"));

    EXPECT_EQ(paperStem(QStringLiteral("/d/TP-1 Receipt.txt")), QStringLiteral("TP-1"));
    // One suffix is taken off, not every repeat of it. A name that is no paper comes back whole,
    // without its directory.
    EXPECT_EQ(paperStem(QStringLiteral("/d/TP-1.mhl.mhl")), QStringLiteral("TP-1.mhl"));
    EXPECT_EQ(paperStem(QStringLiteral("/d/notes.txt")), QStringLiteral("notes.txt"));

    // Empty lines before the heading are skipped, then the version must stand on that first line
    // with text. Zero means no version was found: no digits, a letter among them, no closing
    // bracket, or a bracket on a later line.
    EXPECT_EQ(paperVersion(QStringLiteral("\n\nTolvane — OFFLOAD RECEIPT (v3)\n")), 3);
    EXPECT_EQ(paperVersion(QStringLiteral("Tolvane (v+12)")), 12);
    EXPECT_EQ(paperVersion(QStringLiteral("Tolvane (v)")), 0);
    EXPECT_EQ(paperVersion(QStringLiteral("Tolvane (v2a)")), 0);
    EXPECT_EQ(paperVersion(QStringLiteral("Tolvane (v2")), 0);
    EXPECT_EQ(paperVersion(QStringLiteral("Tolvane\n(v2)")), 0);
}

TEST(DrivePapers, PapersOfAFolderReportsFirstEachInOrder)
{
    QTemporaryDir dir;
    const QString f = dir.path();
    // Files are created out of order, so the sorted result cannot come from creation order. Five
    // of the eight are papers; those in Reports come first, and each group is sorted by name.
    for (const char* name : {"Reports/TP-b Receipt.txt", "Reports/TP-a Receipt.txt", "Reports/Tolvane Receipt.txt",
                             "Reports/TP-c.mhl", "TP-z.mhl", "TP-a.mhl", "clip.mov", "TP-note.txt"})
        writeBytes(f + QStringLiteral("/") + QString::fromUtf8(name), "x");
    const QStringList expected = {f + QStringLiteral("/Reports/TP-a Receipt.txt"),
                                  f + QStringLiteral("/Reports/TP-b Receipt.txt"), f + QStringLiteral("/Reports/TP-c.mhl"),
                                  f + QStringLiteral("/TP-a.mhl"), f + QStringLiteral("/TP-z.mhl")};
    EXPECT_EQ(papersIn(f), expected);
    EXPECT_TRUE(papersIn(f + QStringLiteral("/missing")).isEmpty());
}

TEST(DrivePapers, ReceiptRowsTakeOnlyVerifiedSafeLines)
{
    papertest::useZone("UTC");
    // Four of these eight lines become rows. C is flagged, D climbs out with "..", E is an
    // absolute path and G carries no xxh64 value. F stays, because "..." is an ordinary folder
    // name and not a step upwards.
    const QString text =
        head + line(QStringLiteral("CLIP/A.MXF"), QStringLiteral("CLIP/A.MXF"),
                    QStringLiteral("✓ verified · md5 ab · xxh64 ABCDEF0123456789 · at 2025-03-14T08:00:00Z"))
        + line(QStringLiteral("CLIP/B.MXF"), QStringLiteral("CLIP/B.MXF"),
               QStringLiteral("✓ verified · stored as \"B~1.MXF\" · xxh64 00000000000000bb · at yesterday"))
        + line(QStringLiteral("CLIP/C.MXF"), QStringLiteral("CLIP/C.MXF"), QStringLiteral("⚠ flagged — Checksum mismatch"))
        + line(QStringLiteral("CLIP/D.MXF"), QStringLiteral("../D.MXF"), QStringLiteral("✓ verified · xxh64 00000000000000dd"))
        + line(QStringLiteral("CLIP/E.MXF"), QStringLiteral("/etc/E"), QStringLiteral("✓ verified · xxh64 00000000000000ee"))
        + line(QStringLiteral("CLIP/F.MXF"), QStringLiteral(".../F.MXF"), QStringLiteral("✓ verified · xxh64 00000000000000ff"))
        + line(QStringLiteral("CLIP/G.MXF"), QStringLiteral("G.MXF"), QStringLiteral("✓ verified · md5 ab"))
        + QString(20000, QChar(u'x')) + QStringLiteral(" → y · 1 KB · 1 B · ✓ verified · xxh64 aa\n");
    const auto rows = parseReceipt(text);
    ASSERT_EQ(rows.size(), 4u);
    // The hash was written in upper case and comes back in lower case, and the time is the row's
    // own "at" value.
    EXPECT_EQ(rows[0], (Row{QStringLiteral("CLIP/A.MXF"), 10, QStringLiteral("abcdef0123456789"), QStringLiteral("CLIP/A.MXF"),
                            QDateTime(QDate(2025, 3, 14), QTime(8, 0), Qt::UTC)}));
    // The "stored as" name replaces just the last part of the delivered path: CLIP/B.MXF becomes
    // CLIP/B~1.MXF.
    EXPECT_EQ(rows[1].relPath, QStringLiteral("CLIP/B~1.MXF"));
    ASSERT_TRUE(rows[1].hashDate);
    // "yesterday" is not a readable time, so the row falls back to 10:26:53 GMT+1, which is
    // 09:26:53 UTC.
    EXPECT_EQ(rows[1].hashDate->toSecsSinceEpoch(),
              QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::UTC).toSecsSinceEpoch()); // the Finished line
    EXPECT_EQ(rows[2].relPath, QStringLiteral(".../F.MXF"));
    // A line is read whatever its length.
    EXPECT_EQ(rows[3].original, QString(20000, QChar(u'x')));
    EXPECT_EQ(rows[3].hash, QStringLiteral("aa"));

    // The row has the same shape as ones accepted above; the version in the heading is what makes
    // the reader return nothing.
    EXPECT_TRUE(parseReceipt(QString(head).replace(QStringLiteral("(v3)"), QStringLiteral("(v1)"))
                             + line(QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("✓ verified · xxh64 aa")))
                    .empty());
}

TEST(DrivePapers, FindPapersDropsOnlyMhlsTheReceiptsAlreadyList)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    const QString receipt = d + QStringLiteral("/A/Reports/TP-1 Receipt.txt");
    writeBytes(receipt, (head + line(QStringLiteral("x"), QStringLiteral("C/1.MXF"),
                                     QStringLiteral("✓ verified · xxh64 00000000000000aa"))
                         + line(QStringLiteral("y"), QStringLiteral("C/2.MXF"), QStringLiteral("✓ verified · xxh64 00000000000000aa")))
                            .toUtf8());
    // Both entries are in the receipt of the same delivery folder, so this MHL adds nothing and is
    // dropped.
    const QString covered = d + QStringLiteral("/A/TP-1.mhl");
    writeBytes(covered, mhl({QStringLiteral("C/1.MXF"), QStringLiteral("C/2.MXF")}).toUtf8());
    // One path the receipt lacks, C/3.MXF, is enough to keep the whole MHL.
    const QString extra = d + QStringLiteral("/A/TP-2.mhl");
    writeBytes(extra, mhl({QStringLiteral("C/1.MXF"), QStringLiteral("C/3.MXF")}).toUtf8());
    // C/1.MXF is in the receipt as well, but relative to folder A. Under B it means another file,
    // so coverage has to be judged per delivery folder.
    const QString elsewhere = d + QStringLiteral("/B/TP-3.mhl");
    writeBytes(elsewhere, mhl({QStringLiteral("C/1.MXF")}).toUtf8());
    // These two bytes are not valid UTF-8. A paper that cannot be read cannot be shown to be
    // covered, so it stays in the list.
    const QString unreadable = d + QStringLiteral("/A/TP-4.mhl");
    writeBytes(unreadable, QByteArray("\xff\xfe", 2));
    const QString old = d + QStringLiteral("/A/Reports/TP-0 Receipt.txt");
    writeBytes(old, "Tolvane — OFFLOAD RECEIPT (v1)\n");

    // The covered MHL is passed before the receipt that covers it, so the result must not depend
    // on receipts arriving first. Receipts lead the output, and the MHLs that remain follow in the
    // order given here.
    const QStringList chosen = findPapers({covered, extra, old, elsewhere, receipt, unreadable, d + QStringLiteral("/x.txt")});
    EXPECT_EQ(chosen, (QStringList{receipt, extra, elsewhere, unreadable}));
}

TEST(DrivePapers, ReceiptLinesSplitAsTheirPatternSays)
{
    // The line's shape as a pattern: the matcher must give its captures.
    const QRegularExpression pattern(QStringLiteral("^(.+?) → (.+) · [^·]+ · ([0-9]+) B · (✓ verified.*)$"));
    // The first group is lazy and the second greedy: the original ends at the first usable arrow,
    // while the delivered path runs as far right as a valid tail allows. "A → B → C" gives A and
    // "B → C". In the line with 10 B and then 20 B, the size is 20 and the first tail becomes part
    // of the delivered path. An original cannot be empty, so a line starting with an arrow needs a
    // second one.
    const char* const lines[] = {
        "A.MXF → C/A.MXF · 1 KB · 10 B · ✓ verified · xxh64 aa",
        "A → B → C · 1 KB · 10 B · ✓ verified",
        "A → B · x · 1 · y · 2 B · ✓ verified · 3 B · ✓ verified",
        "A → B · 1 KB · 10 B · ✓ verified · stored as \"B · 1 KB · 2 B · ✓ verified\"",
        "A → B ·  · 10 B · ✓ verified",
        "A → B · · · 10 B · ✓ verified",
        "A → B · a · b · 10 B · ✓ verified",
        "A →  · 1 KB · 10 B · ✓ verified",
        " → B · 1 KB · 10 B · ✓ verified",
        " →  → B · 1 KB · 10 B · ✓ verified",
        "A → B · 1 KB · B · ✓ verified",
        "A → B · 1 KB · 10 B · ✓ verifie",
        "A → B · 1 KB · 10 B · ⚠ flagged — Checksum mismatch",
        "A → B · 1 KB · 1x0 B · ✓ verified",
        "A → B ·· 1 KB · 10 B · ✓ verified",
        "A → B · 1 KB ·10 B · ✓ verified",
        "A→B · 1 KB · 10 B · ✓ verified",
        "A\r → B\r · 1\r · 10 B · ✓ verified\r",
        "A → B · 1 KB · 10 B · ✓ verified · 1 KB · 20 B · ✓ verified",
        "A → B · 1 KB · 10 B · ✓ verified →  · k · 20 B · ✓ verified",
        "· → · · · · · 1 B · ✓ verified",
    };
    for (const char* raw : lines) {
        const QString line = QString::fromUtf8(raw);
        SCOPED_TRACE(line.toStdString());
        const QRegularExpressionMatch expected = pattern.match(line);
        const std::optional<ReceiptLine> got = matchReceiptLine(line);
        // Several lines are meant not to match, and agreeing on that is the whole check for them.
        // A disagreement ends the test here, before captures that one side does not have are
        // compared.
        ASSERT_EQ(got.has_value(), expected.hasMatch());
        if (!got)
            continue;
        EXPECT_EQ(got->original, expected.capturedView(1));
        EXPECT_EQ(got->delivered, expected.capturedView(2));
        EXPECT_EQ(got->size, expected.capturedView(3));
        EXPECT_EQ(got->outcome, expected.capturedView(4));
    }
}

TEST(DrivePapers, CraftedReceiptLinesCostTimeInProportionToTheirLength)
{
    // 2,000 lines of 8,000 characters that end in "✓ verified" but can only
    // fail late: a backtracking matcher tries every " → " against every
    // " · " and spends minutes of processor time on this 16-million-character
    // paper. The reader gets ten seconds, far beyond what one pass needs.
    const QString arrow = QStringLiteral(" → "), dot = QStringLiteral(" · ");
    // Each unit repeats the separators differently: arrows alone, arrow and dot around a
    // character, arrow and dot with nothing between, and arrows with an extra space.
    const QString units[] = {arrow, arrow + QStringLiteral("x") + dot, arrow + dot, arrow + QStringLiteral(" ")};
    QString text = head;
    // Room for 2,000 lines of about 8,020 characters, roughly 16 million in all, so the text does
    // not have to be moved repeatedly as it grows.
    text.reserve(17 * 1000 * 1000);
    for (int i = 0; i < 2000; ++i) {
        const QString& unit = units[i % 4];
        const qsizetype start = text.size();
        while (text.size() - start < 8000)
            text += unit;
        // No byte count stands before the check mark, so none of these lines can become a row. The
        // one valid line added after the loop shows that the reader got through them all.
        text += QStringLiteral("✓ verified · xxh64 aa\n");
    }
    text += line(QStringLiteral("A.MXF"), QStringLiteral("C/A.MXF"), QStringLiteral("✓ verified · xxh64 ab"));
    const auto end = fixtures::runUnderCeiling(fixtures::Ceiling{std::nullopt, 10}, [&] {
        const auto rows = parseReceipt(text);
        // The size is tested first, because rows[0] does not exist in an empty result.
        return rows.size() == 1 && rows[0].relPath == QStringLiteral("C/A.MXF");
    });
    EXPECT_TRUE(end.passed) << end.how.toStdString();
}

TEST(DrivePapers, PapersOfLineFeedsAreReadInTheirOwnSpace)
{
    // Millions of line feeds around the lines that matter. Splitting the text
    // into a list first costs sixteen bytes a line, 64 to 128 MB here; read
    // line by line the readers need nothing beyond the text. The child may
    // grow its data by 32 MiB.
    const QString feeds(4 * 1024 * 1024, QChar(u'\n'));
    // Line feeds stand both before the heading and between heading and row, so the search for the
    // version and the reading of rows each have to pass four million empty lines.
    const QString receipt = feeds + head + feeds
                            + line(QStringLiteral("A.MXF"), QStringLiteral("C/A.MXF"), QStringLiteral("✓ verified · xxh64 ab"));
    const QString manifest = QStringLiteral("Tolvane — OFFLOAD MANIFEST (v2)\n") + feeds;
    // The texts are built before the limited run, so the allowance covers what the readers add and
    // not the papers themselves.
    const auto end = fixtures::runUnderCeiling(fixtures::Ceiling{32LL * 1024 * 1024, std::nullopt}, [&] {
        const auto rows = parseReceipt(receipt);
        const auto parsed = ManifestWriter::parse(manifest);
        // The manifest has a heading and no entries, which must parse as an empty manifest and not
        // as a failure. The text of line feeds alone has no heading at all, so its version is 0.
        return paperVersion(receipt) == 3 && rows.size() == 1 && parsed && parsed->entries.empty()
               && paperVersion(feeds) == 0;
    });
    EXPECT_TRUE(end.passed) << end.how.toStdString();
}
