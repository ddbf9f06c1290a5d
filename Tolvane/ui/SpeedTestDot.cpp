/*
 * Draws a round dot that pulses while a test runs and passes completed clicks to an action. pulse_
 * keeps the testing state and works out the opacity from the clock at each paint, while frame_
 * only asks for repaints.
 */
#include "ui/SpeedTestDot.h"

#include "ui/FirstClick.h"

#include <QPainter>

namespace tolvane::ui {

SpeedTestDot::SpeedTestDot(const app::Clock& clock, QWidget* parent) : QWidget(parent), clock_(clock)
{
    setFixedSize(21, 21);
    catcher_ = new FirstClick(this);
    catcher_->setGeometry(rect());
    catcher_->setAction([this] { click(); });
    frame_.setInterval(33);
    connect(&frame_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    setAccessibleName(pulse_.accessibleName());
}

void SpeedTestDot::setTesting(bool testing)
{
    pulse_.setTesting(testing, clock_.now());
    setAccessibleName(pulse_.accessibleName());
    if (pulse_.pulsing())
        frame_.start();
    else
        frame_.stop();
    // Needed after stopping as well: without it the last pulsing frame would stay on screen.
    update();
}

void SpeedTestDot::setColor(const QColor& color)
{
    color_ = color;
    update();
}

void SpeedTestDot::setHelp(const QString& help)
{
    setToolTip(help);
    catcher_->setToolTip(help);
}

void SpeedTestDot::click()
{
    if (app::lanes::SpeedDotPulse::clickStarts(pulse_.testing(), disabled_) && action_)
        action_();
}

void SpeedTestDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(pulse_.opacity(clock_.now()));
    const QRectF dot(6, 6, 9, 9);
    p.setPen(Qt::NoPen);
    p.setBrush(pulse_.testing() ? color_ : QColor::fromRgbF(0.1f, 0.1f, 0.1f));
    p.drawEllipse(dot);
    if (const double ring = pulse_.ringOpacity(); ring > 0) {
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, float(ring)), 1));
        p.setBrush(Qt::NoBrush);
        // Half a unit in on each side keeps the 1-wide stroke inside the 9-wide dot.
        p.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

} // namespace tolvane::ui
