/*
 * Draws the renamer's pills and the small controls around them, and turns presses on those
 * controls into signals. The paint functions take a rectangle, a state and a saturation and keep
 * nothing between calls; the lay functions draw the same faces through LaidDown, under a key made
 * of what the face depends on. The widgets hold a look that is set from outside and repaint when
 * it changes. None of them edits the naming itself: a stepper, chip or word field emits a signal,
 * or starts a drag with a text payload, and its owner acts on that.
 */
#include "ui/renamer/RenamerParts.h"

#include "app/renamer/PillPayload.h"
#include "look/Eased.h"
#include "look/Glass.h"
#include "look/LaidDown.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "look/SpineButton.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainterPath>

#include <cmath>

namespace tolvane::ui::renamer {

using namespace tolvane::look;

namespace {

QPainterPath rr(const QRectF& r, double radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// Tracking is in pixels added after each character, so metrics taken from this font already count
// it.
QFont trackedFont(const QString& faceName, double size, double tracking)
{
    QFont f = bundledFont(faceName, size);
    if (tracking != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

void drawCentred(QPainter& p, const QRectF& r, const QString& text)
{
    p.drawText(r, Qt::AlignCenter, text);
}

} // namespace

// Mixes each channel between the colour and its qGray value and keeps alpha. For (200, 100, 0) the
// grey is 118, so a saturation of 0.5 gives about (159, 109, 59). A saturation of 1 or more
// returns the colour untouched, and one below 0 counts as 0.
QColor greyed(const QColor& color, double saturation)
{
    if (saturation >= 1)
        return color;
    const int grey = qGray(color.rgb());
    const QColor g(grey, grey, grey, color.alpha());
    const double s = std::clamp(saturation, 0.0, 1.0);
    return QColor::fromRgbF(float(g.redF() + (color.redF() - g.redF()) * s),
                            float(g.greenF() + (color.greenF() - g.greenF()) * s),
                            float(g.blueF() + (color.blueF() - g.blueF()) * s), color.alphaF());
}

QFont pillFont()
{
    return trackedFont(QStringLiteral("Archivo-Regular"), 13, 1);
}

void paintBrushedChip(QPainter& p, const QRectF& r, double radius)
{
    Glass::panelFace(p, r, radius);
    // Over the panel face goes a wash from top to bottom: white at alpha 12 of 255 fades out by
    // the middle, then black grows to alpha 33 at the lower edge.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(255, 255, 255, int(0.05 * 255)));
    g.setColorAt(0.5, Qt::transparent);
    g.setColorAt(1, QColor(0, 0, 0, int(0.13 * 255)));
    p.fillPath(rr(r, radius), g);
}

void paintGrabDots(QPainter& p, QPointF topLeft, bool lit, const QColor& accent, bool glows, double saturation)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Two dots and one gap make 6.0 across, three dots and two gaps make 9.8 down. The faces build
    // on both numbers: they start the dots 4.9 above their centre line, and tokenFaceWidth counts
    // the 6.0.
    const double d = 2.2, gap = 1.6;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 2; ++col) {
            const QRectF dot(topLeft.x() + col * (d + gap), topLeft.y() + row * (d + gap), d, d);
            // Unlit dots are white at alpha 107 whatever accent, glow or saturation was passed;
            // those three count for lit dots alone.
            if (!lit) {
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(255, 255, 255, int(0.42 * 255)));
                p.drawEllipse(dot);
                continue;
            }
            const QColor a = greyed(accent, saturation);
            if (glows) {
                QColor halo = a;
                halo.setAlphaF(0.35f);
                p.setPen(Qt::NoPen);
                p.setBrush(halo);
                p.drawEllipse(dot.adjusted(-1.2, -1.2, 1.2, 1.2));
            }
            p.setBrush(a);
            p.setPen(glows ? QPen(QColor(255, 255, 255, int(0.35 * 255)), 0.4) : Qt::NoPen);
            p.drawEllipse(glows ? dot.adjusted(0.2, 0.2, -0.2, -0.2) : dot);
        }
    }
    p.restore();
}

