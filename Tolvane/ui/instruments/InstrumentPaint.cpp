/*
 * Draws soft shadows and fitted text for the instruments and computes their animation curves. A
 * shadow starts as a shape painted into an offscreen image, which is tinted, blurred in place by
 * repeated box passes and then laid down through the painter. Text drawing asks fittedScale for a
 * size but splits the lines itself, so both must split them alike. The easing functions keep no
 * state between calls.
 */
#include "ui/instruments/InstrumentPaint.h"
#include "look/LaidDown.h"

#include "look/ShippedFonts.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tolvane::ui::paint {

namespace {
// One horizontal then vertical box pass of half-width r over premultiplied
// ARGB, with a running sum per channel.
void boxPass(QImage& img, int r)
{
    if (r < 1)
        return;
    const int w = img.width(), h = img.height();
    std::vector<quint32> line(std::max(w, h));
    auto runLine = [&](auto px, int n) {
        // The run is copied first because the output overwrites pixels that later windows still
        // need as input.
        for (int i = 0; i < n; ++i)
            line[i] = *px(i);
        int sum[4] = {0, 0, 0, 0};
        const int span = 2 * r + 1;
        auto add = [&](int i, int sign) {
            // Samples outside the run count as transparent while the divisor stays the full span,
            // so edges fade: with r = 1, a lone alpha of 255 in the middle of three pixels becomes
            // 85, 85, 85.
            if (i < 0 || i >= n)
                return;
            const quint32 v = line[i];
            sum[0] += sign * int(v >> 24);
            sum[1] += sign * int((v >> 16) & 0xFF);
            sum[2] += sign * int((v >> 8) & 0xFF);
            sum[3] += sign * int(v & 0xFF);
        };
        for (int i = -r; i <= r; ++i)
            add(i, 1);
        for (int i = 0; i < n; ++i) {
            *px(i) = (quint32(sum[0] / span) << 24) | (quint32(sum[1] / span) << 16) | (quint32(sum[2] / span) << 8)
                     | quint32(sum[3] / span);
            add(i + r + 1, 1);
            add(i - r, -1);
        }
    };
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<quint32*>(img.scanLine(y));
        runLine([row](int i) { return row + i; }, w);
    }
    for (int x = 0; x < w; ++x) {
        runLine([&img, x](int i) { return reinterpret_cast<quint32*>(img.scanLine(i)) + x; }, h);
    }
}
} // namespace

void blur(QImage& image, double radius)
{
    if (radius <= 0)
        return;
    // All channels are averaged alike, which is only right for premultiplied colour, so another
    // format is converted and the caller's image replaced.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes of this half-width approach a Gaussian of sigma ≈ radius / 2.
    const int r = std::max(1, int(std::lround(radius / 2)));
    for (int i = 0; i < 3; ++i)
        boxPass(image, r);
}

void dropShadow(QPainter& p, const QRectF& bounds, const std::function<void(QPainter&)>& draw, const QColor& color,
                double radius, QPointF offset)
{
    if (color.alpha() == 0)
        return;
    const QTransform t = p.deviceTransform();
    const double scale = std::max(1e-6, std::sqrt(std::abs(t.determinant())));
    // The three box passes spread about 1.5 times the radius, so this margin keeps the blur from
    // being cut off at the image's edge.
    const double margin = radius * 2 + 2;
    const QRectF area = bounds.adjusted(-margin, -margin, margin, margin);
    const QSize px(std::max(1, int(std::ceil(area.width() * scale))), std::max(1, int(std::ceil(area.height() * scale))));
    QImage img(px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter ip(&img);
        ip.setRenderHint(QPainter::Antialiasing);
        ip.scale(scale, scale);
        ip.translate(-area.topLeft());
        draw(ip);
        // Keeps the coverage of what was drawn and replaces its colour, so draw may use any opaque
        // ink.
        ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
        ip.fillRect(area, color);
    }
    blur(img, radius * scale);
    img.setDevicePixelRatio(scale);
    look::LaidDown::drawPicture(p, area.topLeft() + offset, img);
}

