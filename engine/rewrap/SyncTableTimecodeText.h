#pragma once
// Inside the sync-table remux: the parsed start timecode and the text the
// QuickTime muxer takes to write the timecode track from it.
#include "rewrap/SyncTableRemux.h"

namespace tolvane::SyncTableRemux {

struct ParsedTimecode {
    TimecodeFormat format;
    std::array<qint64, 4> hmsf{};
};

std::optional<ParsedTimecode> parseTimecode(const QString& text, qint64 rateNumerator, qint64 rateDenominator);

// "hh:mm:ss:ff", or "hh:mm:ss;ff" where the muxer counts drop frames.
QString muxerText(const ParsedTimecode& parsed);

} // namespace tolvane::SyncTableRemux
