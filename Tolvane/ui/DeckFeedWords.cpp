/*
 * Turns one deck snapshot into the plain texts, tints and lane inputs the widget feeds hand on,
 * resolving each word's ink to a tint on the way.
 */
#include "ui/DeckFeedWords.h"

#include "app/deck/DeckWords.h"
#include "app/deck/RunTimeEstimate.h"

namespace tolvane::ui::feeds {

using namespace app::deck;

namespace {

Tint tintOfTone(const app::Tone& tone)
{
    // Each channel is cut to its low eight bits so none spills into its neighbour: 0x12, 0x34,
    // 0x56 pack to 0x123456, while 256 wraps to 0.
    return tintFromRgb((quint32(tone.red & 0xFF) << 16) | (quint32(tone.green & 0xFF) << 8) | quint32(tone.blue & 0xFF));
}

// The tone counts for notice ink alone; every other ink ignores it.
Tint tintOfInk(DeckInk ink, const app::Tone& noticeTone = {})
{
    if (ink == DeckInk::notice)
        return tintOfTone(noticeTone);
    if (ink == DeckInk::clear)
        return Tint::of(TintToken::inkSoft).withOpacity(0);
    if (ink == DeckInk::secondaryInk)
        return Tint::of(TintToken::inkSoft);
    if (ink == DeckInk::faintInk)
        return Tint::of(TintToken::inkDim);
    // An ink without a tone of its own falls through to the soft ink below.
    if (const auto tone = toneOf(ink))
        return tintOfTone(*tone);
    return Tint::of(TintToken::inkSoft);
}

TintedText tinted(const DeckWord& word)
{
    return {word.text, tintOfInk(word.ink, word.tone)};
}

} // namespace

SnapshotWords snapshotWords(const DeckSnapshot& s)
{
    SnapshotWords w;
    w.cardHeadline = tinted(cardHeadline(s));
    w.recallLine = tinted(recallLine(s));
    w.runStatusLine = tinted(runStatusLine(s));
    w.monoWords = monoWords(s);
    w.tailLine = tailLine(s);
    w.sideReadLine = sideReadLine(s);
    // With no summary, laneHero stays unset and laneGood false.
    if (const auto summary = laneSummary(s)) {
        w.laneHero = summary->hero;
        w.laneGood = summary->good;
    }
    if (const auto reading = speedReading(s))
        w.speed = SnapshotWords::Speed{reading->word, reading->mbs, tintOfInk(reading->ink)};
    w.liveSpeed = liveSpeedWord(s).has_value();
    w.idleEstimateSeconds = idleEstimateSeconds(s, ledgerSpeeds());
    // The bound must match the three-element lane arrays in SnapshotWords.
    for (int slot = 0; slot < 3; ++slot) {
        w.lanes[size_t(slot)] = laneInputs(s, slot);
        w.laneAttention[size_t(slot)] = laneAttention(s, slot);
    }
    return w;
}

} // namespace tolvane::ui::feeds
