#include "look/SpineButton.h"
#include "look/LaidDown.h"
#include <cmath>
#include "app/shell/HoverCards.h"
#include "app/base/Ports.h"
#include "app/base/QtPorts.h"
#include "look/Eased.h"
#include "look/HoverCardLayer.h"
#include "look/Glass.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "look/Symbols.h"
#include <QEvent>
#include <QMouseEvent>
#include <QPainterPath>

namespace tolvane::look {

namespace {
// Space between the symbol and the title, and the label row's padding at
// each end.
constexpr double symbolGap = 7;
constexpr double rowPadding = 8;

app::Scheduler& qtTimers()
{
    static app::QtScheduler timers;
    return timers;
}
} // namespace

SpineButton::SpineButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent), onColor_(Palette::signalGreen()) {
    depth_ = new Eased(PressResponse::milliseconds, Eased::easeOut(), [this] { update(); }, this);
    fade_ = new Eased(150, Eased::easeInOut(), [this] { update(); }, this);
    fade_->setTarget(1, false);
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(height_);
    setMinimumWidth(60);
}

SpineButton::~SpineButton() = default;

void SpineButton::setKeyHeight(int h) {
    height_ = h;
    setFixedHeight(h);
}

void SpineButton::setOn(bool on)
{
    if (on == isOn_)
        return;
    const QByteArray before = lookKey();
    const Look was = look();
    const QColor ink = labelInk();
    isOn_ = on;
    if (before != lookKey() || ink != labelInk()) {
        fadeFromKey_ = before;
        fadeFromLook_ = was;
        fadeFromInk_ = ink;
        fade_->setTarget(0, false);
        fade_->setTarget(1, isVisible());
    }
    update();
}

void SpineButton::setSymbol(const QString& name, double pointSize)
{
    if (name == symbol_ && pointSize == symbolSize_)
        return;
    symbol_ = name;
    symbolSize_ = pointSize;
    update();
}

bool SpineButton::symbolShown() const
{
    if (symbol_.isEmpty() || !Symbols::has(symbol_))
        return false;
    // Only the width is measured: symbol, gap, title and the padding.
    const QFontMetricsF fm(labelFont());
    const double row = Symbols::width(symbol_, pt(symbolSize_)) + pt(symbolGap) + fm.horizontalAdvance(text().toUpper())
                       + 2 * pt(rowPadding);
    return row <= width();
}

void SpineButton::setOnHold(std::function<void()> onHold, app::Scheduler* scheduler)
{
    onHold_ = std::move(onHold);
    holdScheduler_ = scheduler;
    if (!onHold_) {
        // Back to a plain button: a press under way is forgotten.
        holdCheck_.reset();
        pressing_ = false;
        holdFired_ = false;
    }
}

double SpineButton::pressDepth() const { return depth_->value(); }
bool SpineButton::moving() const { return depth_->moving() || fade_->moving(); }

QSize SpineButton::sizeHint() const { return QSize(int(std::lround(pt(128))), int(std::lround(pt(height_)))); }

QFont SpineButton::labelFont() {
    QFont font = bundledFont(archivoFaceName(Weight::regular), 13);
    font.setLetterSpacing(QFont::AbsoluteSpacing, pt(1));
    return font;
}

SpineButton::Look SpineButton::look() const {
    if (open_ || (isOn_ && !led_))
        return Look::fill;
    if (isOn_ && led_ && isEnabled())
        return Look::litGlass;
    return Look::glass;
}

QColor SpineButton::lampTint() const {
    if (!led_)
        return Qt::white;
    if (lampColor_) return *lampColor_;
    if (labelTint_) return *labelTint_;
    if (bodyTint_) return *bodyTint_;
    return Qt::white;
}

QColor SpineButton::litInk() const {
    if (faceColor_ && *faceColor_ == Palette::steelBlue())
        return Palette::steelBlue();
    return hslAdjusted(faceColor_ ? *faceColor_ : readableInk(lampTint()), 0.05, 0.62);
}

