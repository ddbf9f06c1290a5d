#pragma once
#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace tolvane::ui {

// A reading for the round speedometer: what was measured, how fast, and the
// colour that picks its tint.
struct SpeedDishReading {
    QString word;
    int mbs = 0;
    QColor color;
    friend bool operator==(const SpeedDishReading&, const SpeedDishReading&) = default;
};

namespace speed_dish {
constexpr double face = 102.13632;
constexpr double frame = 106.13632;
// Ticks lit for a speed on the logarithmic scale from 10 to 3000 MB/s:
// none below 1 MB/s, else at least one and at most 21.
int litTicks(int mbs);
// Degrees clockwise from straight up: −130 … +130.
double needleAngle(int mbs);
// Light blue for a reading in the palette cyan, green for any other colour.
QColor tint(const QColor& readingColor);
QString accessibleLabel(const std::optional<SpeedDishReading>& reading);
} // namespace speed_dish

// The ring of 21 ticks, the first `lit` lit in colour, the rest in the
// resting or the bright unlit colour, in a square of diameter about centre.
void paintSpeedTicks(QPainter& p, QPointF centre, double diameter, int lit, const QColor& color, bool resting);
// The dish centred in area: face, rim, ticks, and with a reading the needle
// and the readout.
void paintSpeedDish(QPainter& p, const QRectF& area, const std::optional<SpeedDishReading>& reading, bool dark = true);

// The speedometer as a widget (nothing on the deck places it).
class SpeedDish : public QWidget {
    Q_OBJECT
public:
    explicit SpeedDish(QWidget* parent = nullptr);
    void setReading(const std::optional<SpeedDishReading>& reading);
    const std::optional<SpeedDishReading>& reading() const { return reading_; }
    QSize sizeHint() const override { return {107, 107}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<SpeedDishReading> reading_;
};

} // namespace tolvane::ui
