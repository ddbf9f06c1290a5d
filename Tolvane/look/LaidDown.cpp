#include "look/LaidDown.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <list>

namespace tolvane::look::LaidDown {

bool fits(const QPainter& p)
{
    const QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return false; // a page or a recording keeps its shapes
    const QTransform& t = p.worldTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy())
           && p.opacity() == 1.0 && p.compositionMode() == QPainter::CompositionMode_SourceOver;
}

namespace {

struct Picture {
    QByteArray key;
    QImage image;
};

// The latest first. A deck shows a few dozen faces at most; pictures of
// sizes left behind by a resize go first once the pile passes its bound.
std::list<Picture>& pile()
{
    static std::list<Picture> pictures;
    return pictures;
}

constexpr qint64 pileBytes = 64ll << 20;

int& made()
{
    static int count = 0;
    return count;
}

// The picture of `draw` over `r` for this painter, made on first use; none
// when no image of that size can be had.
const QImage* pictureOf(const QPainter& p, const QRectF& r, const QByteArray& key,
                        const std::function<void(QPainter&)>& draw)
{
    const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QPointF origin(std::floor(r.left()), std::floor(r.top()));
    QByteArray full = keyOf(key, r, ratio, int(p.renderHints()));
    auto& pictures = pile();
    auto hit = std::find_if(pictures.begin(), pictures.end(), [&](const Picture& d) { return d.key == full; });
    if (hit == pictures.end()) {
        const QSize pixels(int(std::ceil((r.right() - origin.x()) * ratio)),
                           int(std::ceil((r.bottom() - origin.y()) * ratio)));
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return nullptr;
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            QPainter q(&image);
            q.setRenderHints(p.renderHints());
            q.translate(-origin);
            draw(q);
        }
        pictures.push_front(Picture{std::move(full), std::move(image)});
        ++made();
        qint64 bytes = 0;
        for (auto it = pictures.begin(); it != pictures.end();) {
            bytes += it->image.sizeInBytes();
            if (bytes > pileBytes && it != pictures.begin())
                it = pictures.erase(it);
            else
                ++it;
        }
        hit = pictures.begin();
    } else if (hit != pictures.begin()) {
        pictures.splice(pictures.begin(), pictures, hit);
        hit = pictures.begin();
    }
    return &hit->image;
}

QPointF originOf(const QRectF& r) { return {std::floor(r.left()), std::floor(r.top())}; }

} // namespace

void paint(QPainter& p, const QRectF& r, const QByteArray& key, const std::function<void(QPainter&)>& draw)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const QImage* picture = fits(p) ? pictureOf(p, r, key, draw) : nullptr;
    if (!picture) {
        draw(p);
        return;
    }
    drawPicture(p, originOf(r), *picture);
}

void paintFaded(QPainter& p, const QRectF& r, const QByteArray& key, double opacity,
                const std::function<void(QPainter&)>& draw)
{
    if (r.width() <= 0 || r.height() <= 0 || opacity <= 0)
        return;
    p.save();
    const QImage* picture = fits(p) ? pictureOf(p, r, key, draw) : nullptr;
    p.setOpacity(p.opacity() * opacity);
    if (picture)
        drawPicture(p, originOf(r), *picture);
    else
        draw(p);
    p.restore();
}

void paintAdded(QPainter& p, const QRectF& r, const QByteArray& key, const std::function<void(QPainter&)>& draw)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // The picture is made over clear pixels as any other; only laying it
    // down adds it.
    const QImage* picture = fits(p) ? pictureOf(p, r, key, draw) : nullptr;
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    if (picture)
        drawPicture(p, originOf(r), *picture);
    else
        draw(p);
    p.restore();
}

QImage alone(const QPainter& like, const QRectF& r, const std::function<void(QPainter&)>& draw)
{
    const double ratio = like.device() ? like.device()->devicePixelRatioF() : 1.0;
    QImage image((r.size() * ratio).toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter q(&image);
    q.setRenderHints(like.renderHints());
    q.translate(-r.topLeft());
    draw(q);
    return image;
}

int picturesMade() { return made(); }

void drawPicture(QPainter& p, const QPointF& at, const QImage& image)
{
    // Past a handful of rectangles a single sliced blend costs less.
    constexpr int mostPieces = 24;
    QPaintEngine* engine = p.paintEngine();
    if (image.isNull() || !engine || engine->type() != QPaintEngine::Raster
        || p.worldTransform().type() > QTransform::TxTranslate) {
        p.drawImage(at, image);
        return;
    }
    const QTransform& device = p.deviceTransform();
    if (device.type() > QTransform::TxTranslate) {
        p.drawImage(at, image);
        return;
    }
    // Moved by whole or part pixels alone, a picture lands the same with or
    // without smooth scaling; with it asked for, Qt's engine takes its
    // general path and slices the blend whatever the clip.
    const bool smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
    // Under a clip of the painter's own (a rounded bay, a pill's outline)
    // every row holds a few spans of the clip, and the engine slices the
    // blend of a picture a few dozen rows tall. Laid down a band of rows at a
    // time, each blend stays under the engine's slicing threshold (96
    // spans) while the rows of a rounded outline hold a few spans each; the
    // clip's coverage of every pixel is the same in its band.
    const bool clipped = p.hasClipping();
    const QRect picturePixels =
        device.mapRect(QRectF(at, QSizeF(image.size()) / image.devicePixelRatio())).toAlignedRect();
    const auto lay = [&](const QRectF* under) {
        if (!smooth && !under && !clipped) {
            p.drawImage(at, image);
            return;
        }
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        if (under)
            p.setClipRect(*under, Qt::IntersectClip);
        if (!clipped) {
            p.drawImage(at, image);
        } else {
            constexpr int bandRows = 16;
            const QRect pixels = under ? picturePixels & device.mapRect(*under).toAlignedRect() : picturePixels;
            const QTransform toPainter = device.inverted();
            for (int y = pixels.top(); y <= pixels.bottom(); y += bandRows) {
                const QRect band(pixels.left(), y, pixels.width(), std::min(bandRows, pixels.bottom() + 1 - y));
                p.save();
                p.setClipRect(toPainter.mapRect(QRectF(band)), Qt::IntersectClip);
                p.drawImage(at, image);
                p.restore();
            }
        }
        p.restore();
    };
    // Where the picture can land, in device pixels: the engine's own clip
    // (what the repaint asked for) over the whole pixels the picture touches.
    // The painter's own clip still applies to every piece. A repaint of one
    // rectangle (or none) has that rectangle for the engine's clip.
    const QRegion system = engine->systemClip();
    if (system.rectCount() <= 1) {
        lay(nullptr);
        return;
    }
    const QSizeF size = QSizeF(image.size()) / image.devicePixelRatio();
    const QRegion where = system & device.mapRect(QRectF(at, size)).toAlignedRect();
    // Nothing of the picture is to be repainted.
    if (where.isEmpty())
        return;
    // Even where the picture meets one rectangle of a repaint of several,
    // the engine's clip is the repaint's whole region until a rectangle is
    // set, and the blend would be sliced.
    if (where.rectCount() > mostPieces) {
        lay(nullptr);
        return;
    }
    const QTransform back = device.inverted();
    for (const QRect& piece : where) {
        const QRectF under = back.mapRect(QRectF(piece));
        lay(&under);
    }
}

} // namespace tolvane::look::LaidDown
