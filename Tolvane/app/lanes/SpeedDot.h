#pragma once
#include <QDateTime>
#include <QString>

#include <optional>

// The small round button that starts a read-speed test and pulses while one
// runs. The pulse starts only when a test begins while the dot is shown: a
// dot first shown mid-test stays dimmed until the test's state changes. A
// click starts a test only when the dot is idle and enabled; it never stops
// one.
namespace tolvane::app::lanes {

class SpeedDotPulse {
public:
    static constexpr int halfCycleMs = 500;
    static constexpr double dim = 0.55;

    // The first call is the dot appearing.
    void setTesting(bool testing, const QDateTime& now);
    bool testing() const { return testing_; }
    bool pulsing() const { return pulseFrom_.has_value(); }
    // The dot's opacity: 1 at rest; while testing, 0.55 until a pulse runs,
    // then swinging 0.55…1 and back once a second, eased in and out.
    double opacity(const QDateTime& now) const;
    // The border ring's opacity: 14 % at rest, none while testing.
    double ringOpacity() const { return testing_ ? 0.0 : 0.14; }
    static bool clickStarts(bool testing, bool disabled) { return !testing && !disabled; }
    QString accessibleName() const
    {
        return testing_ ? QStringLiteral("Measuring speed") : QStringLiteral("Re-test speed");
    }

private:
    bool shown_ = false;
    bool testing_ = false;
    std::optional<QDateTime> pulseFrom_;
};

// Where two inks of a lane word meet, as a fraction 0…1 of the word's width:
// fill ink left of it, ink right of it. edge and rowMinX are x-positions in
// the lane; a word narrower than a point uses the distance itself.
double twoInkSwitch(double edge, double rowMinX, double width);

} // namespace tolvane::app::lanes
