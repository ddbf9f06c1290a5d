#pragma once

#include "foundation/SeatedDrive.h"
#include "printed/PaperCanvas.h"
#include "printed/PaperPdf.h"
#include "printed/PrintInk.h"
#include "printed/MediaPictures.h"
#include "proofs/Waveform.h"
#include "report/ReportDocument.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

// The Digital Proof Sheet: landscape US Letter pages with a picture of every
// still and clip of the run in a grid, then pages of waveform strips of the
// sound takes, filed as "Digital Proof Sheet <report number>.pdf".
namespace tolvane::ProofSheet {

// The size setting: "small" 7 columns, "large" 4; anything else writes nothing.
int sizeNumber(const QString& mode);

struct Layout {
    QSizeF pageSize{792, 612};
    qint64 columns = 7;
    bool exif = false;

    double cellWidth() const;
    double pictureHeight() const { return cellWidth() * 2.0 / 3.0; }
    double rowHeight() const;
    qint64 rowsPerPage() const;
    qint64 picturesPerPage() const { return columns * rowsPerPage(); }
    static Layout forSize(int size);
};

inline constexpr qint64 takesPerPage = 9;

// "3 stills · 12 clips", over all items of the document.
QString countText(const std::vector<ReportItem>& items);
// "✓ all verified", or "⚠ 40 of 52 verified — see the verification report".
QString verificationSummary(const ReportDocument& doc);

struct Pictures {
    std::map<QUuid, QImage> thumbs;    // by item id
    std::map<QUuid, QImage> waveforms; // by take id
};

void drawPhotoPage(PaperCanvas& canvas, const ReportDocument& doc, const std::vector<ReportItem>& items,
                   const Pictures& pictures, const Layout& layout, int pageIndex, int pageCount, const ReportLook& look);
void drawAudioPage(PaperCanvas& canvas, const ReportDocument& doc, const std::vector<ReportItem>& takes,
                   const Pictures& pictures, const Layout& layout, int pageIndex, int pageCount, const ReportLook& look);

// The pictures of a run: still and clip pictures at twice the cell width
// (at most 2000), waveforms of takes up to 4 GiB that have a delivered copy.
Pictures makePictures(const ReportDocument& doc, const Layout& layout,
                      const MediaPictures::Options& options = {}, const Waveform::Options& waveOptions = {});

// The run has a still, clip or take to put on a sheet.
bool hasSheet(const ReportDocument& doc);

// Writes and files the sheet in the folder (a destination's "Reports") on
// drive; none when the size is 0, the run has no still, clip or take, or the
// paper could not be filed there.
std::optional<QString> write(const SeatedDrive& drive, const ReportData& data, const QString& folder, int size,
                             const std::optional<Pictures>& pictures = std::nullopt,
                             const ReportLook& look = ReportLook::current());

} // namespace tolvane::ProofSheet
