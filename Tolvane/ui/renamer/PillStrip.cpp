/*
 * The naming scheme is drawn as a scrolling row of pills, and mouse, wheel and drop events become
 * calls on RenamerEditor, which holds the drag state. relayout turns the scheme into cells that
 * painting and hit tests read, and hands their frames to the editor. When the editor changes,
 * animate gives the springs new targets and tick moves them on a timer until they rest. During a
 * drag a ghost widget on the window paints the lifted pill through paintDragged. Cells hold
 * indices into the live scheme, so a relayout must follow a scheme change before the next paint or
 * hit test.
 */
#include "ui/renamer/PillStrip.h"

#include "app/renamer/PillPayload.h"
#include "app/renamer/RenamerEditor.h"
#include "look/LaidDown.h"
#include "look/Palette.h"
#include "naming/RenamerModel.h"
#include "ui/renamer/RenamerParts.h"

#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace tolvane::ui::renamer {

using app::renamer::PillDrag::drawnHeight;
using app::renamer::PillDrag::neighbourShift;
using app::renamer::PillDrag::opacity;
using namespace tolvane::look;

namespace {
constexpr double pad = 8;
constexpr double spacing = 8;
constexpr double pillHeight = 42;
// The room the lifted pill is drawn in above and below the row.
constexpr double lift = 140;
} // namespace

// Turns a period and a damping ratio into the constants of a spring of unit mass. With 0.25 and
// 0.8 the stiffness is about 632 and the damping about 40.2, which is 0.8 of the critical 50.3.
// The period must not be zero.
Spring Spring::response(double seconds, double dampingFraction)
{
    Spring s;
    s.stiffness = std::pow(2 * M_PI / seconds, 2);
    s.damping = 4 * M_PI * dampingFraction / seconds;
    return s;
}

void Spring::step(double dt)
{
    // Small steps keep the stiff landing spring stable at 60 frames a second.
    const int n = 4;
    for (int i = 0; i < n; ++i) {
        // The velocity moves first and the position then uses the new velocity, which is steadier
        // than using the old one. A 16 ms frame is taken as four steps of 4 ms.
        const double a = -stiffness * (x - target) - damping * v;
        v += a * dt / n;
        x += v * dt / n;
    }
    // Snapping removes the last fraction of a pixel, so a spring at rest sits exactly on its
    // target.
    if (resting()) {
        x = target;
        v = 0;
    }
}

bool Spring::resting() const
{
    // Both tests are needed, as a spring swinging through its target is close to it but still
    // fast.
    return std::abs(x - target) < 0.05 && std::abs(v) < 0.5;
}

// The dragged pill, drawn over the deck so it can leave the row; it takes no
// pointer events.
class DragGhost : public QWidget {
public:
    explicit DragGhost(PillStrip* strip)
        : QWidget(strip->window())
        , strip_(strip)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        place();
        raise();
        // A child added to a window already on screen stays hidden until it is shown.
        show();
    }
    void place()
    {
        const QPoint topLeft = strip_->mapTo(parentWidget(), QPoint(0, 0));
        // The strip's rectangle grows by 140 on each side, so the strip's top left lies at (140,
        // 140) in the ghost. paintEvent passes that same point as the origin, and the two must
        // agree.
        setGeometry(QRect(topLeft - QPoint(int(lift), int(lift)), strip_->size() + QSize(2 * int(lift), 2 * int(lift))));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        strip_->paintDragged(p, QPointF(lift, lift));
    }

private:
    PillStrip* strip_;
};

