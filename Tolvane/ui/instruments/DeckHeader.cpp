#include "ui/instruments/DeckHeader.h"
#include "app/shell/Tuning.h"
#include "app/words/ReadoutWords.h"
#include "app/intake/NoticeFade.h"
#include "look/Glass.h"
#include "look/ShippedFonts.h"
#include <cmath>

#include "ui/instruments/DeckInks.h"
#include "ui/instruments/HeaderPainters.h"
#include "ui/instruments/SurfaceTextures.h"

#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace tolvane::ui::instruments {

using app::deck::HeaderBar;
using app::deck::StripLine;
using app::deck::HeaderGeometry::columnHeight;
using app::deck::HeaderGeometry::columnWidth;
using app::deck::HeaderGeometry::stripHeight;

// ---- DeckHeader -----------------------------------------------------------------------------

DeckHeader::DeckHeader(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    live_.setInterval(1000);
    blink_.setInterval(500);
    // The clock moves only the status column and the Memora head.
    connect(&live_, &QTimer::timeout, this, &DeckHeader::updateChangedBoxes);
    connect(&blink_, &QTimer::timeout, this, &DeckHeader::updateChangedBoxes);
    fadeFrames_.setInterval(16);
    connect(&fadeFrames_, &QTimer::timeout, this, &DeckHeader::fadeFrame);
    // The light over the face follows the look's tuning.
    connect(&app::Tuning::shared(), &app::Tuning::changed, this, qOverload<>(&QWidget::update));
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            emit appBecameActive();
    });
}

void DeckHeader::setBar(const HeaderBar& bar)
{
    if (bar == bar_)
        return;
    bar_ = bar;
    syncTimers();
    updateChangedBoxes();
}

QRect DeckHeader::columnOnScreen(const QRectF& box) const
{
    // The columns' glyphs and glows reach a little past their boxes.
    constexpr double edge = 8;
    return box.adjusted(-edge, -edge, edge, edge).toAlignedRect() & rect();
}

QRegion DeckHeader::stripWordsOnScreen(const StripLine& now) const
{
    // The words drawn before and after; the whole room when the screen's
    // words are not known.
    QRegion words;
    for (const StripLine* line : {shownStrip_ ? &shownStrip_->first : nullptr, &now}) {
        const LcdStripBoxes boxes = lcdStripBoxes(stripRect(size()), this, line);
        words += boxes.left.toAlignedRect() & rect();
        words += boxes.right.toAlignedRect() & rect();
    }
    return words;
}

std::pair<app::deck::StripLine, bool> DeckHeader::shownStripAt(const QDateTime& moment) const
{
    app::deck::StripLine line = app::deck::lcdStrip(bar_);
    // The head's beat shows only on a run that blinks.
    const bool blinks = std::any_of(line.left.begin(), line.left.end(), [](const auto& r) { return r.blinks; });
    const bool lit = blinks && app::deck::memoraHeadLit(moment, bar_.stripReduceMotion);
    return {std::move(line), lit};
}

void DeckHeader::updateChangedBoxes()
{
    const QSizeF size = this->size();
    const QDateTime moment = now();
    QRegion dirty;
    if (!shownCard_ || *shownCard_ != app::deck::cardColumn(bar_))
        dirty += columnOnScreen(cardBox(size, bleed_));
    if (!shownStatus_ || *shownStatus_ != app::deck::statusColumn(bar_, moment))
        dirty += columnOnScreen(statusBox(size, bleed_));
    if (const auto strip = shownStripAt(moment); !shownStrip_ || *shownStrip_ != strip)
        dirty += stripWordsOnScreen(strip.first);
    if (!dirty.isEmpty())
        update(dirty);
}

void DeckHeader::setNoticeFade(const app::NoticeFade* fade)
{
    noticeFade_ = fade;
    syncTimers();
    update();
}

