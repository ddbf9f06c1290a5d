#pragma once
#include <QAbstractButton>
#include <QColor>

namespace tolvane::look {

// An on/off switch: a pill track in the tint when on, a round knob.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(bool on, QColor tint, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 24}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor tint_;
};

} // namespace tolvane::look
