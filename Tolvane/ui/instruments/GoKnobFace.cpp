/*
 * Draws the round GO knob and runs the widget that animates it and reports presses. A
 * KnobFaceValues says what to show and a KnobMotion how far each animation has come; paintGoKnob
 * combines them in a fixed back-to-front order and takes the costly still layers from a
 * KnobLayerCache. In the widget, setFace starts tweens, the frame timer samples them, and a
 * repaint is asked for when the rounded look differs from the one last painted. Input leaves as
 * signals, which connectTo wires to a controller whose new face comes back through setFace.
 */
#include "ui/instruments/GoKnobFace.h"
#include "look/LaidDown.h"

#include "app/base/QtPorts.h"
#include "ui/instruments/InstrumentPaint.h"
#include "ui/instruments/SpeedRing.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainterPath>

#include <cmath>

namespace tolvane::ui {

using app::GoState;
using app::KnobFaceValues;
using app::VerdictMark;
using namespace paint;

namespace {
constexpr double pressedScale = 0.945;
// The side on which the knurl width is specified and in which press points are reported, whatever
// size the widget has.
constexpr double deckSide = 228.8;

QRectF square(QPointF c, double side) { return {c.x() - side / 2, c.y() - side / 2, side, side}; }

// A pen straddles its path, so the ellipse is drawn w smaller: the stroke's outer edge then
// touches the circle of diameter side instead of spilling w / 2 beyond it.
void strokeInside(QPainter& p, QPointF c, double side, double w, const QBrush& brush)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(brush, w));
    p.drawEllipse(square(c, side - w));
}

// Spreads the colours evenly down r: four colours land at 0, 1/3, 2/3 and 1. A single colour is
// placed at 0, which avoids dividing by n - 1 = 0.
QLinearGradient topToBottom(const QRectF& r, std::initializer_list<QColor> colors)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    const int n = int(colors.size());
    int i = 0;
    for (const QColor& c : colors)
        g.setColorAt(n == 1 ? 0 : double(i++) / (n - 1), c);
    return g;
}

// A bar of w × len standing with its centre `lift` above c, turned by deg
// clockwise about c.
void turnedBar(QPainter& p, QPointF c, double deg, double lift, double w, double len, bool capsule)
{
    p.save();
    p.translate(c);
    p.rotate(deg);
    const QRectF r(-w / 2, -lift - len / 2, w, len);
    if (capsule)
        p.drawRoundedRect(r, w / 2, w / 2);
    else
        p.drawRect(r);
    p.restore();
}

// Adds the same amount to each channel and caps it at 1, since fromRgbF rejects values outside its
// range; alpha is kept.
QColor brightened(const QColor& c, double amount)
{
    return QColor::fromRgbF(float(std::min(1.0, c.redF() + amount)), float(std::min(1.0, c.greenF() + amount)),
                            float(std::min(1.0, c.blueF() + amount)), c.alphaF());
}

void paintOuter(QPainter& p, QPointF c, double x, const KnobLookOptions& o)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF sq = square(c, x);
    // 1. Outer bevel.
    strokeInside(p, c, x, 1.5,
                 topToBottom(sq, {rgb(0, 0, 0, 0.7), rgb(0, 0, 0, 0.18), rgb(0, 0, 0, 0), rgb(255, 255, 255, 0.13)}));
    // 6. Outer highlight (it lies on the outer edge, clear of every layer between).
    if (o.dark) {
        const double top = finishLook(o.finish).outerLine;
        strokeInside(p, c, x, 1, topToBottom(sq, {rgb(255, 255, 255, top), rgb(255, 255, 255, 0.11), rgb(255, 255, 255, 0.07)}));
    } else {
        strokeInside(p, c, x, 1, topToBottom(sq, {rgb(0, 0, 0, 0.2), rgb(0, 0, 0, 0.09), rgb(0, 0, 0, 0.06)}));
    }
}

void paintDialGroup(QPainter& p, QPointF c, const KnobGeometry& g, const KnobLookOptions& o, bool pressed)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = square(c, g.d);
    // The shadow is cast by a plain black disc and the dial is painted over it. Pressed, it is
    // fainter, tighter and nearer, as if the dial lay closer to the panel.
    dropShadow(
        p, disc,
        [disc](QPainter& ip) {
            ip.setPen(Qt::NoPen);
            ip.setBrush(Qt::black);
            ip.drawEllipse(disc);
        },
        pressed ? rgb(0, 0, 0, 0.16) : rgb(0, 0, 0, 0.28), pressed ? 5 : 8, pressed ? QPointF(0, 3) : QPointF(0, 5));
    paintBezelDial(p, c, g.d, o.finish);
}

