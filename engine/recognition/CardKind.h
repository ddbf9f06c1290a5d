#pragma once

#include "foundation/SourceCard.h"
#include "recognition/CardProfile.h"

#include <QString>

#include <optional>
#include <vector>

namespace tolvane {

// The kind of device a card came from, as far as it matters to the crew.
enum class CardKind { camera, audio, multitrack, drone, photo, generic };

namespace CardKinds {
const std::vector<CardKind>& all();                       // in the picker's order
QString raw(CardKind kind);                                // "Camera" … "Card"; also the display word
std::optional<CardKind> fromRaw(const QString& raw);       // exact words only
QString symbolName(CardKind kind);                         // "video.fill" …
std::optional<QString> roleWord(CardKind kind);            // "Video", "Audio", "Stills"; none for generic
// The proposed kind of a scanned card (never multitrack: that one is the user's choice).
CardKind decide(const CardProfile& profile, const SourceCard& card);
} // namespace CardKinds

} // namespace tolvane
