#pragma once
#include <QWidget>

class QVariantAnimation;

namespace tolvane::app {
class HoverCards;
}

namespace tolvane::look {

// Draws the deck's help card over the whole deck; never takes a click. Made
// by installOn, which also marks the deck so its keys show cards instead of
// the platform's tooltips.
class HoverCardLayer : public QWidget {
    Q_OBJECT
public:
    HoverCardLayer(app::HoverCards& cards, QWidget* deck);
    // The deck whose keys show cards; none for a widget not on a deck.
    static QWidget* hostOf(const QWidget* w);
    static HoverCardLayer* installOn(QWidget* deck, app::HoverCards& cards);

    double cardHeight() const { return cardHeight_; }
    double opacity() const { return opacity_; }
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onChanged();
    double measure() const;
    app::HoverCards& cards_;
    double cardHeight_ = 80;
    double opacity_ = 0;
    QVariantAnimation* fade_ = nullptr;
};

} // namespace tolvane::look
