/*
 * Puts a run's outcome into words: the notification's title and body, and the longer verdict text.
 * It works from plain values and keeps no state. fromPapers and fromSession lead to the same kind
 * of announcement, one from the filed papers and one from the session's own facts, and share the
 * helpers at the top for their wording. In each function the order of the tests decides which
 * wording wins when several would fit.
 */
#include "app/run/RunAnnouncements.h"

#include "papers/SizeText.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace tolvane::app::RunAnnouncements {

namespace {

// The leading space belongs to the word, so callers append it straight to the number: "1 file",
// but "0 files" and "3 files".
QString fileWord(qint64 count)
{
    return count == 1 ? QStringLiteral(" file") : QStringLiteral(" files");
}

QString keepPhrase(bool card) { return RunVerdictWords::keepWord(card); }

// Call this only for a verdict that lets the card go, because whatever is not verifiedCopy gets a
// clearing sentence.
QString clearTail(RunVerdict verdict, qint64 drives, bool moreThanOneIsSafe)
{
    if (verdict == RunVerdict::verifiedCopy)
        return {};
    // Formatting is mentioned from two drives up: 2 gives "Safe to format.", 1 gives "Card
    // verified."
    return moreThanOneIsSafe && drives >= 2 ? QStringLiteral(" Safe to format.") : QStringLiteral(" Card verified.");
}

const QString completeTitle = QStringLiteral("Offload complete");
const QString flaggedTitle = QStringLiteral("Offload finished — check flagged files");

// A run held only by the takes the rewrap refused: every file verified, and
// the take went out as its originals.
Announcement heldForRefusedTakes(RunVerdictWords::Refused refused)
{
    // Lower-cased because it continues the title after the dash; the body's full stop is added
    // here.
    return {QStringLiteral("Offload finished — ") + RunVerdictWords::takesAsOriginals(refused.takes).toLower(),
            RunVerdictWords::heldForRefusedTakes(refused.takes, refused.isCard) + u'.'};
}

} // namespace

std::optional<QString> keepHeadline(RunVerdict verdict, RunVerdictWords::Refused refused)
{
    // No word for a clear verdict, so callers must bring their own fallback.
    if (letsCardGo(verdict))
        return std::nullopt;
    return RunVerdictWords::deckWord(verdict, refused);
}

QString driveWord(qint64 drives)
{
    return QString::number(drives) + (drives == 1 ? QStringLiteral(" drive") : QStringLiteral(" drives"));
}

Announcement fromPapers(const PapersLine& line)
{
    // The verdict alone decides here, not the counts. With 212 verified on 2 drives, safeToFormat
    // gives "212 files verified across 2 drives. Safe to format."; verifiedCopy ends after
    // "drives."
    if (letsCardGo(line.verdict))
        return {completeTitle, QString::number(line.verified) + fileWord(line.verified)
                                   + QStringLiteral(" verified across ") + driveWord(line.drives) + u'.'
                                   + clearTail(line.verdict, line.drives, true)};
    // Tested before the missing files are counted, so a run held by refused takes is not described
    // in the general keep wording.
    if (const RunVerdictWords::Refused refused{line.refusedTakes, line.sourceIsCard}; refused.holds(line.verdict))
        return heldForRefusedTakes(refused);
    // Zero or less means nothing is missing, and then only the verdict holds the card. With 212
    // files and 209 verified, the text says "3 files didn't verify".
    const qint64 missing = line.files - line.verified;
    const QString headline = keepHeadline(line.verdict).value_or(keepPhrase(line.sourceIsCard));
    if (missing <= 0)
        return {flaggedTitle, headline + QStringLiteral(" — ") + keepPhrase(line.sourceIsCard).toLower()
                                  + QStringLiteral(" until your edit app confirms the copies.")};
    return {flaggedTitle, QString::number(missing) + fileWord(missing) + QStringLiteral(" didn't verify (")
                              + headline.toLower() + QStringLiteral("). Review the report before formatting.")};
}

Announcement fromSession(const SessionFacts& facts)
{
    // safe speaks of the files only; the verdict can still hold the card, so it is asked
    // separately.
    if (facts.safe) {
        const QString head = QString::number(facts.verified) + fileWord(facts.verified)
                             + QStringLiteral(" verified across ") + driveWord(facts.drives) + u'.';
        if (facts.verdict && letsCardGo(*facts.verdict))
            return {completeTitle, head + clearTail(*facts.verdict, facts.drives, true)};
        // A run without a verdict is never announced as cleared: it falls back to the plain keep
        // phrase.
        const QString headline =
            facts.verdict ? keepHeadline(*facts.verdict).value_or(keepPhrase(facts.keepTheCard))
                          : keepPhrase(facts.keepTheCard);
        return {completeTitle, head + u' ' + headline + QStringLiteral(" — ") + keepPhrase(facts.keepTheCard).toLower()
                                   + QStringLiteral(" until your edit app confirms the copies.")};
    }
    // The verdict is tested for presence before it is read, so the order of this condition
    // matters.
    if (const RunVerdictWords::Refused refused{facts.refusedTakes, facts.keepTheCard};
        facts.verdict && refused.holds(*facts.verdict))
        return heldForRefusedTakes(refused);
    // The count comes ready-made from the session, and the cause is added only when known: 1
    // flagged with "Drive full" gives "1 file didn't verify (drive full)".
    QString body = QString::number(facts.flagged) + fileWord(facts.flagged) + QStringLiteral(" didn't verify");
    if (!facts.failureCause.isEmpty())
        body += QStringLiteral(" (") + facts.failureCause.toLower() + u')';
    return {flaggedTitle, body + QStringLiteral(". Review the report before formatting.")};
}

