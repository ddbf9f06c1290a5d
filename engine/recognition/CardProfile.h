#pragma once

#include "foundation/SourceCard.h"
#include "foundation/PlanModes.h"
#include "rewrap/LogicalClip.h"

#include <QString>

#include <optional>
#include <vector>

namespace tolvane {

// Whether a card's stills travel together with its clips or apart (the
// planner's own choice); stored by its raw word under "imageHandling".

namespace ImageHandlings {
QString raw(ImageHandling handling); // "TOGETHER", "SEPARATE"
std::optional<ImageHandling> fromRaw(const QString& raw); // exact words only
// The stored word as the planner reads it: "SEPARATE" and the older
// "KEEP NAMES SPLIT" are separate, anything else (or nothing) together.
ImageHandling fromSetting(const std::optional<QString>& word);
} // namespace ImageHandlings

// What a scanned card is, in one line on the deck: its type label, emblem
// and the plan GO will follow ("SONY XDCAM · 3 CLIPS → UNWRAP + 12 PHOTOS").
struct CardProfile {
    enum class Emblem { avchd, cinema, gopro, video, photo, mixed, empty };

    QString typeLabel;
    Emblem emblem = Emblem::empty;
    bool hasWrappableVideo = false;          // some take spans several files
    bool hasStills = false;
    std::vector<LogicalClip> logicalClips;   // the clips grouped into takes
    qint64 videoCount = 0;
    qint64 imageCount = 0;
    QString actionHeadline;                  // the plan with UNWRAP on: headline(true)

    static CardProfile build(const SourceCard& card);
    // The plan GO follows with the deck's UNWRAP switch as it stands: a
    // spanned card is copied as its files while UNWRAP is off.
    QString headline(bool unwrapOn) const;

    bool operator==(const CardProfile&) const = default;
};

QString emblemWord(CardProfile::Emblem emblem); // "avchd", "cinema" … for listings

} // namespace tolvane
