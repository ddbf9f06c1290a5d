/*
 * Checks how a returning card's copy job is steered into the folder an earlier delivery used,
 * judged from receipts and MHL files on a drive. Helpers build the paper text, a fixture writes it
 * below a temporary directory and plans a three-file job for two drives, and the tests compare the
 * job that comes back with the planned one. Papers have to be on disk before the lookup runs,
 * because it reads them from the drive. The folder-name functions are also tested directly on
 * plain strings.
 */
#include "SeatedDestination.h"
#include "PaperTestSupport.h"

#include "papers/DeliveryReturn.h"

#include <QUuid>

using namespace tolvane;
using namespace tolvane::DeliveryReturn;
using papertest::writeBytes;

namespace {

// A match of this size redirects the job, while a match on the 900-byte sidecar alone does not, so
// the value has to stay on the big side of that division.
const qint64 big = 2000000;

// Only the exact byte count follows size; the "2 MB" text is fixed, so a 10-byte row says 2 MB
// too.
QString receiptRow(const QString& original, const QString& delivered, qint64 size)
{
    return original + QStringLiteral(" → ") + delivered + QStringLiteral(" · 2 MB · ") + QString::number(size)
           + QStringLiteral(" B · ✓ verified · xxh64 00000000000000aa\n");
}

// Rows follow the column heading directly, so each must bring its own line feed. Passing version 1
// lets a test supply the older row shape, without byte count or hash.
QString receipt(const QString& rows, int version = 3)
{
    return QStringLiteral("Tolvane — OFFLOAD RECEIPT (v%1)\n✓ COMPLETE — x\n\nCard      A001\n"
                          "Finished  2025-03-14 10:26:53 GMT+1\n\nORIGINAL (on the card)  →  DELIVERED AS\n")
               .arg(version)
           + rows;
}

// Paths go into the XML unescaped, so an entry must not contain & or <.
QString mhl(const std::vector<std::pair<QString, qint64>>& entries)
{
    QString t = QStringLiteral("<?xml version=\"1.0\"?>\n<hashlist version=\"1.1\">\n");
    for (const auto& [file, size] : entries)
        t += QStringLiteral("<hash><file>") + file + QStringLiteral("</file><size>") + QString::number(size)
             + QStringLiteral("</size><xxhash64be>00000000000000aa</xxhash64be></hash>\n");
    return t + QStringLiteral("</hashlist>\n");
}

// A returning card of two big clips and one small sidecar, planned into a new
// reel folder on two drives.
struct Returning {
    // Removed with its contents when the fixture is destroyed, so each Returning starts with empty
    // drives. It also makes the struct non-copyable, hence the references in the case lambdas.
    QTemporaryDir dir;
    QUuid one = QUuid::createUuid();
    QUuid two = QUuid::createUuid();
    // Papers are written below this drive only. A changed path under /two therefore shows that a
    // match found on one drive redirects both.
    QString drive() const { return dir.path() + QStringLiteral("/one"); }

    CopyJob plan(const QString& folder) const
    {
        std::vector<PlannedFile> files;
        // The first element spells out std::pair because the element type cannot be deduced from
        // the bare braces after it. Tests index the files in this order, and the two clips differ
        // by one byte so that their sizes cannot be confused.
        for (const auto& [name, size] : {std::pair{"A001C001.MOV", big}, {"A001C002.MOV", big + 1}, {"A001C001.XML", 900LL}}) {
            PlannedFile f;
            f.id = QUuid::createUuid();
            f.original = QStringLiteral("CLIP/") + QLatin1String(name);
            f.savedAs = QLatin1String(name);
            f.sizeBytes = size;
            f.sourceURL = QStringLiteral("/card/") + f.original;
            f.outputs[one] = drive() + u'/' + folder + QStringLiteral("/CLIP/") + QLatin1String(name);
            f.outputs[two] = dir.path() + QStringLiteral("/two/") + folder + QStringLiteral("/CLIP/") + QLatin1String(name);
            files.push_back(f);
        }
        return CopyJob(files,
                       {fixtures::seatedDestination(one, DestinationRole::copy1(), QStringLiteral("one"), drive()),
                        fixtures::seatedDestination(two, DestinationRole::copy2(), QStringLiteral("two"),
                                                    dir.path() + QStringLiteral("/two"))},
                       false);
    }