PillStrip::PillStrip(app::renamer::RenamerEditor& editor, bool fullStrip, QWidget* parent)
    : QWidget(parent)
    , editor_(editor)
    , full_(fullStrip)
{
    setObjectName(QStringLiteral("pillStrip"));
    setFixedHeight(rowHeight);
    setAcceptDrops(true);
    // Without tracking, moves arrive only while a button is held, and the hover branch of
    // mouseMoveEvent would not run.
    setMouseTracking(true);
    clock_.start();
    poof_.setDuration(280);
    poof_.setStartValue(0.0);
    poof_.setEndValue(1.0);
    connect(&poof_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&poof_, &QVariantAnimation::finished, this, [this] { update(); });
    frames_.setInterval(16);
    connect(&frames_, &QTimer::timeout, this, &PillStrip::tick);
    jiggle_ = new HoverJiggle(this, 1.8);
    connect(&editor_, &app::renamer::RenamerEditor::changed, this, [this] {
        // The ghost is a widget of its own, so updating the strip doesn't repaint it.
        if (ghost_)
            ghost_->update();
        animate();
        update();
    });
    // Labels, widths and the choice of pills all come from the model, so the row is laid out again
    // whichever field changed.
    modelWatch_ = editor_.model().observe({}, [this](RenamerField) {
        relayout();
        update();
    });
    relayout();
}

PillStrip::~PillStrip()
{
    // The ghost is a child of the window, not of the strip, so it would outlive the strip and keep
    // a dangling pointer to it.
    delete ghost_;
}

void PillStrip::setSaturation(double s)
{
    saturation_ = s;
    update();
}

void PillStrip::relayout()
{
    const RenamerModel& model = editor_.model();
    const auto& scheme = model.scheme();
    cells_.clear();
    double x = 0;
    for (size_t i = 0; i < scheme.size(); ++i) {
        const SchemeItem& item = scheme[i];
        // A custom word that is off takes no place at all.
        if (item.isToken(TokenKind::custom) && !item.isOn)
            continue;
        const double w = item.isSeparator() ? 54 : tokenFaceWidth(model.pillLabel(item));
        // The index counts places in the scheme, not in cells_; the two drift apart once a custom
        // word that is off has been skipped.
        cells_.push_back({item.id(), int(i), x, w});
        x += w + spacing;
    }
    // The last gap is swapped for the end padding. Widths of 100 and 54 put the second pill at 108
    // and leave x at 170, so the content is 170 wide; a strip 120 wide can then scroll by up to
    // 50.
    contentWidth_ = cells_.empty() ? 0 : x - spacing + pad;
    // Clamping here lets scrollTo pass any offset and pulls the row back after a resize or a
    // removal. The inner max keeps the upper bound from falling below zero, which std::clamp
    // doesn't allow.
    scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, contentWidth_ - width()));
    app::renamer::PillFrames frames;
    for (const Cell& c : cells_)
        frames.insert(c.id, QRectF(c.x - scroll_, pad, c.width, pillHeight));
    // Frames are given in the strip's coordinates with the scroll taken off, so each scroll has to
    // hand them over again.
    editor_.setPillFrames(frames);
    editor_.setStripWidth(width());
}

void PillStrip::animate()
{
    const auto gap = editor_.dropGap();
    QHash<QUuid, Spring> kept;
    // Only springs of pills still in the row are carried over. They keep their position and speed,
    // so a new target bends the motion instead of restarting it.
    for (const Cell& c : cells_)
        if (shifts_.contains(c.id))
            kept.insert(c.id, shifts_.value(c.id));
    shifts_ = std::move(kept);
    for (const Cell& c : cells_) {
        Spring& sp = shifts_[c.id];
        // Zero stiffness marks an entry the hash has only just made.
        if (sp.stiffness == 0)
            sp = Spring::response(0.25, 0.8);
        sp.target = neighbourShift(c.index, gap);
    }
    if (const auto x = editor_.markerX()) {
        if (!marker_) {
            marker_ = Spring::response(0.22, 0.85);
            // A new marker starts on its target, so it appears in place; later changes move only
            // the target and let it glide.
            marker_->x = *x;
        }
        marker_->target = *x;
    } else {
        marker_.reset();
    }
    // The timer starts even if nothing has to move, and tick stops it again after one frame.
    if (!frames_.isActive())
        frames_.start();
}

