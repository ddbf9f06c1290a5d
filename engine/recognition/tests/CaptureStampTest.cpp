/*
 * Checks how capture sources map to their stored words and back, and when two capture stamps count
 * as equal. The words differ from the enum names in places, so the tests run both directions and
 * refuse the enum spellings.
 */
#include "recognition/CaptureStamp.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(CaptureSourceTest, RawWordsAreExactAndCaseSensitive)
{
    const std::pair<const char*, CaptureSource> words[] = {{"EXIF", CaptureSource::exif},
                                                           {"clip XML", CaptureSource::clipXML},
                                                           {"container", CaptureSource::container},
                                                           {"BWF", CaptureSource::bext},
                                                           {"file time", CaptureSource::fileTime}};
    for (const auto& [word, source] : words) {
        EXPECT_EQ(CaptureSources::fromRaw(QString::fromUtf8(word)), source) << word;
        EXPECT_EQ(CaptureSources::raw(source), QString::fromUtf8(word));
    }
    // "clipXML" and "bext" are enum names, not stored words; the stored forms are "clip XML" and
    // "BWF".
    for (const char* bad : {"exif", "clipXML", "", "bext", "File time"})
        EXPECT_FALSE(CaptureSources::fromRaw(QString::fromUtf8(bad))) << bad;
    EXPECT_FALSE(CaptureSources::decode(QStringLiteral("exif")).has_value());
    EXPECT_EQ(CaptureSources::decode(QStringLiteral("BWF")), CaptureSource::bext);
}

TEST(CaptureStampTest, EqualityTakesTheZoneIntoAccount)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1704430215, QTimeZone::utc());
    const CaptureStamp bare{when, CaptureSource::exif, std::nullopt};
    const CaptureStamp zoned{when, CaptureSource::exif, QTimeZone(9 * 3600)};
    EXPECT_NE(bare, zoned);
    // The same instant written in +01:00 still compares equal, because QDateTime compares moments:
    // 04:50:15 UTC is 05:50:15 there. The separate zone field is what sets bare and zoned apart.
    EXPECT_EQ(zoned, (CaptureStamp{when.toTimeZone(QTimeZone(3600)), CaptureSource::exif, QTimeZone(9 * 3600)}));
    EXPECT_NE(bare, (CaptureStamp{when, CaptureSource::clipXML, std::nullopt}));
}

TEST(CaptureSourceTest, TallyKeysCountBwfUnderBext)
{
    // The word "BWF" decodes to the bext key, so both increments land in one entry. With a single
    // key in the hash, keys().first() is well defined despite the unordered container.
    QHash<CaptureSource, int> tally;
    tally[*CaptureSources::fromRaw(QStringLiteral("BWF"))] += 1;
    tally[CaptureSource::bext] += 1;
    EXPECT_EQ(tally.value(CaptureSource::bext), 2);
    EXPECT_EQ(CaptureSources::raw(tally.keys().first()), QStringLiteral("BWF"));
}
