// Clipfolio's facts of one file: the rows made of ffprobe's report and of a
// photo's own properties, fed canned reports, and once more on files made
// here with ffmpeg and exiv2 and read through the real programs.
#include "app/well/ClipfolioFacts.h"

#include "foundation/ProcessRunner.h"
#include "recognition/FFmpegTools.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tolvane;
using namespace tolvane::app::well;
namespace Facts = tolvane::app::well::ClipfolioFacts;
using Json = nlohmann::json;

namespace {

// Checks how ffprobe's JSON and a photo's properties become titled sections of label and value
// rows. The small helpers pick titles, sections and rows out of a result, and most tests compare
// whole row lists, so order and omissions count as much as the text. The formatters come first on
// their own, then sections built from canned reports, then profile names from hand-made ICC bytes.
// Last, files made with ffmpeg and exiv2 go through the real programs, and a stub ffprobe that
// sleeps tests the time limit. Tests that look at grouped digits run under a fixed US English
// locale.
QStringList titles(const std::vector<InfoSection>& sections)
{
    QStringList out;
    for (const InfoSection& s : sections)
        out << s.title;
    return out;
}

// The pointer looks into the caller's vector, so that vector must stay alive while it is used.
// Null means no such section, which row() and labels() accept and some tests check for directly.
const InfoSection* section(const std::vector<InfoSection>& sections, const QString& title)
{
    for (const InfoSection& s : sections)
        if (s.title == title)
            return &s;
    return nullptr;
}

// A missing section and a missing label both give nullopt, so a comparison with the expected text
// fails with a message instead of reading through null. With a repeated label the first row
// counts.
std::optional<QString> row(const InfoSection* s, const QString& label)
{
    if (!s)
        return std::nullopt;
    for (const auto& [l, v] : s->rows)
        if (l == label)
            return v;
    return std::nullopt;
}

// A null section gives an empty list, so it cannot be told apart here from a section without rows.
QStringList labels(const InfoSection* s)
{
    QStringList out;
    if (s)
        for (const auto& [l, v] : s->rows)
            out << l;
    return out;
}

// Pins the default locale to US English, since grouped numbers follow it: 12345 is "12,345" here
// but would be written otherwise under, say, a German locale.
class EnglishLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A default-constructed QLocale is a copy of the current default, so it has to be taken
        // before the next line changes that default.
        before_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(before_); }

private:
    QLocale before_;
};

