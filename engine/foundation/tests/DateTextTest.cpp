/*
 * Checks the conversion between QDateTime and text in both directions: the fixed ISO 8601 form in
 * UTC, and free patterns read or written in a given time zone. Expected moments are built in UTC
 * by one helper, so the results do not depend on the time zone of the machine. Tables of malformed
 * texts make sure that parsing answers with no value instead of a guess.
 */
#include "foundation/DateText.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}
} // namespace

TEST(DateText, Iso8601Writes20CharactersInUtc)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    // Berlin is one hour ahead of UTC on this date, so 10:26 becomes 09:26. The 999 milliseconds
    // are dropped, not rounded up to second 54.
    const QDateTime local(QDate(2025, 3, 14), QTime(10, 26, 53, 999), berlin);
    EXPECT_EQ(DateText::iso8601(local), QStringLiteral("2025-03-14T09:26:53Z"));
    // Year 5 is padded to four digits, which keeps the text at 20 characters.
    EXPECT_EQ(DateText::iso8601(utc(5, 1, 2, 3, 4, 5)), QStringLiteral("0005-01-02T03:04:05Z"));
    EXPECT_EQ(DateText::iso8601Now().size(), 20);
    EXPECT_TRUE(DateText::iso8601(QDateTime()).isEmpty());
}

TEST(DateText, ParseIso8601Table)
{
    // Offsets are subtracted to reach UTC: 04:56:53 at -0430 is 09:26:53, and 23:30 at -01:00 on
    // 31 December is 00:30 on 1 January of the next year. A fraction of .5 means 500 ms, not 5.
    const std::pair<const char*, QDateTime> good[] = {
        {"2025-03-14T09:26:53Z", utc(2025, 3, 14, 9, 26, 53)},
        {"2025-03-14T10:26:53.250+01:00", utc(2025, 3, 14, 9, 26, 53, 250)},
        {"2025-03-14T04:56:53-0430", utc(2025, 3, 14, 9, 26, 53)},
        {"2025-03-14T09:26:53.5Z", utc(2025, 3, 14, 9, 26, 53, 500)},
        {"2024-12-31T23:30:00-01:00", utc(2025, 1, 1, 0, 30, 0)},
    };
    for (const auto& [text, expected] : good) {
        const std::optional<QDateTime> parsed = DateText::parseIso8601(QString::fromUtf8(text));
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(*parsed, expected) << text;
        // QDateTime equality compares moments, so a result in another time spec would pass the
        // line above; this one catches it.
        EXPECT_EQ(parsed->timeSpec(), Qt::UTC) << text;
    }
    // Refused are a missing time, a space for the "T", 30 February, hour 24, a missing zone,
    // trailing text and an offset of 25 hours.
    for (const char* bad : {"", "2025-03-14", "2025-03-14 09:26:53Z", "2025-02-30T09:26:53Z", "2025-03-14T24:00:00Z",
                            "2025-03-14T09:26:53", "2025-03-14T09:26:53Zjunk", "2025-03-14T09:26:53+25:00"})
        EXPECT_FALSE(DateText::parseIso8601(QString::fromUtf8(bad)).has_value()) << bad;
}

TEST(DateText, PatternsInAZone)
{
    const QTimeZone la("America/Los_Angeles");
    ASSERT_TRUE(la.isValid());
    // The same UTC clock time on either side of daylight saving: Los Angeles is 7 hours behind in
    // July (12:05, PDT) and 8 in January (11:05, PST).
    const QDateTime summer = utc(2025, 7, 4, 19, 5, 9);
    const QDateTime winter = utc(2025, 1, 4, 19, 5, 9);
    EXPECT_EQ(DateText::format(summer, QStringLiteral("yyyy-MM-dd HH:mm:ss zzz"), la),
              QStringLiteral("2025-07-04 12:05:09 PDT"));
    EXPECT_EQ(DateText::format(winter, QStringLiteral("yyyy-MM-dd HH:mm:ss zzz"), la),
              QStringLiteral("2025-01-04 11:05:09 PST"));
    EXPECT_EQ(DateText::format(summer, QStringLiteral("yyMMdd-HHmmss"), la), QStringLiteral("250704-120509"));
    EXPECT_EQ(DateText::format(summer, QStringLiteral("MMM d"), la), QStringLiteral("Jul 4"));
    // The hour after noon is written as 12, not 0.
    EXPECT_EQ(DateText::format(summer, QStringLiteral("h:mm a"), la), QStringLiteral("12:05 PM"));
    // With no zone given the text is in UTC, hence 19:05:09.
    EXPECT_EQ(DateText::format(summer, QStringLiteral("yyyy-MM-dd_HHmmss")), QStringLiteral("2025-07-04_190509"));
    EXPECT_EQ(DateText::format(summer, QStringLiteral("yyyy-MM-dd HH:mm:ss zzz"), QTimeZone(2 * 3600)),
              QStringLiteral("2025-07-04 21:05:09 GMT+2"));
}

TEST(DateText, RoundTripsInNonUtcZones)
{
    const QString pattern = QStringLiteral("yyyy-MM-dd HH:mm:ss zzz");
    // Covers a zone with daylight saving, one with a half-hour offset, a fixed offset and UTC
    // itself.
    const QTimeZone zones[] = {QTimeZone("America/Los_Angeles"), QTimeZone("Asia/Kolkata"), QTimeZone(-9 * 3600),
                               QTimeZone::utc()};
    // Midnight UTC on the leap day is still 28 February in Los Angeles and at -9 hours, so the
    // date has to shift along with the time.
    const QDateTime moments[] = {utc(2025, 7, 4, 19, 5, 9), utc(2025, 1, 4, 19, 5, 9), utc(2000, 2, 29, 0, 0, 0)};
    for (const QTimeZone& zone : zones) {
        ASSERT_TRUE(zone.isValid());
        for (const QDateTime& moment : moments) {
            const QString text = DateText::format(moment, pattern, zone);
            const std::optional<QDateTime> back = DateText::parse(text, pattern, zone);
            ASSERT_TRUE(back.has_value()) << text.toStdString();
            EXPECT_EQ(*back, moment) << text.toStdString();
            // Read in another zone, a text that names its zone still means the same moment.
            EXPECT_EQ(DateText::parse(text, pattern, QTimeZone::utc()), moment) << text.toStdString();
        }
    }
    // Without a zone in the text, the given zone decides.
    EXPECT_EQ(DateText::parse(QStringLiteral("250704-120509"), QStringLiteral("yyMMdd-HHmmss"),
                              QTimeZone("America/Los_Angeles")),
              utc(2025, 7, 4, 19, 5, 9));
}

TEST(DateText, ParseRefusesOtherShapes)
{
    const QString pattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The whole text must match the pattern: a date alone, trailing words and month 13 each give
    // no value.
    for (const char* bad : {"", "2025-07-04", "2025-07-04 12:05:09 trailing", "2025-13-04 12:05:09", "yesterday"})
        EXPECT_FALSE(DateText::parse(QString::fromUtf8(bad), pattern).has_value()) << bad;
}
