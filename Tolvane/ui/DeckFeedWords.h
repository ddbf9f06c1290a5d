#pragma once
#include "app/deck/DeckSnapshot.h"
#include "app/deck/DeckTint.h"
#include "app/lanes/LaneWords.h"

#include <QString>

#include <array>
#include <optional>

// The deck's words worked out from one snapshot, as plain texts and tints,
// for the widget feeds. Kept in a unit of its own: the deck's word models and
// the header's speed line each name a speed reading of their own.
namespace tolvane::ui::feeds {

struct TintedText {
    QString text;
    app::deck::Tint tint = app::deck::Tint::of(app::deck::TintToken::inkSoft);
};

struct SnapshotWords {
    TintedText cardHeadline;
    TintedText recallLine;
    TintedText runStatusLine;
    QString monoWords;
    QString tailLine;
    std::optional<QString> sideReadLine;
    std::optional<QString> laneHero;
    bool laneGood = false;
    // The speed the deck shows: its word, MB/s and tint.
    struct Speed {
        QString word;
        qint64 mbs = 0;
        app::deck::Tint tint;
    };
    std::optional<Speed> speed;
    bool liveSpeed = false;
    double idleEstimateSeconds = 0;
    std::array<app::lanes::LaneInputs, 3> lanes;
    std::array<bool, 3> laneAttention{};
};

SnapshotWords snapshotWords(const app::deck::DeckSnapshot& s);

} // namespace tolvane::ui::feeds
