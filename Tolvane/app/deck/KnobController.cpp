/*
 * Turns pointer and keyboard presses into the deck's intents and keeps the knob's face and the
 * floating arc's mirror in step with the run. A press is sorted by zone when it begins and settled
 * in one place when it ends, whether released or cancelled. Run updates, new inputs and visible
 * press changes all pass through changed(), which refreshes the mirror first and then signals the
 * face if needed.
 */
#include "app/deck/KnobController.h"

#include <QPointer>

#include <cmath>

namespace tolvane::app {

QString verdictMarkName(VerdictMark mark)
{
    switch (mark) {
    case VerdictMark::proof: return QStringLiteral("proof");
    case VerdictMark::caution: return QStringLiteral("caution");
    case VerdictMark::fault: return QStringLiteral("fault");
    }
    return {};
}

std::optional<VerdictMark> verdictMarkNamed(const QString& name)
{
    // Searching through verdictMarkName keeps the two directions in agreement, with the spellings
    // held in one place.
    for (VerdictMark m : {VerdictMark::proof, VerdictMark::caution, VerdictMark::fault})
        if (verdictMarkName(m) == name)
            return m;
    return std::nullopt;
}

QString verdictMarkLabel(VerdictMark mark)
{
    switch (mark) {
    case VerdictMark::proof: return QStringLiteral("Card safe to format");
    case VerdictMark::caution: return QStringLiteral("Copies verified, keep the card");
    case VerdictMark::fault: return QStringLiteral("Run incomplete");
    }
    return {};
}

std::optional<VerdictMark> knobVerdictMark(GoState state, std::optional<RunVerdict> verdict)
{
    if (state == GoState::error)
        return VerdictMark::fault;
    // A verdict still held in the inputs shows no mark until the knob is done.
    if (state != GoState::done)
        return std::nullopt;
    if (!verdict || *verdict == RunVerdict::safeToFormat || *verdict == RunVerdict::verifiedCopy)
        return VerdictMark::proof;
    return VerdictMark::caution;
}

KnobController::KnobController(GoKnob& go, Scheduler& scheduler, ArcMirror& mirror, Intents intents, QObject* parent)
    : QObject(parent)
    , go_(go)
    , scheduler_(scheduler)
    , mirror_(mirror)
    , intents_(std::move(intents))
{
    // The floating arc presses GO and holds STOP through the deck's own run.
    mirror_.press = intents_.goPressed;
    mirror_.stop = intents_.stopRun;
    QPointer<KnobController> self(this);
    // The observer holds a guarded pointer, so a notice arriving after this object is gone does
    // nothing.
    go_.observe([self] {
        if (self)
            self->changed();
    });
    // Remembering the starting face lets the first changed() signal only a real difference.
    lastFace_ = face();
    const ArcFace arc = arcFace();
    if (!(arc == mirror_.face()))
        mirror_.setFace(arc);
}

KnobController::Zone KnobController::zoneAt(QPointF p)
{
    // Distance is measured from the knob's centre, and y grows downwards, so a smaller y is the
    // upper half. The square's corners beyond the circle count as knob, not ring.
    const double r = std::hypot(p.x() - radius, p.y() - radius);
    if (p.y() < radius && r > faceRadius && r <= radius)
        return Zone::upperRing;
    return Zone::knob;
}

void KnobController::pressBegan(QPointF p)
{
    if (pressBegan_)
        return;
    pressBegan_ = true;
    if (zoneAt(p) == Zone::upperRing) {
        ringPress_ = true;
        // Each ring press gets a new number, so a timer left from an earlier press finds a
        // mismatch and opens nothing.
        const int id = ++ringHoldId_;
        QPointer<KnobController> self(this);
        holdTimer_ = scheduler_.after(ringHoldMs, [self, id] {
            if (!self || !self->ringPress_ || self->ringHoldId_ != id)
                return;
            // Cleared before the arc opens, so the release that follows is not taken for a short
            // ring press and reaches the arcShown check instead.
            self->ringPress_ = false;
            if (self->intents_.haptic)
                self->intents_.haptic(Haptic::levelChange);
            if (self->intents_.openArc)
                self->intents_.openArc();
        });
        return;
    }
    pressed_ = true;
    if (intents_.haptic)
        intents_.haptic(Haptic::generic);
    if (intents_.playSound)
        intents_.playSound(QStringLiteral("Tink"));
    changed();
}

void KnobController::pressEnded(QPointF p)
{
    endPress(p);
}

void KnobController::pressCancelled()
{
    endPress(std::nullopt);
}

void KnobController::endPress(std::optional<QPointF> at)
{
    // An end without a beginning is ignored, so a cancel that follows a release cannot press GO
    // twice.
    if (!pressBegan_)
        return;
    pressBegan_ = false;
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (wasPressed)
        changed();
    if (ringPress_) {
        ringPress_ = false; // a ring press shorter than the hold does nothing
        holdTimer_.reset();
        return;
    }
    // The release of a hold that has just opened the floating arc.
    if (ringHoldId_ > 0 && intents_.arcShown && intents_.arcShown())
        return;
    // A cancelled press has no position and stops here too. The knob has already risen by now, so
    // only the flash and GO are withheld.
    if (!at || std::hypot(at->x() - radius, at->y() - radius) > radius)
        return; // let go outside the knob: the press is called off
    if (intents_.haptic)
        intents_.haptic(Haptic::levelChange);
    flash_ = true;
    changed();
    QPointer<KnobController> self(this);
    flashTimer_ = scheduler_.after(flashMs, [self] {
        if (!self)
            return;
        self->flash_ = false;
        self->changed();
    });
    // GO is handed over last, when the face is already released and flashing.
    if (intents_.goPressed)
        intents_.goPressed();
}

void KnobController::activate()
{
    // A key press during a pointer press is dropped; otherwise its end would finish the pointer's
    // press.
    if (pressBegan_)
        return;
    // The centre has distance 0, which lands in the knob zone and passes the release test.
    const QPointF centre(radius, radius);
    pressBegan(centre);
    pressEnded(centre);
}

void KnobController::setInputs(const KnobInputs& inputs)
{
    if (inputs == inputs_)
        return;
    inputs_ = inputs;
    // The ring's reading is not among the face values, so the signal is forced; comparing faces
    // alone would miss a change of speed.
    changed(true);
}

KnobFaceValues KnobController::face() const
{
    KnobFaceValues f;
    f.state = go_.state();
    f.verdictMark = knobVerdictMark(f.state, inputs_.verdict);
    f.progress = go_.fraction();
    f.runColor = knobColorForProgress(f.progress);
    f.label = inputs_.label;
    f.pressed = pressed_;
    f.commitFlash = flash_;
    f.oneDriveCaution = false;
    f.serviceGold = inputs_.serviceGold;
    f.showsScale = true;
    f.showsReadout = true;
    return f;
}

ArcFace KnobController::arcFace() const
{
    ArcFace a;
    a.state = go_.state();
    if (const auto mark = knobVerdictMark(a.state, inputs_.verdict))
        a.mark = verdictMarkName(*mark);
    a.progress = go_.fraction();
    a.runColor = knobColorForProgress(a.progress);
    a.label = inputs_.label;
    a.serviceGold = inputs_.serviceGold;
    a.ringOn = true;
    // Without a reading, the arc's ring fields keep their defaults.
    if (inputs_.ring) {
        a.ringMBs = inputs_.ring->mbs;
        a.ringColor = inputs_.ring->color;
        a.ringRange = inputs_.ring->range;
        a.ringLive = inputs_.ring->live;
    }
    a.ringFullScale = inputs_.ringFullScale;
    return a;
}

void KnobController::changed(bool inputsChanged)
{
    // The mirror is brought up to date before the early return below, because the arc carries ring
    // values that the face comparison does not see.
    const ArcFace arc = arcFace();
    if (!(arc == mirror_.face()))
        mirror_.setFace(arc);
    const KnobFaceValues f = face();
    if (f == lastFace_ && !inputsChanged)
        return;
    // Stored before the signal, so a listener that leads back here compares against the current
    // face.
    lastFace_ = f;
    emit faceChanged();
}

} // namespace tolvane::app
