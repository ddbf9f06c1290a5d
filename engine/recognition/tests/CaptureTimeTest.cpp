/*
 * Checks how a capture time is obtained from EXIF text, clip XML sidecars, container tags, the
 * bext chunk of wave files and, last, a supplied file time. The parser tests work on text or bytes
 * in memory; the fixture tests write real files and go through the stamp functions. Those
 * functions share a process-wide cache, which the fixture clears before each test. Times without
 * an offset are read in the machine's zone, so the expected values are computed for Asia/Kolkata
 * or under a zone that the test sets itself.
 */
#include "recognition/CaptureTime.h"

#include "CardFixtures.h"
#include "MachineZone.h"
#include "recognition/FFmpegTools.h"

#include <QFile>

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
namespace fx = tolvane::fixtures;

namespace {

QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toUTC(); }

// The machine zone of these tests is Asia/Kolkata (+05:30).
QDateTime kolkata(const char* wallClock)
{
    // Only the date and time parts of this parse are used. They are attached to the named zone
    // below, so 14:30:15 becomes 09:00:15 UTC.
    const QDateTime local = QDateTime::fromString(QString::fromLatin1(wallClock), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QDateTime(local.date(), local.time(), QTimeZone("Asia/Kolkata")).toUTC();
}

class CaptureTimeFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The cache is static and outlives a test, so an earlier answer could otherwise stand in
        // for a read.
        CaptureTime::clearCache();
    }
    QString path(const QString& rel) const { return dir.filePath(rel); }
    QTemporaryDir dir;
};

} // namespace

// An offset needs a sign, two hour digits and two minute digits, with or without the colon; "Z"
// stands for zero. "+9", "+09" and "+530" give no zone instead of a guess. "+05:30" is 5 * 3600 +
// 1800 = 19800 seconds.
TEST(CaptureTimeZones, OffsetsGiveFixedZonesOrNothing)
{
    struct Case {
        const char* text;
        std::optional<int> seconds;
    } cases[] = {{"Z", 0},          {"-08:00", -8 * 3600}, {"-0800", -8 * 3600}, {"+05:30", 5 * 3600 + 1800},
                 {"+9", std::nullopt}, {"+09", std::nullopt}, {"", std::nullopt}, {"+530", std::nullopt}};
    for (const auto& c : cases) {
        auto zone = CaptureTime::zoneFromOffset(QString::fromLatin1(c.text));
        // This has to be fatal: once it passes, a present zone means the expected seconds are
        // present too, so the dereference below is valid.
        ASSERT_EQ(zone.has_value(), c.seconds.has_value()) << c.text;
        if (zone) {
            // A fixed-offset zone has the same offset at any date, so the current time will do as
            // the argument.
            EXPECT_EQ(zone->offsetFromUtc(QDateTime::currentDateTimeUtc()), *c.seconds) << c.text;
        }
    }
}

TEST(CaptureTimeExif, OffsetAndSubsecondsGiveTheInstant)
{
    // The subsecond text is a decimal fraction, so "45" means .45 s, or 450 ms, not 45 ms. With
    // +09:00, 10:20:30 becomes 01:20:30 UTC.
    auto date = CaptureTime::parseExifDate(QStringLiteral("2024:01:05 10:20:30"), QStringLiteral("45"),
                                           QStringLiteral("+09:00"));
    ASSERT_TRUE(date);
    EXPECT_EQ(*date, utc("2024-01-05T01:20:30.450Z"));
    // Without an offset the text is wall-clock time of this machine.
    EXPECT_EQ(CaptureTime::parseExifDate(QStringLiteral("2024:01:05 10:20:30 extra")), kolkata("2024-01-05 10:20:30"));
    // EXIF dates use colons; the dashed form is refused, while trailing text after a valid date,
    // as above, is ignored.
    EXPECT_FALSE(CaptureTime::parseExifDate(QStringLiteral("2024-01-05 10:20:30")));
}

