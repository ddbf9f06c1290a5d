/*
 * Paints a round speedometer and wraps it in a widget. A speed becomes a fraction of one
 * logarithmic scale, and both the number of lit ticks and the needle's angle come from that
 * fraction, so the two move together. Painting goes from back to front: face, rim, ticks, then
 * needle and text if there is a reading. The widget holds just the optional reading; setting a
 * different one renews the accessible name and schedules the repaint.
 */
#include "ui/instruments/SpeedDish.h"

#include "ui/instruments/InstrumentPaint.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace tolvane::ui {

using namespace paint;

namespace speed_dish {

namespace {
// Speeds up to 10 give 0 and 3000 gives 1; 100 gives 1 / 2.477, about 0.404. Raising the input to
// 10 first keeps zero and negative speeds out of the logarithm.
double scaleOf(int mbs)
{
    const double f = (std::log10(std::max(double(mbs), 10.0)) - 1) / std::log10(300.0);
    return std::clamp(f, 0.0, 1.0);
}
} // namespace

int litTicks(int mbs)
{
    if (mbs < 1)
        return 0;
    const double f = scaleOf(mbs);
    // At 100 MB/s this is round(21 × 0.404) = 8. From 1 to 10 MB/s it is 0, which the clamp lifts
    // to one tick.
    const int n = f <= 0 ? 0 : int(std::round(21 * f));
    return std::clamp(n, 1, 21);
}

double needleAngle(int mbs)
{
    const double f = scaleOf(mbs);
    if (mbs < 1 || f <= 0)
        return -130;
    // 100 MB/s gives 260 × 0.404 − 130, about −25: just left of the top.
    return 260 * f - 130;
}

QColor tint(const QColor& readingColor)
{
    // rgb() leaves the alpha out, so it is compared apart: a translucent cyan counts as another
    // colour.
    if (readingColor.rgb() == QColor(56, 182, 216).rgb() && readingColor.alpha() == 255)
        return QColor(90, 169, 224);
    return QColor(63, 180, 135);
}

QString accessibleLabel(const std::optional<SpeedDishReading>& reading)
{
    if (!reading)
        return QStringLiteral("Speedometer dark");
    return reading->word + QStringLiteral(" speed ") + QString::number(reading->mbs) + QStringLiteral(" megabytes per second");
}

} // namespace speed_dish

void paintSpeedTicks(QPainter& p, QPointF c, double diameter, int lit, const QColor& color, bool resting)
{
    const double r = diameter / 2;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int n = 0; n < 21; ++n) {
        const bool on = n < lit;
        const double w = on ? 1.8 : 1.4;
        const double len = on ? 0.15 * r : 0.11 * r;
        p.setBrush(on ? withAlpha(color, 0.85) : (resting ? QColor(45, 45, 46) : QColor(185, 180, 164)));
        p.save();
        p.translate(c);
        // 21 ticks 13° apart span the needle's 260°, with tick 10 straight up. The save and
        // restore around each tick keep the turns from adding up.
        p.rotate(13.0 * n - 130);
        // Outer ends all lie at 0.9 r; a lit tick is longer towards the centre.
        p.drawRoundedRect(QRectF(-w / 2, -(0.9 * r), w, len), w / 2, w / 2);
        p.restore();
    }
    p.restore();
}

void paintSpeedDish(QPainter& p, const QRectF& area, const std::optional<SpeedDishReading>& reading, bool dark)
{
    using namespace speed_dish;
    const QPointF c = area.center();
    // The size is fixed: area gives the centre and does not scale the dish.
    const double D = face;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(38, 38, 39));
    p.drawEllipse(c, D / 2, D / 2);
    const QRectF rimBox(c.x() - frame / 2, c.y() - frame / 2, frame, frame);
    QLinearGradient rim(rimBox.topLeft(), rimBox.bottomLeft());
    rim.setColorAt(0, rgb(0, 0, 0, 0.75));
    rim.setColorAt(0.5, rgb(0, 0, 0, 0.22));
    rim.setColorAt(1, rgb(255, 255, 255, 0.12));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(rim), 2));
    // Inset by half the pen's width, the stroke exactly fills the band of 2 between the face and
    // the frame.
    p.drawEllipse(rimBox.adjusted(1, 1, -1, -1));

    const QColor t = reading ? tint(reading->color) : QColor(Qt::transparent);
    paintSpeedTicks(p, c, D, reading ? litTicks(reading->mbs) : 0, t, true);
    if (reading) {
        // The needle spans 0.34 D to 0.42 D from the centre.
        p.save();
        p.translate(c);
        p.rotate(needleAngle(reading->mbs));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(179, 54, 43));
        p.drawRoundedRect(QRectF(-1.25, -0.42 * D, 2.5, 0.08 * D), 1.25, 1.25);
        p.restore();

        // The appearance changes the ink of the number and the unit alone; the face stays dark in
        // both.
        const QColor primary = dark ? QColor(0xEB, 0xEB, 0xEB) : QColor(0x31, 0x31, 0x31);
        const QColor secondary = dark ? QColor(0xA4, 0xA4, 0xA4) : QColor(0x5E, 0x5E, 0x5E);
        const QFont wordFont = trackedFont(QStringLiteral("Archivo-SemiBold"), 0.1 * D, 1.5);
        const QFont numFont = trackedFont(QStringLiteral("Archivo-Light"), 0.26 * D, 0, true);
        const QFont unitFont = trackedFont(QStringLiteral("Archivo-Medium"), 0.09 * D, 1);
        const double hw = QFontMetricsF(wordFont).height(), hn = QFontMetricsF(numFont).height(),
                     hu = QFontMetricsF(unitFont).height();
        const double gap = 0.02 * D;
        // The three lines and two gaps are centred as one block, so y starts half their total
        // height above the centre.
        double y = c.y() - (hw + hn + hu + 2 * gap) / 2;
        const double boxW = 0.7 * D;
        drawFittedText(p, QRectF(c.x() - boxW / 2, y, boxW, hw), reading->word, wordFont, t, 1, 0.5);
        y += hw + gap;
        drawFittedText(p, QRectF(c.x() - boxW / 2, y, boxW, hn), QString::number(reading->mbs), numFont, primary, 1, 0.5);
        y += hn + gap;
        drawFittedText(p, QRectF(c.x() - boxW / 2, y, boxW, hu), QStringLiteral("MB/s"), unitFont, secondary, 1, 1);
    }
    p.restore();
}

SpeedDish::SpeedDish(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("speedDish"));
    setMinimumSize(107, 107);
    setAccessibleName(speed_dish::accessibleLabel(reading_));
}

void SpeedDish::setReading(const std::optional<SpeedDishReading>& reading)
{
    if (reading == reading_)
        return;
    reading_ = reading;
    setAccessibleName(speed_dish::accessibleLabel(reading_));
    update();
}

void SpeedDish::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintSpeedDish(p, rect(), reading_);
}

} // namespace tolvane::ui
