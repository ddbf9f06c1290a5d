#pragma once
#include "app/shell/ArcMirror.h"
#include "app/base/Ports.h"
#include "app/deck/DeckWords.h"
#include "app/run/GoKnob.h"

#include <QObject>
#include <QPointF>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace tolvane::app {

using deck::VerdictMark;
// The mark named as the floating arc's face names it ("proof", "caution",
// "fault"); none for any other name.
VerdictMark verdictMarkNamed(const QString& name);
// What the user is told the mark means; empty for none.
QString verdictMarkLabel(VerdictMark mark);

// The speed the ring around the knob shows.
struct KnobRingReading {
    int mbs = 0;
    quint32 color = 0; // ARGB
    std::optional<std::pair<int, int>> range;
    bool live = false;
    friend bool operator==(const KnobRingReading&, const KnobRingReading&) = default;
};

// What the deck's words tell the knob beyond the run's own state: its word
// (deck::knobWord), the finished run's mark (deck::verdictMark), the
// long-service gold and the ring's reading. The mark shows only while the
// knob is done or in error.
struct KnobInputs {
    QString label = QStringLiteral("GO");
    VerdictMark mark = VerdictMark::none;
    bool serviceGold = false;
    std::optional<KnobRingReading> ring;
    int ringFullScale = 2000;
    friend bool operator==(const KnobInputs&, const KnobInputs&) = default;
};

// Everything the knob's face is drawn from.
struct KnobFaceValues {
    GoState state = GoState::rest;
    VerdictMark verdictMark = VerdictMark::none;
    double progress = 0;
    quint32 runColor = 0xFF17C7DE; // ARGB
    QString label = QStringLiteral("GO");
    bool pressed = false;
    bool commitFlash = false;
    bool oneDriveCaution = false;
    bool serviceGold = false;
    bool showsScale = true;
    bool showsReadout = true;
    friend bool operator==(const KnobFaceValues&, const KnobFaceValues&) = default;
};

// The deck's GO knob between the pointer and the run (zones as
// deck::knobTouchAt has them): a press anywhere but
// the upper half of the ring sinks the knob at once (a tap and "Tink") and
// on release inside the knob's circle flashes and hands GO to the deck,
// which alone decides what GO means in the knob's state (it ignores a press
// while running and answers a finished card with its own notice). A press on
// the upper half of the ring held 0.5 s takes the deck into its floating-arc
// size and the release after it presses nothing; a shorter one does nothing.
// It also keeps the floating arc's mirror of the face current and gives the
// arc the deck's GO and STOP. Positions are in the knob's own square of
// `side` points, origin top left.
class KnobController : public QObject {
    Q_OBJECT
public:
    static constexpr double side = deck::knobSide;
    static constexpr double radius = deck::knobRadius;
    static constexpr int ringHoldMs = 500;
    static constexpr int flashMs = 160;

    enum class Haptic { generic, levelChange };

    struct Intents {
        std::function<void()> goPressed;
        std::function<void()> stopRun;
        std::function<void()> openArc;     // the deck to its floating-arc size
        std::function<bool()> arcShown;    // the deck is in its floating-arc size
        std::function<void(Haptic)> haptic;
        std::function<void(const QString&)> playSound;
    };

    KnobController(GoKnob& go, Scheduler& scheduler, ArcMirror& mirror, Intents intents, QObject* parent = nullptr);

    // The first movement of a press (later ones before its end are ignored).
    void pressBegan(QPointF p);
    // The press let go at p.
    void pressEnded(QPointF p);
    // The press lost without a release (the pointer grab taken away): ends
    // like a release outside the knob.
    void pressCancelled();
    // The keyboard's press of the focused knob: a knob press let go at once
    // in its middle.
    void activate();

    bool pressed() const { return pressed_; }
    bool flash() const { return flash_; }
    bool ringPress() const { return ringPress_; }
    int ringHoldId() const { return ringHoldId_; }
    bool pressing() const { return pressBegan_; }

    void setInputs(const KnobInputs& inputs);
    const KnobInputs& inputs() const { return inputs_; }
    KnobFaceValues face() const;
    ArcFace arcFace() const;

signals:
    // The face's values or the deck's inputs (the ring's reading) changed.
    void faceChanged();

private:
    void changed(bool inputsChanged = false);
    void endPress(std::optional<QPointF> at);

    GoKnob& go_;
    Scheduler& scheduler_;
    ArcMirror& mirror_;
    Intents intents_;
    KnobInputs inputs_;
    bool pressBegan_ = false;
    bool pressed_ = false;
    bool flash_ = false;
    bool ringPress_ = false;
    int ringHoldId_ = 0;
    Scheduler::Token holdTimer_;
    Scheduler::Token flashTimer_;
    KnobFaceValues lastFace_;
};

} // namespace tolvane::app
