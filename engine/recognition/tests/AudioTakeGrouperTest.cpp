/*
 * Checks how AudioTakeGrouper reads WAVE headers and joins sound files into takes. Each test
 * writes small files into its own temporary folder, then either asks for single header values or
 * passes a list of relative paths to groupTakes. Together the grouping tests fix the rules: a .PJT
 * folder is one take, files with an equal key belong together, and files without a key are matched
 * by data size only below the root.
 */
#include "recognition/AudioTakeGrouper.h"

#include "CardFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
namespace fx = tolvane::fixtures;

namespace {

class WaveFiles : public ::testing::Test {
protected:
    // Without a valid folder no file could be written, so the fatal assertion stops the test
    // before its body runs.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString put(const QString& rel, const fx::WaveSpec& spec = {})
    {
        EXPECT_TRUE(fx::makeWave(dir.filePath(rel), spec));
        return dir.filePath(rel);
    }
    QString putBytes(const QString& rel, const QByteArray& bytes)
    {
        EXPECT_TRUE(fx::writeFile(dir.filePath(rel), bytes));
        return dir.filePath(rel);
    }
    // Pairs each relative path, by which the takes name their tracks, with the absolute path. It
    // creates nothing: the files must have been put there before. The order is kept, so tests can
    // pass lists unsorted on purpose.
    std::vector<AudioTakeGrouper::SoundFile> files(const QStringList& rels) const
    {
        std::vector<AudioTakeGrouper::SoundFile> out;
        for (const QString& rel : rels)
            out.push_back({rel, dir.filePath(rel)});
        return out;
    }
    QTemporaryDir dir;
};

// Date and data size keep the fixture's defaults, so two files made with the same time and
// reference get the same key, and a different time or reference separates them.
fx::WaveSpec keyed(const char* time, quint64 reference = 0)
{
    fx::WaveSpec spec;
    spec.originationTime = time;
    spec.timeReference = reference;
    return spec;
}

// With no bext chunk the file has no key, and only its data size is left to group it by.
fx::WaveSpec plain(qint64 dataBytes)
{
    fx::WaveSpec spec;
    spec.withBext = false;
    spec.dataBytes = dataBytes;
    return spec;
}

} // namespace

TEST_F(WaveFiles, NotAWave)
{
    // One file is shorter than the 12-byte RIFF header, one is empty, and one is a RIFF file of
    // another form. The explicit lengths are needed because the bytes contain NULs, at which a
    // plain C string would end.
    for (const QString& path : {putBytes("ten.wav", QByteArray(10, 'x')), putBytes("empty.wav", {}),
                                putBytes("clip.wav", QByteArray("RIFF\0\0\0\0AVI LIST", 16))}) {
        EXPECT_FALSE(AudioTakeGrouper::dataChunkSize(path));
        EXPECT_FALSE(AudioTakeGrouper::bextKey(path));
        EXPECT_FALSE(AudioTakeGrouper::bextOriginator(path));
    }
    EXPECT_FALSE(AudioTakeGrouper::isWaveHeader(QByteArray("RIFF\0\0\0\0AVI ", 12)));
    // Only the form and the WAVE mark count; the size field between them may be all ones, as
    // 64-bit files have it.
    EXPECT_TRUE(AudioTakeGrouper::isWaveHeader(QByteArray("BW64\xff\xff\xff\xffWAVE", 12)));
}

