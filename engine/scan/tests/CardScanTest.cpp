/*
 * Builds small cards and folders in a temporary directory, runs SourceScan::scan on them and
 * checks the SourceCard that comes back. The ScanEnvironment argument decides how much of the real
 * machine takes part: most tests start from the quiet environment and replace its volume function,
 * while the generated cards use the standard one with the volume blanked out. CaptureTime and
 * AudioTakeGrouper are then run on the same files, so the scan's roles and paths are checked
 * together with the code that consumes them. Tests that need generated media skip themselves when
 * the tools are absent.
 */
#include "scan/SourceScan.h"

#include "CardFixtures.h"
#include "ScanTestSupport.h"
#include "recognition/AudioTakeGrouper.h"
#include "recognition/CaptureTime.h"

#include "foundation/TextRules.h"

#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

using namespace tolvane;
namespace fx = tolvane::fixtures;

namespace {

// Gives each test its own directory, which QTemporaryDir deletes with the fixture, so files from
// one test cannot turn up in another's walk.
class CardScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test builds files
        // under an invalid path.
        ASSERT_TRUE(dir.isValid());
        // The cache belongs to CaptureTime and not to the fixture, so it would outlive a test;
        // emptying it here makes stamps come from this test's files.
        CaptureTime::clearCache();
    }
    // Only joins the names and creates nothing on disk; the fixture builders or writeFile have to
    // make the file or folder.
    QString path(const QString& rel) const { return dir.filePath(rel); }
    // The card root is a volume root of the given facts.
    static ScanEnvironment volumeEnvironment(const QString& root, ScanVolume volume)
    {
        ScanEnvironment env = scantest::quietEnvironment();
        // The root has to be set before the lambda below copies the volume. That lambda ignores
        // its argument, so any path asked about is reported as lying on this one volume.
        volume.volumePath = root;
        env.volume = [volume](const QString&) { return std::optional<ScanVolume>(volume); };
        return env;
    }
    QTemporaryDir dir;
};

} // namespace

// Checks which names survive the walk and how the survivors are counted. Hidden names are not
// dropped as such: .camera_cfg stays, because only the listed clutter names and the "._" prefix
// are left out.
TEST_F(CardScan, ClutterLinksAndPipesAreLeftOut)
{
    if (!fx::haveMediaTools())
        GTEST_SKIP() << "ffmpeg is needed";
    const QString root = path("CLUTTER");
    ASSERT_TRUE(fx::buildClutterCard(root, path("outside")));
    QList<qint64> progress;
    const SourceCard card = SourceScan::scan(root, [&](qint64 n) { progress.append(n); }, {},
                                             scantest::quietEnvironment());
    scantest::print("clutter card", card);
    // The same visible name in two encodings: é is one code unit in form C and two in form D, so
    // the strings have 8 and 9 units. Both must come back unchanged; normalising during the walk
    // would merge two files into one. NOTES.txt and notes.txt check the same for case.
    const QString nfc = QStringLiteral("Caf\u00e9.srt").normalized(QString::NormalizationForm_C);
    const QString nfd = QStringLiteral("Caf\u00e9.srt").normalized(QString::NormalizationForm_D);
    QStringList expected{".camera_cfg", "A001.MOV.tolv", "CLIP/C0001.MP4", "CLIP/C0002.MP4", "NOTES.txt", "notes.txt", nfc, nfd};
    // Sorted in QString's own order, so the literal above can be written in any order.
    expected.sort();
    EXPECT_EQ(scantest::rels(card), expected);
    EXPECT_EQ(card.name, QStringLiteral("CLUTTER"));
    EXPECT_EQ(card.shape, SourceShape::folder);
    EXPECT_FALSE(card.isCameraMedia);
    EXPECT_EQ(scantest::names(card.clips), QStringList({"C0001.MP4", "C0002.MP4"}));
    EXPECT_EQ(card.srtCount, 2);
    // The two subtitle files are counted here as well as in srtCount: .camera_cfg, A001.MOV.tolv,
    // the two notes and the two .srt make 6. With the 2 clips that accounts for all 8 files.
    EXPECT_EQ(card.otherCount, 6);
    // Eight accepted files stay below progressEvery (500), so the callback is not called at all,
    // not even once at the end.
    EXPECT_TRUE(progress.isEmpty());
    EXPECT_EQ(card.identity, QStringList({"Unknown"}));
}

