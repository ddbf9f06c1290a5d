#pragma once
#include <QLabel>
#include <QWidget>

namespace tolvane::app { class MilestoneFanfare; }
class QVariantAnimation;

namespace tolvane::look {

// "TOLVANE MEDIA VERIFICATION SYSTEM" in steel: always one line at its own
// size, never wrapped, cut or squeezed by a narrow container.
class BrandNameLine : public QLabel {
public:
    explicit BrandNameLine(QWidget* parent = nullptr);
};

// The brand line at the deck's top edge: clicks pass through it to the deck,
// and screen readers skip it.
class TopNameLine : public QWidget {
public:
    explicit TopNameLine(QWidget* parent = nullptr);
};

// The small "MK IV" plate naming the deck's design generation.
class MakerPlate : public QWidget {
public:
    explicit MakerPlate(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    static QString helpText();
protected:
    void paintEvent(QPaintEvent*) override;
};

// Gold used by the fanfare and the long-service marks.
QColor fanfareGold();
QColor fanfareDarkGold();
QColor fanfarePaleGold();

// The milestone fanfare over the deck: animates towards whatever the model
// says, ignores the pointer, and deletes itself when the model is done.
class FanfareOverlay : public QWidget {
public:
    FanfareOverlay(app::MilestoneFanfare& model, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Draws a still frame (for pictures of the deck), no animation.
    void setStill(double sweep, bool hold, bool text);
protected:
    void paintEvent(QPaintEvent*) override;
private:
    void follow();
    app::MilestoneFanfare& model_;
    QVariantAnimation* sweep_;
    QVariantAnimation* reveal_;
    QVariantAnimation* fade_;
    QString text_;
};

} // namespace tolvane::look
