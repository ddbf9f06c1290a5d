#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <optional>

namespace tolvane::look {

// The deck key: a rounded glass key with an upper-case label in three looks:
// plain glass, glass lit by a coloured rim (an LED key that is on), and a
// solid fill in its on-colour (an open key, or an on key without LED).
class SpineButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SpineButton(const QString& title, QWidget* parent = nullptr);

    enum class Look { fill, glass, litGlass };
    Look look() const;
    QColor labelInk() const;

    void setOn(bool on) { changeTo(isOn_, on); }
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
    QColor lampTint() const;
    QColor litInk() const;
    bool isOn_ = false;
    bool open_ = false;
    bool led_ = false;
    bool hovering_ = false;
    bool fadesWhenDisabled_ = false;
    QString help_;
    int height_ = 42;
    QColor onColor_;
    std::optional<QColor> lampColor_, labelTint_, faceColor_, hoverLabelTint_, bodyTint_;
};

} // namespace tolvane::look
