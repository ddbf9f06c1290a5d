#pragma once
#include "ui/instruments/GoKnobFace.h"

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <utility>

namespace tolvane::ui {

// The speed gauge around the GO knob: a 270° arc on the rim of the knob's
// dial, from the 7:30 position clockwise over the top to 4:30, whose length
// shows the speed being measured. It shows only while a measurement is live.
struct SpeedRingValues {
    std::optional<int> mbs;
    QColor color = Qt::transparent;
    std::optional<std::pair<int, int>> range; // the remembered band; not drawn
    bool gold = false;                        // the resting knob's edge ring (with knob)
    bool knob = false;                        // draw a resting GO knob under the arc
    bool live = false;
    std::optional<int> fullScale; // the speed that fills the arc; absent or < 1: logarithmic
    bool operator==(const SpeedRingValues&) const = default;
};

// How much of the arc a speed fills (0…1): linear to fullScale when there is
// one of at least 1, else logarithmic from 10 MB/s to 3000 MB/s.
double speedRingFraction(std::optional<int> mbs, std::optional<int> fullScale);
// Stroke width and arc diameter for a ring of side s.
inline double speedRingLineWidth(double s) { return 3.5 * s / 228.8; }
inline double speedRingDiameter(double s) { return 0.72 * s - speedRingLineWidth(s); }

// Draws the ring in the largest square of area with the arc at `fraction`
// and `opacity` (the animated values; the settled ones are the fraction of
// the speed and 1 or 0 by live).
// The resting knob's still layers come from cache when one is given.
void paintSpeedRing(QPainter& p, const QRectF& area, const SpeedRingValues& v, double fraction, double opacity,
                    KnobLayerCache* cache = nullptr);

// The ring as a widget over the knob: takes no pointer input. The arc fades
// in and out over 0.8 s with live; a first reading sweeps in over 1 s, later
// readings follow with a quick spring.
class SpeedRing : public QWidget {
    Q_OBJECT
public:
    explicit SpeedRing(QWidget* parent = nullptr);
    void setValues(const SpeedRingValues& values);
    const SpeedRingValues& values() const { return values_; }
    void setAnimated(bool on) { animated_ = on; }
    std::optional<int> lastShown() const { return lastShown_; }
    // The arc's fraction and opacity as drawn now.
    double shownFraction() const;
    double shownOpacity() const;
    QSize sizeHint() const override { return {229, 229}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // The arc as drawn: its span in sixteenths of a degree and its alpha.
    struct Drawn {
        int span = 0, alpha = 0;
        bool operator==(const Drawn&) const = default;
    };
    Drawn drawnNow() const;
    // Where the arc can be: the knob under it need not repaint elsewhere.
    QRect arcBounds() const;
    struct Move {
        double from = 0, to = 0;
        qint64 start = 0, ms = 0;
        bool spring = false;
        double at(qint64 now) const;
    };
    SpeedRingValues values_;
    std::optional<int> lastShown_;
    bool animated_ = true;
    Move fraction_, opacity_;
    QElapsedTimer clock_;
    QTimer frame_;
    std::optional<Drawn> painted_;
    KnobLayerCache cache_;
};

} // namespace tolvane::ui
