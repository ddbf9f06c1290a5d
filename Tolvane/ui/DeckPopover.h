#pragma once
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

namespace tolvane::ui {

// A popover of the deck: a dark panel standing over the key that opened it,
// its arrow on the bottom edge pointing at the key. A click outside it or
// Escape dismisses it; the host closes it once a choice is made. It goes
// when closed.
class DeckPopover : public QWidget {
public:
    explicit DeckPopover(QWidget* anchor);
    // The content, sized to its own hint; the popover takes it over.
    void setContent(QWidget* content);
    // Shows the popover over its key, kept on the key's screen.
    void open();

    static constexpr int arrowHeight = 9;
    static constexpr int arrowWidth = 18;
    static constexpr int radius = 10;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    QPainterPath outline() const;
    QPointer<QWidget> anchor_;
    QWidget* content_ = nullptr;
};

} // namespace tolvane::ui
