/*
 * Draws the text, shapes, pictures and symbols of a page through a QPainter and measures text for
 * the layout. Each drawing call first adds its rectangle to extents_ through touch and only then
 * looks at the painter, so a canvas with a null painter measures a page without drawing it. Text
 * passes through PaperFonts::printable before it is measured or drawn, so that widths belong to
 * the characters that are printed. Metrics and layouts are made for one shared 72-dpi device,
 * whatever the painter draws on. Calls that draw save the painter and restore it, so no pen,
 * opacity or clip leaks into the next one.
 */
#include "printed/PaperCanvas.h"

#include "printed/PaperFonts.h"

#include <QPainterPath>
#include <QStringList>
#include <QTextLayout>

#include <cmath>
#include <memory>
#include <mutex>

namespace tolvane {

namespace {

Qt::TextElideMode elideMode(PaperCanvas::Cut cut)
{
    switch (cut) {
    case PaperCanvas::Cut::tail: return Qt::ElideRight;
    case PaperCanvas::Cut::middle: return Qt::ElideMiddle;
    case PaperCanvas::Cut::head: return Qt::ElideLeft;
    }
    return Qt::ElideRight;
}

// Lays the runs out into lines no wider than width.
struct Laid {
    // Held by pointer because a QTextLayout can be neither copied nor moved, while Laid is
    // returned by value.
    std::unique_ptr<QTextLayout> layout;
    double height = 0;
    // The widest line as its text needs it, not the width it was given.
    double widest = 0;
    int lines = 0;
};

Laid layOut(double width, const std::vector<PaperCanvas::Run>& runs, Qt::Alignment align, int maxLines)
{
    Laid out;
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const auto& run : runs) {
        const QString shown = PaperFonts::printable(run.text, run.font);
        QTextLayout::FormatRange range;
        // Ranges count in the joined printable text, not in run.text, since printable may change
        // the length. Runs that print as "AB" and "CDE" get the ranges 0 to 2 and 2 to 5.
        range.start = int(text.size());
        range.length = int(shown.size());
        range.format.setFont(run.font);
        range.format.setForeground(run.color);
        formats.append(range);
        text += shown;
    }
    const QFont base = runs.empty() ? QFont() : runs.front().font;
    out.layout = std::make_unique<QTextLayout>(text, base, PaperCanvas::metricsDevice());
    QTextOption option;
    // Lines break between words where they can; a word longer than the whole line is broken inside
    // instead of running over the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(align);
    out.layout->setTextOption(option);
    out.layout->setFormats(formats);
    out.layout->setCacheEnabled(true);
    out.layout->beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = out.layout->createLine();
        // createLine gives an invalid line once the text is used up, which is the normal end of
        // the loop.
        if (!line.isValid())
            break;
        // The width has to be set before the height is read, because setting it decides which
        // characters the line holds.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        out.widest = std::max(out.widest, line.naturalTextWidth());
        ++out.lines;
        // A maxLines of zero or less means no limit. Stopping here leaves the rest of the text
        // without a line, and paragraph detects that by comparing the end of the last line with
        // the length of the text.
        if (maxLines > 0 && out.lines >= maxLines)
            break;
    }
    out.layout->endLayout();
    out.height = y;
    return out;
}

// Qt's text engine leaves absolute letter spacing out on these devices, so
// tracked type is measured and set one character at a time here.
double trackingOf(const QFont& font)
{
    // Percentage spacing counts as no tracking here, so such a font takes the plain path and its
    // spacing is left to Qt.
    return font.letterSpacingType() == QFont::AbsoluteSpacing ? font.letterSpacing() : 0.0;
}

QFont untracked(QFont font)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return font;
}

QStringList characters(const QString& text)
{
    QStringList out;
    for (int i = 0; i < text.size(); ++i) {
        // A character beyond the basic plane takes two UTF-16 units, and drawing them apart would
        // print two broken glyphs. "A", U+1F600 and "B" are four units but give three strings. A
        // high surrogate at the very end is kept alone, so mid never reads past the text.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size()) {
            out << text.mid(i, 2);
            ++i;
        } else {
            out << QString(text.at(i));
        }
    }
    return out;
}

} // namespace

PaperCanvas::PaperCanvas(QPainter* painter) : painter_(painter) {}

