// stillgrab against the fake decoder plug-in: its command line, exit codes,
// error lines and the PNG it writes.
#include "foundation/ProcessRunner.h"

#include <gtest/gtest.h>
#include <png.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

const QString program = QStringLiteral(STILLGRAB_PROGRAM);
// The folder that holds the fake libstillgrab-braw.so, given to stillgrab as its libraries folder.
const QString fakeSdk = QStringLiteral(STILLGRAB_FAKE_SDK);

// A clip of the fake's format: red = 4x, green = 8y, blue = 100 and a spare
// byte of 0xEE that must never reach the PNG.
QByteArray fakeClip(quint64 frames, int width = 64, int height = 32)
{
    QByteArray bytes = "FAKEBRAW\nframes " + QByteArray::number(frames) + "\nsize " + QByteArray::number(width) + " "
                       + QByteArray::number(height) + "\n\n";
    // At the default 64 x 32 the largest values are 63 x 4 = 252 and 31 x 8 = 248, so each fits
    // its byte; larger clips wrap around.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bytes.append(char(x * 4)).append(char(y * 8)).append(char(100)).append(char(0xEE));
    return bytes;
}

// What a PNG file holds as stored: header fields, whether an sRGB chunk is present, and the raw
// bytes of each row.
struct Png {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    bool sRGB = false;
    std::vector<std::vector<unsigned char>> rows;
};

// No transforms are set, so a row shows the channels the file really has; a spare byte that was
// kept would make it four bytes to a pixel. A missing file and a libpng error both give nullopt.
std::optional<Png> readPng(const QString& path)
{
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f)
        return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Png out;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return std::nullopt;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.bitDepth = png_get_bit_depth(png, info);
    out.colorType = png_get_color_type(png, info);
    int intent = 0;
    out.sRGB = png_get_sRGB(png, info, &intent) != 0;
    // The row length comes from libpng, not from width x 3, so that a wrong colour type shows up
    // in a test and does not overrun the row.
    out.rows.assign(out.height, std::vector<unsigned char>(png_get_rowbytes(png, info)));
    for (auto& row : out.rows)
        png_read_row(png, row.data(), nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return out;
}

// exitCode stays at -1, which no test expects, when the program could not be run at all.
struct Outcome {
    int exitCode = -1;
    QByteArray out, err;
    QStringList trace;
};

// Gives each test a folder of its own with a 125-frame clip, and drives stillgrab as a separate
// process. The fake is steered through environment variables set here in the test process, so the
// tests rely on the child inheriting them.
class StillGrab : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        clip = dir.filePath(QStringLiteral("A001_0101.braw"));
        output = dir.filePath(QStringLiteral("out.png"));
        tracePath = dir.filePath(QStringLiteral("trace.txt"));
        // Written before each test, so a test that replaces the clip does not affect the next one.
        writeClip(fakeClip(125));
        ::setenv("STILLGRAB_FAKE_TRACE", QFile::encodeName(tracePath).constData(), 1);
        ::unsetenv("STILLGRAB_FAKE_FAIL");
    }
    // Clears the variables here as well, because a failed ASSERT leaves a test before its own
    // unsetenv is reached.
    void TearDown() override
    {
        ::unsetenv("STILLGRAB_FAKE_TRACE");
        ::unsetenv("STILLGRAB_FAKE_FAIL");
        ::unsetenv("LD_LIBRARY_PATH");
    }
    // A failed ASSERT in a helper leaves only the helper: the calling test goes on with whatever
    // clip is there.
    void writeClip(const QByteArray& bytes)
    {
        QFile f(clip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    Outcome run(const QStringList& arguments)
    {
        // The plug-in appends to the trace, so the old file has to go for the lines to belong to
        // this run alone.
        QFile::remove(tracePath);
        ProcessRequest request;
        request.program = program;
        request.arguments = arguments;
        request.timeout = std::chrono::seconds(30);
        const auto result = ProcessRunner::run(request);
        Outcome r;
        if (!result)
            return r;
        // Death by signal becomes a negative number, for example -11 for signal 11, and so cannot
        // pass for one of the exit codes 0, 1 or 2.
        r.exitCode = result->signal ? -result->signal : result->exitCode;
        r.out = result->standardOutput;
        r.err = result->standardError;
        QFile t(tracePath);
        // Without a loaded plug-in there is no trace file, and the list stays empty.
        if (t.open(QIODevice::ReadOnly))
            r.trace = QString::fromUtf8(t.readAll()).split(u'\n', Qt::SkipEmptyParts);
        return r;
    }
    Outcome grab(const QStringList& extra = {}) { return run(QStringList{clip, output, fakeSdk} + extra); }

    QTemporaryDir dir;
    QString clip, output, tracePath;
};

TEST_F(StillGrab, FewerThanThreeArgumentsPrintTheUsageLineAndExitTwo)
{
    const QByteArray usage = "Usage: stillgrab <in.braw> <out.png> <libraries-dir> [eighth|quarter|half]\n";
    // Each list stops short of the libraries folder. The last one does name the output, which must
    // still not be created.
    for (const QStringList& arguments : {QStringList{}, QStringList{clip}, QStringList{clip, output}}) {
        const Outcome r = run(arguments);
        EXPECT_EQ(r.exitCode, 2) << arguments.join(u' ').toStdString();
        EXPECT_EQ(r.err, usage);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_FALSE(QFile::exists(output));
    }
}

// The scale word is matched exactly; anything else keeps the eighth, and
// arguments after the fourth are ignored.
TEST_F(StillGrab, ScaleWordTable)
{
    // The size expected from the 64 x 32 clip and the scale code the fake should trace for it.
    struct Case {
        QStringList extra;
        png_uint_32 width, height;
        const char* scaleTrace;
    };
    // Dividing 64 x 32 by 8, 4 and 2 gives 8 x 4, 16 x 8 and 32 x 16.
    const Case cases[] = {
        {{}, 8, 4, "scale eith"},
        {{"eighth"}, 8, 4, "scale eith"},
        {{"quarter"}, 16, 8, "scale qrtr"},
        {{"half"}, 32, 16, "scale half"},
        {{"HALF"}, 8, 4, "scale eith"},
        {{"Quarter"}, 8, 4, "scale eith"},
        {{"full"}, 8, 4, "scale eith"},
        {{"half", "quarter", "more"}, 32, 16, "scale half"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra.join(u' ').toStdString());
        // Removed so that the PNG of the case before cannot stand in for a missing one.
        QFile::remove(output);
        const Outcome r = grab(c.extra);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.trace.contains(QString::fromLatin1(c.scaleTrace)));
        EXPECT_TRUE(r.trace.contains(QStringLiteral("format rgba")));
        const auto png = readPng(output);
        ASSERT_TRUE(png);
        EXPECT_EQ(png->width, c.width);
        EXPECT_EQ(png->height, c.height);
    }
}

