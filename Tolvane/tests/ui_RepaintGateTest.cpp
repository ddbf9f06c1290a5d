// The deck's instruments repaint only when what they show moves: a run of
// many small files changes their values hundreds of times a second. The
// last change must always reach the screen: each case ends by comparing
// what the window shows with the window drawn afresh.
#include "Fakes.h"
#include "app/lanes/LaneWords.h"
#include "look/ShippedFonts.h"
#include "look/SpineButton.h"
#include "ui/LaneView.h"
#include "ui/instruments/DeckHeader.h"
#include "ui/instruments/GoKnobFace.h"
#include "ui/instruments/SpeedRing.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::ui;

namespace {

// Paint events a widget received.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
    int n = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++n;
        return false;
    }
};

// Lets every queued update and animation frame run.
void settle(int ms = 60) { QTest::qWait(ms); }

// What the window shows against the window drawn afresh now.
bool screenIsCurrent(QWidget& window)
{
    settle();
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage fresh = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    return shown.size() == fresh.size() && shown == fresh;
}

// One instrument alone in a dark window on the screen.
struct ShownAlone {
    QWidget window;
    ShownAlone(QWidget* shown, QSize size)
    {
        window.setStyleSheet(QStringLiteral("background: #202020"));
        (new QVBoxLayout(&window))->addWidget(shown);
        window.resize(size);
        window.show();
    }
    bool exposed() { return QTest::qWaitForWindowExposed(&window); }
};

lanes::LaneInputs copying(qint64 written, qint64 total)
{
    lanes::LaneInputs in;
    static const QUuid drive = QUuid::createUuid();
    DestinationDrive d;
    d.id = drive;
    d.name = QStringLiteral("SHUTTLE A");
    d.path = QStringLiteral("/media/SHUTTLE A");
    d.totalGB = 1000;
    d.freeGB = 600;
    in.drive = d;
    in.incomingGB = 100; // a tenth of the drive: five of its fifty cells
    in.isCopying = true;
    in.goState = GoState::running;
    in.written = written;
    in.verified = written / 2;
    in.totalFiles = total;
    return in;
}

// The knob whole, or cut at its lower edge as the deck's header cuts it:
// the widget to show.
QWidget* knobAsShown(GoKnobFace* knob, bool cut)
{
    look::registerShippedFonts();
    if (!cut)
        return knob;
    auto* header = new QWidget;
    header->setFixedSize(260, 178);
    knob->setParent(header);
    knob->setGeometry(15, 0, 229, 229);
    return header;
}

} // namespace

// What a lane draws of a run's counts is its landed cells: counts that move
// no cell draw alike, everything else the lane is handed does not.
TEST(RepaintGateTest, ALaneDrawsTheRunsCountsOnlyThroughItsLandedCells)
{
    struct Case {
        const char* what;
        lanes::LaneInputs a, b;
        bool alike;
    };
    auto with = [](lanes::LaneInputs in, auto change) {
        change(in);
        return in;
    };
    const auto base = copying(100, 20000);
    const Case cases[] = {
        {"the same", base, base, true},
        {"written within a cell", base, copying(3000, 20000), true},
        {"verified alone", base, with(base, [](auto& in) { in.verified = 19000; }), true},
        {"written into the next cell", base, copying(4000, 20000), false},
        {"the last file of the run", copying(19999, 20000), copying(20000, 20000), false},
        {"the run's state", base, with(base, [](auto& in) { in.goState = GoState::done; }), false},
        {"the drive's room", base, with(base, [](auto& in) { in.drive->freeGB = 599; }), false},
        {"a write test's reading", base, with(base, [](auto& in) { in.liveTestMBs = 410; }), false},
        {"copying no more", base, with(base, [](auto& in) { in.isCopying = false; }), false},
        {"another drive", base, with(base, [](auto& in) { in.drive->id = QUuid::createUuid(); }), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lanes::drawnAlike(c.a, c.b), c.alike) << c.what;
        EXPECT_EQ(lanes::drawnAlike(c.b, c.a), c.alike) << c.what << ", the other way";
    }
}