QPaintDevice* PaperCanvas::metricsDevice()
{
    // A 72-dpi image: one device pixel per point, like the PDF writer's pages.
    static std::once_flag once;
    // Made once, even with several threads asking, and never deleted, so the layouts and metrics
    // that refer to it stay valid until the program ends.
    static QImage* device = nullptr;
    std::call_once(once, [] {
        device = new QImage(4, 4, QImage::Format_ARGB32_Premultiplied);
        // Qt stores resolution in whole dots per metre: 72 / 0.0254 is 2834.6, rounded to 2835.
        const int dpm = int(std::lround(72.0 / 0.0254));
        device->setDotsPerMeterX(dpm);
        device->setDotsPerMeterY(dpm);
    });
    return device;
}

QFontMetricsF PaperCanvas::metrics(const QFont& font)
{
    // Metrics for a font made at another resolution copy the font and find
    // its engine again in the font database, under the database's one lock.
    // A report of thousands of files asks for hundreds of thousands of them,
    // from several threads at once; each thread keeps those it made.
    thread_local std::vector<std::pair<QFont, QFontMetricsF>> made;
    // A plain search by font equality; the list holds at most 64 entries, so it stays short.
    for (const auto& [known, m] : made)
        if (known == font)
            return m;
    QFontMetricsF m(font, metricsDevice());
    // The list is emptied as a whole when it is full, which is why the metrics are returned by
    // value: a reference into it would not outlive a later call.
    if (made.size() >= 64)
        made.clear();
    made.emplace_back(font, m);
    return m;
}

double PaperCanvas::lineHeight(const QFont& font)
{
    const QFontMetricsF m = metrics(font);
    // Leading is left out, so this is the height of the glyph area and not the distance between
    // two baselines.
    return m.ascent() + m.descent();
}

double PaperCanvas::ascent(const QFont& font) { return metrics(font).ascent(); }

double PaperCanvas::width(const QString& given, const QFont& font)
{
    const QString text = PaperFonts::printable(given, font);
    const double tracking = trackingOf(font);
    if (tracking == 0)
        return metrics(font).horizontalAdvance(text);
    // Tracking is added after every character, the last one included: four characters at 1.5 add
    // 6. The drawing loop in printed advances by the same rule.
    return metrics(untracked(font)).horizontalAdvance(text) + tracking * double(characters(text).size());
}

void PaperCanvas::touch(const QRectF& rect)
{
    // Only a rectangle with neither width nor height is ignored; one with a height but no width
    // still counts.
    if (rect.isNull())
        return;
    // The extents are the smallest rectangle around everything touched: 20x5 at (10,10) and 10x10
    // at (40,30) together give 40x30 at (10,10).
    extents_ = extents_.isNull() ? rect : extents_.united(rect);
}

void PaperCanvas::baselineText(QPointF at, const QString& given, const QFont& font, const QColor& color, double opacity)
{
    const QString text = PaperFonts::printable(given, font);
    printed(at, text, width(text, font), font, color, opacity);
}

// Expects text that has already been through printable and the width that width() gives for it, so
// that callers who have measured it do not measure again. The y of at is the baseline, not the
// top.
void PaperCanvas::printed(QPointF at, const QString& text, double textWidth, const QFont& font, const QColor& color,
                          double opacity)
{
    const QFontMetricsF m = metrics(font);
    touch(QRectF(at.x(), at.y() - m.ascent(), textWidth, m.ascent() + m.descent()));
    if (!painter_ || text.isEmpty())
        return;
    painter_->save();
    painter_->setOpacity(opacity);
    painter_->setPen(color);
    const double tracking = trackingOf(font);
    if (tracking == 0) {
        painter_->setFont(font);
        painter_->drawText(at, text);
    } else {
        const QFont plain = untracked(font);
        const QFontMetricsF pm = metrics(plain);
        painter_->setFont(plain);
        double x = at.x();
        // Qt would leave the spacing out, so each character is placed by hand: its own advance in
        // the untracked font, plus the tracking.
        for (const QString& ch : characters(text)) {
            painter_->drawText(QPointF(x, at.y()), ch);
            x += pm.horizontalAdvance(ch) + tracking;
        }
    }
    painter_->restore();
}

