#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace tolvane::app {
class Scheduler;
}

namespace tolvane::look {

class Eased;

// The deck key: a rounded glass key with an upper-case label, an optional
// symbol before it, in three looks: plain glass, glass lit by a coloured rim
// (an LED key that is on), and a solid fill in its on-colour (an open key,
// or an on key without LED). A plain key acts on a click (clicked), sinking
// and darkening while pressed. A key given a hold action tells a short
// press from a held one: released before 0.45 s it acts (clicked, wherever
// the pointer is let go), held to 0.45 s it performs the hold once and its
// release does nothing more.
class SpineButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SpineButton(const QString& title, QWidget* parent = nullptr);
    ~SpineButton() override;

    static constexpr int holdMs = 450;

    enum class Look { fill, glass, litGlass };
    Look look() const;
    QColor labelInk() const;

    // A change of the on state fades the old face out under the new over
    // 0.15 s.
    void setOn(bool on);
    bool isOn() const { return isOn_; }
    void setOpen(bool open) { changeTo(open_, open); }
    void setOnColor(const QColor& c) { changeTo(onColor_, c); }
    void setLedIndicator(bool led) { changeTo(led_, led); }
    void setLampColor(std::optional<QColor> c) { changeTo(lampColor_, c); }
    void setLabelTint(std::optional<QColor> c) { changeTo(labelTint_, c); }
    void setFaceColor(std::optional<QColor> c) { changeTo(faceColor_, c); }
    void setHoverLabelTint(std::optional<QColor> c) { changeTo(hoverLabelTint_, c); }
    void setBodyTint(std::optional<QColor> c) { changeTo(bodyTint_, c); }
    // A key in a row where some keys go dead while others act (a window's
    // tools during a run) shows a faded label when it cannot act; the deck's
    // own keys keep their ink, as their lock is said on the deck itself.
    void setFadesWhenDisabled(bool fades) { changeTo(fadesWhenDisabled_, fades); }
    void setKeyHeight(int h);
    // The symbol shown before the title, in the label's ink; none: the title
    // alone. A key too narrow for symbol, title and padding shows the title
    // alone.
    void setSymbol(const QString& name, double pointSize = 12);
    QString symbol() const { return symbol_; }
    // Whether the symbol is shown beside the title at the key's width now.
    bool symbolShown() const;
    // The press-and-hold interaction; an empty action makes the key a plain
    // button again. The hold is timed by `scheduler` (the deck's timers;
    // none: Qt's own).
    void setOnHold(std::function<void()> onHold, app::Scheduler* scheduler = nullptr);
    bool holds() const { return bool(onHold_); }
    // How far the key is pressed in, 0 … 1, as it is drawn now.
    double pressDepth() const;
    // Whether a press or a fade between two looks is still under way, so the
    // key is still drawing frames of its own.
    bool moving() const;
    // On a deck that shows help cards, resting on the key brings up its
    // card; elsewhere the help is the key's tooltip. Empty help shows none.
    void setHelp(const QString& help);
    QString help() const { return help_; }

    QSize sizeHint() const override;
    // The face the label is set in, at the deck's scale.
    static QFont labelFont();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    bool event(QEvent*) override;

private:
    // The deck hands every key its look at each refresh, scores of times a
    // second in a run; a key repainted for an unchanged look also repaints
    // the glass beneath it, and the deck's other instruments with it.
    template <typename T>
    void changeTo(T& held, const T& value)
    {
        if (held == value)
            return;
        held = value;
        update();
    }
    // What the key's body is drawn from, as the key of its picture.
    QByteArray lookKey() const;
    void paintBody(QPainter& p, const QRectF& whole, const QByteArray& key, Look look);
    void holdCheck(quint64 press);
    QColor lampTint() const;
    QColor litInk() const;
    bool isOn_ = false;
    bool open_ = false;
    bool led_ = false;
    bool hovering_ = false;
    bool fadesWhenDisabled_ = false;
    QString help_;
    int height_ = 42;
    QString symbol_;
    double symbolSize_ = 12;
    std::function<void()> onHold_;
    app::Scheduler* holdScheduler_ = nullptr;
    std::shared_ptr<void> holdCheck_;
    quint64 press_ = 0;       // counts the presses of a hold key
    bool pressing_ = false;   // a press of a hold key is in progress
    bool holdFired_ = false;  // its hold has fired
    Eased* depth_ = nullptr;  // the press, 0 … 1
    Eased* fade_ = nullptr;   // a change of look, 0 (old) … 1 (new)
    QByteArray fadeFromKey_;
    Look fadeFromLook_ = Look::glass;
    QColor fadeFromInk_;
    QColor onColor_;
    std::optional<QColor> lampColor_, labelTint_, faceColor_, hoverLabelTint_, bodyTint_;
};

// The plain key body, without a label, that the renamer lays its own
// controls on: the glass panel face of `radius` over r.
void keyPlate(QPainter& p, const QRectF& r, double radius);

// A brushed-metal texture of the key family: rows a quarter of a point
// tall, each a little lighter or darker than its neighbour, from a fixed
// seed, so it is the same on every draw.
void keyBrushing(QPainter& p, const QRectF& r);

} // namespace tolvane::look
