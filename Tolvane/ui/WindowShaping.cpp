/*
 * Carries out window requests on one widget (height, opacity, text focus) and ends text editing on
 * a left click. WidgetWindow holds its widget through a QPointer and checks it on use, so once the
 * widget is destroyed the height reads 0 and the other calls do nothing. Both ways of ending an
 * edit rely on isTextWidget to tell whether the focus is in a text field.
 */
#include "ui/WindowShaping.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QTextEdit>
#include <cmath>

namespace tolvane::ui {

double WidgetWindow::contentHeight() const { return window_ ? window_->height() : 0; }

// Points are rounded to whole pixels: 40.5 off a height of 292 leaves 251. The height never goes
// below 1.
void WidgetWindow::shrinkBy(double points) {
    if (!window_) return;
    const QRect g = window_->geometry();
    // Same top edge, same width: only the bottom comes up.
    window_->setGeometry(g.x(), g.y(), g.width(), std::max(1, g.height() - int(std::lround(points))));
}

void WidgetWindow::setOpacity(double opacity) {
    if (window_) window_->setWindowOpacity(opacity);
}

void WidgetWindow::fadeIn(int milliseconds) {
    if (!window_) return;
    // The fade starts from the present opacity, so a half-faded window doesn't jump. The animation
    // deletes itself when done, or goes with the window.
    auto* a = new QPropertyAnimation(window_, "windowOpacity", window_);
    a->setStartValue(window_->windowOpacity());
    a->setEndValue(1.0);
    a->setDuration(milliseconds);
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void WidgetWindow::endTextEditing() {
    if (!window_) return;
    if (QWidget* focus = window_->focusWidget(); isTextWidget(focus)) focus->clearFocus();
}

void WidgetWindow::applyLook() {
    // The window manager owns open and close animations and dragging; the
    // deck only keeps its own ground opaque under it.
    if (window_) window_->setAutoFillBackground(true);
}

bool isTextWidget(const QWidget* w) {
    // Climbs through the parents but stops after the first window, so a dialog opened from a text
    // field doesn't count as text.
    for (; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
            qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
            return true;
    return false;
}

bool ClickEndsEditing::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            QWidget* focus = QApplication::focusWidget();
            const bool onText = isTextWidget(static_cast<QWidget*>(watched));
            if (focus && app::WindowConfigurator::clickEndsEditing(isTextWidget(focus), onText)) focus->clearFocus();
        }
    }
    return false; // the click always goes on to what it landed on
}

QPointer<QWidget>& deckWindow() {
    static QPointer<QWidget> window;
    return window;
}

} // namespace tolvane::ui