    // The third row names a file the plan lacks, and the receipt must count all the same. A
    // secondSize other than big + 1 makes the second row contradict the planned clip.
    void deliveredBefore(const QString& folder, qint64 secondSize = big + 1)
    {
        writeBytes(drive() + QStringLiteral("/Reports/TP-250612-A001 Receipt.txt"),
                   receipt(receiptRow(QStringLiteral("CLIP/A001C001.MOV"), folder + QStringLiteral("/CLIP/A001C001.MOV"), big)
                           + receiptRow(QStringLiteral("CLIP/A001C002.MOV"), folder + QStringLiteral("/CLIP/A001C002.MOV"), secondSize)
                           + receiptRow(QStringLiteral("CLIP/OTHER.XML"), folder + QStringLiteral("/CLIP/OTHER.XML"), 10))
                       .toUtf8());
    }
};

} // namespace

TEST(DeliveryReturn, AReturningCardIsAimedIntoItsEarlierFolderFoundFromThePapers)
{
    Returning r;
    r.deliveredBefore(QStringLiteral("A001 · 0612"));
    const CopyJob planned = r.plan(QStringLiteral("A001 · 0613"));
    const Retargeted out = findEarlierDelivery(planned, QStringLiteral("A001"));
    EXPECT_EQ(out.joins, (std::map<QString, QString>{{QStringLiteral("A001 · 0613"), QStringLiteral("A001 · 0612")}}));
    ASSERT_EQ(out.job.files.size(), 3u);
    EXPECT_EQ(out.job.files[0].outputs.at(r.one), r.drive() + QStringLiteral("/A001 · 0612/CLIP/A001C001.MOV"));
    // The sidecar has no row in the receipt; it moves because its whole reel folder does, on the
    // second drive as well.
    EXPECT_EQ(out.job.files[2].outputs.at(r.two), r.dir.path() + QStringLiteral("/two/A001 · 0612/CLIP/A001C001.XML"));
    EXPECT_EQ(out.job.files[0].id, planned.files[0].id);
    EXPECT_EQ(out.job.destinations, planned.destinations);
}

TEST(DeliveryReturn, PapersThatDoNotSpeakForTheCardLeaveTheJobAsPlanned)
{
    struct Case {
        const char* name;
        std::function<void(Returning&)> papers;
        QString label = QStringLiteral("A001");
    };
    // In the size case the second row says big + 7 where the plan has big + 1. The first row still
    // agrees with the card, but one contradicting big file is enough to drop the whole receipt.
    const std::vector<Case> cases = {
        {"no papers", [](Returning&) {}},
        {"a big line of another size discards the receipt",
         [](Returning& r) { r.deliveredBefore(QStringLiteral("A001 · 0612"), big + 7); }},
        {"two receipts pointing to different folders",
         [](Returning& r) {
             // Both receipts match the same clip at the right size, one leading to 0612 and the
             // other to 0614. Neither is preferred, so nothing is joined.
             r.deliveredBefore(QStringLiteral("A001 · 0612"));
             writeBytes(r.drive() + QStringLiteral("/Reports/TP-250614-A001 Receipt.txt"),
                        receipt(receiptRow(QStringLiteral("CLIP/A001C001.MOV"), QStringLiteral("A001 · 0614/CLIP/A001C001.MOV"), big))
                            .toUtf8());
         }},
        {"only small files",
         [](Returning& r) {
             writeBytes(r.drive() + QStringLiteral("/Reports/TP-1 Receipt.txt"),
                        receipt(receiptRow(QStringLiteral("CLIP/A001C001.XML"), QStringLiteral("A001 · 0612/CLIP/A001C001.XML"), 900))
                            .toUtf8());
         }},
        {"an empty label", [](Returning& r) { r.deliveredBefore(QStringLiteral("A001 · 0612")); }, QString()},
        {"a path out of the delivery root",
         [](Returning& r) {
             // Name and size agree with the plan; the leading ".." alone rules the row out.
             writeBytes(r.drive() + QStringLiteral("/Reports/TP-1 Receipt.txt"),
                        receipt(receiptRow(QStringLiteral("CLIP/A001C001.MOV"), QStringLiteral("../A001 · 0612/A001C001.MOV"), big))
                            .toUtf8());
         }},
        {"another reel", [](Returning& r) { r.deliveredBefore(QStringLiteral("A002 · 0612")); }},
    };
    for (const Case& c : cases) {
        Returning r;
        c.papers(r);
        const CopyJob planned = r.plan(QStringLiteral("A001 · 0613"));
        const Retargeted out = findEarlierDelivery(planned, c.label);
        EXPECT_TRUE(out.joins.empty()) << c.name;
        EXPECT_EQ(out.job.files, planned.files) << c.name;
    }
}

