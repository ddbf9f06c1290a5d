#pragma once

#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <memory>

class QIODevice;

namespace tolvane {

// The author every paper names in its document information.
inline const QString paperAuthor = QStringLiteral("Tolvane · Orvex Software Labs");

// A vector PDF of US Letter pages drawn with QPainter, one unit per point,
// origin at the top left. The faces used are embedded as subsets by Qt's PDF
// engine. The author is written afterwards (PdfBook::setInfo): Qt has no
// author field of its own.
class PaperPdf {
public:
    enum class Orientation { portrait, landscape };

    PaperPdf(const QString& path, const QString& title, Orientation orientation = Orientation::portrait);
    PaperPdf(QIODevice* device, const QString& title, Orientation orientation = Orientation::portrait);
    ~PaperPdf();
    PaperPdf(const PaperPdf&) = delete;
    PaperPdf& operator=(const PaperPdf&) = delete;

    // Starts the next page and returns its painter; none when the file could
    // not be opened for drawing.
    QPainter* beginPage();
    // Ends the drawing; false when the writer failed at any point.
    bool finish();

    int pages() const { return pages_; }
    QSizeF pageSize() const;

private:
    void setUp(const QString& title, Orientation orientation);

    std::unique_ptr<QPdfWriter> writer_;
    std::unique_ptr<QPainter> painter_;
    int pages_ = 0;
    bool failed_ = false;
    Orientation orientation_ = Orientation::portrait;
};

} // namespace tolvane
