/*
 * Checks what is recorded about a camera card: name patterns and container types, the fingerprint
 * built from them, the capture bundle written to disk, and the preview taken from RED companion
 * files. The card tests build a folder tree with clutter, links and FIFOs, take a fingerprint, and
 * compare it or the bundle made with it against exact values. The recurring rule is that links and
 * special files are left out and private names do not appear in the fingerprint. Limits are passed
 * in small so that their effect shows on small files.
 */
#include "recognition/CardCapture.h"
#include "recognition/CardFingerprinter.h"
#include "recognition/ContainerSniff.h"
#include "recognition/FilePattern.h"
#include "recognition/RedThumbnail.h"

#include "CardFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

using namespace tolvane;
namespace fx = tolvane::fixtures;

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads stand in the global
// namespace with the Qt types, not in the unnamed one below.
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << '[' << list.join(", ").toStdString() << ']'; }

namespace {

// A file that cannot be opened reads as empty, so comparing with non-empty bytes also proves that
// the file exists.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file of a bundle with its size, as a person lists it.
QString bundleListing(const QString& folder)
{
    // Hidden files are listed too, so an unexpected dot file would break the comparison.
    QStringList lines;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        lines << QDir(folder).relativeFilePath(p) + QStringLiteral("  ") + QString::number(QFileInfo(p).size());
    }
    // QDirIterator promises no order; sorting makes the listing comparable with a fixed text.
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

// The size, 62.5 billion bytes, is deliberately no power of two: the fingerprint must place it in
// the 64 GB bucket.
const CardFingerprinter::VolumeInput volume(const char* name)
{
    return {QStringLiteral("ExFAT"), 62500000000LL, QString::fromUtf8(name), 131072};
}

} // namespace

TEST(FilePatterns, ShapesRunsAndContainers)
{
    using namespace FilePattern;
    // Letters become A, digits become #, and other characters stay as they are, so a name's form
    // is kept without its content.
    EXPECT_EQ(shape("A001C003"), "A###A###");
    EXPECT_EQ(shape("IMG_0421"), "AAA_####");
    EXPECT_EQ(shape("C0001-2"), "A####-#");
    EXPECT_EQ(shape(""), "");
    EXPECT_EQ(shape(QString::fromUtf8("e\u03011")), "A#"); // a decomposed é is one character
    EXPECT_EQ(shape("Clip (2)"), "AAAA (#)");
    // The pair holds the most frequent shape and whether all names share it. Here A### occurs
    // twice and A## once, so the flag is false.
    EXPECT_EQ(dominant({"A001", "A002", "B12"}), std::make_pair(QStringLiteral("A###"), false));
    // One name each is a tie. "#" sorts before "A", so "#AA" wins and the result does not depend
    // on input order.
    EXPECT_EQ(dominant({"AB1", "1AB"}), std::make_pair(QStringLiteral("#AA"), false));
    EXPECT_EQ(dominant({}), std::make_pair(QString(), true));
    EXPECT_TRUE(isSequential({"A007"}));
    EXPECT_FALSE(isSequential({"A007", "NOTE"}));
    // A run needs one prefix and no gaps, in any order: 1, 2, 4 fails, while 3, 1, 2 passes. A
    // name without a number or a second prefix also breaks it.
    EXPECT_FALSE(isSequential({"X1", "X2", "X4"}));
    EXPECT_TRUE(isSequential({"X3", "X1", "X2"}));
    EXPECT_FALSE(isSequential({"C0001", "D0001"}));
    // A single numbered name is normally a run, as with A007; this one fails because its number
    // overflows a signed 64-bit integer.
    EXPECT_FALSE(isSequential({"A99999999999999999999"}));
    EXPECT_FALSE(isSequential({}));

    using ContainerSniff::identify;
    // The box size 0x18 is 24 bytes: size, type, major brand and version take 16, which leaves
    // room for two compatible brands. The padding to 4096 bytes lies outside the box and must not
    // be read as more brands.
    QByteArray mp4 = QByteArray::fromHex("00000018") + "ftypmp42" + QByteArray(4, '\0') + "isommp42";
    mp4 += QByteArray(4096 - mp4.size(), 'x');
    EXPECT_EQ(identify(mp4), (CardFingerprint::ContainerID{"ftyp", "mp42", {"isom", "mp42"}}));
    // The box claims 32 bytes but 20 are present, so reading stops at the end of the data. The
    // unprintable byte 01 in the last brand is shown as "?".
    const QByteArray claims32 = QByteArray::fromHex("00000020") + "ftypmp42" + QByteArray(4, '\0') + "iso\x01";
    EXPECT_EQ(identify(claims32), (CardFingerprint::ContainerID{"ftyp", "mp42", {"iso?"}}));
    EXPECT_EQ(identify(QByteArray::fromHex("00000010") + "ftypmp42" + QByteArray(4, '\0')).compatible, QStringList{});
    // The length is given because the text contains zero bytes, which would end a plain C string
    // early.
    EXPECT_EQ(identify(QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16)), (CardFingerprint::ContainerID{"riff", "WAVE", {}}));
    EXPECT_EQ(identify(ContainerSniff::mxfKey() + "rest"), (CardFingerprint::ContainerID{"mxf", std::nullopt, {}}));
    EXPECT_EQ(identify(QByteArray("II*\0", 4)).major, QStringLiteral("II"));
    EXPECT_EQ(identify(QByteArray::fromHex("FFD8FFE1")).major, QStringLiteral("FFD8FFE1"));
    // Unknown leading bytes are reported as hex, up to four of them; a three-byte input gives just
    // those three.
    EXPECT_EQ(identify("ABC").major, QStringLiteral("414243"));
    EXPECT_EQ(identify("RF64xxxxWAVEfmt ").kind, QStringLiteral("unknown"));
}

