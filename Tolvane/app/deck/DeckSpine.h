#pragma once
// The key's own rule (toggledUnwrap) lives with UNWRAP's switch on the seats.
#include "app/seats/UnwrapSwitch.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The row of keys under the deck's instruments, as plain values: what each
// key shows (title, help, enabled, lit, blinking) for the deck as it stands,
// and what STOP / CLEAR does on a press, a second press and a hold. The keys
// draw these faces and hand every press back here. Deck thread only.
namespace tolvane::app::deck {
struct DeckSnapshot;
}

namespace tolvane::app {

// The deck's state the keys read, taken afresh on every redraw.
struct SpineInputs {
    bool running = false;          // the GO knob runs
    bool hasCard = false;          // a source is on the deck
    bool cameraMedia = true;       // the source on the deck is camera media
    bool proving = false;          // a prove pass runs
    bool autoOn = false;
    bool autoChain = false;
    bool autoStartPending = false;
    bool scanning = false;
    std::optional<QString> shownKind; // the kind shown: the preset on an empty deck, else the card's
    QString shownWord;                // the role word shown
    bool unwrapOn = false;
    bool unwrapComing = false;        // an empty deck's UNWRAP is set for the cards to come
    bool wrappableVideo = false;      // the card's profile says it holds wrapped video
    bool rewrapActive = false;
    bool scanwiseOn = false;
    bool scanwiseDeepReading = false; // a Scanwise read decoding every frame is under way
};

struct SpineKey {
    QString title;
    QString help;
    bool enabled = true;
    bool on = false;
    bool blinking = false;
    bool operator==(const SpineKey&) const = default;
};

// The nine slots left to right: EJECT, card type, role, blank, AUTO, blank,
// Scanwise, UNWRAP, STOP / CLEAR. The mini deck keeps EJECT and STOP / CLEAR.
struct SpineFaces {
    SpineKey eject;
    SpineKey cardType;
    SpineKey role;
    SpineKey autoKey;
    SpineKey scanwise;
    SpineKey unwrap;
    SpineKey stopClear;
    bool stopMode = false;     // STOP / CLEAR shows STOP
    QString stopClearLabel;    // "Stop" or "Clear", for accessibility
    bool operator==(const SpineFaces&) const = default;
};

namespace DeckSpineGeometry {
inline constexpr int slotCount = 9;
inline constexpr int keyWidth = 128;
inline constexpr int keyHeight = 42;
inline constexpr int gap = 8;
inline constexpr int rowWidth = slotCount * keyWidth + (slotCount - 1) * gap; // 1216
} // namespace DeckSpineGeometry

// What the keys read of the deck, as one snapshot of it holds it. A prove
// pass and a deep Scanwise read are not in the snapshot: both stay off.
SpineInputs spineInputsOf(const deck::DeckSnapshot& s);

SpineFaces spineFaces(const SpineInputs& in);

// The notice every seat, clear or eject gets while the knob runs.
inline const QString cantAddDuringRun = QStringLiteral("✕ CAN'T ADD DRIVES DURING A RUN");

// STOP / CLEAR and its CLEAR ALL window: a second CLEAR more than 0.4 s and
// less than 4 s after an armed first press, on an empty deck with no scan,
// runs CLEAR ALL. The window has no timer: an old arming simply stops
// counting.
class StopClearKey {
public:
    struct Hooks {
        std::function<void()> endProve;   // the prove verdict stays owed
        std::function<void()> stopRun;
        std::function<void()> clearCard;
        std::function<void()> clearPreset; // the preset card type and role word go
        std::function<void()> clearAll;    // CLEAR ALL with its undo step
        std::function<bool()> hasClearAllWork;
        std::function<void(const QString&)> refuse; // an amber notice
    };
    explicit StopClearKey(Hooks hooks) : hooks_(std::move(hooks)) {}

    // A press, with the two flags the key showed when drawn; now in
    // milliseconds on the deck's clock.
    void pressed(bool proveWhenDrawn, bool stopWhenDrawn, const SpineInputs& now, qint64 nowMs);
    // Held 0.45 s in CLEAR mode.
    void held(const SpineInputs& now);

    std::optional<qint64> armedAt() const { return armedAt_; }

private:
    bool clearAllWork() const { return hooks_.hasClearAllWork && hooks_.hasClearAllWork(); }
    Hooks hooks_;
    std::optional<qint64> armedAt_;
};

} // namespace tolvane::app
