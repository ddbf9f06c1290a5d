// The card's unknown-format check: which large files of no known role are
// suspects, which camera housekeeping is left alone, the line that names
// what was found, and the probes of card files that a crafted file can
// neither point at other files nor hang.
#include "clipcheck/UnknownFormatSentry.h"

#include "ClipMaking.h"
#include "ClipTestPrint.h"
#include "StandInPrograms.h"
#include "foundation/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tolvane;
using UnknownFormatSentry::Tools;

namespace {

constexpr qint64 threshold = UnknownFormatSentry::sizeThreshold;

class UnknownFormatSentryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        card = dir.path() + QStringLiteral("/CARD");
        QDir().mkpath(card);
        // Reports a video stream for ".r3x" files and an audio stream for
        // ".aux" files (the file is the last argument), make and model tags
        // for the identification.
        probe = cliptest::writeScript(dir.path() + QStringLiteral("/bin"), QStringLiteral("ffprobe"),
                                      "for a; do f=$a; done\n"
                                      "case \"$*\" in\n"
                                      "*codec_type*) case \"$f\" in *.r3x) echo video;; *.aux) echo audio;; esac;;\n"
                                      "*format_tags*) printf 'TAG:make=RED\\nTAG:model=KOMODO\\n';;\n"
                                      "esac\n");
    }
    // A sparse file of the size given, below the card.
    QString file(const QString& rel, qint64 size = threshold)
    {
        const QString path = card + u'/' + rel;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return path;
    }
    Tools with(const std::optional<QString>& program) const
    {
        Tools t;
        t.ffprobe = program;
        return t;
    }
    static bool haveFFprobe() { return ProcessRunner::findOnPath(QStringLiteral("ffprobe")).has_value(); }

    QTemporaryDir dir;
    QString card;
    QString probe;
};

TEST_F(UnknownFormatSentryTest, OnlyLargeFilesOfNoRoleInWhichVideoOrNothingIsFoundAreSuspects)
{
    struct Case {
        const char* rel;
        qint64 size;
        bool withProbe;
        bool suspect;
    };
    const Case cases[] = {
        {"CLIPS/A001.r3x", threshold, true, true},          // video by ffprobe
        {"CLIPS/A002.r3x", threshold - 1, true, false},     // one byte short
        {"CLIPS/A003.aux", threshold, true, false},         // audio only
        {"CLIPS/A004.MP4", threshold, true, false},         // a known video role
        {"CLIPS/A004.WAV", threshold, true, false},         // a known audio role
        {"CLIPS/A005.zzz", threshold, true, true},          // nothing read at all
        {"CLIPS/._A006.r3x", threshold, true, false},       // AppleDouble
        {".Trashes/A007.zzz", threshold, true, false},
        {".Spotlight-V100/Store/0.zzz", threshold, true, false},
        {"UPDATE/DATA.BIN", threshold, true, false},
        {"UPDATE/CAMFWV.BIN", threshold, true, false},
        {"X/UPDATE/DATA.BIN", threshold, true, true},       // one folder deeper
        {"FIRM.bin", threshold, true, false},               // firmware at the root
        {"CLIPS/CAM.fir", threshold, true, false},          // firmware anywhere
        {"UTILITY/PACK.123", threshold, true, false},
        {"DCIM/.THUMBNAILS/.THUMBDATA3", threshold, true, false},
        {"ATOMNJV.fw", threshold, true, false},             // a recorder's firmware
        {"ATOMNJV2.fw", threshold, true, true},
        {"AVF_INFO/AVIN0001.zzz", threshold, true, false},
        {"PRIVATE/MEIGROUP/X/FW/VSI001.img", threshold, true, false},
        {"PRIVATE/MEIGROUP/X/FW/VSI002.r3x", threshold, true, true}, // not an image: footage
        {"CLIPS/A008.r3x", threshold, false, true},         // no ffprobe: no role is enough
        {"CLIPS/A009.aux", threshold, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        const QString path = file(QString::fromLatin1(c.rel), c.size);
        const auto found = UnknownFormatSentry::scan({path}, card, true, with(c.withProbe ? std::optional(probe) : std::nullopt));
        EXPECT_EQ(found.has_value(), c.suspect);
        if (found) {
            ASSERT_EQ(found->candidates.size(), 1u);
            EXPECT_EQ(found->candidates.front().path, path);
            EXPECT_EQ(found->candidates.front().size, c.size);
        }
        QFile::remove(path);
    }
}

TEST_F(UnknownFormatSentryTest, WithoutACardRootOnlyTheNamesTheFirmwareExtensionAndTheAleRuleApply)
{
    const QString data = file(QStringLiteral("UPDATE/DATA.BIN"));
    const QString fir = file(QStringLiteral("CLIPS/CAM.fir"));
    const QString apple = file(QStringLiteral("CLIPS/._A001.zzz"));
    const QString ale = file(QStringLiteral("REEL/A001.ale"), 10);
    const QString beside = file(QStringLiteral("REEL/A001.bin"));
    const auto found = UnknownFormatSentry::scan({data, fir, apple, ale, beside}, std::nullopt, true, with(probe));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->candidates.size(), 1u);
    EXPECT_EQ(found->candidates.front().path, data);
}