// Separates the totals, which cover all files, from the lists, which stop at listCap. 1200 stills
// and 3 movies make 1203 accepted files, so progress fires at 500 and 1000 and the next step,
// 1500, is not reached.
TEST_F(CardScan, CapsAndProgress)
{
    const QString root = path("MANY");
    ASSERT_TRUE(fx::buildManyFiles(root, QStringLiteral("DCIM/100"), 1200, QStringLiteral("JPG")));
    ASSERT_TRUE(fx::writeFile(root + "/A010.MOV") && fx::writeFile(root + "/a001.mov") && fx::writeFile(root + "/A002.MOV"));
    QList<qint64> progress;
    const SourceCard card = SourceScan::scan(root, [&](qint64 n) { progress.append(n); }, {},
                                             scantest::quietEnvironment());
    EXPECT_EQ(card.imageCount, 1200);
    EXPECT_EQ(card.imageURLs.size(), 500);
    EXPECT_EQ(card.imageClips.size(), 500u);
    // The size is not capped with the lists: all 1200 stills of 10 bytes count, 12000 bytes in
    // decimal gigabytes.
    EXPECT_DOUBLE_EQ(card.imageGB, 1200 * 10 / 1e9);
    EXPECT_EQ(progress, QList<qint64>({500, 1000}));
    // The order ignores case: a001 comes before A002, whereas a plain code-point sort would put
    // the lower-case name last.
    EXPECT_EQ(scantest::names(card.clips), QStringList({"a001.mov", "A002.MOV", "A010.MOV"}));
    // Stills keep walk order in the URL list; their clips are sorted.
    QStringList sortedNames = scantest::names(card.imageClips);
    EXPECT_TRUE(std::is_sorted(sortedNames.begin(), sortedNames.end(), TextRules::finderLess));
    // Collects the first 500 images of the walk to show that the cap keeps the earliest ones met,
    // not the first 500 of a sorted list.
    QStringList walkNames;
    for (const auto& w : card.walked)
        if (w.role == FileRole::image && walkNames.size() < 500)
            walkNames.append(w.url);
    EXPECT_EQ(card.imageURLs, walkNames);

    // Refusing from the first call gives an empty card, yet one whose name and timing are still
    // filled in, so callers can show a stopped scan.
    const SourceCard stopped = SourceScan::scan(root, {}, [] { return false; }, scantest::quietEnvironment());
    EXPECT_TRUE(stopped.walked.empty());
    EXPECT_TRUE(stopped.clips.empty());
    EXPECT_EQ(stopped.name, QStringLiteral("MANY"));
    EXPECT_TRUE(stopped.scanTiming.has_value());
}

// Sound files raise both audioCount and otherCount, but their bytes go to audioGB alone. Adding
// the two sizes therefore counts no byte twice, while adding the two counts would.
TEST_F(CardScan, AudioCountsAsOtherWithoutItsBytes)
{
    const QString root = path("REC");
    for (const char* name : {"A.WAV", "B.WAV", "C.WAV"})
        ASSERT_TRUE(fx::makeWave(root + "/" + name));
    const SourceCard card = SourceScan::scan(root, {}, {}, scantest::quietEnvironment());
    EXPECT_EQ(card.audioCount, 3);
    EXPECT_EQ(card.otherCount, 3);
    EXPECT_DOUBLE_EQ(card.otherGB, 0);
    EXPECT_GT(card.audioGB, 0);
}