void paintEdgeAndScale(QPainter& p, QPointF c, const KnobGeometry& g, const KnobLookOptions& o, bool gold, bool scale)
{
    p.setRenderHint(QPainter::Antialiasing);
    const FinishLook& look = finishLook(o.finish);
    const QRectF dsq = square(c, g.d);
    if (look.knurled) {
        // 6.5 units wide on a knob of deckSide, scaled in proportion for other sizes.
        const double wk = 6.5 * g.x / deckSide;
        QLinearGradient grad(dsq.topLeft() + QPointF(0.35 * g.d, 0), dsq.topLeft() + QPointF(0.65 * g.d, g.d));
        if (gold) {
            grad.setColorAt(0, KnobColors::goldLight());
            grad.setColorAt(0.42, KnobColors::goldMid());
            grad.setColorAt(1, KnobColors::goldDeep());
        } else {
            grad.setColorAt(0, metalGrey(look.capGreys[0]));
            grad.setColorAt(0.42, metalGrey(look.capGreys[1]));
            grad.setColorAt(1, metalGrey(look.capGreys[2]));
        }
        // Both rings share the outer edge, and the dark one is 1.5 wider, so it stays visible as a
        // thin line along the inner side of the metal.
        strokeInside(p, c, g.d, wk + 1.5, rgb(0, 0, 0, 0.42));
        strokeInside(p, c, g.d, wk, grad);
        p.setPen(Qt::NoPen);
        const double lift = g.d / 2 - wk / 2;
        // 120 pairs at 3° steps close the full circle; the light line sits 1.2° after its dark
        // one, which gives each groove a lit side.
        for (int k = 0; k < 120; ++k) {
            p.setBrush(rgb(0, 0, 0, 0.16));
            turnedBar(p, c, 3.0 * k, lift, 0.7, wk, false);
            p.setBrush(rgb(255, 255, 255, 0.1));
            turnedBar(p, c, 3.0 * k + 1.2, lift, 0.5, wk, false);
        }
    } else if (gold) {
        strokeInside(p, c, g.d, 2, topToBottom(dsq, {KnobColors::goldLight(), KnobColors::goldMid(), KnobColors::goldDeep()}));
    } else {
        strokeInside(p, c, g.d, 2, rgb(0, 0, 0, 0.38));
    }

    if (!scale)
        return;
    const double s = o.dark ? 1.0 : 0.73;
    const QColor ink = o.dark ? QColor(203, 203, 203) : QColor(79, 79, 79);
    // Run twice with the same shapes: in black to cast the shadow, then in ink on top. Changing a
    // size here therefore changes both together.
    auto marks = [&](QPainter& mp, bool forShadow) {
        mp.setPen(Qt::NoPen);
        for (int i = 0; i < 72; ++i) {
            // Each sixth tick falls on a multiple of 30°, where the loop below puts a larger mark.
            if (i % 6 == 0)
                continue;
            mp.setBrush(forShadow ? QColor(Qt::black) : withAlpha(ink, 0.34 * s));
            turnedBar(mp, c, 5.0 * i, g.markRadius, 1.1, 0.034 * g.x * 0.75, true);
        }
        for (int n = 0; n < 12; ++n) {
            // n = 0, 3, 6 and 9 stand at 0°, 90°, 180° and 270° and get the wider, longer and
            // stronger mark.
            const bool cardinal = n % 3 == 0;
            mp.setBrush(forShadow ? QColor(Qt::black) : withAlpha(ink, (cardinal ? 0.85 : 0.62) * s));
            turnedBar(mp, c, 30.0 * n, g.markRadius, cardinal ? 3.2 : 2.2, cardinal ? 0.034 * g.x * 1.3 : 0.034 * g.x, true);
        }
    };
    dropShadow(p, square(c, g.x), [&](QPainter& ip) { marks(ip, true); }, rgb(0, 0, 0, 0.55), 0.4, {0, 0});
    marks(p, false);
}

// Whatever changes a layer's pixels has to be part of this key, or the cache would hand back a
// picture of the earlier look. The flags a and b mean what the layer needs: pressed for the dial,
// gold and scale for the edge. The callers pass 1 for dpr because drawLayer appends the density it
// measures.
QString cacheKey(const char* layer, double x, double dpr, const KnobLookOptions& o, bool a, bool b)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
        .arg(QLatin1String(layer))
        .arg(x, 0, 'f', 3)
        .arg(dpr, 0, 'f', 2)
        .arg(arcFinishName(o.finish))
        .arg(o.dark)
        .arg(a)
        .arg(b);
}