QString PaperCanvas::line(const QRectF& box, const QString& given, const QFont& font, const QColor& color, Qt::Alignment align,
                          Cut cut, double opacity)
{
    // Cut what is printed, so a code point written for a missing character
    // is measured and cut like any other text.
    const QString text = PaperFonts::printable(given, font);
    const QFontMetricsF m = metrics(font);
    QString shown = text;
    // Each cut is measured once: a report measures every line it prints.
    double w = width(shown, font);
    double room = box.width();
    // elidedText knows nothing of tracking, so its result can still be too wide once the spacing
    // is added. Each pass cuts the full text again for less room, which keeps it to one ellipsis.
    // In a box of 100 with tracking 1.5 the rooms tried are 100, 97 and 94; the step of at least 1
    // makes the loop end.
    while (w > box.width() && room > 0) {
        shown = metrics(untracked(font)).elidedText(text, elideMode(cut), std::max(0.0, room));
        w = width(shown, font);
        room -= std::max(1.0, trackingOf(font) * 2);
    }
    // When not even the ellipsis fits, nothing is printed and an empty string is returned, so text
    // never leaves the box.
    if (w > box.width()) {
        shown.clear();
        w = width(shown, font);
    }
    double x = box.left();
    if (align & Qt::AlignRight)
        x = box.right() - w;
    else if (align & Qt::AlignHCenter)
        x = box.left() + (box.width() - w) / 2;
    const double h = m.ascent() + m.descent();
    // Centres ascent plus descent in the box. With the top at 100, height 20, ascent 9 and descent
    // 3, the baseline is 100 + 4 + 9 = 113.
    const double baseline = box.top() + (box.height() - h) / 2 + m.ascent();
    // What is printed reads as printable as it is, and measures as shown.
    printed(QPointF(x, baseline), PaperFonts::printable(shown, font), w, font, color, opacity);
    return shown;
}

QFont PaperCanvas::fittedFont(const QString& text, const QFont& font, double width, double minScale)
{
    // The font has to be set in points: for one set in pixels Qt returns -1 here, and the scaled
    // sizes would mean nothing.
    const double size = font.pointSizeF();
    QFont f = font;
    // Goes down in steps of two hundredths of the original size. The small tolerance makes up for
    // rounding in the repeated subtraction, so a minScale of 0.9 is still tried itself.
    for (double scale = 1.0; scale >= minScale - 1e-9; scale -= 0.02) {
        f.setPointSizeF(size * scale);
        // The class name is needed because the parameter width hides the method.
        if (PaperCanvas::width(text, f) <= width)
            return f;
    }
    // Nothing fitted, so the smallest size is returned although the text is wider than asked;
    // fittedLine relies on line to cut it.
    f.setPointSizeF(size * minScale);
    return f;
}

QFont PaperCanvas::fittedLine(const QRectF& box, const QString& text, const QFont& font, const QColor& color, double minScale,
                              Qt::Alignment align)
{
    const QFont f = fittedFont(text, font, box.width(), minScale);
    line(box, text, f, color, align, Cut::tail);
    return f;
}

double PaperCanvas::paragraphHeight(double width, const std::vector<Run>& runs, int maxLines)
{
    // Uses the same layOut as paragraph, so with equal width, runs and maxLines the height
    // measured is the height drawn. The alignment moves lines sideways and does not change where
    // they break.
    return layOut(width, runs, Qt::AlignLeft, maxLines).height;
}

double PaperCanvas::paragraphWidth(double width, const std::vector<Run>& runs, int maxLines)
{
    return std::min(width, layOut(width, runs, Qt::AlignLeft, maxLines).widest);
}

double PaperCanvas::paragraph(QPointF topLeft, double width, const std::vector<Run>& runs, Qt::Alignment align, int maxLines,
                              double opacity)
{
    Laid laid = layOut(width, runs, align, maxLines);
    // The whole width given is counted, even when the lines are shorter.
    touch(QRectF(topLeft, QSizeF(width, laid.height)));
    if (!painter_ || runs.empty())
        return laid.height;
    painter_->save();
    painter_->setOpacity(opacity);
    QString all;
    // Has to join the runs exactly as layOut does, because textStart and textLength below are
    // positions in that joined text.
    for (const auto& r : runs)
        all += PaperFonts::printable(r.text, r.font);
    for (int i = 0; i < laid.layout->lineCount(); ++i) {
        const QTextLine l = laid.layout->lineAt(i);
        const bool last = i == laid.layout->lineCount() - 1;
        // True only when the line limit left text over. If the last line starts at 50 and holds 45
        // of 120 characters, 95 is less than 120 and the line is cut.
        const bool cutHere = last && maxLines > 0 && l.textStart() + l.textLength() < all.size();
        if (!cutHere) {
            l.draw(painter_, topLeft);
            continue;
        }
        // The last line kept holds the rest of the text, cut at its end, in
        // the style of the run it starts in.
        const Run* style = &runs.front();
        int at = 0;
        for (const auto& r : runs) {
            const qsizetype length = PaperFonts::printable(r.text, r.font).size();
            // Walks the runs until one reaches past the start of the line. With runs of 10 and 30
            // characters and a line that starts at 25, the first ends at 10 and the second at 40,
            // so the second gives the style.
            if (l.textStart() < at + length) {
                style = &r;
                break;
            }
            at += int(length);
        }
        // The rest may hold line breaks and runs of spaces; simplified turns them into single
        // spaces so that it can be drawn as one line.
        const QString rest = all.mid(l.textStart()).simplified();
        const QFontMetricsF m = metrics(style->font);
        const QString shown = m.elidedText(rest, Qt::ElideRight, width);
        double x = topLeft.x();
        if (align & Qt::AlignRight)
            x = topLeft.x() + width - m.horizontalAdvance(shown);
        painter_->setFont(style->font);
        painter_->setPen(style->color);
        // The line's own y and ascent give the baseline, so the cut line sits where the whole one
        // would have been.
        painter_->drawText(QPointF(x, topLeft.y() + l.y() + l.ascent()), shown);
    }
    painter_->restore();
    return laid.height;
}

