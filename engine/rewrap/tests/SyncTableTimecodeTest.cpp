/*
 * Checks the arithmetic behind the remux without any movie file. One group of tests follows a
 * timecode from its text to a start frame and on to the four bytes of its sample. The other builds
 * length-prefixed H.264 samples and checks which of them may stay sync samples, and how the prefix
 * width is read from avcC.
 */
#include "rewrap/SyncTableRemux.h"

#include <gtest/gtest.h>

using namespace tolvane;
namespace S = tolvane::SyncTableRemux;

namespace {

// An expected nullopt means that the text or the rate must be refused.
struct TimecodeCase {
    const char* text;
    qint64 num, den;
    std::optional<S::TimecodeFormat> expected;
};

TEST(SyncTableTimecode, StartFramesFollowTheClockAndTheDropFrameRule)
{
    // An hour at a nominal 30 fps is 108000 frames. Drop frame skips two numbers in each minute
    // except every tenth, so 54 of 60 minutes skip 108, leaving 107892. Ten hours at 60 fps skip
    // four in 540 minutes: 2160000 - 2160 = 2157840. An empty field and fields after the fourth
    // are ignored, but fewer than four are refused.
    const std::vector<TimecodeCase> cases{
        {"01:00:00;00", 30000, 1001, S::TimecodeFormat{30, true, 107892}},
        {"01:00:00:00", 30000, 1001, S::TimecodeFormat{30, false, 108000}},
        {"10:00:00;00", 60000, 1001, S::TimecodeFormat{60, true, 2157840}},
        {"01:00:00:00", 25, 1, S::TimecodeFormat{25, false, 90000}},
        {"00:00:10:00", 24000, 1001, S::TimecodeFormat{24, false, 240}},
        {"01:00:00;00", 25, 1, S::TimecodeFormat{25, true, 90000}}, // flag set, nothing dropped
        {"01::00:00:00", 30000, 1001, S::TimecodeFormat{30, false, 108000}},
        {"01:00:00:00:x", 30000, 1001, S::TimecodeFormat{30, false, 108000}},
        {"00:10:00;00", 30000, 1001, S::TimecodeFormat{30, true, 17982}}, // tenth minute keeps its frames
        {"01:00:00", 30000, 1001, std::nullopt},
        {"", 30000, 1001, std::nullopt},
        {"01:00:00:00", 0, 1, std::nullopt},
        {"01:00:00:00", 30000, 0, std::nullopt},
        {"-01:00:00:00", 25, 1, std::nullopt},
        {"99999:00:00:00", 60, 1, std::nullopt},          // beyond a 32-bit frame count
        {"01:00:00:00", 4294967296LL, 1, std::nullopt},   // beyond a 32-bit timescale
    };
    for (const auto& c : cases)
        EXPECT_EQ(S::timecodeFormat(QString::fromLatin1(c.text), c.num, c.den), c.expected) << c.text << " at "
                                                                                          << c.num << "/" << c.den;
}

TEST(SyncTableTimecode, FrameNumberDropsTwoOrFourNumbersAMinuteOnlyAtMultiplesOfThirty)
{
    // Minute one at 30 fps starts with number 2, so 1800 + 2 - 2 is frame 1800.
    EXPECT_EQ(S::frameNumber({0, 1, 0, 2}, 30, true), 1800);
    EXPECT_EQ(S::frameNumber({0, 1, 0, 4}, 60, true), 3600);
    EXPECT_EQ(S::frameNumber({0, 1, 0, 0}, 25, true), 1500);
    EXPECT_EQ(S::frameNumber({1, 0, 0, 0}, 30, false), 108000);
}

TEST(SyncTableTimecode, TheSampleHoldsTheStartFrameBigEndian)
{
    // 107892 is 0x1A574. The length is given because the first byte is zero and would end a plain
    // string.
    EXPECT_EQ(S::timecodeSample(107892), QByteArray("\x00\x01\xA5\x74", 4));
}

// Fills the prefix from its last byte to its first: 300 bytes with a two-byte prefix give 01 2C.
QByteArray unit(int lengthSize, const QByteArray& nal)
{
    QByteArray prefix(lengthSize, '\0');
    qint64 n = nal.size();
    for (int i = lengthSize - 1; i >= 0; --i, n >>= 8)
        prefix[i] = char(n & 0xFF);
    return prefix + nal;
}

TEST(SyncTableMarks, OnlyAnIdrSliceKeepsASampleSync)
{
    const QByteArray aud("\x09\xF0", 2), sps("\x67\x42\x00\x1E", 4), pps("\x68\xCE\x38\x80", 4);
    const QByteArray idr("\x65\x88\x84\x00", 4), iSlice("\x41\x9A\x02\x00", 4), sei("\x06\x05\x01\x00", 4);
    struct Case {
        const char* name;
        QByteArray sample;
        int lengthSize;
        S::SyncMark expected;
    };
    // A sample with no bytes after its first prefix cannot be judged and is kept as it was.
    // Otherwise an IDR slice must be found, or the sample is demoted.
    const std::vector<Case> cases{
        {"aud sps pps idr", unit(4, aud) + unit(4, sps) + unit(4, pps) + unit(4, idr), 4, S::SyncMark::sync},
        {"open-gop I frame", unit(4, sei) + unit(4, iSlice), 4, S::SyncMark::demote},
        {"zero unit length", QByteArray(4, '\0') + idr, 4, S::SyncMark::demote},
        {"two-byte prefixes", unit(2, sps) + unit(2, idr), 2, S::SyncMark::sync},
        {"just a prefix", QByteArray(4, '\x01'), 4, S::SyncMark::keep},
        {"shorter than a prefix", QByteArray(3, '\x01'), 4, S::SyncMark::keep},
        {"length past the end", QByteArray("\x00\x00\xFF\xFF\x41", 5), 4, S::SyncMark::demote},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S::markSyncSample(c.sample, c.lengthSize), c.expected) << c.name;
}

TEST(SyncTableMarks, PrefixWidthComesFromTheFifthByteOfAvcC)
{
    // The width is the low two bits plus one: 0xFD gives 2 and 0xFF gives 4. Fewer than five bytes
    // fall back to 4.
    EXPECT_EQ(S::nalLengthSize(QByteArray()), 4);
    EXPECT_EQ(S::nalLengthSize(QByteArray("\x01\x42\x00\x1E", 4)), 4);
    EXPECT_EQ(S::nalLengthSize(QByteArray("\x01\x42\x00\x1E\xFD", 5)), 2);
    EXPECT_EQ(S::nalLengthSize(QByteArray("\x01\x42\x00\x1E\xFF\xE1", 6)), 4);
}

} // namespace
