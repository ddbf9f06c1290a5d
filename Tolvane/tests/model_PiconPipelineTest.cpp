// The picon pipeline's scheduling on a scripted ladder: rungs answer only when
// the test lets their background work run, so every count is seen between
// steps (the eager set, the pool, hover order and eviction, the backfill
// slots, a run's yield, a reset's new generation).
#include "Fakes.h"
#include "RunFakes.h"

#include "app/picons/PiconKey.h"
#include "app/picons/PiconPipeline.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <map>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::fakes;
using Rung = PiconLadder::Rung;
using Kind = PiconPipeline::Kind;

namespace {

class ScriptedLadder final : public PiconLadder {
public:
    Answer run(Rung rung, const QString& path, const PiconRungs::Stop& stop) override
    {
        std::lock_guard guard(lock);
        calls.push_back({rung, path});
        if (stop && stop()) {
            ++stoppedCalls;
            return {};
        }
        const auto found = answers.find({rung, path});
        if (found == answers.end())
            return {};
        return {found->second, twinSource};
    }
    std::vector<Answer> previews(const QStringList& paths, const PiconRungs::Stop& stop) override
    {
        {
            std::lock_guard guard(lock);
            shared.push_back(paths);
        }
        return PiconLadder::previews(paths, stop);
    }
    void answer(Rung rung, const QString& path, QColor colour = Qt::red)
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(colour);
        answers[{rung, path}] = image;
    }
    std::mutex lock;
    std::vector<std::pair<Rung, QString>> calls;
    std::map<std::pair<Rung, QString>, QImage> answers;
    QString twinSource;
    int stoppedCalls = 0;
    std::vector<QStringList> shared; // the stills asked together, each time
};

QStringList paths(int count, const QString& ext = QStringLiteral("mov"))
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("/card/clip%1.%2").arg(i).arg(ext);
    return out;
}

class PiconPipelineTest : public ::testing::Test {
protected:
    // Runs every held rung and what its answer starts, until nothing is left.
    void settle()
    {
        for (int guard = 0; guard < 10000; ++guard) {
            main.drain();
            if (background.tasks.empty())
                return;
            auto tasks = std::move(background.tasks);
            background.tasks.clear();
            for (auto& t : tasks)
                t();
        }
        FAIL() << "the ladder never settles";
    }
    // Runs the rungs held now, once, and applies their answers.
    void step()
    {
        auto tasks = std::move(background.tasks);
        background.tasks.clear();
        for (auto& t : tasks)
            t();
        main.drain();
    }
    // Steps until no rung is held; the most ladders seen running at once.
    int stepsToTheEnd()
    {
        int most = 0;
        while (!background.tasks.empty()) {
            most = std::max(most, pipeline.active());
            step();
        }
        return most;
    }
    Kind kindOf(const QString& path) const
    {
        const auto s = pipeline.state(path);
        return s ? s->kind : Kind(-1);
    }

    std::shared_ptr<ScriptedLadder> ladder = std::make_shared<ScriptedLadder>();
    ManualMainQueue main;
    HeldBackground background;
    RecordingJournal journal;
    PiconPipeline pipeline{ladder, main, background, journal};
};