void PaperCanvas::fill(const QRectF& rect, const QColor& color, double opacity)
{
    touch(rect);
    if (!painter_ || rect.isEmpty())
        return;
    painter_->save();
    painter_->setOpacity(opacity);
    painter_->fillRect(rect, color);
    painter_->restore();
}

void PaperCanvas::frameInside(const QRectF& rect, const QColor& color, double lineWidth, double radius)
{
    touch(rect);
    if (!painter_)
        return;
    const double half = lineWidth / 2;
    // A pen draws half its width on each side of the path. Moving the path in by that half keeps
    // the outer edge on rect: a frame 100 wide with a line of 2 is drawn along a path 98 wide.
    const QRectF inner = rect.adjusted(half, half, -half, -half);
    painter_->save();
    painter_->setRenderHint(QPainter::Antialiasing, true);
    painter_->setPen(QPen(color, lineWidth));
    painter_->setBrush(Qt::NoBrush);
    // The radius shrinks by the same half, so the outer edge of the corner keeps the radius asked
    // for. It stops at zero when the line is thicker than the radius allows.
    if (radius > 0)
        painter_->drawRoundedRect(inner, std::max(0.0, radius - half), std::max(0.0, radius - half));
    else
        painter_->drawRect(inner);
    painter_->restore();
}

void PaperCanvas::circle(const QRectF& rect, const QColor& color)
{
    touch(rect);
    if (!painter_)
        return;
    painter_->save();
    painter_->setRenderHint(QPainter::Antialiasing, true);
    painter_->setPen(Qt::NoPen);
    painter_->setBrush(color);
    painter_->drawEllipse(rect);
    painter_->restore();
}

void PaperCanvas::picture(const QRectF& frame, const QImage& image, double radius, bool fillFrame)
{
    touch(frame);
    if (!painter_ || image.isNull())
        return;
    painter_->save();
    painter_->setRenderHint(QPainter::Antialiasing, true);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPainterPath clip;
    clip.addRoundedRect(frame, radius, radius);
    // This replaces any clip the caller had set, until restore brings it back. Besides rounding
    // the corners, it cuts off what a filling picture has outside the frame.
    painter_->setClipPath(clip);
    const QSizeF source = image.size();
    // A 400x300 picture in a 160x90 frame becomes 160x120 when it fills, losing 15 at the top and
    // the bottom, and 120x90 when it fits, leaving 20 free on each side.
    QSizeF size = source.scaled(frame.size(), fillFrame ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2, size.width(),
                        size.height());
    painter_->drawImage(target, image);
    painter_->restore();
}