TEST_F(WaveFiles, KeyDataSizeAndSixtyFourBitForms)
{
    const QString riff = put("a.wav");
    // The key is date, time, time reference and data size, joined by bars.
    EXPECT_EQ(AudioTakeGrouper::bextKey(riff), QStringLiteral("2024-01-05|14:30:15|0|96"));
    EXPECT_EQ(AudioTakeGrouper::dataChunkSize(riff), 96u);

    // A 32-bit data size of 0xFFFFFFFF means that the true size is in the ds64 chunk. It must
    // reach the key as well, or long takes of different length would look alike.
    fx::WaveSpec big;
    big.form = "BW64";
    big.dataSizeField = 0xFFFFFFFFu;
    big.ds64DataSize = 6000000000ull;
    const QString bw64 = put("big.wav", big);
    EXPECT_EQ(AudioTakeGrouper::dataChunkSize(bw64), 6000000000ull);
    EXPECT_TRUE(AudioTakeGrouper::bextKey(bw64)->endsWith(QStringLiteral("|6000000000")));

    // With no ds64 chunk to consult, the 32-bit figure is returned as it stands.
    fx::WaveSpec noDs64;
    noDs64.form = "RF64";
    noDs64.dataSizeField = 0xFFFFFFFFu;
    EXPECT_EQ(AudioTakeGrouper::dataChunkSize(put("rf.wav", noDs64)), 4294967295ull);

    // A bext chunk behind the audio data is not looked for, so key, date and originator are all
    // absent although the file has them; the data size is still found.
    fx::WaveSpec after;
    after.bextAfterData = true;
    after.originator = QStringLiteral("DESK");
    const QString late = put("late.wav", after);
    EXPECT_FALSE(AudioTakeGrouper::bextKey(late));
    EXPECT_FALSE(AudioTakeGrouper::bextDate(late));
    EXPECT_FALSE(AudioTakeGrouper::bextOriginator(late));
    EXPECT_EQ(AudioTakeGrouper::dataChunkSize(late), 96u);

    // The originator fills bytes 256 to 287 of a bext chunk and the date starts at 320. With 300
    // bytes the first can be read, and is trimmed, but no key can be formed.
    fx::WaveSpec shortBext;
    shortBext.bextSize = 300;
    shortBext.originator = QStringLiteral("  DESK");
    const QString shortPath = put("short.wav", shortBext);
    EXPECT_FALSE(AudioTakeGrouper::bextKey(shortPath));
    EXPECT_EQ(AudioTakeGrouper::bextOriginator(shortPath), QStringLiteral("DESK"));

    // A missing data chunk counts as size 0 inside the key, while dataChunkSize itself answers
    // none.
    fx::WaveSpec noData;
    noData.withData = false;
    const QString noDataPath = put("nodata.wav", noData);
    EXPECT_EQ(AudioTakeGrouper::bextKey(noDataPath), QStringLiteral("2024-01-05|14:30:15|0|0"));
    EXPECT_FALSE(AudioTakeGrouper::dataChunkSize(noDataPath));

    // The key takes the date as raw text, so odd separators do no harm there; bextDate has to
    // parse it and refuses the colons.
    fx::WaveSpec colons;
    colons.originationDate = "2024:01:05";
    const QString colonPath = put("colons.wav", colons);
    EXPECT_TRUE(AudioTakeGrouper::bextKey(colonPath));
    EXPECT_FALSE(AudioTakeGrouper::bextDate(colonPath));

    fx::WaveSpec blanks;
    blanks.originator = QStringLiteral("   ");
    EXPECT_FALSE(AudioTakeGrouper::bextOriginator(put("blank.wav", blanks)));
    EXPECT_FALSE(AudioTakeGrouper::bextOriginator(riff)); // 32 NUL bytes
}

// RIFF chunks start at even offsets. The header ends at 12, the chunk's own header adds 8 and its
// content 11, which makes 31, so one pad byte follows. A reader that forgot it would look for the
// next chunk one byte early and miss "data".
TEST_F(WaveFiles, OddChunkIsSkippedWithItsPad)
{
    // An 11-byte chunk at offset 12: the next header is at 32.
    QByteArray bytes("RIFF\0\0\0\0WAVE", 12);
    bytes.append("odd ").append(QByteArray("\x0b\0\0\0", 4)).append(QByteArray(11, 'x')).append('\0');
    ASSERT_EQ(bytes.size(), 32);
    bytes.append("data").append(QByteArray("\x04\0\0\0", 4)).append(QByteArray(4, '\0'));
    EXPECT_EQ(AudioTakeGrouper::dataChunkSize(putBytes("odd.wav", bytes)), 4u);
}

// The two files have different times and so different keys, yet the folder's extension makes them
// one take. The list is given in reverse to show that tracks are sorted; the recording time
// expected is that of A.WAV, the first track after sorting and also the earliest.
TEST_F(WaveFiles, TakeFolderClaimsItsFolder)
{
    put("SCENE_04.PJT/B.WAV", keyed("09:00:01"));
    put("SCENE_04.PJT/A.WAV", keyed("09:00:00"));
    auto takes = AudioTakeGrouper::groupTakes(files({"SCENE_04.PJT/B.WAV", "SCENE_04.PJT/A.WAV"}));
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0].originalDir, QStringLiteral("SCENE_04.PJT"));
    EXPECT_EQ(takes[0].originalName, QStringLiteral("SCENE_04"));
    EXPECT_EQ(takes[0].trackRels, QStringList({"SCENE_04.PJT/A.WAV", "SCENE_04.PJT/B.WAV"}));
    EXPECT_TRUE(takes[0].claimsDir);
    EXPECT_EQ(takes[0].recordedAt, AudioTakeGrouper::parseBextDate("2024-01-05", "09:00:00"));

    // The extension counts in lower case too, and one file is enough here, while a lone file
    // elsewhere makes no take.
    put("one.pjt/A.WAV");
    EXPECT_EQ(AudioTakeGrouper::groupTakes(files({"one.pjt/A.WAV"})).size(), 1u);
}

