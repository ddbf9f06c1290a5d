#include "ui/LaneList.h"

#include "app/deck/DeckWords.h"
#include "look/LaidDown.h"
#include "look/Palette.h"
#include "ui/LaneView.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace tolvane::ui {

namespace {
// The circle sits this far inside the arrow's widget, which leaves room for
// its shadow.
constexpr int arrowInset = 4;
// Padding of the circle from the list's trailing edge, and from its bottom
// (pointing down) or top (pointing up).
constexpr int arrowTrailing = 52;
constexpr int arrowEdge = 6;

bool holds(const std::vector<int>& list, int v)
{
    return std::find(list.begin(), list.end(), v) != list.end();
}
} // namespace

LaneMoreArrow::LaneMoreArrow(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("laneMoreArrow"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(side + 2 * arrowInset, side + 2 * arrowInset);
    setFace(true, false);
    // Every face's picture is made now, on a scratch image of the arrow's
    // size and pixels. The arrow first shows as a third lane does, often
    // once a run is under way, and a face's fills being made then wait on
    // the rows Qt slices across its pool while the copy holds every core.
    const qreal ratio = devicePixelRatioF();
    QImage scratch(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    scratch.setDevicePixelRatio(ratio);
    for (const bool down : {true, false})
        for (const bool alarm : {false, true}) {
            QPainter p(&scratch);
            layFace(p, down, alarm);
        }
}

void LaneMoreArrow::setFace(bool down, bool alarm)
{
    if (faced_ && down == down_ && alarm == alarm_)
        return;
    faced_ = true;
    down_ = down;
    alarm_ = alarm;
    setToolTip(app::deck::laneArrowHelp(down));
    setAccessibleName(app::deck::laneArrowLabel(down));
    update();
}

bool LaneMoreArrow::hitButton(const QPoint& pos) const
{
    const QPointF c(width() / 2.0, height() / 2.0);
    return QLineF(c, QPointF(pos)).length() <= side / 2.0;
}

void LaneMoreArrow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    layFace(p, down_, alarm_);
}

void LaneMoreArrow::layFace(QPainter& p, bool down, bool alarm) const
{
    p.setRenderHint(QPainter::Antialiasing);
    // One picture per face: the arrow sits over the lanes and redraws with
    // them many times a second while a run goes.
    look::LaidDown::paint(p, QRectF(rect()), look::LaidDown::keyOf(qint8('a'), down, alarm, QColor(look::Palette::ink())),
                          [&](QPainter& q) { paintFace(q, down, alarm); });
}

void LaneMoreArrow::paintFace(QPainter& p, bool down, bool alarm) const
{
    const QRectF circle(arrowInset, arrowInset, side, side);
    const QColor red(225, 0, 15);
    // A soft shadow under the disc, a little below it.
    p.setPen(Qt::NoPen);
    for (int i = 3; i >= 1; --i) {
        p.setBrush(QColor::fromRgbF(0, 0, 0, float(0.45 / 3.0)));
        p.drawEllipse(circle.translated(0, 1.5).adjusted(-i, -i, i, i));
    }
    p.setBrush(QColor(38, 38, 39));
    p.drawEllipse(circle);
    // The ring, stroked along the inside of the circle.
    const QColor ring = alarm ? red : QColor::fromRgbF(1, 1, 1, 0.09f);
    p.setPen(QPen(ring, 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    // The chevron, turned over when it leads back up.
    const QColor ink = alarm ? red : QColor(look::Palette::ink());
    p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = circle.center();
    const double s = down ? 1 : -1;
    p.drawPolyline(QPolygonF{c + QPointF(-4.5, -2.2 * s), c + QPointF(0, 2.3 * s), c + QPointF(4.5, -2.2 * s)});
}

LaneList::LaneList(const std::array<LaneView*, 3>& lanes, QWidget* monitor, QSize size, QWidget* parent)
    : QWidget(parent), monitor_(monitor)
{
    setObjectName(QStringLiteral("laneColumn"));
    setFixedSize(size);
    setAttribute(Qt::WA_TranslucentBackground);

    area_ = new QScrollArea(this);
    area_->setObjectName(QStringLiteral("laneScroll"));
    area_->setGeometry(rect());
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The lanes stand on the deck's own ground: no fill behind them.
    area_->setAttribute(Qt::WA_TranslucentBackground);
    area_->setAutoFillBackground(false);
    area_->viewport()->setAutoFillBackground(false);
    stack_ = new QWidget;
    stack_->setObjectName(QStringLiteral("laneStack"));
    auto* ls = new QVBoxLayout(stack_);
    ls->setContentsMargins(0, 0, 0, 0);
    ls->setSpacing(int(app::deck::laneGap));
    for (size_t i = 0; i < lanes.size(); ++i) {
        lanes_[i] = lanes[i];
        ls->addWidget(lanes[i], 0, Qt::AlignHCenter | Qt::AlignTop);
    }
    ls->addStretch(1);
    area_->setWidget(stack_);
    // The scroll area fills what it holds; the lanes draw their own glass.
    stack_->setAutoFillBackground(false);
    area_->viewport()->installEventFilter(this);

    arrow_ = new LaneMoreArrow(this);
    connect(arrow_, &QAbstractButton::clicked, this, [this] { scrollTo(arrow_->down() ? 1 : 0, true); });

    animation_.setTargetObject(area_->verticalScrollBar());
    animation_.setPropertyName("value");
    animation_.setDuration(scrollMs);
    animation_.setEasingCurve(QEasingCurve::InOutQuad);

    if (monitor_) {
        monitor_->setParent(this);
        monitor_->setAttribute(Qt::WA_TransparentForMouseEvents);
        monitor_->setGeometry(rect());
    }
    // Lanes at the back, the arrow over them, the monitor in front.
    arrow_->raise();
    if (monitor_)
        monitor_->raise();

    // The stack always holds all three lanes, laid out as with three: the
    // third waits below the visible area while two show. Showing or hiding a
    // lane (or the arrow) under a pointer makes Qt ask the display server
    // where the pointer is, and the deck waits for that answer behind all it
    // has sent before; mid-run, with the deck busy painting, that took
    // hundreds of milliseconds. Only the scroll range tells the two apart.
    const int laneHeight = lanes_[0] ? lanes_[0]->height() : (height() - int(app::deck::laneGap)) / 2;
    stack_->setFixedSize(width(), 3 * laneHeight + 2 * int(app::deck::laneGap));
    // The scroll area sets the range again whenever the stack or the view
    // changes size: with two lanes there is nothing to scroll to.
    connect(area_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (shown_ < 3 && max > 0)
            area_->verticalScrollBar()->setMaximum(0);
    });

    shown_ = 3; // so the first setLanes() lays out two lanes
    setLanes(2, {});
    alarms_.reset();
}

int LaneList::offsetOf(int top) const
{
    if (top <= 0 || !lanes_[0])
        return 0;
    return lanes_[0]->height() + int(app::deck::laneGap);
}

int LaneList::scrolledBy() const
{
    return area_->verticalScrollBar()->value();
}

void LaneList::setLanes(int lanes, const std::vector<int>& alarms)
{
    const int n = lanes >= 3 ? 3 : 2;
    if (n != shown_) {
        shown_ = n;
        QScrollBar* bar = area_->verticalScrollBar();
        if (n < 3) {
            scrollTo(0, false);
            bar->setMaximum(0);
        } else {
            bar->setMaximum(std::max(0, stack_->height() - area_->viewport()->height()));
        }
    }
    if (!alarms_) {
        alarms_ = alarms;
    } else if (*alarms_ != alarms) {
        alarms_ = alarms;
        if (const auto to = app::deck::scrollForAlarm(alarms))
            scrollTo(*to, true);
    }
    placeArrow();
}

void LaneList::scrollTo(int top, bool animated)
{
    top = shown_ == 3 && top >= 1 ? 1 : 0;
    const bool moved = top != top_;
    top_ = top;
    QScrollBar* bar = area_->verticalScrollBar();
    const int target = offsetOf(top);
    // The bar learns the stack's new height only when the layout runs.
    if (bar->maximum() < target)
        bar->setMaximum(target);
    animation_.stop();
    if (animated && bar->value() != target) {
        animation_.setStartValue(bar->value());
        animation_.setEndValue(target);
        animation_.start();
    } else {
        bar->setValue(target);
    }
    if (moved)
        placeArrow();
}

void LaneList::placeArrow()
{
    if (shown_ < 3) {
        // Out of the list's bounds rather than hidden: see the constructor.
        arrow_->move(-arrow_->width(), -arrow_->height());
        return;
    }
    const bool down = top_ == 0;
    const std::vector<int> alarms = alarms_.value_or(std::vector<int>{});
    arrow_->setFace(down, down ? holds(alarms, 2) : holds(alarms, 0));
    const int x = width() - arrowTrailing - LaneMoreArrow::side - arrowInset;
    const int y = down ? height() - arrowEdge - LaneMoreArrow::side - arrowInset : arrowEdge - arrowInset;
    arrow_->move(x, y);
    // Raising repaints all a widget covers even when nothing moves in the
    // stack, and the monitor covers every lane: only when it is out of order.
    if (!stackedOnTop({arrow_, monitor_})) {
        arrow_->raise();
        if (monitor_)
            monitor_->raise();
    }
}

bool LaneList::stackedOnTop(std::initializer_list<QWidget*> order) const
{
    // The last widgets among the children, front to back, against the order
    // wanted, back to front; a child that is no widget stacks nowhere.
    std::vector<QWidget*> wanted;
    for (QWidget* w : order)
        if (w)
            wanted.push_back(w);
    auto want = wanted.rbegin();
    const QObjectList& kids = children();
    for (auto it = kids.rbegin(); it != kids.rend() && want != wanted.rend(); ++it) {
        if (!(*it)->isWidgetType())
            continue;
        if (*it != *want)
            return false;
        ++want;
    }
    return want == wanted.rend();
}

bool LaneList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == area_->viewport() && event->type() == QEvent::Wheel) {
        // A turn of the wheel moves a whole lane, and only with three lanes.
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const int dy = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->pixelDelta().y();
        if (shown_ == 3 && dy != 0)
            scrollTo(dy < 0 ? 1 : 0, true);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void LaneList::resizeEvent(QResizeEvent*)
{
    area_->setGeometry(rect());
    if (monitor_)
        monitor_->setGeometry(rect());
    placeArrow();
}

} // namespace tolvane::ui
