/*
 * Works out the seam's rows and where they sit, and runs the flash as a chain of timed steps. The
 * row functions depend on their arguments alone; SeamFlash holds one scheduler token, which each
 * step replaces with the next until the last one clears it.
 */
#include "app/deck/SeamFlash.h"

#include <algorithm>
#include <cmath>

namespace tolvane::app::deck {

namespace {
// Not-a-number is caught first because clamp would let it through.
double unit(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }
} // namespace

std::vector<SeamRow> seamRows(GoState state, double progress, const std::vector<double>& laneFills)
{
    std::vector<SeamRow> rows;
    if (state != GoState::running)
        return rows;
    const double run = unit(progress);
    if (laneFills.empty())
        rows.push_back({run, 0.0});
    for (double fill : laneFills)
        rows.push_back({run, unit(fill)});
    return rows;
}

std::vector<SeamBand> seamBands(double seamHeight, std::size_t rows)
{
    std::vector<SeamBand> bands;
    if (rows == 0)
        return bands;
    const double gaps = double(rows - 1);
    // A seam of 8 with three rows gives heights of 2 and tops 0, 3 and 6. If the gaps alone exceed
    // the seam, heights are 0 and the rows stay centred, starting above it.
    const double height = std::max((seamHeight - gaps) / double(rows), 0.0);
    const double used = height * double(rows) + gaps;
    double top = (seamHeight - used) / 2.0;
    for (std::size_t i = 0; i < rows; ++i) {
        bands.push_back({top, height});
        top += height + 1.0;
    }
    return bands;
}

SeamFlash::SeamFlash(Scheduler& scheduler) : scheduler_(scheduler) {}

void SeamFlash::stateChanged(GoState state, bool runSafe)
{
    step_.reset(); // a change cancels the running flash
    if (state != GoState::done || !runSafe) {
        blink.set(false);
        return;
    }
    next(1, true);
}

void SeamFlash::next(int flash, bool on)
{
    blink.set(on);
    if (on) {
        step_ = scheduler_.after(onMs, [this, flash] { next(flash, false); });
        return;
    }
    // The last gap only clears the token, so running() stays true through it.
    if (flash >= 2) {
        step_ = scheduler_.after(gapMs, [this] { step_.reset(); });
        return;
    }
    step_ = scheduler_.after(gapMs, [this, flash] { next(flash + 1, true); });
}

} // namespace tolvane::app::deck
