#include "ui/WellView.h"

#include "look/Glass.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "papers/SizeText.h"

#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cmath>

namespace tolvane::ui {

using namespace app::well;

namespace {
const QColor headerInk(0xBA, 0xBA, 0xBA);
const QColor headerTop(0x3E, 0x3E, 0x3E);
const QColor bannerGround(0x2E, 0x2E, 0x2E);
const QColor hairline = QColor::fromRgbF(1, 1, 1, 0.09f);
const QColor primaryInk(0xEB, 0xEB, 0xEB);
const QColor secondaryInk(0xC5, 0xC5, 0xC5);
const QColor dimInk(0x90, 0x90, 0x90);
const QColor mutedInk(0xA4, 0xA4, 0xA4);
const QColor activeAccent(0x7B, 0x7B, 0x7B);
const QColor selectionFill(0x15, 0x48, 0x36);
const QColor verifiedGreen(0x3D, 0xAE, 0x3A);
const QColor flaggedRed(0xE1, 0x00, 0x0F);
const QColor dropRing(0x1F, 0x7A, 0x55);
const QColor lockupInk = QColor::fromRgbF(1, 1, 1, 0.3f);

constexpr double radius = 8;
constexpr double headerHeight = 30;
constexpr double bannerHeight = 30;
constexpr double topPad = 6;
constexpr double bottomPad = 58;
constexpr double moreLineHeight = 36;

QFont tracked(QFont f, double t)
{
    f.setLetterSpacing(QFont::AbsoluteSpacing, t);
    return f;
}

void paintCheck(QPainter& p, const QPointF& c)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(verifiedGreen);
    p.drawEllipse(c, 6.5, 6.5);
    p.setPen(QPen(QColor(0x10, 0x10, 0x10), 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF{c + QPointF(-3, 0.2), c + QPointF(-0.8, 2.5), c + QPointF(3.2, -2.4)});
    p.restore();
}

void paintTriangle(QPainter& p, const QPointF& c)
{
    p.save();
    QPainterPath t;
    t.moveTo(c + QPointF(0, -6.5));
    t.lineTo(c + QPointF(7, 5.5));
    t.lineTo(c + QPointF(-7, 5.5));
    t.closeSubpath();
    p.setPen(QPen(flaggedRed, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(flaggedRed);
    p.drawPath(t);
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(0, -2.5), c + QPointF(0, 1.2));
    p.drawPoint(c + QPointF(0, 3.5));
    p.restore();
}

void paintQDot(QPainter& p, const QPointF& c)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(flaggedRed);
    p.drawEllipse(c, 6, 6);
    QFont f = look::bundledFont(QStringLiteral("Archivo-Bold"), 8);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(c.x() - 6, c.y() - 6, 12, 12), Qt::AlignCenter, QStringLiteral("Q"));
    p.restore();
}
} // namespace

WellView::WellView(UserDefaults& defaults, const app::Clock& clock, QWidget* parent)
    : QWidget(parent), defaults_(defaults), sizeColumn_(defaults), follow_(clock)
{
    setAcceptDrops(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(200);
    setCallbacks({});
}

WellView::~WellView() = default;

void WellView::setCallbacks(WellCallbacks callbacks)
{
    callbacks_ = std::move(callbacks);
    SelectionEvents events;
    events.selectionChanged = [this](int n) {
        if (callbacks_.selectionChanged)
            callbacks_.selectionChanged(n);
    };
    events.hoverClip = [this](const std::optional<MediaClip>& c) {
        if (callbacks_.hoverClip)
            callbacks_.hoverClip(c);
    };
    events.focusList = [this] { setFocus(Qt::MouseFocusReason); };
    selection_ = std::make_unique<WellSelection>(std::move(events));
    relist();
}

void WellView::setSource(std::optional<SourceCard> card)
{
    card_ = std::move(card);
    relist();
}

void WellView::setDropLabel(const QString& label)
{
    dropLabel_ = label;
    update();
}

void WellView::setMarks(WellMarks marks)
{
    marks_ = std::move(marks);
    relist();
}

void WellView::setRenameOn(bool on)
{
    renameOn_ = on;
    update();
}

void WellView::setAttention(bool on)
{
    attention_ = on;
    update();
}

void WellView::relist()
{
    const std::optional<int> previous = listing_.activeIndex;
    WellInputs in;
    in.card = card_ ? &*card_ : nullptr;
    in.sorter = &sorter_;
    in.verifiedIDs = marks_.verified;
    in.flaggedIDs = marks_.flagged;
    in.qcLine = marks_.clipCheckLine;
    in.activeHighlight = marks_.activeHighlight;
    if (selection_)
        in.selectedIDs = selection_->selected();
    listing_ = listClips(in);
    if (listing_.activeIndex && listing_.activeIndex != previous)
        followActive(previous);
    clampScroll();
    update();
}

double WellView::listTop() const
{
    return headerHeight + (listing_.banner.isEmpty() ? 0 : bannerHeight);
}

double WellView::contentHeight() const
{
    double h = topPad + bottomPad;
    for (int i = 0; i < listing_.listedCount; ++i)
        h += rowHeight + (listing_.rows[size_t(i)].groupHeader ? 22 : 0);
    if (!listing_.moreLine.isEmpty())
        h += moreLineHeight;
    return h;
}

void WellView::clampScroll()
{
    const double room = height() - listTop();
    scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, contentHeight() - room));
}