StripFade DeckHeader::stripFade(const StripLine& line) const
{
    StripFade fade;
    // The run-end readout holds the strip: a notice neither shows nor fades there.
    if (!noticeFade_ || bar_.stripRunEnd)
        return fade;
    const app::NoticeFade::Frame frame = noticeFade_->frame();
    const QString left = app::deck::stripText(line.left);
    const bool noticeUp = frame.shown && left == app::deck::ReadoutWords::upper(frame.shown->text);
    if (noticeUp)
        fade.left = frame.shown->opacity;
    if (frame.outgoing) {
        const QString leaving = app::deck::ReadoutWords::upper(frame.outgoing->text);
        if (leaving != left) {
            const app::Tone& tone = frame.outgoing->tone;
            const auto rgb = quint32(tone.red & 0xFF) << 16 | quint32(tone.green & 0xFF) << 8 | quint32(tone.blue & 0xFF);
            fade.leaving = {app::deck::StripRun{leaving, app::deck::lcdInk(app::deck::tintFromRgb(rgb)), false}};
            fade.leavingOpacity = frame.outgoing->opacity;
            // The words under a notice come back as it leaves.
            if (!noticeUp)
                fade.left = 1 - frame.outgoing->opacity;
        }
    }
    return fade;
}

void DeckHeader::fadeFrame()
{
    // Only the strip's left words move: the knob lies over the strip's middle.
    const StripLine line = app::deck::lcdStrip(bar_);
    const StripFade fade = stripFade(line);
    const QRectF strip = stripRect(size());
    QRegion words = lcdStripBoxes(strip, this, &line).left.toAlignedRect() & rect();
    if (!fade.leaving.empty()) {
        StripLine leaving;
        leaving.left = fade.leaving;
        words += lcdStripBoxes(strip, this, &leaving).left.toAlignedRect() & rect();
    }
    update(words);
    if (!noticeFade_ || !noticeFade_->moving())
        fadeFrames_.stop();
}

void DeckHeader::setClock(std::function<QDateTime()> now)
{
    clock_ = std::move(now);
    update();
}

void DeckHeader::setDarkAppearance(bool dark)
{
    dark_ = dark;
    update();
}

void DeckHeader::setFace(Face face)
{
    face_ = face;
    update();
}

QDateTime DeckHeader::now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

void DeckHeader::setStripBleed(double points)
{
    bleed_ = std::max(points, 0.0);
    update();
}

QRectF DeckHeader::cardBox(const QSizeF& size, double bleed)
{
    return QRectF(bleed, 0, columnWidth(size.width() - 2 * bleed), columnHeight);
}

QRectF DeckHeader::statusBox(const QSizeF& size, double bleed)
{
    const double w = columnWidth(size.width() - 2 * bleed);
    return QRectF(size.width() - bleed - w, 0, w, columnHeight);
}

QRectF DeckHeader::stripRect(const QSizeF& size)
{
    return QRectF(0, size.height() - stripHeight, size.width(), stripHeight);
}

void DeckHeader::syncTimers()
{
    const bool visible = isVisible();
    const bool running = visible && bar_.goState == app::GoState::running;
    const bool memora = visible && !bar_.stripReduceMotion && app::deck::lcdStrip(bar_).memora;
    if (running != live_.isActive())
        running ? live_.start() : live_.stop();
    if (memora != blink_.isActive())
        memora ? blink_.start() : blink_.stop();
    if (visible && noticeFade_ && noticeFade_->moving() && !fadeFrames_.isActive())
        fadeFrames_.start();
}

void DeckHeader::showEvent(QShowEvent*) { syncTimers(); }

void DeckHeader::hideEvent(QHideEvent*)
{
    live_.stop();
    blink_.stop();
    fadeFrames_.stop();
}

