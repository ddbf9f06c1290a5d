/*
 * Keeps the words, place and visibility of one help card that appears after a delay. show() arms a
 * single timer whose callback fills the fields and emits changed(); hide() drops that timer and
 * emits only if the card was visible. placement() works on its arguments alone.
 */
#include "app/shell/HoverCards.h"
#include "app/base/QtPorts.h"
#include <QCoreApplication>
#include <algorithm>

namespace tolvane::app {

HoverCards::HoverCards(Scheduler& scheduler) : scheduler_(scheduler) {}

HoverCards& HoverCards::shared() {
    static QtScheduler scheduler;
    static HoverCards cards(scheduler);
    // A card still pending at the end drops its timer while the application
    // is there to stop it.
    static const bool stopsAtQuit = QCoreApplication::instance() &&
                                    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &cards,
                                                     [] { cards.hide(); });
    Q_UNUSED(stopsAtQuit);
    return cards;
}

void HoverCards::show(const QString& title, const QString& text, const QRectF& anchor) {
    task_ = scheduler_.after(showDelayMs, [this, title, text, anchor] {
        title_ = title;
        text_ = text;
        anchor_ = anchor;
        visible_ = true;
        task_.reset();
        emit changed();
    });
}

void HoverCards::hide() {
    task_.reset();
    if (visible_) {
        visible_ = false;
        emit changed();
    }
}

QPointF HoverCards::placement(const QRectF& anchor, const QSizeF& deck, double cardHeight) {
    const double half = cardWidth / 2 + 8;
    // half is 150 + 8 = 158, so on a deck 800 wide a key centred at 20 puts the card at 158.
    const double x = std::min(std::max(anchor.center().x(), half), deck.width() - half);
    // A key top of 200 and a card 100 high give 200 - 8 - 50 = 142; a top of exactly 140 goes
    // below.
    const double y = anchor.top() > 140 ? anchor.top() - 8 - cardHeight / 2 : anchor.bottom() + 8 + cardHeight / 2;
    return {x, y};
}

} // namespace tolvane::app
