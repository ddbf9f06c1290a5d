/*
 * Checks UnwrapEngine and StructuralVerify against real movies built with ffmpeg. The suite makes
 * two short chapters, then joins them by stream copy into one movie with sound and one without.
 * Each test gets a fresh engine and its own input arguments, and asks for a verdict and its cause
 * by hash, by duration or by decoded frames. The last two tests watch a neighbouring file with
 * inotify to see whether a crafted part name leads to its being read. The engine's stop is shared
 * by the process, so the tests that set it also clear it.
 */
#include "rewrap/StructuralVerify.h"
#include "rewrap/UnwrapEngine.h"

#include "ClipMaking.h"
#include "FixtureTool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <memory>

using namespace tolvane;

namespace {

// Takes made once for the whole suite: a GoPro-like take in two chapters
// (picture and stereo lossless sound, which has no encoder delay to shift the
// picture), its movie joined by stream copy, and the same
// movie with its sound lost.
class RewrapVerify : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without ffmpeg dir_ stays null, so SetUp has to skip before a test calls path(), which
        // dereferences it.
        if (!testsupport::haveFFmpeg())
            return;
        dir_ = std::make_unique<QTemporaryDir>();
        // Each chapter is one second of picture at 25 frames a second, so the two parts hold 50
        // frames together, the count that a later test expects in its message.
        for (const char* name : {"GX010042.MP4", "GX020042.MP4"}) {
            testsupport::runFixtureTool(
                QStringLiteral("ffmpeg"),
                {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                 QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("testsrc2=s=160x120:r=25:d=1"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                 QStringLiteral("-i"), QStringLiteral("sine=d=1"), QStringLiteral("-ac"), QStringLiteral("2"),
                 QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                 QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                 QStringLiteral("-c:a"), QStringLiteral("alac"), QStringLiteral("-shortest"), path(name)});
        }
        const auto engine = UnwrapEngine::make();
        const auto input = UnwrapEngine::inputArguments(clip());
        if (!engine || !input)
            return;
        // Both movies come from the same input arguments. The second maps the picture alone, so
        // the missing sound is their one intended difference. The question mark in "0:a?" lets
        // ffmpeg go on when the input has no sound.
        for (const bool keepSound : {true, false}) {
            QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                                  QStringLiteral("error")};
            arguments << input->arguments << QStringLiteral("-map") << QStringLiteral("0:v");
            if (keepSound)
                arguments << QStringLiteral("-map") << QStringLiteral("0:a?");
            arguments << QStringLiteral("-c") << QStringLiteral("copy") << QStringLiteral("-f") << QStringLiteral("mov")
                      << path(keepSound ? "movie.mov" : "silent.mov");
            testsupport::runFixtureTool(QStringLiteral("ffmpeg"), arguments);
        }
        // This input served the two joins and nothing else. Each test makes its own in SetUp, so
        // it can be released here.
        input->cleanUp();
    }
    static void TearDownTestSuite() { dir_.reset(); }

    void SetUp() override
    {
        if (!testsupport::haveFFmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        // The stop belongs to the class and not to one engine, so a stop left over from another
        // test would make this engine refuse its work too.
        UnwrapEngine::resetStop();
        engine_ = UnwrapEngine::make();
        ASSERT_TRUE(engine_);
        // A refused clip becomes an Input with no arguments, which the next assertion turns into a
        // fatal failure before the test body runs.
        input_ = UnwrapEngine::inputArguments(clip()).value_or(UnwrapEngine::Input{});
        ASSERT_FALSE(input_.arguments.isEmpty());
    }
    // GoogleTest runs TearDown even after a skipped or failed SetUp, so cleanUp() may be called on
    // an Input that was never filled.
    void TearDown() override { input_.cleanUp(); }

    static QString path(const char* name) { return dir_->filePath(QString::fromUtf8(name)); }
    // The two files are the same whatever the format. Changing the format therefore changes how
    // the engine treats the clip and not what it reads.
    static LogicalClip clip(SpanFormat format = SpanFormat::goPro)
    {
        LogicalClip c;
        c.name = QStringLiteral("GX010042");
        c.parts = {path("GX010042.MP4"), path("GX020042.MP4")};
        c.format = format;
        return c;
    }
    // Copies the arguments that SetUp put in input_, so they stay valid until TearDown cleans that
    // input up.
    UnwrapEngine::EssenceRequest request(SpanFormat format, const char* movie, bool deep)
    {
        UnwrapEngine::EssenceRequest r;
        r.clip = clip(format);
        r.sourceInput = input_.arguments;
        r.movie = path(movie);
        r.deep = deep;
        return r;
    }

    static inline std::unique_ptr<QTemporaryDir> dir_;
    std::optional<UnwrapEngine> engine_;
    UnwrapEngine::Input input_;
};

