#pragma once
#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <functional>

namespace tolvane::ui {

// The bottom slice of a round dial: its arc lies `inset` inside the largest
// circle of the rectangle, its chord `height` above the arc's lowest point,
// with the chord's corners rounded over `corner` points.
struct DialSegment {
    double inset = 0, height = 0, corner = 0;
    QPainterPath path(const QRectF& rect) const;
};

// A word laid along a circular arc: its middle `radius` below the view's
// centre, bending upwards along a circle of radius max(radius, arcRadius).
struct CurvedWord {
    QString text;
    double radius = 0, arcRadius = 0, size = 13, tracking = 0;
    QColor color;
    // Each letter's centre offset from the view's centre and its turn in
    // radians (clockwise positive).
    struct Glyph {
        QString letter;
        QPointF offset;
        double angle;
    };
    std::vector<Glyph> layout() const;
    void paint(QPainter& p, QPointF centre) const;
};

// The compact AUTO switch: the bottom slice of a dial the size of the GO
// knob's well, "AUTO" bent along its arc, green while on. Only the slice
// takes clicks; the rest of its square lets them through.
class AutoSlice : public QWidget {
    Q_OBJECT
public:
    static constexpr double dial = 102.13632;
    static DialSegment segment() { return {4, 25, 7}; }
    static CurvedWord word(const QColor& color) { return {QStringLiteral("AUTO"), dial / 2 - 4 - 12.5 + 1, 72, 13, 1, color}; }

    struct FaceValues {
        bool on = false, disabled = false, hover = false;
        bool dark = true;
    };
    static void paintFace(QPainter& p, const QRectF& square, const FaceValues& v);
    static QColor wordColor(const FaceValues& v);

    explicit AutoSlice(QWidget* parent = nullptr);
    void setOn(bool on);
    bool on() const { return on_; }
    void setDisabledSlice(bool disabled) { disabled_ = disabled; update(); }
    void setHelp(const QString& help) { setToolTip(help); }
    std::function<void()> action;
    bool hovering() const { return hover_; }
    QSize sizeHint() const override { return {103, 103}; }
    // True where a click reaches the slice.
    bool hits(QPointF pos) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void setHover(bool hover);
    bool on_ = false, disabled_ = false, hover_ = false, armed_ = false;
};

} // namespace tolvane::ui
