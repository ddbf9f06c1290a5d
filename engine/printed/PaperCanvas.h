#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <vector>

namespace tolvane {

// The small symbols the papers draw, as vector shapes so they stay sharp in
// print and take any colour.
enum class PaperSymbol {
    checkCircle,
    exclamationCircle,
    exclamationTriangle,
    questionCircle,
    rewrapCircle,
    sdcard,
    arrowDownDoc,
    externalDrive,
    folder,
    film,
    waveform,
    photo,
};

// One page's drawing surface in points (one unit is one point, y down).
// Made without a painter it only measures, so a page can be laid out before
// it is drawn with exactly the same code. Everything drawn or measured widens
// extents(), which is how a paper proves nothing ran off its page.
class PaperCanvas {
public:
    explicit PaperCanvas(QPainter* painter = nullptr);

    bool drawing() const { return painter_ != nullptr; }
    QPainter* painter() const { return painter_; }

    // Metrics at 72 dots per inch: what the PDF pages use.
    static QFontMetricsF metrics(const QFont& font);
    static QPaintDevice* metricsDevice();
    static double lineHeight(const QFont& font);
    static double ascent(const QFont& font);
    static double width(const QString& text, const QFont& font);

    enum class Cut { tail, middle, head };

    // One line, cut to the box's width, vertically centred in the box.
    // Returns the text as drawn.
    QString line(const QRectF& box, const QString& text, const QFont& font, const QColor& color,
                 Qt::Alignment align = Qt::AlignLeft, Cut cut = Cut::tail, double opacity = 1.0);
    // One line set on a baseline.
    void baselineText(QPointF at, const QString& text, const QFont& font, const QColor& color, double opacity = 1.0);
    // One line that shrinks down to minScale of its size before it is cut;
    // returns the font it was set in.
    QFont fittedLine(const QRectF& box, const QString& text, const QFont& font, const QColor& color, double minScale,
                     Qt::Alignment align = Qt::AlignLeft);
    static QFont fittedFont(const QString& text, const QFont& font, double width, double minScale);

    // A paragraph of styled runs wrapped to width; maxLines 0 is unlimited,
    // otherwise the last line kept is cut at its end. Returns its height.
    struct Run {
        QString text;
        QFont font;
        QColor color;
    };
    double paragraph(QPointF topLeft, double width, const std::vector<Run>& runs, Qt::Alignment align = Qt::AlignLeft,
                     int maxLines = 0, double opacity = 1.0);
    static double paragraphHeight(double width, const std::vector<Run>& runs, int maxLines = 0);
    // The widest line a paragraph needs, up to width.
    static double paragraphWidth(double width, const std::vector<Run>& runs, int maxLines = 0);

    void fill(const QRectF& rect, const QColor& color, double opacity = 1.0);
    // A border drawn inside the rectangle's edge.
    void frameInside(const QRectF& rect, const QColor& color, double lineWidth, double radius = 0);
    void circle(const QRectF& rect, const QColor& color);
    // knockout: the colour of marks cut out of filled symbols (the ground
    // the symbol stands on).
    void symbol(PaperSymbol symbol, const QRectF& box, const QColor& color, const QColor& knockout = Qt::white);
    // The picture scaled to fill the frame, cut to a rounded rectangle.
    void picture(const QRectF& frame, const QImage& image, double radius, bool fillFrame);

    // Everything drawn or measured so far.
    QRectF extents() const { return extents_; }
    void touch(const QRectF& rect);

private:
    // baselineText of text already printable, its width measured.
    void printed(QPointF at, const QString& text, double textWidth, const QFont& font, const QColor& color,
                 double opacity);

    QPainter* painter_ = nullptr;
    QRectF extents_;
};

} // namespace tolvane
