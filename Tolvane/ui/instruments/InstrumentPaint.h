#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <functional>

// Drawing helpers the deck's instruments share: soft shadows, tracked and
// fitted text, colours from the models' ARGB values, and the easing curves
// the instruments animate with.
namespace tolvane::ui::paint {

inline QColor argb(quint32 v) { return QColor::fromRgba(v); }
// An sRGB colour from 8-bit components at an opacity.
inline QColor rgb(int r, int g, int b, double opacity = 1)
{
    QColor c(r, g, b);
    c.setAlphaF(float(opacity));
    return c;
}
inline QColor withAlpha(QColor c, double opacity)
{
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}
// Grey of level g (0…1) with the faint warm cast of the deck's metals.
inline QColor metalGrey(double g) { return QColor::fromRgbF(float(g), float(g), float(0.992 * g)); }

// Draws `draw` (in the painter's current coordinates) blurred by radius and
// moved by offset, in colour, under whatever is drawn next: the soft shadow
// of a shape. The blur works on a device-pixel image of the shape's bounds.
void dropShadow(QPainter& p, const QRectF& bounds, const std::function<void(QPainter&)>& draw, const QColor& color,
                double radius, QPointF offset);
// Blurs an ARGB32 premultiplied image in place (three box passes).
void blur(QImage& image, double radius);

// A shipped face at a size, with tracking in points.
QFont trackedFont(const QString& face, double size, double tracking, bool monospacedDigits = false);

// Text centred in box: at most maxLines lines (split at line breaks), the
// font shrunk (down to minScale of its size) until every line fits the box's
// width. Returns the scale used.
double drawFittedText(QPainter& p, const QRectF& box, const QString& text, const QFont& font, const QColor& color,
                      int maxLines, double minScale);
// The size scale drawFittedText would use.
double fittedScale(const QString& text, const QFont& font, double width, int maxLines, double minScale);

// Easing: the platform's ease-out, ease-in-out, and a damped spring with the
// given response (seconds) and damping fraction, as progress over t seconds.
double easeOut(double t);
double easeInOut(double t);
double spring(double t, double response, double damping);

} // namespace tolvane::ui::paint