// A lane handed counts that move nothing on screen does not repaint; one
// that moves a cell, or ends the run, does, and the screen shows the last.
TEST(RepaintGateTest, ALaneRepaintsWhenACellLandsAndShowsTheLastInputs)
{
    look::registerShippedFonts();
    fakes::VirtualTime time;
    auto* lane = new LaneView(DestinationRole::copy1(), time, time);
    ShownAlone shown(lane, QSize(560, 140));
    QWidget& window = shown.window;
    ASSERT_TRUE(shown.exposed());
    lane->setInputs(copying(0, 20000));
    time.advance(10000); // the fill has slid in
    // Its last frame waits on a real timer, however late a loaded machine
    // runs it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lane->sliding(); }, 10000));
    settle(120);
    PaintCount paints(lane);

    for (qint64 written : {1, 50, 900, 2000, 3999})
        lane->setInputs(copying(written, 20000));
    settle();
    EXPECT_EQ(paints.n, 0) << "no cell landed";
    EXPECT_EQ(lane->inputs().written, 3999) << "the lane keeps what it was handed";

    lane->setInputs(copying(4000, 20000));
    settle();
    EXPECT_GT(paints.n, 0) << "a cell landed";
    EXPECT_TRUE(screenIsCurrent(window));

    auto done = copying(20000, 20000);
    done.goState = GoState::done;
    done.isCopying = false;
    lane->setInputs(done);
    EXPECT_TRUE(screenIsCurrent(window)) << "the run's end shows";
}

// The knob repaints when a segment lights or its percent turns, not for
// every step of the progress; its moves, animated, end on the last value.
void knobGateHolds(bool cut);
void speedRingGateHolds(bool cut);

// The knob alone, and cut at its lower edge by its parent as the deck's
// header cuts it: there no paint ever covers all of its square.
TEST(RepaintGateTest, TheKnobRepaintsWhenASegmentOrItsPercentMovesAndEndsOnTheLast)
{
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut by its parent" : "whole");
        knobGateHolds(cut);
    }
}

void knobGateHolds(bool cut)
{
    auto* knob = new GoKnobFace;
    ShownAlone shown(knobAsShown(knob, cut), QSize(260, 260));
    QWidget& window = shown.window;
    ASSERT_TRUE(shown.exposed());
    KnobFaceValues face;
    face.state = GoState::running;
    face.progress = 0.5;
    knob->setFace(face);
    settle(600);
    PaintCount paints(knob);

    // Half a percent and no segment: 0.5 lights 36 of 72, reads 50 %.
    for (double p : {0.5001, 0.502, 0.504}) {
        face.progress = p;
        knob->setFace(face);
        settle(30);
    }
    settle(600);
    EXPECT_EQ(paints.n, 0) << "nothing the knob shows moved";

    face.progress = 0.506; // reads 51 %
    knob->setFace(face);
    settle(600);
    EXPECT_GT(paints.n, 0);
    EXPECT_TRUE(screenIsCurrent(window));

    // Many small steps, each within the glide of the one before.
    for (int i = 1; i <= 40; ++i) {
        face.progress = 0.506 + 0.0021 * i;
        knob->setFace(face);
        settle(10);
    }
    settle(600);
    EXPECT_TRUE(screenIsCurrent(window)) << "the glide ends on the last progress";

    face.state = GoState::done;
    knob->setFace(face);
    settle(600);
    EXPECT_TRUE(screenIsCurrent(window)) << "the run's end shows";
}

// The same reading again does not repaint the ring; a new one sweeps the
// arc and the screen ends on it.
// Whole, and cut at its lower edge as the deck's header cuts it.
TEST(RepaintGateTest, TheSpeedRingMovesOnlyForANewReadingAndEndsOnIt)
{
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut by its parent" : "whole");
        speedRingGateHolds(cut);
    }
}

// The ring's sweep, fade or spring has run its course on the real clock, and
// its last frame has had time to land; a loaded machine may take longer.
void ringComesToRest(SpeedRing* ring, int mbs)
{
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return ring->shownFraction() == speedRingFraction(mbs, std::nullopt) && ring->shownOpacity() == 1.0;
    }, 10000));
    settle(300);
}

