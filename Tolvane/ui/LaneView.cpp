/*
 * Paints one destination lane and turns pointer, menu and drop events into calls on the host's
 * callbacks. Inputs arrive by setters, above all setInputs, which stores them, feeds the signals
 * and the speed glyph, and asks for a redraw only when the picture would differ. paintEvent then
 * reads that stored state afresh. Two timers drive the moving parts: one runs while the fill
 * slides in, the other while the attention glow pulses, and each is stopped once it has nothing to
 * move. Whether a run is copying gates most intents, so handlers test it when they act, not when a
 * menu or press began.
 */
#include "ui/LaneView.h"
#include "ui/LaneHatch.h"

#include "foundation/VolumeFacts.h"

#include "app/shell/Tuning.h"
#include "look/Glass.h"
#include "look/LaidDown.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "app/well/Lockups.h"
#include "ui/LaneDriveIcon.h"
#include "ui/Lockups.h"
#include "ui/ReadSpeedGlyph.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

namespace tolvane::ui {

using namespace app::lanes;
using app::GoState;

namespace {
// Inks of the lane that the shared palette does not name.
const QColor doneGreen(0x3D, 0xAE, 0x3A);
const QColor safeGreen(0x35, 0xC0, 0x8A);
const QColor deepGreen(0x1F, 0x7A, 0x55);
const QColor alarmRed(0xE1, 0x00, 0x0F);
const QColor amber(0xFF, 0x8A, 0x2E);
const QColor inkSoft(0xA4, 0xA4, 0xA4);
const QColor landedBand(0x3F, 0xB4, 0x87);
const QColor landedEdge(0x5F, 0xE0, 0xAE);
const QColor clearDisc(0x1A, 0x1A, 0x1B);

// The corner radius shared by the recess, the bay's clip, the inset edge and the glow. The meter's
// lens is inset by 1 and written with radius 7 to stay concentric, so the two numbers change
// together.
constexpr double radius = 8;

// Sets the opacity outright instead of multiplying it, so an alpha already in the colour is lost.
// The clamp keeps derived values inside the 0 to 1 that setAlphaF accepts.
QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(float(std::clamp(a, 0.0, 1.0)));
    return c;
}

QColor inkOf(WordInk ink)
{
    switch (ink) {
    case WordInk::amber: return amber;
    case WordInk::alarmRed: return alarmRed;
    case WordInk::green: return safeGreen;
    case WordInk::ink: return look::Palette::ink();
    case WordInk::secondInk: return inkSoft;
    case WordInk::grey: return look::Palette::inkDim();
    }
    return look::Palette::ink();
}

// Tracking is in absolute units, not a percentage, so it does not shrink when a caller later
// reduces the point size of the same font.
QFont tracked(QFont f, double tracking)
{
    f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

// The meter lens: used share, incoming band, revealed from the leading edge.
void paintChassis(QPainter& p, const QRectF& r, double used, double incoming, bool overflow, double slid)
{
    // The recess comes before the early return, so a lane whose used share is unknown (negative)
    // still shows its empty face.
    look::Glass::recessFace(p, r, radius);
    if (used < 0)
        return;
    p.save();
    QPainterPath lens;
    lens.addRoundedRect(r.adjusted(1, 1, -1, -1), 7, 7);
    p.setClipPath(lens);
    // Narrows the rounded lens to the part revealed so far. On a lane 520 wide with slid at 0.25,
    // only the first 130 points show. IntersectClip matters: a plain setClipRect would replace the
    // lens and square off the corners.
    p.setClipRect(QRectF(r.left(), r.top(), r.width() * std::clamp(slid, 0.0, 1.0), r.height()), Qt::IntersectClip);
    const QColor tint = Qt::white;
    const double fill = 0.21, hatch = 2;
    const double W = r.width();
    const QRectF usedRect(r.left(), r.top(), W * used, r.height());
    p.fillRect(usedRect, withAlpha(tint, fill));
    if (hatch > 0)
        LaneHatch::paint(p, usedRect, std::max(hatch - 1, 0.0), std::min(hatch, 1.0));
    // The edge line's opacity follows the fill's: 0.21 * 0.38 / 0.13 is about 0.61, capped at 1 in
    // case the fill is raised.
    p.fillRect(QRectF(usedRect.right() - 0.5, r.top(), 1, r.height()), withAlpha(tint, std::min(fill * 0.38 / 0.13, 1.0)));
    // The incoming band never runs past the lane's end. With W 500, used 0.6 and incoming 0.5 it
    // is cut to 0.4, so 200 points from 300 to 500, and the overflow flag alone tells that more is
    // coming by turning it red. A used share above 1 leaves no band at all.
    const double band = W * std::max(std::min(incoming, 1 - used), 0.0);
    if (band > 0) {
        const QColor c = overflow ? alarmRed : safeGreen;
        p.fillRect(QRectF(usedRect.right(), r.top(), band, r.height()), withAlpha(c, 0.28));
        p.fillRect(QRectF(usedRect.right() + band - 1.5, r.top(), 1.5, r.height()), withAlpha(c, 0.8));
    }
    p.restore();
}

// The landed run of cells: a band from start, cells fiftieths wide, with a
// bright leading edge.
void paintLanded(QPainter& p, const QRectF& r, double start, int cells)
{
    if (cells <= 0)
        return;
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), 6.5, 6.5);
    p.setClipPath(clip);
    // Both ends are measured on the width less 1.5 and then shifted by 1.5, which keeps the run
    // inside the lens. For a lane 500 wide, start 0.4 and 5 cells, the end is 0.4 + 5/50 = 0.5, so
    // the band lies from 200.9 to 250.75.
    const double T = r.width() - 1.5;
    const double xl = r.left() + T * std::max(start, 0.0) + 1.5;
    const double xh = r.left() + T * std::min(start + double(cells) / 50.0, 1.0) + 1.5;
    // A start at or past 1 leaves no width, since the end is capped at 1; the test then drops the
    // bright edge along with the band.
    if (xl < xh) {
        p.fillRect(QRectF(xl, r.top(), xh - xl, r.height()), withAlpha(landedBand, 0.55));
        p.fillRect(QRectF(xh - 1, r.top(), 2, r.height()), landedEdge);
    }
    p.restore();
}

} // namespace