void PillStrip::tick()
{
    bool moving = false;
    // The step is the nominal interval, not the measured time, so a late frame slows the motion
    // instead of making a larger, less stable step.
    const double dt = frames_.interval() / 1000.0;
    for (Spring& sp : shifts_) {
        sp.step(dt);
        moving = moving || !sp.resting();
    }
    if (marker_) {
        marker_->step(dt);
        moving = moving || !marker_->resting();
    }
    if (landing_) {
        landX_.step(dt);
        landY_.step(dt);
        // The landing ends only when both axes rest. It is cleared before moving is worked out, so
        // the timer can stop on this same tick.
        if (landX_.resting() && landY_.resting())
            landing_.reset();
        moving = moving || landing_.has_value();
    }
    if (!moving)
        frames_.stop();
    // This also repaints after the timer has stopped, since paintEvent lays pills down from their
    // pictures only when it is idle.
    update();
}

QPointF PillStrip::landingOffset(const QUuid& id) const
{
    if (landing_ && *landing_ == id)
        return {landX_.x, landY_.x};
    return {};
}

void PillStrip::scrollTo(double offset)
{
    scroll_ = offset;
    relayout();
    update();
}

QRectF PillStrip::frameOf(const QUuid& id) const
{
    return editor_.pillFrames().value(id);
}

bool PillStrip::poofing() const
{
    return poof_.state() == QAbstractAnimation::Running;
}

void PillStrip::resizeEvent(QResizeEvent*)
{
    relayout();
}

std::optional<PillStrip::Cell> PillStrip::cellAt(QPointF pos) const
{
    // Hit tests use the resting places, without spring shifts or landing offsets. The gaps between
    // pills belong to none of them.
    for (const Cell& c : cells_)
        if (QRectF(c.x - scroll_, pad, c.width, pillHeight).contains(pos))
            return c;
    return std::nullopt;
}

void PillStrip::paintPill(QPainter& p, int index, const QRectF& r, bool laid) const
{
    const RenamerModel& model = editor_.model();
    const SchemeItem& item = model.scheme()[size_t(index)];
    if (item.isSeparator()) {
        if (laid)
            laySeparatorFace(p, r, model.pillLabel(item), model.renameOn(), saturation_);
        else
            paintSeparatorFace(p, r, model.pillLabel(item), model.renameOn(), saturation_);
        return;
    }
    TokenFace face;
    face.label = model.pillLabel(item);
    face.renameOn = model.renameOn();
    // A pill is lit only when both it and renaming are on.
    face.lit = item.isOn && model.renameOn();
    face.cameraWanting = item.isToken(TokenKind::cam) && model.cardCameraWord().isEmpty();
    // Only the two capture pills and the camera pill carry the tag, and only while they are on.
    const bool tagged = item.isOn
        && (item.isToken(TokenKind::capdate) || item.isToken(TokenKind::captime) || item.isToken(TokenKind::cam));
    if (tagged) {
        face.tag = model.captureTag();
        face.tagCaution = model.captureTagCaution();
    }
    if (laid)
        layTokenFace(p, r, face, saturation_);
    else
        paintTokenFace(p, r, face, saturation_);
}

void PillStrip::paintDragged(QPainter& p, QPointF origin) const
{
    const auto dragged = editor_.draggingID();
    if (!dragged)
        return;
    const auto index = editor_.model().indexOfItem(*dragged);
    const QRectF frame = editor_.pillFrames().value(*dragged);
    // The dragged item may have left the scheme or have no frame, and then nothing is drawn.
    if (!index || frame.isNull())
        return;
    const QPointF t = editor_.dragTranslation();
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity(t.y()));
    // The origin is where the strip's top left falls for this painter: (140, 140) in the ghost and
    // (0, 0) in the row. The pill follows the pointer sideways in full, while its vertical travel
    // goes through drawnHeight.
    paintPill(p, int(*index), frame.translated(origin + QPointF(t.x(), drawnHeight(t.y())) + landingOffset(*dragged)),
              false);
}