TEST(ClipfolioFormatters, NumbersClocksRatesAndDepths)
{
    struct NumberRow {
        Json value;
        std::optional<double> expected;
    };
    // A string counts only if the whole of it is a finite number: "-1e3" gives -1000, while a
    // space on either side, a trailing letter or "inf" gives nothing. The JSON values true and
    // null are not numbers either.
    for (const NumberRow& r : std::vector<NumberRow>{{3.5, 3.5},
                                                     {7, 7.0},
                                                     {"25.040", 25.04},
                                                     {"-1e3", -1000.0},
                                                     {" 25", std::nullopt},
                                                     {"25 ", std::nullopt},
                                                     {"25x", std::nullopt},
                                                     {"N/A", std::nullopt},
                                                     {"inf", std::nullopt},
                                                     {true, std::nullopt},
                                                     {nullptr, std::nullopt}}) {
        // Names the JSON value in a failure message, as the rows share one check.
        SCOPED_TRACE(r.value.dump());
        EXPECT_EQ(Facts::number(r.value), r.expected);
    }
    // 125.5 seconds are 2 minutes and 5.5 seconds. The hour appears only when there is one:
    // 3725.25 is 3600 + 120 + 5.25, hence 1:02:05.25, with the minutes then padded to two digits.
    EXPECT_EQ(Facts::clock(125.5), QStringLiteral("2:05.50"));
    EXPECT_EQ(Facts::clock(247.52), QStringLiteral("4:07.52"));
    EXPECT_EQ(Facts::clock(3725.25), QStringLiteral("1:02:05.25"));
    EXPECT_EQ(Facts::clock(3723.5), QStringLiteral("1:02:03.50"));
    // Values no clock can show give an empty string: too large, negative, infinite or not a
    // number.
    for (double nonsense : {1e300, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_EQ(Facts::clock(nonsense), QString()) << nonsense;
    // The duration parses as a finite number, but its clock text is empty, so the Duration row is
    // left out and Format stands alone. The section pointer looks into a temporary that lives
    // until the comparison is over.
    Json endless = Json::parse(R"({"format": {"format_long_name": "MPEG-TS", "duration": "1e300"}})");
    EXPECT_EQ(section(Facts::probeSections(endless, false), "CONTAINER")->rows,
              (std::vector<std::pair<QString, QString>>{{"Format", "MPEG-TS"}}));
    // From one million bits per second the rate is shown in Mb/s with one decimal; below that in
    // whole kb/s, so 800,400 becomes 800.
    EXPECT_EQ(Facts::bitrate(45'000'000), QStringLiteral("45.0 Mb/s"));
    EXPECT_EQ(Facts::bitrate(1'000'000), QStringLiteral("1.0 Mb/s"));
    EXPECT_EQ(Facts::bitrate(800'400), QStringLiteral("800 kb/s"));

    struct RateRow {
        Json stream;
        std::optional<QString> expected;
    };
    // The average rate is tried first and "0/0" falls back to r_frame_rate: 30000/1001 is 29.97.
    // Whole rates carry no decimals. A rate must be text with a slash and a denominator other than
    // zero, so "25", "25/0" and the bare number 25 give nothing.
    for (const RateRow& r : std::vector<RateRow>{
             {{{"avg_frame_rate", "0/0"}, {"r_frame_rate", "30000/1001"}}, QStringLiteral("29.97 fps")},
             {{{"avg_frame_rate", "24/1"}}, QStringLiteral("24 fps")},
             {{{"r_frame_rate", "48000/1001"}}, QStringLiteral("47.95 fps")},
             {{{"avg_frame_rate", "24000/1001"}}, QStringLiteral("23.98 fps")},
             {{{"avg_frame_rate", "25"}}, std::nullopt},
             {{{"avg_frame_rate", "25/0"}, {"r_frame_rate", 25}}, std::nullopt},
             {Json::object(), std::nullopt}}) {
        SCOPED_TRACE(r.stream.dump());
        EXPECT_EQ(Facts::frameRate(r.stream), r.expected);
    }

    // Only the two plain field orders are spelled out. A mixed order keeps its code in brackets,
    // and a word that is not known passes through unchanged.
    EXPECT_EQ(Facts::scanWord("progressive"), QStringLiteral("Progressive"));
    EXPECT_EQ(Facts::scanWord("tt"), QStringLiteral("Interlaced (top field first)"));
    EXPECT_EQ(Facts::scanWord("bb"), QStringLiteral("Interlaced (bottom field first)"));
    EXPECT_EQ(Facts::scanWord("tb"), QStringLiteral("Interlaced (tb)"));
    EXPECT_EQ(Facts::scanWord("unknown"), QStringLiteral("unknown"));

    // An explicit depth wins over the one in the format's name, so "10" turns yuv420p into 10-bit.
    // Without it the name decides: yuv422p10le is 10-bit and a name with no depth is taken as
    // 8-bit. gbrp12le has no chroma pattern to show, so the raw name leads and the depth follows.
    EXPECT_EQ(Facts::pixelFormat("yuv420p", std::nullopt), QStringLiteral("8-bit 4:2:0  (yuv420p)"));
    EXPECT_EQ(Facts::pixelFormat("yuv420p", QStringLiteral("10")), QStringLiteral("10-bit 4:2:0  (yuv420p)"));
    EXPECT_EQ(Facts::pixelFormat("yuv420p", QStringLiteral("8")), QStringLiteral("8-bit 4:2:0  (yuv420p)"));
    EXPECT_EQ(Facts::pixelFormat("yuv422p10le", std::nullopt), QStringLiteral("10-bit 4:2:2  (yuv422p10le)"));
    EXPECT_EQ(Facts::pixelFormat("gbrp12le", std::nullopt), QStringLiteral("gbrp12le  (12-bit)"));

    // s32 stands for both depths because FFmpeg also carries 24-bit samples in 32-bit ones.
    // Formats outside the table, such as dbl and s64, give no text.
    EXPECT_EQ(Facts::audioBitDepth("s16p"), QStringLiteral("16-bit"));
    EXPECT_EQ(Facts::audioBitDepth("s32p"), QStringLiteral("24/32-bit"));
    EXPECT_EQ(Facts::audioBitDepth("fltp"), QStringLiteral("32-bit float"));
    EXPECT_EQ(Facts::audioBitDepth("dbl"), std::nullopt);
    EXPECT_EQ(Facts::audioBitDepth("s64"), std::nullopt);
}

TEST_F(EnglishLocale, GroupedIntegersFollowTheLocale)
{
    EXPECT_EQ(Facts::grouped(12345), QStringLiteral("12,345"));
    EXPECT_EQ(Facts::grouped(7), QStringLiteral("7"));
}

// A QuickTime movie: one video stream, two sound streams, camera tags.
Json cameraMovie()
{
    // The values are picked to reach particular branches: a padded brand, an average rate of
    // "0/0", a raw sample depth of "0", and bit rates given once as text and once as a number. The
    // make stands under three different keys with three different values.
    return Json::parse(R"({
      "format": {"format_long_name": "QuickTime / MOV", "duration": "125.500000", "bit_rate": "45000000",
                 "nb_streams": 3,
                 "tags": {"major_brand": "qt  ", "creation_time": "2024-05-01T10:20:30.000000Z",
                          "com.apple.quicktime.make": "Apple", "Make": "Sony", "timecode": "01:00:00:00"}},
      "streams": [
        {"codec_type": "video", "codec_name": "h264", "profile": "High", "width": 1920, "height": 1080,
         "sample_aspect_ratio": "4:3", "avg_frame_rate": "0/0", "r_frame_rate": "30000/1001",
         "field_order": "progressive", "pix_fmt": "yuv420p", "color_primaries": "bt709",
         "color_space": "bt709", "bit_rate": "45000000", "nb_frames": "3762",
         "disposition": {"attached_pic": 0}, "tags": {"manufacturer": "Acme", "reel_name": "A001"}},
        {"codec_type": "audio", "codec_name": "pcm_s24le", "channels": 2, "channel_layout": "stereo",
         "sample_rate": "48000", "bits_per_raw_sample": "24", "bit_rate": "2304000"},
        {"codec_type": "audio", "codec_name": "aac", "channels": 1, "sample_rate": "44100",
         "bits_per_raw_sample": "0", "sample_fmt": "fltp", "bit_rate": 128000}
      ]})");
}

TEST_F(EnglishLocale, AMovieGivesContainerVideoEachSoundCameraAndTags)
{
    const auto sections = Facts::probeSections(cameraMovie(), false);
    // Two sound streams are numbered from 1; a single one is headed plain AUDIO, as the next test
    // shows.
    EXPECT_EQ(titles(sections), (QStringList{"CONTAINER", "VIDEO", "AUDIO 1", "AUDIO 2", "CAMERA", "TAGS"}));
    const InfoSection* container = section(sections, "CONTAINER");
    // The brand loses its padding, "qt  " to "qt", and 45000000 given as text is read like a
    // number.
    EXPECT_EQ(container->rows, (std::vector<std::pair<QString, QString>>{{"Format", "QuickTime / MOV"},
                                                                          {"Duration", "2:05.50"},
                                                                          {"Overall bitrate", "45.0 Mb/s"},
                                                                          {"Streams", "3"},
                                                                          {"Brand", "qt"}}));
    const InfoSection* video = section(sections, "VIDEO");
    // The timecode comes from the container's tags but is shown with the picture. Color joins just
    // the parts the report holds, here primaries and space. The frame count is grouped, which is
    // why this test needs the fixed locale.
    EXPECT_EQ(video->rows,
              (std::vector<std::pair<QString, QString>>{{"Codec", "H264  High"},
                                                        {"Resolution", "1920 \u00d7 1080  (SAR 4:3)"},
                                                        {"Frame rate", "29.97 fps"},
                                                        {"Scan", "Progressive"},
                                                        {"Pixel format", "8-bit 4:2:0  (yuv420p)"},
                                                        {"Color", "bt709 \u00b7 bt709"},
                                                        {"Bitrate", "45.0 Mb/s"},
                                                        {"Frames", "3,762"},
                                                        {"Timecode", "01:00:00:00"}}));
    const InfoSection* first = section(sections, "AUDIO 1");
    // Sound stays in kb/s even above a million: 2304000 / 1000 gives 2304, where bitrate() would
    // switch to Mb/s.
    EXPECT_EQ(first->rows, (std::vector<std::pair<QString, QString>>{{"Codec", "PCM_S24LE"},
                                                                      {"Channels", "2  (stereo)"},
                                                                      {"Sample rate", "48.0 kHz"},
                                                                      {"Bit depth", "24-bit"},
                                                                      {"Bitrate", "2304 kb/s"}}));
    const InfoSection* second = section(sections, "AUDIO 2");
    // A raw depth of "0" is no depth, so the sample format fltp decides.
    EXPECT_EQ(row(second, "Bit depth"), QStringLiteral("32-bit float"));
    EXPECT_EQ(row(second, "Sample rate"), QStringLiteral("44.1 kHz"));
    EXPECT_EQ(row(second, "Bitrate"), QStringLiteral("128 kb/s"));
    // The container's QuickTime make hides the container's "Make" and the
    // stream's "manufacturer".
    const InfoSection* camera = section(sections, "CAMERA");
    EXPECT_EQ(camera->rows, (std::vector<std::pair<QString, QString>>{{"Make", "Apple"}, {"Reel", "A001"}}));
    const InfoSection* tags = section(sections, "TAGS");
    // The T of the timestamp becomes two spaces and the Z becomes UTC, while the fraction stays.
    // Brand, timecode and the camera keys already have rows in other sections and are not repeated
    // here.
    EXPECT_EQ(tags->rows, (std::vector<std::pair<QString, QString>>{{"Recorded", "2024-05-01  10:20:30.000000 UTC"}}));
}

TEST(ClipfolioProbeFacts, CoverArtStillsAndBrokenReportsMakeNoVideo)
{
    // attached_pic marks the picture stream as cover art, which is why a music file gets no VIDEO
    // section although ffprobe lists a video stream.
    const Json music = Json::parse(R"({"format": {"nb_streams": 2}, "streams": [
        {"codec_type": "video", "codec_name": "mjpeg", "width": 600, "height": 600, "disposition": {"attached_pic": 1}},
        {"codec_type": "audio", "codec_name": "mp3", "channels": 2, "sample_fmt": "s16p"}]})");
    const auto sections = Facts::probeSections(music, false);
    EXPECT_EQ(titles(sections), (QStringList{"CONTAINER", "AUDIO"}));
    EXPECT_EQ(row(section(sections, "AUDIO"), "Bit depth"), QStringLiteral("16-bit"));
    // Rows appear only for what the stream states: this one has no sample rate and no bit rate.
    EXPECT_EQ(labels(section(sections, "AUDIO")), (QStringList{"Codec", "Channels", "Bit depth"}));

    // A still: ffprobe's video stream is left to the photo's own facts.
    EXPECT_EQ(titles(Facts::probeSections(cameraMovie(), true)),
              (QStringList{"CONTAINER", "AUDIO 1", "AUDIO 2", "CAMERA", "TAGS"}));

    // Members of the wrong type: nothing fails, empty sections are left out,
    // VIDEO keeps its codec row.
    for (const char* report : {R"([1,2])", R"({"format": [], "streams": {}})", R"({"streams": "x"})",
                               R"({"format": {"duration": "abc", "nb_streams": "3"}})"})
        EXPECT_TRUE(Facts::probeSections(Json::parse(report), false).empty()) << report;
    // The codec name is the number 5 instead of text, so the row shows a question mark.
    const auto bare = Facts::probeSections(Json::parse(R"({"streams": [{"codec_type": "video", "codec_name": 5}]})"),
                                           false);
    // Must stop the test on failure, since the next line takes the first element.
    ASSERT_EQ(titles(bare), QStringList{"VIDEO"});
    EXPECT_EQ(bare[0].rows, (std::vector<std::pair<QString, QString>>{{"Codec", "?"}}));
}

TEST(ClipfolioProbeFacts, CameraTagsCollapseByCaseAndTheFirstKeyOfALabelWins)
{
    // "Make" and "make" count as one key, and "manufacturer" yields to them as a later key for the
    // same label. An empty camera_id does not claim its label, so the QuickTime identifier fills
    // Camera ID. Tags of a data stream count too: the model and the letter come from there.
    const Json report = Json::parse(R"({"format": {"tags": {"Make": "Sony", "make": "Sony",
        "manufacturer": "Other", "Camera_Type": "FX6", "camera_id": "", "com.apple.quicktime.camera.identifier": "Back"}},
        "streams": [{"codec_type": "data", "tags": {"model": "Late", "camera_number": "B"}}]})");
    // Held in a named variable because the section pointer below looks into it.
    const auto sections = Facts::probeSections(report, false);
    const auto camera = section(sections, "CAMERA");
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->rows, (std::vector<std::pair<QString, QString>>{
                                {"Make", "Sony"}, {"Model", "Late"}, {"Camera letter", "B"}, {"Camera ID", "Back"}}));
}

