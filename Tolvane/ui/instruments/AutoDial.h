#pragma once
#include <QAbstractButton>
#include <QPointF>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tolvane::ui {

// The round AUTO push-button: the GO knob's dial well with "AUTO" in it, an
// optional chrome band around the well, and a green glow ring while AUTO is
// on. A file dropped on it is handed to the host with the drop point.
class AutoDial : public QAbstractButton {
    Q_OBJECT
public:
    enum class Band { none, rim, lip, doubleBand };
    static QString bandName(Band band);
    // Exact names only ("none", "rim", "lip", "double").
    static std::optional<Band> bandNamed(const QString& name);
    static constexpr double well = 102.13632;
    static constexpr double frame = 125.13632;

    struct FaceValues {
        bool on = false;
        bool hover = false;
        Band band = Band::none;
        bool pressed = false;
    };
    // The face centred in area; onLevel and press are the animated 0…1
    // values of on and pressed.
    static void paintFace(QPainter& p, const QRectF& area, const FaceValues& v, double onLevel, double press);

    AutoDial(QWidget* parent = nullptr);
    void setOn(bool on);
    bool on() const { return on_; }
    void setDisabledDial(bool disabled) { disabled_ = disabled; update(); }
    bool disabledDial() const { return disabled_; }
    void setBand(Band band) { band_ = band; update(); }
    void setHelp(const QString& help) { setToolTip(help); }
    // Absent: drops are refused.
    std::function<void(const QUrl&, QPointF)> onDropURL;
    // Run on every completed press unless disabled.
    std::function<void()> action;
    bool hovering() const { return hover_; }
    QSize sizeHint() const override { return {126, 126}; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    bool on_ = false;
    bool disabled_ = false;
    bool hover_ = false;
    Band band_ = Band::none;
};

} // namespace tolvane::ui