// Tells whether a file was opened while it was watched.
class OpenWatch {
public:
    explicit OpenWatch(const QString& path)
    {
        // Non-blocking, so that opened() gets an error instead of waiting forever when nothing has
        // touched the file.
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS), 0);
    }
    ~OpenWatch() { ::close(fd_); }
    // Reading takes the events off the queue, so a second call reports just what happened since
    // the first.
    bool opened() const
    {
        // inotify refuses a read into a buffer too small for the next event, and that would pass
        // here for an unopened file. 4096 bytes hold an event with the longest file name.
        char buffer[4096];
        return ::read(fd_, buffer, sizeof buffer) > 0;
    }

private:
    int fd_ = -1;
};

bool copyFile(const QString& from, const QString& to)
{
    // QFile::copy will not overwrite an existing file.
    QFile::remove(to);
    return QFile::copy(from, to);
}

} // namespace

TEST_F(RewrapVerify, AFaithfulGoProMovieVerifiesByItsStreamHashes)
{
    auto r = request(SpanFormat::goPro, "movie.mov", false);
    std::vector<double> seen;
    r.progress = [&](const QString& phase, double f) {
        EXPECT_EQ(phase, QStringLiteral("VERIFYING CLIPS"));
        seen.push_back(f);
    };
    const auto result = engine_->verifyEssence(r);
    EXPECT_TRUE(result.essenceOK) << result.cause.toStdString();
    EXPECT_EQ(result.essenceMethod, QStringLiteral("essence-hash"));
    // One hash for the picture and one for the sound.
    EXPECT_EQ(result.sourceHashes.size(), 2);
    EXPECT_EQ(result.sourceHashes, result.outputHashes);
    EXPECT_TRUE(result.structureOK);
    EXPECT_TRUE(result.cause.isEmpty()) << result.cause.toStdString();
    ASSERT_FALSE(seen.empty());
    EXPECT_DOUBLE_EQ(seen.front(), 0.62);
}

TEST_F(RewrapVerify, TheStandardAndDeepChecksPassTheFaithfulMovie)
{
    const QString movie = path("movie.mov");
    EXPECT_EQ(engine_->verifyTimeline(clip().parts, input_.arguments, movie), (UnwrapEngine::Verdict{true, {}}));
    std::vector<double> seen;
    // With this format the deep request decodes frames instead of comparing hashes, which is why
    // sourceHashes must come back empty.
    auto r = request(SpanFormat::canonXF, "movie.mov", true);
    r.progress = [&](const QString&, double f) { seen.push_back(f); };
    const auto deep = engine_->verifyEssence(r);
    EXPECT_TRUE(deep.essenceOK) << deep.cause.toStdString();
    EXPECT_EQ(deep.essenceMethod, QStringLiteral("every frame decoded (deep)"));
    EXPECT_TRUE(deep.sourceHashes.isEmpty());
    for (const double f : seen) {
        EXPECT_GE(f, 0.25);
        EXPECT_LE(f, 1.0);
    }
}

TEST_F(RewrapVerify, AMovieThatLostItsSoundNeverVerifies)
{
    const QString silent = path("silent.mov");
    // The deep check decodes the same picture and finds the durations equal:
    // only the missing sound tells this movie from its parts.
    EXPECT_EQ(engine_->verifyEveryFrame(clip().parts, input_.arguments, silent),
              (UnwrapEngine::Verdict{false, QStringLiteral("Audio tracks differ — source 2ch vs output ch")}));
    EXPECT_EQ(engine_->verifyTimeline(clip().parts, input_.arguments, silent),
              (UnwrapEngine::Verdict{false, QStringLiteral("Audio tracks differ between source and output")}));
    // For the GoPro clip the deep flag makes no difference to the cause: the hashes decide both
    // times. For the other format just the refusal is checked, not its wording.
    for (const bool deep : {true, false}) {
        const auto viaTransport = engine_->verifyEssence(request(SpanFormat::sonyXDCAM, "silent.mov", deep));
        EXPECT_FALSE(viaTransport.essenceOK) << deep;
        const auto hashed = engine_->verifyEssence(request(SpanFormat::goPro, "silent.mov", deep));
        EXPECT_FALSE(hashed.essenceOK);
        EXPECT_EQ(hashed.cause, QStringLiteral("Stream hashes differ (source vs output)"));
    }
}

TEST_F(RewrapVerify, AStoppedEngineVerifiesNothing)
{
    UnwrapEngine::stopAll();
    const auto result = engine_->verifyEssence(request(SpanFormat::goPro, "movie.mov", false));
    // Cleared at once, so the empty-list check below runs on an engine that is not stopped and
    // fails for want of parts alone.
    UnwrapEngine::resetStop();
    EXPECT_FALSE(result.essenceOK);
    EXPECT_EQ(result.cause, QStringLiteral("Could not read source stream hashes"));
    EXPECT_EQ(engine_->verifyTimeline({}, {}, path("movie.mov")).cause, QStringLiteral("Could not read source duration"));
    // The standard check of real parts, every probe refused.
    UnwrapEngine::stopAll();
    const auto timeline = engine_->verifyTimeline(clip().parts, input_.arguments, path("movie.mov"));
    UnwrapEngine::resetStop();
    EXPECT_EQ(timeline, (UnwrapEngine::Verdict{false, QStringLiteral("Could not read source duration")}));
}

