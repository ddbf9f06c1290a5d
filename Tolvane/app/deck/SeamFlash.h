#pragma once
#include "app/base/Ports.h"
#include "app/run/GoKnob.h"
#include "app/base/Observed.h"

#include <vector>

// The thin seam under the deck header: one bar per destination lane while a
// run is going, each filling over a dimmer bar of the whole run's progress,
// and two quick green flashes when a run ends safe.
namespace tolvane::app::deck {

// One row of the seam while running, as fractions of the seam's width.
struct SeamRow {
    double run = 0;  // the whole run's progress (dark green)
    double lane = 0; // this lane's fill (green, glowing)
    bool operator==(const SeamRow&) const = default;
};
// The rows to draw: none unless running; one row per lane fill, or a single
// empty row without lanes. Values are clamped to 0…1, not-a-number is 0.
std::vector<SeamRow> seamRows(GoState state, double progress, const std::vector<double>& laneFills);
// The seam's height shared by n rows, 1 pt apart: each row's top and height.
struct SeamBand {
    double top = 0;
    double height = 0;
};
std::vector<SeamBand> seamBands(double seamHeight, std::size_t rows);

// The safe-run flash: on entering done with a safe run (or appearing so),
// on at once, off after 0.26 s (fading out over 0.22 s), on again 0.2 s
// later, off again after 0.26 s, over after a last 0.2 s. Any other state
// puts it out at once. Deck thread only.
class SeamFlash {
public:
    static constexpr int onMs = 260;
    static constexpr int gapMs = 200;
    static constexpr int fadeMs = 220;

    explicit SeamFlash(Scheduler& scheduler);
    // Called when the seam appears and on every change of state.
    void stateChanged(GoState state, bool runSafe);
    Observed<bool> blink{false};
    // Whether the flash task is still going (it ends 0.92 s after it starts).
    bool running() const { return step_ != nullptr; }

private:
    void next(int flash, bool on);
    Scheduler& scheduler_;
    Scheduler::Token step_;
};

} // namespace tolvane::app::deck
