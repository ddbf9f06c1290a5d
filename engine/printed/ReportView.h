#pragma once

#include "printed/PaperCanvas.h"
#include "printed/PrintInk.h"
#include "printed/ReportPages.h"
#include "report/ReportDocument.h"

#include <QImage>
#include <QTimeZone>

#include <functional>
#include <map>

namespace tolvane {

// What every page of one report shares: the document, the look, the palette
// and the decoded pictures. Made once per report.
struct ReportSheet {
    ReportDocument doc;
    ReportLook look;
    PrintInk ink;
    std::map<QUuid, QImage> pictures; // report pictures by item id
    QImage studioLogo;                // null: none
    QTimeZone zone = QTimeZone::systemTimeZone();
    double margin = 44;
    double gridRowH = 13;
    // Whether any item of the report has a format or a duration to show:
    // the file list's columns follow from them on every page.
    bool technical = false;
    bool durations = false;

    static ReportSheet make(const ReportDocument& doc, const ReportLook& look,
                            const QTimeZone& zone = QTimeZone::systemTimeZone());
    double contentWidth() const { return 612 - 2 * margin; }
};

// One US Letter page of the Verification Report.
class ReportView {
public:
    ReportView(const ReportSheet& sheet, const ReportPage& page) : s_(sheet), page_(page) {}

    // Draws the page (or only measures it, with a canvas without painter).
    void draw(PaperCanvas& canvas) const;
    // Where the page's content ends and where its footer begins; the page
    // fits when the content ends above the footer.
    struct Extent {
        double contentBottom = 0;
        double footerTop = 0;
        bool fits() const { return contentBottom <= footerTop + 0.01; }
    };
    Extent measure() const;

    // The seven column fractions of the file list: thumbnail, name on the
    // card, delivered as, duration, format, size, status.
    std::array<double, 7> columnPlan() const;
    bool showsPictures() const;
    QString deliveryPathText() const;

    // Lines a closing list shows before its "+ N more" line.
    static constexpr int closingListCap = 8;

    static constexpr double pageWidth = 612;
    static constexpr double pageHeight = 792;
    static constexpr double topInset = 34;
    static constexpr double bottomInset = 30;

private:
    using Cell = std::function<void(PaperCanvas&, const QRectF&)>;

    double firstPageHeader(PaperCanvas& c, double y) const;
    double runningHead(PaperCanvas& c, double y) const;
    double masthead(PaperCanvas& c, double y) const;
    double verdictBanner(PaperCanvas& c, double y) const;
    double factGrid(PaperCanvas& c, double y) const;
    double attentionBox(PaperCanvas& c, double y) const;
    double clipNotesBox(PaperCanvas& c, double y) const;
    double problemPanel(PaperCanvas& c, double y) const;
    double fileListBlock(PaperCanvas& c, double y) const;
    double folderRow(PaperCanvas& c, double y, const ReportFolder& folder) const;
    double itemRow(PaperCanvas& c, double y, const ReportItem& item, bool odd) const;
    double supportingFilesBlock(PaperCanvas& c, double y) const;
    double reconciliationBlock(PaperCanvas& c, double y) const;
    double hashRecordLine(PaperCanvas& c, double y) const;
    double signOffBox(PaperCanvas& c, double y) const;
    double footerHeight() const;
    void pageFooter(PaperCanvas& c, double top) const;

    std::vector<Cell> cameInRows() const;
    std::vector<Cell> happenedRows() const;
    std::vector<Cell> wentToRows() const;
    Cell kvRow(const QString& k, const QString& v, std::optional<QColor> tint = std::nullopt) const;
    Cell titleRow(PaperSymbol symbol, const QString& title, std::optional<QColor> tint) const;
    QString clockText(const Fact<QDateTime>& when) const;
    bool good() const;
    bool isLast() const { return page_.index == page_.total - 1; }

    const ReportSheet& s_;
    const ReportPage& page_;
};

} // namespace tolvane