// Parts without a duration, and a movie without a frame rate, each get their
// cause from the standard check, which waits for its other probes first.
TEST_F(RewrapVerify, TheStandardCheckAnswersWhatItCannotRead)
{
    const QString junk = path("junk.mov");
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 4096 equal bytes form no container, so neither a duration nor a frame can be read from the
    // file.
    file.write(QByteArray(4096, 'x'));
    file.close();
    EXPECT_EQ(engine_->verifyTimeline({junk}, UnwrapEngine::fileInput(junk), path("movie.mov")),
              (UnwrapEngine::Verdict{false, QStringLiteral("Could not read source duration")}));
    // The parts are readable this time, 2 chapters of 25 frames, and the junk stands as the output
    // with 0.
    EXPECT_EQ(engine_->verifyTimeline(clip().parts, input_.arguments, junk),
              (UnwrapEngine::Verdict{false, QStringLiteral("Video frame count differs — source 50 vs output 0 "
                                                           "(decoded frames)")}));
}

TEST_F(RewrapVerify, TheMoviesStructureIsReadFromItsBoxes)
{
    const auto result = StructuralVerify::run(path("movie.mov"), engine_->ffmpeg());
    ASSERT_EQ(result.checks.size(), 2u);
    EXPECT_TRUE(result.isEditorSafe()) << result.headline().toStdString();
    const auto table = StructuralVerify::videoSampleTable(*StructuralVerify::readMoov(path("movie.mov")));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->codec, QStringLiteral("avc1"));
    // Each chapter was encoded by itself and opens with its own IDR picture. The stream copy keeps
    // both, hence 2.
    EXPECT_EQ(StructuralVerify::countIDRUnits(path("movie.mov"), engine_->ffmpeg()), 2);
}

// A part whose name holds a line break would, in the parts' list, add a line
// of its own naming any file beside the list.
TEST_F(RewrapVerify, APartNamedWithALineBreakReadsNoOtherFile)
{
    QTemporaryDir temp;
    const QString secret = temp.filePath(QStringLiteral("secret.mp4"));
    ASSERT_TRUE(copyFile(path("GX020042.MP4"), secret));
    const QString shown = temp.filePath(QStringLiteral("x.mp4"));
    ASSERT_TRUE(copyFile(path("GX020042.MP4"), shown));
    // Split at the line break, the name gives x.mp4, which exists, and then a list line for
    // secret.mp4. Both files are real, so a missing file cannot be what keeps the second from
    // being opened.
    const QString crafted = shown + QStringLiteral("\nfile secret.mp4");
    ASSERT_TRUE(copyFile(path("GX020042.MP4"), crafted));

    LogicalClip c = clip();
    c.parts = {path("GX010042.MP4"), crafted};
    // The watch starts after the copies are made, so writing secret.mp4 does not count as an
    // opening.
    OpenWatch watch(secret);
    // Puts temporary files in the folder that holds secret.mp4, where the relative name in the
    // crafted line would find it.
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    const auto input = UnwrapEngine::inputArguments(c);
    qunsetenv("TMPDIR");
    // Reached with a value only if the name was accepted. Reading the input then shows through the
    // watch whether the other file is opened as well.
    if (input) {
        engine_->streamHashes(input->arguments, {QStringLiteral("-map"), QStringLiteral("0:v")});
        input->cleanUp();
    }
    EXPECT_FALSE(input);
    EXPECT_FALSE(watch.opened());
}

// In a "concat:" address a vertical bar starts the next file's name.
TEST_F(RewrapVerify, APartNamedWithABarReadsNoOtherFile)
{
    QTemporaryDir temp;
    const QString first = temp.filePath(QStringLiteral("00000.MTS"));
    const QString secret = temp.filePath(QStringLiteral("secret.MTS"));
    // The chapter is rewrapped as an MPEG transport stream, the kind of file an AVCHD clip is made
    // of.
    ASSERT_TRUE(testsupport::runFixtureTool(
        QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                                   QStringLiteral("error"), QStringLiteral("-i"), path("GX010042.MP4"),
                                   QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
                                   QStringLiteral("mpegts"), first}));
    ASSERT_TRUE(copyFile(first, secret));
    // Split at the bar, the crafted name gives "a" and "secret.MTS", so a file called "a" has to
    // exist for the reading to get as far as the second piece.
    ASSERT_TRUE(copyFile(first, temp.filePath(QStringLiteral("a"))));
    const QString crafted = temp.filePath(QStringLiteral("a|secret.MTS"));
    ASSERT_TRUE(copyFile(first, crafted));

    LogicalClip c = clip(SpanFormat::avchd);
    c.parts = {first, crafted};
    OpenWatch watch(secret);
    const QString before = QDir::currentPath();
    // The piece after the bar is a relative name and would be looked up in the working directory.
    // The old directory is put back before the expectations are checked.
    QDir::setCurrent(temp.path());
    const auto input = UnwrapEngine::inputArguments(c);
    if (input)
        engine_->streamHashes(input->arguments, {QStringLiteral("-map"), QStringLiteral("0:v")});
    QDir::setCurrent(before);
    EXPECT_FALSE(input);
    EXPECT_FALSE(watch.opened());
}
