#pragma once
#include "app/shell/WindowConfigurator.h"
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tolvane::ui {

// The deck window as the configurator sees it.
class WidgetWindow final : public app::WindowConfigurator::Window {
public:
    explicit WidgetWindow(QWidget* window) : window_(window) {}
    bool exists() const override { return window_ != nullptr; }
    double contentHeight() const override;
    void shrinkBy(double points) override;
    void setOpacity(double opacity) override;
    void fadeIn(int milliseconds) override;
    void endTextEditing() override;
    void applyLook() override;
private:
    QPointer<QWidget> window_;
};

// True for a text field or text view, or anything inside one (a text view's viewport).
bool isTextWidget(const QWidget* widget);

// A left click outside the text field being edited ends the editing, in every
// window of the application; the click itself still goes through.
class ClickEndsEditing final : public QObject {
public:
    using QObject::QObject;
protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The deck window, as far as other parts need to reach it; empty once it is gone.
QPointer<QWidget>& deckWindow();

} // namespace tolvane::ui
