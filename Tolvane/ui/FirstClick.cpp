#include "ui/FirstClick.h"

#include <QMouseEvent>

namespace tolvane::ui {

FirstClick::FirstClick(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    // A click into an inactive window acts at once instead of only raising it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
}

void FirstClick::setHovered(bool on)
{
    if (on == hovered_)
        return;
    hovered_ = on;
    if (hover_)
        hover_(on);
}

void FirstClick::enterEvent(QEnterEvent*)
{
    setHovered(true);
}

void FirstClick::leaveEvent(QEvent*)
{
    setHovered(false);
}

void FirstClick::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    e->accept();
}

void FirstClick::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The second press of a quick pair is a click of its own.
    mousePressEvent(e);
}

void FirstClick::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const bool inside = rect().contains(e->position().toPoint());
    const bool was = pressed_;
    pressed_ = false;
    e->accept();
    if (was && inside && action_)
        action_();
}

} // namespace tolvane::ui