void paintSeparatorFace(QPainter& p, const QRectF& r, const QString& text, bool renameOn, double saturation)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = rr(r, 8);
    // The lit tab is a square-cornered fill 20 wide, and this clip is what rounds its two outer
    // corners. It is lifted before the strokes, which are given the radius themselves.
    p.setClipPath(shape);
    paintBrushedChip(p, r, 8);
    if (renameOn)
        p.fillRect(QRectF(r.left(), r.top(), 20, r.height()), greyed(Palette::ember(), saturation));
    p.setClipping(false);
    Glass::insideStroke(p, r, 8, renameOn ? 1.25 : 1,
                        renameOn ? greyed(Palette::ember(), saturation) : QColor(Palette::hair()));
    // The gradient ends at half height and stays clear below, so this thin second line brightens
    // just the upper half of the edge.
    QLinearGradient sheen(r.topLeft(), QPointF(r.left(), r.center().y()));
    sheen.setColorAt(0, QColor(255, 255, 255, int(0.22 * 255)));
    sheen.setColorAt(1, Qt::transparent);
    Glass::insideStroke(p, r, 8, 0.5, sheen);
    paintGrabDots(p, QPointF(r.left() + 7, r.center().y() - 4.9), renameOn,
                  renameOn ? Palette::slate() : Palette::ember(), !renameOn, saturation);
    p.setFont(bundledFont(QStringLiteral("Archivo-Regular"), 13));
    p.setPen(renameOn ? QColor(Palette::ink()) : QColor(Palette::inkDim()));
    // The text is centred in what the tab leaves: in a face 54 wide, the 34 to the right of it.
    drawCentred(p, QRectF(r.left() + 20, r.top(), r.width() - 20, r.height()), text);
    p.restore();
}

namespace {

// The face's picture is made at its place within a pixel: one picture serves
// the face wherever the row scrolls or moves it by whole pixels.
void layFace(QPainter& p, const QRectF& r, const QByteArray& key,
             const std::function<void(QPainter&, const QRectF&)>& draw)
{
    // Where the painter does not suit a laid picture the face is drawn straight onto it, by the
    // same draw function.
    if (!LaidDown::fits(p)) {
        draw(p, r);
        return;
    }
    // Floor, not truncation, keeps the remainder between 0 and 1 even left of the origin: a face
    // at 103.25 is shifted by 103 and one at -0.75 by -1, and both lie at 0.25 within their pixel.
    const QPointF whole(std::floor(r.left()), std::floor(r.top()));
    const QRectF within = r.translated(-whole);
    p.save();
    p.translate(whole);
    LaidDown::paint(p, within, key, [&](QPainter& q) { draw(q, within); });
    p.restore();
}

} // namespace

// The key must name whatever changes the look of the face. An input added to paintSeparatorFace
// but left out here would let a picture made for one state be shown for another; the same holds
// for layTokenFace.
void laySeparatorFace(QPainter& p, const QRectF& r, const QString& text, bool renameOn, double saturation)
{
    layFace(p, r, LaidDown::keyOf(QByteArrayLiteral("renamer separator"), text, renameOn, saturation),
            [&](QPainter& q, const QRectF& at) { paintSeparatorFace(q, at, text, renameOn, saturation); });
}

// Lead-in 7, dots 6, gap 14, the label, then 14 at the end, rounded up: a label 52.3 wide gives
// 93.3, so 94. The first three make the 27 at which paintTokenFace starts the label, so the two
// must change together, as must the font.
double tokenFaceWidth(const QString& label)
{
    const QFontMetricsF m(pillFont());
    return std::ceil(7 + 6.0 + 14 + m.horizontalAdvance(label) + 14);
}