// The fingerprint of a generated XDCAM card with clutter: factory labels
// kept, other labels redacted, names only as shapes, links and FIFOs left out.
TEST(CardFingerprints, FixtureCardAndLabels)
{
    ASSERT_TRUE(fx::haveMediaTools());
    QTemporaryDir dir;
    const QString card = dir.filePath("card");
    ASSERT_TRUE(fx::buildSonyXdcamCard(card, 3, 2));
    ASSERT_TRUE(fx::writeFile(card + "/Day 1/mysecretname.txt", "n"));
    // Both the name and the content of the link target contain "secret", so the search of the JSON
    // text further down notices either one.
    ASSERT_TRUE(fx::writeFile(dir.filePath("outside/secret.xml"), "secret"));
    ASSERT_TRUE(fx::makeSymlink(dir.filePath("outside/secret.xml"), card + "/PRIVATE/XDROOT/Clip/C0009M01.XML"));
    ASSERT_TRUE(fx::makeSymlink(dir.filePath("outside"), card + "/OUTSIDE"));
    // The FIFO has a clip's name and extension, so only its file type can keep it out of the clip
    // count.
    ASSERT_TRUE(fx::makeFifo(card + "/PRIVATE/XDROOT/Clip/C0010.MXF"));
    ASSERT_TRUE(fx::writeFile(card + "/.Trashes/501/old.mov"));

    const CardFingerprint fp = CardFingerprinter::fingerprint(card, "FX6", "", "1.0 (7)", CardFingerprint::Reader{{}, "SD reader"},
                                                              volume("Wedding B-cam"));
    const QByteArray text = CardJson::pretty(fp.toJson());
    std::cout << text.toStdString() << "\n";
    ::testing::Test::RecordProperty("fingerprint", text.toStdString());

    EXPECT_EQ(fp.volume.label, QStringLiteral("REDACTED"));
    EXPECT_TRUE(fp.volume.labelRedacted);
    EXPECT_EQ(fp.volume.sizeBucketGB, 64);
    EXPECT_FALSE(fp.truncated);
    QStringList tree;
    // Each folder becomes "path:files", with "!" added when its name is flagged as not coming from
    // a camera.
    for (const auto& d : fp.tree)
        tree << QStringLiteral("%1:%2%3").arg(d.path).arg(d.files).arg(d.flaggedNonFactory ? "!" : "");
    // The Clip folder's 6 are three MXF and three XML files. OUTSIDE is a link and .Trashes is
    // clutter, so neither appears. "Day 1" is listed but flagged.
    EXPECT_EQ(tree, QStringList({"DCIM:0", "DCIM/100MSDCF:2", "Day 1:1!", "PRIVATE:0", "PRIVATE/XDROOT:0",
                                 "PRIVATE/XDROOT/Clip:6"}));
    // One class stands for each pair of folder and extension: the stills, the text file in Day 1,
    // the MXF clips and the XML sidecars. The fatal check guards the fixed indexes used below.
    ASSERT_EQ(fp.classes.size(), 4u);
    const auto& mxf = fp.classes[2];
    EXPECT_EQ(mxf.dir, QStringLiteral("PRIVATE/XDROOT/Clip"));
    EXPECT_EQ(mxf.ext, QStringLiteral("MXF"));
    EXPECT_EQ(mxf.count, 3); // the FIFO is no clip
    EXPECT_EQ(mxf.pattern, QStringLiteral("A####"));
    EXPECT_TRUE(mxf.sequential);
    EXPECT_EQ(mxf.sidecars, QStringList{}); // Sony sidecars are C0001M01, not the clip's own stem
    EXPECT_EQ(mxf.dates, QStringLiteral("sameDay"));
    ASSERT_TRUE(mxf.container);
    EXPECT_EQ(mxf.container->kind, QStringLiteral("mxf"));
    EXPECT_EQ(fp.classes[3].count, 3); // the XML link is not followed
    EXPECT_EQ(fp.classes[3].pattern, QStringLiteral("A####A##"));
    EXPECT_FALSE(text.contains("secret"));
    EXPECT_FALSE(text.contains("mysecretname"));

    // Round trip, and a damaged document.
    auto back = CardFingerprint::fromJson(fp.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, fp);
    // Each damaged document starts from a new copy. A missing field or a number given as text
    // makes the whole document unreadable; neither is replaced by a default.
    auto noTruncated = fp.toJson();
    noTruncated.erase("truncated");
    EXPECT_FALSE(CardFingerprint::fromJson(noTruncated));
    auto stringSize = fp.toJson();
    stringSize["volume"]["sizeBucketGB"] = "64";
    EXPECT_FALSE(CardFingerprint::fromJson(stringSize));
    EXPECT_NE(CardFingerprinter::fingerprint(card, "", "", "", {}, volume("x")), fp);
    CardFingerprint bare;
    // A reader that is present but has no details is written as an empty object, while an unset
    // cluster size is left out entirely.
    bare.reader = CardFingerprint::Reader{};
    EXPECT_EQ(bare.toJson()["reader"], nlohmann::json::object());
    EXPECT_FALSE(bare.toJson()["volume"].contains("clusterBytes"));

    // Labels and buckets.
    for (const char* keep : {"NO NAME", "EOS_DIGITAL", "NIKON Z 9", "", " no name "})
        EXPECT_TRUE(CardFingerprinter::isFactoryLabel(QString::fromUtf8(keep))) << keep;
    // "NIKONIAN" shows that starting with a camera maker's name is not enough for a label to be
    // kept.
    for (const char* redact : {"A-CAM DAY 2", "NIKONIAN", "Wedding B-cam"})
        EXPECT_FALSE(CardFingerprinter::isFactoryLabel(QString::fromUtf8(redact))) << redact;
    EXPECT_EQ(CardFingerprinter::volume(volume("EOS_DIGITAL")).label, QStringLiteral("EOS_DIGITAL"));
    // 12 GB lies halfway between 8 and 16 and goes to the lower bucket. An unknown size also
    // reports 8.
    EXPECT_EQ(CardFingerprinter::sizeBucketGB(12000000000LL), 8);
    EXPECT_EQ(CardFingerprinter::sizeBucketGB(3000000000000LL), 2048);
    EXPECT_EQ(CardFingerprinter::sizeBucketGB(std::nullopt), 8);
    EXPECT_FALSE(CardFingerprinter::isNonFactoryPath("A001_C003_0101XY"));
    EXPECT_TRUE(CardFingerprinter::isNonFactoryPath("Interviews_and_Broll"));
    EXPECT_TRUE(CardFingerprinter::isNonFactoryPath(QString::fromUtf8("M\u00fcller.cards")));
}

