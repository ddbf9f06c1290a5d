/*
 * Builds a popup whose rounded body and downward arrow form one path, used both to mask the window
 * and to paint it. Content goes in before opening, because opening sizes the popup from its
 * layout, then masks, places, shows and focuses it. Closing deletes the popup, so each opening
 * needs a new one.
 */
#include "ui/DeckPopover.h"

#include "look/Palette.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tolvane::ui {

DeckPopover::DeckPopover(QWidget* anchor) : QWidget(anchor ? anchor->window() : nullptr, Qt::Popup), anchor_(anchor)
{
    setAttribute(Qt::WA_DeleteOnClose);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, look::Palette::panelGround());
    colours.setColor(QPalette::WindowText, look::Palette::ink());
    colours.setColor(QPalette::Text, look::Palette::ink());
    setPalette(colours);
    auto* layout = new QVBoxLayout(this);
    // The bottom margin, 9 + 4 = 13, keeps the content clear of the arrow.
    layout->setContentsMargins(0, 6, 0, arrowHeight + 4);
    layout->setSpacing(0);
}

// Styles just the scroll bars that exist at the call, so the content must be fully built first.
void DeckPopover::setContent(QWidget* content)
{
    content_ = content;
    layout()->addWidget(content);
    content->setPalette(palette());
    // A long list scrolls behind a thin bar in the deck's ink, not the
    // desktop's wide light one.
    for (QScrollBar* bar : content->findChildren<QScrollBar*>())
        bar->setStyleSheet(QStringLiteral(
            "QScrollBar:vertical{background:transparent;width:6px;margin:2px 1px 2px 0}"
            "QScrollBar::handle:vertical{background:rgba(235,235,235,70);border-radius:2px;min-height:24px}"
            "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0}"
            "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none}"));
}

QPainterPath DeckPopover::outline() const
{
    const QRectF body(0, 0, width(), height() - arrowHeight);
    QPainterPath path;
    path.addRoundedRect(body, radius, radius);
    QPainterPath arrow;
    const double mid = width() / 2.0;
    // Starting 1 above the body's bottom makes the shapes overlap, so united() leaves no seam
    // between them.
    arrow.moveTo(mid - arrowWidth / 2.0, body.bottom() - 1);
    arrow.lineTo(mid, height());
    arrow.lineTo(mid + arrowWidth / 2.0, body.bottom() - 1);
    arrow.closeSubpath();
    return path.united(arrow);
}

void DeckPopover::open()
{
    // Must come first: the mask and the position both read the final width and height.
    adjustSize();
    // The panel's shape, so the deck shows around its corners and its arrow
    // without a compositor.
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
    QPoint at(0, 0);
    if (anchor_)
        at = anchor_->mapToGlobal(QPoint(anchor_->width() / 2, 0)) - QPoint(width() / 2, height());
    if (const QScreen* screen = anchor_ ? anchor_->screen() : nullptr) {
        const QRect room = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower, which std::clamp
        // forbids, when the popover is wider than the screen. With room 0 to 1919 and width 300, x
        // stays within 0 to 1619.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
        at.setY(std::max(at.y(), room.top()));
    }
    move(at);
    show();
    if (content_)
        content_->setFocus(Qt::PopupFocusReason);
}

void DeckPopover::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = outline();
    p.fillPath(path, QColor(look::Palette::panelGround()));
    p.setPen(QPen(QColor(look::Palette::hair()), 1));
    // The half-pixel shift centres the 1-wide pen on pixels, keeping straight edges sharp.
    p.drawPath(path.translated(0.5, 0.5));
}

void DeckPopover::keyPressEvent(QKeyEvent* e)
{
    // Escape arrives here when the focused content leaves the key unhandled.
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace tolvane::ui
