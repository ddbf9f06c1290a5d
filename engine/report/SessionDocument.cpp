/*
 * Turns the finished cards of a session into the cover of its report. make walks the runs once,
 * giving each its own line while adding up files and gigabytes and counting the cards that need a
 * look. That count and notHere then choose the status that ends the headline, and together with
 * the number of runs they decide allClear. Nothing is kept between calls.
 */
#include "report/SessionDocument.h"

#include "papers/SizeText.h"

#include <QLocale>

#include <cmath>

namespace tolvane {

namespace {

// Any other verdict marks the card's line as not ok and puts the card in the needs-a-look count,
// even when all its files verified.
bool goodVerdict(RunVerdict v) { return v == RunVerdict::safeToFormat || v == RunVerdict::verifiedCopy; }

// Decimal gigabytes: 1.5 becomes 1500000000 bytes. Rounding to nearest keeps a floating-point sum
// just under a whole byte from losing that byte.
qint64 bytesOf(double gb) { return qint64(std::llround(gb * 1e9)); }

QString verdictWordOf(const SessionRun& run)
{
    // A drive count below 1 falls back to the number of drive names. With neither, the result is
    // 0, which reads like a single drive.
    const qint64 drives = run.drives >= 1 ? run.drives : qint64(run.driveNames.size());
    switch (run.verdict) {
    case RunVerdict::safeToFormat: return drives <= 1 ? QStringLiteral("CARD VERIFIED") : QStringLiteral("SAFE TO FORMAT");
    case RunVerdict::cardMayBeFailing:
    case RunVerdict::cardFailingIncomplete: return QStringLiteral("KEEP CARD — CARD MAY BE FAILING");
    case RunVerdict::formatNotRecognized: return QStringLiteral("KEEP CARD — UNRECOGNIZED FORMAT");
    case RunVerdict::clipWontPlay: return QStringLiteral("KEEP CARD — A CLIP WON'T PLAY");
    case RunVerdict::driveFull: return QStringLiteral("DRIVE FULL");
    case RunVerdict::didNotVerify: return QStringLiteral("CHECK FLAGGED FILES");
    case RunVerdict::verifiedCopy: return QStringLiteral("COPY VERIFIED");
    }
    return {};
}

} // namespace

SessionDocument::Line SessionDocument::Line::of(const SessionRun& run)
{
    Line line;
    line.reportNo = run.reportNo;
    line.card = run.card;
    line.who = run.who;
    line.filesText = QString::number(run.verified) + QStringLiteral(" of ") + QString::number(run.files);
    line.gbText = SizeText::text(bytesOf(run.gb));
    line.verdictWord = verdictWordOf(run);
    line.ok = goodVerdict(run.verdict) && run.verified == run.files;
    return line;
}

SessionDocument SessionDocument::make(const std::vector<SessionRun>& runs, qint64 notHere, const QDateTime& date,
                                      const QTimeZone& zone)
{
    SessionDocument doc;
    doc.title = QStringLiteral("SESSION REPORT");
    qint64 files = 0, needLook = 0;
    double gb = 0;
    for (const SessionRun& run : runs) {
        doc.lines.push_back(Line::of(run));
        files += run.files;
        gb += run.gb;
        // A card with both a bad verdict and unverified files still counts once.
        if (!goodVerdict(run.verdict) || run.verified < run.files)
            ++needLook;
    }
    const qint64 n = qint64(runs.size());
    QString status;
    if (needLook > 0)
        status = QStringLiteral("⚠ ") + QString::number(needLook) + QStringLiteral(" OF ") + QString::number(n) + QStringLiteral(" CARD")
            + (n == 1 ? QString() : QStringLiteral("S")) + QStringLiteral(" NEED") + (needLook == 1 ? QStringLiteral("S") : QString())
            + QStringLiteral(" A LOOK");
    else
        status = notHere < 1 ? QStringLiteral("EVERY CARD VERIFIED") : QStringLiteral("EVERY CARD HERE VERIFIED");
    // Added after either status, so a warning and missing papers can show together: 2 gives " · 2
    // CARDS' REPORT NOT ON THIS DRIVE".
    if (notHere >= 1)
        status += QStringLiteral(" · ") + QString::number(notHere) + QStringLiteral(" CARD")
            + (notHere == 1 ? QStringLiteral("'S") : QStringLiteral("S'")) + QStringLiteral(" REPORT NOT ON THIS DRIVE");
    doc.headline = QString::number(n) + QStringLiteral(" CARD") + (n == 1 ? QString() : QStringLiteral("S")) + QStringLiteral(" · ")
        + QString::number(files) + QStringLiteral(" FILES · ") + SizeText::text(bytesOf(gb)) + QStringLiteral(" · ") + status;
    // An empty list of runs is never all clear.
    doc.allClear = notHere == 0 && needLook == 0 && n > 0;
    doc.footer = QStringLiteral("Each card's full report follows, exactly as it was filed on this drive.");
    // The day is read in the given zone, so one instant near midnight can give two names. The C
    // locale keeps the digits the same on every system.
    doc.fileName = QStringLiteral("TP-") + QLocale::c().toString(date.toTimeZone(zone), QStringLiteral("yyMMdd"))
        + QStringLiteral("-SESSION.pdf");
    return doc;
}

} // namespace tolvane
