#include "ui/renamer/PillStrip.h"

#include "app/renamer/PillPayload.h"
#include "app/renamer/RenamerEditor.h"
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
        show();
    }
    void place()
    {
        const QPoint topLeft = strip_->mapTo(parentWidget(), QPoint(0, 0));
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
    setMouseTracking(true);
    clock_.start();
    poof_.setDuration(280);
    poof_.setStartValue(0.0);
    poof_.setEndValue(1.0);
    connect(&poof_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&poof_, &QVariantAnimation::finished, this, [this] { update(); });
    connect(&editor_, &app::renamer::RenamerEditor::changed, this, [this] {
        if (ghost_)
            ghost_->update();
        update();
    });
    modelWatch_ = editor_.model().observe({}, [this](RenamerField) {
        relayout();
        update();
    });
    relayout();
}

PillStrip::~PillStrip()
{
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
        cells_.push_back({item.id(), int(i), x, w});
        x += w + spacing;
    }
    contentWidth_ = cells_.empty() ? 0 : x - spacing + pad;
    scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, contentWidth_ - width()));
    app::renamer::PillFrames frames;
    for (const Cell& c : cells_)
        frames.insert(c.id, QRectF(c.x - scroll_, pad, c.width, pillHeight));
    editor_.setPillFrames(frames);
    editor_.setStripWidth(width());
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
    for (const Cell& c : cells_)
        if (QRectF(c.x - scroll_, pad, c.width, pillHeight).contains(pos))
            return c;
    return std::nullopt;
}

void PillStrip::paintPill(QPainter& p, int index, const QRectF& r) const
{
    const RenamerModel& model = editor_.model();
    const SchemeItem& item = model.scheme()[size_t(index)];
    if (item.isSeparator()) {
        paintSeparatorFace(p, r, model.pillLabel(item), model.renameOn(), saturation_);
        return;
    }
    TokenFace face;
    face.label = model.pillLabel(item);
    face.renameOn = model.renameOn();
    face.lit = item.isOn && model.renameOn();
    face.cameraWanting = item.isToken(TokenKind::cam) && model.cardCameraWord().isEmpty();
    const bool tagged = item.isOn
        && (item.isToken(TokenKind::capdate) || item.isToken(TokenKind::captime) || item.isToken(TokenKind::cam));
    if (tagged) {
        face.tag = model.captureTag();
        face.tagCaution = model.captureTagCaution();
    }
    paintTokenFace(p, r, face, saturation_);
}

void PillStrip::paintDragged(QPainter& p, QPointF origin) const
{
    const auto dragged = editor_.draggingID();
    if (!dragged)
        return;
    const auto index = editor_.model().indexOfItem(*dragged);
    const QRectF frame = editor_.pillFrames().value(*dragged);
    if (!index || frame.isNull())
        return;
    const QPointF t = editor_.dragTranslation();
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity(t.y()));
    paintPill(p, int(*index), frame.translated(origin + QPointF(t.x(), drawnHeight(t.y()))));
}

void PillStrip::paintEvent(QPaintEvent*)
{
    const qreal dpr = devicePixelRatioF();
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
            const QRectF r(c.x - scroll_ + neighbourShift(c.index, gap), pad, c.width, pillHeight);
            paintPill(p, c.index, r);
        }
        // Without the ghost (no window yet), the dragged pill stays in the row.
        if (dragged && !ghost_)
            paintDragged(p, QPointF(0, 0));
        const bool fades = full_ && !dragged;
        if (fades && (editor_.clippedLeading() || editor_.clippedTrailing())) {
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
    p.drawImage(QPointF(0, 0), layer);
    p.setRenderHint(QPainter::Antialiasing);
    if (const auto x = editor_.markerX()) {
        QPainterPath marker;
        marker.addRoundedRect(QRectF(*x - 1, height() / 2.0 - 20, 2, 40), 1, 1);
        p.fillPath(marker, greyed(Palette::signalGreen(), saturation_));
    }
    if (poofing()) {
        const double t = poof_.currentValue().toDouble();
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 6; ++i) {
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
    recent.emplace_back(now, pos);
    if (recent.size() < 2)
        return pos;
    const auto& [t0, p0] = recent.front();
    const double dt = std::max<qint64>(now - t0, 8) / 1000.0;
    return pos + (pos - p0) / dt * 0.25;
}

void PillStrip::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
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
    if (!pressed_ || !(e->buttons() & Qt::LeftButton))
        return;
    const QPointF pos = e->position();
    const QPointF t = pos - pressAt_;
    if (!dragging_ && std::hypot(t.x(), t.y()) < app::renamer::PillDrag::startDistance)
        return;
    if (!dragging_) {
        dragging_ = true;
        if (window() != this && !ghost_)
            ghost_ = new DragGhost(this);
    }
    samples_.emplace_back(clock_.elapsed(), pos);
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
    const auto end = editor_.pillDragEnded(id, pos - pressAt_, pos, predictedEnd(pos));
    if (ghost_) {
        ghost_->deleteLater();
        ghost_ = nullptr;
    }
    if (end == app::renamer::RenamerEditor::DragEnd::removed) {
        poofAt_ = QPointF(std::clamp(pos.x(), 0.0, double(width())), height() / 2.0);
        poof_.stop();
        poof_.start();
    }
    update();
}

void PillStrip::wheelEvent(QWheelEvent* e)
{
    const QPoint d = e->angleDelta();
    const double step = (d.x() != 0 ? d.x() : d.y()) / 2.0;
    scrollTo(scroll_ - step);
    e->accept();
}

void PillStrip::dragEnterEvent(QDragEnterEvent* e)
{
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
        if (item.isToken(TokenKind::cam) && model.cardCameraWord().isEmpty())
            return QStringLiteral("No camera identified on this card — this turns on when one is");
        if (item.isToken(TokenKind::custom))
            return QStringLiteral("Drag to reorder · drag off the row to remove");
        return QStringLiteral("Drag to reorder · drag off the row to remove · click to turn on/off");
    }
    if (full_ && (editor_.clippedLeading() || editor_.clippedTrailing()))
        return QStringLiteral("More pills — scroll sideways to slide the name");
    return {};
}

bool PillStrip::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString text = helpAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(e);
}

} // namespace tolvane::ui::renamer
