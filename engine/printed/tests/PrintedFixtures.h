#pragma once

#include "ReportFixtures.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

// Runs of many clips for page planning: n video clips at the card's root,
// with a small picture each when asked.
namespace tolvane::fixtures {

inline QByteArray jpegOf(const QColor& colour)
{
    QImage image(160, 90, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

inline ReportData manyClips(int n, bool pictures)
{
    ReportData d = cleanRun();
    d.files.clear();
    for (int i = 1; i <= n; ++i) {
        const QString name = QStringLiteral("C%1.MP4").arg(i, 4, 10, QLatin1Char('0'));
        ReportFile f = file(name, name, 0.25, QStringLiteral("%1").arg(i, 16, 16, QLatin1Char('0')), true, FileRole::video, name);
        f.landedURL.reset();
        d.files.push_back(f);
        if (pictures)
            d.thumbs[f.id] = jpegOf(QColor::fromHsv((i * 37) % 360, 160, 200));
    }
    for (auto& dest : d.destinations) {
        dest.verified = n;
        dest.total = n;
    }
    return d;
}

// A run with everything the first page can carry at once: seven
// exceptions, nine clip-check findings on four clips, a full drive with 13
// names that did not fit, and 200 supporting files that failed.
inline ReportData crowdedRun()
{
    ReportData d = manyClips(30, false);
    for (int i = 0; i < 4; ++i) {
        d.files[size_t(i)].ok = false;
        d.files[size_t(i)].cause = QStringLiteral("Read-back mismatch");
    }
    for (int i = 0; i < 200; ++i) {
        ReportFile s = file(QStringLiteral("META/S%1.XML").arg(i), QStringLiteral("META/S%1.XML").arg(i), 0.00001,
                            QString(), false, FileRole::sidecar, {}, QStringLiteral("Read-back mismatch"));
        d.files.push_back(s);
    }
    d.sidecarFindings = {{QStringLiteral("C0005M01.XML"), QStringLiteral("C0004.MP4")},
                         {QStringLiteral("C0006M01.XML"), QStringLiteral("C0001.MP4")},
                         {QStringLiteral("C0007M01.XML"), QStringLiteral("C0002.MP4")}};
    ScreeningReport screening;
    screening.checked = 30;
    for (int i = 0; i < 9; ++i) {
        ScreeningFinding f;
        f.name = QStringLiteral("C%1.MP4").arg(10 + i % 4, 4, 10, QLatin1Char('0'));
        f.note = QStringLiteral("frame %1 decodes with errors").arg(100 + i);
        f.isFault = true;
        screening.findings.push_back(f);
    }
    d.screening = screening;
    d.destinations[1].isFull = true;
    d.destinations[1].verified = 17;
    d.destinations[1].total = 30;
    for (int i = 0; i < 13; ++i)
        d.destinations[1].shortfallNames.push_back(QStringLiteral("C%1.MP4").arg(18 + i, 4, 10, QLatin1Char('0')));
    d.destinations[1].othersHold = false;
    d.unknownFormatNote = QStringLiteral("No card layout matched");
    d.verdict = RunVerdict::driveFull;
    return d;
}

} // namespace tolvane::fixtures
