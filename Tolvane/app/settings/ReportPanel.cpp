/*
 * Turns presses on the report cells into stored settings and builds the cells' faces back from
 * them. The settings are read afresh on each call, so a press shows as soon as faces() is asked
 * again. PICONS and SIGN-OFF need the PDF and SHEET needs reporting on, so their presses first
 * bring that about through ensurePdfLit or ensureReportingOn. While locked_ is set, presses change
 * nothing. Switching TEXT on also sends a test to the stored recipients.
 */
#include "app/settings/ReportPanel.h"

#include "app/base/Ports.h"
#include "app/base/Recents.h"
#include "app/run/RunAnnouncements.h"
#include "app/base/RunPorts.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"

namespace tolvane::app {

const QString ReportPanel::testText =
    QStringLiteral("TOLVANE · TEXT ON DONE is on. When a run finishes, its verdict arrives here. (test)");

namespace {
const QString phone = QStringLiteral("PHONE");
bool isPaperWord(const QString& w) { return w == u"pdf" || w == u"html" || w == u"both"; }
// Any mode but "large" shows as S; callers deal with "off" before asking.
QString sizeLetter(const QString& mode) { return mode == u"large" ? QStringLiteral("L") : QStringLiteral("S"); }
} // namespace

ReportPanel::ReportPanel(UserDefaults& defaults, Journal& journal, TextSender& sender, std::function<void()> haptic)
    : d_(defaults), journal_(journal), sender_(sender), haptic_(std::move(haptic))
{
}

bool ReportPanel::on(const char* key) const { return SettingsKeys::flag(d_, QString::fromLatin1(key)); }
QString ReportPanel::word(const char* key) const { return SettingsKeys::word(d_, QString::fromLatin1(key)); }
void ReportPanel::set(const char* key, const QVariant& value) { d_.set(QString::fromLatin1(key), value); }
void ReportPanel::haptic()
{
    // Calling an empty std::function throws, so a panel built without a haptic stays silent here.
    if (haptic_)
        haptic_();
}

QString ReportPanel::paperMode() const
{
    const QString m = word("reportMode");
    // An unknown or empty word reads as pdf, so the paper cells have a mode to work from.
    return isPaperWord(m) ? m : QStringLiteral("pdf");
}

bool ReportPanel::paperLit(const QString& paper) const
{
    const QString m = paperMode();
    return on("reportingOn") && (m == paper || m == u"both");
}

bool ReportPanel::pdfLit() const
{
    // Reads the stored word without paperMode's fallback: an unknown word does not count as a lit
    // PDF here, and ensurePdfLit replaces it with pdf.
    const QString m = word("reportMode");
    return on("reportingOn") && (m == u"pdf" || m == u"both");
}

QString ReportPanel::piconMode() const
{
    const QString m = word("reportPiconMode");
    // A stored mode wins; the reportPicons flag decides only while there is none. pressPicons
    // writes both, so they agree after a press.
    if (!m.isEmpty())
        return m;
    return on("reportPicons") ? QStringLiteral("small") : QStringLiteral("off");
}

std::vector<ReportPanel::Face> ReportPanel::faces() const
{
    const QString picons = piconMode();
    const QString sheet = word("tearSheetMode");
    const bool pdf = paperLit(QStringLiteral("pdf"));
    const bool html = paperLit(QStringLiteral("html"));
    // A paper's last flag follows filing_ only while that paper is lit. PICONS and SIGN-OFF keep
    // their settings when the PDF goes dark, but are not shown lit.
    return {
        {Cell::pdf, QStringLiteral("PDF"), pdf, pdf && filing_},
        {Cell::html, QStringLiteral("HTML"), html, html && filing_},
        {Cell::picons, picons == u"off" ? QStringLiteral("PICONS") : QStringLiteral("PICONS · ") + sizeLetter(picons),
         pdfLit() && picons != u"off", false},
        {Cell::sheet, sheet == u"off" ? QStringLiteral("SHEET") : QStringLiteral("SHEET · ") + sizeLetter(sheet),
         on("reportingOn") && sheet != u"off", false},
        {Cell::signOff, QStringLiteral("SIGN-OFF"), pdfLit() && on("signOffLine"), false},
        {Cell::spacer, QString(), false, false},
        {Cell::text, QStringLiteral("TEXT ›"), on("textNotifyOn"), false},
    };
}

std::optional<QString> ReportPanel::textUnavailable() const { return sender_.unavailable(); }

void ReportPanel::press(Cell cell)
{
    switch (cell) {
    case Cell::pdf: pressPaper(QStringLiteral("pdf")); break;
    case Cell::html: pressPaper(QStringLiteral("html")); break;
    case Cell::picons: pressPicons(); break;
    case Cell::sheet: pressSheet(); break;
    case Cell::signOff: pressSignOff(); break;
    case Cell::text: pressTextNotify(); break;
    case Cell::spacer: break;
    }
}

// Each paper works as its own switch, though both share one mode word. From "both", pressing PDF
// leaves html; from html it gives both; from pdf it turns reporting off. With reporting off, the
// pressed paper comes back alone, even if "both" was kept.
void ReportPanel::pressPaper(const QString& paper)
{
    if (locked_)
        return;
    const QString other = paper == u"pdf" ? QStringLiteral("html") : QStringLiteral("pdf");
    const QString m = paperMode();
    if (on("reportingOn")) {
        if (m == u"both") {
            set("reportMode", other);
        } else if (m == other) {
            set("reportMode", QStringLiteral("both"));
        } else {
            // Only this paper was lit: no report at all, the mode kept for later.
            set("reportingOn", false);
            haptic();
        }
        return;
    }
    set("reportMode", paper);
    set("reportingOn", true);
    haptic();
}

// Makes sure the PDF is among the papers, keeping HTML if it was lit. True means something had to
// change; callers then take the press as a wish to see their cell lit and do not step its setting
// on.
bool ReportPanel::ensurePdfLit()
{
    if (!on("reportingOn")) {
        set("reportMode", QStringLiteral("pdf"));
        set("reportingOn", true);
        haptic();
        return true;
    }
    const QString m = word("reportMode");
    if (m == u"html") {
        set("reportMode", QStringLiteral("both"));
        haptic();
        return true;
    }
    if (m == u"pdf" || m == u"both")
        return false;
    set("reportMode", QStringLiteral("pdf"));
    haptic();
    return true;
}

bool ReportPanel::ensureReportingOn()
{
    if (on("reportingOn"))
        return false;
    // A kept mode comes back as it was, so an HTML-only report stays HTML-only; pdf fills in only
    // for a word that names no paper.
    if (!isPaperWord(word("reportMode")))
        set("reportMode", QStringLiteral("pdf"));
    set("reportingOn", true);
    haptic();
    return true;
}

void ReportPanel::pressPicons()
{
    if (locked_)
        return;
    const bool changed = ensurePdfLit();
    const QString m = piconMode();
    // The press has already lit the PDF, so the size is not stepped: large stays large, and only
    // off becomes small to give the cell something to show.
    if (changed) {
        if (m == u"off") {
            set("reportPiconMode", QStringLiteral("small"));
            set("reportPicons", true);
        }
        return;
    }
    // The round is small, large, off, and small again; an unknown mode also lands on small.
    const QString next = m == u"small" ? QStringLiteral("large") : m == u"large" ? QStringLiteral("off") : QStringLiteral("small");
    set("reportPiconMode", next);
    set("reportPicons", next != u"off");
}

void ReportPanel::pressSheet()
{
    if (locked_)
        return;
    // The sheet asks only for reporting, not for the PDF, so an HTML-only report keeps its mode.
    // As with PICONS, a press that had to switch reporting on does not step the size.
    const bool changed = ensureReportingOn();
    const QString s = word("tearSheetMode");
    if (changed) {
        if (s == u"off")
            set("tearSheetMode", QStringLiteral("small"));
        return;
    }
    set("tearSheetMode", s == u"off" ? QStringLiteral("small") : s == u"small" ? QStringLiteral("large") : QStringLiteral("off"));
}

void ReportPanel::pressSignOff()
{
    if (locked_)
        return;
    // When the PDF had to be lit first, the line is switched on whatever it was before; a plain
    // flip could put out a setting that was on but not showing.
    if (ensurePdfLit())
        set("signOffLine", true);
    else
        set("signOffLine", !on("signOffLine"));
}

void ReportPanel::pressTextNotify()
{
    if (locked_)
        return;
    const bool now = !on("textNotifyOn");
    set("textNotifyOn", now);
    // Only switching on sends the test; switching off is silent.
    if (now)
        recipientTest();
}

void ReportPanel::returnPressed()
{
    if (on("textNotifyOn"))
        recipientTest();
}

void ReportPanel::recipientTest()
{
    const QStringList recipients = RunAnnouncements::recipients(word("textNotifyNumbers"));
    // The switch stays on without recipients; once they are typed in, returnPressed sends the
    // test.
    if (recipients.isEmpty()) {
        journal_.line(QStringLiteral("TEXT NOTIFY · test skipped — no recipients yet"));
        return;
    }
    journal_.line(QStringLiteral("TEXT NOTIFY · test on switch-on"));
    // Each number reaches the sender as its own argument, never inside a
    // command line.
    sender_.send(recipients, testText);
}

QString ReportPanel::recipientsText() const { return word("textNotifyNumbers"); }
void ReportPanel::setRecipientsText(const QString& text) { set("textNotifyNumbers", text); }
QStringList ReportPanel::recents() const { return Recents::list(d_, phone); }
void ReportPanel::chooseRecent(const QString& entry) { set("textNotifyNumbers", entry); }
void ReportPanel::forgetRecent(const QString& entry)
{
    Recents::forget(d_, phone, entry);
    // Forgetting and clearing change the kept list, so each moves bump_ on; choosing an entry only
    // fills in the recipients and leaves it alone.
    ++bump_;
}
void ReportPanel::clearRecents()
{
    Recents::clear(d_, phone);
    ++bump_;
}

} // namespace tolvane::app