TEST(ClipfolioProbeFacts, TagsShowAtMostTenInKeyOrderCutToEightyCharacters)
{
    // nlohmann's default object sorts its keys, so the order in which they are added here has no
    // effect on the result.
    Json tags = Json::object();
    tags["encoder"] = "Lavf59";
    tags["creation_time"] = "2024-05-01T10:20:30Z";
    tags["major_brand"] = "qt";
    tags["com.apple.quicktime.author"] = "hidden";
    tags["reel_name"] = "camera key, not a tag";
    tags["empty"] = "";
    // Neither this number nor the empty text above becomes a row: a tag needs text to show.
    tags["number"] = 5;
    tags["reel_name_2"] = std::string(200, 'x');
    // Fifteen plain tags, a to o, are more than the list can hold.
    for (char c = 'a'; c <= 'o'; ++c)
        tags[std::string("plain_") + c] = std::string(1, c);
    // The doubled braces matter: nlohmann makes an object from a list of pairs that each begin
    // with a string, while a single pair in one set of braces would become an array.
    const Json report{{"format", {{"tags", tags}}}};
    const auto sections = Facts::probeSections(report, false);
    const InfoSection* s = section(sections, "TAGS");
    ASSERT_TRUE(s);
    // Encoder and Recorded lead, outside the key order, and count towards the ten. That leaves
    // eight places, so plain_a to plain_h show, and plain_i to plain_o and reel_name_2 fall off
    // the end.
    EXPECT_EQ(labels(s), (QStringList{"Encoder", "Recorded", "Plain A", "Plain B", "Plain C", "Plain D", "Plain E",
                                      "Plain F", "Plain G", "Plain H"}));
    EXPECT_EQ(row(s, "Recorded"), QStringLiteral("2024-05-01  10:20:30 UTC"));

    // With just two tags the long one is no longer crowded out, so its cut from 200 to 80
    // characters can be seen. Labels turn underscores into spaces and capitalize each word, with
    // the other letters lowered: Custom_KEY becomes Custom Key.
    const Json few{{"format", {{"tags", {{"reel_name_2", std::string(200, 'x')}, {"Custom_KEY", "v"}}}}}};
    const auto fewSections = Facts::probeSections(few, false);
    const InfoSection* t = section(fewSections, "TAGS");
    ASSERT_TRUE(t);
    EXPECT_EQ(labels(t), (QStringList{"Custom Key", "Reel Name 2"}));
    EXPECT_EQ(row(t, "Reel Name 2")->size(), 80);
}