void speedRingGateHolds(bool cut)
{
    auto* knob = new GoKnobFace;
    ShownAlone shown(knobAsShown(knob, cut), QSize(260, 260));
    QWidget& window = shown.window;
    ASSERT_TRUE(shown.exposed());
    SpeedRingValues v;
    v.mbs = 400;
    v.color = QColor(0x35, 0xC0, 0x8A);
    v.live = true;
    knob->speedRing()->setValues(v);
    settle(1300);
    ringComesToRest(knob->speedRing(), *v.mbs);
    PaintCount paints(knob->speedRing());
    knob->speedRing()->setValues(v);
    settle(200);
    EXPECT_EQ(paints.n, 0) << "the same reading";

    for (int mbs : {410, 450, 300, 900, 905}) {
        v.mbs = mbs;
        knob->speedRing()->setValues(v);
        settle(40);
    }
    settle(1300);
    ringComesToRest(knob->speedRing(), 905);
    EXPECT_GT(paints.n, 0);
    EXPECT_DOUBLE_EQ(knob->speedRing()->shownFraction(), speedRingFraction(905, std::nullopt));
    EXPECT_TRUE(screenIsCurrent(window)) << "the arc ends on the last reading";

    // A reading that moves the arc's end by less than a pixel: its spring
    // waits for the frame that settles it, which lands.
    const int before = paints.n;
    v.mbs = 906;
    knob->speedRing()->setValues(v);
    settle(1300);
    ringComesToRest(knob->speedRing(), 906);
    EXPECT_LE(paints.n - before, 1) << "a sub-pixel move repaints at most once";
    EXPECT_TRUE(screenIsCurrent(window)) << "the arc ends on the last reading";
}

// The seam under the header repaints where its bars moved, once they moved
// a pixel, and always on the frame that ends a glide.
TEST(RepaintGateTest, TheSeamEndsEveryGlideOnTheLastProgress)
{
    fakes::VirtualTime time;
    auto* seam = new instruments::ProgressSeam(time);
    seam->setFixedHeight(8);
    ShownAlone shown(seam, QSize(1216, 40));
    QWidget& window = shown.window;
    ASSERT_TRUE(shown.exposed());
    seam->setSeam(GoState::running, 0.3, {0.2, 0.25}, false);
    settle(600);
    EXPECT_TRUE(screenIsCurrent(window));

    PaintCount paints(seam);
    seam->setSeam(GoState::running, 0.3, {0.2, 0.25}, false);
    settle(100);
    EXPECT_EQ(paints.n, 0) << "the same values";

    // Steps of a fraction of a pixel, each within the glide of the one before.
    for (int i = 1; i <= 30; ++i) {
        seam->setSeam(GoState::running, 0.3 + 0.00003 * i, {0.2 + 0.00002 * i, 0.25}, false);
        settle(10);
    }
    settle(600);
    EXPECT_TRUE(screenIsCurrent(window)) << "the glide ends on the last progress";

    seam->setSeam(GoState::done, 1, {}, true);
    settle(600);
    EXPECT_TRUE(screenIsCurrent(window)) << "the run's end shows";
}

// The deck hands every key its whole look at each refresh of a run: a key
// handed the look it has paints nothing, and each change of it shows.
TEST(RepaintGateTest, AKeyRepaintsOnlyForAChangeOfItsLookAndShowsEach)
{
    auto* key = new look::SpineButton(QStringLiteral("PDF"));
    key->setLedIndicator(true);
    ShownAlone shown(key, QSize(200, 80));
    QWidget& window = shown.window;
    ASSERT_TRUE(shown.exposed());
    settle(200);

    const QColor amber(240, 190, 60);
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"lit", [&] { key->setOn(true); }},
        {"its colour", [&] { key->setOnColor(amber); }},
        {"opened", [&] { key->setOpen(true); }},
        {"a lamp", [&] { key->setLampColor(QColor(Qt::green)); }},
        {"a label tint", [&] { key->setLabelTint(QColor(Qt::red)); }},
        {"a face colour", [&] { key->setFaceColor(QColor(40, 40, 90)); }},
        {"a body tint", [&] { key->setBodyTint(QColor(90, 40, 40)); }},
        {"closed and dark", [&] { key->setOpen(false); key->setOn(false); }},
    };
    // A change of the on state fades over frames of its own; on a loaded
    // machine they outlast any fixed wait, so each count starts once the key
    // is still.
    const auto still = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !key->moving(); }, 10000));
        settle();
    };
    for (const auto& [what, change] : changes) {
        PaintCount paints(key);
        change();
        still();
        EXPECT_GT(paints.n, 0) << what;
        EXPECT_TRUE(screenIsCurrent(window)) << what;

        paints.n = 0;
        change(); // the same look again, as every refresh hands it
        key->setHelp(QStringLiteral("Files the PDF report."));
        still();
        const int afterHelp = paints.n;
        key->setHelp(QStringLiteral("Files the PDF report."));
        settle();
        EXPECT_EQ(paints.n, afterHelp) << what << ": the same help again";
        change();
        settle();
        EXPECT_EQ(paints.n, afterHelp) << what << ": the same look again";
    }
}

