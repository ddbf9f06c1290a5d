/*
 * Condenses a finished card's report into a SessionRun, groups the session's papers by folder, and
 * writes a cover for one folder. Data flows from SessionRun::fromReport into the session list,
 * from there through SessionPapers::folders, and then through SessionPapers::document into
 * SessionDocument::make. Folders refer to cards by position in the session list, so that list must
 * keep its order between the two SessionPapers calls. A cover's totals count the cards it lists,
 * and the session's other cards appear only as the notHere number.
 */
#include "report/SessionReport.h"

#include "papers/RunVerdictWords.h"
#include "papers/SizeText.h"
#include "report/ReportData.h"
#include "report/ReportDocument.h"

#include <QDir>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

const QString notAName = QStringLiteral("—");

// Hyphens and brackets are not breaks, so a letter after one is lower-cased.
bool isWordBreak(QChar c) { return c == QChar(' ') || c == QChar('\t') || c == QChar('\n') || c == QChar('\r'); }

// First letter of every word upper case, the rest lower case; the blanks,
// tabs and line breaks between words kept as they are.
QString capitalised(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool wordStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isWordBreak(c)) {
            out += c;
            wordStart = true;
            continue;
        }
        // Keep a surrogate pair together so a letter beyond the BMP is cased whole.
        const qsizetype len = (c.isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QString piece = text.mid(i, len);
        out += wordStart ? piece.toUpper() : piece.toLower();
        wordStart = false;
        // The loop adds one itself, so this skips only the second half of a surrogate pair.
        i += len - 1;
    }
    return out;
}

qint64 roundedBytes(double gigabytes)
{
    const double bytes = std::round(gigabytes * 1e9);
    // Converting a double outside the qint64 range is undefined, and the type ends near 9.22e18.
    // Infinite, NaN and oversized values therefore become 0 bytes.
    if (!std::isfinite(bytes) || bytes >= 9.2e18 || bytes <= -9.2e18)
        return 0;
    return qint64(bytes);
}

bool needsALook(const SessionRun& run) { return !letsCardGo(run.verdict) || run.verified < run.files; }

QString plural(qint64 n) { return n == 1 ? QString() : QStringLiteral("S"); }

// The folder a paper lies in; none for a path that names no folder.
std::optional<QString> folderOf(const QString& paper)
{
    // A relative path would depend on the working directory, so it counts as naming no folder.
    if (!QDir::isAbsolutePath(paper))
        return std::nullopt;
    const QString clean = QDir::cleanPath(paper);
    const qsizetype slash = clean.lastIndexOf(QChar('/'));
    // cleanPath has already dropped trailing slashes, so a slash in last place means the path is
    // the root itself, which is no paper.
    if (slash < 0 || slash + 1 >= clean.size())
        return std::nullopt;
    // "/a.pdf" lies in "/", since cutting at the slash would leave an empty name. "/s/a.pdf" lies
    // in "/s".
    return slash == 0 ? QStringLiteral("/") : clean.left(slash);
}

} // namespace

// Both counts come from the same file list, so verified never exceeds files in a run made here.
// papersOn is not filled in and stays empty.
SessionRun SessionRun::fromReport(const ReportData& report, std::vector<QString> pdfs)
{
    SessionRun run;
    QStringList who;
    if (!report.cardType.isEmpty())
        who << capitalised(report.cardType);
    if (!report.cameraName.isEmpty())
        who << report.cameraName;
    run.who = who.join(QStringLiteral(" · "));

    run.files = qint64(report.files.size());
    for (const ReportFile& f : report.files) {
        run.verified += f.ok ? 1 : 0;
        run.gb += f.gb;
    }

    QStringList job;
    // Placeholders are dropped before joining, so client "—" with project "Nightfall" gives
    // "Nightfall" without a stray separator.
    for (const QString& name : {report.client, report.project})
        if (!name.isEmpty() && name != notAName && name != QStringLiteral("Untitled"))
            job << name;
    run.job = job.join(QStringLiteral(" · "));

    run.drives = qint64(report.destinations.size());
    for (const ReportDestination& d : report.destinations)
        run.driveNames.push_back(d.name);

    run.reportNo = report.reportNo;
    // The card's line never reads clearer than its own file lines.
    run.verdict = ReportDocument::supportedVerdict(report);
    run.finishedAt = report.finishedAt;
    run.sourceWord = report.sourceWord;
    run.sourceIsCard = report.sourceIsCard;
    run.refusedTakes = report.refusedTakesHolding;
    run.reel = report.reel;
    run.card = report.card;
    // Starts equal to card but is used by cardLabel, while the cover line prints card. A later
    // change of cardName therefore leaves the cover as it was.
    run.cardName = report.card;
    run.pdfs = std::move(pdfs);
    return run;
}

