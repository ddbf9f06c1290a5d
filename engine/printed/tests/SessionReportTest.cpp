/*
 * Checks the session report, a cover sheet followed by the card papers found in one drive's
 * folder. The plain tests build runs with run(), turn them into a SessionDocument and compare its
 * wording and the way its lines split over cover pages. The SessionReportFiling tests go through
 * the disk: paper() files real Verification Reports in two drive folders, the paths it returns go
 * into the runs, and the files that writeSessionReport produces are read back through PdfBook and
 * the poppler helpers.
 */
#include "SeatedDestination.h"

#include <QFileInfo>
#include "printed/PdfBook.h"
#include "printed/SessionReport.h"
#include "printed/VerificationReportPdf.h"

#include "Poppler.h"
#include "PrintedFixtures.h"
#include "Samples.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// This date is where 250314 in the expected file names comes from. The zone is pinned to UTC
// because 18:00 UTC is already 15 March in a zone six or more hours ahead.
const QDateTime sessionDay(QDate(2025, 3, 14), QTime(18, 0), QTimeZone::utc());

// Each run weighs 12.5 GB and claims two drives, so headline totals are plain multiples: 25 GB for
// two runs, 37.5 GB for three. Nothing ties verdict to the two counts; the caller has to pick
// values that belong together.
SessionRun run(const QString& card, RunVerdict verdict, qint64 files, qint64 verified, std::vector<QString> pdfs = {})
{
    SessionRun r;
    r.reportNo = QStringLiteral("TP-250314-A-") + card;
    r.card = card;
    r.who = QStringLiteral("ARRI ALEXA 35");
    r.files = files;
    r.verified = verified;
    r.gb = 12.5;
    r.verdict = verdict;
    r.drives = 2;
    // The parameter is empty after this move, so the loop below must read r.pdfs. It adds one
    // papersOn entry per paper, in the same order.
    r.pdfs = std::move(pdfs);
    // Each paper's folder on the drive it was filed on, seated now.
    for (const QString& pdf : r.pdfs)
        r.papersOn.push_back(fixtures::seatedAt(QFileInfo(pdf).path()));
    return r;
}

// Counts substrings, not whole words: a report number ending in A002 would count as another A002.
int occurrences(const QString& text, const QString& word) { return int(text.count(word)); }

} // namespace

TEST(SessionDocument, headlineAndLinesByCase)
{
    const SessionRun good = run(QStringLiteral("A001"), RunVerdict::safeToFormat, 40, 40);
    const SessionRun flagged = run(QStringLiteral("A002"), RunVerdict::didNotVerify, 40, 38);
    struct Case {
        std::vector<SessionRun> runs;
        qint64 notHere;
        const char* headline;
        bool allClear;
    };
    // The file total counts all files of a card, so 40 + 40 gives 80 even when one card verified
    // only 38. A report missing from the drive takes allClear away although every listed card
    // verified, and so does an empty session, whose headline still reads EVERY CARD VERIFIED.
    const std::vector<Case> cases = {
        {{good}, 0, "1 CARD · 40 FILES · 12.5 GB · EVERY CARD VERIFIED", true},
        {{good, good}, 1, "2 CARDS · 80 FILES · 25 GB · EVERY CARD HERE VERIFIED · 1 CARD'S REPORT NOT ON THIS DRIVE", false},
        {{good, flagged}, 2, "2 CARDS · 80 FILES · 25 GB · ⚠ 1 OF 2 CARDS NEEDS A LOOK · 2 CARDS' REPORT NOT ON THIS DRIVE", false},
        {{flagged, flagged}, 0, "2 CARDS · 80 FILES · 25 GB · ⚠ 2 OF 2 CARDS NEED A LOOK", false},
        {{}, 0, "0 CARDS · 0 FILES · 0 KB · EVERY CARD VERIFIED", false},
    };
    for (const Case& c : cases) {
        const SessionDocument doc = SessionDocument::make(c.runs, c.notHere, sessionDay, QTimeZone::utc());
        EXPECT_EQ(doc.headline, QString::fromUtf8(c.headline));
        EXPECT_EQ(doc.allClear, c.allClear) << c.headline;
        EXPECT_EQ(doc.fileName, QStringLiteral("TP-250314-SESSION.pdf"));
        EXPECT_EQ(doc.title, QStringLiteral("SESSION REPORT"));
    }
    // Same verdict, different drives: with one named drive the line reads CARD VERIFIED, and SAFE
    // TO FORMAT appears for the run that claims two.
    SessionRun single = good;
    single.drives = 0;
    single.driveNames = {QStringLiteral("SHUTTLE A")};
    EXPECT_EQ(SessionDocument::Line::fromRun(single).verdictWord, QStringLiteral("CARD VERIFIED"));
    EXPECT_EQ(SessionDocument::Line::fromRun(good).verdictWord, QStringLiteral("SAFE TO FORMAT"));
    EXPECT_EQ(SessionDocument::Line::fromRun(flagged).filesText, QStringLiteral("38 of 40"));
    EXPECT_FALSE(SessionDocument::Line::fromRun(flagged).ok);
    // A run labelled verifiedCopy with 4 of its 5 files verified must not come out as ok.
    EXPECT_FALSE(SessionDocument::Line::fromRun(run(QStringLiteral("A3"), RunVerdict::verifiedCopy, 5, 4)).ok);
}