// The signals must exist before feedSignals, which hands them their first state at the very end.
// The glyph's handlers look up callbacks_ at the moment of the click, so the host may set or
// replace the callbacks after construction.
LaneView::LaneView(DestinationRole role, app::Scheduler& scheduler, const app::Clock& clock, QWidget* parent)
    : QWidget(parent), role_(role), clock_(clock)
{
    setAcceptDrops(true);
    // Without tracking, Qt reports moves only while a button is held, and neither the clear
    // button's hover nor the tooltips would follow the pointer.
    setMouseTracking(true);
    setMinimumHeight(90);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // About 30 frames a second. The timer is not started here: the signals' callback starts it
    // when a seated drive's fill is short of 1.
    frame_.setInterval(33);
    connect(&frame_, &QTimer::timeout, this, [this] { tick(); });
    // Signals only redraw on their own changes; the frame timer runs only
    // while the fill slides in.
    signals_ = std::make_unique<LaneSignals>(scheduler, clock, [this] {
        // The callback tests signals_ before using it because the pointer is still null until
        // make_unique has returned.
        update();
        if (in_.drive && signals_ && signals_->slid() < 1 && !frame_.isActive())
            frame_.start();
    });
    // The glow's pulse redraws the ring alone.
    glowFrame_.setInterval(look::AttentionGlow::frameMs);
    // Each pulse also checks again whether the glow should go on, so the timer stops itself if the
    // reason for it has gone.
    connect(&glowFrame_, &QTimer::timeout, this, [this] {
        update(look::AttentionGlow::ring(rect()));
        syncGlowFrame();
    });
    // The speed glyph in the bottom trailing corner: a control of its own,
    // shown while a drive is seated.
    speedGlyph_ = new ReadSpeedGlyph(this);
    speedGlyph_->setObjectName(QStringLiteral("laneSpeedGlyph"));
    speedGlyph_->setLitColor(safeGreen);
    speedGlyph_->setHands({[this] {
                               if (callbacks_.retest)
                                   callbacks_.retest();
                           },
                           [this] {
                               if (callbacks_.stopTest)
                                   callbacks_.stopTest();
                           },
                           [this](const QString& line) {
                               if (callbacks_.journal)
                                   callbacks_.journal(line);
                           }});
    // The drive icon's size, padding and opacity are read from the tuning while painting, so a
    // repaint is all a change there needs.
    connect(&app::Tuning::shared(), &app::Tuning::changed, this, qOverload<>(&QWidget::update));
    feedSignals();
}