QColor SpineButton::labelInk() const {
    const bool disabled = !isEnabled();
    if (disabled && fadesWhenDisabled_) {
        QColor faded = Palette::ink();
        faded.setAlphaF(0.3);
        return faded;
    }
    if (open_ || (isOn_ && !led_))
        return Palette::slate();
    if (isOn_ && led_)
        return disabled ? QColor(Palette::ink()) : litInk();
    if (led_)
        return Palette::ink();
    if (bodyTint_)
        return disabled ? QColor(Palette::ink()) : Palette::ember();
    if (disabled)
        return Palette::ink();
    if (hovering_ && hoverLabelTint_)
        return *hoverLabelTint_;
    return labelTint_ ? *labelTint_ : QColor(Palette::ink());
}

void SpineButton::setHelp(const QString& help) {
    changeTo(help_, help);
}

bool SpineButton::event(QEvent* e) {
    // The tooltip stands in only where no deck shows cards.
    if (e->type() == QEvent::ToolTip && (help_.isEmpty() || HoverCardLayer::hostOf(this))) {
        e->ignore();
        return true;
    }
    if (e->type() == QEvent::ToolTip) {
        setToolTip(help_);
    }
    // A disabled key forgets a press under way: its release performs nothing.
    if (e->type() == QEvent::EnabledChange && !isEnabled() && pressing_) {
        pressing_ = false;
        holdCheck_.reset();
        depth_->setTarget(0, false);
    }
    const bool handled = QAbstractButton::event(e);
    // A plain key sinks while the button is down, however it went down or
    // came up (a press let go away from it comes up without a release).
    if (depth_ && !holds() && e->type() != QEvent::Paint)
        depth_->setTarget(isDown() ? 1 : 0);
    return handled;
}

void SpineButton::mousePressEvent(QMouseEvent* e) {
    if (HoverCardLayer::hostOf(this))
        app::HoverCards::shared().hide(); // pressing the key withdraws its card at once
    if (!holds()) {
        QAbstractButton::mousePressEvent(e);
        return;
    }
    e->accept();
    if (e->button() != Qt::LeftButton || !isEnabled() || pressing_)
        return;
    // The touch-down: the key sinks, and the hold is looked at 0.45 s on,
    // for this press only.
    pressing_ = true;
    holdFired_ = false;
    const quint64 press = ++press_;
    depth_->setTarget(1);
    app::Scheduler& timers = holdScheduler_ ? *holdScheduler_ : qtTimers();
    holdCheck_ = timers.after(holdMs, [this, press] { holdCheck(press); });
}

void SpineButton::holdCheck(quint64 press)
{
    if (!pressing_ || press != press_ || holdFired_)
        return;
    holdFired_ = true;
    // Linux desktops give a program no haptic tick to play here.
    if (onHold_) {
        const auto hold = onHold_;
        hold();
    }
}

void SpineButton::mouseReleaseEvent(QMouseEvent* e) {
    if (!holds()) {
        QAbstractButton::mouseReleaseEvent(e);
        return;
    }
    e->accept();
    if (e->button() != Qt::LeftButton)
        return;
    const bool was = pressing_;
    pressing_ = false;
    // The key springs back at once; where the pointer is let go does not matter.
    depth_->setTarget(0, false);
    if (isEnabled() && was && !holdFired_)
        emit clicked(false);
}

void SpineButton::mouseMoveEvent(QMouseEvent* e) {
    // A hold key's press stays one press wherever the pointer goes.
    if (holds()) {
        e->accept();
        return;
    }
    QAbstractButton::mouseMoveEvent(e);
}

void SpineButton::enterEvent(QEnterEvent* e) {
    hovering_ = true;
    if (QWidget* deck = HoverCardLayer::hostOf(this); deck && !help_.isEmpty())
        app::HoverCards::shared().show(text(), help_, QRectF(mapTo(deck, QPoint(0, 0)), QSizeF(size())));
    update();
    QAbstractButton::enterEvent(e);
}

void SpineButton::leaveEvent(QEvent* e) {
    hovering_ = false;
    if (HoverCardLayer::hostOf(this))
        app::HoverCards::shared().hide();
    update();
    QAbstractButton::leaveEvent(e);
}

QByteArray SpineButton::lookKey() const
{
    return LaidDown::keyOf(qint8('k'), int(look()), onColor_, litInk(), QColor(Palette::hair()));
}