// Draws a layer from the cache (or directly without one), with the layer's
// image covering the knob's square and a margin for its shadows.
void drawLayer(QPainter& p, KnobLayerCache* cache, const QString& key, const QRectF& sq,
               const std::function<void(QPainter&, QPointF)>& draw)
{
    // Without a cache, draw gets the real painter and centre; with one, it gets an image's painter
    // and that image's centre. So draw must place everything relative to the centre it is handed,
    // not to sq.
    if (!cache) {
        draw(p, sq.center());
        return;
    }
    // Room on each side for shadows that reach past the knob: a side of 228.8 gives 18.3 + 12,
    // about 30.3.
    const double margin = sq.width() * 0.08 + 12;
    const QRectF area = sq.adjusted(-margin, -margin, margin, margin);
    const QTransform t = p.deviceTransform();
    // The determinant is the factor by which areas grow, so its root is the linear scale: a
    // transform that doubles both axes has determinant 4 and gives 2. It is held at 1 or more.
    const double dpr = std::max(1.0, std::sqrt(std::abs(t.determinant())));
    const QSize px(int(std::ceil(area.width() * dpr)), int(std::ceil(area.height() * dpr)));
    const QImage& img = cache->layer(key + QStringLiteral("|") + QString::number(dpr, 'f', 2), px, dpr, [&](QPainter& ip) {
        draw(ip, QPointF(area.width() / 2, area.height() / 2));
    });
    look::LaidDown::drawPicture(p, area.topLeft(), img);
}
} // namespace

// The motion a face has once its animations are over. The blink and pulse members keep their
// defaults, as they follow from time rather than from the face.
KnobMotion KnobMotion::settled(const KnobFaceValues& face)
{
    KnobMotion m;
    m.press = face.pressed ? 1 : 0;
    m.armedRing = face.state == GoState::armed ? 1 : 0;
    m.commitFlash = face.commitFlash ? 1 : 0;
    m.progress = face.progress;
    return m;
}

KnobGeometry::KnobGeometry(double side)
    : x(side)
    , d(0.72 * side)
    , f(0.62 * 0.72 * side)
    , markRadius(0.43 * side)
    , segmentLength(0.034 * side * 1.8)
{
}

// The largest square that fits, centred, so an oblong area leaves equal empty strips on two sides.
QRectF knobSquare(const QRectF& offered)
{
    const double x = std::min(offered.width(), offered.height());
    return {offered.center().x() - x / 2, offered.center().y() - x / 2, x, x};
}

// How many of the 72 segments, 5° apart, are lit. Armed also answers 72, but paintGoKnob gives
// that state's ring no opacity.
int litSegments(GoState state, double progress)
{
    switch (state) {
    case GoState::rest: return 0;
    case GoState::armed:
    case GoState::done:
    case GoState::error: return 72;
    case GoState::running:
        // NaN has to be caught first: it fails every comparison, and converting it to int is
        // undefined.
        if (std::isnan(progress))
            return 0;
        if (progress > 1)
            return 72;
        // Rounds down, so a segment lights when its share is complete: 0.5 gives 36, and 0.99
        // gives 71.28 and so 71. Negative progress is lifted to 0.001, which still lights none.
        return std::min(72, int(std::floor(std::max(progress, 0.001) * 72)));
    }
    return 0;
}

int readoutPercent(double progress)
{
    if (std::isnan(progress))
        return 0;
    if (progress > 1)
        return 100;
    // Rounds to nearest where litSegments rounds down, so at 0.996 the readout says 100 while 71
    // segments are lit.
    return int(std::round(std::max(progress, 0.0) * 100));
}

double labelPointSize(const QString& label)
{
    return label.contains(QLatin1Char('\n')) || label.size() >= 8 ? 24 : 30;
}

// Chooses what stands in the middle and fills the matching member: glyph is set whenever the kind
// is glyph, which paintGoKnob relies on when it dereferences it, and text for the other kinds.
KnobCentre knobCentre(const KnobFaceValues& face)
{
    KnobCentre c;
    switch (face.state) {
    case GoState::rest:
    case GoState::armed: c.kind = KnobCentre::Kind::label; c.text = face.label; break;
    case GoState::running:
        if (face.showsReadout) {
            c.kind = KnobCentre::Kind::readout;
            c.text = QString::number(readoutPercent(face.progress)) + QStringLiteral("%");
        } else {
            c.kind = KnobCentre::Kind::label;
            c.text = face.label;
        }
        break;
    case GoState::done:
        if (face.verdictMark != VerdictMark::none) {
            c.kind = KnobCentre::Kind::glyph;
            c.glyph = face.verdictMark;
        } else {
            c.kind = KnobCentre::Kind::word;
            c.text = QStringLiteral("DONE");
        }
        break;
    case GoState::error:
        // Only a fault mark replaces the word here; with another mark the error still shows its
        // label, or ERROR if that is empty.
        if (face.verdictMark == VerdictMark::fault) {
            c.kind = KnobCentre::Kind::glyph;
            c.glyph = VerdictMark::fault;
        } else {
            c.kind = KnobCentre::Kind::word;
            c.text = face.label.isEmpty() ? QStringLiteral("ERROR") : face.label;
        }
        break;
    }
    return c;
}

