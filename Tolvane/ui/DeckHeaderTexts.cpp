/*
 * Turns the deck's plain texts and sRGB inks into the words and tints the header feed reads, then
 * lets the feed build the bar from them with the root, the view and the moment given. It keeps no
 * state between calls.
 */
#include "ui/DeckHeaderTexts.h"

#include "app/deck/HeaderFeed.h"

namespace tolvane::ui {

app::deck::HeaderBar headerBarOf(const app::RootView& root, const app::DeckViewState& view, const DeckHeaderTexts& t,
                                 const QDateTime& now)
{
    using app::deck::Tint;
    using app::deck::TintToken;
    // An ink that is absent becomes the soft ink token, not a colour number.
    auto tint = [](const std::optional<quint32>& rgb) {
        return rgb ? Tint::value(*rgb) : Tint::of(TintToken::inkSoft);
    };
    app::deck::HeaderWords w;
    w.cardHeadline = t.cardHeadline.text;
    w.cardHeadlineTint = tint(t.cardHeadline.rgb);
    w.monoWords = t.monoWords;
    w.recallLine = t.recallLine.text;
    w.recallTint = tint(t.recallLine.rgb);
    w.runStatusLine = t.runStatusLine.text;
    w.runStatusTint = tint(t.runStatusLine.rgb);
    w.sideReadLine = t.sideReadLine;
    w.tailLine = t.tailLine;
    w.laneHero = t.laneHero;
    w.laneGood = t.laneGood;
    w.cardSeq = t.cardSeq;
    w.doubleCheckSource = t.doubleCheckSource;
    w.scanwiseOn = t.scanwiseOn;
    if (t.goRunColor)
        w.goRunColor = Tint::value(*t.goRunColor);
    // The word decides: without it the MB/s and the ink are dropped and no reading is set.
    if (t.speedWord)
        w.speedReading = app::deck::SpeedLineReading{*t.speedWord, t.speedMBs, tint(t.speedRgb)};
    w.liveSpeedReading = t.liveSpeed;
    return app::deck::headerBarFrom(root, view, w, now);
}

} // namespace tolvane::ui