TEST_F(StillGrab, TheFrameReadIsATenthOfTheWayIn)
{
    // The index is the count divided by ten and rounded down, 125 giving 12, except that clips of
    // up to ten frames use 0: ten frames give 0 and eleven give 1.
    const std::pair<quint64, quint64> cases[] = {{0, 0}, {1, 0}, {10, 0}, {11, 1}, {100, 10}, {125, 12}, {1000, 100}};
    for (const auto& [frames, index] : cases) {
        SCOPED_TRACE(frames);
        writeClip(fakeClip(frames));
        const Outcome r = grab();
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.trace.contains(QStringLiteral("read %1").arg(index))) << r.trace.join(u'|').toStdString();
    }
    // A frame count the decoder cannot give reads frame 0.
    writeClip(fakeClip(125));
    ::setenv("STILLGRAB_FAKE_FAIL", "framecount", 1);
    // The failed count is not an error for stillgrab: the grab still succeeds.
    const Outcome r = grab();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.trace.contains(QStringLiteral("read 0")));
}

// Every failure: its line (or none, inside the decode), exit 1, no PNG, and
// every object the decoder handed out released again.
TEST_F(StillGrab, FailureTable)
{
    // One call for the fake to fail and the exact text expected on standard error.
    struct Case {
        const char* fail;
        const char* line; // "" for a failure that prints nothing
    };
    // From "read" on, the failures happen in or after the callbacks, where nothing is printed.
    // "submit" and "decodejob" also leave a job that never ran, which still has to be released.
    const Case cases[] = {
        {"factory", "no factory (bad libraries dir?)\n"},
        {"codec", "no codec\n"},
        {"open", "open failed\n"},
        {"callback", "callback failed\n"},
        {"readjob", "read job failed\n"},
        {"submit", "submit failed\n"},
        {"read", ""},
        {"format", ""},
        {"decodejob", ""},
        {"process", ""},
        {"width", ""},
        {"height", ""},
        {"size", ""},
        {"resource", ""},
        {"shortbuffer", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail);
        QFile::remove(output);
        ::setenv("STILLGRAB_FAKE_FAIL", c.fail, 1);
        const Outcome r = grab();
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, QByteArray(c.line));
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_FALSE(QFile::exists(output));
        // Without a factory nothing writes the "live" line. In the other cases it has to be last
        // and show 0; value() gives an empty string for an empty trace, so that fails the check
        // and does not crash.
        if (std::string(c.fail) != "factory") {
            EXPECT_EQ(r.trace.value(r.trace.size() - 1), QStringLiteral("live 0")) << r.trace.join(u'|').toStdString();
        }
    }
}

TEST_F(StillGrab, ACallbackRunsOnTheDecodersWorkerAndEverythingIsReleased)
{
    const Outcome r = grab();
    ASSERT_EQ(r.exitCode, 0);
    // The fake writes this line only when the read job runs on its codec's own thread.
    EXPECT_TRUE(r.trace.contains(QStringLiteral("read on worker")));
    // The written flag is read after the flush; clip, codec and factory go in that order.
    const qsizetype flushed = r.trace.indexOf(QStringLiteral("flushed"));
    const qsizetype clipGone = r.trace.indexOf(QStringLiteral("release clip"));
    const qsizetype codecGone = r.trace.indexOf(QStringLiteral("release codec"));
    const qsizetype factoryGone = r.trace.indexOf(QStringLiteral("release factory"));
    EXPECT_TRUE(r.trace.contains(QStringLiteral("release read")));
    EXPECT_TRUE(r.trace.contains(QStringLiteral("release decode")));
    // A clip released before the flush could take away the picture a read job still refers to, and
    // the codec's worker has to be joined before the factory reports the count.
    EXPECT_LT(flushed, clipGone);
    EXPECT_LT(clipGone, codecGone);
    EXPECT_LT(codecGone, factoryGone);
    EXPECT_EQ(r.trace.last(), QStringLiteral("live 0"));
}

