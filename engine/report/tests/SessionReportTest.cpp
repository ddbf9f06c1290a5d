/*
 * Checks the cover page that sums up several card runs in one session. SessionRun::fromReport
 * reduces a report's facts to one run, SessionDocument::Line words that run, and
 * SessionDocument::make joins the lines under a headline. SessionPapers sits in front of that: it
 * groups the runs by the folders their papers were filed in, then makes one document per folder,
 * counting the runs that filed nothing there. The tests go through these steps in turn and end
 * with a whole session compared against a golden text.
 */
#include "GoldenFile.h"
#include "ReportFixtures.h"

#include "report/SessionReport.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// The defaults of two drives and 1.5 GB let each case name only what it is about; every line's
// size text is then "1.5 GB".
SessionRun run(RunVerdict verdict, qint64 verified, qint64 files, qint64 drives = 2, double gb = 1.5)
{
    SessionRun r;
    r.reportNo = "TP-250314-A-A001";
    r.card = "A001";
    r.verdict = verdict;
    r.verified = verified;
    r.files = files;
    r.drives = drives;
    r.gb = gb;
    return r;
}

// The cover of one folder as a reader would go through it, line by line.
QString listing(const SessionFolder& folder, const SessionDocument& doc)
{
    QString out;
    out += "folder: " + folder.folder + "\n";
    out += "file: " + doc.fileName + "\n";
    out += doc.title + "\n" + doc.headline + "\n";
    // Each value is printed, including the flags a reader would see only as colour or layout, so
    // the golden text also catches a change in them.
    out += QStringLiteral("all clear: %1\n").arg(doc.allClear ? "yes" : "no");
    for (const SessionDocument::Line& l : doc.lines)
        out += QStringLiteral("  %1 | %2 | %3 | %4 | %5 | %6 | %7\n")
                   .arg(l.reportNo, l.card, l.who, l.filesText, l.gbText, l.verdictWord, l.ok ? "ok" : "look");
    for (const QString& paper : folder.papers)
        out += "  + " + paper + "\n";
    out += doc.footer + "\n";
    return out;
}

} // namespace