void PillStrip::paintEvent(QPaintEvent*)
{
    const qreal dpr = devicePixelRatioF();
    // The pills go onto a clear layer first so that the edge fade thins them alone and not what
    // lies behind the strip. The layer is sized in device pixels to stay sharp on dense screens.
    QImage layer(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        const auto gap = editor_.dropGap();
        const auto dragged = editor_.draggingID();
        for (const Cell& c : cells_) {
            if (dragged && *dragged == c.id)
                continue;
            // A pill that has no spring yet stands directly at its shifted place.
            const double shift = shifts_.contains(c.id) ? shifts_.value(c.id).x : neighbourShift(c.index, gap);
            const QRectF r = QRectF(c.x - scroll_ + shift, pad, c.width, pillHeight).translated(landingOffset(c.id));
            p.save();
            if (hovered_ && *hovered_ == c.id && !dragged)
                jiggle_->apply(p, r);
            // The row's layer is clear: a pill at rest wholly on it is laid
            // down from its picture. One cut by the row's edge is drawn as
            // is, as Qt rasterises a shape cut by the edge a shade apart;
            // and one gliding on its spring would want a picture per frame.
            paintPill(p, c.index, r, !frames_.isActive() && QRectF(rect()).contains(r));
            p.restore();
        }
        // Without the ghost (no window yet), the dragged pill stays in the row.
        if (dragged && !ghost_)
            paintDragged(p, QPointF(0, 0));
        const bool fades = full_ && !dragged;
        if (fades && (editor_.clippedLeading() || editor_.clippedTrailing())) {
            // This mode scales what is already drawn by the mask's alpha: black keeps a pixel and
            // transparent removes it. At a width of 560 the 56 pixel fades end at 0.1 and 0.9.
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            QLinearGradient mask(0, 0, width(), 0);
            const double edge = 56.0 / std::max(1, width());
            mask.setColorAt(0, editor_.clippedLeading() ? Qt::transparent : Qt::black);
            mask.setColorAt(edge, Qt::black);
            mask.setColorAt(1 - edge, Qt::black);
            mask.setColorAt(1, editor_.clippedTrailing() ? Qt::transparent : Qt::black);
            p.fillRect(rect(), mask);
        }
    }
    QPainter p(this);
    // A repaint of several spots would have Qt slice the layer's blend
    // across its pool.
    LaidDown::drawPicture(p, QPointF(0, 0), layer);
    p.setRenderHint(QPainter::Antialiasing);
    if (const auto target = editor_.markerX()) {
        const double x = marker_ ? marker_->x : *target;
        QPainterPath marker;
        marker.addRoundedRect(QRectF(x - 1, height() / 2.0 - 20, 2, 40), 1, 1);
        p.fillPath(marker, greyed(Palette::signalGreen(), saturation_));
    }
    if (poofing()) {
        const double t = poof_.currentValue().toDouble();
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 6; ++i) {
            // Six puffs stand 60 degrees apart. As t goes from 0 to 1 they move out from 6 to 22
            // pixels, shrink from radius 7 to 2 and fade from alpha 200 to 0; halfway they are at
            // 14, 4.5 and 100.
            const double a = i * M_PI / 3;
            const QPointF c = poofAt_ + QPointF(std::cos(a), std::sin(a)) * (6 + 16 * t);
            p.setBrush(QColor(235, 235, 235, int(200 * (1 - t))));
            p.drawEllipse(c, 5 * (1 - t) + 2, 5 * (1 - t) + 2);
        }
    }
}