TEST(CaptureTimeClipXml, CreationDateForms)
{
    const auto date = [](const char* xml) { return CaptureTime::clipXMLDate(QString::fromUtf8(xml)); };
    const auto zone = [](const char* xml) { return CaptureTime::clipXMLZone(QString::fromUtf8(xml)); };

    // The value may stand in an attribute or, as in the next case, between the tags. 14:30:15 less
    // nine hours is 05:30:15 UTC.
    const char* withOffset = "<CreationDate value=\"2024-01-05T14:30:15+09:00\"/>";
    EXPECT_EQ(date(withOffset), utc("2024-01-05T05:30:15Z"));
    EXPECT_EQ(zone(withOffset), QTimeZone(9 * 3600));

    const char* zulu = "<CreationDate>2024-01-05T05:30:15Z</CreationDate>";
    EXPECT_EQ(date(zulu), utc("2024-01-05T05:30:15Z"));
    // In clip XML a "Z" counts as a stated zone of offset zero. A container date ending in "Z"
    // gives no zone.
    EXPECT_EQ(zone(zulu), QTimeZone(0));

    const char* bare = "<CreationDate value=\"2024-01-05T14:30:15\"/>";
    EXPECT_EQ(date(bare), kolkata("2024-01-05 14:30:15"));
    // A bare time still yields a date through the machine's zone, but that zone is not reported as
    // the clip's own.
    EXPECT_FALSE(zone(bare));

    // A fraction and an offset: the text's own offset decides the instant,
    // not the zone this machine happens to be in.
    const char* fraction = "<CreationDate value=\"2024-01-05T14:30:15.250+09:00\"/>";
    EXPECT_EQ(date(fraction), utc("2024-01-05T05:30:15.250Z"));
    EXPECT_EQ(zone(fraction), QTimeZone(9 * 3600));

    // The date belongs to another element, 130 spaces past an empty CreationDate, and must not be
    // taken for the missing value.
    const std::string far = "<CreationDate/>" + std::string(130, ' ') + "<X value=\"2024-01-05T14:30:15Z\"/>";
    EXPECT_FALSE(date(far.c_str()));
    EXPECT_FALSE(date("<Duration value=\"2\"/>"));
}

// The instant and the zone are read separately. A "Z" date fixes the instant but says nothing of
// the zone, while "+0900" gives both. A fraction before the offset, as in "15.5-08:00", must not
// hide it.
TEST(CaptureTimeContainer, ZoneOnlyFromATrailingNumericOffset)
{
    EXPECT_EQ(CaptureTime::containerZone(QStringLiteral("2024-01-05T14:30:15+0900")), QTimeZone(9 * 3600));
    EXPECT_EQ(CaptureTime::containerZone(QStringLiteral("2024-01-05T14:30:15.5-08:00")), QTimeZone(-8 * 3600));
    EXPECT_FALSE(CaptureTime::containerZone(QStringLiteral("2024-01-05T05:30:15Z")));
    EXPECT_FALSE(CaptureTime::containerZone(std::nullopt));
    EXPECT_EQ(CaptureTime::parseContainerDate(QStringLiteral("2024-01-05T05:30:15.000000Z")), utc("2024-01-05T05:30:15Z"));
    EXPECT_EQ(CaptureTime::parseContainerDate(QStringLiteral("2024-01-05T14:30:15+0900")), utc("2024-01-05T05:30:15Z"));
}

