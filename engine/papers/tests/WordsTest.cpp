/*
 * Pins the exact words that papers and readouts show: sizes, report numbers, dates, machine and
 * version lines, and run verdicts. Most tests feed fixed values to static functions and compare
 * whole strings, so a change of one character or of a rounding step fails here. Times are built in
 * UTC and the zone is passed in, which keeps the results independent of the machine's clock and
 * zone. The version checks are the exception to this statelessness: they set HostInfo's info
 * dictionary, which later calls read, and empty it again at the end.
 */
#include "papers/HostInfo.h"
#include "papers/ReportHeader.h"
#include "papers/RunVerdictWords.h"
#include "papers/SizeText.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tolvane;

TEST(SizeText, WordsEveryByteCountTheSameWay)
{
    // The rows sit on the edges of the rounding. Units are decimal and halves go up, so 1499 is 1
    // KB and 1500 is 2 KB, while any positive count below that still shows 1 KB and negatives show
    // 0. The unit is chosen after rounding: 999'500 would read 1000 KB and so becomes 1 MB. From
    // GB on there is one decimal, dropped when it is zero: 999'949'000'000 gives 999.9 GB, but
    // 999'960'000'000 rounds to 1000.0 and becomes 1 TB.
    const std::vector<std::pair<qint64, const char*>> table = {
        {-5, "0 KB"},
        {0, "0 KB"},
        {1, "1 KB"},
        {400, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},
        {12'345'678, "12 MB"},
        {999'499'999, "999 MB"},
        {999'500'000, "1 GB"},
        {1'250'000'000, "1.3 GB"},
        {64'000'000'000, "64 GB"},
        {999'949'000'000, "999.9 GB"},
        {999'960'000'000, "1 TB"},
        {2'345'000'000'000, "2.3 TB"},
        {std::numeric_limits<qint64>::max(), "9223372 TB"},
    };
    for (const auto& [bytes, words] : table) {
        EXPECT_EQ(SizeText::text(bytes).toStdString(), words) << bytes;
        // The overload that takes a caller's buffer must give the same words. The buffer is
        // declared first so that it is still alive when the result is turned into a QString.
        SizeText::Buffer buffer;
        EXPECT_EQ(SizeText::text(bytes, buffer).toString().toStdString(), words) << bytes;
    }
}

TEST(SizeText, GigabytesAndUsage)
{
    EXPECT_EQ(SizeText::text(1.25).toStdString(), "1.3 GB");
    // The floating-point overload takes gigabytes: 0.0000004 GB is 400 bytes, which shows as 1 KB
    // like the same count in the table above.
    EXPECT_EQ(SizeText::text(0.0000004).toStdString(), "1 KB");
    // Both figures share one unit, written once at the end. Here 0.25 and 0.5 GB become 250 and
    // 500 MB.
    EXPECT_EQ(SizeText::usage(0.25, 0.5).toStdString(), "250 OF 500 MB");
    // Unlike text(), usage keeps a zero decimal in GB and TB, so 64 stays "64.0".
    EXPECT_EQ(SizeText::usage(12.34, 64.0).toStdString(), "12.3 OF 64.0 GB");
    // A used figure above the total is cut down to the total, and the negative pair below comes
    // out as zero.
    EXPECT_EQ(SizeText::usage(90.0, 50.0).toStdString(), "50.0 OF 50.0 GB");
    EXPECT_EQ(SizeText::usage(1500.0, 4000.0).toStdString(), "1.5 OF 4.0 TB");
    EXPECT_EQ(SizeText::usage(-3.0, -1.0).toStdString(), "0 OF 0 MB");
}

TEST(ReportHeader, ReportNumberMakesCardNamesSafeForFileNames)
{
    const QTimeZone berlin("Europe/Berlin");
    // 23:30 UTC on the 14th is already the 15th in Berlin.
    const QDateTime late(QDate(2025, 3, 14), QTime(23, 30), QTimeZone::utc());
    // The slash and the colon turn into hyphens, while the space, the dot and the card's own
    // hyphen stay. The letter is put in upper case.
    EXPECT_EQ(ReportHeader::reportNumber(QStringLiteral("A001/B:C d.e-f"), QStringLiteral("a"), late, berlin)
                  .toStdString(),
              "TP-250315-A-A001-B-C d.e-f");
    // With no letter its hyphen goes too; with no card name, as in the next check, the hyphen
    // before the name remains.
    EXPECT_EQ(ReportHeader::reportNumber(QStringLiteral("Ünïcode"), QString(), late, QTimeZone::utc()).toStdString(),
              "TP-250314-Ünïcode");
    EXPECT_EQ(ReportHeader::reportNumber(QString(), QStringLiteral("b"), late, QTimeZone::utc()).toStdString(),
              "TP-250314-B-");
}

// A run's papers are numbered by the day it finished; a job taken up from a
// stopped run's papers by the day that job began, as its stamp tells it,
// unless the stamp tells no day or one after the finish.
TEST(ReportHeader, APapersNumberIsOfTheDayItsJobBeganWhenItWasTakenUp)
{
    const QDateTime finished(QDate(2025, 3, 15), QTime(9, 0), QTimeZone::utc());
    // An empty stamp, one that can't be read as a time and one from the 16th all fall back to the
    // finish on the 15th. The stamp of the 14th is the row where the job's beginning changes the
    // number.
    const struct {
        const char* stamp;
        const char* number;
    } cases[] = {
        {"", "TP-250315-B-A001"},
        {"2025-03-14 23:50:00 UTC", "TP-250314-B-A001"},
        {"2025-03-15 08:00:00 UTC", "TP-250315-B-A001"},
        {"2025-03-16 08:00:00 UTC", "TP-250315-B-A001"},
        {"the day before", "TP-250315-B-A001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReportHeader::reportNumber(QStringLiteral("A001"), QStringLiteral("B"),
                                             ReportHeader::numberedOn(QString::fromUtf8(c.stamp), finished,
                                                                      QTimeZone::utc()),
                                             QTimeZone::utc())
                      .toStdString(),
                  c.number)
            << c.stamp;
}

TEST(ReportHeader, EveryNumberMadeIsReadBackAsOneAndNamesAFile)
{
    const QDateTime at(QDate(2025, 3, 14), QTime(9, 0), QTimeZone::utc());
    // With the ten characters of "TP-250314-" this makes 199, which must pass uncut, as the
    // comparison further down checks.
    const QString longName(189, u'W');
    // 300 of these letters take 600 bytes in UTF-8, so the name has to be shortened, and the limit
    // counts bytes rather than characters.
    const QString longerStill = QString(300, u'é') + QStringLiteral("😀");
    for (const QString& card : {QStringLiteral("A\\B"), longName, longerStill, QStringLiteral("line\nbreak\tTab"),
                                QStringLiteral("😀😀 card")}) {
        SCOPED_TRACE(card.left(20).toStdString());
        const QString number = ReportHeader::reportNumber(card, QStringLiteral("a"), at, QTimeZone::utc());
        EXPECT_TRUE(ReportHeader::isReportNumber(number)) << number.toStdString();
        // The longest paper name still fits one file name.
        EXPECT_LE((number + QStringLiteral(" Receipt.txt")).toUtf8().size(), 251);
        // The emoji are surrogate pairs in UTF-16; a cut through the middle of one would leave a
        // lone half and fail here.
        EXPECT_TRUE(number.isValidUtf16());
    }
    EXPECT_TRUE(ReportHeader::reportNumber(QStringLiteral("A\\B"), {}, at, QTimeZone::utc()).endsWith(QStringLiteral("A\\B")));
    EXPECT_EQ(ReportHeader::reportNumber(longName, {}, at, QTimeZone::utc()), QStringLiteral("TP-250314-") + longName);
    // These must be refused for a date of four digits, a slash in the name, a wrong prefix, and a
    // length of 250 characters.
    for (const QString& stranger : {QStringLiteral("TP-2503-A"), QStringLiteral("TP-250314-a/b"), QStringLiteral("X-250314-A"),
                                    QStringLiteral("TP-250314-") + QString(240, u'x')})
        EXPECT_FALSE(ReportHeader::isReportNumber(stranger)) << stranger.left(30).toStdString();
}

TEST(ReportHeader, DateMachineAndVersionLines)
{
    const QDateTime morning(QDate(2025, 3, 14), QTime(9, 26, 53), QTimeZone::utc());
    // The 53 seconds are dropped, not rounded up to 9:27, and the hour has no leading zero.
    EXPECT_EQ(ReportHeader::dateText(morning, QTimeZone::utc()).toStdString(), "2025-03-14 at 9:26 AM");
    EXPECT_EQ(ReportHeader::dateText(morning.addSecs(4 * 3600), QTimeZone::utc()).toStdString(),
              "2025-03-14 at 1:26 PM");
    EXPECT_EQ(ReportHeader::machineLine(QStringLiteral("Edit Bay"), QStringLiteral("ABC")).toStdString(),
              "Edit Bay · ABC");
    // The separator appears only between two non-empty parts.
    EXPECT_EQ(ReportHeader::machineLine(QString(), QStringLiteral("ABC")).toStdString(), "ABC");
    EXPECT_EQ(ReportHeader::machineLine(QStringLiteral("Bay"), QString()).toStdString(), "Bay");
    EXPECT_EQ(ReportHeader::machineLine(QString(), QString()).toStdString(), "");

    HostInfo::setInfoDictionary({});
    EXPECT_EQ(ReportHeader::appVersionText().toStdString(), "v1.0 · b?");
    EXPECT_EQ(HostInfo::appVersion().toStdString(), "—");
    EXPECT_EQ(HostInfo::appBuild().toStdString(), "—");
    HostInfo::setInfoDictionary({{QStringLiteral("CFBundleShortVersionString"), 3},
                                 {QStringLiteral("CFBundleVersion"), QStringLiteral("412")},
                                 {QStringLiteral("TPBuildStamp"), QString()}});
    EXPECT_EQ(HostInfo::appVersion().toStdString(), "—"); // a number is not a version text
    EXPECT_EQ(HostInfo::appBuild().toStdString(), "412");
    // A stamp that is present but empty comes back empty; with no entry at all, as checked at the
    // end, some text is given instead.
    EXPECT_EQ(HostInfo::buildStamp().toStdString(), "");
    EXPECT_EQ(ReportHeader::appVersionText().toStdString(), "v1.0 · b412");
    HostInfo::setInfoDictionary({});
    EXPECT_FALSE(HostInfo::buildStamp().isEmpty());
}

TEST(RunVerdictWords, HeadlinesAndDeckWords)
{
    struct Row {
        RunVerdict verdict;
        const char* headline;
        const char* deck;
    };
    // The two failing-card verdicts share one deck word, so just the headline tells a verified
    // copy from an incomplete one.
    const std::vector<Row> rows = {
        {RunVerdict::safeToFormat, "CARD SAFE TO FORMAT", "SAFE TO FORMAT"},
        {RunVerdict::cardMayBeFailing, "COPY VERIFIED — CARD MAY BE FAILING · KEEP THIS CARD",
         "KEEP CARD — CARD MAY BE FAILING"},
        {RunVerdict::formatNotRecognized, "COPY VERIFIED — FORMAT NOT RECOGNIZED · KEEP THIS CARD",
         "KEEP CARD — UNRECOGNIZED FORMAT"},
        {RunVerdict::clipWontPlay, "COPY VERIFIED — A CLIP WON'T PLAY · KEEP THIS CARD", "KEEP CARD — A CLIP WON'T PLAY"},
        {RunVerdict::driveFull, "INCOMPLETE · DRIVE FULL", "DRIVE FULL"},
        {RunVerdict::didNotVerify, "INCOMPLETE · DID NOT VERIFY", "CHECK FLAGGED FILES"},
        {RunVerdict::cardFailingIncomplete, "INCOMPLETE · CARD MAY BE FAILING · KEEP THIS CARD",
         "KEEP CARD — CARD MAY BE FAILING"},
        {RunVerdict::verifiedCopy, "COPY VERIFIED", "COPY VERIFIED"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(RunVerdictWords::headline(row.verdict).toStdString(), row.headline);
        EXPECT_EQ(RunVerdictWords::deckWord(row.verdict).toStdString(), row.deck);
        // Safe to format is the one verdict in the table that depends on the second argument: 0 or
        // 1 lowers it to "CARD VERIFIED", while 2 gives the same words as leaving it out. The
        // other rows must read the same whatever the number.
        const bool safe = row.verdict == RunVerdict::safeToFormat;
        EXPECT_EQ(RunVerdictWords::headline(row.verdict, 1).toStdString(), safe ? "CARD VERIFIED" : row.headline);
        EXPECT_EQ(RunVerdictWords::deckWord(row.verdict, 0).toStdString(), safe ? "CARD VERIFIED" : row.deck);
        EXPECT_EQ(RunVerdictWords::headline(row.verdict, 2).toStdString(), row.headline);
        // Through a drive's software only a verified copy says so; a card kept
        // for another reason already says to keep it.
        const bool copy = row.verdict == RunVerdict::verifiedCopy;
        // The longer wording is exactly 52 characters, the limit checked at the end of this test,
        // so it has no room to grow.
        EXPECT_EQ(RunVerdictWords::headline(row.verdict, 2, true).toStdString(),
                  copy ? "COPY VERIFIED — CHECKED THROUGH THE DRIVE'S SOFTWARE" : row.headline);
        EXPECT_EQ(RunVerdictWords::headline(row.verdict, 2, false).toStdString(), row.headline);
    }
    // Within the deck's 52-character readout.
    EXPECT_LE(RunVerdictWords::headline(RunVerdict::verifiedCopy, 2, true).size(), 52);
}