TEST_F(UnknownFormatSentryTest, TheLineNamesTheFilesTheirSizeTheMakerAndAWantedCamera)
{
    const QString a = file(QStringLiteral("CLIPS/A001.r3x"), 30'000'000);
    const QString b = file(QStringLiteral("CLIPS/A002.r3x"), 40'000'000);
    const auto withProbe = UnknownFormatSentry::scan({a, b}, card, true, with(probe));
    ASSERT_TRUE(withProbe);
    EXPECT_EQ(withProbe->idLine, QStringLiteral("2 files · 70 MB · appears to be from: RED KOMODO (per the file's own metadata)"));
    const auto without = UnknownFormatSentry::scan({a}, card, true, with(std::nullopt));
    ASSERT_TRUE(without);
    EXPECT_EQ(without->idLine, QStringLiteral("1 file · 30 MB · maker unknown — no readable camera metadata"));
    EXPECT_FALSE(UnknownFormatSentry::scan({a, b}, card, false, with(probe))) << "the check switched off finds nothing";

    // A card laid out as a wanted camera's says so after the maker.
    const QString bpav = file(QStringLiteral("BPAV/CLPR/431_0001_01/431_0001_01.SMI"), 10);
    const QString clip = file(QStringLiteral("BPAV/CLPR/431_0001_01/431_0001_01.zzz"));
    const auto wanted = UnknownFormatSentry::scan({bpav, clip}, card, true, with(std::nullopt));
    ASSERT_TRUE(wanted);
    EXPECT_EQ(wanted->idLine, QStringLiteral("1 file · 25 MB · maker unknown — no readable camera metadata"
                                             " · card looks like: Sony XDCAM EX (BPAV) (a sample is wanted)"));

    // Only an encoder tag: who wrote it.
    const QString writer = cliptest::writeScript(dir.path() + QStringLiteral("/w"), QStringLiteral("ffprobe"),
                                                 "case \"$*\" in *format_tags*) echo 'TAG:encoder=Lavf59.27.100';; esac\n");
    const auto written = UnknownFormatSentry::scan({a}, card, true, with(writer));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->idLine, QStringLiteral("1 file · 30 MB · written by: Lavf59.27.100 (per the file's own metadata)"));
    EXPECT_DOUBLE_EQ(UnknownFormatSentry::totalGigabytes(withProbe->candidates), 0.07);
}

