#include "ClipTestPrint.h"
#include "clipcheck/DecodeOutput.h"
#include "clipcheck/FullDecode.h"
#include "clipcheck/ScreeningSchedule.h"

#include "ClipFixtures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <limits>
#include <map>

// The full decode gives one answer per clip, however many threads decode
// it and however often it is asked: cut and damaged camera clips in every
// container the check reads, each decoded several times on the threads the
// application gives a decode on an eight-processor machine.
using namespace tolvane;
using namespace tolvane::Screening;
using cliptest::ClipFixtures;

// Named apart: the test sources are compiled together.
namespace decodeanswer {

// The application gives each of its two decodes half the processors.
constexpr int applicationThreads = 4;
constexpr int runsPerClip = 3;

QString answerText(const DecodeResult& result)
{
    if (!result)
        return QStringLiteral("<not checked>");
    if (result->empty())
        return QStringLiteral("<clean>");
    return result->front().note;
}

bool writeWithFFmpeg(const QStringList& arguments)
{
    ProcessRequest r;
    r.program = QStringLiteral("ffmpeg");
    r.arguments = QStringList{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                              QStringLiteral("error")}
        + arguments;
    r.timeout = std::chrono::seconds(120);
    const auto result = ProcessRunner::run(r);
    EXPECT_TRUE(result && result->succeeded()) << arguments.join(u' ').toStdString();
    return result && result->succeeded();
}

constexpr int clipSeconds = 4;

// A camera's kind of clip, 320x180 at 25 fps with sound, its pictures in
// several slices with B-frames between them, as cameras write them (the
// shape whose damage surfaces differently on every run of a decode on
// several threads). One encoding thread, so every machine makes the same
// bytes.
QString cameraClip(const QString& extension)
{
    const QString path = ClipFixtures::folder() + QStringLiteral("/answer.") + extension;
    if (QFile::exists(path))
        return path;
    QStringList a{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=s=320x180:r=25:d=%1").arg(clipSeconds), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("sine=f=440:r=48000:d=%1").arg(clipSeconds)};
    const QStringList h264{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                           QStringLiteral("veryfast"), QStringLiteral("-x264-params"), QStringLiteral("slices=4"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    if (extension == QStringLiteral("mxf"))
        a << QStringList{QStringLiteral("-c:v"), QStringLiteral("mpeg2video"), QStringLiteral("-b:v"),
                         QStringLiteral("2M"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
                         QStringLiteral("-f"), QStringLiteral("mxf")};
    else if (extension == QStringLiteral("mts"))
        a << h264 << QStringList{QStringLiteral("-c:a"), QStringLiteral("ac3"), QStringLiteral("-b:a"),
                                 QStringLiteral("64k"), QStringLiteral("-f"), QStringLiteral("mpegts")};
    else
        a << h264 << QStringList{QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                                 QStringLiteral("64k"), QStringLiteral("-movflags"), QStringLiteral("+faststart")};
    a << QStringList{QStringLiteral("-threads"), QStringLiteral("1"), path};
    writeWithFFmpeg(a);
    return path;
}

// A copy of `whole` cut after `percent` of its bytes, or with `run` bytes
// overwritten from there on.
QString damaged(const QString& whole, int percent, qsizetype run)
{
    const QString to = whole + QStringLiteral(".%1-%2.").arg(percent).arg(run) + QFileInfo(whole).suffix();
    QFile in(whole);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    const qsizetype at = bytes.size() * percent / 100;
    if (run == 0)
        bytes.truncate(at);
    else
        for (qsizetype i = at; i < at + run && i < bytes.size(); ++i)
            bytes[i] = char((i * 7) & 0xff);
    QFile out(to);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return to;
}

std::optional<DecodeTool> decodeTool(int threads)
{
    const auto program = ProcessRunner::findOnPath(QStringLiteral("ffmpeg"));
    const auto probe = ProcessRunner::findOnPath(QStringLiteral("ffprobe"));
    if (!program || !probe)
        return std::nullopt;
    return DecodeTool(*program, ProbeTool(*probe, std::chrono::minutes(1)), std::chrono::minutes(10), threads);
}

// Asks the full decode `runsPerClip` times and returns the one answer, or
// fails listing the different ones.
QString oneAnswer(const QString& what, const QString& path, int threads)
{
    const auto tool = decodeTool(threads);
    std::map<QString, int> answers;
    for (int i = 0; i < runsPerClip; ++i)
        ++answers[answerText(fullDecode(QStringLiteral("A"), path, tool, std::nullopt, threads))];
    if (answers.size() == 1)
        return answers.begin()->first;
    std::string all;
    for (const auto& [note, times] : answers)
        all += "\n  " + std::to_string(times) + "x " + note.toStdString();
    ADD_FAILURE() << what.toStdString() << " answered differently:" << all;
    return QStringLiteral("<several answers>");
}

} // namespace decodeanswer

using namespace decodeanswer;

// Cut at 10 and 50 % and damaged at 30 and 70 % (a short run of bytes,
// as one lost transport packet, and a longer one): each clip gets one
// answer, every time and on one thread as on the application's, and a
// broken picture is named no later than a second past where the damage
// lies. A cut through the middle of the file always breaks the picture; a
// cut that falls between two whole frames of a stream without an index, or
// damage that takes a whole frame out of MXF, leaves nothing for a decoder
// to call wrong (the timing check sees the missing frame).
TEST(DecodeAnswer, CutAndDamagedClipsGiveOneAnswerEachTime)
{
    if (!ClipFixtures::haveFFmpeg() || !decodeTool(1))
        GTEST_SKIP() << "ffmpeg not installed";
    struct Damage {
        int percent;
        qsizetype run; // 0: cut there
        bool breaks;   // in every container
    };
    const Damage damages[] = {{10, 0, false}, {50, 0, true}, {30, 16384, false}, {70, 184, false}};
    for (const QString extension :
         {QStringLiteral("mts"), QStringLiteral("mxf"), QStringLiteral("mp4"), QStringLiteral("mov")}) {
        const QString whole = cameraClip(extension);
        EXPECT_EQ(oneAnswer(extension + QStringLiteral(" whole"), whole, applicationThreads), QStringLiteral("<clean>"));
        for (const Damage d : damages) {
            const QString what = QStringLiteral("%1 %2 at %3 %")
                                     .arg(extension, d.run ? QStringLiteral("damaged") : QStringLiteral("cut"))
                                     .arg(d.percent);
            const QString clip = damaged(whole, d.percent, d.run);
            const QString note = oneAnswer(what, clip, applicationThreads);
            EXPECT_EQ(answerText(fullDecode(QStringLiteral("A"), clip, decodeTool(1), std::nullopt, 1)), note)
                << what.toStdString() << " on one thread";
            const auto at = testsupport::breakSecondsIn(note);
            const bool fromTheStart = note == QStringLiteral("won't decode from the first frame");
            if (d.breaks)
                EXPECT_TRUE(at || fromTheStart) << what.toStdString() << ": " << note.toStdString();
            else
                EXPECT_TRUE(at || fromTheStart || note == QStringLiteral("<clean>"))
                    << what.toStdString() << ": " << note.toStdString();
            if (at)
                EXPECT_LE(*at, clipSeconds * d.percent / 100.0 + 1) << what.toStdString() << ": " << note.toStdString();
        }
    }
    EXPECT_TRUE(CheckProcesses::registered().empty());
}

// A camera that splits one long recording into chapters starts every chapter
// after the first part way into a group of pictures whose references lie in
// the chapter before, and the decoder says so before its first key frame;
// such a clip, and an open-GOP one whole, still play, on one thread or many.
TEST(DecodeAnswer, CleanChaptersAndOpenGopClipsPlay)
{
    if (!ClipFixtures::haveFFmpeg() || !decodeTool(1))
        GTEST_SKIP() << "ffmpeg not installed";
    const QString folder = ClipFixtures::folder() + QStringLiteral("/chapters");
    QDir().mkpath(folder);
    const QString whole = folder + QStringLiteral("/whole.mts");
    ASSERT_TRUE(writeWithFFmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=s=320x180:r=25:d=6"),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=r=48000:d=6"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
         QStringLiteral("-x264-params"), QStringLiteral("open-gop=1:keyint=50:min-keyint=50:scenecut=0:bframes=3"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("ac3"),
         QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("mpegts"), whole}));
    // Chapters cut at key frames, time stamps running on as a camera's do.
    ASSERT_TRUE(writeWithFFmpeg({QStringLiteral("-i"), whole, QStringLiteral("-map"), QStringLiteral("0"),
                              QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
                              QStringLiteral("segment"), QStringLiteral("-segment_time"), QStringLiteral("2"),
                              QStringLiteral("-reset_timestamps"), QStringLiteral("0"),
                              QStringLiteral("-segment_format"), QStringLiteral("mpegts"),
                              folder + QStringLiteral("/chapter%d.mts")}));
    const QString chapter = folder + QStringLiteral("/chapter1.mts");
    ASSERT_TRUE(QFile::exists(chapter));
    const QString chapterMp4 = folder + QStringLiteral("/chapter1.mp4");
    ASSERT_TRUE(writeWithFFmpeg({QStringLiteral("-i"), chapter, QStringLiteral("-map"), QStringLiteral("0"),
                              QStringLiteral("-c:v"), QStringLiteral("copy"), QStringLiteral("-c:a"),
                              QStringLiteral("aac"), QStringLiteral("-movflags"), QStringLiteral("+faststart"),
                              chapterMp4}));
    for (const QString& clip : {whole, chapter, chapterMp4}) {
        EXPECT_EQ(oneAnswer(QFileInfo(clip).fileName(), clip, applicationThreads), QStringLiteral("<clean>"));
        EXPECT_EQ(answerText(fullDecode(QStringLiteral("A"), clip, decodeTool(1), std::nullopt, 1)),
                  QStringLiteral("<clean>"))
            << QFileInfo(clip).fileName().toStdString() << " on one thread";
    }
}

// The frame list and the log as they come off the pipe: a report after a
// frame breaks the picture where the last frame listed before it ends; one
// before the first frame is counted apart.
TEST(DecodeOutput, ReportsLandAmongTheFrames)
{
    DecodeOutput out;
    const QByteArray text = "[info] Input #0, mpegts, from 'file:/x.mts':\n"
                            "#tb 0: 1/25\n"
                            "[h264 @ 0x55] [error] mmco: unref short failure\n"
                            "0,          0,          0,        1,      472, 0x51d71eb8\n"
                            "0,          1,          1,        1,      472, 0x51d71eb8\n"
                            "[info]   Stream #0:0: Video: h264, yuv420p, 640x360, 25 fps\n"
                            "[h264 @ 0x55] [info] concealing 383 DC, 383 AC, 383 MV errors in P frame\n"
                            "0,          2,          2,        1,      472, 0x51d71eb8\n"
                            "[fatal] file:/x.mts: corrupt decoded frame in stream 0\n"
                            "[info] Conversion failed!\n";
    out.add(text.constData(), text.size());
    out.finish();
    EXPECT_EQ(out.frames(), 3);
    EXPECT_EQ(out.reports(), 3);
    EXPECT_EQ(out.reportsBeforeFirstFrame(), 1);
    ASSERT_TRUE(out.breakSeconds());
    EXPECT_DOUBLE_EQ(*out.breakSeconds(), 0.08);
    EXPECT_DOUBLE_EQ(out.endSeconds(), 0.12);
}

// One endless line costs no more than many short ones: it is held only as
// far as its head, and the lines after it are read as usual; time stamps at
// the ends of the range saturate instead of wrapping round.
TEST(DecodeOutput, EndlessLinesAndExtremeTimeStamps)
{
    DecodeOutput out;
    const QByteArray head = "#tb 0: 1/90000\n0, 0, 0, 3600, 1, 0x0\n";
    out.add(head.constData(), head.size());
    const QByteArray chunk(16384, 'x');
    for (int i = 0; i < 4096; ++i) { // 64 MiB without a line end
        out.add(chunk.constData(), chunk.size());
        ASSERT_LE(out.held(), DecodeOutput::longestLine);
    }
    const QByteArray tail = "\n0, 3600, 3600, 3600, 1, 0x0\n";
    out.add(tail.constData(), tail.size());
    EXPECT_EQ(out.frames(), 2);
    EXPECT_EQ(out.reports(), 0);
    EXPECT_DOUBLE_EQ(out.endSeconds(), 0.08);

    constexpr qint64 most = std::numeric_limits<qint64>::max();
    DecodeOutput high;
    const QByteArray highText = "#tb 0: 1/1\n0, 0, " + QByteArray::number(most - 1) + ", " + QByteArray::number(most)
        + ", 1, 0x0\n0, 0, " + QByteArray::number(most) + ", 0, 1, 0x0\n";
    high.add(highText.constData(), highText.size());
    EXPECT_EQ(high.frames(), 2);
    EXPECT_DOUBLE_EQ(high.endSeconds(), double(most));
    EXPECT_DOUBLE_EQ(high.frameSeconds(), 1); // from the spacing: the second has no length of its own

    DecodeOutput spread;
    const QByteArray spreadText = "#tb 0: 1/1\n0, 0, " + QByteArray::number(-most) + ", 0, 1, 0x0\n0, 0, "
        + QByteArray::number(most) + ", 0, 1, 0x0\n";
    spread.add(spreadText.constData(), spreadText.size());
    EXPECT_EQ(spread.frames(), 2);
    EXPECT_GE(spread.endSeconds(), spread.firstSeconds());
}