TEST(CaptureTimeBext, HeadReaderKnowsOnlyRiff)
{
    fx::WaveSpec spec;
    // Eleven bytes plus the pad make twelve; a reader that moved on by eleven would take the pad
    // byte for the start of the next chunk id.
    spec.chunkBeforeBext = QByteArray(11, 'o'); // odd size: its pad byte must be skipped
    EXPECT_EQ(CaptureTime::bextDateFromHead(fx::waveBytes(spec)), kolkata("2024-01-05 14:30:15"));
    // Nothing but the form id changes here, so the refusal comes from that id and not from the
    // bext chunk.
    spec.form = "RF64";
    EXPECT_FALSE(CaptureTime::bextDateFromHead(fx::waveBytes(spec)));
    fx::WaveSpec after;
    // A bext chunk placed behind the audio data is not found by the head reader.
    after.bextAfterData = true;
    EXPECT_FALSE(CaptureTime::bextDateFromHead(fx::waveBytes(after)));
    fx::WaveSpec colons;
    // The wave date must use dashes, the reverse of the EXIF rule.
    colons.originationDate = "2024:01:05";
    EXPECT_FALSE(CaptureTime::bextDateFromHead(fx::waveBytes(colons)));
    // The RIFF header takes 12 bytes (id, size, form), so 11 bytes end one short of it.
    EXPECT_FALSE(CaptureTime::bextDateFromHead(fx::waveBytes().left(11)));
}

// 02:30 on 10 March 2024 never happened in New York (clocks went from 02:00
// to 03:00). A date that states its own offset is a real moment all the same,
// whatever zone the machine reading it is in.
TEST(CaptureTimeDaylightGap, StatedOffsetsSurviveTheMachinesGap)
{
    // This must stand before the table below, whose entries are parsed while the array is being
    // filled.
    testsupport::ScopedMachineZone newYork("America/New_York");
    // 02:30 on 10 March at +09:00 is 17:30 UTC on 9 March. Going through the machine's local time
    // on the way would hit the gap and lose or shift the moment.
    const QDateTime instant = utc("2024-03-09T17:30:00Z");
    const QDateTime withFraction = utc("2024-03-09T17:30:00.250Z");
    struct Case {
        const char* name;
        std::optional<QDateTime> got;
        QDateTime want;
    } cases[] = {
        {"exif", CaptureTime::parseExifDate(QStringLiteral("2024:03:10 02:30:00"), std::nullopt, QStringLiteral("+09:00")),
         instant},
        {"exif subseconds",
         CaptureTime::parseExifDate(QStringLiteral("2024:03:10 02:30:00"), QStringLiteral("25"), QStringLiteral("+09:00")),
         withFraction},
        {"clip xml", CaptureTime::clipXMLDate(QStringLiteral("<CreationDate value=\"2024-03-10T02:30:00+09:00\"/>")),
         instant},
        {"clip xml fraction",
         CaptureTime::clipXMLDate(QStringLiteral("<CreationDate value=\"2024-03-10T02:30:00.250+09:00\"/>")),
         withFraction},
        {"clip xml zulu", CaptureTime::clipXMLDate(QStringLiteral("<CreationDate>2024-03-10T02:30:00Z</CreationDate>")),
         utc("2024-03-10T02:30:00Z")},
        {"container", CaptureTime::parseContainerDate(QStringLiteral("2024-03-10T02:30:00+0900")), instant},
        {"container zulu", CaptureTime::parseContainerDate(QStringLiteral("2024-03-10T02:30:00.000000Z")),
         utc("2024-03-10T02:30:00Z")},
    };
    for (const auto& c : cases) {
        // Fatal, because the next line dereferences the result; the name tells which form failed.
        ASSERT_TRUE(c.got) << c.name;
        EXPECT_EQ(*c.got, c.want) << c.name;
    }
}

// The counterpart of the test above: with no readable offset the machine's zone decides. 03:30 at
// -04:00 is 07:30 UTC, for EXIF text and for the wave header alike.
TEST(CaptureTimeDaylightGap, WallClockWithoutOffsetIsReadInTheMachinesZone)
{
    testsupport::ScopedMachineZone newYork("America/New_York");
    // Just after the change the machine's zone is on daylight time (-04:00).
    EXPECT_EQ(CaptureTime::parseExifDate(QStringLiteral("2024:03:10 03:30:00")), utc("2024-03-10T07:30:00Z"));
    fx::WaveSpec wave;
    wave.originationDate = "2024-03-10";
    wave.originationTime = "03:30:00";
    EXPECT_EQ(CaptureTime::bextDateFromHead(fx::waveBytes(wave)), utc("2024-03-10T07:30:00Z"));
    // A time without an offset inside the gap names no moment of this zone.
    EXPECT_FALSE(CaptureTime::parseExifDate(QStringLiteral("2024:03:10 02:30:00")));
    // The same spec with just the time changed, so the refusal comes from the gap and not from the
    // chunk.
    wave.originationTime = "02:30:00";
    EXPECT_FALSE(CaptureTime::bextDateFromHead(fx::waveBytes(wave)));
    // An offset that cannot be read leaves the machine's zone in force.
    EXPECT_FALSE(CaptureTime::parseExifDate(QStringLiteral("2024:03:10 02:30:00"), std::nullopt, QStringLiteral("+9")));
}

