#pragma once
#include "app/deck/HeaderBar.h"
#include "app/deck/HeaderInstruments.h"
#include "app/deck/SeamFlash.h"

#include <QPainter>
#include <QRectF>

#include <vector>

// The deck header's painters, each drawing one piece from the header models'
// plain answers. Static layers (the LCD field and its glass window) are drawn
// once per size, pixel ratio and shade into a cached pixmap.
namespace tolvane::ui::instruments {

// The grey LCD field; `shade` is the look tuning's strip shade (0.17 built in).
void paintLcdField(QPainter& p, const QRectF& r, double shade);
double lcdShade();
// The dark glass window the LCD readouts sit in (lip, gap, body, gap), inset
// 16 pt from the sides of r. Returns the body's rectangle.
QRectF readoutWindowBody(const QRectF& r);
void paintReadoutWindow(QPainter& p, const QRectF& r);
// "MEMORA" cut into the face, with its trailing hairline; returns its width.
double memoraEngravingWidth(const QPaintDevice* device);
void paintMemoraEngraving(QPainter& p, const QRectF& r);
// How the glass notice's fade shows on the strip's left phrase: how visible
// the phrase is (a notice coming up, or the words that come back as one is
// taken down) and the notice leaving over it.
struct StripFade {
    double left = 1;
    std::vector<app::deck::StripRun> leaving;
    double leavingOpacity = 0;
    bool operator==(const StripFade&) const = default;
};
// The strip along the header's bottom: window, field and the two boxes of
// words. `headLit` is the Memora head's blink phase.
void paintLcdStrip(QPainter& p, const QRectF& strip, const app::deck::StripLine& line, bool headLit,
                   const StripFade& fade = {});
// Where the strip's two phrases may be drawn (their whole room), or, given
// a line, where its words are drawn: a change of words repaints only these,
// and short words stay clear of the knob laid over the strip's middle.
struct LcdStripBoxes {
    QRectF left, right;
};
LcdStripBoxes lcdStripBoxes(const QRectF& strip, const QPaintDevice* device,
                            const app::deck::StripLine* line = nullptr);
// The engine pills laid over the header (row from the top-left of r).
void paintEnginePills(QPainter& p, const QRectF& r, const std::vector<app::deck::EnginePill>& pills);
// The card column, centred vertically in its box.
void paintCardColumn(QPainter& p, const QRectF& box, const app::deck::CardColumn& column);
// The status column in its 100-pt box; returns the chip's rectangle (empty
// when no chip is drawn), which takes the click that opens the report.
QRectF paintStatusColumn(QPainter& p, const QRectF& box, const app::deck::StatusColumn& column);
// Whether a plain chip's line and headline are each drawn whole in a status
// box `room` wide: at their smallest size they fit, so neither is cut.
bool plainChipWhole(const app::deck::StatusColumn& column, double room, const QPaintDevice* device);
// The seam: lane rows while running; the flash bar at `flash` opacity (0: off).
void paintProgressSeam(QPainter& p, const QRectF& r, const std::vector<app::deck::SeamRow>& rows, double flash);

// A soft glow around a rounded rectangle: stacked strokes fading outwards.
void paintGlow(QPainter& p, const QRectF& r, double radius, const QColor& color, double blur, double width);

} // namespace tolvane::ui::instruments
