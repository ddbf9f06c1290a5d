#pragma once
#include "app/base/Ports.h"
#include "app/lanes/SpeedDot.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <functional>

// The small round button for a read-speed test: a dark 9-point dot with a
// faint ring at rest, filled with its colour and pulsing once a second while
// a test runs. A click starts a test when the dot is idle and enabled; it
// cannot stop one.
namespace tolvane::ui {

class FirstClick;

class SpeedTestDot : public QWidget {
    Q_OBJECT
public:
    SpeedTestDot(const app::Clock& clock, QWidget* parent = nullptr);
    void setTesting(bool testing);
    void setColor(const QColor& color);
    void setDisabled(bool disabled) { disabled_ = disabled; }
    void setHelp(const QString& help);
    void setAction(std::function<void()> action) { action_ = std::move(action); }
    const app::lanes::SpeedDotPulse& pulse() const { return pulse_; }
    void click(); // what a completed click does

    QSize sizeHint() const override { return {21, 21}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const app::Clock& clock_;
    app::lanes::SpeedDotPulse pulse_;
    QColor color_ = QColor(0x35, 0xC0, 0x8A);
    bool disabled_ = false;
    std::function<void()> action_;
    FirstClick* catcher_ = nullptr;
    QTimer frame_;
};

} // namespace tolvane::ui
