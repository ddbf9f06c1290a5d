#pragma once
#include "app/base/Ports.h"
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace tolvane::app {

// The one help card of the deck: resting the pointer on a key brings it up
// after a short delay, with the key's title over its help; leaving or
// pressing the key withdraws it. One per process; the layer that draws it
// listens to changed().
class HoverCards : public QObject {
    Q_OBJECT
public:
    explicit HoverCards(Scheduler& scheduler);
    static HoverCards& shared();

    // Schedules the card (a pending one is replaced).
    void show(const QString& title, const QString& text, const QRectF& anchor);
    // Withdraws the card, pending or shown; its words and place stay.
    void hide();

    QString title() const { return title_; }
    QString text() const { return text_; }
    QRectF anchor() const { return anchor_; }
    bool visible() const { return visible_; }
    bool pending() const { return bool(task_); }

    // The card's centre in the deck: beside the key's middle, kept 8 points
    // inside the deck's sides, above a key lower than 140 points, else below.
    static QPointF placement(const QRectF& anchor, const QSizeF& deck, double cardHeight);

    static constexpr int showDelayMs = 550;
    static constexpr double cardWidth = 300;

signals:
    void changed();

private:
    Scheduler& scheduler_;
    Scheduler::Token task_;
    QString title_, text_;
    QRectF anchor_;
    bool visible_ = false;
};

} // namespace tolvane::app