double WellView::rowY(int index) const
{
    double y = listTop() + topPad - scroll_;
    for (int i = 0; i < index && i < listing_.listedCount; ++i)
        y += rowHeight + (listing_.rows[size_t(i)].groupHeader ? 22 : 0);
    if (index < listing_.listedCount && listing_.rows[size_t(index)].groupHeader)
        y += 22;
    return y;
}

int WellView::rowAt(QPointF at) const
{
    if (at.y() < listTop())
        return -1;
    double y = listTop() + topPad - scroll_;
    for (int i = 0; i < listing_.listedCount; ++i) {
        if (listing_.rows[size_t(i)].groupHeader)
            y += 22;
        if (at.y() >= y && at.y() < y + rowHeight)
            return i;
        y += rowHeight;
        if (y > height())
            break;
    }
    return -1;
}

void WellView::followActive(std::optional<int>)
{
    const int i = *listing_.activeIndex;
    if (i >= listing_.listedCount)
        return; // past the cap: nothing to scroll to
    if (!follow_.shouldFollow(listHovered_))
        return;
    const double room = height() - listTop();
    const double rowTop = rowY(i) + scroll_ - listTop();
    scroll_ = rowTop - (room - rowHeight) / 2;
    clampScroll();
}

QRectF WellView::sizeDividerRect() const
{
    const double sizeLeft = width() - 8 - 40 - sizeColumn_.width();
    return QRectF(sizeLeft, 0, 9, headerHeight);
}