TEST(SessionReportCover, linesArePagedByCountAndByHeight)
{
    std::vector<SessionRun> runs;
    // One run more than the 22 lines a cover page takes, named A000 to A022, so the second page
    // holds exactly one.
    for (int i = 0; i < 23; ++i)
        runs.push_back(run(QStringLiteral("A%1").arg(i, 3, 10, QLatin1Char('0')), RunVerdict::safeToFormat, 10, 10));
    const SessionDocument doc = SessionDocument::make(runs, 0, sessionDay, QTimeZone::utc());
    const auto pages = SessionReport::coverPages(doc);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].size(), 22u);
    EXPECT_EQ(pages[1].size(), 1u);
    // A session without runs still gets one cover page, not zero.
    EXPECT_EQ(SessionReport::coverPages(SessionDocument::make({}, 0, sessionDay)).size(), 1u);

    // Verdicts that wrap make taller rows; the cover then takes fewer to a
    // page rather than run off it.
    SessionDocument wordy = doc;
    for (auto& line : wordy.lines)
        line.verdictWord = QStringLiteral("KEEP CARD — UNRECOGNIZED FORMAT · SEE THE CARD'S OWN REPORT FOR EVERY FILE");
    const auto tall = SessionReport::coverPages(wordy);
    EXPECT_LT(tall.front().size(), 22u);
    // Shorter pages alone would also result from lost lines; the sum shows that all 23 are still
    // there.
    size_t total = 0;
    for (const auto& p : tall)
        total += p.size();
    EXPECT_EQ(total, 23u);

    // Returns instead of skipping, so the paging checks above still count as a pass without
    // poppler.
    if (!poppler::available())
        return;
    const auto cover = SessionReport::renderCover(doc);
    ASSERT_TRUE(cover);
    EXPECT_EQ(PdfBook::pageCount(*cover), 2);
    QFile out(samples::path(QStringLiteral("session-cover-23-cards.pdf")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(*cover);
    // Closing pushes the buffered bytes to disk before the file is read back by name.
    out.close();
    EXPECT_TRUE(poppler::text(out.fileName(), 1).contains(QStringLiteral("Cover 1 of 2")));
    EXPECT_TRUE(poppler::text(out.fileName(), 2).contains(QStringLiteral("Cover 2 of 2")));
}

// Each test gets its own temporary directory, so a numbered name such as SESSION 2 can only come
// from files the same test wrote.
class SessionReportFiling : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString driveA, driveB;

    void SetUp() override
    {
        driveA = dir.path() + QStringLiteral("/SHUTTLE A/Reports");
        driveB = dir.path() + QStringLiteral("/LACIE BACKUP/Reports");
        QDir().mkpath(driveA);
        QDir().mkpath(driveB);
    }

    // A card's Verification Report filed in a folder.
    QString paper(const QString& folder, const QString& card)
    {
        // Only the card and the number differ between papers, so each one has the same single page
        // that the page counts below rely on.
        ReportData data = fixtures::cleanRun();
        data.card = card;
        data.reportNo = QStringLiteral("TP-250314-A-") + card;
        ReportLook look;
        look.theme.paper = ReportTheme::Paper::white;
        const auto filed = writeVerificationReportPDF(fixtures::seatedAt(QFileInfo(folder + QLatin1Char('/') + data.reportNo + QStringLiteral(".pdf")).path()), data, folder + QLatin1Char('/') + data.reportNo + QStringLiteral(".pdf"), look,
                                                      false, std::nullopt, QTimeZone::utc());
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed filing is
        // recorded here and the test goes on with an empty path.
        EXPECT_TRUE(filed);
        return filed.value_or(QString());
    }
};

TEST_F(SessionReportFiling, nothingToGatherWritesNothing)
{
    EXPECT_TRUE(writeSessionReport({}, sessionDay, QTimeZone::utc()).empty());
    // A run without papers names no folder to write into, so it ends like an empty list.
    EXPECT_TRUE(writeSessionReport({run(QStringLiteral("A001"), RunVerdict::safeToFormat, 6, 6)}, sessionDay, QTimeZone::utc()).empty());
}

