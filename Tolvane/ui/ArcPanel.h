#pragma once
#include "app/shell/DeckSizer.h"
#include "app/shell/FloatingArc.h"
#include "app/shell/WindowDrag.h"
#include <QPointer>
#include <QWidget>
#include <memory>

namespace tolvane::ui {

// The floating GO knob: a small borderless panel that never takes the
// keyboard, drawn over whatever lies behind it. Its behaviour is FloatingArc's.
class ArcPanel : public QWidget {
    Q_OBJECT
public:
    ArcPanel(app::ArcMirror& mirror, app::Scheduler& scheduler, app::DeckSizer& sizer);
    app::FloatingArc& model() { return arc_; }
    void setFloating(bool floating);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

private:
    QPointF fromCentre(QPointF local) const;
    app::ArcMirror& mirror_;
    app::DeckSizer& sizer_;
    app::FloatingArc arc_;
    app::WindowDrag drag_{2};
    enum class Held { none, disc, ring, mark } held_ = Held::none;
};

// The deck sizer's hands on the desktop: the deck window raised or not, the
// arc panel made once and placed on the deck window, each shown in turn.
class DeckWindows final : public app::DeckSizer::Windows {
public:
    DeckWindows(QWidget* deck, app::Scheduler& scheduler);
    ~DeckWindows() override;
    void attach(app::DeckSizer& sizer) { sizer_ = &sizer; }
    bool hasDeck() const override { return deck_ != nullptr; }
    bool hasArcPanel() const override { return panel_ != nullptr; }
    void setDeckFloating(bool floating) override;
    void setArcPanelFloating(bool floating) override;
    void showArcPanel() override;
    void hideArcPanel() override;
    ArcPanel* panel() const { return panel_; }

private:
    QPointer<QWidget> deck_;
    app::Scheduler& scheduler_;
    app::DeckSizer* sizer_ = nullptr;
    QPointer<ArcPanel> panel_;
};

} // namespace tolvane::ui
