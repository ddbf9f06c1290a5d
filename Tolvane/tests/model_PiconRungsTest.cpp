// The picon rungs on real files made at test time with ffmpeg (a JPEG, an
// MP4, an MXF, a WAV), a hand-made thumbnail-cache entry and a clip of the
// fake Blackmagic RAW decoder; and the mends: every child has a time-out,
// every input is read with the local file protocol only, nothing is left in
// the temporary folder.
#include "app/picons/PiconLadder.h"
#include "app/picons/PiconRungs.h"
#include "foundation/ProcessRunner.h"
#include "printed/MediaPictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <chrono>
#include <future>

using namespace tolvane;
using namespace tolvane::app;
using namespace std::chrono_literals;

namespace {

bool makeMedia(const QStringList& arguments)
{
    ProcessRequest request;
    request.program = QStringLiteral("ffmpeg");
    request.arguments = QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + arguments;
    request.timeout = 60s;
    const auto result = ProcessRunner::run(request);
    return result && result->succeeded();
}

QByteArray fakeBraw(int width, int height)
{
    QByteArray bytes = "FAKEBRAW\nframes 24\nsize " + QByteArray::number(width) + " " + QByteArray::number(height)
                       + "\n\n";
    bytes.append(QByteArray(width * height * 4, char(0x80)));
    return bytes;
}

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray chunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray out;
    const auto be = [&out](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((v >> shift) & 0xff));
    };
    be(quint32(data.size()));
    out.append(type).append(data);
    be(crc32(type + data));
    return out;
}

// A PNG as a thumbnailer writes it: its text chunks right after the header.
QByteArray thumbnailPng(const QImage& picture, const QString& uri, qint64 mtime)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const qsizetype afterHeader = 8 + 4 + 4 + 13 + 4;
    return png.left(afterHeader) + chunk("tEXt", "Thumb::URI" + QByteArray(1, '\0') + uri.toUtf8())
           + chunk("tEXt", "Thumb::MTime" + QByteArray(1, '\0') + QByteArray::number(mtime)) + png.mid(afterHeader);
}

class PiconRungsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        media = new QTemporaryDir;
        const QString d = media->path();
        const QString lavfi = QStringLiteral("lavfi");
        made = makeMedia({"-f", lavfi, "-i", "testsrc2=size=640x480", "-frames:v", "1", d + "/still.jpg"})
               && makeMedia({"-f", lavfi, "-i", "testsrc2=size=640x360:rate=25", "-t", "3", "-pix_fmt", "yuv420p",
                             "-c:v", "libx264", d + "/clip.mp4"})
               && makeMedia({"-f", lavfi, "-i", "testsrc2=size=720x576:rate=25", "-t", "3", "-c:v", "mpeg2video",
                             d + "/clip.mxf"})
               && makeMedia({"-f", lavfi, "-i", "sine=frequency=440:duration=2", "-c:a", "pcm_s24le",
                             d + "/sound.wav"});
    }
    static void TearDownTestSuite()
    {
        delete media;
        media = nullptr;
    }
    void SetUp() override
    {
        if (!made || !FFmpegTools::locate())
            GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_TRUE(temp.isValid());
        tools = PiconTools::standard();
        tools.tempFolder = temp.path();
        tools.thumbnailCache = temp.filePath(QStringLiteral("thumbnails"));
        tools.stillTool = StillToolPaths{QStringLiteral(STILLGRAB_PROGRAM), QStringLiteral(STILLGRAB_FAKE_SDK)};
        // What each rung gives, not how fast: a busy machine must not turn
        // the quick rung's deadline into a failure here.
        tools.quickTimeout = std::chrono::seconds(30);
    }
    void TearDown() override
    {
        // No rung leaves a file in the temporary folder.
        const QStringList left = QDir(temp.path()).entryList({QStringLiteral("tolvicon_*")}, QDir::Files);
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
        ::unsetenv("STILLGRAB_FAKE_FAIL");
    }
    static QString file(const char* name) { return media->filePath(QString::fromLatin1(name)); }

    static inline QTemporaryDir* media = nullptr;
    static inline bool made = false;
    QTemporaryDir temp;
    PiconTools tools;
};

TEST_F(PiconRungsTest, EachFileKindMeetsTheRungsItShould)
{
    using namespace PiconRungs;
    const auto jpeg = imagePreview(file("still.jpg"), 500, tools);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->size(), QSize(500, 375));

    const auto frame = platformFrame(file("clip.mp4"), 500, tools);
    ASSERT_TRUE(frame);
    EXPECT_EQ(std::max(frame->width(), frame->height()), 500);

    const auto ff = ffmpegFrame(file("clip.mp4"), 500, tools);
    ASSERT_TRUE(ff);
    EXPECT_EQ(ff->width(), 500);
    EXPECT_EQ(ff->height() % 2, 0);

    EXPECT_TRUE(ffmpegFrame(file("clip.mxf"), 500, tools));
    EXPECT_TRUE(platformFrame(file("clip.mxf"), 500, tools));

    // A sound file has no picture anywhere.
    EXPECT_FALSE(platformFrame(file("sound.wav"), 500, tools));
    EXPECT_FALSE(ffmpegFrame(file("sound.wav"), 500, tools));
    EXPECT_FALSE(still(file("sound.wav"), 480, tools));

    // The still at a width follows the width.
    const auto wide = still(file("still.jpg"), 480, tools);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width(), 480);
    const auto movie = still(file("clip.mp4"), 480, tools);
    ASSERT_TRUE(movie);
    EXPECT_EQ(std::max(movie->width(), movie->height()), 480);
}

