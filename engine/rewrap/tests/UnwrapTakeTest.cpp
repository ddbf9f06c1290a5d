#include "rewrap/SpanDetector.h"
#include "rewrap/MovLabelPatcher.h"
#include "rewrap/UnwrapEngine.h"

#include "CardFixtures.h"
#include "SeatedDestination.h"
#include "copy/LocalCopyEngine.h"
#include "ClipMaking.h"
#include "FixtureTool.h"
#include "foundation/ProcessRunner.h"
#include "foundation/XXH64.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

using namespace tolvane;
namespace fx = tolvane::fixtures;

namespace {

QString probeEntry(const QString& path, const QString& entries, const QString& select = QStringLiteral("v:0"))
{
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error")};
    if (!select.isEmpty())
        arguments << QStringLiteral("-select_streams") << select;
    arguments << QStringLiteral("-show_entries") << entries << QStringLiteral("-of")
              << QStringLiteral("default=nw=1:nk=1") << path;
    ProcessRequest request;
    request.program = QStringLiteral("ffprobe");
    request.arguments = arguments;
    const auto result = ProcessRunner::run(request);
    return result ? QString::fromUtf8(result->standardOutput).trimmed() : QString();
}

bool ffmpeg(QStringList arguments)
{
    arguments.prepend(QStringLiteral("error"));
    arguments.prepend(QStringLiteral("-loglevel"));
    arguments.prepend(QStringLiteral("-y"));
    arguments.prepend(QStringLiteral("-nostdin"));
    return testsupport::runFixtureTool(QStringLiteral("ffmpeg"), arguments);
}

// Three seconds of interlaced 29.97 H.264 (top field first) with AC-3 sound,
// cut at its key frames into three transport-stream parts whose clocks run
// on from one part to the next, as a camcorder splits one recording. Each
// carries the camera's MDPM block with a drop-frame start of 01:00:00;00;
// the block's zero bytes cannot pass through the command line, so stand-ins
// are written and then set in the files (with the stream's emulation-
// prevention byte already in place, as a camera writes it).
const QString interlacedSource = QStringLiteral("testsrc2=s=320x240:r=60000/1001:d=3,tinterlace=mode=interleave_top");

bool makeAvchdParts(const QString& streamFolder, const QString& videoSource = interlacedSource,
                    const QString& soundSource = QStringLiteral("sine=d=3"))
{
    const QByteArray marker = QByteArrayLiteral("MDPM\x01\x13@ZZ\x03\x01");
    const QString userData = QStringLiteral("h264_metadata=sei_user_data=17ee8c60-f84d-11d9-8cd6-0800200c9a66+")
        + QString::fromLatin1(marker);
    QStringList arguments{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), videoSource,
                          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), soundSource,
                          QStringLiteral("-fps_mode:v"), QStringLiteral("passthrough"), QStringLiteral("-ac"),
                          QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                          QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),
                          QStringLiteral("yuv420p"), QStringLiteral("-g"), QStringLiteral("30")};
    if (videoSource.contains(QStringLiteral("tinterlace")))
        arguments << QStringLiteral("-flags") << QStringLiteral("+ildct+ilme") << QStringLiteral("-x264-params")
                  << QStringLiteral("tff=1");
    arguments << QStringLiteral("-bsf:v") << userData << QStringLiteral("-c:a") << QStringLiteral("ac3")
              << QStringLiteral("-f") << QStringLiteral("segment") << QStringLiteral("-segment_time")
              << QStringLiteral("1") << QStringLiteral("-segment_format") << QStringLiteral("mpegts")
              << QDir(streamFolder).filePath(QStringLiteral("%05d.MTS"));
    if (!ffmpeg(arguments))
        return false;
    for (const char* stem : {"00000", "00001", "00002"}) {
        QFile file(QDir(streamFolder).filePath(QString::fromLatin1(stem) + QStringLiteral(".MTS")));
        if (!file.open(QIODevice::ReadWrite))
            return false;
        QByteArray bytes = file.readAll();
        qsizetype at = bytes.indexOf(marker);
        // The take's start is read from its first part; in a later part the
        // block may straddle two transport packets and is left as it is.
        if (at < 0 && qstrcmp(stem, "00000") == 0)
            return false;
        for (; at >= 0; at = bytes.indexOf(marker, at + 1)) {
            bytes[at + 7] = '\0';
            bytes[at + 8] = '\0';
        }
        file.seek(0);
        if (file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// A GoPro-like chapter: H.264 with stereo sound in MP4.
bool makeGoProChapter(const QString& path, const QString& sound = QStringLiteral("alac"), bool primingEdit = false)
{
    return ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("testsrc2=s=160x120:r=25:d=1"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                   QStringLiteral("-i"), QStringLiteral("sine=d=1"), QStringLiteral("-ac"), QStringLiteral("2"),
                   QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                   QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                   QStringLiteral("-c:a"), sound, QStringLiteral("-shortest"), QStringLiteral("-use_editlist"),
                   primingEdit ? QStringLiteral("1") : QStringLiteral("0"), path});
}

// Every file below `root` whose name ends in one of the engine's working
// suffixes.
QStringList workingFiles(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QStringLiteral(".tolv")) || path.endsWith(QStringLiteral(".syncsrc.mov"))
            || path.endsWith(QStringLiteral(".syncfix.mov")))
            found << path;
    }
    return found;
}

