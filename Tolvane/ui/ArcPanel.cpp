/*
 * Draws and drives a small frameless knob panel that can take the deck window's place, and swaps
 * the two on screen. The picture comes from the ArcMirror's face and the FloatingArc's pressed and
 * flash state, whose change signals trigger a repaint. Mouse input goes the other way: disc
 * presses reach FloatingArc, ring presses drag the window, and the mark asks the DeckSizer for the
 * full deck. DeckWindows makes the panel when it is first needed and keeps it hidden for later
 * use.
 */
#include "ui/ArcPanel.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "ui/instruments/GoKnobFace.h"
#include "ui/instruments/SpeedRing.h"
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace tolvane::ui {
using app::FloatingArc;
namespace Palette = look::Palette;

// The mirror and the sizer are held by reference and must outlive the panel. The window flags and
// WA_ShowWithoutActivating together keep the panel from taking the keyboard focus from the program
// in use.
ArcPanel::ArcPanel(app::ArcMirror& mirror, app::Scheduler& scheduler, app::DeckSizer& sizer)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      mirror_(mirror), sizer_(sizer),
      // No Linux desktop offers a haptic touch pad to a program: the taps go nowhere.
      arc_(mirror, scheduler, [](FloatingArc::Haptic) {}) {
    setObjectName(QStringLiteral("qv-arc"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
    // Rounding up keeps a fractional side from cutting off the panel's edge.
    const int side = int(std::ceil(FloatingArc::side));
    setFixedSize(side, side);
    connect(&mirror_, &app::ArcMirror::faceChanged, this, qOverload<>(&QWidget::update));
    connect(&mirror_, &app::ArcMirror::hoveringChanged, this, qOverload<>(&QWidget::update));
    connect(&arc_, &FloatingArc::lookChanged, this, qOverload<>(&QWidget::update));
}

void ArcPanel::setFloating(bool floating) {
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, floating);
    if (shown)
        show(); // changing a window's flags takes it off the screen
}

// Moves the origin to the panel's centre, as FloatingArc's hit tests are given it. The centre
// becomes (0, 0) and points above it have a negative y.
QPointF ArcPanel::fromCentre(QPointF local) const { return local - QPointF(width() / 2.0, height() / 2.0); }

void ArcPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const app::ArcFace& face = mirror_.face();
    const QPointF c(width() / 2.0, height() / 2.0);
    // The deck's own knob face and speed ring, as the mirror has them.
    app::KnobFaceValues knob;
    knob.state = face.state;
    if (face.mark)
        knob.verdictMark = app::verdictMarkNamed(*face.mark);
    knob.progress = face.progress;
    knob.runColor = face.runColor;
    knob.label = face.label;
    knob.pressed = arc_.pressed();
    knob.commitFlash = arc_.flash();
    knob.serviceGold = face.serviceGold;
    const double r = FloatingArc::dial / 2;
    const QRectF dial(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // Shared by all ArcPanel objects, which works because the constructor fixes them to the same
    // size.
    static KnobLayerCache cache; // the panel's still layers, one size
    paintGoKnob(p, dial, knob, KnobMotion::settled(knob), {}, &cache);
    if (face.ringOn) {
        SpeedRingValues ring;
        ring.mbs = face.ringMBs;
        ring.color = QColor::fromRgba(face.ringColor);
        ring.range = face.ringRange;
        ring.live = face.ringLive;
        ring.fullScale = face.ringFullScale;
        // The last argument is 1 only when the ring is live and mbs tests true; otherwise it is 0.
        paintSpeedRing(p, dial, ring, speedRingFraction(ring.mbs, ring.fullScale), ring.live && ring.mbs ? 1 : 0);
    }
    // The show-the-deck mark, only while the pointer is over the panel.
    if (mirror_.hovering()) {
        const QPointF m = c + QPointF(0, -FloatingArc::markLift);
        const double mr = FloatingArc::markSize / 2;
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.55f));
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.35f), 1));
        p.drawEllipse(m, mr - 0.5, mr - 0.5);
        // Two arrows pointing out to opposite corners: "make it big again".
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.85f), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // y grows downwards, so s = 1 draws from (1, 1) to a tip at (4.5, 4.5), towards the lower
        // right, with barbs running 2.8 back to the left and upwards. s = -1 mirrors this to the
        // upper left.
        for (int s : {-1, 1}) {
            const QPointF tip = m + QPointF(s * 4.5, s * 4.5);
            p.drawLine(m + QPointF(s * 1, s * 1), tip);
            p.drawLine(tip, tip - QPointF(s * 2.8, 0));
            p.drawLine(tip, tip - QPointF(0, s * 2.8));
        }
    }
}

