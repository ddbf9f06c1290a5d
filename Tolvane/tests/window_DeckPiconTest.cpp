// The whole application on a real display: a card of generated media on the
// well, the pointer over its movie clip, and the preview monitor among the
// lanes showing that clip's picon with its technical lines.
#include "WindowTestSupport.h"
#include "app/compose/DeckRoot.h"
#include "foundation/ProcessRunner.h"
#include "recognition/FFmpegTools.h"
#include "ui/DeckApplication.h"
#include "ui/DestinationMonitor.h"
#include "ui/MainDeck.h"
#include "ui/WellView.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::windowtest;

namespace {

bool makeMedia(const QStringList& arguments)
{
    ProcessRequest request;
    request.program = QStringLiteral("ffmpeg");
    request.arguments = QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + arguments;
    request.timeout = std::chrono::seconds(60);
    const auto result = ProcessRunner::run(request);
    return result && result->succeeded();
}

struct PiconApp : DeckOnDisplay {
    PiconApp()
    {
        options.driveLimits = quickDriveLimits();
        options.terminate = [] {};
    }
};

TEST(WholeApplicationPicons, HoveringAClipShowsItsPiconAndLinesOnTheMonitor)
{
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";
    if (!FFmpegTools::locate())
        GTEST_SKIP() << "ffmpeg is not installed";
    PiconApp a;
    const QString dcim = a.folder(QStringLiteral("cards/A001/DCIM/100TOLV"));
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-t", "3", "-pix_fmt", "yuv420p",
                           "-c:v", "libx264", "-preset", "ultrafast", dcim + "/C0001.MP4"}));
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "smptehdbars=size=1280x720:rate=25", "-t", "3", "-pix_fmt",
                           "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", dcim + "/C0002.MP4"}));
    a.start();
    ASSERT_TRUE(a.shown());
    ASSERT_TRUE(a.seatCard(a.base + QStringLiteral("/cards/A001")));
    const PiconPipeline& pipeline = a.app->root().picons.pipeline;

    // The pointer walks down the well until it is over the first clip.
    ui::WellView* well = a.app->panels().well();
    ui::DestinationMonitor* monitor = a.app->panels().monitor();
    for (int y = 0; y < well->height() && monitor->inputs().name != QStringLiteral("C0001.MP4"); y += 4) {
        const QPointF at(well->width() / 3.0, y);
        QMouseEvent move(QEvent::MouseMove, at, well->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(well, &move);
    }
    ASSERT_EQ(monitor->inputs().name, QStringLiteral("C0001.MP4"));
    ASSERT_TRUE(spinUntil(
        [&] { return monitor->shown() && monitor->inputs().hasThumb && monitor->inputs().tech.size() == 2; }, 60));
    EXPECT_EQ(monitor->inputs().tech,
              (QStringList{QStringLiteral("H.264 · 4:2:0 8-BIT"), QStringLiteral("HD 1080 · 25 FPS")}));
    const QString clip = a.deck().card->clips.front().sourceURL.value_or(QString());
    ASSERT_TRUE(pipeline.state(clip));
    EXPECT_EQ(pipeline.state(clip)->kind, PiconPipeline::Kind::ready);
    // Both clips of the card were taken eagerly.
    EXPECT_TRUE(spinUntil([&] { return pipeline.image(a.deck().card->clips.back().sourceURL).has_value(); }, 60));
    ASSERT_TRUE(spinUntil([&] { return monitor->opacity() >= 1; }, 5));
    EXPECT_TRUE(a.app->window().grab().save(sheet(QStringLiteral("deck-picon-monitor.png"))));
    EXPECT_TRUE(monitor->grab().save(sheet(QStringLiteral("deck-picon-monitor-close.png"))));

    // The card leaves the deck: its picons and lines go with it.
    a.app->perform(AppCommand::clear);
    ASSERT_TRUE(spinUntil([&] { return !a.deck().card; }, 10));
    EXPECT_EQ(pipeline.stateCount(), 0);
    EXPECT_FALSE(a.app->root().picons.hoverInfo.lines(clip));
}

// A run copies the card: every verified copy is noted, and while the knob
// runs, hovering a clip probes its copy on the drive, never the card.
TEST(WholeApplicationPicons, DuringARunTheHoverLinesComeFromTheVerifiedCopy)
{
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";
    if (!FFmpegTools::locate())
        GTEST_SKIP() << "ffmpeg is not installed";
    PiconApp a;
    const QString dcim = a.folder(QStringLiteral("cards/A002/DCIM/100TOLV"));
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=50", "-t", "2", "-pix_fmt", "yuv420p",
                           "-c:v", "libx264", "-preset", "ultrafast", dcim + "/C0001.MP4"}));
    a.start();
    ASSERT_TRUE(a.shown());
    ASSERT_TRUE(a.seat(a.base + QStringLiteral("/cards/A002"), {a.folder(QStringLiteral("drives/SHUTTLE"))}));
    const QString clip = a.deck().card->clips.front().sourceURL.value_or(QString());
    DeckPicons& picons = a.app->root().picons;
    a.app->perform(AppCommand::go);
    ASSERT_TRUE(spinUntil([&] { return a.deck().go.state() == GoState::done; }, 60));
    const auto copy = picons.hoverInfo.landed(clip);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->startsWith(a.base + QStringLiteral("/drives/SHUTTLE/"))) << qPrintable(*copy);
    EXPECT_TRUE(QFile::exists(*copy));

    // The card's own file now holds nothing a probe could read: lines that
    // still name the codec can only have come from the copy.
    picons.hoverInfo.reset();
    picons.hoverInfo.noteLanded(clip, *copy);
    QFile::resize(clip, 0);
    a.deck().go.setState(GoState::running);
    picons.hover(a.deck().card->clips.front());
    ASSERT_TRUE(spinUntil([&] { return picons.hoverInfo.lines(clip).has_value(); }, 30));
    EXPECT_EQ(*picons.hoverInfo.lines(clip),
              (QStringList{QStringLiteral("H.264 · 4:2:0 8-BIT"), QStringLiteral("HD 720 · 50 FPS")}));
    // A clip with no verified copy yet is not probed at all.
    picons.hoverInfo.reset();
    picons.hover(a.deck().card->clips.front());
    EXPECT_FALSE(picons.hoverInfo.inflight(clip));
    a.deck().go.setState(GoState::done);
}

} // namespace