struct Reports {
    std::mutex lock;
    std::vector<std::pair<QString, double>> seen;
    UnwrapEngine::PhaseProgress sink()
    {
        return [this](const QString& phase, double fraction) {
            std::lock_guard guard(lock);
            seen.emplace_back(phase, fraction);
        };
    }
};

class UnwrapTake : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::haveFFmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        UnwrapEngine::resetStop();
        engine_ = UnwrapEngine::make();
        ASSERT_TRUE(engine_);
        ASSERT_TRUE(dir_.isValid());
    }
    void TearDown() override { UnwrapEngine::resetStop(); }

    QString path(const QString& rel) const { return dir_.filePath(rel); }

    // The AVCHD card tree: three stream files a hand-made playlist joins.
    LogicalClip avchdTake(const QString& videoSource = interlacedSource,
                          const QString& soundSource = QStringLiteral("sine=d=3"))
    {
        const QString bdmv = path(QStringLiteral("card/PRIVATE/AVCHD/BDMV"));
        QDir().mkpath(bdmv + QStringLiteral("/STREAM"));
        QDir().mkpath(bdmv + QStringLiteral("/PLAYLIST"));
        EXPECT_TRUE(makeAvchdParts(bdmv + QStringLiteral("/STREAM"), videoSource, soundSource));
        QStringList files;
        for (const char* stem : {"00000", "00001", "00002"})
            files << bdmv + QStringLiteral("/STREAM/") + QString::fromLatin1(stem) + QStringLiteral(".MTS");
        EXPECT_TRUE(fx::writeFile(bdmv + QStringLiteral("/PLAYLIST/00000.MPLS"),
                                  fx::mplsBytes({{QStringLiteral("00000"), 1}, {QStringLiteral("00001"), 6},
                                                 {QStringLiteral("00002"), 6}})));
        const auto takes = SpanDetector::detect(files);
        EXPECT_EQ(takes.size(), 1u);
        return takes.empty() ? LogicalClip{} : takes.front();
    }

    LogicalClip goProTake(const QString& sound = QStringLiteral("alac"), bool primingEdit = false)
    {
        QDir().mkpath(path(QStringLiteral("gopro")));
        QStringList files;
        for (const char* name : {"GX010042.MP4", "GX020042.MP4"}) {
            const QString file = path(QStringLiteral("gopro/") + QString::fromLatin1(name));
            EXPECT_TRUE(makeGoProChapter(file, sound, primingEdit)) << name;
            files << file;
        }
        const auto takes = SpanDetector::detect(files);
        EXPECT_EQ(takes.size(), 1u);
        return takes.empty() ? LogicalClip{} : takes.front();
    }

    QTemporaryDir dir_;
    std::optional<UnwrapEngine> engine_;
};

