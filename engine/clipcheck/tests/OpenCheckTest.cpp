/*
 * Exercises the clip-opening check at three depths: which opener a path and role get, how
 * ffprobe's text becomes a verdict, and what the whole check reports for files on disk. Outcomes
 * pass through noteOf, so a table can hold a finding's note, clean and not checked in one string
 * column. The text tables call judgeOpenProbe directly and need no ffprobe, while the real-clip
 * tests take it from PATH and skip without it. The last tests put a shell script or a missing
 * program in its place, to see its arguments and its failures. Notes in the tables are compared
 * word for word, so rewording one in the engine means editing its rows here.
 */
#include "ClipTestPrint.h"
#include "clipcheck/OpenCheck.h"

#include "ClipFixtures.h"
#include "LocaleSwitch.h"
#include "StandInPrograms.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::Screening;
using cliptest::ClipFixtures;
using cliptest::Fixture;

namespace {

// Flattens an outcome to one string. The angle brackets keep the two results without a note from
// being mistaken for a finding's text.
QString noteOf(const Outcome& outcome)
{
    if (const auto* f = std::get_if<ScreeningFinding>(&outcome))
        return f->note;
    // Whatever is neither a finding nor Clean lands in the last string, so a further outcome type
    // would also read as not checked.
    return std::holds_alternative<Clean>(outcome) ? QStringLiteral("<clean>") : QStringLiteral("<not checked>");
}

// Empty when ffprobe is not on PATH; the real-clip tests use that to skip rather than fail.
std::optional<ProbeTool> realProbe()
{
    const auto programs = ProcessRunner::findOnPath(QStringLiteral("ffprobe"));
    if (!programs)
        return std::nullopt;
    return ProbeTool(*programs, probeTimeout);
}

} // namespace

// Shows that an extension's case does not matter, that some formats need the ffmpeg programs, and
// that the role can change the answer for one extension: .r3d as video has no opener even with the
// programs, but as an image the system opens it.
TEST(OpenCheck, OpenerFollowsTheExtensionAndTheRole)
{
    // The paths need not exist: choosing an opener depends on whether programs are given, and
    // nothing is run here.
    const FFmpegPrograms programs{QStringLiteral("/x/ffmpeg"), QStringLiteral("/x/ffprobe")};
    struct Case {
        const char* path;
        FileRole role;
        bool withPrograms;
        Opener expected;
    };
    const Case cases[] = {
        {"/a/A.MOV", FileRole::video, false, Opener::system},  {"/a/A.mxf", FileRole::video, true, Opener::engine},
        {"/a/A.mxf", FileRole::video, false, Opener::none},    {"/a/A.r3d", FileRole::video, true, Opener::none},
        {"/a/A.r3d", FileRole::image, false, Opener::system},  {"/a/A.wav", FileRole::audio, false, Opener::system},
        {"/a/A.MTS", FileRole::audio, true, Opener::engine},
    };
    for (const auto& c : cases) {
        const auto p = c.withPrograms ? std::optional(programs) : std::nullopt;
        EXPECT_EQ(opener(QString::fromLatin1(c.path), c.role, p), c.expected) << c.path;
        // canCheck has to agree with opener on every row, so a clip is offered for checking
        // exactly when something can open it.
        EXPECT_EQ(canCheck(QString::fromLatin1(c.path), c.role, p), c.expected != Opener::none) << c.path;
    }
}