TEST_F(SessionReportFiling, eachDriveListsItsOwnCardsOnceAndCountsTheMissingOne)
{
    SKIP_WITHOUT_POPPLER();
    // A001 and A002 are on both drives; A003's paper is on drive A only.
    // A002 also has a second paper (a proof sheet) beside its report.
    const QString a1 = paper(driveA, QStringLiteral("A001")), b1 = paper(driveB, QStringLiteral("A001"));
    const QString a2 = paper(driveA, QStringLiteral("A002")), b2 = paper(driveB, QStringLiteral("A002"));
    const QString a2sheet = paper(driveA, QStringLiteral("A002-SHEET"));
    const QString a3 = paper(driveA, QStringLiteral("A003"));
    const std::vector<SessionRun> runs = {run(QStringLiteral("A001"), RunVerdict::safeToFormat, 6, 6, {a1, b1}),
                                          run(QStringLiteral("A002"), RunVerdict::safeToFormat, 6, 6, {a2, a2sheet, b2}),
                                          run(QStringLiteral("A003"), RunVerdict::safeToFormat, 6, 6, {a3})};
    const auto written = writeSessionReport(runs, sessionDay, QTimeZone::utc());
    ASSERT_EQ(written.size(), 2u);
    // Drive A comes first, as its paper a1 stands before b1 in the first run. Sorting by name
    // would put LACIE BACKUP ahead.
    EXPECT_EQ(written[0], driveA + QStringLiteral("/TP-250314-SESSION.pdf"));
    EXPECT_EQ(written[1], driveB + QStringLiteral("/TP-250314-SESSION.pdf"));
    samples::keep(written[0], QStringLiteral("session-drive-a.pdf"));
    samples::keep(written[1], QStringLiteral("session-drive-b.pdf"));

    // Drive A: one cover page and four papers of one page each; every card
    // listed once and all three verified.
    EXPECT_EQ(PdfBook::pageCount(written[0]), 1 + 4);
    // Collapsing line breaks lets a headline that wraps on the page match as one string.
    const QString coverA = poppler::text(written[0], 1).simplified();
    EXPECT_TRUE(coverA.contains(QStringLiteral("3 CARDS · 18 FILES · 37.5 GB · EVERY CARD VERIFIED"))) << coverA.toStdString();
    // A002 has two papers on this drive and still gets a single line.
    EXPECT_EQ(occurrences(coverA, QStringLiteral("A002")), 1) << coverA.toStdString();
    EXPECT_EQ(poppler::info(written[0], QStringLiteral("Title")), QStringLiteral("Tolvane Session Report"));
    EXPECT_EQ(poppler::info(written[0], QStringLiteral("Author")), QStringLiteral("Tolvane · Orvex Software Labs"));
    const QImage page = poppler::page(written[0], 1, samples::path(QStringLiteral("session-drive-a-1.png")));
    ASSERT_FALSE(page.isNull());

    // Drive B never hides the card it lacks.
    EXPECT_EQ(PdfBook::pageCount(written[1]), 1 + 2);
    // Totals are per drive: two cards of 6 files and 12.5 GB make 12 and 25. The absent A003 shows
    // up as a count and not by name.
    const QString coverB = poppler::text(written[1], 1).simplified();
    EXPECT_TRUE(coverB.contains(QStringLiteral("2 CARDS · 12 FILES · 25 GB · EVERY CARD HERE VERIFIED · 1 CARD'S REPORT NOT ON THIS DRIVE")))
        << coverB.toStdString();
    EXPECT_FALSE(coverB.contains(QStringLiteral("A003")));
    poppler::page(written[1], 1, samples::path(QStringLiteral("session-drive-b-1.png")));
    // The papers start right after the one-page cover, with A001 first.
    EXPECT_TRUE(poppler::text(written[1], 2).contains(QStringLiteral("TP-250314-A-A001")));

    // The same session saved again lands beside the first; no temporary is left.
    const auto again = writeSessionReport(runs, sessionDay, QTimeZone::utc());
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0], driveA + QStringLiteral("/TP-250314-SESSION 2.pdf"));
    // Hidden is in the filter because a leftover whose name starts with a dot would otherwise go
    // unseen.
    for (const QString& folder : {driveA, driveB})
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            EXPECT_FALSE(name.endsWith(QStringLiteral(".tmp"))) << name.toStdString();
}

TEST_F(SessionReportFiling, aDamagedCardPaperKeepsItsLineAndLeavesItsPagesOut)
{
    SKIP_WITHOUT_POPPLER();
    const QString a1 = paper(driveA, QStringLiteral("A001"));
    const QString a2 = paper(driveA, QStringLiteral("A002"));
    QFile damaged(a2);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    // Cutting to 200 bytes keeps the start of the PDF but drops the cross-reference data at its
    // end, so the file exists under its name but cannot be read as a book.
    damaged.resize(200);
    damaged.close();
    const auto written = writeSessionReport({run(QStringLiteral("A001"), RunVerdict::safeToFormat, 6, 6, {a1}),
                                             run(QStringLiteral("A002"), RunVerdict::safeToFormat, 6, 6, {a2})},
                                            sessionDay, QTimeZone::utc());
    ASSERT_EQ(written.size(), 1u);
    // One cover page plus the single page of A001; the damaged paper adds none.
    EXPECT_EQ(PdfBook::pageCount(written[0]), 2);
    EXPECT_TRUE(poppler::text(written[0], 1).contains(QStringLiteral("A002")));
}