namespace {

// A symbol's square within its box, and the pen and points it is drawn with.
struct SymbolSquare {
    // A reference to the canvas's painter, so a square is good only during the call that made it.
    QPainter& p;
    double s;
    QRectF r;
    QPen strokePen(const QColor& c, double w) const
    {
        QPen pen(c, w);
        // Round caps also matter for drawPoint, which then gives a round dot as wide as the pen:
        // the dots of the exclamation and question marks are drawn that way.
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        return pen;
    }
    // Symbols are written in fractions of the square, measured from its top left, so one drawing
    // serves every size. In a square of 20 at (100,50), at(0.5, 0.26) is (110, 55.2).
    QPointF at(double fx, double fy) const { return QPointF(r.left() + fx * s, r.top() + fy * s); }
};

// The marks that say a state: a filled disc or triangle with the mark
// knocked out of it in the paper's own colour.
void drawStateMark(const SymbolSquare& q, PaperSymbol symbol, const QColor& color, const QColor& knock)
{
    QPainter& p = q.p;
    const double s = q.s;
    const QRectF& r = q.r;
    const auto strokePen = [&](const QColor& c, double w) { return q.strokePen(c, w); };
    const auto at = [&](double fx, double fy) { return q.at(fx, fy); };
    switch (symbol) {
    case PaperSymbol::checkCircle:
    case PaperSymbol::exclamationCircle:
    case PaperSymbol::questionCircle:
    case PaperSymbol::rewrapCircle: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(r);
        // The mark is knocked out of the disc in the paper's own colour.
        p.setPen(strokePen(knock, s * 0.12));
        p.setBrush(Qt::NoBrush);
        if (symbol == PaperSymbol::checkCircle) {
            QPainterPath path(at(0.28, 0.52));
            path.lineTo(at(0.44, 0.68));
            path.lineTo(at(0.72, 0.36));
            p.drawPath(path);
        } else if (symbol == PaperSymbol::exclamationCircle) {
            p.drawLine(at(0.5, 0.26), at(0.5, 0.56));
            p.drawPoint(at(0.5, 0.74));
        } else if (symbol == PaperSymbol::questionCircle) {
            QPainterPath path;
            path.moveTo(at(0.36, 0.38));
            // The first curve is the bow over the top, and the second turns from its right end
            // back to the middle, where the dot follows below.
            path.cubicTo(at(0.36, 0.18), at(0.66, 0.18), at(0.64, 0.38));
            path.cubicTo(at(0.62, 0.50), at(0.50, 0.48), at(0.50, 0.60));
            p.drawPath(path);
            p.drawPoint(at(0.5, 0.76));
        } else {
            const QRectF ring(at(0.27, 0.27), QSizeF(0.46 * s, 0.46 * s));
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. The arcs run from 30 to 180 and from 210 to 360, which leaves two gaps of
            // 30 degrees; the short lines below mark the start of each arc.
            p.drawArc(ring, 30 * 16, 150 * 16);
            p.drawArc(ring, 210 * 16, 150 * 16);
            p.drawLine(at(0.70, 0.30), at(0.72, 0.40));
            p.drawLine(at(0.30, 0.70), at(0.28, 0.60));
        }
        break;
    }
    case PaperSymbol::exclamationTriangle: {
        QPainterPath tri(at(0.5, 0.06));
        tri.lineTo(at(0.96, 0.90));
        tri.lineTo(at(0.04, 0.90));
        tri.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(tri);
        // From here on the mark is drawn over the filled triangle, so the fill has to come first.
        p.setPen(strokePen(knock, s * 0.11));
        p.drawLine(at(0.5, 0.36), at(0.5, 0.60));
        p.drawPoint(at(0.5, 0.76));
        break;
    }
    default:
        break;
    }
}

