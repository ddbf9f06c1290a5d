#pragma once
#include <QWidget>

class QPainter;

#include <functional>

// The card's read-speed glyph in the source well's bottom trailing corner: a
// speedometer that starts a new read test of the seated card, or stops the
// one it started; while a test runs it sits on a lit disc. Every click is
// written to the run journal with what it did, also a click that does
// nothing (a copy runs, or the test under way cannot be stopped).
namespace tolvane::ui {

// The speedometer the card's glyph and each lane's speed glyph draw: a
// gauge with its needle at two thirds, in strokes of one ink.
void paintSpeedGauge(QPainter& p, const QRectF& box, const QColor& ink);

class ReadSpeedGlyph : public QWidget {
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
    void setState(State state);
    const State& state() const { return state_; }
    // What a click does now: "stop", "busy", "disabled (copying)" or "test".
    QString clickOutcome() const;

    static constexpr int side = 32;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void clicked();
    Hands hands_;
    State state_;
    bool hover_ = false;
    bool pressed_ = false;
};

} // namespace tolvane::ui