TEST(SessionReport, HeadlineAndWords)
{
    // Half an hour before midnight UTC, so that a zone one hour to the east already has the next
    // day.
    const QDateTime date(QDate(2025, 3, 14), QTime(23, 30), QTimeZone::utc());
    // A card needs a look when its verdict is not a clear one or when fewer files verified than it
    // holds: driveFull with 3 of 3 counts, and so does verifiedCopy with 10 of 12. Missing reports
    // are added to the headline separately and also prevent an all-clear, even if every card
    // present is fine.
    const struct {
        const char* what;
        std::vector<SessionRun> runs;
        qint64 notHere;
        QString status; // the headline after its size
        bool allClear;
    } cases[] = {
        {"three clear cards", {run(RunVerdict::safeToFormat, 3, 3), run(RunVerdict::safeToFormat, 3, 3), run(RunVerdict::safeToFormat, 3, 3)},
         0, "EVERY CARD VERIFIED", true},
        {"one of three needs a look",
         {run(RunVerdict::safeToFormat, 3, 3), run(RunVerdict::didNotVerify, 2, 3), run(RunVerdict::safeToFormat, 3, 3)}, 0,
         "⚠ 1 OF 3 CARDS NEEDS A LOOK", false},
        {"two of three need a look",
         {run(RunVerdict::driveFull, 3, 3), run(RunVerdict::didNotVerify, 2, 3), run(RunVerdict::safeToFormat, 3, 3)}, 0,
         "⚠ 2 OF 3 CARDS NEED A LOOK", false},
        {"one card not here", {run(RunVerdict::safeToFormat, 3, 3), run(RunVerdict::verifiedCopy, 3, 3)}, 1,
         "EVERY CARD HERE VERIFIED · 1 CARD'S REPORT NOT ON THIS DRIVE", false},
        {"two cards not here", {run(RunVerdict::safeToFormat, 3, 3)}, 2,
         "EVERY CARD HERE VERIFIED · 2 CARDS' REPORT NOT ON THIS DRIVE", false},
        {"flagged and missing", {run(RunVerdict::didNotVerify, 1, 3)}, 1,
         "⚠ 1 OF 1 CARD NEEDS A LOOK · 1 CARD'S REPORT NOT ON THIS DRIVE", false},
        {"a clear verdict with files short", {run(RunVerdict::verifiedCopy, 10, 12)}, 0, "⚠ 1 OF 1 CARD NEEDS A LOOK", false},
    };
    for (const auto& c : cases) {
        const SessionDocument doc = SessionDocument::make(c.runs, c.notHere, date, QTimeZone::utc());
        // Only the end of the headline is compared here; the counts and size in front of it are
        // checked once, in the empty session below.
        EXPECT_TRUE(doc.headline.endsWith(" · " + c.status)) << c.what << ": " << doc.headline.toStdString();
        EXPECT_EQ(doc.allClear, c.allClear) << c.what;
        EXPECT_EQ(doc.fileName, "TP-250314-SESSION.pdf");
    }
    EXPECT_EQ(SessionDocument::make({}, 0, date, QTimeZone::utc()).headline, "0 CARDS · 0 FILES · 0 KB · EVERY CARD VERIFIED");
    // An empty session has no card that failed, so the headline reads as verified, but it must not
    // count as all clear.
    EXPECT_FALSE(SessionDocument::make({}, 0, date, QTimeZone::utc()).allClear);
    // The date is the report's own day where it is made.
    EXPECT_EQ(SessionDocument::make({}, 0, date, QTimeZone(3600)).fileName, "TP-250315-SESSION.pdf");

    // The word follows the verdict and, for safeToFormat, the number of drives: one drive gives
    // "CARD VERIFIED" and two give "SAFE TO FORMAT". The ok flag also looks at the file counts, so
    // 10 of 12 keeps the words "COPY VERIFIED" while ok is false.
    const struct {
        SessionRun run;
        QString word;
        bool ok;
        QString filesText;
    } lines[] = {
        {run(RunVerdict::safeToFormat, 3, 3, 1), "CARD VERIFIED", true, "3 of 3"},
        {run(RunVerdict::safeToFormat, 3, 3, 2), "SAFE TO FORMAT", true, "3 of 3"},
        {run(RunVerdict::verifiedCopy, 10, 12), "COPY VERIFIED", false, "10 of 12"},
        {run(RunVerdict::cardFailingIncomplete, 3, 3), "KEEP CARD — CARD MAY BE FAILING", false, "3 of 3"},
        {run(RunVerdict::didNotVerify, 2, 3), "CHECK FLAGGED FILES", false, "2 of 3"},
    };
    for (const auto& l : lines) {
        const SessionDocument::Line line = SessionDocument::Line::fromRun(l.run);
        EXPECT_EQ(line.verdictWord, l.word);
        EXPECT_EQ(line.ok, l.ok) << l.word.toStdString();
        EXPECT_EQ(line.filesText, l.filesText);
        EXPECT_EQ(line.gbText, "1.5 GB");
    }
    // Without a drive count the drive names count.
    SessionRun named = run(RunVerdict::safeToFormat, 3, 3, 0);
    // The drive count is 0 here, so the two names are what lifts the word from the one-drive form.
    named.driveNames = {"SHUTTLE A", "SHUTTLE B"};
    EXPECT_EQ(SessionDocument::Line::fromRun(named).verdictWord, "SAFE TO FORMAT");
}

TEST(SessionReport, RunFromReportFactsAndCardLabel)
{
    ReportData facts = fixtures::failedCopyRun();
    // Odd case, a double space and a tab: each word gets a capital and the rest lower case, while
    // the white space stays exactly as it was.
    facts.cardType = "CFEXPRESS  type\tb";
    // A lone dash stands for no client, so the job below consists of the project alone. "Untitled"
    // is treated the same way further down.
    facts.client = "—";
    SessionRun r = SessionRun::fromReport(facts, {"/media/crew/SHUTTLE A/Reports/TP-250314-A-A001.pdf"});
    EXPECT_EQ(r.who, "Cfexpress  Type\tB · ARRI ALEXA 35");
    EXPECT_EQ(r.job, "Nightfall");
    EXPECT_EQ(r.files, qint64(facts.files.size()));
    EXPECT_EQ(r.verified, std::count_if(facts.files.begin(), facts.files.end(), [](const ReportFile& f) { return f.ok; }));
    EXPECT_EQ(r.drives, 2);
    EXPECT_EQ(r.cardName, "A001");
    EXPECT_EQ(r.cardLabel(), "A · A001");

    // With card type and camera both empty the text must be empty too, without a leftover " · "
    // separator.
    facts.cardType.clear();
    facts.cameraName.clear();
    facts.client = "Untitled";
    facts.project.clear();
    r = SessionRun::fromReport(facts, {});
    EXPECT_EQ(r.who, "");
    EXPECT_EQ(r.job, "");

    // A clear verdict beside a file that did not verify is not carried into the session.
    facts = fixtures::cleanRun();
    // One failed file is enough to turn the run's verdict into didNotVerify, and the line's
    // wording follows from that.
    facts.files[1].ok = false;
    EXPECT_EQ(SessionRun::fromReport(facts, {}).verdict, RunVerdict::didNotVerify);
    EXPECT_EQ(SessionDocument::Line::fromRun(SessionRun::fromReport(facts, {})).verdictWord, "CHECK FLAGGED FILES");

    // A card name wins over the report number and is preceded by the reel, if there is one, in
    // capitals. Without a name the label is read from the number: a single letter before the card
    // is set apart as "A · A001", while "AB-A001" stays joined. A number that does not start with
    // TP falls back to the card field.
    const struct {
        QString reportNo, cardName, reel, label;
    } labels[] = {
        {"TP-250314-A-A001", "", "", "A · A001"},
        {"TP-250314-A001", "", "", "A001"},
        {"TP-250314-AB-A001", "", "", "AB-A001"},
        {"XX-250314-A-A001", "", "", "CARD"},
        {"TP-250314-A-A001", "A001", "r7", "R7 · A001"},
        {"TP-250314-A-A001", "A001", "", "A001"},
    };
    for (const auto& l : labels) {
        SessionRun s;
        s.card = "CARD";
        s.reportNo = l.reportNo;
        s.cardName = l.cardName;
        s.reel = l.reel;
        EXPECT_EQ(s.cardLabel(), l.label) << l.reportNo.toStdString();
    }
}