// The limit is an upper bound: a 3-byte file asked for 10 bytes gives its 3. A zero limit, an
// empty file and a missing file give no value, so callers need not tell an empty result from a
// failed read.
TEST_F(CaptureTimeFiles, ReadHeadReadsRegularFilesOnly)
{
    ASSERT_TRUE(fx::writeFile(path("short.bin"), "abc"));
    ASSERT_TRUE(fx::writeFile(path("empty.bin"), QByteArray()));
    // Opening a FIFO for reading normally blocks until a writer appears. The .xml name makes it
    // look like a sidecar that detection might pick up.
    ASSERT_TRUE(fx::makeFifo(path("pipe.xml")));
    EXPECT_EQ(CaptureTime::readHead(path("short.bin"), 10), QByteArray("abc"));
    EXPECT_EQ(CaptureTime::readHead(path("short.bin"), 2), QByteArray("ab"));
    EXPECT_FALSE(CaptureTime::readHead(path("short.bin"), 0));
    EXPECT_FALSE(CaptureTime::readHead(path("empty.bin"), 10));
    EXPECT_FALSE(CaptureTime::readHead(path("missing.bin"), 10));
    EXPECT_FALSE(CaptureTime::readHead(path("pipe.xml"), 10)); // returns at once, never waits for a writer
}

TEST_F(CaptureTimeFiles, SidecarOrderAndStamp)
{
    ASSERT_TRUE(fx::writeFile(path("CLIP.MP4"), "m"));
    ASSERT_TRUE(fx::writeFile(path("CLIP.xml"), "<CreationDate value=\"2024-01-05T14:30:15+09:00\"/>"));
    auto stamp = CaptureTime::clipXMLStamp(path("CLIP.MP4"));
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->source, CaptureSource::clipXML);
    EXPECT_EQ(stamp->date, utc("2024-01-05T05:30:15Z"));
    // With both sidecars present, the M01 name wins over the plain stem. The changed answer on the
    // second call also shows that clipXMLStamp reads the disk again and does not go through the
    // stored stamps.
    ASSERT_TRUE(fx::writeFile(path("CLIPM01.XML"), "<CreationDate value=\"2023-06-01T08:00:00Z\"/>"));
    EXPECT_EQ(CaptureTime::clipXMLStamp(path("CLIP.MP4"))->date, utc("2023-06-01T08:00:00Z"));
    // Not UTF-8: skipped, the next candidate is read.
    ASSERT_TRUE(fx::writeFile(path("CLIPM01.XML"), QByteArray("<CreationDate value=\"\xff\xfe\"/>")));
    EXPECT_EQ(CaptureTime::clipXMLStamp(path("CLIP.MP4"))->date, utc("2024-01-05T05:30:15Z"));
    EXPECT_FALSE(CaptureTime::clipXMLStamp(path("OTHER.MP4")));
}