void DeckHeader::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QSizeF size = this->size();
    const QRectF face = QRectF(rect()).adjusted(bleed_, 0, -bleed_, 0);
    if (face_ == Face::lens)
        drawLensFaceCached(p, face, devicePixelRatioF());
    else if (face_ == Face::grain)
        drawHexGrainCached(p, face, GrainSpec{18, 2.0 / std::sqrt(3.0), false, dark_}, devicePixelRatioF());
    // The light that falls off over the face, added to it: the face's stack
    // reaches 24 points past the header on either side and 44 above it, and
    // stops 8 above its bottom.
    look::Glass::headerFaceFalloff(p, QRectF(bleed_ - 24, -44, width() - 2 * bleed_ + 48, height() + 44 - 8),
                                   look::Glass::headerFalloff(app::Tuning::shared()));
    const QDateTime moment = now();
    const QRegion& region = event->region();
    // A box's words are known on screen when this paint drew the words it
    // showed already, or covered all of it; not after a part of it.
    auto covers = [&region](const QRegion& r) { return (r - region).isEmpty(); };
    const auto card = app::deck::cardColumn(bar_);
    if (card)
        paintCardColumn(p, cardBox(size, bleed_), *card);
    if ((shownCard_ && *shownCard_ == card) || covers(columnOnScreen(cardBox(size, bleed_))))
        shownCard_ = card;
    else
        shownCard_.reset();
    const app::deck::StatusColumn status = app::deck::statusColumn(bar_, moment);
    const QRectF chip = paintStatusColumn(p, statusBox(size, bleed_), status);
    // A paint that missed the status box leaves its chip where it was drawn.
    if (region.intersects(statusBox(size, bleed_).toAlignedRect()))
        chip_ = chip;
    if ((shownStatus_ && *shownStatus_ == status) || covers(columnOnScreen(statusBox(size, bleed_))))
        shownStatus_ = status;
    else
        shownStatus_.reset();
    std::pair strip = shownStripAt(moment);
    paintLcdStrip(p, stripRect(size), strip.first, app::deck::memoraHeadLit(moment, bar_.stripReduceMotion),
                  stripFade(strip.first));
    // The strip's words likewise: the paint drew those shown already, or
    // covered the new words and the old (all of its room when those were
    // not known).
    if ((shownStrip_ && *shownStrip_ == strip) || covers(stripWordsOnScreen(strip.first)))
        shownStrip_ = std::move(strip);
    else
        shownStrip_.reset();
}

void DeckHeader::mousePressEvent(QMouseEvent* event)
{
    pressedOnChip_ = event->button() == Qt::LeftButton && chip_.contains(event->position());
    event->setAccepted(pressedOnChip_);
}

void DeckHeader::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = pressedOnChip_ && event->button() == Qt::LeftButton && chip_.contains(event->position());
    pressedOnChip_ = false;
    if (click)
        emit showReceipt();
    event->setAccepted(click);
}

void DeckHeader::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(chip_.contains(event->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

bool DeckHeader::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (chip_.contains(help->pos()))
            QToolTip::showText(help->globalPos(), app::deck::chipHelp, this, chip_.toAlignedRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

// ---- EnginePillsView ------------------------------------------------------------------------

EnginePillsView::EnginePillsView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(200);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        fade_ = v.toDouble();
        update();
    });
}

void EnginePillsView::setPills(const QString& hashWord, bool cloneRun, bool live, const app::deck::Tint& hashColor)
{
    auto pills = app::deck::enginePills(hashWord, cloneRun, live, hashColor);
    if (pills == pills_)
        return;
    leaving_ = std::move(pills_);
    pills_ = std::move(pills);
    animation_->stop();
    if (animated_ && isVisible()) {
        fade_ = 0;
        animation_->start();
    } else {
        fade_ = 1;
    }
    update();
}

void EnginePillsView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A pill that stays where it was is drawn steady; the others cross-fade.
    std::vector<app::deck::EnginePill> steady, coming, going;
    for (std::size_t i = 0; i < std::max(pills_.size(), leaving_.size()); ++i) {
        const bool same = fade_ < 1 && i < pills_.size() && i < leaving_.size() && pills_[i] == leaving_[i];
        steady.push_back(i < pills_.size() && (same || fade_ >= 1) ? pills_[i] : app::deck::EnginePill{});
        coming.push_back(i < pills_.size() && !same && fade_ < 1 ? pills_[i] : app::deck::EnginePill{});
        going.push_back(i < leaving_.size() && !same && fade_ < 1 ? leaving_[i] : app::deck::EnginePill{});
    }
    paintEnginePills(p, rect(), steady);
    if (fade_ < 1) {
        p.setOpacity(1 - fade_);
        paintEnginePills(p, rect(), going);
        p.setOpacity(fade_);
        paintEnginePills(p, rect(), coming);
    }
}