void paintTokenFace(QPainter& p, const QRectF& r, const TokenFace& f, double saturation)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Opacity is multiplied, not set, so a face drawn by a painter already at 0.5 comes out at
    // 0.175. The restore at the end puts the painter's own value back.
    if (f.cameraWanting)
        p.setOpacity(p.opacity() * 0.35);
    const QColor steel = greyed(Palette::steelBlue(), saturation);
    const QPainterPath shape = rr(r, 8);
    p.setClipPath(shape);
    paintBrushedChip(p, r, 8);
    if (f.lit)
        p.fillRect(QRectF(r.left(), r.top(), 20, r.height()), steel);
    p.setClipping(false);
    if (f.lit) {
        // The soft ring, 4 wide at a tenth of full strength, goes down first, so that the 1.25
        // line lies on top of it along the same edge.
        QColor halo = steel;
        halo.setAlphaF(0.1f);
        Glass::insideStroke(p, r, 8, 4, halo);
        Glass::insideStroke(p, r, 8, 1.25, steel);
    }
    const QColor accent = f.lit ? Palette::slate() : (f.renameOn ? Palette::steelBlue() : QColor(Palette::inkFaint()));
    paintGrabDots(p, QPointF(r.left() + 7, r.center().y() - 4.9), f.lit, accent, !f.lit, saturation);
    p.setFont(pillFont());
    p.setPen(f.lit ? steel : QColor(Palette::inkDim()));
    p.drawText(QRectF(r.left() + 7 + 6 + 14, r.top(), r.width() - 27, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
               f.label);
    if (!f.tag.isEmpty()) {
        QFont tagFont = trackedFont(QStringLiteral("Archivo-Bold"), 8, 0.5);
        const QFontMetricsF m(tagFont);
        // The badge sits flush in the top right corner and grows leftwards: a tag 20 wide gets a
        // badge 28 wide, with 4 on either side of the text.
        const QRectF badge(r.right() - m.horizontalAdvance(f.tag) - 8, r.top(), m.horizontalAdvance(f.tag) + 8,
                           m.height() + 3);
        QPainterPath ground;
        ground.addRoundedRect(badge, 5, 5);
        const QColor fill = f.tagCaution ? Palette::ember() : (f.renameOn ? steel : QColor(Palette::inkFaint()));
        p.fillPath(ground, fill);
        p.setFont(tagFont);
        p.setPen(QColor(0, 0, 0, int(0.85 * 255)));
        p.drawText(badge, Qt::AlignCenter, f.tag);
    }
    p.restore();
}

void layTokenFace(QPainter& p, const QRectF& r, const TokenFace& f, double saturation)
{
    layFace(p, r,
            LaidDown::keyOf(QByteArrayLiteral("renamer token"), f.label, f.lit, f.renameOn, f.cameraWanting, f.tag,
                            f.tagCaution, saturation),
            [&](QPainter& q, const QRectF& at) { paintTokenFace(q, at, f, saturation); });
}

// ---- HoverJiggle -------------------------------------------------------------------------

HoverJiggle::HoverJiggle(QWidget* target, double degrees)
    : QObject(target)
    , target_(target)
    , degrees_(degrees)
{
    anim_.setDuration(120);
    anim_.setEasingCurve(QEasingCurve::InOutQuad);
    // Each step stores the angle and asks the target for a repaint; the rocking shows only if the
    // target's paint code calls apply.
    QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        angle_ = v.toDouble();
        target_->update();
    });
}