TEST(CardFingerprints, EntryCapAndSizes)
{
    QTemporaryDir dir;
    const QString card = dir.filePath("many");
    ASSERT_TRUE(fx::buildManyFiles(card, "DCIM", 9, "JPG")); // 1 folder + 9 files = 10 entries
    // The folder M and its two files bring the total to 13 entries. A cap of 13 fits exactly and
    // is not a cut; 12 is.
    ASSERT_TRUE(fx::writeFile(card + "/M/a.mov", QByteArray(10, 'a')));
    ASSERT_TRUE(fx::writeFile(card + "/M/B.MOV", QByteArray(30, 'b')));
    EXPECT_FALSE(CardFingerprinter::fingerprint(card, "", "", "", {}, volume("x"), 13).truncated);
    const auto cut = CardFingerprinter::fingerprint(card, "", "", "", {}, volume("x"), 12);
    EXPECT_TRUE(cut.truncated);
    const auto whole = CardFingerprinter::fingerprint(card, "", "", "", {}, volume("x"));
    ASSERT_EQ(whole.classes.size(), 2u);
    // a.mov and B.MOV fall into one class, since extensions are compared without regard to case.
    EXPECT_EQ(whole.classes[1].ext, QStringLiteral("MOV"));
    EXPECT_EQ(whole.classes[1].count, 2);
    EXPECT_EQ(whole.classes[1].bytesMin, 10);
    // With two sizes, 10 and 30, the median is the upper one, not the mean of 20.
    EXPECT_EQ(whole.classes[1].bytesMedian, 30);
    ASSERT_TRUE(whole.classes[1].container);
    EXPECT_EQ(whole.classes[1].container->major, QStringLiteral("62626262")); // B.MOV comes first in code-point order
}

