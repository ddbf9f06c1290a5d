#pragma once
#include <QAbstractButton>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include <array>
#include <initializer_list>
#include <optional>
#include <vector>

class QPainter;

class QScrollArea;

// The deck's column of destination lanes. Two lanes fill its height; a third
// appears below them once the first two hold drives or the third holds one,
// reached by a whole-lane scroll or by the small round arrow over the list.
// When the hidden lane alone raises an alarm (a drive ran full or a file was
// flagged) the list turns to it. The preview monitor lies over the whole
// column and lets every pointer event through to the lanes.
namespace tolvane::ui {

class LaneView;

// The round arrow that leads to the third lane and back; red when the lane
// it points to is in alarm.
class LaneMoreArrow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int side = 26;
    explicit LaneMoreArrow(QWidget* parent = nullptr);
    void setFace(bool down, bool alarm);
    bool down() const { return down_; }
    bool alarm() const { return alarm_; }
    QSize sizeHint() const override { return {side + 8, side + 8}; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void layFace(QPainter& p, bool down, bool alarm) const;
    void paintFace(QPainter& p, bool down, bool alarm) const;
    bool down_ = true;
    bool alarm_ = false;
    bool faced_ = false;
};

class LaneList : public QWidget {
    Q_OBJECT
public:
    static constexpr int scrollMs = 300;

    // The lanes in slot order; the list holds them from here on. The monitor,
    // when given, is laid over the whole list.
    LaneList(const std::array<LaneView*, 3>& lanes, QWidget* monitor, QSize size, QWidget* parent = nullptr);

    // The deck's state: how many lanes show (2 or 3) and which slots are in
    // alarm, ascending. A change of the alarms turns the list (never the
    // first one it is given).
    void setLanes(int lanes, const std::vector<int>& alarms);

    int shownLanes() const { return shown_; }
    // The lane at the top of the visible area: 0 (lanes 1 and 2) or 1.
    int scrollTop() const { return top_; }
    // Where the list stands now, in points from its top (moves during a turn).
    int scrolledBy() const;
    bool turning() const { return animation_.state() == QAbstractAnimation::Running; }
    void scrollTo(int top, bool animated);
    // None with fewer than three lanes.
    LaneMoreArrow* arrow() const { return shown_ == 3 ? arrow_ : nullptr; }
    QScrollArea* scrollArea() const { return area_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void placeArrow();
    // The given children are the frontmost widgets, in this order (back to front).
    bool stackedOnTop(std::initializer_list<QWidget*> order) const;
    int offsetOf(int top) const;

    std::array<QPointer<LaneView>, 3> lanes_;
    QScrollArea* area_ = nullptr;
    QWidget* stack_ = nullptr;
    LaneMoreArrow* arrow_ = nullptr;
    QPointer<QWidget> monitor_;
    QPropertyAnimation animation_;
    int shown_ = 2;
    int top_ = 0;
    std::optional<std::vector<int>> alarms_;
};

} // namespace tolvane::ui
