/*
 * Checks how camera identities, video facts and format profiles are drawn from a list of files.
 * Tests write small files into a temporary folder and pass in reader functions that answer from
 * maps, so no real media is parsed, while sidecar XML is read from disk. The order of the list
 * matters to the camera checks, because a stage settles on its first matching file. The last tests
 * cover how that list is made, from a given list or by walking a folder.
 */
#include "history/FormatProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;

namespace {

class FormatProbeFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Creates missing folders and returns the full path. Failure is reported with EXPECT because
    // ASSERT can only leave a function that returns void.
    QString put(const QString& rel, const QByteArray& bytes = "x")
    {
        const QString path = dir.filePath(rel);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Stand-in readers that answer from tables and count their calls.
    FormatProbeTools tools()
    {
        FormatProbeTools t;
        // The maps are looked up when the reader is called, so a test must fill them before
        // probing. Keys are bare file names without folders, and a name with no entry counts as a
        // failed read.
        t.probe = [this](const QString& path) -> std::optional<nlohmann::json> {
            probed.append(QFileInfo(path).fileName());
            auto it = answers.find(QFileInfo(path).fileName());
            if (it == answers.end())
                return std::nullopt;
            return it->second;
        };
        t.stillTags = [this](const QString& path) -> std::optional<StillCameraTags> {
            auto it = stills.find(QFileInfo(path).fileName());
            if (it == stills.end())
                return std::nullopt;
            return it->second;
        };
        return t;
    }
    QTemporaryDir dir;
    std::map<QString, nlohmann::json> answers;
    std::map<QString, StillCameraTags> stills;
    QStringList probed;
};

// The doubled braces make nlohmann build objects; a single pair around a key and value would give
// a two-element array.
nlohmann::json tags(const nlohmann::json& t) { return {{"format", {{"tags", t}}}}; }

} // namespace

TEST_F(FormatProbeFiles, ContainerTagsOncePerExtension)
{
    // The tag keys mix upper and lower case and are still found. MP4 and mp4 count as one
    // extension, so P.MP4 stands for Q.mp4 as A.MOV does for B.MOV.
    answers["A.MOV"] = tags({{"Manufacturer", "Blackmagic Design"}, {"CAMERA_TYPE", "URSA"}, {"Camera_ID", "A12"}});
    answers["P.MP4"] = tags({{"com.apple.quicktime.make", "Apple"}, {"com.apple.quicktime.model", "iPhone 15"}});
    const QStringList files{put("A.MOV"), put("B.MOV"), put("P.MP4"), put("Q.mp4")};
    const auto cameras = FormatProbe::cameraIdentities(files, tools());
    EXPECT_EQ(probed, QStringList({"A.MOV", "P.MP4"}));
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0], (CameraIdentity{QStringLiteral("Blackmagic Design"), QStringLiteral("URSA"),
                                          QStringLiteral("A12"), std::nullopt, QStringLiteral("braw-tags")}));
    EXPECT_EQ(cameras[1].source, QStringLiteral("qt-tags"));
    EXPECT_FALSE(cameras[1].bodyID);
}

TEST_F(FormatProbeFiles, SidecarStagesReadOnlyTheirFirstFile)
{
    const QString sonyNoSerial = put("Sony/C0001M01.XML", "<Device modelName=\"ILME-FX6\"/>");
    const QString sony = put("Sony/C0002M01.XML", "<Device modelName=\"ILME-FX6\" serialNo=\"123\"/>");
    const QString notNews = put("X/other.xml", "<plain/>");
    const QString news = put("X/news.xml", "<newsMessage><infoSource role=\"isrol:origcont\"><name>Body9</name></infoSource>");
    const QString p2 = put("CONTENTS/CLIP/0001AB.XML", "<P2Main><ModelName> AJ-PX270 </ModelName></P2Main>");
    // The first Sony file has no serial number, so its stage ends without a camera even though the
    // second file has one. The news stage likewise stops at other.xml.
    EXPECT_TRUE(FormatProbe::cameraIdentities({sonyNoSerial, sony, notNews, news}, tools()).empty());
    // With the good files first, the stages report in the order Sony, news, P2. A P2 clip needs no
    // serial number, and the spaces around its model name are trimmed.
    const auto found = FormatProbe::cameraIdentities({sony, news, p2}, tools());
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], (CameraIdentity{QStringLiteral("Sony"), QStringLiteral("ILME-FX6"), QStringLiteral("123"),
                                        std::nullopt, QStringLiteral("sony-xml")}));
    EXPECT_EQ(found[1].bodyID, QStringLiteral("Body9"));
    EXPECT_EQ(found[2], (CameraIdentity{QStringLiteral("Panasonic"), QStringLiteral("AJ-PX270"), std::nullopt,
                                        std::nullopt, QStringLiteral("p2-xml")}));
    // An XDCAM sidecar in a "Clip" folder is the first XML in a CLIP folder:
    // the P2 stage reads it, finds no P2 clip and ends.
    const QString xdcam = put("XDROOT/Clip/C0003M01.XML", "<Device modelName=\"ILME-FX6\" serialNo=\"123\"/>");
    EXPECT_EQ(FormatProbe::cameraIdentities({xdcam, p2}, tools()).size(), 1u);
}