LaneView::~LaneView() = default;

void LaneView::setCallbacks(LaneCallbacks callbacks)
{
    // The glyph's state includes whether a stop callback exists, so it has to be fed again when
    // the callbacks change.
    callbacks_ = std::move(callbacks);
    feedGlyph();
}

void LaneView::feedGlyph()
{
    if (in_.drive)
        speedGlyph_->setState({in_.drive->speedTesting, bool(callbacks_.stopTest), in_.isCopying});
    // Never shown or hidden: a widget shown under the pointer makes Qt ask
    // the display server where the pointer is, and the deck waits for the
    // answer. An empty bay keeps it out of its bounds, out of sight and
    // out of reach.
    const QPoint at = in_.drive ? speedGlyphRect().topLeft().toPoint() : QPoint(-2 * ReadSpeedGlyph::side, 0);
    // The glyph is moved only when its place differs, since this runs on each setInputs, also when
    // nothing but a count has changed.
    if (speedGlyph_->pos() != at)
        speedGlyph_->move(at);
}

// The glyph is pinned to the bottom trailing corner, so its place depends on both width and
// height.
void LaneView::resizeEvent(QResizeEvent*) { feedGlyph(); }

void LaneView::syncGlowFrame()
{
    // Three conditions must hold for the pulse to run. With reduced motion the glow is still
    // painted, only without a timer behind it.
    const bool pulse = attention_ && !reduceMotion_ && isVisible();
    // Compared first because starting a QTimer that already runs restarts its interval.
    if (pulse != glowFrame_.isActive())
        pulse ? glowFrame_.start() : glowFrame_.stop();
}

void LaneView::showEvent(QShowEvent*) { syncGlowFrame(); }

void LaneView::hideEvent(QHideEvent*) { glowFrame_.stop(); }

void LaneView::tick()
{
    // The redraw is asked for before the stop test, so the frame in which the slide reaches 1 is
    // still painted.
    update();
    if (!in_.drive || signals_->slid() >= 1)
        frame_.stop();
}

void LaneView::feedSignals()
{
    // Without a drive the id and used fraction keep their defaults, which is how the signals learn
    // that the lane is empty.
    LaneSignalInputs s;
    if (in_.drive) {
        s.driveId = in_.drive->id;
        s.usedFraction = usedFraction(*in_.drive);
    }
    s.laneNumber = role_.number;
    s.goState = in_.goState;
    s.isFull = in_.isFull;
    s.hasFlagged = in_.hasFlagged;
    s.reduceMotion = reduceMotion_;
    // Before the first feed fed_ is empty and equals nothing, so the constructor's call gets
    // through even with default inputs.
    if (fed_ == s)
        return;
    fed_ = s;
    signals_->update(s);
}

void LaneView::setInputs(const LaneInputs& in)
{
    const bool wasSeated = in_.drive.has_value();
    // The deck hands the lane its inputs on every change of the run; most
    // change only counts that move nothing on screen.
    const bool redraw = !drawnAlike(in_, in);
    // From here on the old inputs are gone: the redraw comparison above has to be made before this
    // assignment, and the signals and glyph below read in_, so they must be fed after it.
    in_ = in;
    if (in_.drive && in_.drive->path != mountLookedUpFor_) {
        mountLookedUpFor_ = in_.drive->path;
        // From the mount table alone: the drive itself is not touched from
        // the deck's thread (a drive that stops answering must not stop it).
        mount_.reset();
        const QString& path = in_.drive->path;
        // The longest mount point that holds the path wins. For /media/a/films both / and /media/a
        // match, and /media/a is kept. The added slash stops /media/a from claiming /media/ab, and
        // the root is tested by itself because a slash after it would make // and match nothing.
        for (const MountEntry& entry : VolumeFactsReader::system().mounts()) {
            const QString& point = entry.mountPoint;
            const bool holds = point == QLatin1String("/") || path == point || path.startsWith(point + QLatin1Char('/'));
            if (holds && (!mount_ || point.size() > mount_->size()))
                mount_ = point;
        }
    }
    // An empty lane cannot be ejecting, so the word goes when the drive leaves. While the drive
    // stays seated, new inputs leave the flag alone and the host ends it through setEjecting.
    if (!in_.drive || (wasSeated && !in.drive))
        ejecting_ = false;
    feedSignals();
    feedGlyph();
    if (redraw)
        update();
}