void SpineButton::paintBody(QPainter& p, const QRectF& whole, const QByteArray& key, Look look)
{
    const QRectF face = whole.adjusted(1, 1, -1, -1);
    QPainterPath facePath;
    facePath.addRoundedRect(face, 7, 7);
    // The key's body is one picture per look and size: the keys sit beside
    // the knob and redraw with it many times a second while a run goes.
    LaidDown::paint(p, whole, key, [&](QPainter& q) {
        switch (look) {
        case Look::fill:
            q.fillPath(facePath, onColor_);
            q.fillPath(facePath, Glass::sheen(face, 0.15, 0.08));
            Glass::insideStroke(q, face, 7, 1, Glass::rim(face, 0.3, 0.34));
            break;
        case Look::glass:
        case Look::litGlass: {
            Glass::panelFace(q, face, 8);
            QLinearGradient g(face.topLeft(), face.bottomLeft());
            g.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.05f));
            g.setColorAt(0.5, QColor(0, 0, 0, 0));
            g.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.13f));
            q.fillPath(facePath, g);
            if (look == Look::litGlass) {
                QColor glow = litInk();
                glow.setAlphaF(0.1f);
                Glass::insideStroke(q, face, 7, 4, glow);
                Glass::insideStroke(q, face, 7, 1.25, litInk());
            }
            Glass::insideStroke(q, whole, 8, 1, QColor(Palette::hair()));
            break;
        }
        }
    });
}

void SpineButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF whole = QRectF(rect());
    // While a look changes the old face fades out under the new one, and
    // the label's ink moves from the old to the new.
    const double fade = fade_->value();
    const QColor ink = fade < 1 ? mixColors(fadeFromInk_, labelInk(), fade) : labelInk();
    const auto draw = [&](QPainter& q) {
        if (fade < 1) {
            q.save();
            q.setOpacity(q.opacity() * (1 - fade));
            paintBody(q, whole, fadeFromKey_, fadeFromLook_);
            q.restore();
            q.save();
            q.setOpacity(q.opacity() * fade);
            paintBody(q, whole, lookKey(), look());
            q.restore();
        } else {
            paintBody(q, whole, lookKey(), look());
        }
        q.setFont(labelFont());
        q.setPen(ink);
        const QString title = text().toUpper();
        if (symbolShown()) {
            const QFontMetricsF fm(q.font());
            const double glyph = Symbols::width(symbol_, pt(symbolSize_));
            const double row = glyph + pt(symbolGap) + fm.horizontalAdvance(title);
            const double left = whole.center().x() - row / 2;
            Symbols::paint(q, symbol_, QRectF(left, whole.top(), glyph, whole.height()), pt(symbolSize_), ink);
            q.drawText(QRectF(left + glyph + pt(symbolGap), whole.top(), row - glyph - pt(symbolGap) + 1, whole.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, title);
        } else {
            q.drawText(whole, Qt::AlignCenter, title);
        }
    };
    // A pressed key sinks a little and darkens, as a real key does.
    PressResponse::paint(p, whole, depth_->value(), draw);
}

void keyPlate(QPainter& p, const QRectF& r, double radius) { Glass::panelFace(p, r, radius); }

void keyBrushing(QPainter& p, const QRectF& r)
{
    const double W = r.width(), H = r.height();
    if (H <= 0 || W <= 0)
        return;
    // The same texture on every draw: a picture made once per size.
    LaidDown::paint(p, r, LaidDown::keyOf(QByteArrayLiteral("key brushing")), [&](QPainter& q) {
        q.save();
        q.setPen(Qt::NoPen);
        quint64 s = 0x9E3779B97F4A7C15ull;
        double v = 0;
        for (double y = 0; y < H; y += 0.25) {
            s = s * 0x5851F42D4C957F2Dull + 0x14057B7EF767814Full;
            const double rnd = double((s >> 33) % 1000);
            v = v * 0.6 + (rnd / 1000 - 0.5) * 0.4;
            const QColor c = v > 0 ? QColor::fromRgbF(1, 1, 1, float(v * 0.16)) : QColor::fromRgbF(0, 0, 0, float(-v * 0.16));
            q.fillRect(QRectF(r.left(), r.top() + y, W, 0.25), c);
        }
        q.restore();
    });
}

} // namespace tolvane::look
