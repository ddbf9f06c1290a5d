#pragma once

#include "app/base/Ports.h"
#include "app/run/GlassNoticeLine.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace tolvane::app {

// How the glass notice line looks at a moment: a line that comes up fades in
// over 0.2 s, a line taken down fades out over 0.4 s, both on the ease-in-out
// curve; a line replaced by another fades out under it while the new one
// fades in, both within the new line's 0.2 s. The queue and the timing of
// the lines are GlassNoticeLine's; the deck header's strip draws what
// frame() says. Deck thread.
class NoticeFade {
public:
    static constexpr int inMs = 200;
    static constexpr int outMs = 400;

    NoticeFade(Clock& clock, GlassNoticeLine& line);

    struct Layer {
        QString text;
        double opacity = 0; // 0…1
        Tone tone;          // the line's tone while it was on show
        bool operator==(const Layer&) const = default;
    };
    struct Frame {
        std::optional<Layer> shown;    // the line on show, fading in or standing
        std::optional<Layer> outgoing; // the line leaving, fading out
        bool operator==(const Frame&) const = default;
    };
    Frame frame() const;
    // Whether anything still moves (a view keeps redrawing while true).
    bool moving() const;

    // The ease-in-out curve (cubic Bézier 0.42, 0, 0.58, 1) at t in 0…1.
    static double easeInOut(double t);

private:
    void lineChanged();
    double progress(const QDateTime& since, int ms) const;

    Clock& clock_;
    GlassNoticeLine& line_;
    std::optional<QString> shown_;
    Tone shownTone_;
    QDateTime shownAt_;
    std::optional<QString> outgoing_;
    Tone outgoingTone_;
    QDateTime outgoingAt_;
    int outgoingMs_ = outMs;
    double outgoingFrom_ = 1.0; // how visible the leaving line was when it began to leave
    std::shared_ptr<NoticeFade*> alive_;
};

} // namespace tolvane::app
