#pragma once
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include <optional>

// The two textures under the deck header and behind a few windows: the lens
// face (a soft sheen as if light fell on a lens from above) and the hex grain
// (a faint sheen with an engraved honeycomb, or a diagonal carbon weave).
// Decoration only: they keep no state and take no clicks. Both are drawn into
// a pixmap once per size, pixel ratio and appearance and then reused.
namespace tolvane::ui::instruments {

struct GrainSpec {
    double cell = 18;     // hexagon height and row pitch, points
    double aspect = 2.0;  // hexagon width ÷ height; 2/√3 is regular
    bool carbon = false;  // the carbon weave instead of the honeycomb
    bool dark = true;
};

// A honeycomb of hexagons covering w × h, or none when cell or aspect is not
// a positive finite number (a zero step would never end the walk) or the
// grid would be absurdly fine for the area (more than maxHexagons).
inline constexpr qsizetype maxHexagons = 250000;
std::optional<QPainterPath> honeycombPath(double w, double h, double cell, double aspect);
// How many hexagons the honeycomb of w × h holds (0 when refused).
qsizetype honeycombCount(double w, double h, double cell, double aspect);
// The carbon weave's dark and light lines over w × h.
struct CarbonPaths {
    QPainterPath dark;
    QPainterPath light;
};
CarbonPaths carbonPaths(double w, double h);

void paintLensFace(QPainter& p, const QRectF& r);
// Draws nothing of the pattern for a refused spec (the sheen still shows).
void paintHexGrain(QPainter& p, const QRectF& r, const GrainSpec& spec);

// The cached forms: drawn once per (size, pixel ratio, spec) and reused.
void drawLensFaceCached(QPainter& p, const QRectF& r, double devicePixelRatio);
void drawHexGrainCached(QPainter& p, const QRectF& r, const GrainSpec& spec, double devicePixelRatio);

class LensFace : public QWidget {
    Q_OBJECT
public:
    explicit LensFace(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

class HexGrain : public QWidget {
    Q_OBJECT
public:
    explicit HexGrain(GrainSpec spec = {}, QWidget* parent = nullptr);
    void setSpec(const GrainSpec& spec);
    const GrainSpec& spec() const { return spec_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    GrainSpec spec_;
};

} // namespace tolvane::ui::instruments
