/*
 * Drives the floating disc with touches in virtual time and reads the outcome from ArcMirror's
 * press and stop callbacks. A touch made during a run starts a hold that calls stop when it lasts
 * long enough; otherwise a release on the disc calls press. The mirror holds the shared state, the
 * face and the hover flag, so the tests change the mirror first and then ask the arc.
 */
#include "Fakes.h"
#include "app/shell/ArcMirror.h"
#include "app/shell/FloatingArc.h"
#include <gtest/gtest.h>

using namespace tolvane::app;
using Haptic = FloatingArc::Haptic;

namespace {
struct FloatingArcTest : ::testing::Test {
    fakes::VirtualTime time;
    // mirror, time and haptics come before arc because members are built in this order and arc is
    // built from them.
    ArcMirror mirror;
    std::vector<Haptic> haptics;
    int presses = 0, stops = 0;
    FloatingArc arc{mirror, time, [this](Haptic h) { haptics.push_back(h); }};
    FloatingArcTest() {
        mirror.press = [this] { ++presses; };
        mirror.stop = [this] { ++stops; };
    }
    // Changes the state on a copy of the current face, so its other values stay as they were.
    void running(bool on) {
        ArcFace f = mirror.face();
        f.state = on ? GoState::running : GoState::rest;
        mirror.setFace(f);
    }
};
} // namespace

TEST_F(FloatingArcTest, AClickOnTheDiscPressesGoAndFlashes) {
    arc.touchDown();
    EXPECT_TRUE(arc.pressed());
    // Points are measured from the centre of the disc: (10, -5) lies about 11 away and counts,
    // while (0, 60) below is already off the disc.
    arc.release({10, -5});
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(haptics, (std::vector<Haptic>{Haptic::generic, Haptic::levelChange}));
    EXPECT_TRUE(arc.flash());
    time.advance(FloatingArc::flashMs);
    EXPECT_FALSE(arc.flash());
    // Let go outside the disc: no GO, and the pressed look ends.
    arc.touchDown();
    arc.release({0, 60});
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(arc.pressed());
}

TEST_F(FloatingArcTest, HoldingWhileRunningStopsOnceAndOnlyForThatPress) {
    struct Case {
        const char* what;
        bool runningAtTouch;
        int holdMs;
        bool runEndsDuringHold;
        int stops, presses;
    };
    const Case cases[] = {
        {"0.8 s hold while running", true, 800, false, 1, 0},
        {"shorter hold", true, 500, false, 0, 1},
        {"touched at rest, run starts during the hold", false, 900, false, 0, 1},
        {"run ends during the hold", true, 900, true, 0, 1},
    };
    for (const Case& c : cases) {
        stops = presses = 0;
        running(c.runningAtTouch);
        // The touch comes before the state changes, so the arc sees the state at touch time and
        // then a run that starts or ends under the finger.
        arc.touchDown();
        if (!c.runningAtTouch)
            running(true);
        if (c.runEndsDuringHold)
            running(false);
        time.advance(c.holdMs);
        arc.release({0, 0});
        // Leaves time for a hold timer that outlived the release. After the 500 ms hold this
        // reaches 1500 ms, so a late stop would be counted.
        time.advance(1000);
        EXPECT_EQ(stops, c.stops) << c.what;
        EXPECT_EQ(presses, c.presses) << c.what;
    }
    // Two presses within the hold: the first press's timer does nothing.
    stops = 0;
    running(true);
    arc.touchDown();
    time.advance(400);
    arc.release({0, 0});
    arc.touchDown();
    time.advance(500); // the first press would have fired here
    EXPECT_EQ(stops, 0);
    // The second press is now 800 ms old and stops the run. At the check before it was 500 ms old,
    // though 900 ms had passed since the first touch.
    time.advance(300);
    EXPECT_EQ(stops, 1);
}

TEST_F(FloatingArcTest, ZonesAndTheShowTheDeckMark) {
    // y grows downwards, so the mark sits above the centre.
    const QPointF mark(0, -FloatingArc::markLift);
    EXPECT_EQ(arc.zoneAt(mark), FloatingArc::Zone::ring); // invisible: the ring below takes it
    EXPECT_FALSE(arc.markDown(mark));
    mirror.setHovering(true);
    EXPECT_EQ(arc.zoneAt(mark), FloatingArc::Zone::mark);
    EXPECT_EQ(arc.zoneAt({0, 50}), FloatingArc::Zone::disc);
    EXPECT_EQ(arc.zoneAt({0, 100}), FloatingArc::Zone::ring);
    EXPECT_EQ(arc.zoneAt({0, 120}), FloatingArc::Zone::outside);
    EXPECT_TRUE(arc.markDown(mark));
    EXPECT_FALSE(arc.markUp({40, -40})); // released away from it: nothing
    // A touch about 7 units off the mark's centre still counts as on it.
    EXPECT_TRUE(arc.markDown(mark + QPointF(5, 5)));
    EXPECT_TRUE(arc.markUp(mark));
    EXPECT_EQ(haptics.back(), Haptic::levelChange);
}

TEST(ArcMirrorTest, EqualFacesTellNoOneButAlwaysResetTheLamp) {
    ArcMirror mirror;
    int told = 0, resets = 0;
    QObject::connect(&mirror, &ArcMirror::faceChanged, [&] { ++told; });
    mirror.afterFaceSet = [&] { ++resets; };
    // A default face equals the one the mirror starts with, so faceChanged stays silent while
    // afterFaceSet still runs. That is why resets reaches 2 below and told only 1.
    mirror.setFace(ArcFace{});
    EXPECT_EQ(told, 0);
    ArcFace f;
    f.ringMBs = 420;
    mirror.setFace(f);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(resets, 2);
    mirror.callPress(); // unset: nothing happens
    mirror.callStop();
}
