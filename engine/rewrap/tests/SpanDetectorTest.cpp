#include "rewrap/SpanDetector.h"

#include "CardFixtures.h"

#include "foundation/PathText.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

using namespace tolvane;
namespace fx = tolvane::fixtures;

namespace {

// Every regular file below root, in directory order (the detector must not
// depend on the order it is given).
QStringList filesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// "GX010042[goPro]: GX010042.MP4 + GX020042.MP4" lines, one per clip, as a
// person reads them; `!` marks a clip that needs review.
QString describe(const std::vector<LogicalClip>& clips)
{
    QStringList lines;
    for (const LogicalClip& clip : clips) {
        QStringList parts;
        for (const QString& p : clip.parts)
            parts << PathText::lastComponent(p);
        lines << QStringLiteral("%1[%2%3]: %4")
                     .arg(clip.name, SpanFormats::raw(clip.format), clip.needsReview ? QStringLiteral("!") : QString(),
                          parts.join(QStringLiteral(" + ")));
    }
    return lines.join(QLatin1Char('\n'));
}

class Spans : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString show(const QString& family, const std::vector<LogicalClip>& clips)
    {
        const QString text = describe(clips);
        std::cout << "[" << family.toStdString() << "]\n" << text.toStdString() << "\n";
        ::testing::Test::RecordProperty(family.toStdString(), text.toStdString());
        return text;
    }
    QTemporaryDir dir;
};

} // namespace

// The takes each camera family forms on a generated card, in the order the
// deck lists them.
TEST_F(Spans, EachFamilyFormsItsTakes)
{
    struct Case {
        const char* family;
        std::function<bool(const QString&)> build;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"gopro", fx::buildGoProCard,
         "GH010042[single]: GH010042.MP4\n"
         "GX010042[goPro]: GX010042.MP4 + GX020042.MP4 + GX030042.MP4\n"
         "GX010042[single]: GX010042.LRV\n"
         "GX010042[single]: GX010042.THM\n"
         "GX010043[single]: GX010043.MP4"},
        {"avchd-playlist", [](const QString& r) { return fx::buildAvchdCard(r, true); },
         "00000[avchd]: 00000.MTS + 00001.MTS + 00002.MTS\n"
         "00000[single]: 00000.MPLS\n"
         "00003[avchd]: 00003.MTS"},
        {"avchd-sizes", [](const QString& r) { return fx::buildAvchdCard(r, false); },
         "00000[avchd!]: 00000.MTS + 00001.MTS\n"
         "00002[avchd!]: 00002.MTS\n"
         "00003[avchd!]: 00003.MTS"},
        {"canon-xf", fx::buildCanonXfCard,
         "AA0001[canonXF!]: AA000101.MXF + AA000102.MXF\n"
         "AA000101[single]: AA000101.XML\n"
         "AA000102[single]: AA000102.XML\n"
         "AA000201[canonXF!]: AA000201.MXF\n"
         "AA000201[single]: AA000201.XML"},
    };
    for (const Case& c : cases) {
        const QString root = dir.filePath(QLatin1String(c.family));
        ASSERT_TRUE(c.build(root)) << c.family;
        QStringList files = filesBelow(root);
        // Input order must not matter: try it reversed too.
        const QString forward = describe(SpanDetector::detect(files));
        std::reverse(files.begin(), files.end());
        auto clips = SpanDetector::detect(files);
        // Equal names (GX010042 three times) may come in either order; compare as sets of lines.
        QStringList got = show(QLatin1String(c.family), clips).split(QLatin1Char('\n'));
        QStringList want = QString::fromUtf8(c.expected).split(QLatin1Char('\n'));
        QStringList fwd = forward.split(QLatin1Char('\n'));
        got.sort();
        want.sort();
        fwd.sort();
        EXPECT_EQ(got, want) << c.family;
        EXPECT_EQ(fwd, want) << c.family;
    }
}

TEST_F(Spans, XdcamClipsAreLabelledNeverJoined)
{
    const QString root = dir.filePath("xd");
    for (const char* rel : {"PRIVATE/XDROOT/Clip/C0001.MXF", "PRIVATE/XDROOT/Clip/C0002.MXF", "OTHER/C0003.MXF",
                            "AVCHD/00000.MTS"})
        ASSERT_TRUE(fx::writeFile(root + QLatin1Char('/') + QLatin1String(rel)));
    EXPECT_EQ(show(QStringLiteral("xdcam"), SpanDetector::detect(filesBelow(root))),
              QStringLiteral("00000[single]: 00000.MTS\n"
                             "C0001[sonyXDCAM]: C0001.MXF\n"
                             "C0002[sonyXDCAM]: C0002.MXF\n"
                             "C0003[single]: C0003.MXF"));
}