int knobLayerCount(const KnobFaceValues& face) { return face.showsScale ? 7 : 6; }

// The returned reference points into images_, so use it before the next call, which may clear the
// cache to make room.
const QImage& KnobLayerCache::layer(const QString& key, QSize pixels, double dpr, const std::function<void(QPainter&)>& draw)
{
    auto it = images_.find(key);
    if (it != images_.end())
        return *it;
    // A knob being resized leaves layers of sizes it will not draw again.
    if (images_.size() >= 24)
        images_.clear();
    QImage img(pixels, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    img.setDevicePixelRatio(dpr);
    {
        // The inner block ends the painter before the image is stored: a QImage copied while being
        // painted on duplicates its pixels instead of sharing them.
        QPainter ip(&img);
        ip.setRenderHint(QPainter::Antialiasing);
        draw(ip);
    }
    return *images_.insert(key, img);
}

// State, colours and words come from face, while amounts that move over time come from m. The
// order of the layers matters, as later ones cover earlier ones. Without a cache the still layers
// are drawn afresh.
void paintGoKnob(QPainter& p, const QRectF& area, const KnobFaceValues& face, const KnobMotion& m,
                 const KnobLookOptions& o, KnobLayerCache* cache)
{
    const QRectF sq = knobSquare(area);
    if (sq.width() <= 1)
        return;
    const KnobGeometry g(sq.width());
    const QPointF c = sq.center();
    const GoState state = face.state;
    const double blink = m.blinkOpacity;
    // The ink switches at half opacity instead of fading, so that words and glyphs change colour
    // together with the flood behind them.
    const bool inkOn = blink > 0.5;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    // 1 and 6: the outer lines.
    drawLayer(p, cache, cacheKey("outer", g.x, 1, o, false, false), sq,
              [&](QPainter& lp, QPointF lc) { paintOuter(lp, lc, g.x, o); });

    // 2: the dial group, sunk by the press.
    const double scale = 1 - (1 - pressedScale) * std::clamp(m.press, 0.0, 1.2);
    p.save();
    // Moving the origin to the centre and back makes the dial shrink about its own middle instead
    // of drifting towards the top left.
    p.translate(c);
    p.scale(scale, scale);
    p.translate(-c);
    // The cached dial has just two looks, swapped halfway; the gradual part of a press comes from
    // the scale above and the dark veil below.
    const bool pressedLook = m.press > 0.5;
    drawLayer(p, cache, cacheKey("dial", g.x, 1, o, pressedLook, false), sq,
              [&](QPainter& lp, QPointF lc) { paintDialGroup(lp, lc, g, o, pressedLook); });
    if (state == GoState::done || state == GoState::error) {
        QColor flood = KnobColors::green();
        if (state == GoState::error)
            flood = KnobColors::alarmRed();
        else if (m.cautionLit || face.verdictMark == VerdictMark::caution)
            flood = KnobColors::amber();
        // Painted over the cached dial rather than into it, since its strength changes with the
        // blink.
        paintDialFlood(p, c, g.d, blink, flood);
    }
    if (m.press > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(rgb(0, 0, 0, 0.2 * std::min(1.0, m.press)));
        p.drawEllipse(square(c, g.d));
    }
    if (m.armedRing > 0) {
        // A picture laid down faded: the ring fades out as GO starts the run,
        // when the copy takes every core, and each frame of the fade stroked
        // afresh waited for the rows Qt sliced across its pool.
        const double side = g.f + 3;
        look::LaidDown::paintFaded(p, square(c, side + 2), look::LaidDown::keyOf(QByteArrayLiteral("go knob armed ring")),
                                   std::min(1.0, m.armedRing), [&](QPainter& q) {
                                       strokeInside(q, c, side, 2, KnobColors::deepGreen());
                                   });
    }
    // Ends the press scale here, so the edge, the scale marks and the progress ring keep their
    // size while the dial sinks.
    p.restore();

    // 3 and 4: edge ring and scale.
    drawLayer(p, cache, cacheKey("edge", g.x, 1, o, face.serviceGold, face.showsScale), sq,
              [&](QPainter& lp, QPointF lc) { paintEdgeAndScale(lp, lc, g, o, face.serviceGold, face.showsScale); });

    // 5: progress ring.
    {
        // Uses the gliding progress, not face.progress, so the ring fills smoothly between two
        // reports.
        const int lit = litSegments(state, m.progress);
        QColor colour;
        double opacity = 0;
        switch (state) {
        case GoState::rest: break;
        case GoState::armed: colour = KnobColors::deepGreen(); opacity = 0; break;
        case GoState::running: colour = argb(face.runColor); opacity = 1; break;
        // Once the run is done, the ring either blinks with the dial or stays lit, as the blink's
        // current phase says.
        case GoState::done: colour = KnobColors::green(); opacity = m.ringJoinsBlink ? blink : 1; break;
        case GoState::error: colour = KnobColors::alarmRed(); opacity = 1; break;
        }
        if (lit > 0 && opacity > 0) {
            // A full commit flash adds 0.35 to each channel; a clamped 0 leaves the colour as it
            // was.
            colour = brightened(colour, 0.35 * std::clamp(m.commitFlash, 0.0, 1.0));
            const double w = state == GoState::running ? 3.4 : 3.0;
            p.save();
            // Multiplies the opacity in force instead of replacing it, so a caller that paints the
            // whole knob faded still gets a faded ring.
            p.setOpacity(p.opacity() * opacity);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            for (int i = 0; i < lit; ++i)
                turnedBar(p, c, 5.0 * i, g.markRadius, w, g.segmentLength, false);
            p.restore();
        }
    }

    // 7: the centre, sunk with the dial.
    p.save();
    // The same transform as for the dial, repeated because the edge and ring in between were drawn
    // unscaled.
    p.translate(c);
    p.scale(scale, scale);
    p.translate(-c);
    const KnobCentre centre = knobCentre(face);
    const QRectF box(c.x() - 0.85 * g.f / 2, c.y() - g.f / 2, 0.85 * g.f, g.f);
    const double tracking = 0.012 * g.x;
    switch (centre.kind) {
    case KnobCentre::Kind::label: {
        QColor ink = KnobColors::mint();
        if (state == GoState::rest)
            ink = KnobColors::restingGrey();
        else if (state == GoState::error)
            ink = KnobColors::alarmRed();
        // An armed label breathes with the pulse; in the other states it rests at 0.82.
        p.setOpacity(p.opacity() * (state == GoState::armed ? m.armedPulse : 0.82));
        const int lines = centre.text.contains(QLatin1Char('\n')) ? 2 : 1;
        drawFittedText(p, box, centre.text, trackedFont(QStringLiteral("Archivo-Regular"), labelPointSize(centre.text), tracking, true),
                       ink, lines, 0.4);
        break;
    }
    case KnobCentre::Kind::readout: {
        const QColor ink = argb(face.runColor);
        // Taken from the gliding progress, so the digits count along with the ring; centre.text
        // holds the percentage being glided to.
        const QString digits = QString::number(readoutPercent(m.progress));
        QFont big = trackedFont(QStringLiteral("Archivo-Light"), 38.1, 0, true);
        QFont small = trackedFont(QStringLiteral("Archivo-Light"), 18, 0, true);
        // One factor shrinks digits and sign together and never enlarges them. On a 228.8 knob the
        // box is 86.8 wide, so text 100 wide gets 0.868 and the digits go from 38.1 to about 33.1
        // points.
        const double fit = std::min(1.0, box.width() / (QFontMetricsF(big).horizontalAdvance(digits)
                                                         + QFontMetricsF(small).horizontalAdvance(QStringLiteral("%"))));
        big.setPointSizeF(38.1 * fit);
        small.setPointSizeF(18 * fit);
        // Measured again at the fitted sizes, so that the pair is centred by its final width.
        const QFontMetricsF mb(big), ms(small);
        const double wd = mb.horizontalAdvance(digits), wp = ms.horizontalAdvance(QStringLiteral("%"));
        const double left = c.x() - (wd + wp) / 2;
        // Text is drawn from its baseline; half a capital's height below the centre puts the
        // digits' middle on it.
        const double baseline = c.y() + (mb.capHeight()) / 2;
        p.setPen(ink);
        p.setFont(big);
        p.drawText(QPointF(left, baseline), digits);
        p.setFont(small);
        p.drawText(QPointF(left + wd, baseline), QStringLiteral("%"));
        break;
    }
    case KnobCentre::Kind::word: {
        const bool error = state == GoState::error;
        const QColor ink = error ? (inkOn ? KnobColors::redInk() : KnobColors::alarmRed())
                                 : (inkOn ? KnobColors::greenInk() : KnobColors::green());
        drawFittedText(p, box, centre.text, trackedFont(QStringLiteral("Archivo-Medium"), 0.095 * g.x, tracking, true), ink,
                       error ? 2 : 1, 0.4);
        break;
    }
    case KnobCentre::Kind::glyph: {
        QColor ink;
        if (state == GoState::error)
            ink = inkOn ? KnobColors::redInk() : KnobColors::alarmRed();
        else if (*centre.glyph == VerdictMark::caution)
            ink = inkOn ? KnobColors::amberInk() : KnobColors::amber();
        else
            ink = inkOn ? KnobColors::greenInk() : KnobColors::green();
        paintVerdictGlyph(p, c, g.f, *centre.glyph, ink);
        break;
    }
    }
    // Two restores for two saves: the centre's transform, then the state saved at the start, so
    // the caller's painter comes back unchanged.
    p.restore();
    p.restore();
}

// ---- the widget ----------------------------------------------------------------

double GoKnobFace::Tween::value(qint64 now) const
{
    // Past the end the exact target is returned, so a curve that has not quite settled leaves no
    // remainder. A duration of 0 also ends here, before it could be divided by.
    if (durationMs <= 0 || now >= startMs + durationMs)
        return to;
    const double t = double(now - startMs) / double(durationMs);
    double k = t;
    switch (curve) {
    case Curve::linear: break;
    case Curve::easeOut: k = easeOut(t); break;
    case Curve::easeInOut: k = easeInOut(t); break;
    // The spring takes elapsed seconds, not the fraction t; for it the duration only sets when the
    // value is cut over to the target.
    case Curve::spring: k = spring(double(now - startMs) / 1000.0, 0.18, 0.55); break;
    }
    return from + (to - from) * k;
}

bool GoKnobFace::Tween::moving(qint64 now) const { return durationMs > 0 && now < startMs + durationMs; }

GoKnobFace::GoKnobFace(QWidget* parent, app::Scheduler* scheduler)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("goKnobFace"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("GO — start the copy + verify"));
    setAccessibleName(QStringLiteral("GO"));
    setAccessibleDescription(QStringLiteral("GO — start the copy + verify"));
    // A caller may share its own scheduler; otherwise the knob makes and owns one. KnobBlink needs
    // it either way, so this comes first.
    if (!scheduler) {
        ownScheduler_ = std::make_unique<app::QtScheduler>();
        scheduler = ownScheduler_.get();
    }
    blink_ = new app::KnobBlink(*scheduler, this);
    connect(blink_, &app::KnobBlink::changed, this, [this] { update(); });
    clock_.start();
    // About 60 frames a second. The timer is not started here, but when something moves.
    frame_.setInterval(16);
    connect(&frame_, &QTimer::timeout, this, &GoKnobFace::tickAnimations);
    const KnobMotion m = KnobMotion::settled(face_);
    progress_.to = m.progress;
    ring_ = new SpeedRing(this);
    ring_->setGeometry(rect());
}