namespace {
// The union of the regions a widget was asked to paint.
class PaintedRegion : public QObject {
public:
    explicit PaintedRegion(QWidget* w) { w->installEventFilter(this); }
    QRegion region;
    int n = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            region += static_cast<QPaintEvent*>(e)->region();
            ++n;
        }
        return false;
    }
};
} // namespace

// The GO knob lies over the header's middle: a change of the header's words
// repaints only the box that shows them, never the middle under the knob,
// and the screen shows each change.
TEST(RepaintGateTest, TheHeaderRepaintsOnlyTheBoxThatChangedAndShowsEach)
{
    look::registerShippedFonts();
    auto* header = new instruments::DeckHeader;
    header->setFixedSize(1216, 142);
    header->setFace(instruments::DeckHeader::Face::lens);
    const QDateTime moment = QDateTime::fromString(QStringLiteral("2026-03-14T10:00:00Z"), Qt::ISODate);
    header->setClock([moment] { return moment; });
    ShownAlone shown(header, QSize(1240, 170));
    QWidget& window = shown.window;
    ASSERT_TRUE(shown.exposed());

    deck::HeaderBar bar;
    bar.card = deck::HeaderBar::CardFace{QStringLiteral("A001"), {QStringLiteral("SD")}, 64, QStringLiteral("SONY XDCAM"),
                                         QStringLiteral("cinema")};
    bar.goState = GoState::running;
    bar.totalFiles = 20000;
    bar.copiedCount = 100;
    bar.verifiedCount = 50;
    bar.gbTotal = 0.5;
    bar.gbDone = 0.01;
    bar.driveCount = 2;
    bar.hasDestination = true;
    bar.stripText = QStringLiteral("COPYING A001");
    bar.stripRight = QStringLiteral("2 DRIVES");
    bar.etaPhase.kind = deck::HeaderBar::EtaPhase::Kind::counting;
    bar.etaPhase.anchorEta = 40;
    bar.etaPhase.anchoredAt = moment;
    header->setBar(bar);
    ASSERT_TRUE(screenIsCurrent(window));

    // The knob's span across the middle of the header, top to bottom.
    const QRect middle(1216 / 2 - 114, 0, 228, 142);
    struct Case {
        const char* what;
        std::function<void(deck::HeaderBar&)> change;
    };
    const Case cases[] = {
        {"the counts", [](auto& b) { b.copiedCount = 4000, b.verifiedCount = 3900, b.gbDone = 0.1; }},
        {"the time left", [](auto& b) { b.etaPhase.anchorEta = 12; }},
        {"the strip's words", [](auto& b) { b.stripText = QStringLiteral("VERIFYING A001"); }},
        {"the strip's right box", [](auto& b) { b.stripRight = QStringLiteral("1 DRIVE LEFT"); }},
        {"the card", [](auto& b) { b.card->name = QStringLiteral("B002"); }},
        {"the run's end", [](auto& b) { b.goState = GoState::done, b.copiedCount = b.verifiedCount = 20000; }},
    };
    for (const Case& c : cases) {
        PaintedRegion painted(header);
        header->setBar(bar);
        settle();
        EXPECT_EQ(painted.n, 0) << "the same bar again, before " << c.what;
        c.change(bar);
        header->setBar(bar);
        settle();
        EXPECT_GT(painted.n, 0) << c.what;
        EXPECT_FALSE(painted.region.intersects(middle)) << c.what << " repainted the middle under the knob";
        EXPECT_TRUE(screenIsCurrent(window)) << c.what;
    }

    // The knob's own repaints redraw the header's middle with the words it
    // shows: the next change of words still stays off the middle.
    header->update(middle);
    settle();
    PaintedRegion painted(header);
    bar.stripText = QStringLiteral("CHECKING A001");
    header->setBar(bar);
    settle();
    EXPECT_FALSE(painted.region.intersects(middle)) << "a change of words after the knob's repaint";
    EXPECT_TRUE(screenIsCurrent(window));
}