void ArcPanel::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    const QPointF at = fromCentre(e->position());
    // The mark is tested before the zones, so it wins the press wherever it lies over the disc or
    // the ring.
    if (arc_.markDown(at)) {
        held_ = Held::mark;
        return;
    }
    switch (arc_.zoneAt(at)) {
    case FloatingArc::Zone::disc:
        held_ = Held::disc;
        arc_.touchDown();
        break;
    case FloatingArc::Zone::ring:
        held_ = Held::ring;
        // The drag uses global positions because the panel moves under the pointer, which would
        // shift local coordinates with it.
        drag_.press(e->globalPosition());
        break;
    default:
        held_ = Held::none;
        e->ignore();
    }
}

void ArcPanel::mouseMoveEvent(QMouseEvent* e) {
    if (held_ == Held::ring)
        if (const auto to = drag_.move(e->globalPosition(), pos()))
            move(to->toPoint());
}

void ArcPanel::mouseReleaseEvent(QMouseEvent* e) {
    // The release goes to whichever part took the press, wherever the pointer is now. held_ is
    // cleared before any call out, so whatever those calls set off finds no press pending.
    const Held held = std::exchange(held_, Held::none);
    const QPointF at = fromCentre(e->position());
    if (held == Held::mark) {
        if (arc_.markUp(at))
            sizer_.setSize(app::DeckSizer::Size::full);
    } else if (held == Held::disc) {
        arc_.release(at);
    } else if (held == Held::ring) {
        drag_.release();
    }
}

void ArcPanel::enterEvent(QEnterEvent*) { mirror_.setHovering(true); }
void ArcPanel::leaveEvent(QEvent*) { mirror_.setHovering(false); }

void ArcPanel::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Show the Deck"), this, [this] { sizer_.setSize(app::DeckSizer::Size::full); });
    menu.addAction(QStringLiteral("Mini Deck"), this, [this] { sizer_.setSize(app::DeckSizer::Size::mini); });
    menu.exec(e->globalPos());
}

DeckWindows::DeckWindows(QWidget* deck, app::Scheduler& scheduler) : deck_(deck), scheduler_(scheduler) {}

// The panel has no parent widget to delete it, so this is done here; deleting null is harmless if
// it was never made.
DeckWindows::~DeckWindows() { delete panel_.data(); }

void DeckWindows::setDeckFloating(bool floating) {
    // Setting a window flag hides the window, so an unchanged setting returns early and spares the
    // deck a needless hide and show.
    if (!deck_ || deck_->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == floating)
        return;
    const bool shown = deck_->isVisible();
    deck_->setWindowFlag(Qt::WindowStaysOnTopHint, floating);
    if (shown)
        deck_->show();
}

void DeckWindows::setArcPanelFloating(bool floating) {
    // Needs an existing panel: before the first showArcPanel the call does nothing and is not
    // remembered.
    if (panel_ && panel_->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != floating)
        panel_->setFloating(floating);
}

void DeckWindows::showArcPanel() {
    // Creating the panel needs sizer_. Without it and with no earlier panel, the function returns
    // below and leaves the deck visible.
    if (!panel_ && sizer_)
        panel_ = new ArcPanel(app::ArcMirror::shared(), scheduler_, *sizer_);
    if (!panel_)
        return;
    if (deck_) {
        // The deck's frame, title bar included, as the desktop shows it.
        panel_->move(app::DeckSizer::arcPanelOrigin(QRectF(deck_->frameGeometry())).toPoint());
        // Hidden only after its frame was read for the panel's position, and only once a panel is
        // certain to replace it.
        deck_->hide();
    }
    panel_->show();
    panel_->raise();
}

void DeckWindows::hideArcPanel() {
    if (panel_)
        panel_->hide();
    if (deck_) {
        deck_->show();
        deck_->raise();
        // The panel does not accept focus, so the returning deck has to ask for it explicitly.
        deck_->activateWindow();
    }
}

} // namespace tolvane::ui