QString messageBody(const PapersLine& line, const QDateTime& now)
{
    QStringList lines{QStringLiteral("TOLVANE · MEDIA VERIFICATION")};
    if (!line.job.isEmpty())
        lines << line.job;
    // An invalid finish time is replaced by now, and either is shown in local time.
    const QDateTime at = (line.finishedAt.isValid() ? line.finishedAt : now).toLocalTime();
    // The C locale keeps month names in English whatever the machine's language; 14:05 reads "2:05
    // PM".
    lines << QLocale::c().toString(at, QStringLiteral("MMM d, yyyy · h:mm AP"));
    QStringList words;
    // Each word is capitalised on its own, so "CAMERA CARD" becomes "Camera Card"; repeated spaces
    // are skipped.
    for (const QString& word : line.sourceWord.split(u' ', Qt::SkipEmptyParts))
        words << word.left(1).toUpper() + word.mid(1).toLower();
    lines << words.join(u' ') + QStringLiteral(": ") + line.cardLabel;
    lines << QStringLiteral("Files: %1 verified").arg(line.verified);
    lines << QStringLiteral("Size: ") + SizeText::text(line.bytes);
    // Names are preferred; the bare count appears only when no names are given.
    if (!line.driveNames.isEmpty())
        lines << (line.driveNames.size() > 1 ? QStringLiteral("Drives: ") : QStringLiteral("Drive: "))
                     + line.driveNames.join(QStringLiteral(" · "));
    else
        lines << QStringLiteral("Drives: %1").arg(line.drives);
    const QString keep = keepPhrase(line.sourceIsCard);
    // Held at zero, so more verified than listed files never shows as a negative count.
    const qint64 missing = std::max<qint64>(0, line.files - line.verified);
    // Missing files come before the verdict, so even a clear verdict is worded as a keep while a
    // file is unverified.
    if (missing > 0) {
        lines << QStringLiteral("Flagged: %1").arg(missing) + fileWord(missing) + QStringLiteral(" did not verify");
        lines << QStringLiteral("Verdict: ") + keep + QStringLiteral(" — review the report");
    } else if (const RunVerdictWords::Refused refused{line.refusedTakes, line.sourceIsCard};
               refused.holds(line.verdict)) {
        lines << QStringLiteral("Verdict: ") + RunVerdictWords::headline(line.verdict, refused);
    } else if (line.verdict == RunVerdict::safeToFormat) {
        // A count below one is replaced by the number of names: 0 with two names counts as 2 and
        // reads SAFE TO FORMAT.
        const qint64 drives = line.drives >= 1 ? line.drives : line.driveNames.size();
        lines << (drives >= 2 ? QStringLiteral("Verdict: SAFE TO FORMAT ✓") : QStringLiteral("Verdict: CARD VERIFIED ✓"));
    } else if (line.verdict == RunVerdict::verifiedCopy) {
        lines << QStringLiteral("Verdict: COPY VERIFIED ✓");
    } else {
        // Reached when no file is missing but the verdict still holds the card for some other
        // reason than refused takes.
        lines << QStringLiteral("Verdict: VERIFIED — ") + keep + QStringLiteral(" for now");
    }
    lines << (!line.pdfs.isEmpty() ? QStringLiteral("Full report: Reports folder on every drive")
                        : QStringLiteral("Receipt: Reports folder on every drive"));
    return lines.join(u'\n');
}

QStringList recipients(const QString& field)
{
    QStringList out;
    // Carriage return and line feed each split, so a Windows line break leaves an empty part
    // between them, dropped below. "A , ;B" gives "A" and "B"; order and duplicates are kept.
    for (const QString& part : field.split(QRegularExpression(QStringLiteral("[,;\\r\\n]")))) {
        // Blanks and tabs around a number are not part of it.
        QString number = part;
        // The empty test comes first because front and back must not be called on an empty string,
        // which an all-blank part becomes. Blanks inside a number stay.
        while (!number.isEmpty() && (number.front() == u' ' || number.front() == u'\t'))
            number.remove(0, 1);
        while (!number.isEmpty() && (number.back() == u' ' || number.back() == u'\t'))
            number.chop(1);
        if (!number.isEmpty())
            out << number;
    }
    return out;
}

} // namespace tolvane::app::RunAnnouncements