// Both directions share one animation, so each sets its keys, curve, duration and loop count
// afresh. The angle in degrees_ is read here, which means a change made by setDegrees shows from
// the next time the pointer enters.
void HoverJiggle::setHovering(bool hovering)
{
    anim_.stop();
    if (hovering) {
        // Out to the angle and back in 0.12 s each way, for as long as the
        // pointer stays.
        anim_.setKeyValues({{0.0, 0.0}, {0.5, degrees_}, {1.0, 0.0}});
        anim_.setEasingCurve(QEasingCurve::Linear);
        anim_.setDuration(240);
        anim_.setLoopCount(-1);
    } else {
        // Starts from the angle reached so far, so the drawing does not jump when the pointer
        // leaves. At 1.8 degrees, leaving 60 ms into a swing means easing from 0.9 back to 0.
        // Replacing the whole key list also drops the middle key of the swing.
        anim_.setKeyValues({{0.0, angle_}, {1.0, 0.0}});
        anim_.setEasingCurve(QEasingCurve::OutQuad);
        anim_.setDuration(120);
        anim_.setLoopCount(1);
    }
    anim_.start();
}

void HoverJiggle::apply(QPainter& p, const QRectF& r) const
{
    if (angle_ == 0)
        return;
    // Moving the origin to the centre and back keeps that point still while the rest turns. The
    // painter stays rotated afterwards, so a caller that goes on to draw something upright must
    // save and restore around this.
    p.translate(r.center());
    p.rotate(angle_);
    p.translate(-r.center());
}

// ---- MatrixStepper -----------------------------------------------------------------------

MatrixStepper::MatrixStepper(const QString& label, QWidget* parent)
    : QWidget(parent)
    , label_(label)
{
    // The fixed size is assumed further down: paintEvent uses 42 as the height, and the keys are
    // 32 wide at either end.
    setFixedSize(128, 42);
    setAccessibleName(label);
    press_ = new Eased(PressResponse::milliseconds, Eased::easeOut(), [this] { update(); }, this);
}

void MatrixStepper::setValue(const QString& value)
{
    // Owners may set the value on each refresh; an unchanged one costs no repaint.
    if (value == value_)
        return;
    value_ = value;
    update();
}

void MatrixStepper::setSaturation(double s)
{
    saturation_ = s;
    update();
}

// Gives the step's direction, or 0 over the value. At a width of 128, x below 32 is minus and x
// from 96 up is plus. Height is not looked at, so callers that care must test it themselves.
int MatrixStepper::keyAt(QPointF pos) const
{
    if (pos.x() < 32)
        return -1;
    if (pos.x() >= width() - 32)
        return +1;
    return 0;
}

void MatrixStepper::mousePressEvent(QMouseEvent* e)
{
    pressed_ = keyAt(e->position());
    if (pressed_ != 0) {
        // pressed_ is cleared on release, but the key still has to be drawn while it rises, so its
        // identity is kept separately until another key is pressed.
        shownPressed_ = pressed_;
        press_->setTarget(1);
    }
    update();
}

// A step counts if the pointer is let go over the key it went down on, so sliding off cancels it.
// The rect test catches a release above or below, which keyAt would still assign to a key. The
// signal comes last, when the stepper's own state is already back at rest.
void MatrixStepper::mouseReleaseEvent(QMouseEvent* e)
{
    const int key = pressed_;
    pressed_ = 0;
    press_->setTarget(0);
    update();
    if (key == 0 || keyAt(e->position()) != key || !rect().contains(e->position().toPoint()))
        return;
    if (key < 0)
        emit minus();
    else
        emit plus();
}

void MatrixStepper::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // On the recessed surface, never focused.
    Glass::wellGround(p, r, 8);
    // The hairlines fall at x 32 and 95, just inside the value's area, which leaves 62 between
    // them for the text.
    p.fillRect(QRectF(32, 0, 1, 42), QColor(Palette::hair()));
    p.fillRect(QRectF(width() - 33, 0, 1, 42), QColor(Palette::hair()));
    // Each key's label sinks and darkens while it is pressed.
    const auto label = [&](const QRectF& box, const QString& text, int key) {
        // One press value serves both labels; the comparison gives it to the pressed key and holds
        // the other at 0.
        PressResponse::paint(p, box, key == shownPressed_ ? press_->value() : 0, [&](QPainter& q) {
            q.setFont(bundledFont(QStringLiteral("Archivo-Medium"), 16));
            q.setPen(greyed(Palette::inkDim(), saturation_));
            q.drawText(box, Qt::AlignCenter, text);
        });
    };
    label(QRectF(0, 0, 32, 42), QStringLiteral("\u2212"), -1);
    label(QRectF(width() - 32, 0, 32, 42), QStringLiteral("+"), +1);
    Glass::insetEdge(p, r, 8);
    p.setFont(bundledFont(QStringLiteral("Archivo-Medium"), 13));
    p.setPen(greyed(Palette::ink(), saturation_));
    p.drawText(QRectF(33, 0, width() - 66, 42), Qt::AlignCenter, value_);
}

