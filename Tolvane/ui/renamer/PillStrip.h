#pragma once
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <QPointer>
#include <QUuid>
#include <QVariantAnimation>
#include <QWidget>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane::app::renamer {
class RenamerEditor;
}

namespace tolvane::ui::renamer {

class DragGhost;
class HoverJiggle;

// A damped spring towards a target, stepped a frame at a time: the row's
// parting (response 0.25 s, damping 0.8), the marker (0.22 s, 0.85) and a
// released pill landing (stiffness 322, damping 28.7).
struct Spring {
    double stiffness = 0, damping = 0;
    double x = 0, v = 0, target = 0;
    static Spring response(double seconds, double dampingFraction);
    void step(double dt);
    bool resting() const;
};

// The naming sentence as a row of pills that scrolls sideways. A click
// switches a token (or removes a separator); a pill dragged along the row
// moves, dragged far up or down (or thrown upwards) it goes; tray chips are
// dropped into it. The row draws the editor's state: the gap, the marker,
// the dragged pill lifted over everything.
class PillStrip : public QWidget {
    Q_OBJECT
public:
    // fullStrip: the edge fades and the help of a row that does not fit.
    PillStrip(app::renamer::RenamerEditor& editor, bool fullStrip, QWidget* parent = nullptr);
    ~PillStrip() override;

    void setSaturation(double s);
    // The pills' frames in the row's coordinates, as last laid out.
    QRectF frameOf(const QUuid& id) const;
    double scrollOffset() const { return scroll_; }
    void scrollTo(double offset);
    // A poof is showing where a pill went.
    bool poofing() const;
    // The help the row shows for a point.
    QString helpAt(QPointF pos) const;

    static constexpr int rowHeight = 58;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void leaveEvent(QEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;
    bool event(QEvent*) override;

private:
    friend class DragGhost;
    struct Cell {
        QUuid id;
        int index = 0;
        double x = 0, width = 0;
    };
    void relayout();
    std::optional<Cell> cellAt(QPointF pos) const;
    // laid: from the face's picture, over the row's clear layer.
    void paintPill(QPainter& p, int index, const QRectF& r, bool laid) const;
    void paintDragged(QPainter& p, QPointF origin) const;
    QPointF predictedEnd(QPointF pos) const;
    void animate();
    void tick();
    QPointF landingOffset(const QUuid& id) const;

    app::renamer::RenamerEditor& editor_;
    bool full_;
    double saturation_ = 1;
    std::vector<Cell> cells_;
    double contentWidth_ = 0;
    double scroll_ = 0;
    std::optional<QUuid> pressed_;
    QPointF pressAt_;
    bool dragging_ = false;
    QElapsedTimer clock_;
    std::deque<std::pair<qint64, QPointF>> samples_;
    QPointer<DragGhost> ghost_;
    QVariantAnimation poof_;
    QPointF poofAt_;
    std::shared_ptr<void> modelWatch_;
    // What is drawn, easing towards what the editor says.
    QHash<QUuid, Spring> shifts_;
    std::optional<Spring> marker_;
    std::optional<QUuid> landing_;
    Spring landX_, landY_;
    QTimer frames_;
    std::optional<QUuid> hovered_;
    HoverJiggle* jiggle_ = nullptr;
};

} // namespace tolvane::ui::renamer