// Covers the words derived from the volume, and when a folder may borrow the volume's UUID.
TEST_F(CardScan, VolumeWords)
{
    const QString dcim = path("DCIMCARD");
    ASSERT_TRUE(fx::makeFolder(dcim + "/DCIM/100CANON"));
    // 999.6 decimal gigabytes round to 1000 but stay in GB, since the total is below 10^12 bytes.
    // The fixed volume further down has 1000.2 GB, which is over that line and reads "1 TB".
    ScanVolume removable{{}, QStringLiteral("1234-ABCD"), qint64(999600000000), QStringLiteral("ExFAT"), true};
    SourceCard card = SourceScan::scan(dcim, {}, {}, volumeEnvironment(dcim, removable));
    EXPECT_EQ(card.shape, SourceShape::card);
    EXPECT_TRUE(card.isCameraMedia);
    EXPECT_EQ(card.identity, QStringList({"Unknown", "1000 GB card", "ExFAT"}));
    EXPECT_EQ(card.cardID, QStringLiteral("1234-ABCD"));

    ScanVolume fixed = removable;
    // The same DCIM layout on a fixed disk is no longer camera media, and the size word changes
    // from "card" to "drive".
    fixed.removable = false;
    fixed.totalBytes = qint64(1000200000000);
    card = SourceScan::scan(dcim, {}, {}, volumeEnvironment(dcim, fixed));
    EXPECT_FALSE(card.isCameraMedia);
    EXPECT_EQ(card.identity, QStringList({"Unknown", "1 TB drive", "ExFAT"}));

    // A folder inside a recognised camera volume takes the volume's UUID.
    const QString xd = path("XD");
    ASSERT_TRUE(fx::buildXdcamCard(xd, 1));
    ScanEnvironment inside = scantest::quietEnvironment();
    inside.volume = [xd](const QString&) {
        return std::optional<ScanVolume>(ScanVolume{xd, QStringLiteral("VOL-UUID"), qint64(64000000000), {}, true});
    };
    card = SourceScan::scan(xd + "/XDROOT", {}, {}, inside);
    EXPECT_EQ(card.shape, SourceShape::folder);
    EXPECT_EQ(card.cardID, QStringLiteral("VOL-UUID"));
    // A folder gets no size word although the volume reports its total bytes; only the camera
    // entry remains.
    EXPECT_EQ(card.identity.size(), 1);
    // Now the reported volume root is the DCIM folder itself, which holds nothing but 100CANON.
    // That is not a recognised camera layout, so the UUID must not be passed on.
    inside.volume = [dcim](const QString&) {
        return std::optional<ScanVolume>(ScanVolume{dcim + "/DCIM", QStringLiteral("X"), {}, {}, true});
    };
    EXPECT_FALSE(SourceScan::scan(dcim + "/DCIM/100CANON", {}, {}, inside).cardID);
}