// ---- TrayChip ------------------------------------------------------------------------------

TrayChip::TrayChip(Kind kind, QString text, QWidget* parent)
    : QWidget(parent)
    , kind_(kind)
    , text_(std::move(text))
    , jiggle_(this, 1.8)
{
    // Size, tooltip and accessible name are taken once, from the kind and text, which stay the
    // same for the chip's life.
    setFixedSize(sizeHint());
    setToolTip(kind_ == Kind::separator ? QStringLiteral("Click to add · or drag into the sentence")
                                        : QStringLiteral("Drag into the sentence · click to discard"));
    setAccessibleName(payloadText());
}

// The prefix keeps the kinds apart when their texts are equal: a separator "-" travels as "SEP:-",
// a typed word "-" as "CUSTOM:-".
QString TrayChip::payloadText() const
{
    return (kind_ == Kind::separator ? QStringLiteral("SEP:") : QStringLiteral("CUSTOM:")) + text_;
}

QSize TrayChip::sizeHint() const
{
    if (kind_ == Kind::separator)
        return {54, 42};
    // Has to be the font paintEvent uses, tracking included, or the width would not follow the
    // drawn word. A word 40.2 wide gives 63.2, so 64.
    const QFontMetricsF m(trackedFont(QStringLiteral("Archivo-Medium"), 13, 1));
    return {int(std::ceil(9 + m.horizontalAdvance(text_) + 14)), 42};
}

void TrayChip::setRenameOn(bool on, double saturation)
{
    renameOn_ = on;
    saturation_ = saturation;
    update();
}

void TrayChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    jiggle_.apply(p, r);
    if (kind_ == Kind::separator) {
        paintSeparatorFace(p, r, text_, renameOn_, saturation_);
        return;
    }
    // A word waiting to be placed stands on the plain key body.
    keyPlate(p, r, 8);
    Glass::insideStroke(p, r, 8, 1, QColor(Palette::hair()));
    p.setFont(trackedFont(QStringLiteral("Archivo-Medium"), 13, 1));
    p.setPen(renameOn_ ? greyed(readableInk(Palette::signalCyan()), saturation_) : QColor(Palette::inkDim()));
    p.drawText(r.adjusted(9, 0, -14, 0), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

void TrayChip::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        pressAt_ = e->position();
}

