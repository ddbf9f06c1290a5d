#pragma once

#include "printed/MediaChild.h"

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

// The waveform strip of one sound take on the proof sheet's audio pages: the
// first sound track, decoded by ffmpeg in a child process as one channel of
// 16-bit samples at the track's own sample rate, the loudest sample of every
// pixel column drawn as a bar between -60 and 0 dBFS, slate on white.
namespace tolvane::Waveform {

inline constexpr int proofWidth = 1424;
inline constexpr int proofHeight = 72;
inline constexpr qint64 largestTake = 4294967296LL; // 4 GiB: larger takes get no strip

// Samples that go into one column: the track's real sample count spread over
// the width, at least one.
qint64 samplesPerColumn(double seconds, qint64 sampleRate, qint64 width);

// Keeps the loudest magnitude of every column as samples stream past.
class PeakTable {
public:
    PeakTable(qint64 width, qint64 perColumn);
    void add(const qint16* samples, qint64 count);
    // Stores the last, partial column.
    void finish();
    const std::vector<qint16>& peaks() const { return peaks_; }
    bool anyAboveZero() const;

private:
    std::vector<qint16> peaks_;
    qint64 perColumn_;
    qint64 column_ = 0;
    qint16 running_ = 0;
    qint64 count_ = 0;
};

// The bar height of a column in pixels for its peak.
double barHeight(qint16 peak, int height);

// Draws the peaks: white, #4B5361 bars centred on the middle line.
QImage draw(const std::vector<qint16>& peaks, int height);

struct Options {
    std::optional<FFmpegPrograms> programs; // none: FFmpegTools::locate
    MediaChild::Limits probeLimits{};
    // The decode's time-out: this much plus a second for every twenty
    // seconds of sound.
    std::chrono::milliseconds decodeBase{60000};
};

// The picture, exactly width x height; none for a size below 9, a file
// without a sound track, a silent track, or a decode that fails or runs out
// of time.
std::optional<QImage> render(const QString& path, int width, int height, const Options& options = {});

} // namespace tolvane::Waveform
