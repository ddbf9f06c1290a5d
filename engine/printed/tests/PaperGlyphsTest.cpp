#include "SeatedDestination.h"

#include <QFileInfo>
#include "printed/PaperFonts.h"
#include "printed/VerificationReportPdf.h"

#include "Poppler.h"
#include "Samples.h"

#include "ReportFixtures.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Every character of a paper is drawn from a face the application ships, so
// a PDF is the same on every machine; a character none of them has is
// printed as its code point and stays findable in the PDF's text.
using namespace tolvane;

namespace {

QString q(const char16_t* text) { return QString::fromUtf16(text); }

// 96 characters in one word, as a scheme with every pill on makes them.
const QString longName = QStringLiteral(
    "A001C004_250314_R1AB_ACME_Pictures_Nightfall_SecondUnit_NightExterior_HarborPier_Take07_CamB.mxf");

} // namespace

TEST(PaperGlyphs, CharactersNoShippedFaceHasAreWrittenAsCodePoints)
{
    ASSERT_TRUE(PaperFonts::ready());
    EXPECT_EQ(PaperFonts::fallbackFamily(), QStringLiteral("Tolvane Paper Sans"));
    const QFont words = PaperFonts::archivo(PaperFonts::Weight::regular, 7);
    const QFont mono = PaperFonts::plexMono(7);
    const struct {
        const char16_t* given;
        const char16_t* printed;
    } rows[] = {
        {u"A001C003.MOV", u"A001C003.MOV"},
        {u"Café → Ωmega", u"Café → Ωmega"},        // Archivo's own, or the fallback's
        {u"★ Жук ✓", u"★ Жук ✓"},                  // the fallback face draws these
        {u"take \U0001F3AC.mov", u"take U+1F3AC.mov"}, // an emoji: no shipped face has one
        {u"中文", u"U+4E2DU+6587"},
        {u"a\u0001b", u"aU+0001b"},                 // a control character in a name
        {u"two\nlines", u"two\nlines"},
    };
    for (const auto& row : rows) {
        const QString given = q(row.given);
        const QString printed = PaperFonts::printable(given, words);
        EXPECT_EQ(printed.toStdString(), q(row.printed).toStdString()) << given.toStdString();
        // Printing what is printed changes nothing more.
        EXPECT_EQ(PaperFonts::printable(printed, words), printed);
        EXPECT_EQ(PaperFonts::printable(given, mono), printed) << "Plex Mono falls back the same way";
    }
}

TEST(PaperGlyphs, AReportOfAnEmojiNameAndALongNameUsesOnlyTheShippedFaces)
{
    SKIP_WITHOUT_POPPLER();
    ReportData data = fixtures::cleanRun();
    data.files[0].original = q(u"A001/A001C003 \U0001F3AC★.mxf");
    data.files[0].savedAs = q(u"A001C003 \U0001F3AC★.mxf");
    data.files[2].original = QStringLiteral("A001/A001C004_250314_R1AB.mxf");
    data.files[2].savedAs = longName;
    ReportLook look;
    look.theme.paper = ReportTheme::Paper::white;
    look.theme.classicPrint = true;

    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("Reports")));
    const auto pdf = writeVerificationReportPDF(fixtures::seatedAt(QFileInfo(dir.filePath(QStringLiteral("Reports/") + data.reportNo + QStringLiteral(".pdf"))).path()), data, dir.filePath(QStringLiteral("Reports/") + data.reportNo + QStringLiteral(".pdf")),
                                                look, true, std::nullopt, QTimeZone::utc());
    ASSERT_TRUE(pdf);
    samples::keep(*pdf, QStringLiteral("report-pdf-emoji.pdf"));

    // Every face in the file is one the application ships, embedded.
    const QStringList fontLines = poppler::fonts(*pdf).split(u'\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(fontLines.isEmpty());
    const QRegularExpression shipped(QStringLiteral(
        R"(^[A-Z]{6}\+(Archivo-(Thin|Light|Regular|Italic|Medium|SemiBold|Bold)|IBMPlexMono-(Regular|Medium)|TolvanePaperSans)\s.*\byes\s+yes\s+yes\s)"));
    QStringList faces;
    for (const QString& line : fontLines) {
        EXPECT_TRUE(shipped.match(line).hasMatch()) << "a face the application does not ship, or not embedded:\n"
                                                    << line.toStdString();
        faces << line.section(u'+', 1).section(u' ', 0, 0);
    }
    EXPECT_TRUE(faces.contains(QStringLiteral("TolvanePaperSans"))) << "the star is drawn by the fallback face";

    // The emoji is printed as its code point, beside the star that is drawn.
    const QString text = poppler::text(*pdf);
    EXPECT_TRUE(text.contains(q(u"A001C003 U+1F3AC★.mxf"))) << text.toStdString();
    EXPECT_FALSE(text.contains(q(u"\U0001F3AC")));

    // The long name is cut to its column, keeping its head and its tail.
    EXPECT_TRUE(text.contains(QStringLiteral("A001C004_250314"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Take07_CamB.mxf")) || text.contains(QStringLiteral("CamB.mxf")));
    const QString boxes = poppler::run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), *pdf, QStringLiteral("-")});
    const QRegularExpression word(QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)")re"));
    int words = 0;
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const auto m = it.next();
        ++words;
        EXPECT_GE(m.captured(1).toDouble(), 44 - 1);
        EXPECT_LE(m.captured(2).toDouble(), 612 - 44 + 1) << "a word runs past the right margin";
    }
    EXPECT_GT(words, 50);

    const QImage page = poppler::page(*pdf, 1, samples::path(QStringLiteral("report-pdf-emoji.png")), 110);
    EXPECT_FALSE(page.isNull());
}