TEST_F(Spans, GroupingRules)
{
    const QString g = dir.filePath("g");
    auto names = [&](const QStringList& rels) {
        QStringList paths;
        for (const QString& r : rels)
            paths << g + QLatin1Char('/') + r;
        return describe(SpanDetector::detect(paths));
    };
    EXPECT_EQ(names({}), QString());
    // Lower-case letters are no GoPro chapter; a lone chapter is single.
    EXPECT_EQ(names({"a/gx010042.mp4", "a/gx020042.mp4"}),
              QStringLiteral("gx010042[single]: gx010042.mp4\ngx020042[single]: gx020042.mp4"));
    // Same chapters in two folders are two takes.
    EXPECT_EQ(names({"a/GX020042.MP4", "a/GX010042.MP4", "b/GX010042.MP4", "b/GX020042.MP4"}).count(QStringLiteral("[goPro]")), 2);
    // Names sort the Finder's way.
    EXPECT_EQ(names({"clip10.mov", "clip2.mov", "A010.mov", "A002.mov"}),
              QStringLiteral("A002[single]: A002.mov\nA010[single]: A010.mov\n"
                             "clip2[single]: clip2.mov\nclip10[single]: clip10.mov"));
    // An MTS outside BDMV/STREAM is single.
    EXPECT_EQ(names({"x/00000.MTS"}), QStringLiteral("00000[single]: 00000.MTS"));
}

TEST_F(Spans, AvchdSizeChainBoundary)
{
    const QString s = dir.filePath("c/PRIVATE/AVCHD/BDMV/STREAM/");
    ASSERT_TRUE(fx::makeSparseFile(s + "00000.MTS", SpanDetector::avchdChainAbove));
    ASSERT_TRUE(fx::makeSparseFile(s + "00001.MTS", SpanDetector::avchdChainAbove + 1));
    ASSERT_TRUE(fx::makeSparseFile(s + "00002.MTS", 10));
    EXPECT_EQ(describe(SpanDetector::detect({s + "00000.MTS", s + "00001.MTS", s + "00002.MTS"})),
              QStringLiteral("00000[avchd!]: 00000.MTS\n00001[avchd!]: 00001.MTS + 00002.MTS"));
    // A missing file's size cannot be read: it closes its chain.
    LogicalClip clip;
    clip.parts = {s + "00002.MTS", s + "gone.MTS"};
    EXPECT_EQ(clip.totalBytes(), 10);
}

TEST(Playlists, ParserAndTakes)
{
    using Items = QList<QPair<QString, int>>;
    auto parsed = SpanDetector::parsePlaylist(fx::mplsBytes(Items{{"00000", 1}, {"0000a", 6}}));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (std::vector<SpanDetector::PlayItem>{{"00000", 1}, {"0000a", 6}}));
    // Malformed playlists give nothing, never a partial list.
    const QByteArray good = fx::mplsBytes(Items{{"00000", 1}, {"00001", 6}});
    EXPECT_FALSE(SpanDetector::parsePlaylist(good.left(16)));
    EXPECT_FALSE(SpanDetector::parsePlaylist(good.left(good.size() - 10)));
    EXPECT_FALSE(SpanDetector::parsePlaylist(QByteArray("MPLX") + good.mid(4)));
    EXPECT_FALSE(SpanDetector::parsePlaylist(fx::mplsBytes(Items{})));
    QByteArray shortItem = good;
    shortItem[40 + 4 + 6 + 1] = 12; // first item's length 12
    EXPECT_FALSE(SpanDetector::parsePlaylist(shortItem));

    QTemporaryDir dir;
    const QString bdmv = dir.filePath("BDMV");
    QStringList streams;
    for (const char* n : {"00000.MTS", "00001.MTS", "0000a.mts", "00003.MTS"}) {
        streams << bdmv + "/STREAM/" + n;
        ASSERT_TRUE(fx::writeFile(streams.last()));
    }
    // The first playlist in file order decides a shared clip; a clip no
    // playlist names is a take of its own; names match in any case.
    ASSERT_TRUE(fx::writeFile(bdmv + "/PLAYLIST/00001.MPLS", fx::mplsBytes(Items{{"00000", 6}, {"0000A", 6}})));
    ASSERT_TRUE(fx::writeFile(bdmv + "/PLAYLIST/00002.mpl", fx::mplsBytes(Items{{"0000A", 1}, {"00001", 1}})));
    ASSERT_TRUE(fx::writeFile(bdmv + "/PLAYLIST/00003.MPLS", QByteArray("MPLS")));
    auto takes = SpanDetector::playlistTakes(streams);
    ASSERT_TRUE(takes);
    EXPECT_EQ(*takes, (std::vector<QStringList>{{streams[0], streams[2]}, {streams[1]}, {streams[3]}}));
    // Not a STREAM folder, or playlists naming nothing: none (size chain decides).
    EXPECT_FALSE(SpanDetector::playlistTakes({dir.filePath("x/00000.MTS")}));
    ASSERT_TRUE(fx::writeFile(dir.filePath("B/STREAM/00000.MTS")));
    ASSERT_TRUE(fx::writeFile(dir.filePath("B/PLAYLIST/00000.MPLS"), fx::mplsBytes(Items{{"99999", 1}})));
    EXPECT_FALSE(SpanDetector::playlistTakes({dir.filePath("B/STREAM/00000.MTS")}));
}
