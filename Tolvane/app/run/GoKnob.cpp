#include "app/run/GoKnob.h"

#include "app/base/Ports.h"

#include <algorithm>
#include <cmath>

namespace tolvane::app {

namespace {
constexpr double tooSoonSeconds = 0.25;   // samples closer than this are dropped
constexpr double copyCapSeconds = 5940;   // 99 minutes: the copy part's estimate is never shown longer
constexpr double settledSpread = 0.2;     // two last estimates this close start the countdown
constexpr double exceedGraceSeconds = 15; // the countdown jumps only after this long behind
constexpr double ranOutSeconds = 1;       // a countdown below this has run out (it reads "0:01")
constexpr std::size_t etaWindow = 4;

double seconds(const QDateTime& from, const QDateTime& to)
{
    return double(from.msecsTo(to)) / 1000.0;
}
} // namespace

double EtaPhase::remainingAt(const QDateTime& t) const
{
    if (kind != Kind::counting)
        return 0;
    const double rem = anchorEta - seconds(anchoredAt, t) / skew;
    return std::isnan(rem) || rem < 0 ? 0 : rem;
}

void GoKnob::notify()
{
    for (const auto& changed : observers_)
        changed();
}

QDateTime GoKnob::now() const
{
    return clock_ ? clock_->now() : QDateTime::currentDateTimeUtc();
}

void GoKnob::setState(GoState state)
{
    if (state_ == state)
        return;
    state_ = state;
    notify();
}

void GoKnob::setPhaseWord(const QString& word)
{
    if (phaseWord_ == word)
        return;
    phaseWord_ = word;
    notify();
}

void GoKnob::setEtaPhase(const EtaPhase& phase)
{
    if (etaPhase_ == phase) {
        etaPhase_ = phase;
        return;
    }
    etaPhase_ = phase;
    notify();
}

void GoKnob::tick(double fraction)
{
    const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    if (clamped != fraction_) {
        fraction_ = clamped;
        notify();
    }
    estimate();
}

// One sample of the remaining-time estimate: the progress rate smoothed over
// samples at least 0.25 s apart, the raw estimate from it, and the countdown
// either started (three estimates that agree) or re-anchored so it slows or
// hurries towards the measured value instead of jumping to it.
void GoKnob::estimate()
{
    if (!runStart_ || fraction_ <= 0.005)
        return;
    const QDateTime t = now();
    if (!lastTickAt_) {
        lastTickAt_ = t;
        lastTickProgress_ = fraction_;
        // A count-down that ran out before the run's first measurable step
        // is not left at nothing until a second one: the pace since launch
        // already tells how long the run still takes.
        const double elapsed = seconds(*runStart_, t);
        if (etaPhase_.isCounting() && etaPhase_.remainingAt(t) < ranOutSeconds && elapsed >= tooSoonSeconds) {
            const double raw = estTailSeconds_ + std::min((1 - fraction_) * elapsed / fraction_, copyCapSeconds);
            if (raw >= ranOutSeconds + 1)
                setEtaPhase(EtaPhase::counting(raw, t, 1));
        }
        return;
    }
    const double dt = seconds(*lastTickAt_, t);
    if (dt < tooSoonSeconds)
        return;
    double rate = (fraction_ - lastTickProgress_) / dt;
    if (std::isnan(rate) || rate < 0)
        rate = 0;
    lastTickAt_ = t;
    lastTickProgress_ = fraction_;
    smoothedRate_ = smoothedRate_ <= 0 ? rate : 0.2 * rate + 0.8 * smoothedRate_;
    if (smoothedRate_ <= 1e-5)
        return;

    const double raw = estTailSeconds_ + std::min((1 - fraction_) / smoothedRate_, copyCapSeconds);
    smoothedEta_ = smoothedEta_ <= 0 ? raw : 0.7 * smoothedEta_ + 0.3 * raw;
    if (recentEtas_.size() >= etaWindow)
        recentEtas_.erase(recentEtas_.begin());
    recentEtas_.push_back(raw);

    if (!etaPhase_.isCounting()) {
        if (recentEtas_.size() < 3)
            return;
        const double last = recentEtas_.back();
        const double prev = recentEtas_[recentEtas_.size() - 2];
        const double spread = last <= 30 ? std::abs(last - prev) / 30 : std::abs(last - prev) / last;
        if (spread < settledSpread)
            setEtaPhase(EtaPhase::counting(last, t, 1));
        return;
    }

    const double rem = etaPhase_.remainingAt(t);
    // The count-down starts again from the measured estimate, at clock speed.
    const auto jump = [&] {
        setEtaPhase(EtaPhase::counting(std::max(raw, smoothedEta_), t, 1));
        exceedSince_.reset();
    };
    // Run out while the run measurably goes on (a first estimate far too
    // short, a card that slowed): a count-down at nothing is plainly untrue,
    // and slowing it down cannot lift it again.
    if (rem < ranOutSeconds && raw >= ranOutSeconds + 1) {
        jump();
        return;
    }
    const bool exceeding = rem <= 20 ? raw > 40 : raw > 2 * rem;
    if (!exceeding) {
        exceedSince_.reset();
    } else {
        const QDateTime since = exceedSince_.value_or(t);
        exceedSince_ = since;
        if (seconds(since, t) > exceedGraceSeconds) {
            jump();
            return;
        }
    }
    const double skew = std::min(std::max(rem > 1 ? raw / rem : raw, 0.5), 2.5);
    setEtaPhase(EtaPhase::counting(rem, t, skew));
}

void GoKnob::seedEstimate(double totalSeconds, double tailSeconds)
{
    estTailSeconds_ = tailSeconds;
    if (totalSeconds > 1)
        setEtaPhase(EtaPhase::counting(totalSeconds, now(), 1));
}

void GoKnob::beginRun()
{
    const bool changed = state_ != GoState::running || fraction_ != 0 || !phaseWord_.isEmpty()
                         || !(etaPhase_ == EtaPhase::estimating());
    phaseWord_.clear();
    fraction_ = 0;
    smoothedEta_ = 0;
    lastTickAt_.reset();
    lastTickProgress_ = 0;
    smoothedRate_ = 0;
    etaPhase_ = EtaPhase::estimating();
    recentEtas_.clear();
    exceedSince_.reset();
    runStart_ = now();
    state_ = GoState::running;
    if (changed)
        notify();
}

void GoKnob::reset()
{
    const bool changed = state_ != GoState::rest || fraction_ != 0 || !phaseWord_.isEmpty()
                         || !(etaPhase_ == EtaPhase::idle());
    fraction_ = 0;
    smoothedEta_ = 0;
    lastTickAt_.reset();
    lastTickProgress_ = 0;
    smoothedRate_ = 0;
    etaPhase_ = EtaPhase::idle();
    recentEtas_.clear();
    exceedSince_.reset();
    phaseWord_.clear();
    runStart_.reset();
    state_ = GoState::rest;
    if (changed)
        notify();
}

void GoKnob::arm()
{
    const bool changed = state_ != GoState::armed || fraction_ != 0;
    fraction_ = 0;
    state_ = GoState::armed;
    if (changed)
        notify();
}

namespace {
struct Rgb {
    int r, g, b;
};

quint32 argb(double r, double g, double b)
{
    const auto c = [](double v) { return quint32(std::lround(std::clamp(v, 0.0, 255.0))); };
    return 0xFF000000u | (c(r) << 16) | (c(g) << 8) | c(b);
}

// Bands tested in order; from 0.95 on the third colour mixes linearly
// towards white, reaching it at 1.
quint32 banded(double p, const Rgb (&bands)[3])
{
    if (p < 0.33)
        return argb(bands[0].r, bands[0].g, bands[0].b);
    if (p < 0.66)
        return argb(bands[1].r, bands[1].g, bands[1].b);
    if (p < 0.95)
        return argb(bands[2].r, bands[2].g, bands[2].b);
    double f = (p - 0.95) / 0.05;
    f = std::isnan(f) ? 0 : std::clamp(f, 0.0, 1.0);
    const Rgb& c = bands[2];
    return argb(c.r + (255 - c.r) * f, c.g + (255 - c.g) * f, c.b + (255 - c.b) * f);
}
} // namespace

quint32 runColorForProgress(double progress)
{
    static const Rgb bands[3] = {{95, 220, 238}, {195, 174, 255}, {255, 146, 206}};
    return banded(progress, bands);
}

quint32 knobColorForProgress(double progress)
{
    static const Rgb bands[3] = {{23, 199, 222}, {157, 123, 255}, {255, 79, 176}};
    return banded(progress, bands);
}

} // namespace tolvane::app
