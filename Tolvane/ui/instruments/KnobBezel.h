#pragma once
#include "app/deck/KnobController.h"

#include <QColor>
#include <QGradientStops>
#include <QPainter>
#include <QString>

#include <array>
#include <optional>
#include <vector>

// The inside of the GO knob: the metal bezel dial with its finish, highlight,
// rim and coloured flood; the dark well at its centre; the verdict check or
// cross of a finished run. Pure drawing, centred on a point.
namespace tolvane::ui {

enum class ArcFinish { chrome, satin, turned, graphite, brushed, cinema, silver };
// Every finish, in order, with its name.
const std::array<ArcFinish, 7>& arcFinishes();
QString arcFinishName(ArcFinish finish);
// Exact names only: a name in other letter case gives no finish.
std::optional<ArcFinish> arcFinishNamed(const QString& name);
// The finish every knob shows unless its host picks another.
constexpr ArcFinish defaultArcFinish = ArcFinish::cinema;

struct FinishLook {
    std::array<double, 9> greys;
    double highlightWhite, highlightBlack, rimWhite;
    double outerLine; // the knob's fine outer highlight in the dark appearance
    double brushedStrength; // 0: no brushed rings
    bool turnedRings;
    bool knurled;
    std::array<double, 3> capGreys; // the knurled edge ring's stops
};
const FinishLook& finishLook(ArcFinish finish);
// The metal gradient's stop locations.
const std::array<double, 9>& metalLocations();
// The i-th grey paired with the i-th location, as many as the shorter holds.
QGradientStops metalStops(const std::vector<double>& greys, const std::vector<double>& locations);

// The flood colour names the knob uses.
struct KnobColors {
    static QColor green() { return QColor(61, 174, 58); }
    static QColor alarmRed() { return QColor(225, 0, 15); }
    static QColor amber() { return QColor(255, 138, 46); }
    static QColor deepGreen() { return QColor(31, 122, 85); }
    static QColor mint() { return QColor(53, 192, 138); }
    static QColor restingGrey() { return QColor(200, 200, 200); }
    static QColor greenInk() { return QColor(4, 21, 14); }
    static QColor redInk() { return QColor(26, 5, 5); }
    static QColor amberInk() { return QColor(31, 16, 6); }
    static QColor goldLight() { return QColor(255, 233, 176); }
    static QColor goldMid() { return QColor(227, 190, 106); }
    static QColor goldDeep() { return QColor(185, 143, 62); }
    static QColor wellBlack() { return QColor(20, 20, 21); }
};

// The metal dial of diameter d about centre, without its flood: metal disc
// with its shadows, turned or brushed rings, highlight, rim and the well.
void paintBezelDial(QPainter& p, QPointF centre, double d, ArcFinish finish);
// The coloured flood over the dial's face (diameter 0.62 d); nothing at 0.
void paintDialFlood(QPainter& p, QPointF centre, double d, double flood, const QColor& floodColor);
// The dark recess of a dial of diameter metal.
void paintDialWell(QPainter& p, QPointF centre, double metal);
// The verdict's check mark or cross in a dial × dial square, stroked in ink.
void paintVerdictGlyph(QPainter& p, QPointF centre, double dial, app::VerdictMark mark, const QColor& ink);
// The glyph's stroke, for checks of its geometry.
QPainterPath verdictGlyphPath(QPointF centre, double dial, app::VerdictMark mark);
inline double verdictGlyphLineWidth(double dial) { return 0.09517824 * dial; }

// The well's measures for a dial of diameter metal.
struct WellGeometry {
    double well, lipSquare, lipWidth, innerWidth;
};
WellGeometry wellGeometry(double metal);

} // namespace tolvane::ui