std::optional<PathLine> LaneView::pathLineShown() const
{
    if (!in_.drive)
        return std::nullopt;
    // The mount is handed on only if it was looked up for this very path; otherwise the path line
    // is built without one.
    return pathLine(*in_.drive, in_.drive->path == mountLookedUpFor_ ? mount_ : std::nullopt);
}

void LaneView::setHealthWord(std::optional<HealthWord> word)
{
    if (word == health_)
        return;
    health_ = std::move(word);
    update();
}

void LaneView::setAttention(bool on)
{
    if (on == attention_)
        return;
    attention_ = on;
    syncGlowFrame();
    update();
}

std::optional<double> LaneView::glowOpacity() const
{
    if (!attention_)
        return std::nullopt;
    // The pulse's phase comes from the clock, not from counting frames, so late or skipped timer
    // ticks do not shift it.
    return look::AttentionGlow::opacity(look::AttentionGlow::secondsOf(clock_.now()), reduceMotion_);
}

void LaneView::setReduceMotion(bool on)
{
    if (on != reduceMotion_ && attention_)
        update();
    // Stored before the two calls below, as both read it: one decides whether the glow timer runs,
    // the other passes the setting to the signals.
    reduceMotion_ = on;
    syncGlowFrame();
    feedSignals();
}

void LaneView::setRecentOffers(std::vector<RecentOffer> offers)
{
    if (offers == offers_)
        return;
    offers_ = std::move(offers);
    update();
}

void LaneView::setCardsCopied(std::optional<qint64> count)
{
    if (count == cardsCopied_)
        return;
    cardsCopied_ = count;
    update();
}

void LaneView::setEjecting(bool on)
{
    ejecting_ = on;
    update();
}

void LaneView::setDropTargeted(bool on)
{
    dropTargeted_ = on;
    update();
}

QRectF LaneView::clearButtonRect() const
{
    // Places on the default 520 by 112 lane: this button spans x 482 to 514 at the top, the speed
    // glyph the same columns from y 76, and the chevron starts at 484, 43. The text rows end at
    // 476, 44 short of the edge, so they stay clear of this column.
    return QRectF(width() - 6 - 32, 4, 32, 32);
}

QRectF LaneView::speedGlyphRect() const
{
    return QRectF(width() - 6 - 32, height() - 4 - 32, 32, 32);
}

QRectF LaneView::recentsButtonRect() const
{
    return QRectF(width() - 10 - 26, (height() - 26) / 2.0, 26, 26);
}