TEST_F(UnwrapTake, AnAvchdTakeBecomesOneLabelledTimecodedMovieWithItsHashOfRecord)
{
    const LogicalClip take = avchdTake();
    ASSERT_EQ(take.parts.size(), 3);
    ASSERT_EQ(take.format, SpanFormat::avchd);
    ASSERT_TRUE(engine_->needsUnwrap(take));
    EXPECT_EQ(SourceProbes::timecode(engine_->probeTool(), take.parts.front()), QStringLiteral("01:00:00;00"));

    Reports reports;
    const QString out = path(QStringLiteral("out"));
    const auto result = engine_->unwrap(fixtures::seatedAt(QFileInfo(out).path()), take, out, QStringLiteral("00000"), false, reports.sink());
    ASSERT_TRUE(result) << result.error().text.toStdString();

    EXPECT_TRUE(result->cause.isEmpty()) << result->cause.toStdString();
    EXPECT_TRUE(result->essenceOK);
    EXPECT_TRUE(result->structureOK);
    EXPECT_EQ(result->partCount, 3);
    EXPECT_EQ(result->essenceMethod, QStringLiteral("timeline + duration (standard)"));
    EXPECT_EQ(result->note, QStringLiteral("3 parts → 1 clip · timeline + duration (standard) · interlaced(tt) · "
                                           "sync-tables✓"));
    const QString movie = out + QStringLiteral("/00000.mov");
    EXPECT_EQ(result->output, movie);

    // The hash of record is the movie's bytes.
    QFile file(movie);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(result->outputXXH64, XXH64::hex(XXH64::of(bytes.constData(), std::size_t(bytes.size()))));

    EXPECT_EQ(probeEntry(movie, QStringLiteral("stream=field_order")), QStringLiteral("tt"));
    // The timecode track the sync-table copy wrote is what an editor reads.
    EXPECT_EQ(probeEntry(movie, QStringLiteral("stream_tags=timecode"), QStringLiteral("d:0")),
              QStringLiteral("01:00:00;00"))
        << probeEntry(movie, QStringLiteral("stream=codec_type,codec_tag_string:stream_tags"), {}).toStdString();
    EXPECT_EQ(probeEntry(movie, QStringLiteral("stream=codec_name"), QStringLiteral("a:0")),
              QStringLiteral("pcm_s24le"));
    const auto label = MovLabelPatcher::readLabel(movie);
    ASSERT_TRUE(label);
    EXPECT_EQ(*label, (MovLabelPatcher::FieldLabel{2, 1}));
    EXPECT_EQ(workingFiles(path({})), QStringList());

    ASSERT_FALSE(reports.seen.empty());
    EXPECT_EQ(reports.seen.front(), std::make_pair(QStringLiteral("UNWRAPPING TO MOV"), 0.0));
    EXPECT_EQ(reports.seen.back(), std::make_pair(QStringLiteral("VERIFYING CLIPS"), 1.0));
}

TEST_F(UnwrapTake, AChapteredGoProTakeIsProvenByItsStreamHashesAndNeverReplacesAFile)
{
    const LogicalClip take = goProTake();
    ASSERT_EQ(take.parts.size(), 2);
    const QString out = path(QStringLiteral("out"));
    const auto result = engine_->unwrap(fixtures::seatedAt(QFileInfo(out).path()), take, out, QStringLiteral("GX010042"), false);
    ASSERT_TRUE(result) << result.error().text.toStdString();
    EXPECT_TRUE(result->essenceOK) << result->cause.toStdString();
    EXPECT_EQ(result->essenceMethod, QStringLiteral("essence-hash"));
    EXPECT_EQ(result->note, QStringLiteral("2 parts → 1 clip · essence-hash · progressive"));
    EXPECT_FALSE(result->sourceHashes.isEmpty());
    EXPECT_EQ(result->sourceHashes, result->outputHashes);

    // A second rewrap of the same take finds a different file at the name:
    // that file stays, the movie stays a temp.
    const QString movie = out + QStringLiteral("/GX010042.mov");
    ASSERT_TRUE(fx::writeFile(movie, QByteArray("someone else's movie")));
    const auto again = engine_->unwrap(fixtures::seatedAt(QFileInfo(out).path()), take, out, QStringLiteral("GX010042"), false);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->essenceOK);
    EXPECT_EQ(again->cause, QStringLiteral("A file with that name is already there"));
    EXPECT_EQ(again->output, out + QStringLiteral("/GX010042.tolv"));
    EXPECT_TRUE(again->outputXXH64.isEmpty());
    QFile kept(movie);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("someone else's movie"));
}

