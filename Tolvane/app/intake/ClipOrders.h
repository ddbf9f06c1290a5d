#pragma once

#include "foundation/MediaClip.h"
#include "foundation/SourceCard.h"
#include "rewrap/LogicalClip.h"

#include <QStringList>

#include <vector>

// The orders in which the deck reads a card's files. Each works on copies:
// the card and its lists are never reordered. Both sorts are stable.
namespace tolvane::app::ClipOrders {

// Video clips, stills, then sound files, largest first; equal sizes keep that
// order. The files of clips without a path are left out. The history check
// reads the card in this order.
QStringList largestFirst(const SourceCard& card);

// The order a file browser shows the takes' first files in: case ignored,
// digit runs by value (CLIP2 before CLIP10); a take without files first.
bool firstPartNameOrder(const LogicalClip& a, const LogicalClip& b);
std::vector<LogicalClip> joinedTakesOrder(std::vector<LogicalClip> takes);

// The files whose capture times tell the capture source: the first 8 video
// clips, 8 stills and 4 sound files, in scan order.
QStringList captureSample(const SourceCard& card);

// The takes offered for rewrapping, one clip per take in joined-takes order:
// a spanned take is named "<name> · <n> parts joined" and sized by all its
// parts (a part that cannot be read counts 0).
std::vector<MediaClip> joinTakes(const std::vector<LogicalClip>& takes);

} // namespace tolvane::app::ClipOrders