TEST_F(PiconRungsTest, TheLadderNamesTheRungThatAnswered)
{
    ToolLadder ladder(tools);
    using R = PiconLadder::Rung;
    EXPECT_TRUE(ladder.run(R::imagePreview, file("still.jpg"), {}).image);
    EXPECT_FALSE(ladder.run(R::thumbnailCache, file("clip.mp4"), {}).image);
    EXPECT_TRUE(ladder.run(R::ffmpegFrame, file("clip.mp4"), {}).image);
    EXPECT_FALSE(ladder.run(R::stillTool, file("clip.mp4"), {}).image); // not a Blackmagic RAW clip
}

// The ladder's stills asked together answer as each asked alone: a damaged
// still and a missing one among good ones give none, and the good ones after
// them still get theirs.
TEST_F(PiconRungsTest, StillsAskedTogetherAnswerAsEachAlone)
{
    const QString damaged = temp.filePath(QStringLiteral("damaged.jpg"));
    QFile bad(damaged);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\xff\xd8\xff\xe0 not a picture");
    bad.close();
    const QStringList paths{file("still.jpg"), damaged, temp.filePath(QStringLiteral("gone.jpg")), file("still.jpg")};
    ToolLadder ladder(tools);
    const auto together = ladder.previews(paths, {});
    ASSERT_EQ(together.size(), size_t(paths.size()));
    for (qsizetype i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].toStdString());
        const auto alone = ladder.run(PiconLadder::Rung::imagePreview, paths[i], {}).image;
        ASSERT_EQ(together[size_t(i)].image.has_value(), alone.has_value());
        if (alone)
            EXPECT_EQ(together[size_t(i)].image->convertToFormat(QImage::Format_RGB32),
                      alone->convertToFormat(QImage::Format_RGB32));
    }
    EXPECT_TRUE(together[0].image);
    EXPECT_FALSE(together[1].image);
    EXPECT_FALSE(together[2].image);
    EXPECT_TRUE(together[3].image);
}

TEST_F(PiconRungsTest, TheThumbnailCacheIsReadByTheUriMd5RuleAndOnlyWhenCurrent)
{
    const QString clip = file("clip.mp4");
    const QString uri = PiconRungs::thumbnailUri(clip);
    EXPECT_TRUE(uri.startsWith(QStringLiteral("file:///")));
    EXPECT_EQ(PiconRungs::thumbnailName(clip),
              QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex())
                  + QStringLiteral(".png"));
    EXPECT_EQ(PiconRungs::thumbnailUri(QStringLiteral("/tmp/a b#1.mov")), QStringLiteral("file:///tmp/a%20b%231.mov"));

    const QString folder = tools.thumbnailCache + QStringLiteral("/x-large");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto write = [&](qint64 mtime, const QString& forUri) {
        QImage thumb(512, 288, QImage::Format_RGB32);
        thumb.fill(Qt::magenta);
        QFile out(folder + u'/' + PiconRungs::thumbnailName(clip));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(thumbnailPng(thumb, forUri, mtime));
    };
    const qint64 mtime = QFileInfo(clip).lastModified().toSecsSinceEpoch();
    write(mtime, uri);
    const auto cached = PiconRungs::cachedThumbnail(clip, 492, 276, tools);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->pixelColor(10, 10), QColor(Qt::magenta));
    write(mtime - 5, uri); // the file changed since
    EXPECT_FALSE(PiconRungs::cachedThumbnail(clip, 492, 276, tools));
    write(mtime, QStringLiteral("file:///somewhere/else.mp4"));
    EXPECT_FALSE(PiconRungs::cachedThumbnail(clip, 492, 276, tools));
    // Never written by us.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
}

TEST_F(PiconRungsTest, ABlackmagicRawClipIsPicturedByStillgrabAtAnEighth)
{
    for (const char* name : {"A001.braw", "A002.BRAW"}) {
        SCOPED_TRACE(name);
        const QString clip = temp.filePath(QString::fromLatin1(name));
        QFile f(clip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fakeBraw(160, 96));
        f.close();
        const auto image = PiconRungs::stillToolFrame(clip, tools);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), QSize(20, 12));
    }
    // A tool that fails: none, and its PNG is not left behind.
    ::setenv("STILLGRAB_FAKE_FAIL", "width", 1);
    EXPECT_FALSE(PiconRungs::stillToolFrame(temp.filePath(QStringLiteral("A001.braw")), tools));
    ::unsetenv("STILLGRAB_FAKE_FAIL");
    // No still tool, or a file of another kind: none, and nothing is started.
    PiconTools without = tools;
    without.stillTool.reset();
    EXPECT_FALSE(PiconRungs::stillToolFrame(temp.filePath(QStringLiteral("A001.braw")), without));
    EXPECT_FALSE(PiconRungs::stillToolFrame(file("clip.mp4"), tools));
    // The papers' picture tool reaches the same still tool.
}