TEST(OpenCheck, JudgesProbeAnswersTable)
{
    // The video track is fixed at 10 s, so the second argument alone sets the gap: "12.000000"
    // leaves 2 s and is a fault, "10.400000" leaves 0.4 s and passes. No frame rate is given, so
    // these rows also cover the tolerance used without one.
    const auto mxf = [](const char* codec, const char* container) {
        return QStringLiteral("[STREAM]\ncodec_name=%1\ncodec_type=video\nduration=10.000000\n[/STREAM]\n"
                              "[FORMAT]\nduration=%2\n[/FORMAT]\n")
            .arg(QString::fromLatin1(codec), QString::fromLatin1(container));
    };
    const QString audioOnly =
        QStringLiteral("[STREAM]\ncodec_type=audio\nduration=N/A\n[/STREAM]\n[FORMAT]\nduration=3.2\n[/FORMAT]\n");
    struct Case {
        QString output;
        Opener rule;
        const char* expected;
        // Defaults to a whole file, so only the rows about cut files need to name an end.
        FileEnd end = FileEnd::whole;
    };
    // The codec matters only under the engine rule: "wonder" with a 2 s gap is not checked there,
    // yet is a fault under the system rule. Times in the cut-short notes are rounded down,
    // 9.705333 to 00:09, and come from the stream when the container says N/A, as 7.9 giving 00:07
    // does.
    const Case cases[] = {
        {mxf("jpeg2000", "12.000000"), Opener::engine, "frames don't add up — container 12.00 s, video track 10.00 s"},
        {mxf("jpeg2000", "10.400000"), Opener::engine, "<clean>"},
        {mxf("JPEG2000", "12.000000"), Opener::engine, "frames don't add up — container 12.00 s, video track 10.00 s"},
        {mxf("wonder", "12.000000"), Opener::engine, "<not checked>"},
        {mxf("wonder", "12.000000"), Opener::system, "frames don't add up — container 12.00 s, video track 10.00 s"},
        {audioOnly, Opener::engine, "<clean>"},
        {QStringLiteral("[STREAM]\ncodec_type=video\ncodec_name=h264\nduration=N/A\n[/STREAM]\n[FORMAT]\nduration=N/A\n[/FORMAT]\n"),
         Opener::engine, "stub — zero length"},
        {QStringLiteral("[STREAM]\ncodec_type=data\n[/STREAM]\n[FORMAT]\nduration=3\n[/FORMAT]\n"), Opener::engine,
         "won't open — no video or audio stream inside"},
        {QString(), Opener::engine, "won't open — no index (the camera stopped mid-clip?)"},
        // Two frames at 2 fps is a second: a 0.6 s gap is within it, at 25 fps it is not.
        {QStringLiteral("[STREAM]\ncodec_type=video\ncodec_name=h264\navg_frame_rate=2/1\nduration=10\n[/STREAM]\n"
                        "[FORMAT]\nduration=10.6\n[/FORMAT]\n"),
         Opener::system, "<clean>"},
        {QStringLiteral("[STREAM]\ncodec_type=video\ncodec_name=h264\navg_frame_rate=25/1\nduration=10\n[/STREAM]\n"
                        "[FORMAT]\nduration=10.6\n[/FORMAT]\n"),
         Opener::system, "frames don't add up — container 10.60 s, video track 10.00 s"},
        {QStringLiteral("  [STREAM]\t\n==codec_type=video=x\n[/STREAM]\n[FORMAT]\nduration=1\n[/FORMAT]\n"), Opener::engine,
         "won't open — no video or audio stream inside"},
        // A file that ends inside a packet was cut: a fault at the time it
        // reaches, whatever its codec, unless opening it already found one.
        {mxf("h264", "9.705333"), Opener::engine, "cut short at 00:09 — the file ends inside a transport packet",
         FileEnd::insideAPacket},
        {mxf("wonder", "10.4"), Opener::engine, "cut short at 00:10 — the file ends inside a transport packet",
         FileEnd::insideAPacket},
        {audioOnly, Opener::engine, "cut short at 00:03 — the file ends inside a transport packet", FileEnd::insideAPacket},
        {QStringLiteral("[STREAM]\ncodec_type=audio\nduration=7.9\n[/STREAM]\n[FORMAT]\nduration=N/A\n[/FORMAT]\n"),
         Opener::engine, "cut short at 00:07 — the file ends inside a transport packet", FileEnd::insideAPacket},
        {mxf("h264", "12.000000"), Opener::engine, "frames don't add up — container 12.00 s, video track 10.00 s",
         FileEnd::insideAPacket},
        {QString(), Opener::engine, "won't open — no index (the camera stopped mid-clip?)", FileEnd::insideAPacket},
    };
    // The expected notes hold a long dash, so they must be decoded as UTF-8; fromLatin1 would
    // garble them and fail the rows.
    for (const auto& c : cases)
        EXPECT_EQ(noteOf(judgeOpenProbe(QStringLiteral("A"), c.output, c.rule, c.end)), QString::fromUtf8(c.expected))
            << c.output.toStdString();
    // No answer differs from an empty one: an empty string means the clip won't open, while
    // nullopt says nothing about the clip and leaves it not checked, even when the file ends
    // inside a packet.
    for (const FileEnd end : {FileEnd::whole, FileEnd::insideAPacket})
        EXPECT_EQ(noteOf(judgeOpenProbe(QStringLiteral("A"), std::nullopt, Opener::engine, end)),
                  QStringLiteral("<not checked>"));
}

// Under a decimal-comma locale ffprobe still prints 10.400000, and the papers
// still read 12.00.
TEST(OpenCheck, NumbersReadAndWrittenTheSameUnderAGermanLocale)
{
    // Must stay in scope through the judging below; its destructor puts the earlier locale back
    // for the tests that follow.
    cliptest::GermanLocale german;
    if (!german.active())
        GTEST_SKIP() << "no de_DE locale could be made here";
    // The track length has a non-zero fraction on purpose. A parser that expected a comma would
    // stop at the point and read 10, and the note would then say 10.00 instead of 10.40.
    const QString output = QStringLiteral(
        "[STREAM]\ncodec_name=h264\ncodec_type=video\nduration=10.400000\n[/STREAM]\n[FORMAT]\nduration=12.000000\n[/FORMAT]\n");
    EXPECT_EQ(noteOf(judgeOpenProbe(QStringLiteral("A"), output, Opener::engine, FileEnd::whole)),
              QStringLiteral("frames don't add up — container 12.00 s, video track 10.40 s"));
}