void GoKnobFace::setAnimated(bool on)
{
    animated_ = on;
    ring_->setAnimated(on);
}

void GoKnobFace::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    ring_->setGeometry(rect());
}

GoKnobFace::~GoKnobFace() = default;

// Sends a tween to a new target from where it stands now, so an interrupted one does not jump. A
// linear glide from 0.2 to 0.4 over 450 ms that is given 0.5 after 225 ms goes on from 0.3 and
// takes the full time again.
void GoKnobFace::retarget(Tween& t, double to, int ms, Tween::Curve curve)
{
    const qint64 n = now();
    const double from = t.value(n);
    if (t.to == to && !(animated_ && shown_ && t.moving(n)))
        return;
    t.from = from;
    t.to = to;
    t.startMs = n;
    // With animation off, before the first show or with no distance to cover, the duration is 0
    // and the target holds at once.
    t.durationMs = animated_ && shown_ && from != to ? ms : 0;
    t.curve = curve;
    if (t.durationMs > 0 && !frame_.isActive())
        frame_.start();
}

// Compares the new face with the old one and retargets just the tweens whose source changed. face_
// is replaced first, because updateIfMoved at the end reads it to build the new look.
void GoKnobFace::setFace(const KnobFaceValues& face)
{
    const bool stateChanged = face.state != face_.state;
    const KnobFaceValues old = face_;
    face_ = face;
    // The spring of a press runs about 0.5 s before it rests.
    if (face.pressed != old.pressed)
        retarget(press_, face.pressed ? 1 : 0, 500, Tween::Curve::spring);
    if (stateChanged)
        retarget(armedRing_, face.state == GoState::armed ? 1 : 0, 250, Tween::Curve::easeInOut);
    if (face.commitFlash != old.commitFlash)
        retarget(flash_, face.commitFlash ? 1 : 0, 280, Tween::Curve::easeOut);
    if (face.progress != old.progress)
        retarget(progress_, face.progress, 450, Tween::Curve::linear);
    // Before the first show the blink is left alone; showEvent then syncs it with whatever face is
    // current.
    if (stateChanged && shown_) {
        blink_->sync(face.state, reduceMotion_, face.oneDriveCaution);
        breathStart_ = now();
        // Leaving the breath: the label settles at full strength.
        pulseSettle_ = {};
    }
    const QString name = face.state == GoState::running ? QStringLiteral("GO, %1 percent").arg(readoutPercent(face.progress))
                                                         : knobCentre(face).text;
    // A verdict mark's label wins over the centre's text, since a glyph has no text for a screen
    // reader to speak.
    if (face.verdictMark != VerdictMark::none && (face.state == GoState::done || face.state == GoState::error))
        setAccessibleName(app::verdictMarkLabel(face.verdictMark));
    else
        setAccessibleName(name.isEmpty() ? QStringLiteral("GO") : name);
    updateIfMoved();
}

