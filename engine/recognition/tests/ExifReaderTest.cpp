#include "recognition/ExifReader.h"

#include "ResourceCeiling.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(ExifReader, VideoContainersAreNoStill)
{
    // 105 bytes that start like a RIFF file: the metadata library's RIFF
    // reader walks them for ever. A file named like a still on a card may hold
    // anything, and the first still of a card is read during every scan. The
    // reader gets ten seconds of processor time; refusing the bytes takes
    // none.
    const QByteArray riff = QByteArray::fromHex(
        "524946460232303c686173686c6973742073657175656e63656e723d2231223e"
        "32343a30333a31302030323a3a3330009630020057415645666dee020004dc10"
        "009e9b7874000000000000f90000000000000000000000000032343a30333200"
        "2b0030000000000000");
    const QByteArray quickTime = QByteArray::fromHex("0000001466747970717420202005030071742020") + QByteArray(64, '\0');
    const auto end = fixtures::runUnderCeiling(fixtures::Ceiling{std::nullopt, 10}, [&] {
        return !ExifReader::fromBytes(riff) && !ExifReader::fromBytes(quickTime);
    });
    EXPECT_TRUE(end.passed) << end.how.toStdString();
}
