#pragma once
#include "app/base/Ports.h"
#include "app/deck/KnobBlink.h"
#include "app/deck/KnobController.h"
#include "ui/instruments/KnobBezel.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

namespace tolvane::ui {

class SpeedRing;

// The face's moving values at one instant: the blink and breathing of the
// knob's own animation, and where the press, the armed ring, the commit
// flash and the progress sweep have got to.
struct KnobMotion {
    double blinkOpacity = 1;
    bool ringJoinsBlink = false;
    bool cautionLit = false;
    double armedPulse = 1;
    double press = 0;       // 0 up … 1 fully down (scale 0.945)
    double armedRing = 0;   // opacity of the armed ring
    double commitFlash = 0; // 0 … 1 of the ring's brightening
    double progress = 0;    // the progress drawn
    // The values at rest for a face, with nothing moving.
    static KnobMotion settled(const app::KnobFaceValues& face);
    bool operator==(const KnobMotion&) const = default;
};

struct KnobLookOptions {
    ArcFinish finish = defaultArcFinish;
    bool dark = true;
};

// Measures of the face for a square of side x.
struct KnobGeometry {
    double x, d, f, markRadius, segmentLength;
    explicit KnobGeometry(double side);
};
// The knob's square in an offered rectangle: the largest centred square.
QRectF knobSquare(const QRectF& offered);
// How many of the 72 progress segments a state and progress light.
int litSegments(app::GoState state, double progress);
// The readout's whole percent: 100 above 1, halves away from zero, NaN 0.
int readoutPercent(double progress);
// The label's point size: 24 with a line break or 8 characters and more, else 30.
double labelPointSize(const QString& label);
// The word or glyph the centre shows.
struct KnobCentre {
    enum class Kind { label, readout, word, glyph } kind = Kind::label;
    QString text;
    std::optional<app::VerdictMark> glyph;
};
KnobCentre knobCentre(const app::KnobFaceValues& face);
// How many layers the face stacks: seven, six without the scale.
int knobLayerCount(const app::KnobFaceValues& face);

// Draws the knob face in the largest square of area. The layers that do not
// move (bevel, metal dial, edge ring, scale, outer line) are kept as images
// per size, finish and gold; pass no cache to draw them afresh.
class KnobLayerCache;
void paintGoKnob(QPainter& p, const QRectF& area, const app::KnobFaceValues& face, const KnobMotion& motion,
                 const KnobLookOptions& options = {}, KnobLayerCache* cache = nullptr);

class KnobLayerCache {
public:
    const QImage& layer(const QString& key, QSize pixels, double dpr, const std::function<void(QPainter&)>& draw);
    int size() const { return int(images_.size()); }
    void clear() { images_.clear(); }

private:
    QHash<QString, QImage> images_;
};

// The GO knob as a widget: draws the face from the values it is given,
// animates them as the deck's knob does, and reports the pointer's press and
// release (in the knob's own 228.8-point square) and the keyboard's
// activation (Space or Return while focused) as intents. What a press does
// is the controller's business.
class GoKnobFace : public QWidget {
    Q_OBJECT
public:
    // With no scheduler the face times its blink with Qt timers.
    explicit GoKnobFace(QWidget* parent = nullptr, app::Scheduler* scheduler = nullptr);
    ~GoKnobFace() override;

    void setFace(const app::KnobFaceValues& face);
    const app::KnobFaceValues& face() const { return face_; }
    void setLookOptions(const KnobLookOptions& options);
    void setReduceMotion(bool on);
    // Animations off: every change shows at once (screenshots, tests).
    void setAnimated(bool on);
    KnobMotion motion() const;
    const app::KnobBlink& blink() const { return *blink_; }

    QSize sizeHint() const override { return {229, 229}; }
    QSize minimumSizeHint() const override { return {96, 96}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return w; }

    // The speed ring laid over the face; it takes no pointer input.
    SpeedRing* speedRing() const { return ring_; }

    // Wires a face to the deck's knob: the face's values and the ring's
    // reading in, presses out.
    static void connectTo(GoKnobFace* face, app::KnobController* controller);

signals:
    void pressBegan(QPointF knobPoint);
    void pressEnded(QPointF knobPoint);
    void pressCancelled();
    void activated();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    struct Tween {
        double from = 0, to = 0;
        qint64 startMs = 0, durationMs = 0;
        enum class Curve { linear, easeOut, easeInOut, spring } curve = Curve::linear;
        double value(qint64 now) const;
        bool moving(qint64 now) const;
    };
    void retarget(Tween& t, double to, int ms, Tween::Curve curve);
    QPointF knobPoint(QPointF widgetPoint) const;
    void tickAnimations();
    qint64 now() const { return clock_.elapsed(); }
    // What the face shows for these values: the progress only as the
    // segments it lights and the whole percent it reads.
    struct Look {
        app::KnobFaceValues face;
        KnobMotion motion;
        int lit = 0;
        bool operator==(const Look&) const = default;
    };
    Look lookOf(const KnobMotion& m) const;
    // A repaint only when the face would look different from its last paint:
    // a copy moves the progress a little many times a second.
    void updateIfMoved();

    app::KnobFaceValues face_;
    KnobLookOptions options_;
    bool reduceMotion_ = false;
    bool animated_ = true;
    bool shown_ = false;
    bool mouseDown_ = false;
    Qt::FocusReason focusReason_ = Qt::OtherFocusReason;
    std::unique_ptr<app::Scheduler> ownScheduler_;
    app::KnobBlink* blink_ = nullptr;
    QElapsedTimer clock_;
    QTimer frame_;
    Tween press_, armedRing_, flash_, progress_, pulseSettle_;
    qint64 breathStart_ = 0;
    KnobLayerCache cache_;
    std::optional<Look> painted_;
    SpeedRing* ring_ = nullptr;
};

} // namespace tolvane::ui
