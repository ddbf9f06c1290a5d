#pragma once
#include <QColor>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class QLineEdit;

// The pieces the renamer is drawn from: the brushed chip and grab dots under
// every pill, the separator and token faces, the minus / value / plus
// stepper, the tray's chips (drag sources of the pill payload) and the
// custom-word field. Each draws at a saturation from 0 (grey, renaming off)
// to 1.
namespace tolvane::look {
class Eased;
}

namespace tolvane::ui::renamer {

// A colour washed towards its own grey as saturation falls to 0.
QColor greyed(const QColor& color, double saturation);

void paintBrushedChip(QPainter& p, const QRectF& r, double radius);
// Three rows of two dots, 6.0 × 9.8, its top-left corner at topLeft.
void paintGrabDots(QPainter& p, QPointF topLeft, bool lit, const QColor& accent, bool glows, double saturation);
// The face of a separator, in the tray and in the strip (54 × 42).
void paintSeparatorFace(QPainter& p, const QRectF& r, const QString& text, bool renameOn, double saturation);
struct TokenFace {
    QString label;
    bool lit = false;
    bool renameOn = true;
    bool cameraWanting = false;
    QString tag;
    bool tagCaution = false;
};
// A token pill: grip, label, lit tab and ring; its width follows the label.
double tokenFaceWidth(const QString& label);
void paintTokenFace(QPainter& p, const QRectF& r, const TokenFace& face, double saturation);
// The same faces laid down from a picture made once per text, state,
// saturation and place. The faces are drawn under a rounded clip, and Qt
// slices a blend under such a clip across its global pool and waits for it:
// when GO greys the renamer, every pill is drawn again while a copy keeps
// every core, and that pool, busy. Over a clear ground, wholly inside what
// is painted on, a face lands as drawn, pixel for pixel; over the deck's
// ground it would land a shade off where its layers overlap.
void laySeparatorFace(QPainter& p, const QRectF& r, const QString& text, bool renameOn, double saturation);
void layTokenFace(QPainter& p, const QRectF& r, const TokenFace& face, double saturation);
QFont pillFont();

// Rocks a widget's drawing by a few degrees while the pointer is over it.
class HoverJiggle : public QObject {
public:
    HoverJiggle(QWidget* target, double degrees);
    double angle() const { return angle_; }
    void setDegrees(double degrees) { degrees_ = degrees; }
    void setHovering(bool hovering);
    // Rotation about the centre of r.
    void apply(QPainter& p, const QRectF& r) const;

private:
    QWidget* target_;
    double degrees_;
    double angle_ = 0;
    QVariantAnimation anim_;
};

// Minus, the value, plus: 128 × 42 on a recessed ground. A press is one
// step; holding a key does not repeat.
class MatrixStepper : public QWidget {
    Q_OBJECT
public:
    MatrixStepper(const QString& label, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const { return value_; }
    void setSaturation(double s);
    QSize sizeHint() const override { return {128, 42}; }

signals:
    void minus();
    void plus();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    int keyAt(QPointF pos) const;
    QString label_, value_;
    int pressed_ = 0;
    int shownPressed_ = 0; // the key whose press is drawn, while it comes back up too
    look::Eased* press_ = nullptr;
    double saturation_ = 1;
};

// A chip of the tray: a separator or a custom word waiting to be placed. A
// click is a click; once the pointer moves 6 points it is dragged as a pill.
class TrayChip : public QWidget {
    Q_OBJECT
public:
    enum class Kind { separator, pending };
    TrayChip(Kind kind, QString text, QWidget* parent = nullptr);
    QString payloadText() const;
    QString text() const { return text_; }
    void setRenameOn(bool on, double saturation);
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    Kind kind_;
    QString text_;
    bool renameOn_ = true;
    double saturation_ = 1;
    std::optional<QPointF> pressAt_;
    HoverJiggle jiggle_;
};

// The custom-word field: the text, its plus glyph, on a recessed ground.
class CustomWordField : public QWidget {
    Q_OBJECT
public:
    explicit CustomWordField(QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }
    void setLook(bool renameOn, bool committable, double saturation);

signals:
    void commit();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    QLineEdit* edit_;
    QWidget* plus_;
    bool committable_ = false;
    bool renameOn_ = true;
    double saturation_ = 1;
};

} // namespace tolvane::ui::renamer