// A progressive take whose sound runs past its last picture (AC-3 comes in
// frames of 32 ms, and a camera's sound may close after its pictures): the
// parts' containers are longer than their pictures, and the proof measures
// the take by its pictures as it measures the movie.
TEST_F(UnwrapTake, AProgressiveTakeWhoseSoundRunsPastItsPicturesIsProvenByItsPictures)
{
    const LogicalClip take =
        avchdTake(QStringLiteral("testsrc2=s=320x240:r=30000/1001:d=3"), QStringLiteral("sine=d=3.1"));
    ASSERT_EQ(take.parts.size(), 3);
    const auto result = engine_->unwrap(fixtures::seatedAt(QFileInfo(path(QStringLiteral("out"))).path()), take, path(QStringLiteral("out")), QStringLiteral("00000"), false);
    ASSERT_TRUE(result) << result.error().text.toStdString();
    EXPECT_TRUE(result->essenceOK) << result->cause.toStdString();
    EXPECT_EQ(result->note, QStringLiteral("3 parts → 1 clip · timeline + duration (standard) · progressive · "
                                           "sync-tables✓"));
}

// A copy run into the folder the movie is written in (a landing, the
// delivery) clears temporaries that ended runs left there: the rewrap's
// temp, written under the same suffix while it runs, is never one of them.
TEST_F(UnwrapTake, ACopyRunIntoTheFolderLeavesTheRewrapsTempAlone)
{
    const LogicalClip take = goProTake();
    const QString drive = path(QStringLiteral("drive"));
    const QString out = drive + QStringLiteral("/Card");
    ASSERT_TRUE(QDir().mkpath(out));
    const QString sidecar = path(QStringLiteral("gopro/GX010042.THM"));
    ASSERT_TRUE(fx::writeFile(sidecar, QByteArray(4096, 't')));

    std::atomic<bool> copied{false};
    std::optional<JobResult> landing;
    const auto result = engine_->unwrap(fixtures::seatedAt(QFileInfo(out).path()), take, out, QStringLiteral("GX010042"), false,
                                        [&](const QString& phase, double fraction) {
        if (phase != u"UNWRAPPING TO MOV" || fraction <= 0 || copied.exchange(true))
            return;
        // The join is writing the temp now.
        PlannedFile file;
        file.id = QUuid::createUuid();
        file.original = file.savedAs = QStringLiteral("GX010042.THM");
        file.sizeBytes = 4096;
        file.sourceURL = sidecar;
        const EngineDestination d = fx::seatedDestination(DestinationRole::copy1(), QStringLiteral("COPY 1"), drive);
        file.outputs[d.id] = out + QStringLiteral("/GX010042.THM");
        EventStream<CopyEvent> events = LocalCopyEngine::create()->run(CopyJob({file}, {d}, false));
        while (const auto event = events.next())
            if (const auto* done = std::get_if<CopyEvents::Finished>(&*event))
                landing = done->result;
    });
    ASSERT_TRUE(copied);
    ASSERT_TRUE(landing);
    ASSERT_TRUE(result) << result.error().text.toStdString();
    EXPECT_TRUE(result->essenceOK) << result->cause.toStdString();
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/GX010042.mov")));
}

// A frame the camera dropped is a gap in the movie's timeline: the take is
// not published. (Progressive: an interlaced take is counted frame by frame.)
TEST_F(UnwrapTake, ATakeWithADroppedFrameIsNotPublished)
{
    const LogicalClip take = avchdTake(QStringLiteral("testsrc2=s=320x240:r=30000/1001:d=3,select='not(eq(n\\,40))'"));
    ASSERT_EQ(take.parts.size(), 3);
    const auto result = engine_->unwrap(fixtures::seatedAt(QFileInfo(path(QStringLiteral("out"))).path()), take, path(QStringLiteral("out")), QStringLiteral("00000"), false);
    ASSERT_TRUE(result) << result.error().text.toStdString();
    EXPECT_FALSE(result->essenceOK);
    EXPECT_EQ(result->cause, QStringLiteral("Timeline has 1 gap(s) — frames missing mid-stream"));

    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out/00000.mov"))));
}

