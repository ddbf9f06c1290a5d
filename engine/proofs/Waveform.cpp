/*
 * Turns a take's first sound track into a strip picture. render probes the track, sizes the
 * columns, streams decoded samples from ffmpeg into a PeakTable piece by piece, and draws the
 * peaks once the decode has succeeded. Memory use thus doesn't grow with the take's length.
 */
#include "proofs/Waveform.h"

#include "foundation/ProcessRunner.h"

#include <QColor>
#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace tolvane::Waveform {

qint64 samplesPerColumn(double seconds, qint64 sampleRate, qint64 width)
{
    if (width < 1)
        return 1;
    const double estimate = seconds * double(sampleRate);
    if (!std::isfinite(estimate) || estimate < 0)
        return 1;
    // The cap keeps the conversion to an integer in range. Ten seconds at 48000 Hz over 1424
    // columns give 480000 / 1424 = 337 samples each.
    const qint64 whole = qint64(std::min(estimate, 1e15));
    return std::max<qint64>(1, whole / width);
}

PeakTable::PeakTable(qint64 width, qint64 perColumn)
    : peaks_(size_t(std::max<qint64>(0, width)), 0), perColumn_(std::max<qint64>(1, perColumn))
{
}

// The running peak and count survive between calls, so a column may span several pieces. Samples
// left over after the last column, 112 in the case of 480000 over 1424, are not stored.
void PeakTable::add(const qint16* samples, qint64 count)
{
    const qint64 width = qint64(peaks_.size());
    for (qint64 i = 0; i < count; ++i) {
        const qint16 s = samples[i];
        // The magnitude of -32768 doesn't fit in 16 bits, so it becomes 32767.
        const qint16 magnitude = s == -32768 ? qint16(32767) : qint16(s < 0 ? -s : s);
        running_ = std::max(running_, magnitude);
        ++count_;
        if (count_ >= perColumn_ && column_ < width) {
            peaks_[size_t(column_)] = running_;
            ++column_;
            running_ = 0;
            count_ = 0;
        }
    }
}

void PeakTable::finish()
{
    if (column_ < qint64(peaks_.size()) && count_ > 0)
        peaks_[size_t(column_)] = running_;
}

bool PeakTable::anyAboveZero() const
{
    return std::any_of(peaks_.begin(), peaks_.end(), [](qint16 p) { return p > 0; });
}

// Maps -60..0 dBFS onto the height less one pixel at top and bottom. At height 72, a full-scale
// peak gives 70 pixels, and one near 3277 (-20 dBFS) about 46.7. Silence skips the logarithm and
// gets the 0.6 minimum, which leaves a thin middle line.
double barHeight(qint16 peak, int height)
{
    const double middle = height * 0.5;
    const double v = double(peak) / 32767.0;
    const double level = v > 0 ? 20.0 * std::log10(v) + 60.0 : 0.0;
    const double r = std::clamp(level / 60.0, 0.0, 1.0);
    return std::max((middle - 1.0) * r * 2.0, 0.6);
}

QImage draw(const std::vector<qint16>& peaks, int height)
{
    QImage image(int(peaks.size()), height, QImage::Format_RGB32);
    // No peaks or a height of zero give a null image, which can't be painted on.
    if (image.isNull())
        return image;
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const QColor slate(75, 83, 97);
    const double middle = height * 0.5;
    for (size_t x = 0; x < peaks.size(); ++x) {
        const double bar = barHeight(peaks[x], height);
        painter.fillRect(QRectF(double(x), middle - bar / 2.0, 1.0, bar), slate);
    }
    painter.end();
    return image;
}

std::optional<QImage> render(const QString& path, int width, int height, const Options& options)
{
    if (width < 9 || height < 9)
        return std::nullopt;
    const auto programs = options.programs ? options.programs : FFmpegTools::locate();
    if (!programs)
        return std::nullopt;
    const auto track = MediaChild::firstAudioTrack(*programs, path, options.probeLimits);
    if (!track)
        return std::nullopt;

    PeakTable table(width, samplesPerColumn(track->seconds, track->sampleRate, width));
    // A sample can straddle two pieces of the stream; its first byte waits here.
    QByteArray carry;
    ProcessRequest request;
    request.program = programs->ffmpeg;
    request.arguments = MediaChild::leadingArguments();
    request.arguments << MediaChild::inputArguments(path) << QStringLiteral("-map")
                      << QStringLiteral("0:a:0") << QStringLiteral("-ac") << QStringLiteral("1")
                      << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le") << QStringLiteral("-f")
                      << QStringLiteral("s16le") << QStringLiteral("-");
    // Ten minutes of sound add 30 seconds to the base time-out. The cap keeps an absurd track
    // length from overflowing the conversion.
    const qint64 extra = qint64(std::min(track->seconds, 1e7) / 20.0) * 1000;
    request.timeout = options.decodeBase + std::chrono::milliseconds(extra);
    request.shouldStop = options.probeLimits.shouldStop;
    request.outputLimit = 1 << 16; // standard error only
    std::vector<qint16> samples;
    // The callback holds references to table, carry and samples, which outlive the run call below.
    request.onStandardOutput = [&](const char* data, qint64 size) {
        QByteArray piece;
        if (!carry.isEmpty()) {
            piece = carry;
            piece.append(data, qsizetype(size));
            carry.clear();
            // data now points into piece, which must therefore live until the end of the callback.
            data = piece.constData();
            size = piece.size();
        }
        const qint64 whole = size / 2;
        samples.resize(size_t(whole));
        for (qint64 i = 0; i < whole; ++i)
            samples[size_t(i)] = qFromLittleEndian<qint16>(data + 2 * i);
        table.add(samples.data(), whole);
        // Pieces of 5 and 3 bytes give two samples and a carried byte, then 1 + 3 bytes give two
        // more.
        if (size % 2)
            carry = QByteArray(data + size - 1, 1);
    };
    const auto result = ProcessRunner::run(request);
    if (!result || !result->succeeded())
        return std::nullopt;
    // Must come before the silence test and the drawing, or a last partial column would be missing
    // from both.
    table.finish();
    if (!table.anyAboveZero())
        return std::nullopt;
    QImage image = draw(table.peaks(), height);
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace tolvane::Waveform