// A generated card: sparse unknown files, the housekeeping traps a camera
// leaves, and one real clip under an extension nothing knows, read by the
// real ffprobe.
TEST_F(UnknownFormatSentryTest, AGeneratedCardYieldsExactlyItsUnknownFootage)
{
    if (!testsupport::haveFFmpeg() || !haveFFprobe())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed to make and read the clip";
    const QString unknown = file(QStringLiteral("CLIPS/A001C001.zzz"));
    const QString clip = card + QStringLiteral("/CLIPS/A001C002.r3x");
    ASSERT_TRUE(testsupport::makeClip(clip + QStringLiteral(".mp4"), 1));
    ASSERT_TRUE(QFile::rename(clip + QStringLiteral(".mp4"), clip));
    ASSERT_TRUE(QFile(clip).resize(threshold + 1)); // padded past the threshold, the clip still reads
    QStringList files{unknown, clip};
    for (const char* trap : {"UPDATE/DATA.BIN", "FIRMWARE.BIN", "UTILITY/SYS.001", "DCIM/.THUMBNAILS/.THUMBDATA4",
                             "ATOMSHG.fw", "AVF_INFO/AVIN0001.INP", "PRIVATE/MEIGROUP/PAVCN/FW/VSI0001.img",
                             "CLIPS/._A001C001.zzz", "CLIPS/SMALL.zzz"})
        files << file(QString::fromLatin1(trap), QByteArray(trap).startsWith("CLIPS/SMALL") ? threshold - 1 : threshold);
    files << file(QStringLiteral("CLIPS/A001C001.MOV"), threshold);
    const auto found = UnknownFormatSentry::scan(files, card, true, with(*ProcessRunner::findOnPath(QStringLiteral("ffprobe"))));
    ASSERT_TRUE(found);
    QStringList named;
    for (const auto& c : found->candidates)
        named << c.path;
    ASSERT_EQ(found->candidates.size(), 2u) << named.join(u' ').toStdString();
    EXPECT_EQ(found->candidates[0], (UnknownFormatSentry::Candidate{unknown, threshold}));
    EXPECT_EQ(found->candidates[1], (UnknownFormatSentry::Candidate{clip, threshold + 1}));
    // The smallest is the sparse file, in which nothing is read; the firmware
    // a GoPro leaves in UPDATE/ names the card.
    EXPECT_EQ(found->idLine, QStringLiteral("2 files · 50 MB · maker unknown — no readable camera metadata"
                                            " · card looks like: GoPro (firmware left in UPDATE/) (a sample is wanted)"));
    EXPECT_EQ(UnknownFormatSentry::codecTypes(with(*ProcessRunner::findOnPath(QStringLiteral("ffprobe"))), clip),
              QSet<QString>{QStringLiteral("video")});
}

// Every probe hands ffprobe the file as a file: URL, under the file protocol
// alone and the camera containers alone, whatever the file is called.
TEST_F(UnknownFormatSentryTest, EveryProbeNamesTheFileAsAFileUrlUnderBothWhitelists)
{
    const QString log = dir.path() + QStringLiteral("/argv.log");
    const QString recorder = cliptest::writeScript(dir.path() + QStringLiteral("/rec"), QStringLiteral("ffprobe"),
                                                   "for a; do printf '%s\\n' \"$a\" >> '" + log.toUtf8() + "'; done\n"
                                                   "echo '--' >> '" + log.toUtf8() + "'\n");
    const QString odd = file(QStringLiteral("CLIPS/-i concat:x|y.zzz"));
    ASSERT_TRUE(UnknownFormatSentry::scan({odd}, card, true, with(recorder)));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList runs = QString::fromUtf8(f.readAll()).split(QStringLiteral("--\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(runs.size(), 2) << "one probe for the streams, one for the tags";
    for (const QString& run : runs) {
        const QStringList argv = run.split(u'\n', Qt::SkipEmptyParts);
        SCOPED_TRACE(argv.join(u' ').toStdString());
        const qsizetype p = argv.indexOf(QStringLiteral("-protocol_whitelist"));
        ASSERT_GE(p, 0);
        EXPECT_EQ(argv.value(p + 1), QStringLiteral("file"));
        const qsizetype f2 = argv.indexOf(QStringLiteral("-format_whitelist"));
        ASSERT_GE(f2, 0);
        EXPECT_FALSE(argv.value(f2 + 1).split(u',').contains(QStringLiteral("hls")));
        EXPECT_FALSE(argv.value(f2 + 1).split(u',').contains(QStringLiteral("concat")));
        EXPECT_EQ(argv.last(), QStringLiteral("file:") + odd);
        EXPECT_FALSE(argv.contains(odd)) << "the bare path never reaches ffprobe";
    }
}

// A card file crafted as a playlist names another file or an address; the
// real ffprobe must not open it. The other file is watched with inotify and
// the address is a listening socket, so any read or connection shows.
TEST_F(UnknownFormatSentryTest, ACraftedPlaylistCannotMakeFFprobeReadAnotherFileOrAddress)
{
    if (!testsupport::haveFFmpeg() || !haveFFprobe())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    const QString secret = dir.path() + QStringLiteral("/elsewhere/secret.ts");
    QDir().mkpath(QFileInfo(secret).path());
    ASSERT_TRUE(testsupport::makeClip(secret, 1));
    const QString sibling = card + QStringLiteral("/CLIPS/secret.ts");
    QDir().mkpath(QFileInfo(sibling).path());
    ASSERT_TRUE(QFile::copy(secret, sibling));

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t len = sizeof at;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len), 0);
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(ntohs(at.sin_port)) + "/seg.ts";

    const QByteArray hls = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1,\n";
    struct Case {
        const char* name;
        QByteArray text;
        QString watched; // the file whose opening would show
    };
    const Case cases[] = {
        {"CLIPS/P001.zzz", hls + secret.toUtf8() + "\n#EXT-X-ENDLIST\n", secret},
        {"CLIPS/P003.zzz", QByteArray("ffconcat version 1.0\nfile secret.ts\n"), sibling},
        {"CLIPS/P005.zzz", hls + url + "\n#EXT-X-ENDLIST\n", QString()},
        {"CLIPS/P006.zzz", hls + "concat:" + secret.toUtf8() + "|" + secret.toUtf8() + "\n#EXT-X-ENDLIST\n", secret},
    };
    const Tools real = with(*ProcessRunner::findOnPath(QStringLiteral("ffprobe")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = card + u'/' + QString::fromLatin1(c.name);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.text);
            ASSERT_TRUE(f.resize(threshold)); // the rest sparse
        }
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        if (!c.watched.isEmpty())
            ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(c.watched).constData(), IN_OPEN | IN_ACCESS), 0);
        const auto found = UnknownFormatSentry::scan({path}, card, true, real);
        // Nothing read from the playlist itself: no streams, so it is a suspect.
        ASSERT_TRUE(found);
        char events[4096];
        EXPECT_LE(::read(watch, events, sizeof events), 0) << "ffprobe opened " << c.watched.toStdString();
        ::close(watch);
        const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        EXPECT_LT(peer, 0) << "ffprobe connected to " << url.constData();
        if (peer >= 0)
            ::close(peer);
    }
    ::close(listener);
}