// Reduces face and motion to what can be told apart on screen. Progress is kept as whole percent,
// and the lit count beside it because the two step at different points: from 0.513 to 0.514 the
// percentage stays 51, but the ring goes from 36 to 37.
GoKnobFace::Look GoKnobFace::lookOf(const KnobMotion& m) const
{
    Look look;
    look.face = face_;
    look.face.progress = readoutPercent(face_.progress);
    look.motion = m;
    look.motion.progress = readoutPercent(m.progress);
    look.lit = litSegments(face_.state, m.progress);
    return look;
}

void GoKnobFace::updateIfMoved()
{
    // Skips the repaint if the screen already shows this look: going from 0.500 to 0.504 leaves
    // both 50 percent and 36 segments. Until a first whole paint there is nothing to compare with,
    // so it repaints.
    if (painted_ && *painted_ == lookOf(motion()))
        return;
    update();
}

void GoKnobFace::setLookOptions(const KnobLookOptions& options)
{
    options_ = options;
    // Repaints without comparing, as the options are not among the things lookOf records.
    update();
}

void GoKnobFace::setReduceMotion(bool on)
{
    if (reduceMotion_ == on)
        return;
    reduceMotion_ = on;
    if (shown_)
        blink_->sync(face_.state, reduceMotion_, face_.oneDriveCaution);
    update();
}

