#pragma once
#include <QWidget>

#include <functional>

// A transparent catcher laid over a small control: it reports the pointer
// entering and leaving, and runs its action for a click whose press and
// release both land on it, also the first click into a window that was not
// active. A press released outside runs nothing. The press never reaches the
// views behind it.
namespace tolvane::ui {

class FirstClick : public QWidget {
    Q_OBJECT
public:
    explicit FirstClick(QWidget* parent = nullptr);
    void setAction(std::function<void()> action) { action_ = std::move(action); }
    void setHoverChanged(std::function<void(bool)> hover) { hover_ = std::move(hover); }
    bool hovered() const { return hovered_; }

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    void setHovered(bool on);
    std::function<void()> action_;
    std::function<void(bool)> hover_;
    bool hovered_ = false;
    bool pressed_ = false;
};

} // namespace tolvane::ui
