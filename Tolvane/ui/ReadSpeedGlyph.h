#pragma once
#include "ui/FirstClick.h"

#include <QColor>
#include <QWidget>

class QPainter;

#include <functional>

// The speed glyph in the bottom trailing corner of the source well (the
// card's read speed) and of each seated lane (the drive's write speed): a
// speedometer that starts a new test, or stops the one it started; while a
// test runs it sits on a lit disc. It is a first-click catcher: a click acts
// when pressed and released on it, also as the first click into a window
// that was not active. Every click is written to the run journal with what
// it did, also a click that does nothing (a copy runs, or the test under way
// cannot be stopped).
namespace tolvane::ui {

// The speedometer the card's glyph and each lane's speed glyph draw: a
// gauge with its needle at two thirds, in strokes of one ink.
void paintSpeedGauge(QPainter& p, const QRectF& box, const QColor& ink);

class ReadSpeedGlyph : public FirstClick {
    Q_OBJECT
public:
    struct Hands {
        std::function<void()> retest;
        std::function<void()> stop;
        std::function<void(const QString&)> journal;
    };
    struct State {
        bool testing = false;
        // The test under way is the one this glyph started: a click stops it.
        bool stoppable = false;
        // A copy runs: a click starts nothing.
        bool disabled = false;
        bool operator==(const State&) const = default;
    };

    explicit ReadSpeedGlyph(QWidget* parent = nullptr);
    void setHands(Hands hands) { hands_ = std::move(hands); }
    // The disc behind the gauge while a test runs.
    void setLitColor(const QColor& color);
    void setState(State state);
    const State& state() const { return state_; }
    // What a click does now: "stop", "busy", "disabled (copying)" or "test".
    QString clickOutcome() const;

    static constexpr int side = 32;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void clicked();
    Hands hands_;
    State state_;
    QColor lit_;
};

} // namespace tolvane::ui