// Runs the real probes over four generated cards and checks camera names, file roles and the
// source each capture time is taken from.
TEST_F(CardScan, GeneratedCardsAsAPersonExpects)
{
    if (!fx::haveMediaTools())
        GTEST_SKIP() << "ffmpeg, ffprobe and exiv2 are needed";
    ScanEnvironment env = ScanEnvironment::standard();
    // Reporting no volume keeps the disk that holds the temporary directory from influencing the
    // result.
    env.volume = [](const QString&) { return std::optional<ScanVolume>(); };

    const QString stills = path("EOS");
    ASSERT_TRUE(fx::buildStillsCard(stills, 3));
    SourceCard card = SourceScan::scan(stills, {}, {}, env);
    scantest::print("stills card", card);
    EXPECT_EQ(card.identity.first(), QStringLiteral("Canon EOS R5"));
    EXPECT_EQ(card.cameraName, QStringLiteral("Canon EOS R5"));
    EXPECT_EQ(card.imageCount, 6);
    EXPECT_EQ(card.otherCount, 4); // three XMP and the CTG
    auto still = CaptureTime::stamp(stills + "/DCIM/100CANON/IMG_0001.JPG");
    ASSERT_TRUE(still);
    EXPECT_EQ(still->source, CaptureSource::exif);
    // The zone is given as an offset in seconds: 9 * 3600 is UTC+9.
    EXPECT_EQ(still->tz, QTimeZone(9 * 3600));

    const QString xd = path("FX6");
    ASSERT_TRUE(fx::buildXdcamCard(xd, 3));
    card = SourceScan::scan(xd, {}, {}, env);
    scantest::print("XDCAM card", card);
    EXPECT_EQ(card.cameraName, QStringLiteral("Sony ILME-FX6"));
    EXPECT_EQ(scantest::names(card.clips),
              QStringList({"C0001.MXF", "C0001S03.MXF", "C0002.MXF", "C0002S03.MXF", "C0003.MXF", "C0003S03.MXF"}));
    auto clip = CaptureTime::stamp(xd + "/XDROOT/Clip/C0002.MXF");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->source, CaptureSource::clipXML);
    // QDateTime compares instants, so this holds whatever zone the stamp carries.
    EXPECT_EQ(clip->date, QDateTime::fromString("2024-01-05T05:30:02Z", Qt::ISODate));
    const auto thumb = std::find_if(card.walked.begin(), card.walked.end(),
                                    [](const WalkedFile& w) { return w.rel.contains("THMBNL"); });
    ASSERT_NE(thumb, card.walked.end());
    EXPECT_EQ(thumb->role, FileRole::metadata);

    const QString arri = path("ARRI");
    ASSERT_TRUE(fx::buildArriCard(arri, 2));
    card = SourceScan::scan(arri, {}, {}, env);
    scantest::print("ARRI card", card);
    EXPECT_EQ(card.identity.first(), QStringLiteral("ARRI ALEXA Mini LF"));
    auto movie = CaptureTime::readStamp(arri + "/A001R1AB/A001C001_240105_R1AB.mov");
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->source, CaptureSource::container);

    const QString sound = path("MIXPRE");
    ASSERT_TRUE(fx::buildSoundCard(sound));
    card = SourceScan::scan(sound, {}, {}, env);
    scantest::print("sound card", card);
    EXPECT_EQ(card.audioCount, 8);
    // The grouper takes relative path and URL pairs, so the audio files are picked out of the walk
    // by role and handed over in walk order.
    std::vector<AudioTakeGrouper::SoundFile> audio;
    for (const auto& w : card.walked)
        if (w.role == FileRole::audio)
            audio.push_back({w.rel, w.url});
    const auto takes = AudioTakeGrouper::groupTakes(audio);
    ASSERT_EQ(takes.size(), 3u);
    // DAY 2 has to come before DAY 10, so numbers in folder names are compared by value; a plain
    // string sort would reverse the two.
    EXPECT_EQ(takes[0].originalDir, QStringLiteral("SOUND/DAY 2"));
    EXPECT_EQ(takes[0].originalName, QStringLiteral("101500"));
    EXPECT_EQ(takes[1].originalDir, QStringLiteral("SOUND/DAY 10"));
    EXPECT_EQ(takes[2].originalName, QStringLiteral("SCENE_04"));
    EXPECT_TRUE(takes[2].claimsDir);
    EXPECT_EQ(AudioTakeGrouper::bextOriginator(sound + "/LOOSE.WAV"), QStringLiteral("MixPre-6 II"));
    EXPECT_EQ(CaptureTime::stamp(sound + "/LOOSE.WAV")->source, CaptureSource::bext);
}

TEST_F(CardScan, StandardEnvironmentOnAPlainFolder)
{
    ASSERT_TRUE(fx::writeFile(path("plain/notes.txt")));
    // Only volume is set; the other two functions are empty, and calling an empty std::function
    // throws. The scan has to do without them: it still finds the one file and names the camera
    // "Unknown".
    ScanEnvironment partial;
    partial.volume = ScanEnvironment::standard().volume;
    const SourceCard card = SourceScan::scan(path("plain"), {}, {}, partial);
    EXPECT_EQ(card.shape, SourceShape::folder);
    EXPECT_FALSE(card.isCameraMedia);
    EXPECT_EQ(card.walked.size(), 1u);
    EXPECT_EQ(card.identity, QStringList({"Unknown"}));
}