bool EnginePillsView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = help->pos().x() / (128 + 8);
        const bool onPill = index >= 0 && index < int(pills_.size()) && help->pos().x() - index * 136 < 128;
        if (onPill)
            QToolTip::showText(help->globalPos(), pills_[std::size_t(index)].help, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

// ---- ProgressSeam ---------------------------------------------------------------------------

namespace {
constexpr int glideMs = 450;
} // namespace

ProgressSeam::ProgressSeam(app::Scheduler& scheduler, QWidget* parent) : QWidget(parent), flash_(scheduler)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // 30 frames a second: the seam lies under the knob, the header and the
    // deck's glass, and each of its frames repaints them where they meet; a
    // bar 8 points high glides as smoothly at 30 as at 60.
    frames_.setInterval(33);
    connect(&frames_, &QTimer::timeout, this, &ProgressSeam::frame);
    flash_.blink.observe([this] {
        if (!flash_.blink.get())
            fadeSince_.start();
        else
            fadeSince_.invalidate();
        if (animated_ && isVisible())
            frames_.start();
        update();
    });
}

void ProgressSeam::frame()
{
    const bool settled = glide() >= 1.0;
    if (settled && (!fadeSince_.isValid() || fadeSince_.elapsed() >= app::deck::SeamFlash::fadeMs))
        frames_.stop();
    if (to_.empty() || from_.size() != to_.size()) {
        // The flash fades, or the rows come or go: all of the seam.
        update();
        return;
    }
    // A run of many small files moves the bars by a fraction of a pixel a
    // frame: they repaint once they moved a whole pixel, and where they
    // moved; the frame that ends the glide always lands.
    const std::vector<app::deck::SeamRow> rows = shownRows();
    const QRect span = changedSpan(painted_, rows);
    if (span.isEmpty())
        return;
    bool moved = settled || painted_.size() != rows.size();
    for (std::size_t i = 0; !moved && i < rows.size(); ++i)
        moved = std::abs(rows[i].run - painted_[i].run) * width() >= 1 || std::abs(rows[i].lane - painted_[i].lane) * width() >= 1;
    if (moved)
        update(span);
}

QRect ProgressSeam::changedSpan(const std::vector<app::deck::SeamRow>& a, const std::vector<app::deck::SeamRow>& b) const
{
    if (a.size() != b.size())
        return rect();
    double left = width(), right = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (const auto& [x, y] : {std::pair{a[i].run, b[i].run}, std::pair{a[i].lane, b[i].lane}}) {
            if (x == y)
                continue;
            left = std::min(left, std::min(x, y) * width());
            right = std::max(right, std::max(x, y) * width());
        }
    }
    if (right < left)
        return {};
    // The lane bar's glow reaches a few points past its end.
    return QRect(QPoint(int(std::floor(left)) - 6, 0), QPoint(int(std::ceil(right)) + 6, height() - 1)) & rect();
}

double ProgressSeam::glide() const
{
    if (!animated_ || !since_.isValid())
        return 1.0;
    return std::clamp(double(since_.elapsed()) / glideMs, 0.0, 1.0);
}

std::vector<app::deck::SeamRow> ProgressSeam::shownRows() const
{
    const double t = glide();
    std::vector<app::deck::SeamRow> rows = to_;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const app::deck::SeamRow start = i < from_.size() ? from_[i] : app::deck::SeamRow{};
        rows[i].run = start.run + (rows[i].run - start.run) * t;
        rows[i].lane = start.lane + (rows[i].lane - start.lane) * t;
    }
    return rows;
}

double ProgressSeam::shownFlash() const
{
    if (state_ == app::GoState::running)
        return 0;
    if (flash_.blink.get())
        return 1;
    if (!animated_ || !fadeSince_.isValid())
        return 0;
    // Ease-out fade of the flash just put out.
    const double t = std::clamp(double(fadeSince_.elapsed()) / app::deck::SeamFlash::fadeMs, 0.0, 1.0);
    const double eased = 1.0 - (1.0 - t) * (1.0 - t);
    return 1.0 - eased;
}