TEST_F(CaptureTimeFiles, StillAndMovieMetadata)
{
    if (!fx::haveMediaTools())
        GTEST_SKIP() << "ffmpeg, ffprobe and exiv2 are needed";
    fx::StillSpec still;
    still.dateTimeOriginal = QStringLiteral("2024:01:05 10:20:30");
    still.subsecTimeOriginal = QStringLiteral("45");
    still.offsetTimeOriginal = QStringLiteral("+09:00");
    ASSERT_TRUE(fx::makeStill(path("IMG_0001.JPG"), still));
    auto image = CaptureTime::stamp(path("IMG_0001.JPG"));
    ASSERT_TRUE(image);
    EXPECT_EQ(*image, (CaptureStamp{utc("2024-01-05T01:20:30.450Z"), CaptureSource::exif, QTimeZone(9 * 3600)}));
    // The camera's own zone is used for the text, giving 102030. In the machine's zone the same
    // instant would read 065030.
    EXPECT_EQ(CaptureTime::formatted(path("IMG_0001.JPG"), std::nullopt, QStringLiteral("HHmmss")), QStringLiteral("102030"));

    // With no original date, the digitized one is used. It carries no offset, so 08:00 is Kolkata
    // time.
    fx::StillSpec digitized;
    digitized.dateTimeDigitized = QStringLiteral("2024:02:01 08:00:00");
    ASSERT_TRUE(fx::makeStill(path("IMG_0002.JPG"), digitized));
    EXPECT_EQ(CaptureTime::readStamp(path("IMG_0002.JPG"))->date, kolkata("2024-02-01 08:00:00"));
    ASSERT_TRUE(fx::makeStill(path("IMG_0003.JPG"), {}));
    // readStamp reports no date when the metadata has none; the file time comes in through
    // stampOrFileTime.
    EXPECT_FALSE(CaptureTime::readStamp(path("IMG_0003.JPG")));

    fx::MovieSpec movie;
    movie.quicktimeCreationDate = QStringLiteral("2024-01-05T14:30:15+0900");
    ASSERT_TRUE(fx::makeMovie(path("A001.MOV"), movie));
    // stamp() never reads the container; readStamp() does.
    EXPECT_FALSE(CaptureTime::stamp(path("A001.MOV")));
    auto container = CaptureTime::readStamp(path("A001.MOV"));
    ASSERT_TRUE(container);
    EXPECT_EQ(*container, (CaptureStamp{utc("2024-01-05T05:30:15Z"), CaptureSource::container, QTimeZone(9 * 3600)}));
    // Once the naming path stored it, stamp() returns it.
    EXPECT_EQ(CaptureTime::stampOrFileTime(path("A001.MOV"), std::nullopt), container);
    EXPECT_EQ(CaptureTime::stamp(path("A001.MOV")), container);
}

// Follows one path through the cache. The first stamp() finds nothing and stores nothing.
// stampOrFileTime then stores the absence, not the fallback date, so a later sidecar goes
// unnoticed until clearCache().
TEST_F(CaptureTimeFiles, CacheRules)
{
    ASSERT_TRUE(fx::writeFile(path("NOTHING.MP4"), "not a movie"));
    const QDateTime fallback = utc("2024-03-01T12:00:00Z");
    EXPECT_FALSE(CaptureTime::stamp(path("NOTHING.MP4")));
    EXPECT_FALSE(CaptureTime::cachedStamp(path("NOTHING.MP4")));
    auto fileTime = CaptureTime::stampOrFileTime(path("NOTHING.MP4"), fallback);
    EXPECT_EQ(fileTime, (CaptureStamp{fallback, CaptureSource::fileTime, std::nullopt}));
    // The stored absence now answers without reading, even after a sidecar appears.
    ASSERT_TRUE(fx::writeFile(path("NOTHINGM01.XML"), "<CreationDate value=\"2024-01-05T14:30:15Z\"/>"));
    EXPECT_FALSE(CaptureTime::stamp(path("NOTHING.MP4")));
    EXPECT_EQ(CaptureTime::stampOrFileTime(path("NOTHING.MP4"), fallback), fileTime);
    // An empty result here can mean either that nothing is stored or that an absence is;
    // cachedStamp does not tell the two apart.
    EXPECT_FALSE(CaptureTime::cachedStamp(path("NOTHING.MP4")));
    CaptureTime::clearCache();
    // After clearing, stamp() reads the sidecar and stores what it found, which the next line
    // confirms.
    EXPECT_EQ(CaptureTime::stamp(path("NOTHING.MP4"))->source, CaptureSource::clipXML);
    EXPECT_TRUE(CaptureTime::cachedStamp(path("NOTHING.MP4")));

    fx::WaveSpec wave;
    // T01.WAV is never written to disk: the date comes from the bytes passed in, and the path just
    // selects the reader. The same bytes under .MP4 or .XML names give nothing.
    EXPECT_EQ(CaptureTime::stampFromHead(path("T01.WAV"), fx::waveBytes(wave)),
              (CaptureStamp{kolkata("2024-01-05 14:30:15"), CaptureSource::bext, std::nullopt}));
    EXPECT_FALSE(CaptureTime::stampFromHead(path("C0001.MP4"), fx::waveBytes(wave)));
    EXPECT_FALSE(CaptureTime::stampFromHead(path("C0001M01.XML"), fx::waveBytes(wave)));

    EXPECT_EQ(CaptureTime::formatted(std::nullopt, std::nullopt, QStringLiteral("HHmmss")), QString());
    // Without a stamp, the fallback is shown in the machine's zone: 12:00 UTC plus 5:30 is 17:30.
    EXPECT_EQ(CaptureTime::formatted(std::nullopt, fallback, QStringLiteral("yyyyMMdd HHmmss")),
              QStringLiteral("20240301 173000"));
}