// Canon XF pieces in MXF join through the list reader and are proven by
// their timeline.
TEST_F(UnwrapTake, ACanonXfPiecedTakeBecomesOneMovie)
{
    QDir().mkpath(path(QStringLiteral("xf")));
    LogicalClip take;
    take.name = QStringLiteral("A001C001_240517AB");
    take.format = SpanFormat::canonXF;
    for (const char* name : {"A001C001_240517AB_01.MXF", "A001C001_240517AB_02.MXF"}) {
        const QString file = path(QStringLiteral("xf/") + QString::fromLatin1(name));
        ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("testsrc2=s=320x240:r=25:d=1"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                            QStringLiteral("-i"), QStringLiteral("sine=d=1:r=48000"), QStringLiteral("-c:v"),
                            QStringLiteral("mpeg2video"), QStringLiteral("-g"), QStringLiteral("12"),
                            QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), QStringLiteral("-f"),
                            QStringLiteral("mxf"), file}));
        take.parts << file;
    }
    ASSERT_TRUE(engine_->needsUnwrap(take));
    const auto result = engine_->unwrap(fixtures::seatedAt(QFileInfo(path(QStringLiteral("out"))).path()), take, path(QStringLiteral("out")), take.name, false);
    ASSERT_TRUE(result) << result.error().text.toStdString();
    EXPECT_TRUE(result->essenceOK) << result->cause.toStdString();
    EXPECT_EQ(result->note, QStringLiteral("2 parts → 1 clip · timeline + duration (standard) · progressive"));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("out/A001C001_240517AB.mov"))));
}

// AAC chapters as ffmpeg and cameras write them: the sound opens with the
// encoder's priming, held before zero by the sound's own edit. The movie's
// picture starts at zero and the priming stays in the sound's edit, so the
// movie is editor-safe and published; chapters without that edit publish too.
TEST_F(UnwrapTake, AacChaptersJoinWithThePictureAtZero)
{
    const QString out = path(QStringLiteral("out"));
    for (const bool primingEdit : {true, false}) {
        const QString name = primingEdit ? QStringLiteral("GX010042") : QStringLiteral("GX010043");
        const auto result = engine_->unwrap(fixtures::seatedAt(QFileInfo(out).path()), goProTake(QStringLiteral("aac"), primingEdit), out, name, false);
        ASSERT_TRUE(result) << result.error().text.toStdString();
        EXPECT_TRUE(result->essenceOK) << primingEdit << " " << result->cause.toStdString();
        EXPECT_TRUE(result->structureOK) << primingEdit << " " << result->cause.toStdString();
        const QString movie = out + u'/' + name + QStringLiteral(".mov");
        EXPECT_EQ(result->output, movie);
        EXPECT_EQ(probeEntry(movie, QStringLiteral("stream=start_time")), QStringLiteral("0.000000")) << primingEdit;
        // The priming packet is still the sound's first, before zero.
        const QString firstSound =
            probeEntry(movie, QStringLiteral("packet=pts"), QStringLiteral("a:0")).section(u'\n', 0, 0);
        EXPECT_EQ(firstSound.startsWith(u'-'), primingEdit) << firstSound.toStdString();
    }
    EXPECT_EQ(workingFiles(out), QStringList());
}

// The join skips a part it cannot open without failing, and the proof would
// then compare the short movie with the same short source.
TEST_F(UnwrapTake, ATakeWithAnUnreadablePartIsNeverPublished)
{
    LogicalClip take = goProTake();
    ASSERT_EQ(take.parts.size(), 2);
    const QString broken = path(QStringLiteral("gopro/GX030042.MP4"));
    ASSERT_TRUE(fx::writeFile(broken, QByteArray(4096, 'x')));
    take.parts.insert(1, broken);

    const QString out = path(QStringLiteral("out"));
    const auto result = engine_->unwrap(fixtures::seatedAt(QFileInfo(out).path()), take, out, QStringLiteral("GX010042"), false);
    ASSERT_TRUE(result) << result.error().text.toStdString();
    EXPECT_FALSE(result->essenceOK);
    EXPECT_EQ(result->cause, QStringLiteral("A part of the take could not be read: GX030042.MP4"));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/GX010042.mov")));
    EXPECT_TRUE(result->outputXXH64.isEmpty());
}

