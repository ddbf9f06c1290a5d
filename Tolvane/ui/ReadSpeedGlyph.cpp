/*
 * Draws a speedometer button and turns a click on it into the start or stop of a speed test. The
 * owner pushes a State in with setState and gets clicks back through the Hands callbacks. A click
 * leaves state_ alone, so the look changes when the owner sets the next state.
 */
#include "ui/ReadSpeedGlyph.h"

#include "look/Palette.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace tolvane::ui {

void paintSpeedGauge(QPainter& p, const QRectF& box, const QColor& ink)
{
    const QPointF c = box.center() + QPointF(0, 2);
    const double rr = 8;
    p.save();
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // sweep runs from -30 to 210 degrees and leaves the gap at the bottom.
    p.drawArc(QRectF(c.x() - rr, c.y() - rr, 2 * rr, 2 * rr), -30 * 16, 240 * 16);
    for (int i = 0; i <= 4; ++i) {
        // The five ticks fall at 210, 150, 90, 30 and -30 degrees. The sine is negated because y
        // grows downwards on a widget.
        const double a = (210 - i * 60.0) * M_PI / 180;
        p.drawPoint(c + QPointF(std::cos(a) * (rr - 3.2), -std::sin(a) * (rr - 3.2)));
    }
    // 210 - 160.8 gives 49.2 degrees, so the needle points to the upper right.
    const double needle = (210 - 240 * 0.67) * M_PI / 180;
    p.drawLine(c, c + QPointF(std::cos(needle) * (rr - 2), -std::sin(needle) * (rr - 2)));
    p.setBrush(ink);
    p.drawEllipse(c, 1.6, 1.6);
    p.restore();
}

ReadSpeedGlyph::ReadSpeedGlyph(QWidget* parent) : FirstClick(parent), lit_(look::Palette::signalCyan())
{
    setObjectName(QStringLiteral("cardReadSpeedGlyph"));
    setFixedSize(side, side);
    setCursor(Qt::ArrowCursor);
    setAction([this] { clicked(); });
    setHoverChanged([this](bool) { update(); });
    setState({});
}

void ReadSpeedGlyph::setLitColor(const QColor& color)
{
    lit_ = color;
    update();
}

void ReadSpeedGlyph::setState(State state)
{
    // The tooltip test lets the constructor's setState({}) through: state_ already equals the
    // default then, but no texts are set yet.
    if (state == state_ && !toolTip().isEmpty())
        return;
    state_ = state;
    if (state_.testing)
        setToolTip(state_.stoppable ? QStringLiteral("Measuring speed — click to stop the test.")
                                    : QStringLiteral("Measuring speed — takes about 6 seconds."));
    else
        setToolTip(QStringLiteral("Re-test this speed — the result shows on the speedo."));
    setAccessibleName(state_.testing ? (state_.stoppable ? QStringLiteral("Stop speed test") : QStringLiteral("Measuring speed"))
                                     : QStringLiteral("Re-test speed"));
    update();
}

QString ReadSpeedGlyph::clickOutcome() const
{
    if (state_.testing)
        return state_.stoppable ? QStringLiteral("stop") : QStringLiteral("busy");
    return state_.disabled ? QStringLiteral("disabled (copying)") : QStringLiteral("test");
}

void ReadSpeedGlyph::clicked()
{
    // Journalled before acting, since a hand may call setState and change what clickOutcome
    // answers.
    if (hands_.journal)
        hands_.journal(QStringLiteral("SPEED glyph click · ") + clickOutcome());
    if (state_.testing) {
        if (state_.stoppable && hands_.stop)
            hands_.stop();
    } else if (!state_.disabled && hands_.retest) {
        hands_.retest();
    }
}

void ReadSpeedGlyph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QColor ink = look::Palette::inkDim();
    if (state_.testing) {
        p.setPen(Qt::NoPen);
        p.setBrush(lit_);
        p.drawEllipse(box.center(), 14, 14);
        ink = QColor::fromRgbF(0, 0, 0, 0.85f);
    } else if (hovered() && !state_.disabled) {
        ink = look::Palette::ink();
    }
    paintSpeedGauge(p, box, ink);
}

} // namespace tolvane::ui
