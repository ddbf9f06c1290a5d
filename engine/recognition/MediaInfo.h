#pragma once

#include "recognition/CaptureStamp.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace tolvane {

// The technical fact sheet of one clip or still. Absence is the only marker
// of a fact nobody could establish: no zero or empty text stands for one.
struct MediaInfo {
    std::optional<double> durationSec;       // above 0
    std::optional<qint64> width;             // as coded, no rotation
    std::optional<qint64> height;
    std::optional<double> fps;               // nominal, above 0
    std::optional<QString> codec;            // "ProRes 422 HQ 10-bit"
    std::optional<QDateTime> captureDate;
    std::optional<QTimeZone> captureTZ;
    std::optional<CaptureSource> captureSource; // never fileTime here
    std::optional<QString> exposure;         // stills: "ISO 100 · 1/200 · f2.8 · lens"
    std::optional<qint64> audioChannels;     // above 0
    std::optional<qint64> bitDepth;          // bits per colour component
    std::optional<QString> colorPrimaries;   // as the source names them (FFmpeg's words for movies)
    std::optional<QString> colorTransfer;
    std::optional<QString> colorMatrix;
    std::optional<QString> gamma;            // the camera XML's curve
    std::optional<QString> timecodeStart;    // "01:00:00:00", "00:59:59;29"
    std::optional<QString> lens;
    std::optional<QString> lensSerial;
    std::optional<qint64> iso;               // above 0
    std::optional<QString> shutter;          // "1/50", "2s", "180°"
    std::optional<double> fNumber;           // above 0
    std::optional<double> focalLengthMM;     // above 0
    std::optional<qint64> audioSampleRate;   // hertz
    std::optional<qint64> audioBitDepth;     // above 0
    std::optional<QString> audioCodec;
    std::optional<qint64> videoBitrate;      // bits per second
    std::optional<qint64> keyframeInterval;  // 1 when every frame is a sync frame
    std::optional<bool> allIntra;
    std::optional<QString> cameraMake;
    std::optional<QString> cameraModel;
    std::optional<QString> cameraSerial;

    // "HD 25 H.264 stereo"; none when nothing fits the line.
    std::optional<QString> techSummary() const;
    static QString resolutionClass(qint64 width, qint64 height); // "4K", "HD", "1280×720"
    static QString fpsLabel(double fps);                          // "23.98", "48.00"
    std::optional<QString> durationText() const;                  // "1:05", "1:00:00"
    std::optional<qint64> frameCount() const;
    std::optional<QString> durationWithFrames() const;            // "1:40 · 2,997f"
    // Rejects the placeholders cameras write where they know no serial.
    static bool isPlausibleSerial(const QString& text);

    // Every established fact as "name=value" lines, for listings and logs.
    QString factLines() const;
};

} // namespace tolvane