// Samples all tweens at one moment, so the parts of a frame belong together.
KnobMotion GoKnobFace::motion() const
{
    const qint64 n = now();
    KnobMotion m;
    m.blinkOpacity = blink_->blinkOpacity();
    m.ringJoinsBlink = blink_->ringJoinsBlink();
    m.cautionLit = blink_->cautionLit();
    m.press = press_.value(n);
    m.armedRing = armedRing_.value(n);
    m.commitFlash = flash_.value(n);
    m.progress = progress_.value(n);
    m.armedPulse = 1;
    if (face_.state == GoState::armed && blink_->breathing() && animated_) {
        // Ease-in-out from 1 to 0.78 over 1.1 s and back, for ever.
        const double period = 1100;
        // Position within a there-and-back cycle of 2200 ms. At 550 ms and at 1650 ms half is 0.5
        // alike, so the way back mirrors the way out.
        const double t = std::fmod(double(n - breathStart_), 2 * period);
        const double half = t < period ? t / period : 2 - t / period;
        m.armedPulse = 1 - 0.22 * easeInOut(half);
    }
    return m;
}

void GoKnobFace::tickAnimations()
{
    const qint64 n = now();
    const bool breathing = face_.state == GoState::armed && blink_->breathing() && animated_;
    // The timer stops once nothing moves, yet the update check below still runs on that last tick
    // and brings the end values to the screen.
    if (!breathing && !press_.moving(n) && !armedRing_.moving(n) && !flash_.moving(n) && !progress_.moving(n))
        frame_.stop();
    updateIfMoved();
}

void GoKnobFace::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The rest is for the first show only; shown_ then stays set and later changes are handled by
    // setFace and setReduceMotion.
    if (shown_)
        return;
    shown_ = true;
    blink_->sync(face_.state, reduceMotion_, face_.oneDriveCaution);
    breathStart_ = now();
    if (face_.state == GoState::armed && animated_ && !reduceMotion_)
        frame_.start();
}