TEST(DeliveryReturn, AnOldReceiptIsReadThroughTheLongestPathTheMHLFilesList)
{
    Returning r;
    const QString folder = QStringLiteral("Camera Data/A001 · 0612");
    writeBytes(r.drive() + QStringLiteral("/Reports/TP-1 Receipt.txt"),
               receipt(QStringLiteral("CLIP/A001C001.MOV → ") + folder + QStringLiteral("/A · B.MOV · 2 MB · ✓\n"), 1).toUtf8());
    // Both listed paths fit the start of the row's text after the arrow, since the delivered name
    // itself contains " · ". The longer one must win: it brings the size big, which matches the
    // card, whereas the shorter would bring 5.
    writeBytes(r.drive() + QStringLiteral("/TP-1.mhl"),
               mhl({{folder + QStringLiteral("/A"), 5}, {folder + QStringLiteral("/A · B.MOV"), big}}).toUtf8());
    const auto m = findMatch(r.drive(), {CardFile{QStringLiteral("CLIP/A001C001.MOV"), big}});
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (Match{{folder}, 1, 1}));

    // Planned inside "Camera Data" too: both components are replaced.
    const Retargeted out = findEarlierDelivery(r.plan(QStringLiteral("Camera Data/A001 · 0613")), QStringLiteral("A001"));
    EXPECT_EQ(out.joins.at(QStringLiteral("Camera Data/A001 · 0613")), folder);
    EXPECT_EQ(out.job.files[1].outputs.at(r.one), r.drive() + u'/' + folder + QStringLiteral("/CLIP/A001C002.MOV"));
}

TEST(DeliveryReturn, FolderKeysAndTopFolders)
{
    // The key leaves out the reel name and keeps what follows " · ", with a prefix that sets a
    // folder inside "Camera Data" apart from one at the top. A name without " · " gives an empty
    // remainder.
    EXPECT_EQ(folderKey(QStringLiteral("A001 · 0612")), QStringLiteral("top:0612"));
    EXPECT_EQ(folderKey(QStringLiteral("Camera Data/A001 · 0612")), QStringLiteral("room:0612"));
    EXPECT_EQ(folderKey(QStringLiteral("A001")), QStringLiteral("top:"));
    EXPECT_EQ(topFolder(QStringLiteral("A001 · 0612/CLIP/X.MOV")), QStringLiteral("A001 · 0612"));
    EXPECT_EQ(topFolder(QStringLiteral("Camera Data/A001/X.MOV")), QStringLiteral("Camera Data/A001"));
    // "Camera Data" alone is no reel folder, so a file lying directly in it has no top folder.
    EXPECT_EQ(topFolder(QStringLiteral("Camera Data/X.MOV")), std::nullopt);
    EXPECT_EQ(topFolder(QStringLiteral("X.MOV")), std::nullopt);
    EXPECT_EQ(locateReelFolder(QStringLiteral("/d/Camera Data/A001 · 1/X.MOV"), QStringLiteral("A001")),
              (Located{QStringLiteral("/d"), QStringLiteral("Camera Data/A001 · 1")}));
    // The label has to fill the whole reel part of the name; A0011 merely begins with it.
    EXPECT_EQ(locateReelFolder(QStringLiteral("/d/A0011/X.MOV"), QStringLiteral("A001")), std::nullopt);
}

TEST(DeliveryReturn, TwoEarlierFoldersWithOneKeyLeaveThatKeyUnmapped)
{
    Returning r;
    const CopyJob planned = r.plan(QStringLiteral("A001 · 0613"));
    // Both names reduce to the key top:0612 but are different folders, so there is no single
    // target to choose.
    const auto out = retargetJob(planned, QStringLiteral("A001"),
                                 {QStringLiteral("A001 · 0612"), QStringLiteral("B · 0612")});
    EXPECT_TRUE(out.joins.empty());
    // The planned folder already being the earlier one records no join.
    EXPECT_TRUE(retargetJob(planned, QStringLiteral("A001"), {QStringLiteral("A001 · 0613")}).joins.empty());
}