TEST(ClipfolioImageFacts, ExposureRowsAndTheirOmissions)
{
    PhotoFacts photo;
    photo.hasTiff = photo.hasExif = true;
    photo.make = QStringLiteral("Canon");
    photo.model = QStringLiteral("EOS R5");
    photo.exposureTime = 1.0 / 250;
    photo.fNumber = 2.8;
    photo.iso = QStringLiteral("400");
    photo.focalLength = 24;
    photo.focalLength35mm = 36;
    // A bias of zero is left out of the rows, while a white balance of zero is a real value and
    // reads Auto.
    photo.exposureBias = 0;
    photo.whiteBalance = 0;
    photo.dateTimeOriginal = QStringLiteral("2024:05:01 10:20:30");
    photo.profileName = QStringLiteral("sRGB IEC61966-2.1");
    Facts::ImageHeader header{6000, 4000, 8, QStringLiteral("RGB")};
    const auto sections = Facts::imageSections(header, photo);
    ASSERT_EQ(titles(sections), (QStringList{"IMAGE", "CAMERA \u00b7 EXIF"}));
    // 6000 × 4000 is 24,000,000 pixels, hence 24.0 MP. The profile name comes from the photo's
    // facts, not the header, yet is shown with the image.
    EXPECT_EQ(sections[0].rows, (std::vector<std::pair<QString, QString>>{
                                    {"Dimensions", "6000 \u00d7 4000  (24.0 MP)"},
                                    {"Bit depth", "8-bit"},
                                    {"Color model", "RGB"},
                                    {"Color profile", "sRGB IEC61966-2.1"}}));
    // The exposure time of 0.004 s is shown as the fraction 1/250. The 35 mm length is added in
    // brackets because it differs from the real one.
    EXPECT_EQ(sections[1].rows, (std::vector<std::pair<QString, QString>>{{"Make", "Canon"},
                                                                           {"Model", "EOS R5"},
                                                                           {"Shutter", "1/250s"},
                                                                           {"Aperture", "f/2.8"},
                                                                           {"ISO", "400"},
                                                                           {"Focal length", "24mm  (36mm equiv.)"},
                                                                           {"White balance", "Auto"},
                                                                           {"Taken", "2024:05:01 10:20:30"}}));

    // Below one second the time is turned over and rounded: 1 / 0.3 is 3.33, hence 1/3s. From one
    // second on it is written with one decimal. Zero, negative times and times too small for a
    // sensible fraction give no row.
    for (const auto& [t, expected] : std::vector<std::pair<double, std::optional<QString>>>{
             {0.3, "1/3s"}, {1.5, "1.5s"}, {1.0, "1.0s"}, {0.0, std::nullopt}, {-2, std::nullopt}, {1e-300, std::nullopt}})
        EXPECT_EQ(Facts::shutter(t), expected) << t;

    // The lens of XMP's auxiliary schema stands in; an equal 35 mm focal
    // length adds nothing; a bias and a manual balance show.
    PhotoFacts other;
    other.auxLens = QStringLiteral("RF24-70mm F2.8 L");
    other.focalLength = 50;
    other.focalLength35mm = 50;
    // Two thirds of a stop round to 0.7, and a positive bias carries its sign.
    other.exposureBias = 2.0 / 3;
    other.whiteBalance = 1;
    // An empty header gives no IMAGE section, so the camera facts are the only one.
    const auto rows = Facts::imageSections({}, other);
    ASSERT_EQ(titles(rows), QStringList{"CAMERA \u00b7 EXIF"});
    EXPECT_EQ(rows[0].rows, (std::vector<std::pair<QString, QString>>{{"Lens", "RF24-70mm F2.8 L"},
                                                                       {"Focal length", "50mm"},
                                                                       {"Exposure bias", "+0.7 EV"},
                                                                       {"White balance", "Manual"}}));
    // A picture without EXIF: IMAGE alone; nothing at all: nothing.
    EXPECT_EQ(titles(Facts::imageSections(Facts::ImageHeader{64, 48, 8, QStringLiteral("RGB")}, PhotoFacts{})),
              QStringList{"IMAGE"});
    EXPECT_TRUE(Facts::imageSections(Facts::ImageHeader{}, std::nullopt).empty());
}

