/*
 * Draws one help card, with title and wrapped text, in a mouse-transparent child widget that
 * covers the whole deck. A change signal from the card model leads to onChanged, which measures
 * the text if a card is showing and then runs the fade; each step of the fade asks for a repaint.
 * Painting reads title, text and anchor from the model again, so only the height and the opacity
 * are kept here. An event filter on the deck keeps the layer full-size and on top.
 */
#include "look/HoverCardLayer.h"
#include "app/shell/HoverCards.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVariantAnimation>

namespace tolvane::look {

namespace {
const char* hostProperty = "deckHoverCards";
constexpr double padX = 14, padY = 11, gap = 5, lineGap = 3;

QFont titleFont() {
    QFont f = bundledFont(QStringLiteral("Archivo-Medium"), 13);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return f;
}
QFont textFont() { return bundledFont(QStringLiteral("Archivo-Regular"), 13); }

// Lays the help text out in the card's column; its height, drawn when p is given.
// A line break in the help starts a new line: a text layout breaks only at a
// line separator and reads "\n" as nothing, running the lines together.
double layText(const QString& text, const QPointF& at, QPainter* p) {
    QString lines = text;
    lines.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(lines, textFont());
    const double width = app::HoverCards::cardWidth - 2 * padX;
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height() + lineGap;
    }
    layout.endLayout();
    if (p)
        layout.draw(p, at);
    // The gap after the last line is taken off again: two lines of height h give 2h + 3.
    return y > 0 ? y - lineGap : 0;
}
} // namespace

HoverCardLayer::HoverCardLayer(app::HoverCards& cards, QWidget* deck) : QWidget(deck), cards_(cards) {
    setObjectName(QStringLiteral("hoverCards"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    deck->setProperty(hostProperty, true);
    deck->installEventFilter(this);
    setGeometry(deck->rect());
    raise();
    connect(&cards_, &app::HoverCards::changed, this, &HoverCardLayer::onChanged);
}

// The deck becomes the Qt parent and deletes the layer; `cards` is held by reference and must
// outlive it.
HoverCardLayer* HoverCardLayer::installOn(QWidget* deck, app::HoverCards& cards) { return new HoverCardLayer(cards, deck); }

QWidget* HoverCardLayer::hostOf(const QWidget* w) {
    // The search starts at the parent, so a deck is not its own host.
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (p->property(hostProperty).toBool())
            return p;
    return nullptr;
}

bool HoverCardLayer::eventFilter(QObject* watched, QEvent* event) {
    // A newly added child would be stacked above the layer, hence the raise; returning false
    // leaves the event to the deck.
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        setGeometry(parentWidget()->rect());
        raise();
    }
    return false;
}

// This sum must match the offsets in paintEvent, or the text will not fit the card.
double HoverCardLayer::measure() const {
    return padY + QFontMetricsF(titleFont()).height() + gap + layText(cards_.text(), {}, nullptr) + padY;
}

QRectF HoverCardLayer::cardRect() const {
    const QPointF centre = app::HoverCards::placement(cards_.anchor(), size(), cardHeight_);
    return QRectF(centre.x() - app::HoverCards::cardWidth / 2, centre.y() - cardHeight_ / 2, app::HoverCards::cardWidth,
                  cardHeight_);
}

void HoverCardLayer::onChanged() {
    if (cards_.visible())
        cardHeight_ = measure(); // placed with the height it will have
    if (fade_)
        fade_->stop();
    else {
        fade_ = new QVariantAnimation(this);
        connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            opacity_ = v.toDouble();
            update();
        });
    }
    // Starting from the opacity reached so far avoids a jump: a card hidden at 0.6 fades from 0.6
    // to 0.
    fade_->setStartValue(opacity_);
    fade_->setEndValue(cards_.visible() ? 1.0 : 0.0);
    fade_->setDuration(cards_.visible() ? 150 : 100);
    fade_->setEasingCurve(cards_.visible() ? QEasingCurve::OutQuad : QEasingCurve::InQuad);
    raise();
    fade_->start();
}

void HoverCardLayer::paintEvent(QPaintEvent*) {
    if (opacity_ <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity_);
    const QRectF r = cardRect();
    // A soft shadow 6 points down, then the card and its hairline rim.
    for (int i = 7; i >= 1; --i) {
        QPainterPath s;
        s.addRoundedRect(r.translated(0, 6).adjusted(-i, -i, i, i), 8 + i, 8 + i);
        // Alpha runs from 4 for the outermost shape to 28 for the innermost; the shapes overlap,
        // so the shadow deepens towards the card.
        p.fillPath(s, QColor(0, 0, 0, int(0.45 * 255 / 7.0 * (8 - i) / 4)));
    }
    QPainterPath card;
    card.addRoundedRect(r, 8, 8);
    p.fillPath(card, QColor(28, 29, 32));
    p.setPen(QPen(QColor(255, 255, 255, int(0.1 * 255)), 1));
    // Inset by half the pen's width, the rim stays inside the card, and its radius shrinks from 8
    // to 7.5 to match.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    p.setFont(titleFont());
    p.setPen(QColor(Palette::ink()));
    const QFontMetricsF tm(titleFont());
    // drawText takes the baseline, so the ascent is added to the top.
    p.drawText(QPointF(r.left() + padX, r.top() + padY + tm.ascent()), cards_.title().toUpper());
    p.setPen(QColor(Palette::inkDim()));
    layText(cards_.text(), QPointF(r.left() + padX, r.top() + padY + tm.height() + gap), &p);
}

} // namespace tolvane::look