// A capture bundle's listing and cuts, with small limits so the head/tail
// rules show on small files.
TEST(CardCaptures, BundleListingCutsAndLimits)
{
    QTemporaryDir dir;
    const QString card = dir.filePath("card");
    // Different bytes in the two halves show whether an excerpt came from the start or the end of
    // the file.
    ASSERT_TRUE(fx::writeFile(card + "/CLIP/C0001.MP4", QByteArray(100, 'a') + QByteArray(100, 'z')));
    ASSERT_TRUE(fx::writeFile(card + "/CLIP/C0002.mp4", QByteArray(50, 'b')));
    ASSERT_TRUE(fx::writeFile(card + "/CLIP/C0001M01.XML", QByteArray(40, 'x')));
    ASSERT_TRUE(fx::writeFile(card + "/CLIP/BIG.XML", QByteArray(70, 'y')));
    ASSERT_TRUE(fx::writeFile(card + "/info.json", QByteArray(30, 'j')));
    ASSERT_TRUE(fx::writeFile(card + "/notes.TXT", QByteArray(500, 't')));
    ASSERT_TRUE(fx::writeFile(card + "/EMPTY/zero.bin", QByteArray()));
    ASSERT_TRUE(fx::writeFile(card + "/.Trashes/501/old.mov", QByteArray(10, 'o')));
    ASSERT_TRUE(fx::writeFile(dir.filePath("outside/keys.xml"), "private key"));
    ASSERT_TRUE(fx::makeSymlink(dir.filePath("outside/keys.xml"), card + "/CLIP/C0003M01.XML"));
    ASSERT_TRUE(fx::makeSymlink(dir.filePath("outside"), card + "/HOME"));
    ASSERT_TRUE(fx::makeFifo(card + "/CLIP/pipe.xml"));

    CardCapture::Caps caps;
    // At 60 bytes per metadata file, C0001M01.XML (40) and info.json (30) are copied whole, while
    // BIG.XML (70) is too large. It gets an excerpt instead: the first 16 and last 8 bytes, like
    // the 200-byte MP4.
    caps.metadataFileMax = 60, caps.metadataTotalMax = 1000, caps.excerptHead = 16, caps.excerptTail = 8;
    caps.wholeFileBelow = 64, caps.totalMax = 10000;
    const CardFingerprint fp = CardFingerprinter::fingerprint(card, "", "", "", {}, volume("x"));
    auto bundle = CardCapture::capture(card, dir.filePath("bundle"), fp, caps);
    ASSERT_TRUE(bundle) << bundle.error().message.toStdString();
    const QString listing = bundleListing(bundle->folder);
    std::cout << listing.toStdString() << "\n" << readAll(bundle->folder + "/capture.json").toStdString() << "\n";
    ::testing::Test::RecordProperty("bundle", listing.toStdString());

    // source.txt holds the card-relative path of the excerpted file: "CLIP/C0001.MP4" is 14
    // characters and "CLIP/BIG.XML" is 12. The empty file has a source.txt but no head or tail.
    // notes.TXT is in the listing alone, and the three sizes that vary are filled in from disk.
    EXPECT_EQ(listing, QStringLiteral("capture.json  %1\n"
                                      "excerpts/CLIP__MP4/head.bin  16\n"
                                      "excerpts/CLIP__MP4/source.txt  14\n"
                                      "excerpts/CLIP__MP4/tail.bin  8\n"
                                      "excerpts/CLIP__XML/head.bin  16\n"
                                      "excerpts/CLIP__XML/source.txt  12\n"
                                      "excerpts/CLIP__XML/tail.bin  8\n"
                                      "excerpts/EMPTY__BIN/source.txt  14\n"
                                      "fingerprint.json  %2\n"
                                      "listing.tsv  %3\n"
                                      "meta/CLIP/C0001M01.XML  40\n"
                                      "meta/info.json  30")
                           .arg(QFileInfo(bundle->folder + "/capture.json").size())
                           .arg(QFileInfo(bundle->folder + "/fingerprint.json").size())
                           .arg(QFileInfo(bundle->folder + "/listing.tsv").size()));
    EXPECT_EQ(readAll(bundle->folder + "/excerpts/CLIP__MP4/head.bin"), QByteArray(16, 'a'));
    EXPECT_EQ(readAll(bundle->folder + "/excerpts/CLIP__MP4/tail.bin"), QByteArray(8, 'z'));
    const QByteArray tsv = readAll(bundle->folder + "/listing.tsv");
    // Line feeds separate the rows, so seven files give six of them.
    EXPECT_EQ(tsv.count('\n'), 6); // seven regular files, no final line feed
    EXPECT_FALSE(tsv.endsWith('\n'));
    // Rows are sorted by path, with tabs between the fields, so BIG.XML comes before the C files.
    EXPECT_TRUE(tsv.startsWith("CLIP/BIG.XML\t70\t"));
    EXPECT_FALSE(tsv.contains("pipe") || tsv.contains("C0003M01") || tsv.contains("HOME") || tsv.contains(".Trashes"));
    QDirIterator all(bundle->folder, QDir::Files, QDirIterator::Subdirectories);
    while (all.hasNext())
        EXPECT_FALSE(readAll(all.next()).contains("private key"));
    const auto& m = bundle->manifest;
    EXPECT_EQ(m.listingEntries, 7);
    EXPECT_EQ(m.metadataFiles, 2);
    // 40 + 30 bytes of copied metadata. The excerpt total below is 48, two classes of 16 + 8 each;
    // the empty file's class is not counted.
    EXPECT_EQ(m.metadataBytes, 70);
    EXPECT_EQ(m.excerptClasses, 2);
    EXPECT_EQ(m.excerptBytes, 48);
    EXPECT_EQ(m.truncatedBy, QStringList{"metadataFile"});
    EXPECT_EQ(m.fingerprintID, fp.profileID);
    auto decoded = CardCapture::Manifest::fromJson(nlohmann::json::parse(readAll(bundle->folder + "/capture.json").toStdString()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, m);
    // Pins the written form, including the spaces around the colon.
    EXPECT_TRUE(readAll(bundle->folder + "/capture.json").contains("\"captureVersion\" : \"CARDCAP1\""));

    // A second capture of the same card gets a fresh folder.
    auto again = CardCapture::capture(card, dir.filePath("bundle"), fp, caps);
    ASSERT_TRUE(again) << again.error().message.toStdString();
    // An existing bundle is not overwritten: the new folder gets " 2" added to its name. The equal
    // manifests show that the folder name does not enter them.
    EXPECT_EQ(again->folder, dir.filePath("bundle") + " 2");
    EXPECT_EQ(again->manifest, m);

    // Tight limits: the words say which limit cut the bundle.
    caps.metadataTotalMax = 35, caps.totalMax = 40;
    auto cut = CardCapture::capture(card, dir.filePath("cut"), fp, caps);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->manifest.truncatedBy, (QStringList{"metadataFile", "metadataTotal", "total"}));
    // info.json is not copied either, although its 30 bytes would fit under 35.
    EXPECT_EQ(cut->manifest.metadataFiles, 0); // C0001M01.XML (40) would pass 35
}