void ProgressSeam::setSeam(app::GoState state, double progress, const std::vector<double>& laneFills, bool runSafe)
{
    const auto rows = app::deck::seamRows(state, progress, laneFills);
    const bool rowsChanged = rows != to_;
    if (rowsChanged) {
        from_ = shownRows();
        to_ = rows;
        since_.start();
        if (animated_ && isVisible())
            frames_.start();
    }
    const bool stateChanged = state != state_ || !started_;
    const bool safeChanged = runSafe != runSafe_;
    state_ = state;
    runSafe_ = runSafe;
    if (stateChanged && started_)
        flash_.stateChanged(state, runSafe);
    // Rows that glide are drawn by the frames; the rest at once.
    if (stateChanged || safeChanged || (rowsChanged && !frames_.isActive()))
        update();
}

void ProgressSeam::showEvent(QShowEvent*)
{
    // The flash also runs when the seam first appears already done and safe.
    if (!started_) {
        started_ = true;
        flash_.stateChanged(state_, runSafe_);
    }
}

void ProgressSeam::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    const std::vector<app::deck::SeamRow> rows = shownRows();
    paintProgressSeam(p, rect(), rows, shownFlash());
    if ((QRegion(changedSpan(painted_, rows)) - e->region()).isEmpty())
        painted_ = rows;
}

// ---- HeaderDeck -----------------------------------------------------------------------------

HeaderDeck::HeaderDeck(QWidget* parent) : QWidget(parent)
{
    titleStrip_ = new QWidget(this);
    titleStrip_->setObjectName(QStringLiteral("H1-title"));
    titleStrip_->setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("H0-headerDeck"));
    setFixedHeight(titleHeight + paneHeight + bandHeight);
}

void HeaderDeck::setPane(QWidget* pane)
{
    pane_ = pane;
    if (pane_) {
        pane_->setParent(this);
        pane_->setObjectName(QStringLiteral("H2-pane"));
        pane_->show();
    }
    layoutParts();
}

void HeaderDeck::setWell(QWidget* well)
{
    well_ = well;
    if (well_) {
        well_->setParent(this);
        well_->show();
    }
    layoutParts();
}

void HeaderDeck::setBand(QWidget* band)
{
    band_ = band;
    if (band_) {
        band_->setParent(this);
        band_->setObjectName(QStringLiteral("H3-seam"));
        band_->show();
    }
    layoutParts();
}

void HeaderDeck::setTitle(QWidget* title)
{
    title_ = title;
    if (title_) {
        title_->setParent(this);
        title_->show();
    }
    layoutParts();
}

void HeaderDeck::resizeEvent(QResizeEvent*) { layoutParts(); }

void HeaderDeck::layoutParts()
{
    // The parts' heights are points at the deck's scale.
    const double k = look::deckScale();
    const int w = width();
    const int titleH = int(std::lround(titleHeight * k)), paneH = int(std::lround(paneHeight * k));
    const int bandH = std::max(1, height() - titleH - paneH);
    titleStrip_->setGeometry(0, 0, w, titleH);
    if (pane_)
        pane_->setGeometry(0, titleH, w, paneH);
    if (title_) {
        const QSize hint = title_->sizeHint().expandedTo(QSize(1, 1));
        title_->setGeometry(0, titleH, std::min(hint.width(), w), std::min(hint.height(), paneH));
    }
    if (band_)
        band_->setGeometry(0, titleH + paneH, w, bandH);
    if (title_)
        title_->raise();
    // Over everything, at the top centre, at its own size (cut at the deck's
    // bottom edge: a child draws only inside its parent).
    if (well_) {
        const bool fixed = well_->minimumSize() == well_->maximumSize();
        const QSize hint = fixed ? well_->minimumSize() : well_->sizeHint().isValid() ? well_->sizeHint() : well_->size();
        well_->setGeometry((w - hint.width()) / 2, 0, hint.width(), hint.height());
        well_->raise();
    }
}

} // namespace tolvane::ui::instruments
