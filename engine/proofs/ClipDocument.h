#pragma once

#include "recognition/MediaInfo.h"
#include "report/ReportData.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace tolvane {

// The Clip Report: whether the clip check could open each media file of a
// run and whether it plays, with the check's notes. It says nothing about the
// copy's integrity; that proof is the Verification Report. The same document
// is printed alone and as the Clip Check pages inside the Verification Report.
struct ClipDocument {
    struct Row {
        QUuid id = QUuid::createUuid();
        QString name;   // folder on the card + "/" + delivered name
        QString length; // "1:05", "1:00:00" or "—"
        QString codec;  // "h264 · 3840×2160 · 23.98 fps" or "—"
        QString size;
        std::optional<QString> note;
        bool isFault = false;
        bool opened = false; // the check opened it and it plays
        QString word;        // the status word
    };

    QString serial;
    QString cardLine;
    QString job;
    QString dateText;
    QString qcLine;
    std::optional<QString> scanwiseLine;
    std::vector<Row> rows;
    qint64 checked = 0;
    qint64 flagged = 0;
    qint64 faults = 0;

    QString headline() const;
    QString footnote() const;
    // The banner's mark: "Q" with flagged clips, "✓" when something was checked, else "–".
    QString bannerMark() const;
};

// Whether the clip check can open a file: every role but clips and sound;
// those by extension (the FFmpeg-only containers only while ffmpeg is here).
bool clipCheckCanOpen(const QString& path, FileRole role, bool ffmpegAvailable);

namespace ClipReport {

inline constexpr qint64 firstPageRows = 34;
inline constexpr qint64 laterPageRows = 52;

ClipDocument makeDocument(const ReportData& data, const ScreeningReport& screening, bool decode,
                          const std::map<QUuid, MediaInfo>& facts, const QDateTime& checkedOn,
                          const QTimeZone& zone = QTimeZone::systemTimeZone(), bool ffmpegAvailable = true);

using FindingTable = std::map<QString, std::vector<ScreeningFinding>>;
FindingTable findingsByKey(const std::vector<ScreeningFinding>& findings);
FindingTable findingsByName(const std::vector<ScreeningFinding>& findings);

ClipDocument::Row row(const ReportFile& file, const std::map<QUuid, MediaInfo>& facts, const FindingTable& byKey,
                      const FindingTable& byName, const ScreeningReport& screening, bool ffmpegAvailable = true);

// "0:59", "1:00", "1:00:00" (seconds made whole, halves away from zero).
QString lengthText(double seconds);

// The first chunk (made even without rows), then chunks of `later`.
std::vector<std::vector<ClipDocument::Row>> chunkRows(const std::vector<ClipDocument::Row>& rows,
                                                      qint64 first = firstPageRows, qint64 later = laterPageRows);

// The maker stamp's three lines.
std::vector<QString> makerStampLines();

} // namespace ClipReport

} // namespace tolvane
