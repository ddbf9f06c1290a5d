/*
 * Builds the whole report as one plain-text string, reading the document's fields and changing
 * none of them. Rows are collected in a single list, so the order of the statements is the order
 * on the page: labelled facts, items needing attention, QC notes, the file table, supporting
 * files, then the closing lines. Facts that may be unknown are mostly tested first and their row
 * or suffix dropped, while client and project are printed every time. Labels are typed out to ten
 * characters so that the values line up.
 */
#include "report/ReportDocument.h"

#include "papers/SizeText.h"
#include "report/Graphemes.h"

#include <QLocale>

#include <cmath>

namespace tolvane {

namespace {

// Only the first character keeps its case, so "CARD" becomes "Card". An empty word stays empty.
QString sourceTitle(const QString& word) { return word.left(1) + word.mid(1).toLower(); }

QString plural(qint64 n, const QString& word, const QString& ending)
{
    // Only exactly 1 takes the bare word, so zero reads "0 items".
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? word : word + ending);
}

} // namespace

QString ReportDocument::plainTextRecord(const QTimeZone& zone) const
{
    QStringList lines;
    const auto fact = [](const TextFact& f) { return Facts::text(f); };

    lines << QStringLiteral("Tolvane — MEDIA VERIFICATION RECORD");
    lines << QStringLiteral("Report #  ") + reportNo;
    lines << QStringLiteral("Client    ") + fact(client);
    lines << QStringLiteral("Project   ") + fact(project);
    // This label varies with the source word, so it goes through a cell of 10 to match the typed
    // labels of the other rows.
    QString source = Graphemes::cell(sourceTitle(cameIn.sourceWord), 10);
    if (!cameIn.kind.isEmpty())
        source += cameIn.kind + QStringLiteral(" · ");
    source += cameIn.label;
    if (const auto camera = cameIn.camera.knownValue())
        source += QStringLiteral(" · ") + *camera;
    lines << source;
    lines << QStringLiteral("Date      ") + dateText;
    const auto started = happened.started.knownValue();
    const auto finished = happened.finished.knownValue();
    // Duration and speed hang on this row: if either time is unknown they are left out too, even
    // when they are known themselves.
    if (started && finished) {
        const QLocale locale;
        QString run = QStringLiteral("Run       ") + locale.toString(started->toTimeZone(zone), QStringLiteral("HH:mm:ss"))
            + QStringLiteral(" → ") + locale.toString(finished->toTimeZone(zone), QStringLiteral("HH:mm:ss"));
        if (const auto d = happened.durationText.knownValue())
            run += QStringLiteral(" · ") + *d;
        if (const auto speed = happened.avgMBs.knownValue())
            run += QStringLiteral(" · %1 MB/s").arg(*speed, 0, 'f', 1);
        lines << run;
    }
    // A run that found nothing already in place gets no such row, even if it copied files.
    if (happened.filesAlreadyPresent > 0)
        lines << QStringLiteral("Copied    %1 this run · %2 already there, verified in place")
                     .arg(happened.filesCopied)
                     .arg(happened.filesAlreadyPresent);
    // The counts are filled in before the name is joined on, so a percent sign in a drive name is
    // not taken for a placeholder.
    for (const DriveFacts& d : wentTo)
        lines << QStringLiteral("Dest      ") + d.name + QStringLiteral(" — %1/%2 verified").arg(d.verified).arg(d.total)
                + (d.isFull ? QStringLiteral(" · DRIVE FULL") : QString())
                + (d.owedLine() ? QStringLiteral(" · ") + *d.owedLine() : QString());
    lines << QStringLiteral("Verdict   ") + verdictHeadline();
    if (const auto drives = drivesLine())
        lines << QStringLiteral("Drives    ") + *drives;
    lines << QStringLiteral("Verify    ") + methodLine();
    if (const auto structure = structureLine())
        lines << QStringLiteral("Structure ") + *structure;
    // A screening takes the QC row for itself; the clip check line is used only when there was no
    // screening.
    if (screening)
        lines << QStringLiteral("QC        ") + screening->summaryLine();
    else if (const auto qc = clipCheckLine())
        lines << QStringLiteral("QC        ") + *qc;
    if (screening)
        if (const auto decode = screening->decodeLine())
            lines << QStringLiteral("Scanwise  ") + *decode;
    if (sourceCensus) {
        // Exclusions are totalled per reason, and the map puts the rows in reason order. Three
        // exclusions, two of them sharing a reason, give two rows with counts 2 and 1.
        std::map<QString, qint64> byReason;
        for (const auto& e : sourceCensus->reportableExclusions())
            ++byReason[e.reason];
        for (const auto& [reason, count] : byReason)
            lines << QStringLiteral("Excluded  %1 — ").arg(count) + reason;
    }
    if (const auto naming = namingPattern.knownValue())
        lines << QStringLiteral("Naming    ") + *naming;
    lines << QString();

    if (!exceptions.empty()) {
        lines << QStringLiteral("%1 NEED ATTENTION · %2 verified without incident").arg(exceptions.size()).arg(cleanItemCount());
        for (const ReportException& e : exceptions)
            lines << QStringLiteral("  ") + e.title() + QStringLiteral(" · ") + e.detail();
        lines << QString();
    }
    if (screening && !screening->findings.empty()) {
        // The headline counts flagged clips while the rows below list findings, so the two numbers
        // need not agree.
        const qint64 n = qint64(screening->flaggedClips().size());
        lines << QStringLiteral("QC NOTES · %1 CLIP%2 MAY HAVE ISSUES · the copies are verified — the camera's own files are in question")
                     .arg(n)
                     .arg(n == 1 ? QString() : QStringLiteral("S"));
        for (const ScreeningFinding& f : screening->findings)
            lines << QStringLiteral("  Q ") + f.name + QStringLiteral(" · ") + f.note;
        lines << QString();
    }

    // These widths must match those of the file rows below, or the headings drift off their
    // columns.
    lines << Graphemes::cell(cameIn.sourcePlaceCaps(), 34) + Graphemes::cell(QStringLiteral("SAVED AS"), 34)
            + Graphemes::cell(QStringLiteral("SIZE"), 9) + Graphemes::cell(QStringLiteral("VERIFY"), 11)
            + QStringLiteral("XXHASH64");
    // 34 + 34 + 9 + 11 makes 88 for the four cells, and a 16-digit hash brings it to 104. Change
    // this length whenever a column width changes.
    lines << QString(104, QChar('-'));
    for (const ReportFolder& folder : folders) {
        // A folder with an empty path gets no heading, but its files are still listed. The heading
        // counts items, and an item can hold several files, so more rows than that may follow.
        if (!folder.path.isEmpty()) {
            QString line = folder.path + QStringLiteral("/ — ") + plural(qint64(folder.items.size()), QStringLiteral("item"), QStringLiteral("s"))
                + QStringLiteral(" · ") + SizeText::text(folder.bytes);
            if (const auto range = folder.deliveredRange.knownValue())
                line += QStringLiteral(" · ") + *range;
            if (folder.flagged != 0)
                line += QStringLiteral(" · %1 FLAGGED").arg(folder.flagged);
            lines << line;
        }
        for (const ReportItem& item : folder.items)
            for (const ReportFile& f : item.files) {
                // A flagged file shows its own cause when it has one and the plain word only when
                // it has none. The already-present mark matters only for files that are ok.
                const QString state = f.ok ? (f.alreadyPresent ? QStringLiteral("present") : QStringLiteral("verified"))
                                           : (f.cause.isEmpty() ? QStringLiteral("FLAGGED") : f.cause);
                // Only the last part of the original path is shown, so "A/B/C1.MOV" prints as
                // "C1.MOV". Size is held in GB and turned back into bytes: 0.001234567 gives
                // 1234567, with rounding because the floating-point product can land just under
                // the whole number. The hash is printed for ok files only.
                lines << Graphemes::cell(f.original.section(QChar('/'), -1), 34) + Graphemes::cell(f.savedAs, 34)
                        + Graphemes::cell(SizeText::text(qint64(std::llround(f.gb * 1e9))), 9) + Graphemes::cell(state, 11)
                        + (f.ok ? f.hash : QStringLiteral("—"));
            }
    }
    // Supporting files are summed up in one row and named only when flagged. Five files with one
    // failure read "+ 5 supporting files (sidecars, metadata) · 1 FLAGGED".
    if (!supportingFiles.empty()) {
        lines << QString();
        qint64 flagged = 0;
        for (const ReportFile& f : supportingFiles)
            flagged += f.ok ? 0 : 1;
        lines << QStringLiteral("+ ") + plural(qint64(supportingFiles.size()), QStringLiteral("supporting file"), QStringLiteral("s"))
                + QStringLiteral(" (sidecars, metadata)")
                + (flagged > 0 ? QStringLiteral(" · %1 FLAGGED").arg(flagged) : QStringLiteral(" · all verified"));
        for (const ReportFile& f : supportingFiles)
            if (!f.ok)
                lines << QStringLiteral("  ⚠ ") + f.savedAs + (f.cause.isEmpty() ? QString() : QStringLiteral(" — ") + f.cause);
    }
    lines << QString();
    lines << QStringLiteral("Tolvane ") + appVersion + QStringLiteral(" — audit record, keep with the project.");
    if (!machine.isEmpty())
        lines << QStringLiteral("Machine ") + machine;
    if (const auto uuid = cameIn.cardUUID.knownValue())
        lines << sourceTitle(cameIn.sourceWord) + QStringLiteral(" ") + cameIn.label + QStringLiteral(" · ") + *uuid;
    // The join puts breaks only between rows, so the last row needs its own newline.
    return lines.join(QChar('\n')) + QChar('\n');
}

} // namespace tolvane