// A probe that never answers (a stand-in ffprobe that sleeps) is ended at the
// time-out and the scan goes on: the file counts as one nothing was read from.
TEST_F(UnknownFormatSentryTest, AStuckProbeIsEndedAndNeverHoldsTheScan)
{
    const QString pidFile = dir.path() + QStringLiteral("/probe.pid");
    const QString sleeper = cliptest::writeScript(dir.path() + QStringLiteral("/sleepy"), QStringLiteral("ffprobe"),
                                                  "echo $$ >> '" + pidFile.toUtf8() + "'\nexec sleep 60\n");
    const QString a = file(QStringLiteral("CLIPS/A001.zzz"));
    const QString b = file(QStringLiteral("CLIPS/A002.zzz"));
    Tools tools = with(sleeper);
    tools.timeout = std::chrono::milliseconds(150);
    auto scanning = std::async(std::launch::async, [&] { return UnknownFormatSentry::scan({a, b}, card, true, tools); });
    if (scanning.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the scan waited on a probe that never answers";
        QFile pids(pidFile);
        if (pids.open(QIODevice::ReadOnly))
            for (const QByteArray& pid : pids.readAll().split('\n'))
                if (pid.toInt() > 0)
                    ::kill(pid.toInt(), SIGKILL);
    }
    const auto found = scanning.get();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->candidates.size(), 2u);
    EXPECT_EQ(found->idLine, QStringLiteral("2 files · 50 MB · maker unknown — no readable camera metadata"));
    QFile pids(pidFile);
    ASSERT_TRUE(pids.open(QIODevice::ReadOnly));
    const QList<QByteArray> started = pids.readAll().split('\n');
    int probes = 0;
    for (const QByteArray& pid : started) {
        if (pid.toInt() <= 0)
            continue;
        ++probes;
        EXPECT_NE(::kill(pid.toInt(), 0), 0) << "probe " << pid.constData() << " still runs";
    }
    EXPECT_EQ(probes, 3) << "two stream probes and the tag probe, each ended";

    // A stop asked ends the scan without a finding.
    std::stop_source stop;
    tools.timeout = std::chrono::minutes(5);
    tools.stop = stop.get_token();
    auto stopped = std::async(std::launch::async, [&] { return UnknownFormatSentry::scan({a, b}, card, true, tools); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(stopped.get());
}

} // namespace