TEST(OpenCheck, RealClipsTable)
{
    if (!ClipFixtures::haveFFmpeg() || !realProbe())
        GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        Fixture fixture;
        FileRole role;
        const char* expected;
    };
    // The pair 4095 and 4096 marks the stub limit: one byte below it the size alone decides, and
    // from 4096 on the content is judged, giving a different note.
    const Case cases[] = {
        {Fixture::cleanMov, FileRole::video, "<clean>"},
        {Fixture::cleanMp4, FileRole::video, "<clean>"},
        {Fixture::cleanMxf, FileRole::video, "<clean>"},
        {Fixture::cleanMts, FileRole::video, "<clean>"},
        {Fixture::truncatedMov, FileRole::video, "won't open — no index (the camera stopped mid-clip?)"},
        {Fixture::stub4095, FileRole::video, "stub — 4095 bytes, nothing a player can open"},
        {Fixture::head4096, FileRole::video, "won't open — no index (the camera stopped mid-clip?)"},
        {Fixture::lengthMismatchMov, FileRole::video, "frames don't add up — container 2.00 s, video track 1.00 s"},
        {Fixture::shortWav, FileRole::audio, "audio truncated — header says 96 KB, file holds 20 KB"},
    };
    for (const auto& c : cases) {
        const QString path = ClipFixtures::path(c.fixture);
        // The source URL differs from the local path, so the check below proves that a finding
        // points back to the card and not to the file that was read.
        const OpenItem item{QStringLiteral("clip"), QStringLiteral("k"), c.role, path, QStringLiteral("file:///card/x")};
        const Outcome outcome = checkItem(item, realProbe());
        EXPECT_EQ(noteOf(outcome), QString::fromUtf8(c.expected)) << path.toStdString();
        if (const auto* f = std::get_if<ScreeningFinding>(&outcome)) {
            EXPECT_TRUE(f->isFault);
            EXPECT_EQ(f->sourceURL, QStringLiteral("file:///card/x"));
        }
    }
}

// A camera's transport stream, 188-byte packets or 192 with a time code,
// cut 70 % and 90 % in: ffmpeg decodes every frame it still holds, yet it
// ends inside a packet, so it was cut, and the check says so with the time
// it reaches. Whole, each is clean.
TEST(OpenCheck, ATransportStreamThatEndsInsideAPacketWasCut)
{
    if (!ClipFixtures::haveFFmpeg() || !realProbe())
        GTEST_SKIP() << "ffmpeg is not installed";
    using Cut = ClipFixtures::PacketCut;
    struct Case {
        const char* extension;
        std::optional<Cut> cut;
    };
    const Case cases[] = {{"mts", std::nullopt},        {"mts", Cut{0.7, 37}},  {"mts", Cut{0.9, 75}},
                          {"m2ts", std::nullopt},       {"m2ts", Cut{0.7, 37}}, {"m2ts", Cut{0.9, 75}}};
    for (const Case& c : cases) {
        const QString extension = QString::fromLatin1(c.extension);
        const QString path = ClipFixtures::transport(extension, c.cut);
        SCOPED_TRACE(path.toStdString());
        const qint64 size = QFileInfo(path).size();
        // Tests the fixture before the code: the size must leave a remainder exactly when the clip
        // was cut, or the expectations below would prove nothing.
        ASSERT_EQ(size % ClipFixtures::packetSize(extension) != 0, c.cut.has_value());
        EXPECT_EQ(fileEnd(path, size), c.cut ? FileEnd::insideAPacket : FileEnd::whole);
        const OpenItem item{QStringLiteral("A001.") + extension.toUpper(), QStringLiteral("k"), FileRole::video, path,
                            QStringLiteral("file:///card/x")};
        const Outcome outcome = checkItem(item, realProbe());
        if (!c.cut) {
            EXPECT_EQ(noteOf(outcome), QStringLiteral("<clean>"));
            // A whole clip yields no finding, so the checks on the note's time apply only to cut
            // ones.
            continue;
        }
        const auto* f = std::get_if<ScreeningFinding>(&outcome);
        ASSERT_TRUE(f) << noteOf(outcome).toStdString();
        EXPECT_TRUE(f->isFault);
        const auto at = testsupport::breakSecondsIn(f->note);
        ASSERT_TRUE(at && f->note.endsWith(QStringLiteral(" — the file ends inside a transport packet")))
            << f->note.toStdString();
        // Takes bytes as spread evenly over time: a cut at 0.7 of a 10 s clip should be reported
        // near 7 s. The second of leeway is needed because the note gives whole seconds, rounded
        // down.
        EXPECT_LE(std::abs(*at - c.cut->fraction * testsupport::cameraClipSeconds), 1.0) << f->note.toStdString();
    }
    // Only a transport stream's packets count: a clip of another container
    // may be any length.
    const QString mov = ClipFixtures::path(Fixture::cleanMov);
    // If the size happened to be a multiple of 188, the next line would pass even for code that
    // counted packets in every container.
    ASSERT_NE(QFileInfo(mov).size() % 188, 0);
    EXPECT_EQ(fileEnd(mov, QFileInfo(mov).size()), FileEnd::whole);
}