QFont trackedFont(const QString& face, double size, double tracking, bool monospacedDigits)
{
    QFont f = look::bundledFont(face, size, monospacedDigits);
    if (tracking != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

double fittedScale(const QString& text, const QFont& font, double width, int maxLines, double minScale)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // Surplus lines are joined into the last one: A, B and C with maxLines 2 become "A" and "B C".
    if (lines.size() > maxLines) {
        const QStringList head = lines.mid(0, maxLines - 1);
        QStringList rest = lines.mid(maxLines - 1);
        lines = head;
        lines << rest.join(QLatin1Char(' '));
    }
    double widest = 0;
    const QFontMetricsF m(font);
    for (const QString& line : lines)
        widest = std::max(widest, m.horizontalAdvance(line));
    if (widest <= width || widest <= 0)
        return 1;
    // A widest line of 100 in a width of 80 gives 0.8, but a minScale of 0.9 wins and the text
    // then overhangs the box.
    return std::max(minScale, width / widest);
}

double drawFittedText(QPainter& p, const QRectF& box, const QString& text, const QFont& font, const QColor& color,
                      int maxLines, double minScale)
{
    if (text.isEmpty())
        return 1;
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > maxLines) {
        QStringList joined = lines.mid(0, maxLines - 1);
        joined << lines.mid(maxLines - 1).join(QLatin1Char(' '));
        lines = joined;
    }
    const double scale = fittedScale(lines.join(QLatin1Char('\n')), font, box.width(), maxLines, minScale);
    QFont f = font;
    f.setPointSizeF(font.pointSizeF() * scale);
    // Tracking shrinks with the letters; at full size it would make the line wider than
    // fittedScale assumed.
    if (font.letterSpacingType() == QFont::AbsoluteSpacing)
        f.setLetterSpacing(QFont::AbsoluteSpacing, font.letterSpacing() * scale);
    const QFontMetricsF m(f);
    const double lineH = m.height();
    double y = box.center().y() - lineH * lines.size() / 2;
    p.save();
    p.setFont(f);
    p.setPen(color);
    for (const QString& line : lines) {
        // Tracking adds space after the last letter too; centre the ink.
        const double w = m.horizontalAdvance(line) - (f.letterSpacingType() == QFont::AbsoluteSpacing ? f.letterSpacing() : 0);
        p.drawText(QPointF(box.center().x() - w / 2, y + m.ascent()), line);
        y += lineH;
    }
    p.restore();
    return scale;
}

double easeOut(double t)
{
    // Cubic Bézier (0, 0, 0.58, 1), solved for x = t by bisection.
    t = std::clamp(t, 0.0, 1.0);
    auto bez = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    // x rises steadily with s, so halving the interval closes in on the one s where x equals t: t
    // = 0.5 gives s near 0.626 and a result near 0.68.
    double lo = 0, hi = 1;
    for (int i = 0; i < 30; ++i) {
        const double mid = (lo + hi) / 2;
        (bez(0, 0.58, mid) < t ? lo : hi) = mid;
    }
    return bez(0, 1, (lo + hi) / 2);
}

double easeInOut(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    auto bez = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    // Same search with symmetrical x controls, so 0.5 maps to 0.5.
    double lo = 0, hi = 1;
    for (int i = 0; i < 30; ++i) {
        const double mid = (lo + hi) / 2;
        (bez(0.42, 0.58, mid) < t ? lo : hi) = mid;
    }
    return bez(0, 1, (lo + hi) / 2);
}

double spring(double t, double response, double damping)
{
    if (t <= 0)
        return 0;
    const double w0 = 2 * M_PI / response;
    // Held below 1 because wd is a divisor and would be zero at critical damping. A damping of 0.5
    // peaks at about 1.16 before settling at 1, so callers must cope with progress above 1.
    const double z = std::clamp(damping, 0.0, 0.999);
    const double wd = w0 * std::sqrt(1 - z * z);
    return 1 - std::exp(-z * w0 * t) * (std::cos(wd * t) + z * w0 / wd * std::sin(wd * t));
}

} // namespace tolvane::ui::paint