// ICC profiles store numbers with the high byte first. Each cast to char keeps the lowest eight
// bits of the shifted value, so 144 becomes the bytes 0, 0, 0, 0x90.
QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

// An ICC profile with one 'desc' tag holding body.
QByteArray iccWith(const QByteArray& body)
{
    // A blank header of 128 bytes comes first, then the tag count and one entry of signature,
    // offset and size. The body therefore starts at 128 + 4 + 12 = 144, the offset written into
    // the entry; another entry would move it.
    QByteArray profile(128, '\0');
    profile += be32(1) + QByteArray("desc") + be32(144) + be32(quint32(body.size()));
    profile += body;
    return profile;
}

TEST(ClipfolioImageFacts, ProfileNamesOfBothIccVersionsAndNothingForDamage)
{
    // The older text form: type, four reserved bytes, the length, then plain characters. "Display
    // P3" is exactly 10 characters, and the zeros after it are not part of the stated length.
    const QByteArray v2 = QByteArray("desc") + be32(0) + be32(10) + QByteArray("Display P3", 10) + QByteArray(2, '\0');
    EXPECT_EQ(ExifReader::iccDescription(iccWith(v2)), QStringLiteral("Display P3"));
    QByteArray utf16;
    // The newer form holds UTF-16 with the high byte first, so each character is split by hand:
    // nine characters make 18 bytes.
    for (QChar c : QStringLiteral("Adobe RGB"))
        utf16 += char(c.unicode() >> 8), utf16 += char(c.unicode() & 0xff);
    // One record of 12 bytes: language and country, text length, text offset. The offset counts
    // from the start of the tag, and the seven four-byte fields before the text make it 28.
    const QByteArray v4 = QByteArray("mluc") + be32(0) + be32(1) + be32(12) + QByteArray("enUS") +
                          be32(quint32(utf16.size())) + be32(28) + utf16;
    EXPECT_EQ(ExifReader::iccDescription(iccWith(v4)), QStringLiteral("Adobe RGB"));
    // In turn: no bytes at all; 131 bytes, one short of the header and tag count; a text claiming
    // 9999 characters; and a record claiming 400 bytes at offset 28, where the data ends.
    for (const QByteArray& damaged : {QByteArray(), QByteArray(131, 'x'), iccWith(QByteArray("desc") + be32(0) + be32(9999)),
                                      iccWith(QByteArray("mluc") + be32(0) + be32(1) + be32(12) + QByteArray("enUS")
                                              + be32(400) + be32(28))})
        EXPECT_EQ(ExifReader::iccDescription(damaged), std::nullopt);
    QByteArray lying = iccWith(v2);
    // Overwrites the tag count, right after the header, with 100000. The one real entry is still
    // intact, so this shows that an impossible count rejects the whole profile instead of being
    // read as far as it goes.
    lying.replace(128, 4, be32(100000));
    EXPECT_EQ(ExifReader::iccDescription(lying), std::nullopt);
}

