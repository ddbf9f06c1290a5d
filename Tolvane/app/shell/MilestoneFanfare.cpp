/*
 * Steps a milestone celebration through its phases, one scheduled wait at a time. start() acts
 * only from hidden and either runs the laps or, with reduced motion, goes straight to reveal();
 * fade() and finish() follow. One token holds the current wait, so cancel() has a single timer to
 * drop.
 */
#include "app/shell/MilestoneFanfare.h"

namespace tolvane::app {

MilestoneFanfare::MilestoneFanfare(int count, bool reduceMotion, Scheduler& scheduler, QObject* parent)
    : QObject(parent), count_(count), reduceMotion_(reduceMotion), scheduler_(scheduler) {}

std::optional<int> MilestoneFanfare::milestoneFor(bool steady, qint64 cardsCopied) {
    if (!steady) return std::nullopt;
    if (cardsCopied == 100 || cardsCopied == 500 || cardsCopied == 1000) return int(cardsCopied);
    return std::nullopt;
}

int MilestoneFanfare::laps(int count) {
    if (count >= 1000) return 3;
    if (count >= 500) return 2;
    return 1;
}

QString MilestoneFanfare::text(int count, const QLocale& locale) {
    QString t = QStringLiteral("CARD \u2116 ") + locale.toString(count);
    if (count >= 1000) t += QStringLiteral(" \u00b7 HALL OF FAME");
    return t;
}

void MilestoneFanfare::start() {
    if (phase_ != Phase::hidden) return;
    if (reduceMotion_) {
        reveal(false);
        return;
    }
    lap_ = 0;
    runLap();
}

void MilestoneFanfare::runLap() {
    phase_ = Phase::sweeping;
    // The arc vanishes at once, then draws itself from the top.
    sweep_ = 0;
    sweepAnimMs_ = 0;
    // Lets a listener see the arc at 0 without animation; otherwise the next lap would go from 1
    // to 1 and draw nothing.
    emit changed();
    sweep_ = 1;
    sweepAnimMs_ = sweepMs;
    emit changed();
    // For 1000, laps() gives 3: laps 0 and 1 wait 1150 ms each and lap 2 waits 1050, so the reveal
    // comes after 3350 ms.
    const bool last = lap_ == laps(count_) - 1;
    wait_ = scheduler_.after(last ? sweepMs : lapPauseMs, [this, last] {
        if (last) {
            reveal(true);
        } else {
            ++lap_;
            runLap();
        }
    });
}

void MilestoneFanfare::reveal(bool) {
    phase_ = Phase::holding;
    hold_ = true;
    textOn_ = true;
    emit changed();
    // Reduced motion holds for the short time whatever the count.
    const int wait = (!reduceMotion_ && count_ >= 1000) ? hallOfFameHoldMs : holdMs;
    wait_ = scheduler_.after(wait, [this] { fade(); });
}

void MilestoneFanfare::fade() {
    phase_ = Phase::fading;
    faded_ = true;
    emit changed();
    wait_ = scheduler_.after(fadeWaitMs, [this] { finish(); });
}

void MilestoneFanfare::finish() {
    // Keeps done() to one emission, whether the sequence ran out or cancel() cut it short.
    if (phase_ == Phase::done) return;
    wait_.reset();
    phase_ = Phase::done;
    emit changed();
    emit done();
}

void MilestoneFanfare::cancel() {
    if (phase_ == Phase::done) return;
    wait_.reset();
    finish();
}

} // namespace tolvane::app