TEST_F(StillGrab, ThePngIsEightBitRgbMarkedSrgbWithoutTheSpareByte)
{
    QFile old(output);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'x')); // an older file is replaced whole
    old.close();
    const Outcome r = grab();
    ASSERT_EQ(r.exitCode, 0);
    const auto png = readPng(output);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->colorType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png->bitDepth, 8);
    EXPECT_TRUE(png->sRGB);
    // No scale word was given, so the 64 x 32 clip comes out at an eighth, 8 x 4.
    ASSERT_EQ(png->rows.size(), 4u);
    // Three bytes to a pixel, 24 to a row; with the spare byte it would be 32.
    ASSERT_EQ(png->rows[0].size(), 8u * 3);
    for (png_uint_32 y = 0; y < png->height; ++y)
        for (png_uint_32 x = 0; x < png->width; ++x) {
            // Pixel (x, y) is taken from (8x, 8y) of the clip, whose red is four times its column
            // and green eight times its row. The last pixel, (7, 3), has red 224 and green 192.
            const unsigned char* p = &png->rows[y][x * 3];
            EXPECT_EQ(p[0], (x * 8 * 4) & 0xff);
            EXPECT_EQ(p[1], (y * 8 * 8) & 0xff);
            EXPECT_EQ(p[2], 100);
        }
}

TEST_F(StillGrab, AnOutputFolderThatDoesNotExistFailsWithoutALine)
{
    // Opening a file for writing can create the file but not the folder above it.
    const Outcome r = run({clip, dir.filePath(QStringLiteral("missing/out.png")), fakeSdk});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.isEmpty());
}

TEST_F(StillGrab, AClipTheDecoderCannotReadIsOpenFailed)
{
    // The first line is not the fake format's marker, so the clip is refused before any size is
    // read.
    writeClip("not a clip at all");
    const Outcome r = grab();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QByteArray("open failed\n"));
}

// The decoder comes only from the libraries folder named, by its absolute
// path: an empty or missing folder, a plug-in anyone may change, or one
// reachable only through the library search path, give no factory.
TEST_F(StillGrab, ThePlugInComesOnlyFromTheLibrariesFolder)
{
    const QByteArray noFactory = "no factory (bad libraries dir?)\n";
    const QString empty = dir.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));

    // The folder exists but holds no plug-in.
    Outcome r = run({clip, output, empty});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, noFactory);

    r = run({clip, output, dir.filePath(QStringLiteral("nowhere"))});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, noFactory);

    ::setenv("LD_LIBRARY_PATH", QFile::encodeName(fakeSdk).constData(), 1);
    // The working plug-in can now be found through the search path, while the folder named is
    // still empty; the result must not change.
    r = run({clip, output, empty});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, noFactory);
    ::unsetenv("LD_LIBRARY_PATH");

    const QString loose = dir.filePath(QStringLiteral("loose"));
    ASSERT_TRUE(QDir().mkpath(loose));
    const QString copy = loose + QStringLiteral("/libstillgrab-braw.so");
    ASSERT_TRUE(QFile::copy(fakeSdk + QStringLiteral("/libstillgrab-braw.so"), copy));
    // Sets the mode to exactly 0774. The file is a working copy, so the group's write bit is what
    // has to get it refused.
    std::filesystem::permissions(copy.toStdString(), std::filesystem::perms::owner_all
                                                         | std::filesystem::perms::group_all
                                                         | std::filesystem::perms::others_read);
    r = run({clip, output, loose});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, noFactory);

    // Takes away only that bit, leaving 0754. The same copy now loads, which shows that the
    // refusal above came from the bit and not from the copy or its folder.
    std::filesystem::permissions(copy.toStdString(), std::filesystem::perms::group_write,
                                 std::filesystem::perm_options::remove);
    r = run({clip, output, loose});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();

    // A sound plug-in in a folder anyone may write: someone could put
    // another file in its place between the check and the load.
    std::filesystem::permissions(loose.toStdString(), std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);
    r = run({clip, output, loose});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, noFactory);
    // Put back so that the folder's mode plays no part in the link case below, where the link
    // points to this copy.
    std::filesystem::permissions(loose.toStdString(), std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);

    // A link in the plug-in's place, even to the sound plug-in, is not loaded.
    const QString linked = dir.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QDir().mkpath(linked));
    ASSERT_TRUE(QFile::link(copy, linked + QStringLiteral("/libstillgrab-braw.so")));
    // The target loaded from its own folder above, so only the link can be the cause here.
    r = run({clip, output, linked});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, noFactory);
}

} // namespace
