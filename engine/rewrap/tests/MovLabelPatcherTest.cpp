/*
 * Tests the patcher that writes a two-byte field label into the video track of a QuickTime movie.
 * The byte-level tests feed hand-built boxes to the readers and the box walk. The others make real
 * movies with ffmpeg, patch them, and then check the result twice: through the patcher's own
 * readers and through ffprobe. Refused files are compared byte for byte with what they held
 * before.
 */
#include "MovieFixtures.h"
#include "rewrap/MovLabelPatcher.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::rewraptest;
namespace P = tolvane::MovLabelPatcher;

namespace {

class MovLabelPatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no test fails merely because the
        // tool is absent.
        if (!testsupport::haveFFmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_TRUE(dir_.isValid());
    }
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir_;
};

// The top-level box of the given type, found in the file's bytes.
std::optional<P::Box> topLevel(const QByteArray& bytes, const char* type)
{
    for (const P::Box& box : P::boxes(bytes, 0, bytes.size()))
        if (box.type == QLatin1String(type))
            return box;
    return std::nullopt;
}

// The sizes of moov, trak (video), mdia, minf, stbl, stsd and the sample
// entry, read from the moov's bytes.
std::vector<std::uint32_t> enclosingSizes(const QByteArray& moov)
{
    // The bytes must begin at the moov box itself, since its size is read from offset 0. The walk
    // over its children starts at 8, behind the four size bytes and the four type bytes.
    std::vector<std::uint32_t> sizes{P::readUInt32(moov, 0)};
    for (const P::Box& trak : P::boxes(moov, 8, moov.size())) {
        if (trak.type != QLatin1String("trak"))
            continue;
        auto first = [&](const P::Box& parent, const char* type) -> std::optional<P::Box> {
            for (const P::Box& b : P::boxes(moov, parent.bodyStart, parent.bodyEnd))
                if (b.type == QLatin1String(type))
                    return b;
            return std::nullopt;
        };
        const auto mdia = first(trak, "mdia");
        const auto hdlr = mdia ? first(*mdia, "hdlr") : std::nullopt;
        // The handler type lies 8 bytes into the hdlr body, after the version and flags and one
        // more 32-bit field. Tracks that are not video are passed over.
        if (!hdlr || P::fourCC(moov, hdlr->bodyStart + 8) != QLatin1String("vide"))
            continue;
        const auto minf = first(*mdia, "minf");
        const auto stbl = first(*minf, "stbl");
        const auto stsd = first(*stbl, "stsd");
        for (const auto& b : {trak, *mdia, *minf, *stbl, *stsd})
            sizes.push_back(P::readUInt32(moov, b.start));
        // The stsd body opens with version and flags and an entry count, 4 bytes each, so the
        // first sample entry and its size start at 8.
        sizes.push_back(P::readUInt32(moov, stsd->bodyStart + 8));
        // The first video track ends the search, which gives seven sizes; a moov without one gives
        // just its own.
        break;
    }
    return sizes;
}

TEST(MovLabelBytes, ReadsBigEndianAndRefusesShortOrNegativeOffsets)
{
    // The length is passed because the literal starts with a zero byte, which would otherwise end
    // the string. 0x0001A574 is 65536 + 42356 = 107892.
    const QByteArray b("\x00\x01\xA5\x74moov", 8);
    EXPECT_EQ(P::readUInt32(b, 0), 107892u);
    EXPECT_EQ(P::fourCC(b, 4), QStringLiteral("moov"));
    // Offset 5 leaves three of the eight bytes, one too few for a 32-bit value, so the answer is 0
    // and not a read past the end.
    EXPECT_EQ(P::readUInt32(b, 5), 0u);
    EXPECT_EQ(P::readUInt32(b, -1), 0u);
    EXPECT_EQ(P::fourCC(b, 5), QString());
    EXPECT_EQ(P::fourCC(b, -1), QString());
    QByteArray w(6, '\0');
    P::writeUInt32(w, 1, 0x0A0B0C0D);
    EXPECT_EQ(w, QByteArray("\x00\x0A\x0B\x0C\x0D\x00", 6));
}

