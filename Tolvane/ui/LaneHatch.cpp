#include "ui/LaneHatch.h"
#include "look/LaidDown.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tolvane::ui::LaneHatch {

// The diagonal hatch of the used part: a darkened ground, dark and light
// strokes rising at 45 degrees every 8 points.
namespace {

// The strokes over r, cut by clip.
void strokes(QPainter& p, const QRectF& r, const QRectF& clip, double depth, double opacity)
{
    p.save();
    p.setOpacity(p.opacity() * opacity);
    p.setClipRect(clip, Qt::IntersectClip);
    if (depth > 0)
        p.fillRect(r, QColor::fromRgbF(0, 0, 0, float(std::min(0.55 * depth, 1.0))));
    const double W = r.width(), H = r.height();
    const QPen dark(QColor::fromRgbF(0, 0, 0, float(std::min(0.42 + 0.43 * depth, 1.0))), 1);
    const QPen light(QColor::fromRgbF(1, 1, 1, float(std::max(0.1 * (1 - 0.7 * depth), 0.0))), 1);
    for (double x0 = -H; x0 < W + H; x0 += 8) {
        p.setPen(dark);
        p.drawLine(QPointF(r.left() + x0 - 1, r.bottom()), QPointF(r.left() + x0 - 1 + H, r.top()));
        p.setPen(light);
        p.drawLine(QPointF(r.left() + x0, r.bottom()), QPointF(r.left() + x0 + H, r.top()));
    }
    p.restore();
}

} // namespace

void draw(QPainter& p, const QRectF& r, double depth, double opacity)
{
    strokes(p, r, r, depth, opacity);
}

// Smooth strokes under the lens's rounded clip are slow to draw, and the
// deck redraws its lanes many times a second while a run ends and its papers
// are filed: a hatch of one size is drawn once and then laid down as a
// picture. Deck thread only, like every paint.
void paint(QPainter& p, const QRectF& r, double depth, double opacity)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const QTransform& t = p.worldTransform();
    const bool wholeShift = t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx())
                            && t.dy() == std::floor(t.dy());
    // A picture under a turned, scaled, part-pixel or faded painter would
    // not land as its strokes do.
    if (!wholeShift || p.opacity() != 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver) {
        draw(p, r, depth, opacity);
        return;
    }
    const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QPointF origin(std::floor(r.left()), std::floor(r.top()));
    const QRectF local = r.translated(-origin);
    struct Drawn {
        QRectF local;
        double depth, opacity, ratio;
        int hints;
        QImage image;
    };
    static std::vector<Drawn> drawn; // the latest first
    const int hints = int(p.renderHints());
    auto hit = std::find_if(drawn.begin(), drawn.end(), [&](const Drawn& d) {
        return d.local == local && d.depth == depth && d.opacity == opacity && d.ratio == ratio && d.hints == hints;
    });
    if (hit == drawn.end()) {
        QImage image(QSize(int(std::ceil(local.right() * ratio)), int(std::ceil(local.bottom() * ratio))),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            QPainter q(&image);
            q.setRenderHints(p.renderHints());
            // Whole pixels: the hatch's own part-pixel edge is cut below,
            // by the lane's clip, as the strokes would be.
            strokes(q, local, QRectF(QPointF(0, 0), QSizeF(image.size()) / ratio), depth, opacity);
        }
        // A lane or two of a few sizes each: a handful is plenty.
        if (drawn.size() >= 8)
            drawn.pop_back();
        drawn.insert(drawn.begin(), Drawn{local, depth, opacity, ratio, hints, std::move(image)});
        hit = drawn.begin();
    } else if (hit != drawn.begin()) {
        std::rotate(drawn.begin(), hit, hit + 1);
        hit = drawn.begin();
    }
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
    look::LaidDown::drawPicture(p, origin, hit->image);
    p.restore();
}

} // namespace tolvane::ui::LaneHatch
