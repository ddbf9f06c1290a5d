#include "look/SpineButton.h"
#include "look/LaidDown.h"
#include <cmath>
#include "app/HoverCards.h"
#include "look/HoverCardLayer.h"
#include "look/Glass.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include <QEvent>
#include <QPainterPath>

namespace tolvane::look {

SpineButton::SpineButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent), onColor_(Palette::signalGreen()) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(height_);
    setMinimumWidth(60);
}

void SpineButton::setKeyHeight(int h) {
    height_ = h;
    setFixedHeight(h);
}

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
    return QAbstractButton::event(e);
}

void SpineButton::mousePressEvent(QMouseEvent* e) {
    if (HoverCardLayer::hostOf(this))
        app::HoverCards::shared().hide(); // pressing the key withdraws its card at once
    QAbstractButton::mousePressEvent(e);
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

void SpineButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF whole = QRectF(rect());
    // A pressed key sinks a little and darkens, as a real key does.
    if (isDown()) {
        const QPointF c = whole.center();
        p.translate(c);
        p.scale(0.97, 0.97);
        p.translate(-c);
    }
    const QRectF face = whole.adjusted(1, 1, -1, -1);
    QPainterPath facePath;
    facePath.addRoundedRect(face, 7, 7);
    // The key's body is one picture per look and size: the keys sit beside
    // the knob and redraw with it many times a second while a run goes.
    const QByteArray bodyKey = LaidDown::keyOf(qint8('k'), int(look()), onColor_, litInk(), QColor(Palette::hair()));
    LaidDown::paint(p, whole, bodyKey, [&](QPainter& q) {
        switch (look()) {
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
            if (look() == Look::litGlass) {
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
    if (isDown())
        p.fillPath(facePath, QColor::fromRgbF(0, 0, 0, 0.14f));
    p.setFont(labelFont());
    p.setPen(labelInk());
    p.drawText(whole.adjusted(pt(8), 0, -pt(8), 0), Qt::AlignCenter, text().toUpper());
}

} // namespace tolvane::look