void LaneView::paintDriveIcon(QPainter& p, const QRectF& r)
{
    const app::Tuning& tuning = app::Tuning::shared();
    if (!tuning.effectiveDriveArt() || !in_.drive)
        return;
    // At least 1 point, so a tuned size of zero cannot yield an empty picture to paint into.
    const double side = std::max(tuning.effective(app::Tuning::iconSize), 1.0);
    const double pad = tuning.effective(app::Tuning::iconPad);
    const double opacity = std::clamp(tuning.effective(app::Tuning::iconOpacity), 0.0, 1.0);
    // At whole pixels, for a crisp picture.
    const QRectF box(std::round(r.right() - pad - side), std::floor(r.center().y() - side / 2), side, side);
    const double ratio = devicePixelRatioF();
    // The icon's picture at this size is made once per drive and laid down:
    // the lane redraws as every file lands in a run, inside its rounded bay.
    if (iconFor_ != in_.drive->path || iconPicture_.size() != (box.size() * ratio).toSize()) {
        // The cached picture is keyed by path and pixel size: a 48-point icon at ratio 1.5 is 72
        // pixels, and moving to a screen with another ratio makes it anew. Opacity is applied when
        // laying it down and so is no part of the key.
        iconFor_ = in_.drive->path;
        const QIcon icon = laneDriveIcon(*in_.drive);
        QImage picture((box.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        // The ratio must be set before the painter opens on the image; the drawing below then
        // works in points while filling the full pixel size.
        picture.setDevicePixelRatio(ratio);
        {
            QPainter q(&picture);
            q.setRenderHint(QPainter::SmoothPixmapTransform);
            // Scaled to fit, its proportions kept.
            icon.paint(&q, QRect(QPoint(0, 0), box.size().toSize()), Qt::AlignCenter);
        }
        iconPicture_ = picture;
    }
    if (opacity <= 0)
        return;
    p.save();
    // Multiplied into the painter's current opacity, so an outer fade would still apply.
    p.setOpacity(p.opacity() * opacity);
    look::LaidDown::drawPicture(p, box.topLeft(), iconPicture_);
    p.restore();
}

QStringList LaneView::contextMenuItems() const
{
    // These names come from seatedMenuItems, while contextMenuEvent writes out its own entries, so
    // a change to the menu has to be made in both places.
    return in_.drive ? seatedMenuItems() : QStringList();
}

// Layers go from back to front: meter, landed cells, state wash, drive picture, words, clear
// button. All of that is clipped to the rounded bay. The edge, rings and glow follow once the clip
// is lifted, so it cannot trim them.
void LaneView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath bay;
    bay.addRoundedRect(r, radius, radius);
    p.save();
    p.setClipPath(bay);

    if (!in_.drive) {
        look::Glass::recessFace(p, r, radius);
        paintBayLockup(p, r, {laneWord(role_), clickHint, app::well::lockupCompact(cardsCopied_)});
        if (!offers_.empty() && callbacks_.pickRecent) {
            // The chevron is drawn under the same conditions that recentsButtonArea uses for
            // clicks; if they drift apart, it would be visible but dead, or clickable but unseen.
            const QRectF b = recentsButtonRect();
            p.setPen(QPen(QColor(look::Palette::inkDim()), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QPointF c = b.center();
            p.drawPolyline(QPolygonF{c + QPointF(-4, -2), c + QPointF(0, 2), c + QPointF(4, -2)});
        }
    } else {
        const DestinationDrive& d = *in_.drive;
        const double slid = signals_->slid();
        paintChassis(p, r, usedFraction(d), incomingFraction(in_), overflows(in_), slid);
        if (const auto base = signals_->runBaseUsed())
            paintLanded(p, r, *base, landedCellCount(in_));

        // State wash.
        if (in_.goState == GoState::error) {
            // The error wash is steady, whereas after a finished run the signals decide from
            // moment to moment whether a wash shows. The fault red is laid over the green if both
            // are on.
            p.fillRect(r, withAlpha(alarmRed, 0.16));
        } else if (in_.goState == GoState::done) {
            if (signals_->doneBlink())
                p.fillRect(r, withAlpha(doneGreen, 0.26));
            if (signals_->faultBlink())
                p.fillRect(r, withAlpha(alarmRed, 0.3));
        }

        // The drive's picture at the trailing end.
        paintDriveIcon(p, r);

        // Write-fault word across the lane.
        const QString fault = faultWord(d.verdict);
        if (!fault.isEmpty()) {
            // The word may wrap, so it is measured against two lines. On a 520-point lane the box
            // is 504 wide, and a word longer than 1008 drops from 13 to 9.75 points.
            QFont f = tracked(look::bundledFont(look::archivoFaceName(look::Weight::medium), 13), 0.6);
            const QRectF box(8, 24, r.width() - 16, r.height() - 24 - 22);
            if (QFontMetricsF(f).horizontalAdvance(fault) > box.width() * 2)
                f.setPointSizeF(13 * 0.75);
            p.setFont(f);
            p.setPen(amber);
            p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, fault);
        }

        // Path line: dimmed head, bold tail, in the mono face; through the
        // two inks that meet at the lane's leading edge, so all of it right
        // of the switch is in ink, each run keeping its own opacity.
        const PathLine line = *pathLineShown();
        const QRectF pathBox(116, 4, r.width() - 116 - 44, 18);
        QFont mono = look::plexMonoFont(13, look::Weight::regular);
        QFont monoBold = look::bundledFont(QStringLiteral("IBMPlexMono-SemiBold"), 13);
        double needed = QFontMetricsF(mono).horizontalAdvance(line.head) + QFontMetricsF(monoBold).horizontalAdvance(line.tail);
        // The path is fitted in three steps: size 13, then 11.05 (85 percent), then cut. On a
        // 520-point lane 360 points are free, so a line needing 400 comes to about 340 at the
        // smaller size and fits whole.
        if (needed > pathBox.width()) {
            mono = look::plexMonoFont(11.05, look::Weight::regular);
            monoBold = look::bundledFont(QStringLiteral("IBMPlexMono-SemiBold"), 11.05);
            needed = QFontMetricsF(mono).horizontalAdvance(line.head) + QFontMetricsF(monoBold).horizontalAdvance(line.tail);
        }
        if (needed <= pathBox.width()) {
            const double headWidth = QFontMetricsF(mono).horizontalAdvance(line.head);
            paintTwoInk(p, QRectF(pathBox.left(), pathBox.top(), needed, pathBox.height()), 0, look::Palette::fillInk(),
                        look::Palette::ink(), look::LaidDown::keyOf(line.head, line.tail, mono.pointSizeF()),
                        [&](QPainter& q) {
                            q.setFont(mono);
                            q.setPen(withAlpha(look::Palette::ink(), 0.8));
                            q.drawText(pathBox, Qt::AlignLeft | Qt::AlignVCenter, line.head);
                            q.setFont(monoBold);
                            q.setPen(look::Palette::ink());
                            q.drawText(pathBox.adjusted(headWidth, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, line.tail);
                        });
        } else {
            // Cut at the left, so the end of the path, which tells folders apart, stays readable.
            // By now mono holds the smaller font, and the head and tail are no longer told apart
            // by weight.
            const QString shown = QFontMetricsF(mono).elidedText(line.relative, Qt::ElideLeft, pathBox.width());
            paintTwoInk(p, QRectF(pathBox.left(), pathBox.top(), QFontMetricsF(mono).horizontalAdvance(shown), pathBox.height()),
                        0, look::Palette::fillInk(), look::Palette::ink(),
                        look::LaidDown::keyOf(shown, mono.pointSizeF()), [&](QPainter& q) {
                            q.setFont(mono);
                            q.setPen(inkSoft);
                            q.drawText(pathBox, Qt::AlignLeft | Qt::AlignVCenter, shown);
                        });
        }

        // Readout row along the bottom: name, then space text or capacity word.
        const QRectF row(116, r.height() - 28, r.width() - 116 - 44, 18);
        double x = row.left();
        // Lays texts one after another by moving x along. A name 80 wide starts at 116, and after
        // the gap of 14 the next text starts at 210. The 10000-wide box keeps a text from being
        // cut by its own rectangle; no run is elided or wrapped.
        auto run = [&](const QString& text, const QFont& font, const QColor& ink) {
            p.setFont(font);
            p.setPen(ink);
            p.drawText(QRectF(x, row.top(), 10000, row.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
            x += QFontMetricsF(font).horizontalAdvance(text);
        };
        run(d.name, look::plexMonoFont(13, look::Weight::regular), inkSoft);
        x += 14;
        if (ejecting_) {
            run(QStringLiteral("EJECTING…"), tracked(look::bundledFont(QStringLiteral("Archivo-Medium"), 13), 1.0), amber);
        } else {
            // The capacity word is found first because the space text depends on whether a word
            // will follow it.
            const auto word = capacityWord(in_, health_);
            if (const auto space = spaceText(in_, word.has_value())) {
                run(space->free, tracked(look::bundledFont(QStringLiteral("Archivo-Bold"), 13), 0.6), look::Palette::ink());
                run(space->ofTotal, look::bundledFont(QStringLiteral("Archivo-Regular"), 13), inkSoft);
                if (!space->speed.isEmpty())
                    run(space->speed, look::bundledFont(QStringLiteral("Archivo-Bold"), 13), safeGreen);
            }
            if (word)
                run(word->text, tracked(look::bundledFont(QStringLiteral("Archivo-Medium"), 13), 1.0), inkOf(word->ink));
        }

        // Clear button, top trailing; hidden while a run writes here.
        if (!in_.isCopying) {
            const QRectF b = clearButtonRect();
            p.setPen(Qt::NoPen);
            p.setBrush(clearDisc);
            p.drawEllipse(b.center(), 12, 12);
            const QColor xInk = clearHover_ ? amber : QColor(look::Palette::inkDim());
            if (clearHover_) {
                p.setBrush(xInk);
                p.drawEllipse(b.center(), 8.5, 8.5);
            } else {
                p.setPen(QPen(xInk, 1.4));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(b.center(), 8.5, 8.5);
            }
            p.setPen(QPen(clearHover_ ? clearDisc : xInk, 1.6, Qt::SolidLine, Qt::RoundCap));
            const QPointF c = b.center();
            p.drawLine(c + QPointF(-3.2, -3.2), c + QPointF(3.2, 3.2));
            p.drawLine(c + QPointF(-3.2, 3.2), c + QPointF(3.2, -3.2));
        }
    }
    p.restore();

    // Edge, rings and glow.
    look::Glass::insetEdge(p, r, radius);
    if (signals_->goFlash())
        look::Glass::insideStroke(p, r, radius, 1.5, withAlpha(safeGreen, 0.9));
    if (const auto glow = glowOpacity())
        look::AttentionGlow::paint(p, r, radius, *glow, reduceMotion_);
    if (dropTargeted_) {
        p.save();
        QPen pen(deepGreen, 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setDashPattern({3, 2}); // 6 on, 4 off at a 2-point width
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(3, 3, -3, -3), radius - 1, radius - 1);
        p.restore();
    }
}

void LaneView::mouseMoveEvent(QMouseEvent* e)
{
    // The hit area is a circle of radius 16, half the button's 32-point square and wider than the
    // painted disc of 12.
    const bool overClear = in_.drive && !in_.isCopying && QLineF(clearButtonRect().center(), e->position()).length() <= 16;
    // A redraw is asked for only when the pointer crosses the circle's rim, not on each move.
    if (overClear != clearHover_) {
        clearHover_ = overClear;
        update();
    }
    // The first match wins, from the most specific spot to the whole lane. The last branch clears
    // the text, or a tooltip from an earlier spot would linger.
    if (overClear)
        setToolTip(clearHelp);
    else if (in_.drive && in_.drive->verdict && !faultWord(in_.drive->verdict).isEmpty())
        setToolTip(in_.drive->verdict->detail());
    else if (!in_.drive && !offers_.empty() && recentsButtonRect().contains(e->position()))
        setToolTip(QStringLiteral("Recent destinations — from past runs"));
    else if (!in_.drive && app::well::lockupCompact(cardsCopied_))
        setToolTip(app::well::bayLockupHelp(laneWord(role_)));
    else
        setToolTip({});
}

void LaneView::leaveEvent(QEvent*)
{
    clearHover_ = false;
    update();
}

void LaneView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPointF at = e->position();
    // The press only notes where it began; nothing is carried out until the release.
    clearPressed_ = overClearButton(at);
    recentsPressed_ = !in_.drive && recentsButtonArea().contains(at);
}

void LaneView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPointF at = e->position();
    // Both clicks are worked out before the flags are cleared, and the flags are cleared before
    // anything runs, so no press carries over into the next click.
    const bool clearClick = clearPressed_ && overClearButton(at);
    const bool recentsClick = recentsPressed_ && recentsButtonArea().contains(at);
    clearPressed_ = recentsPressed_ = false;
    // Tested ahead of the copying check, so the menu opens during a run too. The return keeps a
    // click on the chevron from also counting as a click on the empty bay, which would open the
    // drive choice.
    if (!in_.drive && recentsClick) {
        // The menu itself still works during a run: its offers are disabled then.
        showRecentsMenu();
        return;
    }
    if (in_.isCopying)
        return;
    if (!in_.drive) {
        if (callbacks_.activate)
            callbacks_.activate();
        return;
    }
    if (clearClick && callbacks_.clearLane)
        callbacks_.clearLane();
}

bool LaneView::overClearButton(const QPointF& at) const
{
    return in_.drive && !in_.isCopying && QLineF(clearButtonRect().center(), at).length() <= 16;
}

QRectF LaneView::recentsButtonArea() const
{
    // The empty rectangle contains no point, so callers need no separate test for whether the
    // chevron is there.
    return !in_.drive && !offers_.empty() && callbacks_.pickRecent ? recentsButtonRect() : QRectF();
}

void LaneView::mouseDoubleClickEvent(QMouseEvent* e)
{
    // An empty lane already acts on a single click, so only a seated one listens for a double
    // click.
    if (e->button() != Qt::LeftButton || in_.isCopying || !in_.drive)
        return;
    // Two quick clicks on the clear button must not open the drive choice as well.
    if (QLineF(clearButtonRect().center(), e->position()).length() <= 16)
        return;
    // Queued so that the mouse event is finished before the host acts. Qt drops the call if the
    // lane is destroyed first, and the callback is tested again because it may have been replaced
    // in between.
    if (callbacks_.activate)
        QMetaObject::invokeMethod(this, [this] { if (callbacks_.activate) callbacks_.activate(); }, Qt::QueuedConnection);
}

void LaneView::contextMenuEvent(QContextMenuEvent* e)
{
    if (!in_.drive)
        return;
    QMenu menu(this);
    auto item = [&](const QString& text, const std::function<void()>& action) {
        QAction* a = menu.addAction(text);
        // The action is copied into the handler, and copying is tested when the entry is chosen: a
        // run may start while the menu stands open.
        connect(a, &QAction::triggered, this, [this, action] {
            if (!in_.isCopying && action)
                action();
        });
    };
    item(QStringLiteral("Change Drive…"), callbacks_.activate);
    item(QStringLiteral("Re-Measure Write Speed"), callbacks_.retest);
    menu.addSeparator();
    item(QStringLiteral("Clear This Lane"), callbacks_.clearLane);
    item(QStringLiteral("Eject Drive"), [this] { requestEject(); });
    menu.exec(e->globalPos());
}

void LaneView::requestEject()
{
    if (!in_.drive || in_.isCopying || !callbacks_.ejectDrive || ejecting_)
        return;
    // Set before the host is called, so a host that reports back at once with setEjecting(false)
    // has the last word.
    setEjecting(true);
    callbacks_.ejectDrive();
}

std::unique_ptr<QMenu> LaneView::recentsMenu()
{
    if (recentsButtonArea().isEmpty())
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("recentsMenu"));
    for (const auto& o : offers_) {
        QAction* a = menu->addAction(recentOfferLabel(o.name, o.path, o.mounted));
        // A drive that is not mounted stays listed but cannot be picked. It can still be forgotten
        // through the submenu below, which disables nothing.
        a->setEnabled(o.mounted && !in_.isCopying);
        // The path is copied for the handler, since setRecentOffers may replace the offers while
        // the menu is open.
        const QString path = o.path;
        connect(a, &QAction::triggered, this, [this, path] {
            if (callbacks_.pickRecent)
                callbacks_.pickRecent(path);
        });
    }
    menu->addSeparator();
    QMenu* forget = menu->addMenu(QStringLiteral("Forget one…"));
    for (const auto& o : offers_) {
        const QString path = o.path;
        connect(forget->addAction(o.name), &QAction::triggered, this, [this, path] {
            if (callbacks_.forgetRecent)
                callbacks_.forgetRecent(path);
        });
    }
    connect(menu->addAction(QStringLiteral("Clear Recents")), &QAction::triggered, this, [this] {
        if (callbacks_.clearRecents)
            callbacks_.clearRecents();
    });
    return menu;
}

void LaneView::showRecentsMenu()
{
    // The pointer keeps the menu alive until exec returns and deletes it afterwards, rather than
    // leaving it with the lane as its parent.
    if (auto menu = recentsMenu())
        menu->exec(mapToGlobal(recentsButtonRect().bottomLeft().toPoint()));
}

void LaneView::dragEnterEvent(QDragEnterEvent* e)
{
    // Returning without accepting tells Qt the lane does not want this drag, and no drop will
    // follow.
    if (!e->mimeData()->hasUrls())
        return;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) {
            e->acceptProposedAction();
            setDropTargeted(true);
            return;
        }
}

void LaneView::dragLeaveEvent(QDragLeaveEvent*)
{
    setDropTargeted(false);
}

void LaneView::dropEvent(QDropEvent* e)
{
    // Qt sends no leave event after a drop, so the dashed ring has to be taken off here.
    setDropTargeted(false);
    if (takeDrop(e->mimeData()->urls()))
        e->acceptProposedAction();
}

bool LaneView::takeDrop(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return false;
    // Only the first item counts; the host decides what it means, in every state.
    QUrl first = urls.first();
    if (!first.isLocalFile())
        return true;
    // A link seats the folder it points at, never the link itself.
    const QFileInfo info(first.toLocalFile());
    // A link to a folder on another drive is replaced by that folder's real path. The canonical
    // path is empty when the target does not exist, and the URL then goes on unchanged.
    if (info.isSymLink() && !info.canonicalFilePath().isEmpty())
        first = QUrl::fromLocalFile(info.canonicalFilePath());
    // Queued, with the URL copied, so the drag and drop exchange is over before the host reacts.
    // The result is true even when no callback is set.
    if (callbacks_.dropURL)
        QMetaObject::invokeMethod(this, [this, first] { if (callbacks_.dropURL) callbacks_.dropURL(first); }, Qt::QueuedConnection);
    return true;
}

} // namespace tolvane::ui