TEST_F(UnwrapTake, AStopEndsTheJoinAndLeavesNoWorkingFile)
{
    const LogicalClip take = avchdTake();
    ASSERT_EQ(take.parts.size(), 3);
    const QString out = path(QStringLiteral("out"));
    std::atomic<bool> stopped{false};
    // Stop as soon as the join reports: the running ffmpeg is ended.
    const auto result = engine_->unwrap(fixtures::seatedAt(QFileInfo(out).path()), take, out, QStringLiteral("00000"), false,
                                        [&](const QString& phase, double) {
                                            if (phase == u"UNWRAPPING TO MOV" && !stopped.exchange(true))
                                                UnwrapEngine::stopAll();
                                        });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, UnwrapError::Kind::ffmpegFailed);
    EXPECT_EQ(result.error().text, QStringLiteral("stopped by user"));
    EXPECT_EQ(workingFiles(path({})), QStringList());
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/00000.mov")));
}

// A STOP while the movie is being proven: the proof's probes are refused,
// and whatever it then concludes, the take ends as stopped, its movie never
// takes its name and its temp is gone, for a take proven by its timeline
// (transport stream) as for one proven by its stream hashes (MP4).
TEST_F(UnwrapTake, AStopDuringTheProofEndsTheTakeAsStoppedAndLeavesNoWorkingFile)
{
    const std::pair<LogicalClip, QString> takes[] = {{avchdTake(), QStringLiteral("00000")},
                                                     {goProTake(), QStringLiteral("GX010042")}};
    for (const auto& [take, name] : takes) {
        UnwrapEngine::resetStop();
        const QString out = path(QStringLiteral("out-") + name);
        bool proving = false;
        const auto result = engine_->unwrap(fixtures::seatedAt(QFileInfo(out).path()), take, out, name, false, [&](const QString& phase, double) {
            if (phase == u"VERIFYING CLIPS" && !proving) {
                proving = true;
                UnwrapEngine::stopAll();
            }
        });
        EXPECT_TRUE(proving) << name.toStdString();
        ASSERT_FALSE(result) << name.toStdString() << " " << result->cause.toStdString();
        EXPECT_EQ(result.error().kind, UnwrapError::Kind::ffmpegFailed);
        EXPECT_EQ(result.error().text, QStringLiteral("stopped by user"));
        EXPECT_EQ(workingFiles(path({})), QStringList()) << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out + u'/' + name + QStringLiteral(".mov"))) << name.toStdString();
    }
}

TEST_F(UnwrapTake, WhichTakesAreRewrapped)
{
    const auto take = [](QStringList parts, SpanFormat format) {
        LogicalClip clip;
        clip.parts = std::move(parts);
        clip.format = format;
        return clip;
    };
    struct Case {
        LogicalClip clip;
        bool rewraps;
    };
    const Case cases[] = {
        {take({QStringLiteral("/c/GX010001.MP4")}, SpanFormat::goPro), false},
        {take({QStringLiteral("/c/A001.mov")}, SpanFormat::single), false},
        {take({QStringLiteral("/c/A001C001.MXF")}, SpanFormat::canonXF), true},
        {take({QStringLiteral("/c/00000.MTS")}, SpanFormat::avchd), true},
        {take({QStringLiteral("/c/GX010001.MP4"), QStringLiteral("/c/GX020001.MP4")}, SpanFormat::goPro), true},
        {take({QStringLiteral("/c/A.braw"), QStringLiteral("/c/A.mp4")}, SpanFormat::single), false},
        {take({QStringLiteral("/c/A001.R3D"), QStringLiteral("/c/A002.R3D")}, SpanFormat::single), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine_->needsUnwrap(c.clip), c.rewraps) << c.clip.parts.join(u',').toStdString();
}

} // namespace