TEST(MovLabelBytes, BoxWalkStopsAtSmallSizesAndAtBoxesPastTheEnd)
{
    QByteArray b;
    // The literal is split after \x0C because the f of "free" is a hex digit and would be taken
    // into the escape.
    b.append(QByteArray("\x00\x00\x00\x0C" "free" "abcd", 12));
    b.append(QByteArray("\x00\x00\x00\x08" "skip", 8));
    b.append(QByteArray("\x00\x00\x00\x00" "mdat", 8)); // to-the-end form: not listed
    const auto found = P::boxes(b, 0, b.size());
    ASSERT_EQ(found.size(), 2u);
    // The numbers are start, end, body start and body end. The second box is 8 bytes long, all
    // header, so its body is empty and both body offsets equal its end.
    EXPECT_EQ(found[0], (P::Box{QStringLiteral("free"), 0, 12, 8, 12}));
    EXPECT_EQ(found[1], (P::Box{QStringLiteral("skip"), 12, 20, 20, 20}));
    EXPECT_TRUE(P::boxes(b, 0, 11).empty()); // the first box runs past `to`
}

TEST_F(MovLabelPatcherTest, RefusesFilesItCannotSafelyPatchAndLeavesThemAlone)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    // A well-formed 32-byte ftyp box followed by one that claims 4 bytes, less than its own 8-byte
    // header. The walk has to fail at offset 32, which the message names.
    QByteArray badAt32(32, '\0');
    P::writeUInt32(badAt32, 0, 32);
    badAt32.replace(4, 4, "ftyp");
    badAt32.append(QByteArray("\x00\x00\x00\x04" "free" "12345678", 16));
    QByteArray noMoov(24, '\0');
    P::writeUInt32(noMoov, 0, 24);
    noMoov.replace(4, 4, "free");
    const std::vector<Case> cases{
        {"sixteen", QByteArray(16, 'x'), QStringLiteral("file too small")},
        {"bad32", badAt32, QStringLiteral("bad box size at 32")},
        {"nomoov", noMoov, QStringLiteral("no moov")},
    };
    for (const auto& c : cases) {
        const QString p = path(c.name);
        ASSERT_TRUE(writeAll(p, c.bytes));
        EXPECT_EQ(P::patch(p, 2, 1), (P::PatchResult{false, c.message})) << c.name;
        EXPECT_EQ(readAll(p), c.bytes) << c.name;
    }
    EXPECT_EQ(P::patch(path("absent"), 2, 1), (P::PatchResult{false, QStringLiteral("cannot open for update")}));
}

TEST_F(MovLabelPatcherTest, FastStartMovieIsRefusedUnchanged)
{
    // With faststart the moov stands before the media. Growing it there would push the media ten
    // bytes along while the sample tables still point at the old offsets.
    const QString p = path("faststart.mov");
    ASSERT_TRUE(makeMovie(p, {QStringLiteral("-movflags"), QStringLiteral("+faststart")}));
    const QByteArray before = readAll(p);
    EXPECT_EQ(P::patch(p, 2, 1), (P::PatchResult{false, QStringLiteral("moov not at end of file")}));
    EXPECT_EQ(readAll(p), before);
}

TEST_F(MovLabelPatcherTest, AddingTheLabelGrowsEveryEnclosingBoxByTenAndFFprobeReadsIt)
{
    struct Case {
        int count, ordering;
        const char* probe;
    };
    // Each round makes label.mov anew, so the patch meets a movie without a label and has to add
    // one.
    for (const Case& c : {Case{2, 1, "tt"}, Case{2, 6, "bb"}, Case{1, 0, "progressive"}}) {
        const QString p = path("label.mov");
        ASSERT_TRUE(makeMovie(p));
        const QByteArray before = readAll(p);
        const auto moovBefore = topLevel(before, "moov");
        ASSERT_TRUE(moovBefore);
        const auto sizesBefore = enclosingSizes(before.mid(moovBefore->start));
        ASSERT_EQ(sizesBefore.size(), 7u);

        const auto result = P::patch(p, std::uint8_t(c.count), std::uint8_t(c.ordering));
        EXPECT_EQ(result, (P::PatchResult{true, QStringLiteral("fiel added (%1,%2)").arg(c.count).arg(c.ordering)}));
        const QByteArray after = readAll(p);
        // Ten bytes are a 4-byte size, a 4-byte type and the two label bytes.
        EXPECT_EQ(after.size(), before.size() + 10);
        EXPECT_EQ(after.left(moovBefore->start), before.left(moovBefore->start)); // media untouched
        const auto sizesAfter = enclosingSizes(after.mid(moovBefore->start));
        ASSERT_EQ(sizesAfter.size(), 7u);
        // A parent box that kept its old size would end ten bytes too early and cut off the tail
        // of its last child.
        for (size_t i = 0; i < 7; ++i)
            EXPECT_EQ(sizesAfter[i], sizesBefore[i] + 10) << i;
        EXPECT_EQ(P::readVendor(p), QStringLiteral("appl"));
        EXPECT_EQ(P::readLabel(p), (P::FieldLabel{std::uint8_t(c.count), std::uint8_t(c.ordering)}));
        EXPECT_EQ(probe(p, QStringLiteral("stream=field_order")), QString::fromLatin1(c.probe));
    }
}

