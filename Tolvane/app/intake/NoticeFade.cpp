#include "app/intake/NoticeFade.h"

#include <algorithm>
#include <cmath>

namespace tolvane::app {

NoticeFade::NoticeFade(Clock& clock, GlassNoticeLine& line)
    : clock_(clock), line_(line), alive_(std::make_shared<NoticeFade*>(this))
{
    shown_ = line_.notice.get();
    shownTone_ = line_.tone();
    shownAt_ = clock_.now().addMSecs(-inMs);
    std::weak_ptr<NoticeFade*> weak = alive_;
    line_.notice.observe([weak] {
        if (const auto self = weak.lock())
            (*self)->lineChanged();
    });
}

double NoticeFade::easeInOut(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    // x(s) = 3(1-s)^2 s 0.42 + 3(1-s) s^2 0.58 + s^3; solve x(s) = t, then y(s).
    const auto x = [](double s) { return 3 * (1 - s) * (1 - s) * s * 0.42 + 3 * (1 - s) * s * s * 0.58 + s * s * s; };
    const auto dx = [](double s) {
        return 3 * 0.42 * (1 - s) * (1 - 3 * s) + 3 * 0.58 * s * (2 - 3 * s) + 3 * s * s;
    };
    double s = t;
    for (int i = 0; i < 8; ++i) {
        const double d = dx(s);
        if (std::abs(d) < 1e-9)
            break;
        s = std::clamp(s - (x(s) - t) / d, 0.0, 1.0);
    }
    return 3 * (1 - s) * s * s + s * s * s;
}

double NoticeFade::progress(const QDateTime& since, int ms) const
{
    return std::clamp(double(since.msecsTo(clock_.now())) / ms, 0.0, 1.0);
}

void NoticeFade::lineChanged()
{
    const auto next = line_.notice.get();
    if (next == shown_) {
        shownTone_ = line_.tone();
        return;
    }
    if (shown_) {
        // The leaving line goes from however far it had come up.
        outgoingFrom_ = easeInOut(progress(shownAt_, inMs));
        outgoing_ = shown_;
        outgoingTone_ = shownTone_;
        outgoingAt_ = clock_.now();
        // Taken down, a line fades over its own 0.4 s; replaced, it leaves
        // within the 0.2 s the new line comes up in.
        outgoingMs_ = next ? inMs : outMs;
    }
    shown_ = next;
    shownTone_ = line_.tone();
    shownAt_ = clock_.now();
}

NoticeFade::Frame NoticeFade::frame() const
{
    Frame f;
    if (shown_)
        f.shown = Layer{*shown_, easeInOut(progress(shownAt_, inMs)), shownTone_};
    if (outgoing_) {
        const double left = outgoingFrom_ * (1.0 - easeInOut(progress(outgoingAt_, outgoingMs_)));
        if (left > 0)
            f.outgoing = Layer{*outgoing_, left, outgoingTone_};
    }
    return f;
}

bool NoticeFade::moving() const
{
    const Frame f = frame();
    return f.outgoing.has_value() || (f.shown && f.shown->opacity < 1.0);
}

} // namespace tolvane::app