// The name wins when there is one, with the reel before it in upper case: "r7" and "A001" give "R7
// · A001". Without a name the label is taken from the report number, and card is the last resort.
QString SessionRun::cardLabel() const
{
    if (!cardName.isEmpty())
        return reel.isEmpty() ? cardName : reel.toUpper() + QStringLiteral(" · ") + cardName;
    // Empty parts are kept so that each piece stays at its position. "TP-250314-A001" gives
    // "A001", "TP-250314-A-A001" gives "A · A001", and "TP-250314-AB-A001" gives "AB-A001" because
    // only a single character is set apart.
    const QStringList pieces = reportNo.split(QChar('-'), Qt::KeepEmptyParts);
    if (pieces.size() > 2 && pieces.first() == QStringLiteral("TP")) {
        if (pieces.size() == 3)
            return pieces.at(2);
        const QString rest = pieces.mid(3).join(QChar('-'));
        if (pieces.at(2).size() == 1)
            return pieces.at(2) + QStringLiteral(" · ") + rest;
        return pieces.mid(2).join(QChar('-'));
    }
    return card;
}

SessionDocument::Line SessionDocument::Line::fromRun(const SessionRun& run)
{
    Line line;
    line.reportNo = run.reportNo;
    line.card = run.card;
    line.who = run.who;
    line.filesText = QStringLiteral("%1 of %2").arg(run.verified).arg(run.files);
    line.gbText = SizeText::text(roundedBytes(run.gb));
    const qint64 drives = run.drives >= 1 ? run.drives : qint64(run.driveNames.size());
    line.verdictWord = RunVerdictWords::deckWord(run.verdict, drives, {run.refusedTakes, run.sourceIsCard});
    line.ok = letsCardGo(run.verdict) && run.verified == run.files;
    return line;
}

SessionDocument SessionDocument::make(const std::vector<SessionRun>& runs, qint64 notHere, const QDateTime& date,
                                      const QTimeZone& zone)
{
    const qint64 n = qint64(runs.size());
    qint64 files = 0;
    double gb = 0;
    qint64 k = 0;
    for (const SessionRun& run : runs) {
        files += run.files;
        gb += run.gb;
        // One card adds at most 1, whatever is wrong with it. With k = 1 and n = 3 the status
        // reads "⚠ 1 OF 3 CARDS NEEDS A LOOK".
        k += needsALook(run) ? 1 : 0;
    }

    QString status;
    if (k > 0)
        status = QStringLiteral("⚠ %1 OF %2 CARD%3 NEED%4 A LOOK")
                     .arg(k)
                     .arg(n)
                     .arg(plural(n), k == 1 ? QStringLiteral("S") : QString());
    else
        status = notHere < 1 ? QStringLiteral("EVERY CARD VERIFIED") : QStringLiteral("EVERY CARD HERE VERIFIED");
    if (notHere >= 1)
        status += QStringLiteral(" · %1 CARD%2 REPORT NOT ON THIS DRIVE")
                      .arg(notHere)
                      .arg(notHere == 1 ? QStringLiteral("'S") : QStringLiteral("S'"));

    SessionDocument doc;
    doc.title = QStringLiteral("SESSION REPORT");
    // Each arg call fills the lowest marker left, so the order of the calls matters. The last two
    // texts go in together, so neither is searched for markers.
    doc.headline = QStringLiteral("%1 CARD%2 · %3 FILES · %4 · %5")
                       .arg(n)
                       .arg(plural(n))
                       .arg(files)
                       .arg(SizeText::text(roundedBytes(gb)), status);
    doc.allClear = k == 0 && notHere == 0 && n != 0;
    for (const SessionRun& run : runs)
        doc.lines.push_back(Line::fromRun(run));
    doc.footer = QStringLiteral("Each card's full report follows, exactly as it was filed on this drive.");
    doc.fileName = QStringLiteral("TP-") + QLocale::c().toString(date.toTimeZone(zone), QStringLiteral("yyMMdd"))
        + QStringLiteral("-SESSION.pdf");
    return doc;
}

namespace SessionPapers {

std::vector<SessionFolder> folders(const std::vector<SessionRun>& session)
{
    std::vector<SessionFolder> out;
    for (size_t i = 0; i < session.size(); ++i) {
        for (const QString& paper : session[i].pdfs) {
            const std::optional<QString> folder = folderOf(paper);
            if (!folder)
                continue;
            // The linear search keeps the folders in the order their first paper was met, which a
            // sorted map would lose.
            auto it = std::find_if(out.begin(), out.end(), [&](const SessionFolder& f) { return f.folder == *folder; });
            if (it == out.end()) {
                out.push_back(SessionFolder{*folder, {}, {}, 0});
                // push_back may move the vector's storage, so the iterator has to be taken again.
                it = out.end() - 1;
            }
            // i only grows, so comparing with the last entry is enough to list a card once. Two
            // papers of card 0 and one of card 2 give runs {0, 2}.
            if (it->runs.empty() || it->runs.back() != i)
                it->runs.push_back(i);
            it->papers.push_back(QDir::cleanPath(paper));
        }
    }
    // Done after the loop, once every folder's runs are complete. A card without any usable paper
    // counts as not here in every folder.
    for (SessionFolder& f : out)
        f.notHere = qint64(session.size()) - qint64(f.runs.size());
    return out;
}

SessionDocument document(const std::vector<SessionRun>& session, const SessionFolder& folder, const QDateTime& date,
                         const QTimeZone& zone)
{
    std::vector<SessionRun> here;
    // Positions past the end of the session are skipped, while notHere is passed on as folders
    // counted it.
    for (size_t i : folder.runs)
        if (i < session.size())
            here.push_back(session[i]);
    return SessionDocument::make(here, folder.notHere, date, zone);
}

} // namespace SessionPapers

} // namespace tolvane