TEST_F(MovLabelPatcherTest, AnExistingLabelIsRewrittenInPlace)
{
    const QString p = path("twice.mov");
    ASSERT_TRUE(makeMovie(p));
    // True writes the label (2,1) and false writes (2,6), so the second call has to change an
    // existing label and must not add another box.
    ASSERT_TRUE(P::markInterlaced(p, true).ok);
    const qint64 size = QFile(p).size();
    EXPECT_EQ(P::markInterlaced(p, false), (P::PatchResult{true, QStringLiteral("fiel updated (2,6)")}));
    EXPECT_EQ(QFile(p).size(), size);
    EXPECT_EQ(P::readLabel(p), (P::FieldLabel{2, 6}));
    EXPECT_EQ(probe(p, QStringLiteral("stream=field_order")), QStringLiteral("bb"));
}

TEST_F(MovLabelPatcherTest, TheVideoTrackIsLabelledWhenASoundTrackComesFirst)
{
    const QString p = path("soundfirst.mov");
    ASSERT_TRUE(makeMovieSoundFirst(p));
    // Makes sure the fixture really puts sound at stream 0; otherwise the test would prove nothing
    // about track choice.
    EXPECT_EQ(probe(p, QStringLiteral("stream=codec_type"), QStringLiteral("0")), QStringLiteral("audio"));
    EXPECT_TRUE(P::markInterlaced(p, true).ok);
    EXPECT_EQ(probe(p, QStringLiteral("stream=field_order")), QStringLiteral("tt"));
    EXPECT_EQ(P::readVendor(p), QStringLiteral("appl"));
}

// A moov that declares size 0 runs to the end of the file. Growing it must
// write its real size plus the new box; a bare 10 would cut the movie's
// index down to its header.
TEST_F(MovLabelPatcherTest, AMoovDeclaredToRunToTheEndGetsItsExplicitSizePlusTen)
{
    const QString p = path("sizezero.mov");
    ASSERT_TRUE(makeMovie(p));
    QByteArray bytes = readAll(p);
    const auto moov = topLevel(bytes, "moov");
    ASSERT_TRUE(moov);
    const qint64 moovSize = moov->end - moov->start;
    // Size 0 means "to the end of the file", which describes this moov correctly only while it is
    // the last box.
    ASSERT_EQ(moov->end, bytes.size());
    P::writeUInt32(bytes, moov->start, 0);
    ASSERT_TRUE(writeAll(p, bytes));

    EXPECT_EQ(P::markInterlaced(p, true), (P::PatchResult{true, QStringLiteral("fiel added (2,1)")}));
    const QByteArray after = readAll(p);
    EXPECT_EQ(after.size(), bytes.size() + 10);
    EXPECT_EQ(P::readUInt32(after, moov->start), std::uint32_t(moovSize + 10));
    EXPECT_EQ(probe(p, QStringLiteral("stream=field_order")), QStringLiteral("tt"));
    // Ten frames, 0.4 s at 25 fps, show that the movie's index is still readable in full.
    EXPECT_EQ(probe(p, QStringLiteral("stream=nb_frames")), QStringLiteral("10"));
}

} // namespace
