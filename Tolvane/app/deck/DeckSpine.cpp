/*
 * Turns the deck's state into the faces of its key row and decides what the STOP / CLEAR key does.
 * spineInputsOf copies what the keys need out of a snapshot, and spineFaces maps those inputs to
 * titles, help, enabled, lit and blinking without touching other state. StopClearKey is the one
 * part with memory: armedAt_ holds the time of a first CLEAR, and a second press is measured
 * against it. Its actions go out through hooks, and an unset hook makes that action a no-op.
 */
#include "app/deck/DeckSpine.h"

#include "app/deck/DeckSnapshot.h"
#include "app/run/DeckRules.h"

namespace tolvane::app {

SpineInputs spineInputsOf(const deck::DeckSnapshot& s)
{
    SpineInputs in;
    in.running = s.goState == GoState::running;
    in.hasCard = s.card.has_value();
    // An empty deck counts as camera media, so nothing is held back for a card that has not come.
    // notCamera in spineFaces also asks for a card for the same reason.
    in.cameraMedia = !s.card || s.card->isCameraMedia;
    in.autoOn = s.autoOn;
    in.autoChain = s.autoChain;
    in.autoStartPending = s.autoStartPending;
    in.scanning = s.scanning;
    if (s.card) {
        // The naming's word wins over the run road's once it has one.
        in.shownKind = s.namingKindWord.isEmpty() ? s.cardKindWord : s.namingKindWord;
        in.shownWord = s.namingRoleWord;
    } else {
        in.shownKind = s.presetKind;
        in.shownWord = s.presetWord;
    }
    in.unwrapOn = s.unwrapOn;
    in.rewrapActive = s.rewrapActive;
    // UNWRAP takes a card only when its profile finds wrapped video.
    in.wrappableVideo = s.card && s.cardWrappableVideo;
    in.unwrapComing = s.unwrapComing;
    in.scanwiseOn = s.scanwiseOn;
    return in;
}

SpineFaces spineFaces(const SpineInputs& in)
{
    SpineFaces f;
    // True only for a seated card that is not camera media. It locks the type and role keys, since
    // those words then have nothing to be chosen for.
    const bool notCamera = in.hasCard && !in.cameraMedia;

    f.eject.title = QStringLiteral("EJECT");
    f.eject.help = QStringLiteral("Unmount the card so it's safe to pull.");
    f.eject.enabled = in.hasCard && !in.running;

    f.cardType.title = in.shownKind ? in.shownKind->toUpper() : QStringLiteral("CARD TYPE");
    f.cardType.help = in.hasCard
                          ? QStringLiteral("What this card is — Camera, Audio, Drone… Delivery folders are named with it.")
                          : QStringLiteral("Set the NEXT card's type before you drop it — Camera, Audio, Drone…");
    f.cardType.enabled = !in.running && !notCamera;

    f.role.title = in.shownWord.isEmpty() ? QStringLiteral("ROLE") : in.shownWord.toUpper();
    f.role.help = QStringLiteral("This card's role on the shoot — LAV A, CLERGY, B CAM, WIDE… Add your own at the bottom.");
    // A role needs a kind first: with no kind shown the key stays disabled, on an empty deck as
    // well as with a card.
    f.role.enabled = in.shownKind.has_value() && !in.running && !notCamera;

    f.autoKey.title = QStringLiteral("AUTO");
    f.autoKey.help = in.autoOn
                         ? QStringLiteral("AUTO is ON — insert a card and it loads. After your first GO, a 100%-verified card "
                                          "ejects itself and the next card you insert starts by itself. STOP or AUTO off ends it.")
                         : QStringLiteral("AUTO — insert a card and it loads. Press GO once; after that each verified card "
                                          "ejects and the next starts by itself.");
    f.autoKey.enabled = DeckRules::autoApplies(in.hasCard, in.cameraMedia);
    f.autoKey.on = in.autoOn;
    // Blinks while the chain is live but between runs; during a run the key stays steady.
    f.autoKey.blinking = in.autoChain && !in.running;

    f.scanwise.title = QStringLiteral("SCANWISE");
    f.scanwise.help = in.scanwiseOn
                          ? QStringLiteral("Scanwise is ON — after the copy is proven, every frame of every clip is decoded and "
                                           "checked. Adds minutes; it pauses while another card copies. Findings go on the "
                                           "report; the verdict is unchanged.")
                          : QStringLiteral("Scanwise is OFF — every card still gets the quick QC. Turn Scanwise on before a card "
                                           "you're worried about to decode every frame.");
    f.scanwise.on = in.scanwiseOn;
    f.scanwise.blinking = in.scanwiseDeepReading;

    f.unwrap.title = QStringLiteral("UNWRAP");
    if (!in.hasCard) {
        // With no card there is nothing to judge, so the key shows the setting for the cards to
        // come. Once a card is seated the lit state comes from unwrapOn instead.
        f.unwrap.on = in.unwrapComing;
        f.unwrap.help = f.unwrap.on ? QStringLiteral("UNWRAP is on — every card with wrapped video is rewrapped until you "
                                                     "turn it off. Click to turn off.")
                                    : QStringLiteral("Set UNWRAP before the card goes in — it stays on for the cards that follow.");
        f.unwrap.enabled = !in.running;
    } else if (in.wrappableVideo) {
        f.unwrap.on = in.unwrapOn;
        f.unwrap.help = in.unwrapOn
                            ? QStringLiteral("Unwrapping ON — spanned clips are joined and rewrapped into clean, verified movies")
                            : QStringLiteral("Copy as-is — click to join and rewrap this card's clips into clean movies");
        f.unwrap.enabled = !in.running;
    } else {
        // The key keeps showing the switch as it stands but cannot be pressed, because this card
        // has no wrapped video to act on.
        f.unwrap.on = in.unwrapOn;
        f.unwrap.help = QStringLiteral("Nothing on this card is wrapped — there's nothing to unwrap");
        f.unwrap.enabled = false;
    }
    f.unwrap.blinking = in.rewrapActive;

    // The chain alone gives STOP only while it waits on an empty deck with no scan. With a card
    // seated or being read and nothing running, proving or about to start, the key is CLEAR, so
    // that card can still be taken off.
    f.stopMode = in.running || in.proving || in.autoStartPending || (in.autoChain && !in.hasCard && !in.scanning);
    f.stopClearLabel = f.stopMode ? QStringLiteral("Stop") : QStringLiteral("Clear");
    f.stopClear.title = QString();
    // PROVE is tested before the general STOP, the same precedence pressed() uses, so the help
    // matches what the press does.
    if (f.stopMode && in.proving)
        f.stopClear.help = QStringLiteral("STOP — end PROVE. What it already read back is kept; no proof paper is written.");
    else if (f.stopMode)
        f.stopClear.help = QStringLiteral(
            "STOP — end this run (and AUTO's hand-off). Everything already verified stays; GO picks up where it left off.");
    else
        f.stopClear.help = QStringLiteral(
            "CLEAR — take the card off the deck (nothing is unmounted). Press again within a few seconds, or hold, for "
            "CLEAR ALL: drives, client, project, reel back to A. Edit ▸ Undo brings it back.");
    return f;
}

// The drawn flags choose the action, so a press does what the key showed even if the deck changed
// in between. The fresh inputs then guard the CLEAR path. PROVE, STOP and refused presses return
// early and leave armedAt_ as it was.
void StopClearKey::pressed(bool proveWhenDrawn, bool stopWhenDrawn, const SpineInputs& now, qint64 nowMs)
{
    if (proveWhenDrawn) {
        if (hooks_.endProve)
            hooks_.endProve();
        return;
    }
    if (stopWhenDrawn) {
        if (hooks_.stopRun)
            hooks_.stopRun();
        return;
    }
    // Reached when the key was drawn as CLEAR but a run has started since: the deck must not be
    // emptied under it.
    if (now.running) {
        if (hooks_.refuse)
            hooks_.refuse(cantAddDuringRun);
        return;
    }
    if (armedAt_) {
        const qint64 since = nowMs - *armedAt_;
        // Both bounds are exclusive. Armed at 10000, a press at 10400 gives 400 and is handled as
        // an ordinary CLEAR, while one at 12000 gives 2000 and counts as the second press. A card
        // or scan on the deck also falls through, so that is cleared first.
        if (since > 400 && since < 4000 && !now.hasCard && !now.scanning) {
            // Disarmed before the hook runs, so a third press starts over rather than repeating
            // CLEAR ALL.
            armedAt_.reset();
            if (clearAllWork() && hooks_.clearAll)
                hooks_.clearAll();
            return;
        }
    }
    if (now.hasCard || now.scanning) {
        if (hooks_.clearCard)
            hooks_.clearCard();
    } else if (hooks_.clearPreset) {
        hooks_.clearPreset();
    }
    // Asked after the clear hook has run, so the key arms only if something is left for CLEAR ALL.
    // Otherwise any older arming is dropped.
    armedAt_ = clearAllWork() ? std::optional<qint64>(nowMs) : std::nullopt;
}

// The hold reaches CLEAR ALL without an armed first press and with a card still seated; a run
// refuses it just as it refuses a press.
void StopClearKey::held(const SpineInputs& now)
{
    if (now.running) {
        if (hooks_.refuse)
            hooks_.refuse(cantAddDuringRun);
        return;
    }
    if (clearAllWork() && hooks_.clearAll)
        hooks_.clearAll();
}

} // namespace tolvane::app