TEST(OpenCheck, SidecarsAreCleanUnreadAndStubImagesAreNamed)
{
    QTemporaryDir dir;
    // The file is never created and no probe is given, so a clean result shows that a sidecar is
    // passed on its role alone.
    const OpenItem sidecar{QStringLiteral("A.xml"), QStringLiteral("k"), FileRole::sidecar,
                           dir.path() + QStringLiteral("/missing.xml"), std::nullopt};
    EXPECT_EQ(noteOf(checkItem(sidecar, std::nullopt)), QStringLiteral("<clean>"));
    // The size comes from the argument, not the disk: 1023 is named a stub by size, while 1024
    // goes on to reading the image, which fails because the path does not exist.
    EXPECT_EQ(imageCheck(QStringLiteral("A.jpg"), QStringLiteral("/nothing"), 1023)->note, QStringLiteral("stub — 1023 bytes"));
    EXPECT_EQ(imageCheck(QStringLiteral("A.jpg"), QStringLiteral("/nothing"), 1024)->note,
              QStringLiteral("won't open — not a readable image"));
}

// The probe is handed only files: a card name that looks like a URL or an
// option is still the file of that name.
TEST(OpenCheck, ProbeSeesOnlyAFileUrlBehindTheWhitelist)
{
    QTemporaryDir dir;
    // Stands in for ffprobe and writes each argument on its own line to a file beside itself,
    // named after the script with .args added.
    const QString echo = cliptest::writeScript(dir.path(), QStringLiteral("ffprobe"),
                                               "for a in \"$@\"; do echo \"$a\"; done > \"$0.args\"\n");
    const QString clip = dir.path() + QStringLiteral("/-i.mov");
    QFile f(clip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 5000 bytes is over the 4096 limit, so the clip is not dismissed as a stub before the probe
    // runs.
    f.write(QByteArray(5000, 'x'));
    f.close();
    // The outcome is ignored, since the script prints no probe answer; only the arguments it
    // recorded matter.
    openCheck(QStringLiteral("-i.mov"), clip, 5000, ProbeTool(echo, std::chrono::seconds(10)), Opener::engine);
    QFile args(echo + QStringLiteral(".args"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 5);
    // Only the last five arguments are fixed, so options may be added in front. Both whitelists
    // must come before the input, and the input must carry the file: prefix with the full path.
    EXPECT_EQ(lines.mid(lines.size() - 5),
              (QStringList{QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-format_whitelist"),
                           Screening::containerFormats(), QStringLiteral("file:") + clip}));
}

// A probe that never ends must not hold the check: it is killed at its
// time-out and the clip gets a finding instead of a check that never ends.
TEST(OpenCheck, AHangingProbeBecomesAFinding)
{
    QTemporaryDir dir;
    // Sleeps far beyond the 1000 ms time-out given below, so only the kill can end it in time.
    const QString hanging = cliptest::writeScript(dir.path(), QStringLiteral("ffprobe"), "sleep 600\n");
    const QString clip = dir.path() + QStringLiteral("/A.mxf");
    QFile f(clip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, 'x'));
    f.close();
    const Outcome outcome = openCheck(QStringLiteral("A.mxf"), clip, 5000,
                                      ProbeTool(hanging, std::chrono::milliseconds(1000)), Opener::engine);
    // The seconds in the note follow the time-out handed to the probe: 1000 ms reads as 1 s.
    EXPECT_EQ(noteOf(outcome), QStringLiteral("won't open — reading it did not end in 1 s"));
}

TEST(OpenCheck, AProbeThatCannotRunLeavesTheClipNotChecked)
{
    QTemporaryDir dir;
    const QString clip = dir.path() + QStringLiteral("/A.mxf");
    QFile f(clip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, 'x'));
    f.close();
    // The program path does not exist, so the probe never starts. Unlike a time-out, that is no
    // evidence about the clip, and no finding may be made from it.
    EXPECT_EQ(noteOf(openCheck(QStringLiteral("A.mxf"), clip, 5000,
                               ProbeTool(dir.path() + QStringLiteral("/none"), std::chrono::seconds(5)), Opener::engine)),
              QStringLiteral("<not checked>"));
}