// The things the papers name: cards, drives, folders, documents and media.
void drawThing(const SymbolSquare& q, PaperSymbol symbol, const QColor& color)
{
    QPainter& p = q.p;
    const double s = q.s;
    const auto strokePen = [&](const QColor& c, double w) { return q.strokePen(c, w); };
    const auto at = [&](double fx, double fy) { return q.at(fx, fy); };
    switch (symbol) {
    case PaperSymbol::sdcard: {
        // The outline starts right of the left edge and closes from (0.14, 0.18), which gives the
        // slanted upper left corner.
        QPainterPath card(at(0.22, 0.06));
        card.lineTo(at(0.80, 0.06));
        card.lineTo(at(0.80, 0.94));
        card.lineTo(at(0.14, 0.94));
        card.lineTo(at(0.14, 0.18));
        card.closeSubpath();
        p.setPen(strokePen(color, s * 0.09));
        p.setBrush(Qt::NoBrush);
        p.drawPath(card);
        for (double x : {0.34, 0.48, 0.62})
            p.drawLine(at(x, 0.16), at(x, 0.32));
        break;
    }
    case PaperSymbol::arrowDownDoc: {
        QPainterPath doc(at(0.18, 0.06));
        doc.lineTo(at(0.60, 0.06));
        doc.lineTo(at(0.82, 0.28));
        doc.lineTo(at(0.82, 0.94));
        doc.lineTo(at(0.18, 0.94));
        doc.closeSubpath();
        p.setPen(strokePen(color, s * 0.08));
        p.setBrush(Qt::NoBrush);
        p.drawPath(doc);
        p.drawLine(at(0.50, 0.34), at(0.50, 0.76));
        p.drawLine(at(0.34, 0.60), at(0.50, 0.76));
        p.drawLine(at(0.66, 0.60), at(0.50, 0.76));
        break;
    }
    case PaperSymbol::externalDrive: {
        p.setPen(strokePen(color, s * 0.08));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(at(0.06, 0.28), QSizeF(0.88 * s, 0.50 * s)), 0.1 * s, 0.1 * s);
        p.drawLine(at(0.06, 0.58), at(0.94, 0.58));
        // The small dot is filled and not outlined, so the pen is dropped after the body is drawn.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(at(0.74, 0.63), QSizeF(0.09 * s, 0.09 * s)));
        break;
    }
    case PaperSymbol::folder: {
        QPainterPath f(at(0.04, 0.20));
        f.lineTo(at(0.38, 0.20));
        f.lineTo(at(0.46, 0.30));
        f.lineTo(at(0.96, 0.30));
        f.lineTo(at(0.96, 0.86));
        f.lineTo(at(0.04, 0.86));
        f.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(f);
        break;
    }
    case PaperSymbol::film: {
        p.setPen(strokePen(color, s * 0.08));
        p.setBrush(Qt::NoBrush);
        const QRectF frame(at(0.12, 0.12), QSizeF(0.76 * s, 0.76 * s));
        p.drawRoundedRect(frame, 0.08 * s, 0.08 * s);
        p.drawLine(at(0.30, 0.12), at(0.30, 0.88));
        p.drawLine(at(0.70, 0.12), at(0.70, 0.88));
        // Three short lines across each side strip divide it into four cells.
        for (double y : {0.30, 0.50, 0.70}) {
            p.drawLine(at(0.12, y), at(0.30, y));
            p.drawLine(at(0.70, y), at(0.88, y));
        }
        break;
    }
    case PaperSymbol::waveform: {
        p.setPen(strokePen(color, s * 0.08));
        const double heights[] = {0.2, 0.45, 0.7, 0.4, 0.6, 0.3, 0.15};
        for (int i = 0; i < 7; ++i) {
            // Seven bars 0.12 apart run from 0.14 to 0.86, so they sit evenly in the square. Each
            // is centred on half the height: the tallest, 0.7, goes from 0.15 to 0.85.
            const double x = 0.14 + i * 0.12;
            p.drawLine(at(x, 0.5 - heights[i] / 2), at(x, 0.5 + heights[i] / 2));
        }
        break;
    }
    case PaperSymbol::photo: {
        p.setPen(strokePen(color, s * 0.08));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(at(0.08, 0.18), QSizeF(0.84 * s, 0.64 * s)), 0.08 * s, 0.08 * s);
        // The path is left open and has no brush, so only the ridge line is drawn.
        QPainterPath hill(at(0.16, 0.74));
        hill.lineTo(at(0.40, 0.46));
        hill.lineTo(at(0.56, 0.62));
        hill.lineTo(at(0.66, 0.52));
        hill.lineTo(at(0.84, 0.74));
        p.drawPath(hill);
        break;
    }
    default:
        break;
    }
}

} // namespace

void PaperCanvas::symbol(PaperSymbol symbol, const QRectF& box, const QColor& color, const QColor& knockout)
{
    touch(box);
    if (!painter_)
        return;
    // The symbol keeps its proportions in a box of any shape: a 30x20 box gets a square of 20, set
    // in by 5 on the left and right.
    const double s = std::min(box.width(), box.height());
    const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    QPainter& p = *painter_;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const SymbolSquare square{p, s, r};
    // A new state mark has to be listed here as well as in drawStateMark. Otherwise it falls to
    // drawThing, which draws nothing for a symbol it does not know, and the knockout colour is not
    // passed on.
    switch (symbol) {
    case PaperSymbol::checkCircle:
    case PaperSymbol::exclamationCircle:
    case PaperSymbol::questionCircle:
    case PaperSymbol::rewrapCircle:
    case PaperSymbol::exclamationTriangle:
        drawStateMark(square, symbol, color, knockout);
        break;
    default:
        drawThing(square, symbol, color);
        break;
    }
    p.restore();
}

} // namespace tolvane