TEST_F(PiconRungsTest, ATwinMovieBesideAClipIsFoundButNeverTheClipItself)
{
    const QString dir = temp.filePath(QStringLiteral("card"));
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const char* name : {"A001.R3D", "A001.mov", "B001.MOV"})
        QFile(dir + u'/' + QString::fromLatin1(name)).open(QIODevice::WriteOnly);
    EXPECT_EQ(PiconRungs::twinCandidates(dir + QStringLiteral("/A001.R3D")), QStringList{dir + QStringLiteral("/A001.mov")});
    EXPECT_TRUE(PiconRungs::twinCandidates(dir + QStringLiteral("/B001.MOV")).isEmpty());
}

// A still tool that talks a lot on its standard output still finishes: the
// output is read, never left to fill a pipe nobody drains.
TEST_F(PiconRungsTest, AChildsStandardOutputIsReadSoItNeverBlocks)
{
    const QString stubs = temp.filePath(QStringLiteral("chatty"));
    ASSERT_TRUE(QDir().mkpath(stubs));
    const QString picture = stubs + QStringLiteral("/picture.png");
    QImage small(16, 9, QImage::Format_RGB32);
    small.fill(Qt::yellow);
    ASSERT_TRUE(small.save(picture, "PNG"));
    const QString tool = stubs + QStringLiteral("/stillgrab");
    QFile f(tool);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nhead -c 4194304 /dev/zero\ncp '" + QFile::encodeName(picture) + "' \"$2\"\nexit 0\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PiconTools chatty = tools;
    chatty.stillTool = StillToolPaths{tool, stubs};
    chatty.childTimeout = 20s;
    const QString clip = temp.filePath(QStringLiteral("C001.braw"));
    QFile(clip).open(QIODevice::WriteOnly);
    const auto image = PiconRungs::stillToolFrame(clip, chatty);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(16, 9));
}

// A child that never ends is given up at its time-out: the rung answers none.
TEST_F(PiconRungsTest, AHungChildIsKilledAtItsTimeOut)
{
    const QString stubs = temp.filePath(QStringLiteral("stubs"));
    ASSERT_TRUE(QDir().mkpath(stubs));
    for (const char* name : {"ffmpeg", "ffprobe"}) {
        QFile f(stubs + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexec sleep 60\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    PiconTools hung = tools;
    hung.programs = FFmpegPrograms{stubs + QStringLiteral("/ffmpeg"), stubs + QStringLiteral("/ffprobe")};
    hung.childTimeout = 300ms;
    hung.quickTimeout = 300ms;
    auto answer = std::async(std::launch::async, [&] {
        return PiconRungs::ffmpegFrame(file("clip.mp4"), 500, hung).has_value()
               || PiconRungs::platformFrame(file("clip.mp4"), 500, hung).has_value();
    });
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready) << "a rung waited for its child for ever";
    EXPECT_FALSE(answer.get());
}

// A file that is really a list of other files is not followed: only the local
// file protocol and camera demuxers are allowed.
TEST_F(PiconRungsTest, AFileDisguisedAsAMovieOpensNothingElse)
{
    const QString dir = media->path();
    const QString evil = temp.filePath(QStringLiteral("evil.mp4"));
    QFile::copy(file("clip.mp4"), temp.filePath(QStringLiteral("real.mp4")));
    QFile f(evil);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("ffconcat version 1.0\nfile real.mp4\n");
    f.close();
    EXPECT_FALSE(PiconRungs::platformFrame(evil, 500, tools));
    EXPECT_FALSE(PiconRungs::ffmpegFrame(evil, 500, tools));
    EXPECT_FALSE(PiconRungs::still(evil, 480, tools));

    // The argument vector names the file only through the file protocol.
    const QString stubs = temp.filePath(QStringLiteral("argv"));
    ASSERT_TRUE(QDir().mkpath(stubs));
    const QString log = stubs + QStringLiteral("/args.txt");
    for (const char* name : {"ffmpeg", "ffprobe"}) {
        QFile s(stubs + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + QFile::encodeName(log) + "'\nexit 1\n");
        s.close();
        s.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    PiconTools recorded = tools;
    recorded.programs = FFmpegPrograms{stubs + QStringLiteral("/ffmpeg"), stubs + QStringLiteral("/ffprobe")};
    EXPECT_FALSE(PiconRungs::ffmpegFrame(QStringLiteral("/card/-i.mov"), 500, recorded));
    QFile args(log);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList argv = QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts);
    const qsizetype at = argv.indexOf(QStringLiteral("-protocol_whitelist"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(argv.value(at + 1), QStringLiteral("file"));
    EXPECT_TRUE(argv.contains(QStringLiteral("file:/card/-i.mov")));
    EXPECT_FALSE(argv.contains(QStringLiteral("/card/-i.mov")));
    (void)dir;
}

} // namespace