void TrayChip::mouseMoveEvent(QMouseEvent* e)
{
    // The distance is the sum of both axes: a move of 3 and 2 is still a click, one of 4 and 2
    // begins a drag.
    if (!pressAt_ || (e->position() - *pressAt_).manhattanLength() < 6)
        return;
    // Forgetting the press before the drag runs means later moves cannot start a second one, and a
    // release that follows is not taken as a click.
    pressAt_.reset();
    // The item is made as the drag begins; the platform draws the chip.
    auto* drag = new QDrag(this);
    // QDrag takes ownership of the mime data, hence the release from the smart pointer.
    drag->setMimeData(app::renamer::PillPayload::makeMimeData(payloadText()).release());
    // The picture is the chip as it looks now, tilt included. The hot spot is in the chip's own
    // coordinates, so the picture stays under the pointer where it was grabbed.
    drag->setPixmap(grab());
    drag->setHotSpot(e->position().toPoint());
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void TrayChip::mouseReleaseEvent(QMouseEvent* e)
{
    if (pressAt_ && rect().contains(e->position().toPoint())) {
        // Cleared before the signal, so the chip is done with its own state by the time a handler
        // reacts to the click.
        pressAt_.reset();
        emit clicked();
        return;
    }
    pressAt_.reset();
}

void TrayChip::enterEvent(QEnterEvent*)
{
    jiggle_.setHovering(true);
}

void TrayChip::leaveEvent(QEvent*)
{
    jiggle_.setHovering(false);
}

// ---- CustomWordField -----------------------------------------------------------------------

namespace {

// A plus sign that reports through a plain function instead of a signal. Its colour is asked for
// at each paint, so it follows the field's state without being told.
class PlusGlyph : public QWidget {
public:
    PlusGlyph(std::function<QColor()> ink, QWidget* parent)
        : QWidget(parent)
        , ink_(std::move(ink))
    {
        setFixedSize(14, 42);
        setCursor(Qt::PointingHandCursor);
    }
    std::function<void()> clicked;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ink_(), 2, Qt::SolidLine, Qt::RoundCap));
        // The floating-point centre is (7, 21); an integer rectangle's would be (6, 20) and set
        // the cross off centre.
        const QPointF c = QRectF(rect()).center();
        p.drawLine(c + QPointF(-4.5, 0), c + QPointF(4.5, 0));
        p.drawLine(c + QPointF(0, -4.5), c + QPointF(0, 4.5));
    }
    // Presses are not handled here, so they pass on to CustomWordField, which gives the line edit
    // the focus.
    void mouseReleaseEvent(QMouseEvent*) override
    {
        if (clicked)
            clicked();
    }

private:
    std::function<QColor()> ink_;
};

} // namespace

CustomWordField::CustomWordField(QWidget* parent)
    : QWidget(parent)
{
    setMinimumWidth(84);
    setFixedHeight(42);
    setToolTip(QStringLiteral("Type your own word and press Return — it lands in the tray to drag in"));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(9, 0, 14, 0);
    h->setSpacing(6);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("customWord"));
    edit_->setPlaceholderText(QStringLiteral("Custom text"));
    edit_->setFrame(false);
    edit_->setFont(bundledFont(QStringLiteral("Archivo-Medium"), 13));
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    auto* plus = new PlusGlyph(
        [this] { return committable_ ? greyed(Palette::ember(), saturation_) : QColor(Palette::inkFaint()); }, this);
    plus->clicked = [this] { emit commit(); };
    plus_ = plus;
    h->addWidget(edit_, 1);
    h->addWidget(plus_);
    // Return and the plus glyph lead to the same signal. The field does not judge or clear the
    // text; the owner does that when it hears the signal.
    connect(edit_, &QLineEdit::returnPressed, this, &CustomWordField::commit);
    // Needs the line edit and the glyph to exist, so it comes last.
    setLook(true, false, 1);
}

void CustomWordField::setLook(bool renameOn, bool committable, double saturation)
{
    renameOn_ = renameOn;
    committable_ = committable;
    saturation_ = saturation;
    const QColor ink = renameOn ? greyed(readableInk(Palette::signalCyan()), saturation) : QColor(Palette::inkDim());
    // The style sheet sets the colour of typed text, and the palette below that of the
    // placeholder.
    edit_->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;color:%1;}").arg(ink.name()));
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::PlaceholderText, QColor(Palette::inkLabel()));
    edit_->setPalette(pal);
    plus_->update();
    update();
}

void CustomWordField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // On the recessed surface, never focused.
    Glass::wellGround(p, QRectF(rect()), 8);
    Glass::insetEdge(p, QRectF(rect()), 8);
}

// Catches presses on the margins around the line edit, so the whole recessed area acts as the
// field.
void CustomWordField::mousePressEvent(QMouseEvent*)
{
    edit_->setFocus(Qt::MouseFocusReason);
}

} // namespace tolvane::ui::renamer