QPointF PillStrip::predictedEnd(QPointF pos) const
{
    // Where the pointer would come to rest: a quarter second of its speed
    // over the last tenth of a second before the release. A pointer that
    // rested before letting go has no speed.
    const qint64 now = clock_.elapsed();
    std::vector<std::pair<qint64, QPointF>> recent;
    for (const auto& s : samples_)
        if (now - s.first <= 100)
            recent.push_back(s);
    // The release point goes in last, so with no recent samples it is alone and is returned
    // unchanged.
    recent.emplace_back(now, pos);
    if (recent.size() < 2)
        return pos;
    const auto& [t0, p0] = recent.front();
    // A floor of 8 ms keeps the speed bounded when the samples are almost simultaneous. A move of
    // 40 pixels in 80 ms is 500 a second, which puts the end 125 pixels further on.
    const double dt = std::max<qint64>(now - t0, 8) / 1000.0;
    return pos + (pos - p0) / dt * 0.25;
}

void PillStrip::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // A press is only recorded here; whether it is a click or a drag is settled by later events. A
    // press between pills leaves pressed_ empty, so the moves and the release are ignored.
    if (const auto cell = cellAt(e->position())) {
        pressed_ = cell->id;
        pressAt_ = e->position();
        dragging_ = false;
        samples_.clear();
        samples_.emplace_back(clock_.elapsed(), e->position());
    }
}

void PillStrip::mouseMoveEvent(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton)) {
        const auto cell = cellAt(e->position());
        const std::optional<QUuid> over = cell ? std::optional<QUuid>(cell->id) : std::nullopt;
        // Acting only on a change keeps movement within one pill from setting the jiggle again.
        // Separators get a wider swing than tokens.
        if (over != hovered_) {
            hovered_ = over;
            if (cell)
                jiggle_->setDegrees(editor_.model().scheme()[size_t(cell->index)].isSeparator() ? 5.5 : 1.8);
            jiggle_->setHovering(over.has_value());
        }
        return;
    }
    if (!pressed_)
        return;
    const QPointF pos = e->position();
    const QPointF t = pos - pressAt_;
    // Below the start distance the gesture is still a click. Once dragging_ is set, coming back
    // near the press point doesn't turn it into one again.
    if (!dragging_ && std::hypot(t.x(), t.y()) < app::renamer::PillDrag::startDistance)
        return;
    if (!dragging_) {
        dragging_ = true;
        // A strip that is itself the window gets no ghost, and paintEvent then draws the dragged
        // pill in the row.
        if (window() != this && !ghost_)
            ghost_ = new DragGhost(this);
    }
    samples_.emplace_back(clock_.elapsed(), pos);
    // Old samples are dropped until the rest span at most 100 ms, but two are always kept.
    while (samples_.size() > 2 && samples_.back().first - samples_.front().first > 100)
        samples_.pop_front();
    editor_.pillDragChanged(*pressed_, t, pos);
}

void PillStrip::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !pressed_)
        return;
    const QUuid id = *pressed_;
    pressed_.reset();
    if (!dragging_) {
        editor_.clickPill(id);
        return;
    }
    dragging_ = false;
    const QPointF pos = e->position();
    const QPointF t = pos - pressAt_;
    // This must be read before pillDragEnded, which can reorder the row and so change the pill's
    // frame.
    const QPointF drawnAt = frameOf(id).topLeft() + QPointF(t.x(), drawnHeight(t.y()));
    const auto end = editor_.pillDragEnded(id, t, pos, predictedEnd(pos));
    if (end == app::renamer::RenamerEditor::DragEnd::settled && !frameOf(id).isNull()) {
        // The pill lands from where it was let go, on the settle spring.
        const QPointF from = drawnAt - frameOf(id).topLeft();
        const double v = editor_.lastReleaseVelocity();
        // The release velocity is scaled by the distance and its sign turned, so a positive value
        // sends the pill towards its place.
        landX_ = Spring{322, 28.7, from.x(), -from.x() * v, 0};
        landY_ = Spring{322, 28.7, from.y(), -from.y() * v, 0};
        landing_ = id;
        animate();
    }
    if (ghost_) {
        ghost_->deleteLater();
        ghost_ = nullptr;
    }
    if (end == app::renamer::RenamerEditor::DragEnd::removed) {
        // The pill may be let go far outside the strip, so the puff is held within the width and
        // centred on the row.
        poofAt_ = QPointF(std::clamp(pos.x(), 0.0, double(width())), height() / 2.0);
        // start does nothing on a running animation, so a second removal in quick succession needs
        // the stop to play from the beginning.
        poof_.stop();
        poof_.start();
    }
    update();
}