TEST_F(WaveFiles, KeyGroupsAtTheRootSizeGroupsBelowIt)
{
    put("A.WAV", keyed("10:15:00"));
    put("B.WAV", keyed("10:15:00"));
    put("C.WAV", keyed("11:00:00"));
    // A and B share a key and form a take named after their time without the colons. C has a key
    // of its own and is left out, and a take at the root never claims the folder.
    auto root = AudioTakeGrouper::groupTakes(files({"C.WAV", "B.WAV", "A.WAV"}));
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0].originalName, QStringLiteral("101500"));
    EXPECT_EQ(root[0].trackRels, QStringList({"A.WAV", "B.WAV"}));
    EXPECT_FALSE(root[0].claimsDir);

    put("X.WAV", plain(200));
    put("Y.WAV", plain(200));
    // Equal size alone is too weak a sign at the root, where unrelated files may lie side by side.
    EXPECT_TRUE(AudioTakeGrouper::groupTakes(files({"X.WAV", "Y.WAV"})).empty());

    put("TAKE7/X.WAV", plain(200));
    put("TAKE7/Y.WAV", plain(200));
    // In a subfolder equal size is enough. The take is named after the folder and claims it
    // because both listed files belong to it; without a bext chunk there is no recording time.
    auto sized = AudioTakeGrouper::groupTakes(files({"TAKE7/X.WAV", "TAKE7/Y.WAV"}));
    ASSERT_EQ(sized.size(), 1u);
    EXPECT_EQ(sized[0].originalName, QStringLiteral("TAKE7"));
    EXPECT_TRUE(sized[0].claimsDir);
    EXPECT_FALSE(sized[0].recordedAt);
    // Z differs in size and stays outside the take, so the folder is no longer the take's alone
    // and must not be claimed.
    put("TAKE7/Z.WAV", plain(300));
    sized = AudioTakeGrouper::groupTakes(files({"TAKE7/X.WAV", "TAKE7/Y.WAV", "TAKE7/Z.WAV"}));
    ASSERT_EQ(sized.size(), 1u);
    EXPECT_FALSE(sized[0].claimsDir);

    put("MIX/K1.WAV", keyed("08:00:00"));
    put("MIX/K2.WAV", keyed("08:00:00"));
    put("MIX/P1.WAV", plain(500));
    put("MIX/P2.WAV", plain(500));
    // Both rules work in one folder: the keyed pair comes first, then the pair matched by size.
    // Neither covers the whole folder, so the second take does not claim it.
    auto mixed = AudioTakeGrouper::groupTakes(files({"MIX/P1.WAV", "MIX/K2.WAV", "MIX/P2.WAV", "MIX/K1.WAV"}));
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].originalName, QStringLiteral("080000"));
    EXPECT_EQ(mixed[1].trackRels, QStringList({"MIX/P1.WAV", "MIX/P2.WAV"}));
    EXPECT_FALSE(mixed[1].claimsDir);

    put("LONE/K.WAV", keyed("07:00:00"));
    put("LONE/P.WAV", plain(96)); // same data size as K, but K has a key and is never offered
    EXPECT_TRUE(AudioTakeGrouper::groupTakes(files({"LONE/K.WAV", "LONE/P.WAV"})).empty());
}

// Folders and tracks sort as a person would count, with 2 before 10 and Take 9 before Take 10, but
// takes within one folder follow the text order of their keys. The input names Day 10 first, so
// its order cannot be what decides.
TEST_F(WaveFiles, FinderOrderAndKeyOrder)
{
    put("Day 10/A.WAV", keyed("10:00:00"));
    put("Day 10/B.WAV", keyed("10:00:00"));
    put("Day 2/Take 10.wav", keyed("09:00:00", 10));
    put("Day 2/Take 9.wav", keyed("09:00:00", 10));
    put("Day 2/Other 1.wav", keyed("09:00:00", 9));
    put("Day 2/Other 2.wav", keyed("09:00:00", 9));
    auto takes = AudioTakeGrouper::groupTakes(files({"Day 10/A.WAV", "Day 10/B.WAV", "Day 2/Take 10.wav",
                                                     "Day 2/Take 9.wav", "Day 2/Other 1.wav", "Day 2/Other 2.wav"}));
    ASSERT_EQ(takes.size(), 3u);
    EXPECT_EQ(takes[0].originalDir, QStringLiteral("Day 2"));
    // Key order compares the time reference as text: "10" before "9".
    EXPECT_EQ(takes[0].trackRels, QStringList({"Day 2/Take 9.wav", "Day 2/Take 10.wav"}));
    EXPECT_EQ(takes[1].trackRels, QStringList({"Day 2/Other 1.wav", "Day 2/Other 2.wav"}));
    // Both takes started at 09:00:00 and are named after that time alone, so names may repeat
    // within a folder.
    EXPECT_EQ(takes[0].originalName, takes[1].originalName);
    EXPECT_EQ(takes[2].originalDir, QStringLiteral("Day 10"));
}

// A date of ten NUL bytes still gives both files the same key, so they are grouped and named by
// their time. It cannot be parsed as a date, so the take has no recording time.
TEST_F(WaveFiles, NulDateStillGroupsByKey)
{
    fx::WaveSpec spec = keyed("10:00:00");
    spec.originationDate = QByteArray(10, '\0');
    put("N/A.WAV", spec);
    put("N/B.WAV", spec);
    auto takes = AudioTakeGrouper::groupTakes(files({"N/A.WAV", "N/B.WAV"}));
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0].originalName, QStringLiteral("100000"));
    EXPECT_FALSE(takes[0].recordedAt);
}
