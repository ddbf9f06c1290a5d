// The GO knob between the pointer and the run, replayed on timed traces with
// virtual time: presses, ring holds and releases against GO and the floating
// arc; progress traces against the remaining-time estimate; the face's blink
// after a finished run.
#include "Fakes.h"
#include "app/shell/ArcMirror.h"
#include "app/deck/KnobBlink.h"
#include "app/deck/KnobController.h"
#include "app/run/GoKnob.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

using namespace tolvane::app;
using Haptic = KnobController::Haptic;

namespace {

struct KnobFixture : ::testing::Test {
    fakes::VirtualTime time;
    GoKnob go;
    ArcMirror mirror;
    int goPresses = 0, stops = 0, arcOpens = 0;
    bool arcShown = false;
    std::vector<Haptic> haptics;
    QStringList sounds;
    KnobController knob{go, time, mirror,
                        KnobController::Intents{
                            [this] { ++goPresses; },
                            [this] { ++stops; },
                            [this] {
                                ++arcOpens;
                                arcShown = true;
                            },
                            [this] { return arcShown; },
                            [this](Haptic h) { haptics.push_back(h); },
                            [this](const QString& s) { sounds << s; },
                        }};
    KnobFixture() { go.setClock(&time); }
};

// One timed step of a trace: at `ms` after the previous one, a press, a
// release, a keyboard activation or a look at the knob.
struct Step {
    enum Kind { press, release, key, wait } kind;
    int ms;
    QPointF at{};
};

struct GestureCase {
    const char* what;
    std::vector<Step> steps;
    int goPresses, arcOpens;
    std::vector<Haptic> haptics;
    int tinks;
};

using KnobGestures = KnobFixture;

TEST_F(KnobGestures, PressesHoldsAndReleasesReplayed)
{
    const QPointF upperRing(114.4, 30), lowerRing(114.4, 200), centre(114.4, 114.4), corner(5, 5), outside(228, 228);
    const GestureCase cases[] = {
        {"upper ring let go after 0.3 s does nothing", {{Step::press, 0, upperRing}, {Step::release, 300, upperRing}}, 0, 0, {}, 0},
        {"upper ring held 0.5 s opens the floating arc; its release presses nothing",
         {{Step::press, 0, upperRing}, {Step::wait, 500}, {Step::release, 200, upperRing}},
         0, 1, {Haptic::levelChange}, 0},
        {"lower ring is a knob press: GO on release inside",
         {{Step::press, 0, lowerRing}, {Step::release, 700, lowerRing}}, 1, 0, {Haptic::generic, Haptic::levelChange}, 1},
        {"the face's centre", {{Step::press, 0, centre}, {Step::release, 100, centre}}, 1, 0, {Haptic::generic, Haptic::levelChange}, 1},
        {"a corner outside the circle still presses; let go in the middle",
         {{Step::press, 0, corner}, {Step::release, 100, centre}}, 1, 0, {Haptic::generic, Haptic::levelChange}, 1},
        {"dragged off the knob and let go there: called off",
         {{Step::press, 0, centre}, {Step::release, 400, outside}}, 0, 0, {Haptic::generic}, 1},
        {"two quick ring presses: only the second can open the arc",
         {{Step::press, 0, upperRing}, {Step::release, 100, upperRing}, {Step::press, 100, upperRing},
          {Step::wait, 300}, {Step::wait, 200}, {Step::release, 100, upperRing}},
         0, 1, {Haptic::levelChange}, 0},
        {"the keyboard's activation is a press let go at once", {{Step::key, 0}}, 1, 0, {Haptic::generic, Haptic::levelChange}, 1},
    };
    for (const GestureCase& c : cases) {
        SCOPED_TRACE(c.what);
        goPresses = arcOpens = 0;
        arcShown = false;
        haptics.clear();
        sounds.clear();
        for (const Step& s : c.steps) {
            time.advance(s.ms);
            switch (s.kind) {
            case Step::press: knob.pressBegan(s.at); break;
            case Step::release: knob.pressEnded(s.at); break;
            case Step::key: knob.activate(); break;
            case Step::wait: break;
            }
        }
        time.advance(1000);
        EXPECT_EQ(goPresses, c.goPresses);
        EXPECT_EQ(arcOpens, c.arcOpens);
        EXPECT_EQ(haptics, c.haptics);
        EXPECT_EQ(sounds.count(QStringLiteral("Tink")), c.tinks);
        EXPECT_FALSE(knob.pressed());
        EXPECT_FALSE(knob.pressing());
    }
}

TEST_F(KnobGestures, PressSinksTheFaceAndGoFlashesTheRingBriefly)
{
    knob.pressBegan({114.4, 114.4});
    EXPECT_TRUE(knob.face().pressed);
    knob.pressBegan({20, 20}); // later movements of the same press count for nothing
    EXPECT_EQ(sounds.size(), 1);
    knob.pressEnded({114.4, 114.4});
    EXPECT_FALSE(knob.face().pressed);
    EXPECT_TRUE(knob.face().commitFlash);
    time.advance(KnobController::flashMs - 1);
    EXPECT_TRUE(knob.face().commitFlash);
    time.advance(1);
    EXPECT_FALSE(knob.face().commitFlash);
    // A lost grab ends the press without GO.
    knob.pressBegan({114.4, 114.4});
    knob.pressCancelled();
    EXPECT_EQ(goPresses, 1);
    EXPECT_FALSE(knob.pressed());
}

TEST_F(KnobGestures, FaceAndFloatingArcMirrorFollowTheRun)
{
    int changes = 0;
    QObject::connect(&knob, &KnobController::faceChanged, [&] { ++changes; });
    int published = 0;
    QObject::connect(&mirror, &ArcMirror::faceChanged, [&] { ++published; });

    // The arc's press and hold reach the deck's GO and STOP.
    mirror.callPress();
    mirror.callStop();
    EXPECT_EQ(goPresses, 1);
    EXPECT_EQ(stops, 1);

    go.arm();
    go.beginRun();
    go.tick(0.5);
    EXPECT_EQ(mirror.face().state, GoState::running);
    EXPECT_EQ(mirror.face().progress, 0.5);
    EXPECT_EQ(mirror.face().runColor, knobColorForProgress(0.5));
    EXPECT_FALSE(mirror.face().mark.has_value());
    const int before = published;
    go.tick(0.5);
    knob.setInputs(knob.inputs());
    EXPECT_EQ(published, before) << "an equal face is not published again";

    KnobInputs in;
    in.label = QStringLiteral("RESUME");
    in.serviceGold = true;
    in.ring = KnobRingReading{210, 0xFF38B6D8, std::pair{180, 240}, true};
    in.ringFullScale = 250;
    knob.setInputs(in);
    EXPECT_EQ(mirror.face().label, QStringLiteral("RESUME"));
    EXPECT_EQ(mirror.face().ringMBs, 210);
    EXPECT_EQ(mirror.face().ringRange, (std::pair{180, 240}));
    EXPECT_TRUE(mirror.face().ringLive);
    EXPECT_EQ(mirror.face().ringFullScale, 250);
    EXPECT_TRUE(knob.face().serviceGold);
    EXPECT_GT(changes, 0);

    // The deck's mark shows only on a finished knob.
    struct MarkCase {
        GoState state;
        VerdictMark mark, shown;
    };
    const MarkCase marks[] = {
        {GoState::done, VerdictMark::proof, VerdictMark::proof},
        {GoState::done, VerdictMark::caution, VerdictMark::caution},
        {GoState::error, VerdictMark::fault, VerdictMark::fault},
        {GoState::running, VerdictMark::proof, VerdictMark::none},
        {GoState::armed, VerdictMark::fault, VerdictMark::none},
    };
    for (const MarkCase& m : marks) {
        in.mark = m.mark;
        knob.setInputs(in);
        go.setState(m.state);
        EXPECT_EQ(knob.face().verdictMark, m.shown);
        EXPECT_EQ(mirror.face().mark,
                  m.shown == VerdictMark::none ? std::nullopt : std::optional(deck::verdictMarkWord(m.shown)));
    }
    EXPECT_EQ(verdictMarkLabel(VerdictMark::caution), QStringLiteral("Copies verified, keep the card"));
    EXPECT_EQ(verdictMarkNamed(QStringLiteral("fault")), VerdictMark::fault);
    EXPECT_EQ(verdictMarkNamed(QStringLiteral("Fault")), VerdictMark::none);
}

// ---- the remaining-time estimate ------------------------------------------------

using KnobEstimate = KnobFixture;

TEST_F(KnobEstimate, ProgressIsClampedAndStoredInEveryState)
{
    const struct {
        double in, stored;
    } cases[] = {{1.7, 1}, {-0.2, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {0.42, 0.42}};
    for (const auto& c : cases) {
        go.tick(c.in);
        EXPECT_EQ(go.fraction(), c.stored);
    }
    // No run begun: the estimate stays untouched.
    time.advance(5000);
    go.tick(0.5);
    EXPECT_FALSE(go.etaPhase().isCounting());
    EXPECT_EQ(go.smoothedRate(), 0);
}

TEST_F(KnobEstimate, SamplesAreTakenAtMostEveryQuarterSecond)
{
    go.beginRun();
    EXPECT_EQ(go.etaPhase().kind, EtaPhase::Kind::estimating);
    go.tick(0.004);
    EXPECT_EQ(go.fraction(), 0.004);
    EXPECT_EQ(go.smoothedRate(), 0);
    go.tick(0.01); // the first sample only records
    EXPECT_EQ(go.smoothedRate(), 0);
    time.advance(100);
    go.tick(0.02); // too soon: dropped
    EXPECT_EQ(go.smoothedRate(), 0);
    time.advance(150); // 0.25 s after the recorded sample
    go.tick(0.03);
    EXPECT_NEAR(go.smoothedRate(), 0.02 / 0.25, 1e-9);
    EXPECT_EQ(go.recentEtas().size(), 1u);
    // Going backwards measures nothing: the rate is smoothed towards 0.
    time.advance(1000);
    go.tick(0.01);
    EXPECT_NEAR(go.smoothedRate(), 0.8 * 0.08, 1e-9);
}

TEST_F(KnobEstimate, CopyPartCappedAtNinetyNineMinutesTailOnTop)
{
    go.beginRun();
    go.setEstTailSeconds(14);
    go.tick(0.1);
    time.advance(1000);
    go.tick(0.1001); // 0.0001 per second: (1 - 0.1001) / 0.0001 ≈ 9000 s
    EXPECT_NEAR(go.recentEtas().back(), 14 + 5940, 1e-6);
    // Barely moving (0.00001 per second or less) gives no estimate.
    go.beginRun();
    go.tick(0.1);
    time.advance(1000);
    go.tick(0.10001);
    EXPECT_TRUE(go.recentEtas().empty());
}

// A steady trace: the countdown starts once three estimates agree, and then
// runs at clock speed while they keep agreeing.
TEST_F(KnobEstimate, SteadyTraceSettlesIntoACountdown)
{
    go.beginRun();
    const struct {
        int ms;
        double progress;
        EtaPhase::Kind phase;
    } trace[] = {
        {0, 0.010, EtaPhase::Kind::estimating},    {1000, 0.011, EtaPhase::Kind::estimating},
        {1000, 0.012, EtaPhase::Kind::estimating}, {1000, 0.013, EtaPhase::Kind::counting},
        {1000, 0.014, EtaPhase::Kind::counting},
    };
    for (const auto& t : trace) {
        time.advance(t.ms);
        go.tick(t.progress);
        EXPECT_EQ(go.etaPhase().kind, t.phase) << t.progress;
    }
    EXPECT_NEAR(go.etaPhase().anchorEta, 986, 1e-6);
    EXPECT_NEAR(go.etaPhase().skew, 1, 0.01);
    EXPECT_NEAR(go.etaPhase().remainingAt(time.now().addSecs(10)), 976, 0.2);
}

TEST_F(KnobEstimate, EstimatesThatDisagreeDoNotStartTheCountdown)
{
    go.beginRun();
    // 600 s, then 300, then 100: the last two differ by far more than a fifth.
    const double rates[] = {0.9 / 600, 0.0, 0.0};
    (void)rates;
    go.tick(0.1);
    time.advance(1000);
    go.tick(0.1 + 0.9 / 601 * 1); // about 600 s left
    time.advance(1000);
    go.tick(go.fraction() + 0.01); // faster: the estimate drops
    time.advance(1000);
    go.tick(go.fraction() + 0.05);
    ASSERT_EQ(go.recentEtas().size(), 3u);
    const double last = go.recentEtas()[2], prev = go.recentEtas()[1];
    ASSERT_GT(std::abs(last - prev) / last, 0.2);
    EXPECT_EQ(go.etaPhase().kind, EtaPhase::Kind::estimating);
}

// A countdown of 100 s seeded at t0, sampled 10 s later with a measured
// estimate: the countdown restarts from 90 s and only changes its pace.
TEST_F(KnobEstimate, CountdownChangesPaceInsteadOfJumping)
{
    struct Case {
        const char* what;
        double raw;
        double skew;
        bool exceeding;
    };
    const Case cases[] = {
        {"behind: slows down", 170, 170.0 / 90, false},
        {"ahead: speeds up, no more than twice", 30, 0.5, false},
        {"far behind: exceeding, pace capped at 2.5", 400, 2.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        go.beginRun();
        const QDateTime t0 = time.now();
        go.setEtaPhase(EtaPhase::counting(100, t0, 1));
        go.tick(0.1);
        time.advance(10000);
        // rate = (p - 0.1) / 10 and raw = (1 - p) / rate.
        const double p = (10 + 0.1 * c.raw) / (c.raw + 10);
        go.tick(p);
        ASSERT_NEAR(go.recentEtas().back(), c.raw, 1e-6);
        EXPECT_TRUE(go.etaPhase().isCounting());
        EXPECT_NEAR(go.etaPhase().anchorEta, 90, 1e-6);
        EXPECT_EQ(go.etaPhase().anchoredAt, time.now());
        EXPECT_NEAR(go.etaPhase().skew, c.skew, 1e-6);
        EXPECT_EQ(go.exceedSince().has_value(), c.exceeding);
        time.advance(1000);
    }
}

TEST_F(KnobEstimate, CountdownJumpsOnlyAfterFifteenSecondsBehind)
{
    go.beginRun();
    go.setEtaPhase(EtaPhase::counting(100, time.now(), 1));
    go.tick(0.1);
    // 0.001 per second: about 900 s left, far more than twice the countdown.
    for (int s = 1; s <= 16; ++s) {
        time.advance(1000);
        go.tick(0.1 + 0.001 * s);
        ASSERT_TRUE(go.exceedSince()) << s;
        EXPECT_LE(go.etaPhase().anchorEta, 100) << s;
    }
    time.advance(1000);
    go.tick(0.117); // 16 s after the first exceeding sample
    EXPECT_FALSE(go.exceedSince());
    EXPECT_EQ(go.etaPhase().skew, 1);
    EXPECT_GE(go.etaPhase().anchorEta, go.recentEtas().back());
    EXPECT_NEAR(go.etaPhase().anchorEta, std::max(go.recentEtas().back(), go.smoothedEta()), 1e-9);
    EXPECT_EQ(go.etaPhase().anchoredAt, time.now());
}

TEST_F(KnobEstimate, OneSampleInStepRestartsTheFifteenSeconds)
{
    go.beginRun();
    go.setEtaPhase(EtaPhase::counting(100, time.now(), 1));
    go.tick(0.1);
    double p = 0.1;
    auto sample = [&](double rate) {
        time.advance(1000);
        p += rate;
        go.tick(p);
    };
    for (int s = 0; s < 10; ++s)
        sample(0.0002); // far behind
    ASSERT_TRUE(go.exceedSince());
    sample(0.2); // one fast sample brings the estimate within the countdown
    EXPECT_FALSE(go.exceedSince());
}

TEST_F(KnobEstimate, NearTheEndTheFortySecondRuleAndTheCountdownThatRanOut)
{
    struct Case {
        double rem, raw;
        bool exceeding;
        double skew;
        double anchor;
    };
    // A count-down that has run out while the run still measures 10 s to go
    // starts again from those 10 s at clock speed: it never sits at nothing.
    const Case cases[] = {{15, 35, false, 35.0 / 15, 15}, {15, 41, true, 2.5, 15}, {0, 10, false, 1, 10}};
    for (const Case& c : cases) {
        go.beginRun();
        go.setEtaPhase(EtaPhase::counting(c.rem + 10, time.now(), 1));
        go.tick(0.1);
        time.advance(10000);
        go.tick((10 + 0.1 * c.raw) / (c.raw + 10));
        EXPECT_EQ(go.exceedSince().has_value(), c.exceeding) << c.rem << " " << c.raw;
        EXPECT_NEAR(go.etaPhase().skew, c.skew, 1e-6);
        EXPECT_NEAR(go.etaPhase().anchorEta, c.anchor, 1e-6);
        EXPECT_NEAR(go.etaPhase().remainingAt(time.now().addSecs(5)), c.anchor - 5 / c.skew, 1e-6);
        time.advance(1000);
    }
}

// The estimate before GO was far too short and ran out before the deck saw
// the run's first step: at that first step the count-down starts again from
// the pace since launch, not a step later.
TEST_F(KnobEstimate, ACountdownThatRanOutBeforeTheFirstStepRestartsAtThatStep)
{
    go.beginRun();
    go.seedEstimate(3, 0);
    time.advance(10000);
    ASSERT_LT(go.etaPhase().remainingAt(time.now()), 1);
    go.tick(0.2); // a fifth of the run in 10 s: 40 s to go
    EXPECT_NEAR(go.etaPhase().remainingAt(time.now()), 40, 1e-6);
    EXPECT_NEAR(go.etaPhase().skew, 1, 1e-6);
    // A count-down still running is left to the samples that follow.
    go.beginRun();
    go.seedEstimate(60, 0);
    time.advance(10000);
    go.tick(0.2);
    EXPECT_NEAR(go.etaPhase().remainingAt(time.now()), 50, 1e-6);
}

TEST_F(KnobEstimate, ArmKeepsTheWordResetClearsEverything)
{
    go.beginRun();
    go.setEstTailSeconds(12);
    go.setPhaseWord(QStringLiteral("COMPLETE"));
    go.tick(0.9);
    go.setState(GoState::done);
    go.arm();
    EXPECT_EQ(go.state(), GoState::armed);
    EXPECT_EQ(go.fraction(), 0);
    EXPECT_EQ(go.phaseWord(), QStringLiteral("COMPLETE"));
    EXPECT_EQ(go.etaPhase().kind, EtaPhase::Kind::estimating);
    go.reset();
    EXPECT_EQ(go.state(), GoState::rest);
    EXPECT_TRUE(go.phaseWord().isEmpty());
    EXPECT_EQ(go.etaPhase(), EtaPhase::idle());
    EXPECT_FALSE(go.runStart());
    EXPECT_EQ(go.estTailSeconds(), 12);
}

TEST_F(KnobEstimate, LaunchSeedsTheCountdownAndTheTail)
{
    go.beginRun();
    go.seedEstimate(125, 14);
    EXPECT_EQ(go.estTailSeconds(), 14);
    EXPECT_EQ(go.etaPhase(), EtaPhase::counting(125, time.now(), 1));
    time.advance(25000);
    EXPECT_DOUBLE_EQ(go.etaPhase().remainingAt(time.now()), 100);
    // An estimate of a second or less starts no countdown.
    go.beginRun();
    go.seedEstimate(0.8, 0.5);
    EXPECT_EQ(go.etaPhase().kind, EtaPhase::Kind::estimating);
    EXPECT_EQ(go.estTailSeconds(), 0.5);
}

TEST_F(KnobEstimate, PhasesNotifyOnlyWhenTheyChange)
{
    int n = 0;
    go.observe([&] { ++n; });
    const QDateTime at = time.now();
    go.setEtaPhase(EtaPhase::counting(50, at, 1));
    go.setEtaPhase(EtaPhase::counting(50, at, 1));
    EXPECT_EQ(n, 1);
    go.setEtaPhase(EtaPhase::counting(50, at, 1.5));
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(EtaPhase::idle() == EtaPhase::estimating());
}

TEST(KnobColours, BandsAndTheWhiteEnd)
{
    const struct {
        double p;
        quint32 run, knob;
    } cases[] = {
        {0.0, 0xFF5FDCEE, 0xFF17C7DE},   {0.329, 0xFF5FDCEE, 0xFF17C7DE}, {0.33, 0xFFC3AEFF, 0xFF9D7BFF},
        {0.66, 0xFFFF92CE, 0xFFFF4FB0},  {0.95, 0xFFFF92CE, 0xFFFF4FB0}, {1.0, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runColorForProgress(c.p), c.run) << c.p;
        EXPECT_EQ(knobColorForProgress(c.p), c.knob) << c.p;
    }
    // Halfway through the last 5 % the pink is halfway to white.
    auto channels = [](quint32 v) { return std::array<int, 3>{int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)}; };
    const auto half = channels(runColorForProgress(0.975));
    const std::array<int, 3> expected{255, 200, 230};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(half[i], expected[i], 1);
}

// ---- the face's blink ------------------------------------------------------------

struct KnobBlinkTest : ::testing::Test {
    fakes::VirtualTime time;
    KnobBlink blink{time};
    // The blink level sampled every 10 ms for ms milliseconds: how many
    // times it went dark.
    int darkFlashes(int ms)
    {
        int flashes = 0;
        bool dark = blink.blinkOpacity() < 0.5;
        if (dark)
            ++flashes;
        for (int t = 0; t < ms; t += 10) {
            time.advance(10);
            const bool now = blink.blinkOpacity() < 0.5;
            if (now && !dark)
                ++flashes;
            dark = now;
        }
        return flashes;
    }
};

TEST_F(KnobBlinkTest, FinishedRunFlashesTwelveBurstsOfSixThenStaysLit)
{
    blink.sync(GoState::done, false, false);
    EXPECT_TRUE(blink.ringJoinsBlink());
    EXPECT_EQ(blink.blinkOpacity(), KnobBlink::dim);
    EXPECT_EQ(darkFlashes(1440), 6);            // the first burst
    EXPECT_EQ(darkFlashes(1190), 0);            // its rest, up to 2.63 s
    time.advance(2 * 2640 + 1440 - 2630 - 10);  // to the end of the third burst
    EXPECT_TRUE(blink.ringJoinsBlink());
    time.advance(10);
    EXPECT_FALSE(blink.ringJoinsBlink()) << "the ring joins the first three bursts only";
    EXPECT_EQ(darkFlashes(31680 - 6720 + 10), 6 * 9);
    EXPECT_EQ(blink.blinkOpacity(), 1);
    EXPECT_FALSE(blink.sequenceRunning());
    EXPECT_EQ(time.liveTimers(), 0);
}

TEST_F(KnobBlinkTest, OneDriveCautionFlashesAmberFirst)
{
    blink.sync(GoState::done, false, true);
    EXPECT_TRUE(blink.cautionLit());
    EXPECT_FALSE(blink.ringJoinsBlink());
    EXPECT_EQ(darkFlashes(1360), 3);
    EXPECT_TRUE(blink.cautionLit());
    time.advance(10);
    EXPECT_FALSE(blink.cautionLit());
    EXPECT_TRUE(blink.ringJoinsBlink());
}

TEST_F(KnobBlinkTest, ChangingStateStopsTheBlinkAtOnceAndReenteringRestarts)
{
    blink.sync(GoState::done, false, false);
    time.advance(3000);
    blink.sync(GoState::armed, false, false);
    EXPECT_EQ(blink.blinkOpacity(), 1);
    EXPECT_FALSE(blink.ringJoinsBlink());
    EXPECT_TRUE(blink.breathing());
    EXPECT_EQ(darkFlashes(5000), 0);
    blink.sync(GoState::done, false, false);
    EXPECT_EQ(darkFlashes(1440), 6);
    EXPECT_TRUE(blink.ringJoinsBlink());
}

TEST_F(KnobBlinkTest, ReduceMotionFloodsSteadyAndDoesNotBreathe)
{
    blink.sync(GoState::armed, true, false);
    EXPECT_FALSE(blink.breathing());
    blink.sync(GoState::error, true, false);
    EXPECT_EQ(darkFlashes(40000), 0);
    blink.sync(GoState::done, true, true);
    EXPECT_TRUE(blink.cautionLit());
    time.advance(1790);
    EXPECT_TRUE(blink.cautionLit());
    time.advance(10);
    EXPECT_FALSE(blink.cautionLit());
    EXPECT_EQ(blink.blinkOpacity(), 1);
}

} // namespace