void PillStrip::leaveEvent(QEvent*)
{
    if (hovered_) {
        hovered_.reset();
        jiggle_->setHovering(false);
    }
}

void PillStrip::wheelEvent(QWheelEvent* e)
{
    const QPoint d = e->angleDelta();
    // Sideways movement is preferred, and a plain vertical wheel scrolls the row when there is
    // none. One notch of 120 moves it by 60 pixels.
    const double step = (d.x() != 0 ? d.x() : d.y()) / 2.0;
    scrollTo(scroll_ - step);
    e->accept();
}

void PillStrip::dragEnterEvent(QDragEnterEvent* e)
{
    // A drag is refused at entry when it carries no pill or renaming is off; Qt then sends this
    // widget no moves or drop for it.
    if (!app::renamer::PillPayload::offersPill(e->mimeData()) || !editor_.model().renameOn()) {
        e->ignore();
        return;
    }
    e->setDropAction(Qt::MoveAction);
    e->accept();
    editor_.dragEntered(e->position().x());
}

void PillStrip::dragMoveEvent(QDragMoveEvent* e)
{
    if (!app::renamer::PillPayload::offersPill(e->mimeData())) {
        e->ignore();
        return;
    }
    e->setDropAction(Qt::MoveAction);
    e->accept();
    editor_.dragMoved(e->position().x());
}

void PillStrip::dragLeaveEvent(QDragLeaveEvent*)
{
    editor_.dragLeft();
}

void PillStrip::dropEvent(QDropEvent* e)
{
    const auto text = app::renamer::PillPayload::textOf(e->mimeData());
    if (!text) {
        // The editor was told of the drag's entry, so an unreadable drop is reported to it as a
        // drag that left.
        editor_.dragLeft();
        e->ignore();
        return;
    }
    editor_.dropped(*text, e->position().x());
    e->setDropAction(Qt::MoveAction);
    e->accept();
}

QString PillStrip::helpAt(QPointF pos) const
{
    const RenamerModel& model = editor_.model();
    if (const auto cell = cellAt(pos)) {
        const SchemeItem& item = model.scheme()[size_t(cell->index)];
        if (item.isSeparator())
            return QStringLiteral("Click to remove · drag to move · drag off the row to poof it");
        // The missing camera is tested before the general text, which would promise that a click
        // turns the pill on.
        if (item.isToken(TokenKind::cam) && model.cardCameraWord().isEmpty())
            return QStringLiteral("No camera identified on this card — this turns on when one is");
        if (item.isToken(TokenKind::custom))
            return QStringLiteral("Drag to reorder · drag off the row to remove");
        return QStringLiteral("Drag to reorder · drag off the row to remove · click to turn on/off");
    }
    // Reached only between or beyond the pills, so a pill's own help comes before the hint about
    // scrolling.
    if (full_ && (editor_.clippedLeading() || editor_.clippedTrailing()))
        return QStringLiteral("More pills — scroll sideways to slide the name");
    return {};
}

bool PillStrip::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString text = helpAt(help->pos());
        // One widget draws the whole row, so the text depends on the pointer's place. Hiding the
        // tip keeps the last pill's help from lingering over a gap.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(e);
}

} // namespace tolvane::ui::renamer
