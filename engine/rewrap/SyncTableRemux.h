#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

// A rewrapped H.264 movie copied once more, without decoding, so that only
// frames holding an IDR slice stay in its sync-sample table: ffmpeg's concat
// of camera files can list open-GOP I frames there, and editors would cut and
// scrub on frames that cannot be decoded alone. The copy also gets a fresh
// timecode track from the take's start timecode.
namespace tolvane::SyncTableRemux {

// ---- the start timecode ----

struct TimecodeFormat {
    int fps = 0;              // the frame rate rounded to the nearest whole number
    bool dropFrame = false;   // the text holds ";"
    std::uint32_t startFrame = 0;
    bool operator==(const TimecodeFormat&) const = default;
};

// "hh:mm:ss:ff", ";" anywhere meaning drop frame, and the video's rate. None
// unless the text holds exactly four numbers (empty and non-numeric pieces
// are dropped) and both rate parts are at least 1; none too when the start
// frame or the rate leaves what a QuickTime timecode track can hold.
std::optional<TimecodeFormat> timecodeFormat(const QString& text, qint64 rateNumerator, qint64 rateDenominator);

// Frames since 00:00:00:00. Drop frame (at multiples of 30 fps) skips
// fps/15 frame numbers every minute except each tenth.
qint64 frameNumber(const std::array<qint64, 4>& hmsf, int fps, bool dropFrame);

// The one sample of the timecode track: the start frame, big-endian.
QByteArray timecodeSample(std::uint32_t startFrame);

// ---- the sync marks ----

// The byte width of the length prefix of every NAL unit, from the avcC
// record: (fifth byte AND 3) + 1; 4 when the record is missing or short.
int nalLengthSize(const QByteArray& avcC);

enum class SyncMark {
    keep,   // nothing to decide: the sample's bytes are too short to walk
    sync,   // an IDR slice is in the sample: it stays a sync sample
    demote, // no IDR slice: not a sync sample
};

// Walks the length-prefixed NAL units of one sample the source marks as sync.
SyncMark markSyncSample(const QByteArray& sample, int nalLengthSize);

// ---- the remux ----

struct Outcome {
    bool ok = false;
    QString message;
    bool operator==(const Outcome&) const = default;
};

// Copies `source` to `output` (anything there first is removed): the first
// video track (H.264 'avc1' only) with its sync marks corrected, every audio
// track, a timecode track when `startTimecode` gives one; no other track.
// The source's field label, creation time and track handler names are
// applied again to the copy. On every failure, and when `shouldStop` answers
// true, the output is removed: only a finished copy is ever left there.
Outcome run(const QString& source, const QString& output, const std::optional<QString>& startTimecode,
            qint64 rateNumerator, qint64 rateDenominator, const std::function<bool()>& shouldStop = {});

// The sync-table step of one rewrap: the temp movie F/N.tolv is read through
// a hidden hard link (or, where links are refused, a hidden copy)
// F/.N.syncsrc.mov, the remux writes F/.N.syncfix.mov, and only a copy that
// finished replaces the temp. Neither hidden file outlives the call, on any
// path. The rate is the temp's average video frame rate, 30000/1001 when it
// has none. True when the temp now holds the remuxed movie.
struct StepOutcome {
    bool rewritten = false;
    QString message; // the remux's message, or why it never ran
};
StepOutcome rewriteTemp(const QString& folder, const QString& name, const std::optional<QString>& startTimecode,
                        const std::function<bool()>& shouldStop = {});

// The hidden working names beside a take's temp movie.
QString sourcePath(const QString& folder, const QString& name);
QString resultPath(const QString& folder, const QString& name);

} // namespace tolvane::SyncTableRemux
