#include "PaperTestSupport.h"

#include "papers/DrivePapers.h"

using namespace tolvane;
using namespace tolvane::DrivePapers;
using papertest::writeBytes;

namespace {

const QString head = QStringLiteral("Tolvane — OFFLOAD RECEIPT (v3)\n✓ COMPLETE — x\n\nCard      A001\n"
                                    "Finished  2025-03-14 10:26:53 GMT+1\n\nORIGINAL (on the card)  →  DELIVERED AS\n");

QString line(const QString& original, const QString& delivered, const QString& outcome, qint64 bytes = 10)
{
    return original + QStringLiteral(" → ") + delivered + QStringLiteral(" · 1 KB · ") + QString::number(bytes)
           + QStringLiteral(" B · ") + outcome + QStringLiteral("\n");
}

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
    EXPECT_FALSE(isReceiptName(QStringLiteral("Tolvane Receipt.txt")));
    EXPECT_FALSE(isReceiptName(QStringLiteral("TP-x receipt.txt")));
    EXPECT_TRUE(isMHLName(QStringLiteral("TP-1 2.mhl")));
    EXPECT_FALSE(isMHLName(QStringLiteral("0001_A_2025.mhl")));
    EXPECT_FALSE(isPaperName(QStringLiteral("TP-1.MHL")));

    EXPECT_EQ(deliveryFolder(QStringLiteral("/d/A001/Reports/TP-1 Receipt.txt")), QStringLiteral("/d/A001"));
    EXPECT_EQ(deliveryFolder(QStringLiteral("/d/A001/Other/TP-1 Receipt.txt")), QStringLiteral("/d/A001/Other"));
    EXPECT_EQ(deliveryFolder(QStringLiteral("/d/A001/Reports/Tolvane Receipt 2.txt")), QStringLiteral("/d/A001"));
    EXPECT_EQ(deliveryFolder(QStringLiteral("/d/A001/Reports/TP-1.mhl")), QStringLiteral("/d/A001/Reports"));

    EXPECT_EQ(paperStem(QStringLiteral("/d/TP-1 Receipt.txt")), QStringLiteral("TP-1"));
    EXPECT_EQ(paperStem(QStringLiteral("/d/TP-1.mhl.mhl")), QStringLiteral("TP-1.mhl"));
    EXPECT_EQ(paperStem(QStringLiteral("/d/notes.txt")), QStringLiteral("notes.txt"));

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
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (Row{QStringLiteral("CLIP/A.MXF"), 10, QStringLiteral("abcdef0123456789"), QStringLiteral("CLIP/A.MXF"),
                            QDateTime(QDate(2025, 3, 14), QTime(8, 0), Qt::UTC)}));
    EXPECT_EQ(rows[1].relPath, QStringLiteral("CLIP/B~1.MXF"));
    ASSERT_TRUE(rows[1].hashDate);
    EXPECT_EQ(rows[1].hashDate->toSecsSinceEpoch(),
              QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::UTC).toSecsSinceEpoch()); // the Finished line
    EXPECT_EQ(rows[2].relPath, QStringLiteral(".../F.MXF"));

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
    const QString covered = d + QStringLiteral("/A/TP-1.mhl");
    writeBytes(covered, mhl({QStringLiteral("C/1.MXF"), QStringLiteral("C/2.MXF")}).toUtf8());
    const QString extra = d + QStringLiteral("/A/TP-2.mhl");
    writeBytes(extra, mhl({QStringLiteral("C/1.MXF"), QStringLiteral("C/3.MXF")}).toUtf8());
    const QString elsewhere = d + QStringLiteral("/B/TP-3.mhl");
    writeBytes(elsewhere, mhl({QStringLiteral("C/1.MXF")}).toUtf8());
    const QString unreadable = d + QStringLiteral("/A/TP-4.mhl");
    writeBytes(unreadable, QByteArray("\xff\xfe", 2));
    const QString old = d + QStringLiteral("/A/Reports/TP-0 Receipt.txt");
    writeBytes(old, "Tolvane — OFFLOAD RECEIPT (v1)\n");

    const QStringList chosen = findPapers({covered, extra, old, elsewhere, receipt, unreadable, d + QStringLiteral("/x.txt")});
    EXPECT_EQ(chosen, (QStringList{receipt, extra, elsewhere, unreadable}));
}
