#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QRectF>

#include <functional>

class QImage;
class QPainter;
class QPointF;

// A drawing made once per size and laid down as a picture on every later
// paint. Smooth fills and strokes are rasterised by Qt in slices on its
// helper threads, and while a copy keeps every core busy the deck's thread
// waits for them on each redraw; a picture is laid down by the deck's thread
// alone, in one pass over the pixels it covers.
namespace tolvane::look::LaidDown {

// Whether a picture drawn at whole pixels lands under this painter as the
// drawing itself would: an untransformed or whole-pixel shifted raster
// painter at full opacity, drawing over what lies below.
bool fits(const QPainter& p);

// What `draw` draws over `r` (which it must not leave), from a picture of it
// made once for `key` and this size, pixel ratio and render hints; drawn
// straight by `draw` where a picture would not fit. Deck thread only, like
// every paint.
void paint(QPainter& p, const QRectF& r, const QByteArray& key, const std::function<void(QPainter&)>& draw);

// As paint, laid down at `opacity` over the painter's own: a drawing of one
// shape whose pixels never cover each other (a single stroke or fill) lands
// faded as the shape drawn faded would, so a fade costs no new picture.
void paintFaded(QPainter& p, const QRectF& r, const QByteArray& key, double opacity,
                const std::function<void(QPainter&)>& draw);

// As paint, the picture added to what lies below (each channel summed,
// capped at full): a light laid over a face brightens it, whatever its shade.
void paintAdded(QPainter& p, const QRectF& r, const QByteArray& key, const std::function<void(QPainter&)>& draw);

// What `draw` draws over r, alone on clear pixels, at the painter's pixel
// ratio and render hints, to be worked on as a whole and laid down at
// r's top left; a pixel to spare on the right and bottom. A null image
// when none of that size can be had.
QImage alone(const QPainter& like, const QRectF& r, const std::function<void(QPainter&)>& draw);

// How many pictures were made since the program started.
int picturesMade();

// Lays `image` down at `at` as QPainter::drawImage does, pixel for pixel.
// Qt's raster engine blends a picture by the deck's thread alone only under
// a rectangular clip; under any other (a widget partly covered, a repaint of
// a few separate spots) it slices the blend across Qt's global thread pool
// and waits for it, and that pool is shared with the workers' picture
// scaling; and it slices any blend under smooth scaling, which a picture
// that is only moved never needs. A clip of a few rectangles is laid down one
// rectangle at a time, a clip of the painter's own (a rounded outline) a band
// of rows at a time, without smooth scaling.
void drawPicture(QPainter& p, const QPointF& at, const QImage& image);

// A picture's key: everything the drawing is made from, in order.
template <typename... Parts>
QByteArray keyOf(const Parts&... parts)
{
    QByteArray key;
    QDataStream out(&key, QIODevice::WriteOnly);
    (out << ... << parts);
    return key;
}

} // namespace tolvane::look::LaidDown
