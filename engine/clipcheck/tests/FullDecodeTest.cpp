#include "ClipTestPrint.h"
#include "clipcheck/FullDecode.h"
#include "clipcheck/ScreeningSchedule.h"

#include "ClipFixtures.h"
#include "LocaleSwitch.h"
#include "StandInPrograms.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

using namespace tolvane;
using namespace tolvane::Screening;
using cliptest::ClipFixtures;
using cliptest::Fixture;

namespace {

QString noteOf(const DecodeResult& result)
{
    if (!result)
        return QStringLiteral("<not checked>");
    if (result->empty())
        return QStringLiteral("<clean>");
    EXPECT_EQ(result->size(), 1u);
    EXPECT_TRUE(result->front().isFault);
    return result->front().note;
}

// 2 s clips, video only, so a break three quarters in lands past 00:01. The
// MP4 carries its index in front, so a cut one still opens.
enum class Local { cleanMp4, corruptMp4, truncatedMp4, cleanMts, corruptMts, truncatedMts, manyFramesMp4 };

QString localClip(Local which)
{
    static std::map<Local, QString> made;
    if (auto it = made.find(which); it != made.end())
        return it->second;
    const QString d = ClipFixtures::folder() + QStringLiteral("/decode-");
    const auto make = [&](const QString& out, const QStringList& extra) {
        ProcessRequest r;
        r.program = QStringLiteral("ffmpeg");
        r.arguments = QStringList{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                                  QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                  QStringLiteral("-i"), QStringLiteral("testsrc2=s=160x120:r=25:d=2"),
                                  QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                  QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")}
            + extra + QStringList{out};
        r.timeout = std::chrono::seconds(60);
        const auto result = ProcessRunner::run(r);
        EXPECT_TRUE(result && result->succeeded()) << out.toStdString();
        return out;
    };
    // Overwrites 4 KB three quarters into the file, or keeps only the first
    // three quarters.
    const auto damage = [](const QString& from, const QString& to, bool cut) {
        QFile in(from);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        const qsizetype at = bytes.size() * 3 / 4;
        if (cut)
            bytes.truncate(at);
        else
            for (qsizetype i = at; i < at + 4096 && i < bytes.size(); ++i)
                bytes[i] = char((i * 7) & 0xff);
        QFile out(to);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return to;
    };
    QString path;
    switch (which) {
    case Local::cleanMp4:
        path = make(d + QStringLiteral("clean.mp4"), {QStringLiteral("-movflags"), QStringLiteral("+faststart")});
        break;
    case Local::manyFramesMp4: // 250 frames: one look at the stop and the gate
        path = make(d + QStringLiteral("many.mp4"), {QStringLiteral("-vf"), QStringLiteral("fps=250,scale=64:48")});
        break;
    case Local::cleanMts:
        path = make(d + QStringLiteral("clean.mts"), {QStringLiteral("-f"), QStringLiteral("mpegts")});
        break;
    case Local::corruptMp4:
        path = damage(localClip(Local::cleanMp4), d + QStringLiteral("corrupt.mp4"), false);
        break;
    case Local::truncatedMp4:
        path = damage(localClip(Local::cleanMp4), d + QStringLiteral("truncated.mp4"), true);
        break;
    case Local::corruptMts:
        path = damage(localClip(Local::cleanMts), d + QStringLiteral("corrupt.mts"), false);
        break;
    case Local::truncatedMts:
        path = damage(localClip(Local::cleanMts), d + QStringLiteral("truncated.mts"), true);
        break;
    }
    made[which] = path;
    return path;
}

std::optional<DecodeTool> realFFmpeg(std::chrono::milliseconds timeout = std::chrono::minutes(10))
{
    const auto program = ProcessRunner::findOnPath(QStringLiteral("ffmpeg"));
    const auto probe = ProcessRunner::findOnPath(QStringLiteral("ffprobe"));
    if (!program || !probe)
        return std::nullopt;
    return DecodeTool(*program, ProbeTool(*probe, std::chrono::minutes(1)), timeout, 2);
}

// A stand-in ffmpeg with no ffprobe beside it: the container's length is
// never known.
DecodeTool standIn(const QString& program, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    return DecodeTool(program, ProbeTool(QStringLiteral("/nonexistent/ffprobe"), std::chrono::seconds(30)), timeout, 1);
}

char processState(pid_t pid);

// Running or paused; a zombie waiting for its reaper has ended.
bool alive(pid_t pid)
{
    const char state = processState(pid);
    return pid > 0 && state != '?' && state != 'Z' && state != 'X';
}

char processState(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() ? text.at(close + 2) : '?';
}

// Waits (at most 10 s) until the stand-in has written its pid.
pid_t waitForPid(const QString& file)
{
    for (int i = 0; i < 1000; ++i) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray text = f.readAll().trimmed();
            if (!text.isEmpty())
                return pid_t(text.toInt());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

const QString breaks = QStringLiteral("^won't decode past \\d\\d:\\d\\d — the picture breaks there$");

} // namespace

// Both decoders on clean, mid-file corrupted and truncated clips: the break
// is named with its position (within a second of where the damage lies), a
// clip that cannot be opened at all is left to the open check.
TEST(FullDecode, RealClipsTable)
{
    const auto ffmpeg = realFFmpeg();
    if (!ClipFixtures::haveFFmpeg() || !ffmpeg)
        GTEST_SKIP() << "ffmpeg not installed";
    using testsupport::ClipDamage;
    struct Case {
        const char* what;
        bool child;
        QString path;
        QString expected;               // a pattern, or
        std::optional<double> breaksAt; // where the picture breaks, give or take a second
    };
    const Case cases[] = {
        {"in-process clean", false, localClip(Local::cleanMp4), QStringLiteral("^<clean>$"), {}},
        {"in-process corrupt", false, localClip(Local::corruptMp4),
         QStringLiteral("^won't decode past 00:01 — the picture breaks there$"), {}},
        {"in-process truncated", false, localClip(Local::truncatedMp4),
         QStringLiteral("^won't decode past 00:01 — the picture breaks there$"), {}},
        {"in-process index lost", false, ClipFixtures::path(Fixture::truncatedMov), QStringLiteral("^<not checked>$"), {}},
        {"child index lost", true, ClipFixtures::path(Fixture::truncatedMov),
         QStringLiteral("^won't decode from the first frame$"), {}},
        {"MTS whole", true, ClipFixtures::camera(QStringLiteral("mts"), {}), QStringLiteral("^<clean>$"), {}},
        {"MTS overwritten", true, ClipFixtures::camera(QStringLiteral("mts"), ClipDamage::overwritten), {},
         testsupport::damagedAtSeconds(ClipDamage::overwritten)},
        {"MTS cut in half", true, ClipFixtures::camera(QStringLiteral("mts"), ClipDamage::cutInHalf), {},
         testsupport::damagedAtSeconds(ClipDamage::cutInHalf)},
        {"MXF whole", true, ClipFixtures::camera(QStringLiteral("mxf"), {}), QStringLiteral("^<clean>$"), {}},
        {"MXF overwritten", true, ClipFixtures::camera(QStringLiteral("mxf"), ClipDamage::overwritten), {},
         testsupport::damagedAtSeconds(ClipDamage::overwritten)},
        {"MXF cut in half", true, ClipFixtures::camera(QStringLiteral("mxf"), ClipDamage::cutInHalf), {},
         testsupport::damagedAtSeconds(ClipDamage::cutInHalf)},
    };
    for (const auto& c : cases) {
        const auto result = c.child
            ? decodeWithFFmpeg(QStringLiteral("A"), c.path, *ffmpeg, QStringLiteral("/card/A"))
            : decodeInProcess(QStringLiteral("A"), c.path, QStringLiteral("/card/A"), 0);
        const QString note = noteOf(result);
        if (c.breaksAt) {
            const auto at = testsupport::breakSecondsIn(note);
            EXPECT_TRUE(at && std::abs(*at - *c.breaksAt) <= 1) << c.what << ": " << note.toStdString();
        } else {
            EXPECT_TRUE(QRegularExpression(c.expected).match(note).hasMatch()) << c.what << ": " << note.toStdString();
        }
        if (result && !result->empty()) {
            EXPECT_EQ(result->front().name, QStringLiteral("A")) << c.what;
            EXPECT_EQ(result->front().sourceURL, QStringLiteral("/card/A")) << c.what;
            EXPECT_FALSE(result->front().key) << c.what;
        }
    }
    EXPECT_TRUE(CheckProcesses::registered().empty());
}

// Engine formats go to ffmpeg (any case of extension), everything else is
// decoded in this process, as are engine formats when ffmpeg is not given.
TEST(FullDecode, ChoosesTheDecoderByExtension)
{
    if (!ClipFixtures::haveFFmpeg())
        GTEST_SKIP() << "ffmpeg not installed";
    QTemporaryDir dir;
    const QString failing = cliptest::writeScript(dir.path(), QStringLiteral("ffmpeg"), "exit 3\n");
    const DecodeTool failingTool = standIn(failing);
    const QString upperMts = dir.path() + QStringLiteral("/A.MTS");
    QFile::copy(localClip(Local::cleanMts), upperMts);
    EXPECT_EQ(noteOf(fullDecode(QStringLiteral("A"), upperMts, failingTool, std::nullopt, 2)),
              QStringLiteral("won't decode from the first frame"));
    EXPECT_EQ(noteOf(fullDecode(QStringLiteral("A"), upperMts, std::nullopt, std::nullopt, 2)), QStringLiteral("<clean>"));
    EXPECT_EQ(noteOf(fullDecode(QStringLiteral("A"), localClip(Local::cleanMp4), failingTool, std::nullopt, 2)),
              QStringLiteral("<clean>"));
}

// How the child's ending becomes the answer: its status, its signal, the
// end of the last frame it listed (also from a last line without a newline)
// and, beside it, the length ffprobe says the container holds.
TEST(FullDecode, ChildEndingsTable)
{
    QTemporaryDir dir;
    const QByteArray frames25 = "printf '#tb 0: 1/25\\n0,0,0,1,9,0x0\\n0,1,1,1,9,0x0\\n0,2087,2087,1,9,0x0\\n'; ";
    const QByteArray tenSeconds = "echo duration=10.000000; echo duration=10.000000\n";
    const auto frameList = [](int frames, int first = 0) {
        QByteArray list = "#tb 0: 1/90000\\n";
        for (int i = 0; i < frames; ++i)
            list += QByteArray::number(0) + ", " + QByteArray::number((first + i) * 3600) + ", "
                + QByteArray::number((first + i) * 3600) + ", 3600, 472, 0x0\\n";
        return "printf '" + list + "'; ";
    };
    struct Case {
        const char* what;
        QByteArray ffmpeg;
        QByteArray ffprobe; // empty: no ffprobe
        QString expected;
    };
    const Case cases[] = {
        {"exit 0, length unknown", frameList(2) + "exit 0\n", {}, QStringLiteral("<clean>")},
        {"exit 0, nothing listed, length unknown", "exit 0\n", {}, QStringLiteral("<clean>")},
        {"error after 2088 frames", frames25 + "exit 1\n", {},
         QStringLiteral("won't decode past 01:23 — the picture breaks there")},
        {"error past an hour", "printf '#tb 0: 1/90000\\n0, 335331000, 335331000, 3600, 1, 0x0\\n'; exit 1\n", {},
         QStringLiteral("won't decode past 62:05 — the picture breaks there")},
        {"error after frames before zero", "printf '#tb 0: 1/1\\n0, -20, -20, 10, 1, 0x0\\n'; exit 1\n", {},
         QStringLiteral("won't decode past 00:00 — the picture breaks there")},
        {"error after a frame at the end of time",
         "printf '#tb 0: 1/90000\\n0, 0, 9223372036854775800, 3600, 1, 0x0\\n'; exit 1\n", {},
         QStringLiteral("won't decode past 1708031858676:48 — the picture breaks there")},
        {"error before any frame", "printf '#tb 0: 1/25\\n#media_type 0: video\\n'; exit 1\n", {},
         QStringLiteral("won't decode from the first frame")},
        {"last frame without a newline", "printf '#tb 0: 1/25\\n0, 0, 0, 1, 1, 0x0\\n0, 50, 50, 1, 1, 0x0'; exit 1\n",
         {}, QStringLiteral("won't decode past 00:02 — the picture breaks there")},
        {"every frame of the stated length", frameList(250) + "exit 0\n", tenSeconds, QStringLiteral("<clean>")},
        {"a frame short of the stated length", frameList(249, 1) + "exit 0\n", tenSeconds, QStringLiteral("<clean>")},
        {"half the stated length, no error", frameList(125) + "exit 0\n", tenSeconds,
         QStringLiteral("won't decode past 00:05 — the picture breaks there")},
        {"nothing of the stated length", "exit 0\n", tenSeconds, QStringLiteral("won't decode from the first frame")},
        {"no stated length", frameList(125) + "exit 0\n", "echo duration=N/A\n", QStringLiteral("<clean>")},
        {"killed", "kill -9 $$\n", {}, QStringLiteral("won't decode — the Media Engine stopped on this clip (signal 9)")},
        {"terminated", "kill -15 $$\n", {}, QStringLiteral("<not checked>")},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString folder = dir.path() + QStringLiteral("/%1").arg(n++);
        const QString program = cliptest::writeScript(folder, QStringLiteral("ffmpeg"), c.ffmpeg);
        const QString probe = c.ffprobe.isEmpty() ? folder + QStringLiteral("/none")
                                                  : cliptest::writeScript(folder, QStringLiteral("ffprobe"), c.ffprobe);
        const DecodeTool tool(program, ProbeTool(probe, std::chrono::seconds(30)), std::chrono::seconds(30), 1);
        EXPECT_EQ(noteOf(decodeWithFFmpeg(QStringLiteral("A"), QStringLiteral("/x/A.mts"), tool, std::nullopt)), c.expected)
            << c.what;
    }
    EXPECT_EQ(noteOf(decodeWithFFmpeg(QStringLiteral("A"), QStringLiteral("/x/A.mts"),
                                      standIn(dir.path() + QStringLiteral("/missing")), std::nullopt)),
              QStringLiteral("won't decode — the Media Engine could not start"));
    EXPECT_TRUE(CheckProcesses::registered().empty());
}

// A child that hangs is killed at its time-out with everything it started,
// and the clip gets a finding instead of a check that never ends.
TEST(FullDecode, HangingChildIsKilledAtItsTimeOut)
{
    QTemporaryDir dir;
    const QString pidFile = dir.path() + QStringLiteral("/sleep.pid");
    const QString hanging = cliptest::writeScript(
        dir.path(), QStringLiteral("ffmpeg"), "sleep 600 &\necho $! > '" + pidFile.toUtf8() + "'\nwait\n");
    const auto result = decodeWithFFmpeg(QStringLiteral("A"), QStringLiteral("/x/A.mts"),
                                         standIn(hanging, std::chrono::milliseconds(1000)), std::nullopt);
    EXPECT_EQ(noteOf(result), QStringLiteral("won't decode — reading it did not end in 1 s"));
    const pid_t sleeper = waitForPid(pidFile);
    // A kill is delivered at once but the process takes a moment to go.
    for (int i = 0; i < 200 && alive(sleeper); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(alive(sleeper)) << "the hanging child's own child was left running";
    EXPECT_TRUE(CheckProcesses::registered().empty());
}

// The hold gate pauses the registered child and releases it again, and a
// stop ends the child whether the gate was released first or is still held
// (a held child must be resumed to receive the stop): it is killed, nothing
// stays registered and the clip is not checked.
TEST(FullDecode, GatePausesTheChildAndAStopEndsItHeldOrReleased)
{
    struct Case {
        const char* name;
        bool releaseBeforeStop;
    };
    for (const Case c : {Case{"released, then stopped", true}, Case{"stopped while held", false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString pidFile = dir.path() + QStringLiteral("/child.pid");
        const QString sleeper = cliptest::writeScript(dir.path(), QStringLiteral("ffmpeg"),
                                                      "echo $$ > '" + pidFile.toUtf8() + "'\nexec sleep 600\n");
        std::stop_source stop;
        DecodeResult result = std::vector<ScreeningFinding>{};
        std::thread decode([&] {
            result = decodeWithFFmpeg(QStringLiteral("A"), QStringLiteral("/x/A.mts"),
                                      standIn(sleeper, std::chrono::minutes(10)), std::nullopt,
                                      stop.get_token());
        });
        const pid_t pid = waitForPid(pidFile);
        if (pid <= 0) {
            stop.request_stop();
            decode.join();
            ADD_FAILURE() << "the stand-in ffmpeg never started";
            continue;
        }
        // The child may write its id before the decode has listed it.
        for (int i = 0; i < 1000 && CheckProcesses::registered().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(CheckProcesses::registered(), std::vector<pid_t>{pid});

        const auto waitForState = [&](char wanted) {
            for (int i = 0; i < 200 && processState(pid) != wanted; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return processState(pid);
        };
        ScreeningGate::setHeld(true);
        EXPECT_EQ(waitForState('T'), 'T');
        if (c.releaseBeforeStop) {
            ScreeningGate::setHeld(false);
            EXPECT_EQ(waitForState('S'), 'S');
        }

        stop.request_stop();
        decode.join();
        ScreeningGate::setHeld(false);
        EXPECT_EQ(noteOf(result), QStringLiteral("<not checked>"));
        EXPECT_TRUE(CheckProcesses::registered().empty());
        EXPECT_FALSE(alive(pid));
    }
}

// The command line under a decimal-comma locale: software decode, the file
// protocol only, an absolute file: input, C-locale numbers.
TEST(FullDecode, CommandLineUnderAGermanLocale)
{
    cliptest::GermanLocale german;
    if (!german.active())
        GTEST_SKIP() << "no de_DE locale could be made here";
    const QStringList expected{
        QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),      QStringLiteral("-nostats"),
        QStringLiteral("-loglevel"),    QStringLiteral("level+info"),    QStringLiteral("-xerror"),
        QStringLiteral("-threads"),
        QStringLiteral("2"),            QStringLiteral("-protocol_whitelist"), QStringLiteral("file"),
        QStringLiteral("-format_whitelist"), containerFormats(),
        QStringLiteral("-i"),           QStringLiteral("file:/card/-A 1,5.mxf"), QStringLiteral("-map"),
        QStringLiteral("0:v:0"),        QStringLiteral("-c:v"),          QStringLiteral("wrapped_avframe"),
        QStringLiteral("-fps_mode"),    QStringLiteral("passthrough"),   QStringLiteral("-enc_time_base"),
        QStringLiteral("-1"),           QStringLiteral("-flush_packets"), QStringLiteral("1"),
        QStringLiteral("-f"),            QStringLiteral("framecrc"),
        QStringLiteral("-")};
    EXPECT_EQ(decodeArguments(QStringLiteral("/card/./x/../-A 1,5.mxf"), 2), expected);
}

// The in-process decoder looks at the stop at every frame: a stopped check
// leaves even a short clip unchecked rather than reading on to its end.
TEST(FullDecode, InProcessStopIsSeenAtTheNextFrame)
{
    if (!ClipFixtures::haveFFmpeg())
        GTEST_SKIP() << "ffmpeg not installed";
    std::stop_source stop;
    stop.request_stop();
    for (const Local clip : {Local::manyFramesMp4, Local::cleanMp4}) {
        EXPECT_EQ(noteOf(decodeInProcess(QStringLiteral("A"), localClip(clip), std::nullopt, 2, stop.get_token())),
                  QStringLiteral("<not checked>"));
        EXPECT_EQ(noteOf(decodeInProcess(QStringLiteral("A"), localClip(clip), std::nullopt, 2)),
                  QStringLiteral("<clean>"));
    }
}

// Pausing goes only to a child in the registry: never to a group or to
// everyone, and never to a process that is not (or no longer) ours.
TEST(FullDecode, RegistrySignalsOnlyRegisteredChildren)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    EXPECT_FALSE(CheckProcesses::pause(0));
    EXPECT_FALSE(CheckProcesses::pause(-1));
    EXPECT_FALSE(CheckProcesses::pause(child));
    EXPECT_FALSE(CheckProcesses::registerProcess(0));
    EXPECT_TRUE(CheckProcesses::registered().empty());
    ASSERT_TRUE(CheckProcesses::registerProcess(child));
    EXPECT_TRUE(CheckProcesses::pause(child));
    for (int i = 0; i < 200 && processState(child) != 'T'; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(processState(child), 'T');
    EXPECT_TRUE(CheckProcesses::resume(child));
    CheckProcesses::unregisterProcess(child);
    EXPECT_FALSE(CheckProcesses::resume(child));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}
