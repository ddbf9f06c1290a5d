/*
 * Writes the verification report as one HTML page in a single string. ReportDocument::htmlPage
 * resolves the look into colour tokens and the verdict into one flag, puts them in a Page, and
 * hands that to the append functions, which add to the string in the order the page reads. The
 * head opens the body and the footer closes it, so they have to stay first and last. The facts
 * grid is built apart: three functions fill columns of Cell fragments, and gridRows lays them side
 * by side. Cells hold finished HTML, so text is escaped where it goes into a fragment.
 */
#include "report/ReportDocument.h"

#include "papers/SizeText.h"
#include "report/TableAlign.h"

#include <QLocale>

#include <cmath>
#include <map>

namespace tolvane {

// One pass over the text, so the ampersands it writes are not escaped again. A second run over the
// result would escape them, so each text goes through once, where it is placed. Both quote marks
// are covered, which lets the result stand inside an attribute value, as the logo's source does.
QString htmlEscape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

namespace {

QString n(qint64 v) { return QString::number(v); }

// Gigabytes here are decimal: 1.5 becomes 1,500,000,000 bytes. Rounding matters because the
// product of a fraction may land just below the whole number, and a plain cast would then lose a
// byte.
QString sizeOf(double gb) { return SizeText::text(static_cast<qint64>(std::llround(gb * 1e9))); }

// Begins with a blank so that it can follow a class attribute or the tag's name directly.
QString colourStyle(const QString& colour) { return QStringLiteral(" style=\"color:") + colour + QStringLiteral("\""); }

QString placeWord(const CardFacts& card)
{
    return card.sourceIsCard ? QStringLiteral("on the card") : QStringLiteral("at the source");
}

// A path without a slash comes back whole: "DCIM/A/clip.mov" and "clip.mov" both give "clip.mov".
QString lastComponent(const QString& path) { return path.section(QLatin1Char('/'), -1); }

// Colours come in through %1 and %2, so in a piece that calls arg a literal percent sign may not
// be followed by a digit; "50%;" is fine. Two values go in with one arg call, which fills both
// places at once and does not rescan the first. Order matters too: where two rules weigh the same,
// the later one wins.
QString styleSheet(const ReportTheme::HTMLTokens& t, const QString& banner)
{
    const QString mono = QStringLiteral("'IBM Plex Mono',ui-monospace,Menlo,monospace");
    QString s;
    s.reserve(4800);
    s += QStringLiteral("body{font-family:'Archivo',-apple-system,'Helvetica Neue',Arial,sans-serif;color:%1;background:%2;"
                        "max-width:960px;margin:36px auto;padding:0 24px;font-size:12px}\n")
             .arg(t.ink, t.ground);
    s += QStringLiteral("h1{font-size:19px;letter-spacing:.4px;margin:0 0 2px}\n");
    s += QStringLiteral(".quiet{color:%1;font-size:12px}\n").arg(t.dim);
    s += QStringLiteral(".flag{color:%1;font-weight:600}\n").arg(t.danger);
    s += QStringLiteral(".ok{color:%1;font-weight:600}\n").arg(t.trust);
    s += QStringLiteral(".q{display:inline-block;background:%1;color:#fff;font-weight:700;font-size:9px;line-height:13px;"
                        "width:13px;border-radius:50%;text-align:center;margin-right:3px;vertical-align:1px}\n")
             .arg(t.danger);
    s += QStringLiteral(".masthead{border-bottom:2px solid %1;padding-bottom:10px}\n").arg(t.accent);
    s += QStringLiteral(".studiologo{max-height:40px;max-width:220px;align-self:center}\n");
    s += QStringLiteral(".rule{display:flex;align-items:center;gap:10px;background:%1;color:#fff;padding:8px 12px;"
                        "margin:16px 0 18px;border-radius:4px}\n")
             .arg(banner);
    s += QStringLiteral(".rule .head{font-size:15px;font-weight:700;letter-spacing:.8px;white-space:nowrap;"
                        "text-transform:uppercase}\n");
    s += QStringLiteral(".rule .guide{margin-left:auto;text-align:right;font-size:12px;color:rgba(255,255,255,.92);"
                        "max-width:46%}\n");
    // Five tracks, two of them narrow gutters: 29 + 3.5 + 26.5 + 3.5 leaves 37.5% for the last
    // column. Heads and rows share the grid, so gridRows has to write five children in each or the
    // columns slip.
    s += QStringLiteral(".heads,.frow{display:grid;grid-template-columns:29% 3.5% 26.5% 3.5% 1fr;align-items:baseline}\n");
    s += QStringLiteral(".heads div{color:%1;font-size:10.5px;letter-spacing:1.6px;font-weight:600;"
                        "border-bottom:1px solid %2;padding-bottom:4px}\n")
             .arg(t.dim, t.accent);
    s += QStringLiteral(".frow{min-height:22px;border-bottom:1px solid %1;align-items:center}\n").arg(t.hair);
    // nth-child counts all children of the body, not rows alone. After masthead, banner and heads
    // the first row is the fourth child and takes the shade; another block above the grid would
    // swap the stripes.
    s += QStringLiteral(".frow:nth-child(even){background:%1}\n").arg(t.zebra);
    s += QStringLiteral(".frow:last-child{border-bottom:0}\n");
    s += QStringLiteral(".chev{color:%1;font-weight:500;text-align:center}\n").arg(t.dim);
    s += QStringLiteral(".subj{font-weight:700;font-size:13.5px}\n");
    // min-width:0 lets the cell shrink below its content. Without it a long unbroken value would
    // widen the flexible last column instead of being cut with an ellipsis.
    s += QStringLiteral(".cell{display:flex;gap:0;min-width:0;align-items:baseline}\n");
    s += QStringLiteral(".cell .k{color:%1;font-size:12px;flex:0 0 88px;letter-spacing:.3px}\n").arg(t.dim);
    s += QStringLiteral(".cell .v{font-weight:600;font-size:12px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}\n");
    s += QStringLiteral(".cell .r{margin-left:auto;font-size:12px;padding-left:8px;white-space:nowrap}\n");
    s += QStringLiteral(".exc{border-left:3px solid %1;padding:6px 12px;margin:14px 0;background:%2}\n").arg(t.danger, t.excBG);
    s += QStringLiteral(".fileshead{color:%1;font-size:13.5px;letter-spacing:.5px;font-weight:600;margin:22px 0 4px}\n")
             .arg(t.dim);
    s += QStringLiteral(".naming{font-family:%1;font-size:12px;color:%2;margin-bottom:6px}\n").arg(mono, t.dim);
    s += QStringLiteral("table.files{border-collapse:collapse;width:100%;font-size:12px}\n");
    s += QStringLiteral("table.files td,table.files th{text-align:left;padding:3px 12px 3px 6px;"
                        "font-variant-numeric:tabular-nums;border-bottom:1px solid %1}\n")
             .arg(t.hair);
    // Names are one unbroken word more often than not (underscores, no
    // blanks): they may break anywhere, so a long one wraps inside its column
    // instead of pushing the table off the page, and stays whole to read.
    s += QStringLiteral("table.files td{overflow-wrap:anywhere}\n");
    s += QStringLiteral("table.files tr:nth-child(even) td{background:%1}\n").arg(t.zebra);
    s += QStringLiteral("table.files th{color:%1;font-weight:500;font-size:10.5px;letter-spacing:.6px;"
                        "border-bottom:1px solid %2}\n")
             .arg(t.dim, t.accent);
    // white-space:pre keeps runs of blanks, so padding in front of a figure is not collapsed, and
    // the fixed-width face makes digits line up.
    s += QStringLiteral(".num{font-family:%1;text-align:right;white-space:pre}\n").arg(mono);
    s += QStringLiteral(".fold{margin-top:14px;font-variant-numeric:tabular-nums}\n");
    s += QStringLiteral(".fold b{font-weight:600}\n");
    s += QStringLiteral(".footnote{color:%1;font-size:12px;margin-top:10px}\n").arg(t.dim);
    s += QStringLiteral("footer{margin:26px 0 10px;color:%1;font-size:10.5px;line-height:1.6;border-top:1px solid %2;"
                        "padding-top:10px;display:flex;justify-content:space-between;gap:16px}\n")
             .arg(t.dim, t.hair);
    s += QStringLiteral("footer .keep{font-style:italic;text-align:right}\n");
    // Print on white with dark text whatever the look, and keep the banner's colour.
    s += QStringLiteral("@media print{body{margin:12px auto;background:#fff;color:#1c1e21}"
                        ".frow:nth-child(even),table.files tr:nth-child(even) td{background:#f2f3f5}"
                        ".rule{-webkit-print-color-adjust:exact;print-color-adjust:exact}}\n");
    return s;
}

// Takes finished HTML, not plain text: the caller escapes. `cls` may name two classes, as in "r
// flag".
QString span(const QString& cls, const QString& html)
{
    return QStringLiteral("<span class=\"") + cls + QStringLiteral("\">") + html + QStringLiteral("</span>");
}

QString div(const QString& cls, const QString& html)
{
    return QStringLiteral("<div class=\"") + cls + QStringLiteral("\">") + html + QStringLiteral("</div>");
}

// A verified file marked alreadyPresent reads "present" instead of getting a tick. A failed one
// shows its cause, or FLAGGED when the cause is empty, so the cell is not left blank.
QString statusCell(const ReportFile& f)
{
    if (f.ok)
        return f.alreadyPresent ? span(QStringLiteral("quiet"), QStringLiteral("present")) : span(QStringLiteral("ok"), QStringLiteral("✓"));
    return span(QStringLiteral("flag"), f.cause.isEmpty() ? QStringLiteral("FLAGGED") : htmlEscape(f.cause));
}

} // namespace

ReportDocument::Cell ReportDocument::Cell::subject(const QString& text)
{
    return {div(QStringLiteral("subj"), htmlEscape(text))};
}

// The key is escaped here; `valueHtml` and `rightHtml` go in as they are, so callers escape them
// or build them from spans. An empty colour leaves the style attribute out and the sheet's colour
// stands; an empty right side adds no span.
ReportDocument::Cell ReportDocument::Cell::keyValue(const QString& key, const QString& valueHtml, const QString& colour,
                                                    const QString& rightHtml)
{
    QString h = QStringLiteral("<div class=\"cell\">") + span(QStringLiteral("k"), htmlEscape(key));
    h += QStringLiteral("<span class=\"v\"") + (colour.isEmpty() ? QString() : colourStyle(colour)) + QStringLiteral(">")
        + valueHtml + QStringLiteral("</span>");
    if (!rightHtml.isEmpty())
        h += span(QStringLiteral("r quiet"), rightHtml);
    return {h + QStringLiteral("</div>")};
}

namespace {

using C = ReportDocument::Cell;

// CAME IN: the card, what it held and when it was shot.
std::vector<C> cameInCells(const CardFacts& c)
{
    std::vector<C> left;
    // The label is shown once: with a known camera it moves down to the quiet line, otherwise it
    // is the heading. A known camera, label A001 and kind SD give the camera in capitals above
    // "A001 · SD card".
    left.push_back(C::subject(c.camera.isKnown() ? c.camera.knownValue()->toUpper() : c.label));
    QStringList identity;
    if (c.camera.isKnown())
        identity << c.label;
    if (!c.kind.isEmpty())
        identity << c.kind + QStringLiteral(" card");
    if (const auto id = c.identityLine.knownValue())
        identity << *id;
    if (!identity.isEmpty())
        left.push_back({div(QStringLiteral("quiet"), htmlEscape(identity.join(QStringLiteral(" · "))))});
    left.push_back(C::keyValue(QStringLiteral("Files"), c.supportingCount != 0
                                                           ? n(c.mediaCount) + QStringLiteral(" media · ") + n(c.supportingCount)
                                                                 + QStringLiteral(" supporting")
                                                           : n(c.fileCount)));
    left.push_back(C::keyValue(QStringLiteral("Size"), SizeText::text(c.bytes)));
    // From here on an unknown fact gets no row at all, so the column's length varies from run to
    // run; gridRows evens it out.
    if (const auto v = c.span.knownValue())
        left.push_back(C::keyValue(QStringLiteral("Span"), htmlEscape(*v)));
    if (const auto v = c.runtime.knownValue())
        left.push_back(C::keyValue(QStringLiteral("Runtime"), htmlEscape(*v)));
    if (const auto f = c.formatsLine())
        left.push_back(C::keyValue(f->first, htmlEscape(f->second)));
    if (const auto more = c.moreFormatsLine())
        left.push_back(C::keyValue(QStringLiteral("Also"), htmlEscape(*more)));
    if (const auto v = c.captureSources.knownValue())
        left.push_back(C::keyValue(QStringLiteral("Times"), (c.captureFallbacks >= 1 ? QStringLiteral("⚠ ") : QString()) + htmlEscape(*v)));
    return left;
}

// What a run that is not proven whole did verify, check by check, each in
// the colour of its outcome.
void verifiedCells(std::vector<C>& middle, const ReportDocument& doc, const ReportTheme::HTMLTokens& t)
{
    const RunFacts& r = doc.happened;
    // The total has to be above zero as well: 10 of 10 is shown in the trust colour, 9 of 10 and 0
    // of 0 in the danger colour.
    middle.push_back(C::keyValue(QStringLiteral("Verified"),
                                 n(r.verified) + QStringLiteral(" of ") + n(r.total) + QStringLiteral(" files"),
                                 r.total - r.verified < 1 && r.total > 0 ? t.trust : t.danger));
    middle.push_back(C::keyValue(QStringLiteral("Mismatches"), n(r.mismatches), r.mismatches == 0 ? t.trust : t.danger));
    middle.push_back(C::keyValue(QStringLiteral("Names"), n(r.namesChanged) + QStringLiteral(" changed"),
                                 r.namesChanged == 0 ? t.trust : t.ink));
    if (doc.treeVerify)
        if (const auto line = doc.structureLine()) {
            // Three outcomes: any path issue or extra gives the danger colour, even if the scan
            // for extras was skipped; a skipped scan with nothing found gives plain ink, since it
            // proves less; a full scan with nothing found gives the trust colour.
            const qint64 found = qint64(doc.treeVerify->pathIssues.size() + doc.treeVerify->extras.size());
            QString colour = t.trust;
            if (found != 0 || doc.treeVerify->extrasScanSkipped)
                colour = found != 0 ? t.danger : t.ink;
            middle.push_back(C::keyValue(QStringLiteral("Structure"), htmlEscape(*line), colour));
        }
    if (doc.screening) {
        // The wording comes from the screening, the colour from screeningFindings, and nothing
        // found stays in plain ink, not the trust colour. Without a screening, clipCheckLine may
        // supply the row instead.
        middle.push_back(C::keyValue(QStringLiteral("QC"), htmlEscape(doc.screening->summaryLine()),
                                     doc.screeningFindings().empty() ? t.ink : t.danger));
        if (const auto decode = doc.screening->decodeLine())
            middle.push_back(C::keyValue(QStringLiteral("Scanwise"), htmlEscape(*decode), t.ink));
    } else if (const auto qc = doc.clipCheckLine()) {
        middle.push_back(C::keyValue(QStringLiteral("QC"), htmlEscape(*qc), t.ink));
    }
}

// WHAT HAPPENED: the run's times, what it copied and what it proved.
std::vector<C> happenedCells(const ReportDocument& doc, const ReportTheme::HTMLTokens& t, const QTimeZone& zone)
{
    std::vector<C> middle;
    const RunFacts& r = doc.happened;
    const QString headline = doc.copyHeadline();
    // One file short of the total is enough to colour the headline; at 0 of 0 nothing is short, so
    // it stays plain.
    if (r.total - r.verified < 1)
        middle.push_back(C::subject(headline));
    else
        middle.push_back({QStringLiteral("<div class=\"subj\"") + colourStyle(t.danger) + QStringLiteral(">") + htmlEscape(headline)
                          + QStringLiteral("</div>")});
    const QLocale locale;
    // Only the time of day is printed, on a 24-hour clock in the zone handed in, so another zone
    // changes these two rows; the duration text does not depend on it.
    if (const auto v = r.started.knownValue())
        middle.push_back(C::keyValue(QStringLiteral("Started"), htmlEscape(locale.toString(v->toTimeZone(zone), QStringLiteral("HH:mm:ss")))));
    if (const auto v = r.finished.knownValue())
        middle.push_back(C::keyValue(QStringLiteral("Finished"), htmlEscape(locale.toString(v->toTimeZone(zone), QStringLiteral("HH:mm:ss")))));
    if (const auto v = r.durationText.knownValue())
        middle.push_back(C::keyValue(QStringLiteral("Duration"), htmlEscape(*v)));
    if (const auto v = r.avgMBs.knownValue())
        middle.push_back(C::keyValue(QStringLiteral("Average"), QString::asprintf("%.1f MB/s", *v)));
    middle.push_back(C::keyValue(QStringLiteral("Copied"), n(r.filesCopied) + QStringLiteral(" this run")));
    if (r.filesAlreadyPresent > 0)
        middle.push_back(C::keyValue(QStringLiteral("Already there"), n(r.filesAlreadyPresent)));
    // A proven run gets one line for all checks; the count-by-count rows, QC among them, appear in
    // this column only when it is not proven.
    if (doc.isProven())
        middle.push_back(C::keyValue(QStringLiteral("Proven"), QStringLiteral("bytes · names · structure"), t.trust));
    else
        verifiedCells(middle, doc, t);
    if (doc.sourceCensus) {
        // Exclusions are tallied by reason, one row each: two entries with one reason and one with
        // another give rows counting 2 and 1. A reason seen for the first time starts at zero in
        // the map, and the map's order keeps the rows in the same order from run to run.
        std::map<QString, qint64> byReason; // ordered by reason text, code point by code point
        for (const auto& e : doc.sourceCensus->reportableExclusions())
            ++byReason[e.reason];
        for (const auto& [reason, count] : byReason)
            middle.push_back(C::keyValue(QStringLiteral("Excluded"), n(count) + QStringLiteral(" — ") + htmlEscape(reason)));
    }
    return middle;
}

// One drive under WHERE IT WENT: its tally, its space, where the copies
// went, and for a full drive what did not fit and how to finish.
void driveCells(std::vector<C>& right, const DriveFacts& d, const ReportDocument& doc)
{
    // A drive with nothing to hold does not count as complete, and neither does a full one whose
    // numbers agree.
    const bool complete = d.total >= 1 && d.verified == d.total && !d.isFull;
    // A full drive with 80 of 100 verified reads "80 / 100 · 20 didn't fit"; the clamp keeps the
    // shortfall from going below zero if more were verified than the total.
    const QString count = d.isFull ? n(d.verified) + QStringLiteral(" / ") + n(d.total) + QStringLiteral(" · ")
            + n(std::max<qint64>(d.total - d.verified, 0)) + QStringLiteral(" didn't fit")
                                   : n(d.verified) + QStringLiteral(" / ") + n(d.total) + QStringLiteral(" verified");
    right.push_back({div(QStringLiteral("cell"), span(QStringLiteral("subj"), htmlEscape(d.name))
                                                     + span(complete ? QStringLiteral("r ok") : QStringLiteral("r flag"), count))});
    QString space = span(QStringLiteral("quiet"), htmlEscape(d.spaceText));
    if (const auto b = d.bytesReceived.knownValue(); b && *b >= 1)
        space += span(QStringLiteral("r quiet"), SizeText::text(*b) + QStringLiteral(" written"));
    right.push_back({div(QStringLiteral("cell"), space)});
    if (const auto owed = d.owedLine())
        right.push_back({div(QStringLiteral("cell"), span(QStringLiteral("quiet"), htmlEscape(*owed)))});
    if (!d.deliveredPath.isEmpty())
        right.push_back({div(QStringLiteral("cell"),
                             QStringLiteral("<span class=\"quiet\" style=\"font-family:'IBM Plex Mono',ui-monospace,Menlo,monospace;"
                                            "font-size:12px;overflow:hidden;text-overflow:ellipsis;white-space:nowrap\">")
                                 + htmlEscape(d.deliveredPath) + QStringLiteral("</span>"))});
    if (d.isFull) {
        QStringList first;
        // At most ten names are listed and the rest counted: 13 names give ten and "+3 more",
        // exactly ten give no tail.
        for (size_t i = 0; i < d.shortfallNames.size() && i < 10; ++i)
            first << d.shortfallNames[i];
        QString list = first.join(QStringLiteral(", "));
        if (d.shortfallNames.size() > 10)
            list += QStringLiteral(" +") + n(qint64(d.shortfallNames.size()) - 10) + QStringLiteral(" more");
        right.push_back({div(QStringLiteral("cell"), span(QStringLiteral("flag"), QStringLiteral("Didn't fit — ") + htmlEscape(list)))});
        QString tail = QStringLiteral(".");
        // With one destination the sentence just ends. With two or more it says whether the others
        // hold the missed files; both wordings end in "destination", so a third drive only needs
        // an "s" before the full stop. Rewording either one has to keep that ending.
        if (doc.wentTo.size() >= 2) {
            tail = d.othersHold ? QStringLiteral(" · every missed file is verified on the other destination")
                                : QStringLiteral(" · ⚠ not every missed file is verified elsewhere — check the other destination");
            if (doc.wentTo.size() >= 3)
                tail += QLatin1Char('s');
            tail += QLatin1Char('.');
        }
        right.push_back({div(QStringLiteral("cell"),
                             span(QStringLiteral("quiet"), QStringLiteral("All ") + n(doc.happened.total) + QStringLiteral(" files are still ")
                                                               + htmlEscape(placeWord(doc.cameIn)) + htmlEscape(tail) + QStringLiteral(" Make room on ")
                                                               + htmlEscape(d.name)
                                                               + QStringLiteral(" (or swap the drive), then re-run to finish the copy.")))});
    }
}

// WHERE IT WENT: every drive, then the drives line and the parties.
std::vector<C> wentToCells(const ReportDocument& doc, const ReportTheme::HTMLTokens& t)
{
    std::vector<C> right;
    for (const DriveFacts& d : doc.wentTo)
        driveCells(right, d, doc);
    if (const auto drives = doc.drivesLine())
        right.push_back(C::keyValue(QStringLiteral("Drives"), htmlEscape(*drives)));
    // Client and project keep their row even when unknown, in the dim colour with the words of
    // Facts::text, unlike the unknown facts of the other columns, which drop out.
    const auto party = [&](const QString& key, const TextFact& f) {
        if (const auto v = f.knownValue())
            right.push_back(C::keyValue(key, htmlEscape(*v)));
        else
            right.push_back(C::keyValue(key, Facts::text(f), t.dim));
    };
    party(QStringLiteral("Client"), doc.client);
    party(QStringLiteral("Project"), doc.project);
    return right;
}

// The three columns side by side, row by row under their heads; a column
// that runs short leaves its cells empty.
QString gridRows(const std::vector<C>& left, const std::vector<C>& middle, const std::vector<C>& right)
{
    QString h = QStringLiteral("<div class=\"heads\"><div>CAME IN</div><div></div><div>WHAT HAPPENED</div><div></div>"
                               "<div>WHERE IT WENT</div></div>\n");
    const size_t rows = std::max({left.size(), middle.size(), right.size()});
    const auto cell = [](const std::vector<C>& column, size_t i) {
        // A missing cell still writes an empty div. The grid places children by position, so
        // leaving one out would pull the cells after it a column to the left.
        return i < column.size() && !column[i].html.isEmpty() ? column[i].html : QStringLiteral("<div></div>");
    };
    for (size_t i = 0; i < rows; ++i) {
        // The arrow stands in both gutters of the first row only; later rows need the empty divs
        // to keep five children.
        const QString gutter = i == 0 ? QStringLiteral("<div class=\"chev\">→</div>") : QStringLiteral("<div></div>");
        h += QStringLiteral("<div class=\"frow\">") + cell(left, i) + gutter + cell(middle, i) + gutter + cell(right, i)
            + QStringLiteral("</div>\n");
    }
    return h;
}

} // namespace

QString ReportDocument::factsGridHtml(const ReportTheme::HTMLTokens& t, const QTimeZone& zone) const
{
    // The card's column takes no theme colours, and only the middle one needs the zone. The result
    // is bare rows without a wrapper, so they become direct children of whatever holds them.
    const std::vector<Cell> left = cameInCells(cameIn);
    const std::vector<Cell> middle = happenedCells(*this, t, zone);
    const std::vector<Cell> right = wentToCells(*this, t);
    return gridRows(left, middle, right);
}

namespace {

// What every section of the page reads as it is written.
struct Page {
    // References only: the document, look and tokens have to outlive the Page, which htmlPage
    // ensures by keeping the tokens in a local declared before it.
    const ReportDocument& doc;
    const ReportLook& look;
    const ReportTheme::HTMLTokens& t;
    // The verdict clears the source: the banner takes the safe colour.
    bool clear;
};

// The document and its style sheet; the banner's colour is the verdict's.
void appendHead(QString& h, const Page& p)
{
    const ReportTheme::HTMLTokens& t = p.t;
    // The same flag picks the banner's colour here and its sign in appendBanner, so the two cannot
    // disagree. The body opened here is closed in appendFooter.
    h += QStringLiteral("<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Tolvane Report ") + htmlEscape(p.doc.reportNo)
        + QStringLiteral("</title>\n<style>\n") + styleSheet(t, p.clear ? t.safeBanner : t.danger)
        + QStringLiteral("</style>\n</head>\n<body>\n");
}

// The masthead: the record's name, the studio's logo and name when the
// look has them, and the report number with its date and method.
void appendMasthead(QString& h, const Page& p)
{
    const ReportDocument& doc = p.doc;
    const ReportTheme::HTMLTokens& t = p.t;
    h += QStringLiteral("<div class=\"masthead\" style=\"display:flex;justify-content:space-between;align-items:baseline;gap:18px\">\n");
    h += QStringLiteral("<div><h1><span style=\"font-weight:200\">Tolvane</span></h1><div class=\"quiet\" style=\"letter-spacing:2px;color:")
        + t.accent + QStringLiteral("\">VERIFICATION RECORD</div></div>\n");
    if (const auto logo = p.look.logoDataURL())
        h += QStringLiteral("<img class=\"studiologo\" src=\"") + htmlEscape(*logo) + QStringLiteral("\" alt=\"studio logo\">\n");
    if (p.look.studioName)
        h += QStringLiteral("<div style=\"font-weight:600;color:") + t.accent + QStringLiteral(";margin-left:8px;align-self:center\">")
            + htmlEscape(*p.look.studioName) + QStringLiteral("</div>\n");
    // margin-left:auto pushes this block to the right edge whether or not a logo and studio name
    // stand before it.
    h += QStringLiteral("<div class=\"quiet\" style=\"text-align:right;margin-left:auto\"><b style=\"color:") + t.ink + QStringLiteral("\">")
        + htmlEscape(doc.reportNo) + QStringLiteral("</b><br>") + htmlEscape(doc.dateText) + QStringLiteral(" · ") + htmlEscape(doc.methodLine())
        + QStringLiteral("</div>\n</div>\n");
}

// The verdict banner, with the notes that guide what to do next.
void appendBanner(QString& h, const Page& p)
{
    const ReportDocument& doc = p.doc;
    QStringList guide;
    // Empty notes are dropped before joining, so one note alone gets no stray blank and none at
    // all writes no guide span.
    for (const QString& note : {doc.verdictNote, doc.sizeNote})
        if (!note.isEmpty())
            guide << note;
    h += QStringLiteral("<div class=\"rule\">") + span(QStringLiteral("head"), (p.clear ? QStringLiteral("✓ ") : QStringLiteral("⚠ ")) + htmlEscape(doc.bannerHeadline()));
    if (!guide.isEmpty())
        h += span(QStringLiteral("guide"), htmlEscape(guide.join(QLatin1Char(' '))));
    h += QStringLiteral("</div>\n");
}

// The lines that need attention, above the files so they are read first.
void appendExceptions(QString& h, const Page& p)
{
    const ReportDocument& doc = p.doc;
    if (doc.exceptions.empty())
        return;
    h += QStringLiteral("<div class=\"exc\"><b>") + n(qint64(doc.exceptions.size())) + QStringLiteral(" NEED ATTENTION</b> ")
        + span(QStringLiteral("quiet"), QStringLiteral("· ") + n(doc.cleanItemCount()) + QStringLiteral(" verified without incident"));
    for (const ReportException& e : doc.exceptions)
        h += QStringLiteral("<br>") + htmlEscape(e.title()) + QStringLiteral(" · ") + htmlEscape(e.detail());
    h += QStringLiteral("</div>\n");
}

// The clip check's notes: the copies are verified, the camera's own files
// are in question.
void appendClipCheckNotes(QString& h, const Page& p)
{
    const ReportDocument& doc = p.doc;
    const auto findings = doc.screeningFindings();
    if (findings.empty())
        return;
    // The heading counts clips, the lines below list findings: three findings on two clips read "2
    // CLIPS MAY HAVE ISSUES" above three lines. flaggedClips does the folding by key or name.
    const qint64 flagged = doc.screening ? qint64(doc.screening->flaggedClips().size()) : 0;
    h += QStringLiteral("<div class=\"exc\">") + span(QStringLiteral("q"), QStringLiteral("Q")) + QStringLiteral("<b>QC NOTES · ")
        + n(flagged) + QStringLiteral(" CLIP") + (flagged == 1 ? QString() : QStringLiteral("S")) + QStringLiteral(" MAY HAVE ISSUES</b> ")
        + span(QStringLiteral("quiet"), QStringLiteral("· the copies are verified — the camera's own files are in question"));
    for (const ScreeningFinding& f : findings)
        h += QStringLiteral("<br>") + htmlEscape(f.name) + QStringLiteral(" · ") + htmlEscape(f.note);
    h += QStringLiteral("</div>\n");
}

// The optional columns of the file tables: shown on every folder's table
// when any item of the run has the fact.
struct FileColumns {
    // Both flags are settled once for the run before the first table is written; appendFolderTable
    // reads them for headings and cells alike.
    bool duration = false;
    bool format = false;
};

// One folder's head line and its table, a row for each file of each item;
// an item's duration, format and QC mark stand on its first row.
void appendFolderTable(QString& h, const ReportFolder& folder, const QString& place, const FileColumns& columns)
{
    // Items are counted, not files: an item of two files adds two rows and one to the count, and
    // an item without files adds no row but is still counted.
    const qint64 items = qint64(folder.items.size());
    QString facts = n(items) + QStringLiteral(" item") + (items == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" · ")
        + SizeText::text(folder.bytes);
    if (const auto range = folder.deliveredRange.knownValue())
        facts += QStringLiteral(" · ") + htmlEscape(*range);
    // An empty path is headed "Files" rather than a lone slash; other paths get a slash after
    // them.
    h += QStringLiteral("<div class=\"fold\"><b>") + htmlEscape(folder.path.isEmpty() ? QStringLiteral("Files") : folder.path + QLatin1Char('/'))
        + QStringLiteral("</b> ") + span(QStringLiteral("quiet"), facts);
    if (folder.flagged != 0)
        h += QStringLiteral(" · ") + span(QStringLiteral("flag"), n(folder.flagged) + QStringLiteral(" FLAGGED"));
    h += QStringLiteral("</div>\n<table class=\"files\">\n<tr><th>") + htmlEscape(place.toUpper()) + QStringLiteral("</th><th>DELIVERED AS</th>");
    // These tests have to match the ones in the row loop, or headings and cells would no longer
    // line up.
    if (columns.duration)
        h += QStringLiteral("<th style=\"text-align:right\">DUR</th>");
    if (columns.format)
        h += QStringLiteral("<th>FORMAT</th>");
    h += QStringLiteral("<th style=\"text-align:right\">SIZE</th><th></th></tr>\n");
    for (const ReportItem& item : folder.items) {
        for (size_t k = 0; k < item.files.size(); ++k) {
            const ReportFile& f = item.files[k];
            h += QStringLiteral("<tr><td>") + htmlEscape(lastComponent(f.original)) + QStringLiteral("</td><td>") + htmlEscape(f.savedAs)
                + QStringLiteral("</td>");
            if (columns.duration) {
                const auto d = item.duration.knownValue();
                // Later files of an item still get the cell, left empty, so that the columns after
                // it stay in place.
                h += QStringLiteral("<td class=\"num\">") + (k == 0 && d ? htmlEscape(TableAlign::duration(*d)) : QString())
                    + QStringLiteral("</td>");
            }
            if (columns.format) {
                const auto tech = item.technical.knownValue();
                h += QStringLiteral("<td class=\"quiet\">") + (k == 0 && tech ? htmlEscape(*tech) : QString()) + QStringLiteral("</td>");
            }
            h += QStringLiteral("<td class=\"num\">") + htmlEscape(TableAlign::size(sizeOf(f.gb))) + QStringLiteral("</td><td>");
            if (k == 0 && item.qcNote)
                h += span(QStringLiteral("q"), QStringLiteral("Q"));
            h += statusCell(f) + QStringLiteral("</td></tr>\n");
        }
    }
    h += QStringLiteral("</table>\n");
}

// The media files, folder by folder, under the naming pattern they took.
void appendFiles(QString& h, const Page& p)
{
    const ReportDocument& doc = p.doc;
    h += div(QStringLiteral("fileshead"), QStringLiteral("FILES · ") + n(doc.cameIn.mediaCount) + QStringLiteral(" MEDIA")) + QLatin1Char('\n');
    if (const auto naming = doc.namingPattern.knownValue())
        h += div(QStringLiteral("naming"), QStringLiteral("Naming&nbsp;&nbsp;") + htmlEscape(*naming)) + QLatin1Char('\n');
    FileColumns columns;
    // All items are looked at before any table is written, so that the folders share one set of
    // columns: a single known duration in the run gives each folder a DUR column, blank where the
    // fact is missing.
    for (const ReportItem& item : doc.allItems()) {
        columns.duration = columns.duration || item.duration.isKnown();
        columns.format = columns.format || item.technical.isKnown();
    }
    const QString place = placeWord(doc.cameIn);
    for (const ReportFolder& folder : doc.folders)
        appendFolderTable(h, folder, place, columns);
}

// The supporting files (sidecars, metadata) in one block of their own.
void appendSupportingFiles(QString& h, const Page& p)
{
    const std::vector<ReportFile>& supportingFiles = p.doc.supportingFiles;
    if (supportingFiles.empty())
        return;
    const qint64 count = qint64(supportingFiles.size());
    const qint64 failed = std::count_if(supportingFiles.begin(), supportingFiles.end(), [](const ReportFile& f) { return !f.ok; });
    // One failure changes the whole head: of five files with one failed it shows the warning sign
    // and "1 FLAGGED"; with none failed it shows the tick and "all verified".
    h += QStringLiteral("<div class=\"fold\">")
        + (failed > 0 ? span(QStringLiteral("flag"), QStringLiteral("⚠")) : span(QStringLiteral("ok"), QStringLiteral("✓")))
        + QStringLiteral(" <b>+ ") + n(count) + QStringLiteral(" supporting file") + (count == 1 ? QString() : QStringLiteral("s"))
        + QStringLiteral("</b> ")
        + span(QStringLiteral("quiet"), QStringLiteral("(sidecars, metadata)") + (failed == 0 ? QStringLiteral(" · all verified") : QString()));
    if (failed > 0)
        h += QLatin1Char(' ') + span(QStringLiteral("flag"), QStringLiteral("· ") + n(failed) + QStringLiteral(" FLAGGED"));
    h += QStringLiteral("<table class=\"files\">\n");
    for (const ReportFile& f : supportingFiles) {
        // A good file gets the tick here even when it is marked alreadyPresent; only failures go
        // through statusCell, for their cause.
        h += QStringLiteral("<tr><td>") + htmlEscape(f.savedAs) + QStringLiteral("</td><td>")
            + (f.ok ? span(QStringLiteral("ok"), QStringLiteral("✓")) : statusCell(f)) + QStringLiteral("</td></tr>\n");
    }
    h += QStringLiteral("</table></div>\n");
}

// The reconciliation the look asks for: shot, copied and verified by kind
// of media, then what did not land verified.
void appendReconciliation(QString& h, const Page& p)
{
    const ReportDocument& doc = p.doc;
    if (!p.look.reconciliation)
        return;
    const QString place = placeWord(doc.cameIn);
    h += div(QStringLiteral("fileshead"), QStringLiteral("RECONCILIATION"))
        + QStringLiteral("\n<table class=\"files\">\n<tr><th>MEDIA</th><th>SHOT</th><th>COPIED</th><th>VERIFIED</th></tr>\n");
    for (const ReconciliationLine& line : doc.roleGroups())
        h += QStringLiteral("<tr><td>") + htmlEscape(line.label) + QStringLiteral("</td><td>") + n(line.shot) + QStringLiteral("</td><td>")
            + n(line.copied) + QStringLiteral("</td><td>") + n(line.verified) + QStringLiteral("</td></tr>\n");
    h += QStringLiteral("</table>\n");
    const auto misses = doc.problemLines();
    // The misses come from problemLines, not from the counts in the table above, and the good
    // sentence is written only when that list is empty.
    if (!misses.empty()) {
        h += QStringLiteral("<div class=\"exc\"><b>") + n(qint64(misses.size())) + QStringLiteral(" DID NOT LAND VERIFIED</b>");
        for (const ReconciliationMiss& m : misses)
            h += QStringLiteral("<br>") + htmlEscape(m.name) + QStringLiteral(" · ") + htmlEscape(m.reason);
        h += QStringLiteral("</div>\n");
    } else {
        h += div(QStringLiteral("footnote"), span(QStringLiteral("ok"), QStringLiteral("✓")) + QStringLiteral(" everything ")
                                                + htmlEscape(place.toLower()) + QStringLiteral(" landed verified"))
            + QLatin1Char('\n');
    }
}

// The footer: what made the record, on which machine, under which seal,
// from which source.
void appendFooter(QString& h, const Page& p)
{
    const ReportDocument& doc = p.doc;
    h += QStringLiteral("<footer><div>Tolvane ") + htmlEscape(doc.appVersion) + QStringLiteral(" · ") + htmlEscape(doc.hashName());
    if (!doc.machine.isEmpty())
        h += QStringLiteral("<br>Machine ") + htmlEscape(doc.machine);
    if (!doc.seal.isEmpty())
        h += QStringLiteral("<br>Seal ") + htmlEscape(doc.seal) + QStringLiteral(" · v1");
    // The word keeps its first letter and lowers the rest, so "CARD" reads "Card"; the whole line
    // is left out when the id is unknown.
    if (const auto uuid = doc.cameIn.cardUUID.knownValue())
        h += QStringLiteral("<br>") + htmlEscape(doc.cameIn.sourceWord.left(1) + doc.cameIn.sourceWord.mid(1).toLower()) + QLatin1Char(' ')
            + htmlEscape(doc.cameIn.label) + QStringLiteral(" · ") + htmlEscape(*uuid);
    // Closes the body and the page opened in appendHead, so nothing may be appended after it.
    h += QStringLiteral("</div><div class=\"keep\">Audit record — keep with the project.</div></footer>\n</body>\n</html>");
}

} // namespace

QString ReportDocument::htmlPage() const { return htmlPage(ReportLook::current()); }

QString ReportDocument::htmlPage(const ReportLook& look, const QTimeZone& zone) const
{
    const ReportTheme::HTMLTokens t = look.theme.htmlTokens();
    const bool clear = letsCardGo(verdict);
    const Page page{*this, look, t, clear};
    QString h;
    // A rough guess to spare regrowing: 100 files reserve 4800 + 400 × 100 = 44,800 characters. A
    // longer page still fits, since the string grows as needed.
    h.reserve(4800 + 400 * qsizetype(flatFiles.size()));
    appendHead(h, page);
    appendMasthead(h, page);
    appendBanner(h, page);
    // The grid needs the zone, which Page does not carry, and so is called directly. Its row
    // shading also relies on masthead and banner standing before it.
    h += factsGridHtml(t, zone);
    appendExceptions(h, page);
    appendClipCheckNotes(h, page);
    appendFiles(h, page);
    appendSupportingFiles(h, page);
    appendReconciliation(h, page);
    h += div(QStringLiteral("footnote"), htmlEscape(hashFootnote())) + QLatin1Char('\n');
    appendFooter(h, page);
    return h;
}

} // namespace tolvane
