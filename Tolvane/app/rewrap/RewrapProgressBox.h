#pragma once

#include <QDateTime>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace tolvane::app {

class Clock;

// One rewrap pass's progress: every running take reports its own fraction
// from its own thread; the box folds them into one fraction of the pass,
// weighted by each take's bytes, and lets at most one such fraction out per
// tenth of a second so the knob is not flooded. A finished take always gets
// its fraction out.
class RewrapProgressBox {
public:
    // One entry of bytes per take of the pass, by take index. The clock
    // paces the throttle.
    RewrapProgressBox(std::vector<qint64> bytes, const Clock& clock);

    // A take's own fraction (0…1); the pass's fraction when it is time to
    // send one, else none.
    std::optional<double> update(int idx, double fraction);
    // A take whose verdict has been taken: its bytes count as done; always
    // gives the pass's fraction.
    double finish(int idx);

    double total() const { return total_; }

    // Where the knob stands for a pass fraction: the rewraps fill it from
    // where the staging left it (base) up to 0.92; the copy run that
    // follows takes it the rest of the way.
    static constexpr double knobCeiling = 0.92;
    static double knobPosition(double knobBase, double aggregate)
    {
        return knobBase + aggregate * (knobCeiling - knobBase);
    }

private:
    double aggregateLocked() const;

    const Clock& clock_;
    const std::vector<qint64> bytes_;
    const double total_;

    std::mutex lock_;
    std::map<int, double> frac_; // running takes' last fractions, by take index
    qint64 doneBytes_ = 0;
    std::optional<QDateTime> lastSent_; // none: never (the distant past)
};

} // namespace tolvane::app
