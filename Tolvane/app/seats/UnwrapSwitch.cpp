/*
 * Carries the UNWRAP choice from card to card. The key or a saved switch sets the flags,
 * cardProfiled turns a waiting choice into this card's switch, and cardLeft drops only that
 * switch. restoredFor_ marks a card whose switch was put back, until the next profile or change
 * uses the mark up.
 */
#include "app/seats/UnwrapSwitch.h"

#include <utility>

namespace tolvane::app {

UnwrapFlags toggledUnwrap(UnwrapFlags flags, bool hasCard)
{
    if (hasCard) {
        flags.unwrapOn = !flags.unwrapOn;
        flags.unwrapKeep = flags.unwrapOn;
    } else if (flags.unwrapPreset || flags.unwrapKeep) {
        // Either flag lights the key on an empty deck, so one press must clear both to put it out.
        flags.unwrapPreset = false;
        flags.unwrapKeep = false;
    } else {
        flags.unwrapPreset = true;
        flags.unwrapKeep = true;
    }
    return flags;
}

void UnwrapSwitch::toggle(bool hasCard)
{
    restoredFor_.reset();
    flags_ = toggledUnwrap(flags_, hasCard);
}

void UnwrapSwitch::set(bool on)
{
    restoredFor_.reset();
    flags_ = UnwrapFlags{on, false, on};
}

QString UnwrapSwitch::cardProfiled(const std::optional<QUuid>& card, bool wrappableVideo)
{
    // The mark is used up by whichever card comes first; the check on card keeps two empty ids
    // from matching.
    if (std::exchange(restoredFor_, std::nullopt) == card && card)
        return {};
    const bool preset = flags_.unwrapPreset, keep = flags_.unwrapKeep;
    // With preset and keep both set, a card without wrappable video leaves unwrapOn false and
    // loses the preset, but keep still offers the choice to the next card.
    flags_.unwrapOn = (preset || keep) && wrappableVideo;
    if (preset) {
        flags_.unwrapPreset = false;
        return QStringLiteral("UNWRAP · preset ") +
               (flags_.unwrapOn ? QStringLiteral("taken by this card")
                                : QStringLiteral("not taken — nothing on this card is wrapped"));
    }
    if (keep)
        return QStringLiteral("UNWRAP · still on from the last card — ") +
               (flags_.unwrapOn ? QStringLiteral("taken by this card")
                                : QStringLiteral("waiting: nothing on this card is wrapped"));
    return {};
}

void UnwrapSwitch::cardLeft()
{
    restoredFor_.reset();
    flags_.unwrapOn = false;
}

void UnwrapSwitch::clear()
{
    restoredFor_.reset();
    flags_ = {};
}

void UnwrapSwitch::restore(UnwrapFlags flags, const std::optional<QUuid>& cardBack)
{
    if (!cardBack)
        flags.unwrapOn = false;
    flags_ = flags;
    restoredFor_ = cardBack;
}

} // namespace tolvane::app