// Three cards on two drives: the first card filed three papers in each
// drive's Reports folder, the second card's papers are on the first drive
// only. Each folder lists each card once, and the second drive says one
// card's report is not there.
TEST(SessionReport, FoldersCountEachCardOnce)
{
    const QString a = "/media/crew/SHUTTLE A/Reports/";
    const QString b = "/media/crew/SHUTTLE B/Reports/";
    ReportData first = fixtures::cleanRun();
    ReportData second = fixtures::cleanRun();
    second.card = "A002";
    second.reportNo = "TP-250314-A-A002";
    ReportData third = fixtures::failedCopyRun();
    third.card = "A003";
    third.reportNo = "TP-250314-A-A003";
    // The folder is taken from each paper's path, so several papers of one run in the same folder
    // must not list that run twice.
    const std::vector<SessionRun> session = {
        SessionRun::fromReport(first, {a + "TP-250314-A-A001.pdf", a + "Digital Proof Sheet TP-250314-A-A001.pdf",
                                       a + "TP-250314-A-A001 Clip Report 2025-03-14.pdf", b + "TP-250314-A-A001.pdf",
                                       b + "Digital Proof Sheet TP-250314-A-A001.pdf"}),
        SessionRun::fromReport(second, {a + "TP-250314-A-A002.pdf"}),
        SessionRun::fromReport(third, {a + "TP-250314-A-A003.pdf", b + "TP-250314-A-A003.pdf"}),
    };
    const std::vector<SessionFolder> folders = SessionPapers::folders(session);
    ASSERT_EQ(folders.size(), 2u);
    // These are positions in `session`, not copies of the runs, so a folder is meaningful only
    // together with the vector it was made from.
    EXPECT_EQ(folders[0].runs, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(folders[0].notHere, 0);
    // Three papers from the first run and one each from the other two.
    EXPECT_EQ(folders[0].papers.size(), 5u);
    EXPECT_EQ(folders[1].runs, (std::vector<size_t>{0, 2}));
    // Three runs in the session less the two listed here leaves one; only the second card has no
    // paper on this drive.
    EXPECT_EQ(folders[1].notHere, 1);

    const QDateTime date(QDate(2025, 3, 14), QTime(18, 0), QTimeZone::utc());
    QString text;
    for (const SessionFolder& f : folders)
        text += listing(f, SessionPapers::document(session, f, date, QTimeZone::utc())) + "\n";
    // Compares the complete text of both covers, so any change of wording, order or paper list
    // shows up here.
    golden::expectMatches("session-two-drives.txt", text);

    const SessionDocument onB = SessionPapers::document(session, folders[1], date, QTimeZone::utc());
    // The document has a line for each run in the folder, not for each of its three papers.
    EXPECT_EQ(onB.lines.size(), 2u);
    EXPECT_TRUE(onB.headline.startsWith("2 CARDS · "));
    EXPECT_TRUE(onB.headline.endsWith("1 CARD'S REPORT NOT ON THIS DRIVE"));
    EXPECT_FALSE(onB.allClear);

    // Papers that name no folder join none; a card without papers is not
    // here anywhere.
    const std::vector<SessionRun> loose = {SessionRun::fromReport(first, {"TP-250314-A-A001.pdf"}),
                                           SessionRun::fromReport(second, {})};
    EXPECT_TRUE(SessionPapers::folders(loose).empty());
}