TEST(RedPreview, CompanionAndJpeg)
{
    QTemporaryDir dir;
    const QByteArray jpeg = QByteArray::fromHex("FFD8FFE0") + QByteArray(40, 'j');
    // The JPEG begins at byte 32, after the 12-byte mark and 20 zero bytes. Cutting the companion
    // at 32, as below, therefore leaves no picture.
    const QByteArray companion = "REDTHUMBNAIL" + QByteArray(20, '\0') + jpeg;
    ASSERT_TRUE(fx::writeFile(dir.filePath("A001_C002_0412XY.RTN"), companion));
    // The segment number "_001" is dropped to find the companion, so the parts of one clip share
    // it; the _002 part below finds the same picture.
    EXPECT_EQ(RedThumbnail::companionURL(dir.filePath("A001_C002_0412XY_001.R3D")), dir.filePath("A001_C002_0412XY.RTN"));
    ASSERT_TRUE(fx::writeFile(dir.filePath("A001_C002_0412XY.rtn"), companion));
    EXPECT_EQ(RedThumbnail::image(dir.filePath("A001_C002_0412XY_002.R3D")), jpeg);
    EXPECT_EQ(RedThumbnail::companionURL(dir.filePath("A001_TAKE.r3d")), std::nullopt);
    ASSERT_TRUE(fx::writeFile(dir.filePath("B001_C001_0101AB.RDC/B001_C001_0101AB.rtn"), companion));
    EXPECT_TRUE(RedThumbnail::companionURL(dir.filePath("B001_C001_0101AB.RDC/B001_C001_0101AB_001.R3D")));
    EXPECT_FALSE(RedThumbnail::companionURL(dir.filePath("clip.mov")));
    EXPECT_FALSE(RedThumbnail::extract(companion.left(32)));
    EXPECT_EQ(RedThumbnail::extract("REDTHUMBNAIL" + jpeg), jpeg);
    // The picture may start some way after the mark, but only within a limited stretch: a start at
    // 253 (12 + 241) is accepted, one at 300 (12 + 288) is not.
    EXPECT_TRUE(RedThumbnail::extract("REDTHUMBNAIL" + QByteArray(241, '\0') + jpeg)); // starts at 253
    EXPECT_FALSE(RedThumbnail::extract("REDTHUMBNAIL" + QByteArray(288, '\0') + jpeg)); // starts at 300
    // The mark must match exactly; a lower-case last letter is enough to refuse the file.
    EXPECT_FALSE(RedThumbnail::extract("REDTHUMBNAIl" + jpeg));
    ASSERT_TRUE(fx::makeSparseFile(dir.filePath("C.rtn"), RedThumbnail::maxCompanionBytes));
    EXPECT_FALSE(RedThumbnail::image(dir.filePath("C.r3d")));
    // A companion that is a link is not read.
    ASSERT_TRUE(fx::makeSymlink(dir.filePath("A001_C002_0412XY.rtn"), dir.filePath("D.rtn")));
    EXPECT_FALSE(RedThumbnail::image(dir.filePath("D.r3d")));
}