TEST_F(PiconPipelineTest, ACardOf601FilesTakesTheFirst600AndStartsThree)
{
    const QStringList card = paths(601);
    pipeline.enqueue(card);
    EXPECT_EQ(pipeline.stateCount(), 600);
    EXPECT_EQ(pipeline.active(), 3);
    EXPECT_EQ(pipeline.queue().size(), 597);
    EXPECT_EQ(pipeline.queue().first(), card[3]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(kindOf(card[i]), Kind::working);
    EXPECT_EQ(kindOf(card[3]), Kind::pending);
    EXPECT_EQ(kindOf(card[599]), Kind::pending);
    EXPECT_FALSE(pipeline.state(card[600]));
    EXPECT_EQ(background.tasks.size(), 3u);
}

TEST_F(PiconPipelineTest, EveryFileEndsReadyOrUnavailableAndThePoolNeverPassesThree)
{
    const QStringList card = paths(10);
    ladder->answer(Rung::ffmpegFrame, card[4]);
    ladder->answer(Rung::thumbnailCache, card[7]);
    pipeline.enqueue(card);
    const int most = stepsToTheEnd();
    EXPECT_EQ(most, 3);
    EXPECT_EQ(pipeline.active(), 0);
    EXPECT_EQ(pipeline.state(card[4])->rung, QStringLiteral("ffmpeg"));
    EXPECT_EQ(pipeline.state(card[7])->rung, QStringLiteral("quicklook-cache"));
    EXPECT_TRUE(pipeline.image(card[4]));
    EXPECT_TRUE(pipeline.isUnavailable(card[0]));
    EXPECT_EQ(pipeline.state(card[0])->reason, QStringLiteral("codec not installed"));
    EXPECT_TRUE(journal.lines.contains(QStringLiteral("PICON unavailable · clip0.mov · all rungs declined")));
    EXPECT_EQ(journal.lines.size(), 8);
}

// Which rung answers, for each kind of file, and what the journal says.
TEST_F(PiconPipelineTest, LadderTable)
{
    struct Case {
        QString path;
        std::optional<Rung> answering;
        QString rung;                     // empty: unavailable
        std::vector<Rung> asked;          // in order
    };
    const QString jpeg = QStringLiteral("/card/DCIM/IMG_0001.JPG");
    const QString movie = QStringLiteral("/card/A001.MOV");
    const QString wav = QStringLiteral("/card/ZOOM0001.WAV");
    const QString braw = QStringLiteral("/card/A002.braw");
    const QString red = QStringLiteral("/card/A003.R3D");
    const Case cases[] = {
        {jpeg, Rung::imagePreview, QStringLiteral("imageio-preview"), {Rung::imagePreview}},
        {movie, Rung::platformFrame, QStringLiteral("avfoundation"), {Rung::thumbnailCache, Rung::platformFrame}},
        {movie, Rung::ffmpegFrame, QStringLiteral("ffmpeg"),
         {Rung::thumbnailCache, Rung::platformFrame, Rung::ffmpegFrame}},
        {braw, Rung::stillTool, QStringLiteral("braw-sdk"),
         {Rung::thumbnailCache, Rung::platformFrame, Rung::ffmpegFrame, Rung::stillTool}},
        {red, Rung::redPreview, QStringLiteral("red-rtn"),
         {Rung::thumbnailCache, Rung::platformFrame, Rung::ffmpegFrame, Rung::stillTool, Rung::redPreview}},
        {red, Rung::twin, QStringLiteral("twin-proxy"),
         {Rung::thumbnailCache, Rung::platformFrame, Rung::ffmpegFrame, Rung::stillTool, Rung::redPreview, Rung::twin}},
        // A sound file is no video: no twin is looked for.
        {wav, std::nullopt, {}, {Rung::thumbnailCache, Rung::platformFrame, Rung::ffmpegFrame, Rung::stillTool}},
        {jpeg, std::nullopt, {},
         {Rung::imagePreview, Rung::thumbnailCache, Rung::platformFrame, Rung::ffmpegFrame, Rung::stillTool}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " " + c.rung.toStdString());
        ladder->answers.clear();
        ladder->calls.clear();
        ladder->twinSource = QStringLiteral("/card/A003.mov");
        journal.lines.clear();
        if (c.answering)
            ladder->answer(*c.answering, c.path);
        pipeline.enqueue({c.path});
        settle();
        std::vector<Rung> asked;
        for (const auto& call : ladder->calls)
            asked.push_back(call.first);
        EXPECT_EQ(asked, c.asked);
        if (c.rung.isEmpty()) {
            EXPECT_TRUE(pipeline.isUnavailable(c.path));
            EXPECT_EQ(journal.lines, QStringList{QStringLiteral("PICON unavailable · %1 · all rungs declined")
                                                     .arg(c.path.section(u'/', -1))});
        } else {
            EXPECT_EQ(pipeline.state(c.path)->rung, c.rung);
            if (c.rung == u"twin-proxy")
                EXPECT_EQ(journal.lines, QStringList{QStringLiteral("PICON via twin proxy · A003.R3D ← A003.mov")});
            else
                EXPECT_TRUE(journal.lines.isEmpty());
        }
    }
}

// Stills side by side in the queue ask their first rung together, eight to a
// ladder in the queue's order, and the pool still holds three ladders; a
// still declined there goes on down its own ladder, first in line.
TEST_F(PiconPipelineTest, StillsAskTheirPreviewTogetherInQueueOrder)
{
    const QStringList clips = paths(1);
    const QStringList stills = paths(20, QStringLiteral("jpg"));
    ladder->answer(Rung::thumbnailCache, clips[0]);
    for (const QString& still : stills)
        if (still != stills[2])
            ladder->answer(Rung::imagePreview, still);
    pipeline.enqueue(clips + stills);
    EXPECT_EQ(pipeline.active(), 3);
    EXPECT_EQ(background.tasks.size(), 3u);
    EXPECT_EQ(pipeline.queue(), stills.mid(16));
    EXPECT_EQ(kindOf(stills[15]), Kind::working);
    EXPECT_EQ(kindOf(stills[16]), Kind::pending);

    const int most = stepsToTheEnd();
    EXPECT_EQ(most, 3);
    EXPECT_EQ(pipeline.active(), 0);
    const std::vector<QStringList> together{stills.mid(0, 8), stills.mid(8, 8), stills.mid(16)};
    EXPECT_EQ(ladder->shared, together);
    for (const QString& still : stills)
        if (still != stills[2])
            EXPECT_EQ(pipeline.state(still)->rung, QStringLiteral("imageio-preview")) << still.toStdString();
    std::vector<Rung> asked;
    for (const auto& [rung, path] : ladder->calls)
        if (path == stills[2])
            asked.push_back(rung);
    EXPECT_EQ(asked, (std::vector<Rung>{Rung::imagePreview, Rung::thumbnailCache, Rung::platformFrame,
                                        Rung::ffmpegFrame, Rung::stillTool}));
    EXPECT_TRUE(pipeline.isUnavailable(stills[2]));
    EXPECT_EQ(journal.lines, QStringList{QStringLiteral("PICON unavailable · clip2.jpg · all rungs declined")});
}

// A run that starts while stills are asked together leaves their pictures,
// and the ones declined wait first in line and are asked afresh when it ends.
TEST_F(PiconPipelineTest, StillsDeclinedDuringAYieldAreAskedAgainAfterTheRun)
{
    const QStringList stills = paths(4, QStringLiteral("jpg"));
    ladder->answer(Rung::imagePreview, stills[0]);
    pipeline.enqueue(stills);
    ASSERT_EQ(ladder->shared.size(), 0u);
    pipeline.yieldToRun();
    step();
    EXPECT_EQ(kindOf(stills[0]), Kind::ready);
    EXPECT_EQ(pipeline.queue(), stills.mid(1));
    EXPECT_EQ(kindOf(stills[1]), Kind::pending);
    EXPECT_TRUE(background.tasks.empty());
    ladder->answer(Rung::imagePreview, stills[3]);
    pipeline.reopen();
    settle();
    EXPECT_EQ(ladder->shared, (std::vector<QStringList>{stills, stills.mid(1)}));
    EXPECT_EQ(kindOf(stills[3]), Kind::ready);
    EXPECT_TRUE(pipeline.isUnavailable(stills[1]));
}

TEST_F(PiconPipelineTest, AFileListedTwiceHasOneStateAndTwoPlacesInTheQueue)
{
    const QStringList card = paths(5);
    pipeline.enqueue(card + QStringList{card[4]});
    EXPECT_EQ(pipeline.stateCount(), 5);
    EXPECT_EQ(pipeline.queue().count(card[4]), 2);
}

TEST_F(PiconPipelineTest, HoverTable)
{
    const QStringList card = paths(8);
    ladder->answer(Rung::thumbnailCache, card[0]);
    pipeline.enqueue(card);
    step(); // the first three answer: card[0] ready, card[1] and [2] go on
    ASSERT_EQ(kindOf(card[0]), Kind::ready);
    ASSERT_EQ(kindOf(card[1]), Kind::working);

    const QStringList before = pipeline.queue();
    pipeline.hover(std::nullopt);
    EXPECT_EQ(pipeline.queue(), before);
    pipeline.hover(card[0]); // ready: nothing
    EXPECT_EQ(pipeline.queue(), before);
    pipeline.hover(card[1]); // working and not queued: nothing
    EXPECT_EQ(pipeline.queue(), before);
    pipeline.hover(card[6]); // pending: first in line
    EXPECT_EQ(pipeline.queue().first(), card[6]);
    EXPECT_EQ(pipeline.queue().count(card[6]), 1);

    // A file outside the card's list joins the hover order.
    pipeline.hover(QStringLiteral("/card/elsewhere.mov"));
    EXPECT_EQ(pipeline.queue().first(), QStringLiteral("/card/elsewhere.mov"));
    EXPECT_EQ(pipeline.hoverOrder().size(), 1);

    // An unavailable file is tried again, first.
    settle();
    ASSERT_TRUE(pipeline.isUnavailable(card[5]));
    pipeline.hover(card[5]);
    EXPECT_EQ(kindOf(card[5]), Kind::working);
    settle();
    EXPECT_TRUE(pipeline.isUnavailable(card[5]));

    // Yielded: hovering changes nothing.
    pipeline.yieldToRun();
    pipeline.hover(QStringLiteral("/card/other.mov"));
    EXPECT_FALSE(pipeline.state(QStringLiteral("/card/other.mov")));
}

TEST_F(PiconPipelineTest, From1200StatesEachHoverEvictsTheOldestHoveredFileNotBeingWorkedOn)
{
    pipeline.enqueue(paths(600));
    const QStringList hovered = paths(600, QStringLiteral("mp4"));
    for (const QString& path : hovered)
        pipeline.hover(path);
    ASSERT_EQ(pipeline.stateCount(), 1200);
    // The pool's three ladders run the first three hovered files last in,
    // first out; none of those is working, so the oldest goes.
    const QString oldest = PiconKey::of(hovered[0]);
    ASSERT_EQ(pipeline.hoverOrder().first(), oldest);
    pipeline.hover(QStringLiteral("/card/new.mov"));
    EXPECT_EQ(pipeline.stateCount(), 1200);
    EXPECT_FALSE(pipeline.state(hovered[0]));
    EXPECT_FALSE(pipeline.hoverOrder().contains(oldest));
    // Its queue entry stays.
    EXPECT_TRUE(pipeline.queue().contains(hovered[0]));
    // Hovering a file the table already holds still evicts one, and adds none.
    pipeline.hover(hovered[5]);
    EXPECT_EQ(pipeline.stateCount(), 1199);
    EXPECT_FALSE(pipeline.state(hovered[1]));
}

TEST_F(PiconPipelineTest, BackfillSlotsAreTwoInFlightAndThreeHundredBetweenResets)
{
    const QStringList card = paths(3);
    ladder->answer(Rung::thumbnailCache, card[0]);
    pipeline.enqueue(card);
    settle();
    EXPECT_FALSE(pipeline.claimBackfill(card[0])); // ready already
    EXPECT_FALSE(pipeline.claimBackfill(std::nullopt));
    EXPECT_EQ(pipeline.backfilled(), 0);

    EXPECT_TRUE(pipeline.claimBackfill(card[1]));
    EXPECT_FALSE(pipeline.claimBackfill(card[1])); // granted already
    EXPECT_TRUE(pipeline.claimBackfill(card[2]));
    EXPECT_FALSE(pipeline.claimBackfill(QStringLiteral("/card/x.mov"))); // two in flight
    EXPECT_EQ(pipeline.backfillInFlight(), 2);
    pipeline.backfillDone();
    pipeline.backfillDone();
    pipeline.backfillDone();
    EXPECT_EQ(pipeline.backfillInFlight(), 0);

    int granted = 2;
    for (int i = 0; granted < 300; ++i) {
        ASSERT_TRUE(pipeline.claimBackfill(QStringLiteral("/card/b%1.mov").arg(i)));
        pipeline.backfillDone();
        ++granted;
    }
    EXPECT_FALSE(pipeline.claimBackfill(QStringLiteral("/card/over.mov")));
    pipeline.enqueue(card); // a new card does not lift the limit
    EXPECT_FALSE(pipeline.claimBackfill(QStringLiteral("/card/over.mov")));
    pipeline.reset();
    EXPECT_TRUE(pipeline.claimBackfill(QStringLiteral("/card/over.mov")));
}

TEST_F(PiconPipelineTest, ALandedCopyNeverReplacesARungsPicture)
{
    const QStringList card = paths(2);
    ladder->answer(Rung::ffmpegFrame, card[0], Qt::blue);
    pipeline.enqueue(card);
    settle();
    QImage landed(4, 4, QImage::Format_RGB32);
    landed.fill(Qt::green);
    pipeline.adoptLanded(card[0], landed);
    EXPECT_EQ(pipeline.state(card[0])->rung, QStringLiteral("ffmpeg"));
    pipeline.adoptLanded(card[1], landed);
    EXPECT_EQ(pipeline.state(card[1])->rung, QStringLiteral("landed-copy"));
    EXPECT_EQ(pipeline.image(card[1])->pixelColor(0, 0), QColor(Qt::green));
}

// A yield kills the registered child at once: its file waits at the head of
// the queue (twice: the yield and the ladder's own gate) until the run ends.
TEST_F(PiconPipelineTest, AYieldDuringFfmpegKillsItAndQueuesTheFileFirst)
{
    const QString clip = QStringLiteral("/card/A001.mov");
    ladder->answer(Rung::ffmpegFrame, clip);
    pipeline.enqueue({clip});
    step(); // quicklook-cache
    step(); // avfoundation; the ffmpeg rung is now held
    ASSERT_EQ(pipeline.registeredChildren(), 1);
    pipeline.yieldToRun();
    EXPECT_EQ(pipeline.registeredChildren(), 0);
    EXPECT_EQ(kindOf(clip), Kind::pending);
    EXPECT_EQ(pipeline.queue(), QStringList{clip});
    step(); // the killed child answers none
    EXPECT_EQ(ladder->stoppedCalls, 1);
    EXPECT_EQ(kindOf(clip), Kind::pending);
    EXPECT_EQ(pipeline.queue(), (QStringList{clip, clip}));
    EXPECT_EQ(pipeline.active(), 0);
    EXPECT_TRUE(background.tasks.empty()); // nothing starts while yielded

    pipeline.reopen();
    settle();
    EXPECT_EQ(pipeline.state(clip)->rung, QStringLiteral("ffmpeg"));
}

TEST_F(PiconPipelineTest, AYieldDuringTheStillToolLeavesItUnavailableUntilTheRunEnds)
{
    const QString clip = QStringLiteral("/card/A001.braw");
    ladder->answer(Rung::stillTool, clip);
    pipeline.enqueue({clip});
    step();
    step();
    step(); // ffmpeg declined; the still tool is held
    ASSERT_EQ(pipeline.registeredChildren(), 1);
    pipeline.yieldToRun();
    step();
    EXPECT_TRUE(pipeline.isUnavailable(clip));
    EXPECT_EQ(pipeline.queue(), QStringList{clip});
    pipeline.reopen();
    settle();
    EXPECT_EQ(pipeline.state(clip)->rung, QStringLiteral("braw-sdk"));
}

TEST_F(PiconPipelineTest, AResetDropsEveryLadderAndItsLateAnswers)
{
    const QStringList card = paths(4);
    for (const QString& p : card)
        ladder->answer(Rung::thumbnailCache, p);
    pipeline.enqueue(card);
    const qint64 before = pipeline.generation();
    pipeline.reset();
    EXPECT_EQ(pipeline.generation(), before + 1);
    EXPECT_EQ(pipeline.active(), 0);
    EXPECT_EQ(pipeline.stateCount(), 0);
    step(); // the old ladders' answers come back
    EXPECT_EQ(pipeline.stateCount(), 0);
    EXPECT_EQ(pipeline.active(), 0);
    EXPECT_TRUE(pipeline.queue().isEmpty());
    EXPECT_GE(ladder->stoppedCalls, 3); // their children were told to stop
}

TEST_F(PiconPipelineTest, AResetWhileYieldedStaysYieldedAndTheNextCardOpensIt)
{
    pipeline.yieldToRun();
    pipeline.reset();
    EXPECT_TRUE(pipeline.yielded());
    pipeline.enqueue(paths(5));
    EXPECT_FALSE(pipeline.yielded());
    EXPECT_EQ(pipeline.active(), 3);
}

TEST(PiconKeyTest, OneKeyPerFileWhateverItsSpelling)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString real = dir.filePath(QStringLiteral("real"));
    ASSERT_TRUE(QDir().mkpath(real));
    QFile(real + QStringLiteral("/A.mov")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(real, dir.filePath(QStringLiteral("link"))));
    const QString key = PiconKey::of(real + QStringLiteral("/A.mov"));
    EXPECT_EQ(PiconKey::of(dir.filePath(QStringLiteral("link/A.mov"))), key);
    EXPECT_EQ(PiconKey::of(real + QStringLiteral("/./x/../A.mov")), key);
    EXPECT_EQ(PiconKey::of(QStringLiteral("/no/such/./dir/../clip.mov")), QStringLiteral("/no/such/clip.mov"));
}

TEST(PiconKeyTest, TheMemoStartsAgainPast2000Paths)
{
    for (int i = 0; i < 2100; ++i)
        PiconKey::of(QStringLiteral("/memo/%1.mov").arg(i));
    EXPECT_LE(PiconKey::memoSize(), 2000);
    EXPECT_GE(PiconKey::memoSize(), 1);
}

} // namespace