TEST_F(FormatProbeFiles, SidecarReadIsCappedAndRegularOnly)
{
    // A serial number beyond the size cap is never seen.
    QByteArray huge(FormatProbe::xmlByteCap, ' ');
    huge.append("<Device modelName=\"X\" serialNo=\"1\"/>");
    EXPECT_TRUE(FormatProbe::cameraIdentities({put("C0001M01.XML", huge)}, tools()).empty());
    const QString fifo = dir.filePath("C0009M01.XML");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0644), 0);
    EXPECT_TRUE(FormatProbe::cameraIdentities({fifo}, tools()).empty()); // returns, never waits for a writer
}

TEST_F(FormatProbeFiles, FirstStillOnly)
{
    stills["A.JPG"] = StillCameraTags{QStringLiteral("Canon"), QStringLiteral("Canon EOS R5"), std::nullopt};
    stills["B.JPG"] = StillCameraTags{QStringLiteral("Nikon"), QStringLiteral("Z9"), QStringLiteral("3001")};
    // A.JPG comes first and has no serial number, so the result is exif-model-only and the serial
    // of B.JPG is not used.
    auto cameras = FormatProbe::cameraIdentities({put("A.JPG"), put("B.JPG")}, tools());
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].source, QStringLiteral("exif-model-only"));
    cameras = FormatProbe::cameraIdentities({put("B.JPG")}, tools());
    EXPECT_EQ(cameras[0].source, QStringLiteral("exif"));
}

TEST(FormatProbeFacts, VideoStreamFacts)
{
    // The audio stream is skipped. 24000/1001 gives 23.976, and the 10 in yuv422p10le gives the
    // bit depth. A field_order of unknown counts as interlaced, while a stream without the key, as
    // in the next case, does not.
    auto facts = FormatProbe::videoFacts(nlohmann::json::parse(R"({"streams":[{"codec_type":"audio"},
        {"codec_type":"video","codec_name":"prores","height":2160,"avg_frame_rate":"24000/1001",
         "pix_fmt":"yuv422p10le","field_order":"unknown"}]})"));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->codec, QStringLiteral("prores"));
    EXPECT_NEAR(*facts->fps, 23.976, 0.001);
    EXPECT_EQ(facts->bitDepth, 10);
    EXPECT_TRUE(facts->interlaced);
    // 0/0 yields no rate instead of a division by zero, a pixel format without a depth suffix
    // means 8 bits, and a missing codec name becomes a question mark.
    facts = FormatProbe::videoFacts(nlohmann::json::parse(
        R"({"streams":[{"codec_type":"video","avg_frame_rate":"0/0","pix_fmt":"yuv420p"}]})"));
    EXPECT_FALSE(facts->fps);
    EXPECT_EQ(facts->bitDepth, 8);
    EXPECT_FALSE(facts->interlaced);
    EXPECT_EQ(facts->codec, QStringLiteral("?"));
    // A rate must be a fraction: a plain 25 is not read. Without a pixel format the depth stays
    // unset and does not fall back to 8.
    facts = FormatProbe::videoFacts(nlohmann::json::parse(R"({"streams":[{"codec_type":"video","avg_frame_rate":"25"}]})"));
    EXPECT_FALSE(facts->fps);
    EXPECT_FALSE(facts->bitDepth);
    EXPECT_FALSE(FormatProbe::videoFacts(nlohmann::json::parse(R"({"streams":[]})")));
}