void WellView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    look::Glass::recessFace(p, r, radius);
    p.save();
    p.setClipPath(shape);

    if (!card_) {
        if (wellFace(false, dropLabel_) == WellFace::scanning) {
            p.setFont(tracked(look::bundledFont(QStringLiteral("Archivo-Regular"), 18), 1));
            p.setPen(lockupInk);
            p.drawText(r.adjusted(12, 0, -12, 0), Qt::AlignCenter, dropLabel_);
        } else {
            const QFont title = tracked(look::bundledFont(QStringLiteral("Archivo-Bold"), 22), 3);
            const QFont nouns = tracked(look::bundledFont(QStringLiteral("Archivo-Medium"), 10), 2);
            const double th = QFontMetricsF(title).height(), nh = QFontMetricsF(nouns).height();
            const double top = (r.height() - th - 8 - nh) / 2;
            p.setFont(title);
            p.setPen(attention_ ? QColor::fromRgbF(1, 1, 1, 0.55f) : lockupInk);
            p.drawText(QRectF(12, top, r.width() - 24, th), Qt::AlignCenter, dropLabel_);
            p.setFont(nouns);
            p.setPen(lockupInk);
            p.drawText(QRectF(12, top + th + 8, r.width() - 24, nh), Qt::AlignCenter,
                       QStringLiteral("CARD  ·  FOLDER  ·  FILES"));
        }
    } else {
        const double W = r.width();
        const double sizeW = sizeColumn_.width();
        const bool anyQc = !marks_.clipCheck.isEmpty();
        const double markW = anyQc ? 36 : 22;
        auto nameColumns = [&](double markWidth) {
            const double left = 8 + markWidth + 6;
            const double right = W - 8 - 40 - sizeW - 8;
            return std::pair{left, right};
        };

        // Rows.
        const QFont mono = look::plexMonoFont(13, look::Weight::regular);
        const QFontMetricsF mm(mono);
        p.save();
        p.setClipRect(QRectF(0, listTop(), W, r.height() - listTop()), Qt::IntersectClip);
        double y = listTop() + topPad - scroll_;
        for (int i = 0; i < listing_.listedCount && y < r.height(); ++i) {
            const WellRow& row = listing_.rows[size_t(i)];
            if (row.groupHeader) {
                if (y + 22 > listTop()) {
                    p.setFont(tracked(look::bundledFont(QStringLiteral("Archivo-Regular"), 13), 1.04));
                    p.setPen(headerInk);
                    p.drawText(QRectF(8, y + 4, W - 16, 16), Qt::AlignLeft | Qt::AlignVCenter, row.group);
                    p.fillRect(QRectF(0, y + 21, W, 1), hairline);
                }
                y += 22;
            }
            if (y + rowHeight < listTop()) {
                y += rowHeight;
                continue;
            }
            const QRectF rowRect(0, y, W, rowHeight);
            const QUuid& id = row.clip.id;
            if (i % 2 == 1)
                p.fillRect(rowRect, QColor::fromRgbF(1, 1, 1, 0.03f));
            if (selection_->selected().contains(id)) {
                p.setPen(Qt::NoPen);
                p.setBrush(selectionFill);
                p.drawRoundedRect(rowRect.adjusted(4, 0, -4, 0), 6, 6);
            }
            const bool active = listing_.activeIndex == i;
            if (active) {
                const QRectF hl = rowRect.adjusted(4, 0, -4, 0);
                p.setPen(Qt::NoPen);
                QColor a = activeAccent;
                a.setAlphaF(0.13f);
                p.setBrush(a);
                p.drawRoundedRect(hl, 6, 6);
                p.setBrush(activeAccent);
                p.drawRoundedRect(QRectF(hl.left(), hl.top(), 2, hl.height()), 1, 1);
            }
            // Mark, right-aligned in its column.
            const QPointF markAt(8 + markW - 8, y + rowHeight / 2);
            if (marks_.flagged.contains(id)) {
                paintTriangle(p, markAt);
            } else if (marks_.verified.contains(id)) {
                paintCheck(p, markAt);
                if (marks_.clipCheck.contains(id))
                    paintQDot(p, markAt - QPointF(14, 0));
            }
            auto [left, right] = nameColumns(markW);
            p.setFont(mono);
            const bool verified = marks_.verified.contains(id);
            if (renameOn_) {
                const double orig = std::min(160.0, right - left);
                p.setPen(primaryInk);
                p.drawText(QRectF(left, y, orig - 6, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                           mm.elidedText(row.clip.name, Qt::ElideMiddle, orig - 6));
                const QString renamed = marks_.plannedNames.value(id);
                p.setPen(secondaryInk);
                p.drawText(QRectF(left + orig, y, right - left - orig, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                           mm.elidedText(renamed, Qt::ElideMiddle, right - left - orig));
            } else {
                p.setPen(verified ? verifiedGreen : active ? primaryInk : secondaryInk);
                p.drawText(QRectF(left, y, right - left, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                           mm.elidedText(row.clip.name, Qt::ElideMiddle, right - left));
            }
            p.setPen(dimInk);
            p.drawText(QRectF(W - 8 - 40 - sizeW, y, sizeW, rowHeight), Qt::AlignRight | Qt::AlignVCenter,
                       SizeText::text(qint64(std::llround(row.clip.sizeGB * 1e9))));
            y += rowHeight;
        }
        if (!listing_.moreLine.isEmpty() && y < r.height()) {
            p.setFont(tracked(look::bundledFont(QStringLiteral("Archivo-Medium"), 13), 0.5));
            p.setPen(mutedInk);
            p.drawText(QRectF(0, y + 10, W, moreLineHeight - 20), Qt::AlignCenter, listing_.moreLine);
        }
        p.restore();

        // Column header strip.
        const QRectF header(0, 0, W, headerHeight);
        QLinearGradient g(header.topLeft(), header.bottomLeft());
        g.setColorAt(0, headerTop);
        g.setColorAt(1, bannerGround);
        p.fillRect(header, g);
        p.fillRect(QRectF(0, headerHeight - 1, W, 1), hairline);
        const QFont hf = tracked(look::bundledFont(QStringLiteral("Archivo-Regular"), 13), 1.04);
        const QFont chevron = look::bundledFont(QStringLiteral("Archivo-Bold"), 8);
        auto [left, right] = nameColumns(22);
        auto label = [&](const QString& text, const QRectF& cell, Qt::Alignment align, std::optional<SortKey> key) {
            p.setFont(hf);
            p.setPen(headerInk);
            p.drawText(cell, align | Qt::AlignVCenter, text);
            if (key && sorter_.key() == *key) {
                const double tw = QFontMetricsF(hf).horizontalAdvance(text);
                const double cx = (align & Qt::AlignRight) ? cell.right() + 8 : cell.left() + tw + 8;
                const double cy = cell.center().y();
                p.setPen(QPen(headerInk, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                const double s = sorter_.ascending() ? -1 : 1;
                p.drawPolyline(QPolygonF{QPointF(cx - 3, cy - 1.5 * s), QPointF(cx, cy + 1.5 * s), QPointF(cx + 3, cy - 1.5 * s)});
                Q_UNUSED(chevron);
            }
        };
        if (renameOn_) {
            const double orig = std::min(160.0, right - left);
            label(QStringLiteral("ORIGINAL"), QRectF(left, 0, orig, headerHeight), Qt::AlignLeft, SortKey::name);
            label(QStringLiteral("RENAMED"), QRectF(left + orig, 0, right - left - orig, headerHeight), Qt::AlignLeft, std::nullopt);
        } else {
            label(QStringLiteral("NAME"), QRectF(left, 0, right - left, headerHeight), Qt::AlignLeft, SortKey::name);
        }
        label(QStringLiteral("SIZE"), QRectF(W - 8 - 40 - sizeW, 0, sizeW - 12, headerHeight), Qt::AlignRight, SortKey::size);
        const QRectF div = sizeDividerRect();
        p.fillRect(QRectF(div.left(), (headerHeight - 14) / 2, 1, 14),
                   dividerHover_ || sizeColumn_.dragging() ? dimInk : hairline);

        // Banner.
        if (!listing_.banner.isEmpty()) {
            const QRectF b(0, headerHeight, W, bannerHeight);
            p.fillRect(b, bannerGround);
            double x = 8;
            if (listing_.bannerIsClipCheck) {
                paintQDot(p, QPointF(x + 6, b.center().y()));
                x += 18;
            } else {
                paintTriangle(p, QPointF(x + 7, b.center().y()));
                x += 20;
            }
            p.setFont(tracked(look::bundledFont(QStringLiteral("Archivo-Medium"), 13), 1));
            p.setPen(flaggedRed);
            p.drawText(QRectF(x, b.top(), W - x - 8, b.height()), Qt::AlignLeft | Qt::AlignVCenter, listing_.banner);
        }
    }
    p.restore();

    look::Glass::insideStroke(p, r, radius, 1.5, look::Glass::rim(r, 0.14, 0.35));
    if (attention_)
        look::Glass::insideStroke(p, r, radius, 1.5, QColor::fromRgbF(0x3D / 255.0, 0xAE / 255.0, 0x3A / 255.0, 0.35));
    if (dropTargeted_) {
        QPen pen(dropRing, 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setDashPattern({3, 2});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(3, 3, -3, -3), radius - 1, radius - 1);
    }
}

void WellView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    if (!card_) {
        if (callbacks_.activate)
            callbacks_.activate();
        return;
    }
    const QPointF at = e->position();
    if (sizeDividerRect().contains(at)) {
        dragFromX_ = e->globalPosition().x();
        return;
    }
    if (at.y() < headerHeight) {
        const double sizeLeft = width() - 8 - 40 - sizeColumn_.width();
        if (at.x() >= sizeLeft && at.x() < width() - 48)
            sorter_.sortBy(SortKey::size);
        else if (at.x() < sizeLeft && (!renameOn_ || at.x() < 8 + 22 + 6 + 160))
            sorter_.sortBy(SortKey::name);
        relist();
        return;
    }
    const int i = rowAt(at);
    if (i < 0)
        return;
    const MediaClip& clip = listing_.rows[size_t(i)].clip;
    if (e->modifiers() & Qt::ShiftModifier)
        selection_->shiftClick(clip, listing_.rows);
    else if (e->modifiers() & Qt::ControlModifier)
        selection_->commandClick(clip);
    else
        selection_->plainClick(clip);
    relist();
}

void WellView::mouseMoveEvent(QMouseEvent* e)
{
    if (dragFromX_) {
        sizeColumn_.dragged(e->globalPosition().x() - *dragFromX_);
        update();
        return;
    }
    const bool overDivider = card_ && sizeDividerRect().contains(e->position());
    if (overDivider != dividerHover_) {
        dividerHover_ = overDivider;
        if (overDivider)
            setCursor(Qt::SizeHorCursor);
        else
            unsetCursor();
        setToolTip(overDivider ? QStringLiteral("Drag to size the SIZE column · double-click to reset") : QString());
        update();
    }
    const int row = card_ ? rowAt(e->position()) : -1;
    if (row != hoverRow_) {
        hoverRow_ = row;
        if (callbacks_.hoverClip)
            callbacks_.hoverClip(row < 0 ? std::nullopt : std::optional(listing_.rows[size_t(row)].clip));
    }
}

void WellView::mouseReleaseEvent(QMouseEvent*)
{
    if (dragFromX_) {
        dragFromX_.reset();
        sizeColumn_.dragEnded();
        update();
    }
}

void WellView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!card_)
        return;
    if (sizeDividerRect().contains(e->position())) {
        sizeColumn_.reset();
        update();
        return;
    }
    const int i = rowAt(e->position());
    if (i < 0)
        return;
    selection_->doubleClick(listing_.rows[size_t(i)].clip);
    relist();
    if (selection_->quickLookToggle() != lastToggle_) {
        lastToggle_ = selection_->quickLookToggle();
        if (callbacks_.togglePreview)
            callbacks_.togglePreview(listing_.previewFiles, listing_.previewIndex);
    }
}

void WellView::scrollToEnd()
{
    scroll_ = contentHeight();
    clampScroll();
    update();
}

void WellView::wheelEvent(QWheelEvent* e)
{
    scroll_ -= e->angleDelta().y() / 120.0 * rowHeight * 3;
    clampScroll();
    update();
}

void WellView::keyPressEvent(QKeyEvent* e)
{
    if (!card_) {
        QWidget::keyPressEvent(e);
        return;
    }
    bool handled = false;
    if (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up) {
        handled = selection_->step(e->key() == Qt::Key_Down ? 1 : -1, listing_.rows);
    } else if (e->key() == Qt::Key_Space) {
        handled = selection_->spaceKey(listing_.previewFiles);
    }
    if (!handled) {
        QWidget::keyPressEvent(e);
        return;
    }
    relist();
    if (selection_->quickLookToggle() != lastToggle_) {
        lastToggle_ = selection_->quickLookToggle();
        if (callbacks_.togglePreview)
            callbacks_.togglePreview(listing_.previewFiles, listing_.previewIndex);
    }
}

void WellView::enterEvent(QEnterEvent*)
{
    listHovered_ = true;
}

void WellView::leaveEvent(QEvent*)
{
    listHovered_ = false;
    if (dividerHover_) {
        dividerHover_ = false;
        unsetCursor();
    }
    if (hoverRow_ >= 0) {
        hoverRow_ = -1;
        if (callbacks_.hoverClip)
            callbacks_.hoverClip(std::nullopt);
    }
}

void WellView::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls()) {
        e->acceptProposedAction();
        dropTargeted_ = true;
        update();
    }
}

void WellView::dragLeaveEvent(QDragLeaveEvent*)
{
    dropTargeted_ = false;
    update();
}

void WellView::dropEvent(QDropEvent* e)
{
    dropTargeted_ = false;
    update();
    QList<QUrl> files;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile())
            files << u;
    e->acceptProposedAction();
    if (!files.isEmpty() && callbacks_.dropURLs)
        callbacks_.dropURLs(files);
}

} // namespace tolvane::ui