TEST_F(CaptureTimeFiles, SidecarThatIsALinkIsNotRead)
{
    // The link target holds a readable date, so the empty answer comes from refusing the link and
    // not from bad content.
    ASSERT_TRUE(fx::writeFile(path("outside.xml"), "<CreationDate value=\"2024-01-05T14:30:15Z\"/>"));
    ASSERT_TRUE(fx::writeFile(path("card/C0001.MP4"), "m"));
    ASSERT_TRUE(fx::makeSymlink(path("outside.xml"), path("card/C0001M01.XML")));
    EXPECT_FALSE(CaptureTime::clipXMLStamp(path("card/C0001.MP4")));
}

TEST_F(CaptureTimeFiles, ContainerReadIsCutOffAtItsDeadline)
{
    // A stand-in ffprobe that never answers: the reading gives up and the
    // probe is killed; nothing is remembered.
    ASSERT_TRUE(fx::writeFile(path("tools/ffmpeg"), "#!/bin/sh\nexit 0\n"));
    // exec replaces the shell with sleep, so killing the probe ends the sleeping process itself
    // and leaves no child behind.
    ASSERT_TRUE(fx::writeFile(path("tools/ffprobe"), "#!/bin/sh\nexec sleep 30\n"));
    // The scripts need the execute bit, or they could not be started and the deadline would never
    // be reached.
    for (const char* tool : {"tools/ffmpeg", "tools/ffprobe"})
        ASSERT_TRUE(QFile::setPermissions(path(tool), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(fx::writeFile(path("A001.MOV"), "m"));
    // The wait and the environment variable are process-wide. Both are saved here and put back
    // before the checks, so later tests see the normal settings.
    const auto before = CaptureTime::containerWait();
    const QByteArray oldOverride = qgetenv(FFmpegTools::overrideVariable);
    qputenv(FFmpegTools::overrideVariable, path("tools").toLocal8Bit());
    // 300 ms keeps the test short; the script would otherwise sleep for 30 seconds.
    CaptureTime::setContainerWait(std::chrono::milliseconds(300));
    const auto stamp = CaptureTime::readStamp(path("A001.MOV"));
    CaptureTime::setContainerWait(before);
    // qgetenv returns an empty array both for an unset variable and for an empty one, so either
    // case ends as unset.
    if (oldOverride.isEmpty())
        qunsetenv(FFmpegTools::overrideVariable);
    else
        qputenv(FFmpegTools::overrideVariable, oldOverride);
    EXPECT_FALSE(stamp);
    // Pins the normal deadline, which the shortened wait must leave untouched.
    EXPECT_EQ(CaptureTime::containerDeadline, std::chrono::milliseconds(2000));
}