// True only if the program ran and reported success. Callers assert on it, so a test stops before
// it reads a file that was never made.
bool run(const QString& program, const QStringList& arguments)
{
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    // Bounds a tool that hangs, so the test fails instead of blocking the run.
    request.timeout = std::chrono::seconds(60);
    const auto result = ProcessRunner::run(request);
    return result && result->succeeded();
}

// Adds a temporary folder and the real ffprobe to the fixed locale. Where ffmpeg is missing these
// tests are skipped, not failed.
class ClipfolioRealFiles : public EnglishLocale {
protected:
    void SetUp() override
    {
        // The base must run first, as it saves the locale that its TearDown puts back. GoogleTest
        // calls TearDown even when a test is skipped in SetUp.
        EnglishLocale::SetUp();
        if (!FFmpegTools::locate())
            GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    std::vector<InfoSection> gather(const QString& file) const
    {
        // Goes the whole way from a path to sections, with up to 20 seconds for the probe.
        return Facts::gatherSections(file, Facts::standardProbe(std::chrono::seconds(20), {}));
    }
    QTemporaryDir dir;
};

TEST_F(ClipfolioRealFiles, AMovieWithTwoSoundsReadThroughFfprobe)
{
    const QString movie = path("A001C003.MOV");
    // Three generated inputs, a picture and two tones, are cut to 2 seconds, and the explicit maps
    // keep both tones. Their codecs differ so that each AUDIO section has its own depth to check.
    // use_metadata_tags lets the MOV writer keep reel_name, which is not one of its standard tags;
    // without it the Reel row would be missing.
    ASSERT_TRUE(run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi",
                               "-i", "sine=sample_rate=48000", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "2",
                               "-map", "0:v", "-map", "1:a", "-map", "2:a", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                               "-preset", "ultrafast", "-c:a:0", "pcm_s24le", "-c:a:1", "aac", "-movflags",
                               "use_metadata_tags", "-metadata", "reel_name=A001", movie}));
    const auto sections = gather(movie);
    // Only the first five titles are fixed here; CAMERA is looked up by name further down, and
    // what else follows depends on the tags ffmpeg writes.
    EXPECT_EQ(titles(sections).mid(0, 5), (QStringList{"FILE", "CONTAINER", "VIDEO", "AUDIO 1", "AUDIO 2"}));
    const InfoSection* video = section(sections, "VIDEO");
    // Two spaces part the codec from its profile. The profile itself is the encoder's choice, so
    // only the start is compared.
    EXPECT_TRUE(row(video, "Codec").value_or(QString()).startsWith(QStringLiteral("H264  "))) << row(video, "Codec")->toStdString();
    EXPECT_EQ(row(video, "Resolution"), QStringLiteral("320 \u00d7 240"));
    EXPECT_EQ(row(video, "Frame rate"), QStringLiteral("25 fps"));
    EXPECT_EQ(row(video, "Pixel format"), QStringLiteral("8-bit 4:2:0  (yuv420p)"));
    // 25 frames a second for 2 seconds.
    EXPECT_EQ(row(video, "Frames"), QStringLiteral("50"));
    const InfoSection* pcm = section(sections, "AUDIO 1");
    EXPECT_EQ(row(pcm, "Codec"), QStringLiteral("PCM_S24LE"));
    EXPECT_EQ(row(pcm, "Sample rate"), QStringLiteral("48.0 kHz"));
    EXPECT_EQ(row(pcm, "Bit depth"), QStringLiteral("24-bit"));
    EXPECT_EQ(row(section(sections, "AUDIO 2"), "Bit depth"), QStringLiteral("32-bit float"));
    EXPECT_EQ(row(section(sections, "CONTAINER"), "Streams"), QStringLiteral("3"));
    // Only the whole seconds are compared, as encoded sound may run slightly past the picture.
    EXPECT_TRUE(row(section(sections, "CONTAINER"), "Duration").value_or(QString()).startsWith(QStringLiteral("0:02.")));
    EXPECT_EQ(row(section(sections, "CAMERA"), "Reel"), QStringLiteral("A001"));

    const InfoSection* file = section(sections, "FILE");
    EXPECT_EQ(labels(file), (QStringList{"Name", "Where", "Size", "Created", "Modified", "Volume", "Kind"}));
    EXPECT_EQ(row(file, "Name"), QStringLiteral("A001C003.MOV"));
    EXPECT_EQ(row(file, "Where"), dir.path());
    const QString size = *row(file, "Size");
    // The file's size varies with the ffmpeg build, so the expected byte count is taken from the
    // file itself and grouped under the same locale as the row.
    const QString bytes = QLocale().toString(QFileInfo(movie).size());
    EXPECT_TRUE(size.endsWith(QStringLiteral("  (") + bytes + QStringLiteral(" bytes)"))) << size.toStdString();
    // Makes sure the file has at least 1000 bytes; a smaller one would pass the check above
    // without testing any grouping.
    EXPECT_TRUE(bytes.contains(u',')) << "grouped in thousands";
    // The time itself cannot be known beforehand, so only the shape is checked: the length, and
    // two spaces after the ten characters of the date.
    EXPECT_EQ(row(file, "Modified")->size(), QStringLiteral("2024-05-01  10:20:30").size());
    EXPECT_EQ(row(file, "Modified")->mid(10, 2), QStringLiteral("  "));
}

