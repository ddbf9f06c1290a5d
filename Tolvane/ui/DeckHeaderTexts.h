#pragma once
#include "app/deck/HeaderBar.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tolvane::app {
class RootView;
struct DeckViewState;
} // namespace tolvane::app

// What the deck's word models say, handed to the header as plain texts and
// sRGB inks. The header's feed and the deck's words each have a speed
// reading of their own, so the two are never read in one place: the deck
// fills this from its words, the header's bar is made from it here.
namespace tolvane::ui {

struct DeckHeaderTexts {
    struct Line {
        QString text;
        std::optional<quint32> rgb; // none: the header's own soft ink
    };
    Line cardHeadline;
    QString monoWords;
    Line recallLine;
    Line runStatusLine;
    std::optional<QString> sideReadLine;
    QString tailLine;
    std::optional<QString> laneHero;
    bool laneGood = false;
    QString cardSeq;
    bool doubleCheckSource = false;
    bool scanwiseOn = false;
    std::optional<quint32> goRunColor;
    // The speed the deck shows: its word, MB/s and ink.
    std::optional<QString> speedWord;
    qint64 speedMBs = 0;
    std::optional<quint32> speedRgb;
    bool liveSpeed = false;
};

app::deck::HeaderBar headerBarOf(const app::RootView& root, const app::DeckViewState& view, const DeckHeaderTexts& texts,
                                 const QDateTime& now);

} // namespace tolvane::ui