TEST_F(FormatProbeFiles, ProfilesByExtensionLargestFirst)
{
    answers["A.MOV"] = {{"streams", {{{"codec_type", "video"}, {"codec_name", "h264"}, {"height", 1080},
                                      {"avg_frame_rate", "25/1"}}}}};
    const QStringList files{put("A.MOV", QByteArray(100, 'a')), put("B.mov", QByteArray(100, 'b')),
                            put("S.MP4", QByteArray(10, 's')), put("P.JPG", QByteArray(300, 'p')), put("README")};
    // Sorted by total bytes: jpg 300, mov 100 + 100 = 200, mp4 10. README has no extension and
    // gets no profile. Only A.MOV has an answer, so its facts stand for B.mov too; a height of
    // 1080 becomes HD, and the missing field_order gives p.
    const auto profiles = FormatProbe::formatProfiles(files, tools());
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_EQ(profiles[0].container, QStringLiteral("jpg"));
    EXPECT_FALSE(profiles[0].codec);
    EXPECT_EQ(profiles[1], (FormatProfile{QStringLiteral("mov"), QStringLiteral("h264"), QStringLiteral("HD"), 25.0,
                                          std::nullopt, QStringLiteral("p"), 2, 200}));
    EXPECT_EQ(profiles[2].container, QStringLiteral("mp4"));
    EXPECT_FALSE(profiles[2].codec); // its probe failed
}

TEST_F(FormatProbeFiles, SourceFilesNeverFollowLinks)
{
    put("card/A.MOV");
    put("outside/secret.mov");
    ASSERT_EQ(::symlink(dir.filePath("outside").toLocal8Bit().constData(), dir.filePath("card/LINK").toLocal8Bit().constData()), 0);
    auto files = FormatProbe::sourceFiles(dir.filePath("card"), std::nullopt);
    ASSERT_TRUE(files);
    EXPECT_EQ(*files, QStringList({dir.filePath("card/A.MOV")}));
    // A given list comes back unchanged. A missing folder, or neither source, gives no list at all
    // rather than an empty one.
    EXPECT_EQ(FormatProbe::sourceFiles(std::nullopt, QStringList({"/x/y.mov"})), QStringList({"/x/y.mov"}));
    EXPECT_FALSE(FormatProbe::sourceFiles(dir.filePath("missing"), std::nullopt));
    EXPECT_FALSE(FormatProbe::sourceFiles(std::nullopt, std::nullopt));
}

TEST_F(FormatProbeFiles, SourceCardFiles)
{
    EXPECT_FALSE(FormatProbe::sourceFiles(static_cast<const SourceCard*>(nullptr)));
    SourceCard drop;
    // The card's own list wins over rootURL, which points to a folder that was not created.
    drop.sourceFiles = QStringList({put("D/A.MOV", QByteArray(5, 'a'))});
    drop.rootURL = dir.filePath("elsewhere");
    EXPECT_EQ(FormatProbe::sourceFiles(&drop), drop.sourceFiles);
    EXPECT_EQ(FormatProbe::formatProfiles(&drop, tools()).size(), 1u);
    SourceCard empty;
    empty.rootURL = dir.filePath("nothing-here");
    EXPECT_TRUE(FormatProbe::cameras(&empty, tools()).empty());
}

TEST_F(FormatProbeFiles, WalkStopsAtTwentyThousandFiles)
{
    const QString root = dir.filePath("many");
    ASSERT_TRUE(QDir().mkpath(root + "/a"));
    // Makes five files more than the cap. Each descriptor is closed at once, so the loop does not
    // run into the process limit on open files.
    for (int i = 0; i < 20005; ++i) {
        const QByteArray name = (root + QStringLiteral("/a/f%1.mov").arg(i)).toLocal8Bit();
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // Reaching the cap shortens the list; it does not make the call fail.
    auto files = FormatProbe::sourceFiles(root, std::nullopt);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->size(), FormatProbe::fileCap);
}
