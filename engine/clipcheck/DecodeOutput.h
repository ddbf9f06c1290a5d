#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// What the `ffmpeg` decode child writes on its one output, read as it
// arrives: the frame list ("#tb 0: n/d" names the time base, then
// "stream, dts, pts, duration, size, checksum" for each frame decoded) and,
// interleaved with it on the same pipe, every error the decoder or ffmpeg
// reports ("[h264 @ 0x…] [error] …", "[fatal] …") and every picture the
// decoder patched over ("[info] concealing … errors in P frame").
//
// Reading costs time and memory in proportion to what arrives, whatever
// its shape: a line longer than any the child writes in earnest is kept
// only as far as its head, which is all that tells what it is. Time stamps
// out of range saturate instead of wrapping.
namespace tolvane::Screening {

class DecodeOutput {
public:
    // The most of one line that is kept.
    static constexpr qsizetype longestLine = 4096;

    void add(const char* data, qint64 size);
    // Takes a last line that has no newline.
    void finish();

    // Frames listed.
    qint64 frames() const { return count_; }
    // Where the first listed frame starts, where the last one ends and how
    // long one lasts, in seconds; 0 while unknown.
    double firstSeconds() const;
    double endSeconds() const;
    double frameSeconds() const;

    // Errors (and patched pictures) reported, wherever they came.
    qint64 reports() const { return reports_; }
    // Those reported before the first frame was listed: what a stream that
    // starts part way into a group of pictures logs about the references
    // it never had.
    qint64 reportsBeforeFirstFrame() const { return reportsBeforeFirstFrame_; }
    // Where the last frame listed before the first report that followed a
    // listed frame ends, in seconds; none while no report followed a frame.
    std::optional<double> breakSeconds() const { return breakSeconds_; }

    // Bytes of an unfinished line held for the next read.
    qsizetype held() const { return pending_.size(); }

private:
    // `whole`: false when only the head of an overlong line was kept.
    void line(const QByteArray& text, bool whole);
    double seconds(qint64 units) const;

    QByteArray pending_;
    bool pendingCut_ = false; // the held line was longer than is kept
    qint64 baseNum_ = 0;
    qint64 baseDen_ = 0;
    bool any_ = false;
    qint64 first_ = 0;
    qint64 end_ = 0;
    qint64 count_ = 0;
    qint64 lastPts_ = 0;
    qint64 step_ = 0; // a frame's length, from its own duration or its spacing
    qint64 reports_ = 0;
    qint64 reportsBeforeFirstFrame_ = 0;
    std::optional<double> breakSeconds_;
};

} // namespace tolvane::Screening