TEST_F(ClipfolioRealFiles, ASoundFileAndAFileDisguisedAsAMovie)
{
    const QString wav = path("SOUND_01.WAV");
    ASSERT_TRUE(run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "1", "-ac",
                               "2", "-c:a", "pcm_s24le", wav}));
    const auto sound = gather(wav);
    EXPECT_EQ(titles(sound).mid(0, 3), (QStringList{"FILE", "CONTAINER", "AUDIO"}));
    // Only the count is compared, since the layout text behind it depends on what ffprobe reports.
    EXPECT_EQ(row(section(sound, "AUDIO"), "Channels").value_or(QString()).left(1), QStringLiteral("2"));
    EXPECT_EQ(row(section(sound, "AUDIO"), "Bit depth"), QStringLiteral("24-bit"));
    // 48000 samples × 2 channels × 24 bits are 2,304,000 bits a second.
    EXPECT_EQ(row(section(sound, "AUDIO"), "Bitrate"), QStringLiteral("2304 kb/s"));

    // A list of other files named like a movie is never followed: only the
    // file's own facts stand.
    const QString evil = path("C0001.MOV");
    QFile f(evil);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // (named relative to the list: ffconcat's safe mode refuses absolute paths
    // on its own, so only a relative name shows the whitelist at work)
    f.write(QStringLiteral("ffconcat version 1.0\nfile '%1'\n").arg(QFileInfo(wav).fileName()).toUtf8());
    // Closing writes out the buffered text, so the probe sees the full list.
    f.close();
    EXPECT_EQ(titles(gather(evil)), QStringList{"FILE"});
    // A file that is gone keeps the rows that need nothing read.
    const auto gone = gather(path("GONE.MOV"));
    ASSERT_EQ(titles(gone), QStringList{"FILE"});
    // Size, dates and volume need the file itself; name, folder and kind come from the path alone.
    EXPECT_EQ(labels(&gone[0]), (QStringList{"Name", "Where", "Kind"}));
}