void GoKnobFace::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    // The breath can begin without any tween being started, so a paint that finds it under way
    // makes sure the frame timer runs.
    if (face_.state == GoState::armed && blink_->breathing() && animated_ && !frame_.isActive())
        frame_.start();
    const KnobMotion m = motion();
    paintGoKnob(p, rect(), face_, m, options_, &cache_);
    // A part repainted (under the speed ring) leaves the rest as it was. The
    // deck's header cuts the knob at its lower edge: the knob is whole on
    // screen once all of what shows of it is painted.
    if ((visibleRegion() - e->region()).isEmpty())
        painted_ = lookOf(m);
    // A click also gives focus, but the ring is kept for focus that came another way, such as Tab.
    if (hasFocus() && focusReason_ != Qt::MouseFocusReason) {
        // Keyboard focus: a quiet ring just inside the knob's edge.
        // A picture of it, once per size: stroked afresh, the ring's rows are
        // blended in slices on Qt's pool, and each key that moves the focus
        // would wait for that pool on a busy machine.
        const QRectF sq = knobSquare(rect());
        p.setRenderHint(QPainter::Antialiasing);
        look::LaidDown::paint(p, sq, look::LaidDown::keyOf(QByteArrayLiteral("go knob focus ring")), [&sq](QPainter& q) {
            q.setBrush(Qt::NoBrush);
            q.setPen(QPen(rgb(255, 255, 255, 0.45), 1.5));
            q.drawEllipse(sq.adjusted(2.5, 2.5, -2.5, -2.5));
        });
    }
}

void GoKnobFace::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    focusReason_ = e->reason();
    update();
}

// Maps a widget point to a knob of side 228.8 with its origin at the square's top left. On a knob
// 114.4 wide the factor is 2, so its centre comes out as (114.4, 114.4). Points beside the square
// fall outside 0 to 228.8.
QPointF GoKnobFace::knobPoint(QPointF w) const
{
    const QRectF sq = knobSquare(rect());
    const double k = sq.width() > 0 ? deckSide / sq.width() : 1;
    return (w - sq.topLeft()) * k;
}

void GoKnobFace::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    mouseDown_ = true;
    emit pressBegan(knobPoint(e->position()));
}

void GoKnobFace::mouseMoveEvent(QMouseEvent* e) { QWidget::mouseMoveEvent(e); }

void GoKnobFace::mouseReleaseEvent(QMouseEvent* e)
{
    // A release counts only after a press that is still open; one cancelled by losing focus has
    // cleared mouseDown_ and gives no pressEnded.
    if (e->button() != Qt::LeftButton || !mouseDown_)
        return QWidget::mouseReleaseEvent(e);
    mouseDown_ = false;
    emit pressEnded(knobPoint(e->position()));
}

void GoKnobFace::keyPressEvent(QKeyEvent* e)
{
    // Auto-repeat is left out, so holding a key down activates once.
    if (!e->isAutoRepeat() && (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        emit activated();
        return;
    }
    QWidget::keyPressEvent(e);
}

void GoKnobFace::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    update();
    // Losing focus to a popup keeps the press open. Otherwise the flag is cleared before the
    // signal, so each press ends in either pressEnded or pressCancelled, not both.
    if (mouseDown_ && e->reason() != Qt::PopupFocusReason) {
        mouseDown_ = false;
        emit pressCancelled();
    }
}

namespace {
SpeedRingValues ringValues(const app::KnobInputs& in)
{
    SpeedRingValues v;
    v.fullScale = in.ringFullScale;
    // With no ring reading, the other members keep their defaults and just the full scale is
    // passed on.
    if (in.ring) {
        v.mbs = in.ring->mbs;
        v.color = argb(in.ring->color);
        v.range = in.ring->range;
        v.live = in.ring->live;
    }
    return v;
}
} // namespace

// Copies the current face and ring first, since faceChanged reports later changes only. The face
// is the connection's context, so the lambda stops with it. Call this once per pair: a second call
// would connect everything again and deliver each press twice.
void GoKnobFace::connectTo(GoKnobFace* face, app::KnobController* controller)
{
    face->setFace(controller->face());
    face->ring_->setValues(ringValues(controller->inputs()));
    connect(controller, &app::KnobController::faceChanged, face, [face, controller] {
        face->setFace(controller->face());
        face->ring_->setValues(ringValues(controller->inputs()));
    });
    connect(face, &GoKnobFace::pressBegan, controller, &app::KnobController::pressBegan);
    connect(face, &GoKnobFace::pressEnded, controller, &app::KnobController::pressEnded);
    connect(face, &GoKnobFace::pressCancelled, controller, &app::KnobController::pressCancelled);
    connect(face, &GoKnobFace::activated, controller, &app::KnobController::activate);
}

} // namespace tolvane::ui
