/*
 * Checks how a finished render becomes a filed PDF: its pages are counted, the count is compared
 * with the expected one, and the file then goes to a free name or is removed. The tests build PDFs
 * with a known number of pages, write them at the temporary path derived from the wanted name, and
 * afterwards look at the folder and the journal. The fixture points the support folder at a fresh
 * temporary directory for each test, so the journal that is read back belongs to that test.
 */
#include "PaperTestSupport.h"

#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"
#include "papers/PaperFiling.h"
#include "SeatedDestination.h"

using namespace tolvane;
using papertest::readBytes;
using papertest::writeBytes;

namespace {

// A small, well-formed PDF of the given number of blank pages.
QByteArray pdf(int pages)
{
    QByteArray body = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    const auto object = [&](const QByteArray& text) {
        // The offset is taken before the text is added, and the object's number is the count after
        // the push, so numbers start at 1 and follow the order of the xref table.
        offsets.push_back(body.size());
        body += QByteArray::number(qsizetype(offsets.size())) + " 0 obj\n" + text + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(3 + i) + " 0 R ";
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    for (int i = 0; i < pages; ++i)
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    const qsizetype xref = body.size();
    // Entry 0 of the table is the free one, hence the extra 1: two pages give 4 objects and a
    // table of 5 entries.
    body += "xref\n0 " + QByteArray::number(qsizetype(offsets.size()) + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype off : offsets)
        body += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    body += "trailer\n<< /Size " + QByteArray::number(qsizetype(offsets.size()) + 1) + " /Root 1 0 R >>\nstartxref\n"
            + QByteArray::number(xref) + "\n%%EOF\n";
    return body;
}

struct JournalFixture : ::testing::Test {
    QTemporaryDir support;
    QTemporaryDir dir;
    void SetUp() override { SupportFolder::setPath(support.path()); }
    void TearDown() override
    {
        // Drained while the path still points at this test's folder, so that waiting lines do not
        // meet the reset path.
        TPLog::drain();
        SupportFolder::setPath(QString());
    }
    QString journal()
    {
        TPLog::drain();
        return QString::fromUtf8(readBytes(TPLog::journalPath()));
    }
    QString in(const QString& name) { return dir.path() + QStringLiteral("/") + name; }
};

} // namespace

using PaperFiling = JournalFixture;

TEST_F(PaperFiling, CountsPages)
{
    writeBytes(in(QStringLiteral("three.pdf")), pdf(3));
    writeBytes(in(QStringLiteral("text.pdf")), "not a pdf");
    EXPECT_EQ(pdfPageCount(in(QStringLiteral("three.pdf"))), 3);
    EXPECT_EQ(pdfPageCount(in(QStringLiteral("text.pdf"))), 0);
    EXPECT_EQ(pdfPageCount(in(QStringLiteral("missing.pdf"))), 0);
}

TEST_F(PaperFiling, FilesARightRenderUnderAFreeName)
{
    const QString wanted = in(QStringLiteral("TP-250314-A001 Report.pdf"));
    writeBytes(wanted, "an earlier report");
    const QString temp = paperTempURL(wanted);
    writeBytes(temp, pdf(2));
    const auto filed = filePaperPDF(fixtures::seatedAt(dir.path()), temp, wanted, 2);
    ASSERT_TRUE(filed);
    EXPECT_EQ(*filed, in(QStringLiteral("TP-250314-A001 Report 2.pdf")));
    EXPECT_EQ(readBytes(wanted), QByteArray("an earlier report"));
    EXPECT_EQ(readBytes(*filed), pdf(2));
    EXPECT_FALSE(QFileInfo::exists(temp));
}

TEST_F(PaperFiling, AWrongRenderIsRemovedAndNamedInTheJournal)
{
    const QString wanted = in(QStringLiteral("TP-1 Report.pdf"));
    const QString temp = paperTempURL(wanted);
    writeBytes(temp, pdf(3));
    EXPECT_FALSE(filePaperPDF(fixtures::seatedAt(dir.path()), temp, wanted, 2));
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_FALSE(QFileInfo::exists(wanted));

    // Zero pages counted and zero expected do agree, yet the file must be refused: equal counts
    // alone are not enough.
    writeBytes(temp, "broken");
    EXPECT_FALSE(filePaperPDF(fixtures::seatedAt(dir.path()), temp, wanted, 0)); // a paper needs at least one page
    const QString lines = journal();
    EXPECT_TRUE(lines.contains(QStringLiteral("PAPER · TP-1 Report.pdf not filed — the render came out 3 of 2 pages\n")))
        << lines.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("PAPER · TP-1 Report.pdf not filed — the render came out 0 of 0 pages\n")));
    // Hidden names are listed too, so a temporary file left behind would show up here.
    EXPECT_EQ(papertest::allNames(dir.path()), QStringList());
}