TEST_F(ClipfolioRealFiles, APhotoTaggedWithExiv2GivesItsImageAndCameraFacts)
{
    const auto exiv2 = ProcessRunner::findOnPath(QStringLiteral("exiv2"));
    if (!exiv2)
        GTEST_SKIP() << "exiv2 is not installed";
    const QString photo = path("IMG_0001.JPG");
    ASSERT_TRUE(run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x480", "-frames:v", "1",
                               photo}));
    ASSERT_TRUE(run(*exiv2, {"-M", "set Exif.Image.Make Canon", "-M", "set Exif.Image.Model Canon EOS R5", "-M",
                             "set Exif.Photo.ExposureTime Rational 1/250", "-M", "set Exif.Photo.FNumber Rational 28/10",
                             "-M", "set Exif.Photo.ISOSpeedRatings Short 400", "-M",
                             "set Exif.Photo.FocalLength Rational 24/1", "-M",
                             "set Exif.Photo.FocalLengthIn35mmFilm Short 36", "-M",
                             "set Exif.Photo.ExposureBiasValue SRational 0/1", "-M",
                             "set Exif.Photo.WhiteBalance Short 0", "-M",
                             "set Exif.Photo.DateTimeOriginal Ascii 2024:05:01 10:20:30", "-M",
                             "set Xmp.aux.Lens XmpText RF24-70mm F2.8 L", photo}));
    // The name decides that this is a picture. ffprobe reports a JPEG as a video stream, which is
    // why the missing VIDEO section is checked below.
    ASSERT_TRUE(Facts::namesImage(photo));
    const auto sections = gather(photo);
    ASSERT_GE(sections.size(), 3u);
    EXPECT_EQ(titles(sections).mid(0, 3), (QStringList{"FILE", "IMAGE", "CAMERA \u00b7 EXIF"}));
    EXPECT_EQ(section(sections, "VIDEO"), nullptr);
    // 640 × 480 is 307,200 pixels, or 0.3 MP. No color profile was written, so that row is absent.
    EXPECT_EQ(section(sections, "IMAGE")->rows, (std::vector<std::pair<QString, QString>>{
                                                   {"Dimensions", "640 \u00d7 480  (0.3 MP)"},
                                                   {"Bit depth", "8-bit"},
                                                   {"Color model", "RGB"}}));
    EXPECT_EQ(section(sections, "CAMERA \u00b7 EXIF")->rows,
              (std::vector<std::pair<QString, QString>>{{"Make", "Canon"},
                                                        {"Model", "Canon EOS R5"},
                                                        {"Lens", "RF24-70mm F2.8 L"},
                                                        {"Shutter", "1/250s"},
                                                        {"Aperture", "f/2.8"},
                                                        {"ISO", "400"},
                                                        {"Focal length", "24mm  (36mm equiv.)"},
                                                        {"White balance", "Auto"},
                                                        {"Taken", "2024:05:01 10:20:30"}}));

    // A PNG without EXIF: its picture facts only.
    const QString png = path("frame.png");
    // rgb48be holds three channels of 16 bits, so the depth checked below is per channel, not per
    // pixel.
    ASSERT_TRUE(run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1",
                               "-pix_fmt", "rgb48be", png}));
    const auto still = gather(png);
    EXPECT_EQ(titles(still).mid(0, 2), (QStringList{"FILE", "IMAGE"}));
    // Null here means that no camera section was made at all, rather than an empty one.
    EXPECT_EQ(section(still, "CAMERA \u00b7 EXIF"), nullptr);
    EXPECT_EQ(row(section(still, "IMAGE"), "Bit depth"), QStringLiteral("16-bit"));
}

// An ffprobe that hangs before it answers is given up: the window keeps the
// file's own facts instead of waiting for ever.
TEST(ClipfolioProbe, AHangingFfprobeIsGivenUp)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"ffmpeg", "ffprobe"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The stub would answer with a valid stream count after 15 seconds. If the probe waited
        // for it, a CONTAINER section would appear and the last check would fail.
        f.write("#!/bin/sh\nsleep 15\necho '{\"format\": {\"nb_streams\": 1}}'\n");
        f.close();
        // Without the execute bit the script could not be started, and the test would pass through
        // a failed start instead of the time limit.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString clip = dir.filePath("C0001.MOV");
    QFile c(clip);
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    c.write("not a movie");
    c.close();
    // Read before the variable is changed, so that the tests after this one find the tools where
    // they did before.
    const QByteArray before = qgetenv(FFmpegTools::overrideVariable);
    qputenv(FFmpegTools::overrideVariable, QFile::encodeName(dir.path()));
    // 300 milliseconds against a sleep of 15 seconds leaves a wide margin, even on a slow machine.
    const auto sections = Facts::gatherSections(clip, Facts::standardProbe(std::chrono::milliseconds(300), {}));
    // qgetenv gives an empty array both for an unset variable and for an empty one; both are put
    // back as unset.
    if (before.isEmpty())
        qunsetenv(FFmpegTools::overrideVariable);
    else
        qputenv(FFmpegTools::overrideVariable, before);
    EXPECT_EQ(titles(sections), QStringList{"FILE"});
}

} // namespace
