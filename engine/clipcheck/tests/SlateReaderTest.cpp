/*
 * Tests the slate reader from its small steps (reading order, voting, links, records) up to whole
 * runs over a folder that end in slates.json. The small steps are fed hand-built boxes and frames,
 * so they need no tools. Grab and run tests put shell scripts in place of ffmpeg through
 * TOLVANE_FFMPEG_DIR and redirect TMPDIR to see what a grab leaves behind. Both variables belong
 * to the whole process, so scope guards put them back. Tests on real slates skip when a tool or
 * the recogniser's data is not installed.
 */
#include "clipcheck/Screening.h"
#include "clipcheck/SlateReader.h"

#include "LocaleSwitch.h"
#include "SlateFixtures.h"
#include "StandInPrograms.h"
#include "foundation/ProcessRunner.h"
#include "recognition/FFmpegTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <tuple>

using namespace tolvane;
using namespace tolvane::SlateReader;
using tolvane::slatetest::Slate;
using tolvane::slatetest::SlateClips;

namespace {

// Points the temporary folder (and so every grab's working folder) at a
// private one for one test, so what a grab leaves behind can be seen.
class PrivateTemp {
public:
    // The folder is a member declared before previous_, so it is created under the old temporary
    // location, and the old value is saved before the body overwrites it.
    PrivateTemp()
        : previous_(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", dir_.path().toLocal8Bit());
    }
    ~PrivateTemp()
    {
        // qgetenv gives an empty array for an unset variable, so an empty saved value is put back
        // by unsetting. This runs before dir_ is destroyed, so TMPDIR does not point at a deleted
        // folder.
        if (previous_.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previous_);
    }
    QStringList leftovers() const
    {
        // The pattern has to match the name a grab gives its working folder. The checks for no
        // leftovers mean nothing without it, and the stopper threads below wait until an entry
        // matches.
        return QDir(dir_.path()).entryList({QStringLiteral("tolv-slate-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
};

// Sets one environment variable for a scope and puts the earlier state back at its end. Guards on
// the same variable must nest, since each one restores what it found.
class EnvVar {
public:
    // Whether the variable was set is kept apart from its value, because qgetenv answers the same
    // for unset and empty. Both are read before the new value goes in.
    EnvVar(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), previous_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvVar()
    {
        if (had_)
            qputenv(name_, previous_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass string
    // literals.
    const char* name_;
    bool had_;
    QByteArray previous_;
};

// A folder whose ffmpeg (and ffprobe) is a shell script doing `body`.
QString standInFFmpeg(const QString& folder, const QByteArray& body)
{
    // The ffprobe script succeeds and prints nothing, which leaves the outcome of a test to the
    // ffmpeg body.
    cliptest::writeScript(folder, QStringLiteral("ffprobe"), "exit 0\n");
    cliptest::writeScript(folder, QStringLiteral("ffmpeg"), body);
    return folder;
}

bool writeBytes(const QString& path, qint64 size)
{
    // Creates the parent folders first, so tests can name files such as day/clip1.mov directly.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // The file gets a length but no media content, which is enough where only name and size are
    // looked at. False means that it could not be opened or resized.
    return f.open(QIODevice::WriteOnly) && f.resize(size);
}

// Builds a box around a vertical centre: 0.50 gives minY 0.49 and maxY 0.51. Heights grow upwards,
// so a larger centre lies higher on the board.
LineBox box(const char* text, double centre, double minX)
{
    LineBox b;
    b.text = QString::fromUtf8(text);
    b.confidence = 0.9;
    b.minX = minX;
    b.maxX = minX + 0.1;
    b.minY = centre - 0.01;
    b.maxY = centre + 0.01;
    return b;
}

QStringList texts(const std::vector<LineBox>& lines)
{
    QStringList out;
    for (const auto& l : lines)
        out << l.text;
    return out;
}

// All lines of the frame share one confidence; a test that needs them to differ fills FrameRead
// itself. Lines are pairs of text and height.
FrameRead frame(std::vector<std::pair<const char*, double>> lines, double confidence = 0.8, double seconds = 0,
                double sharp = 0.01)
{
    FrameRead f;
    for (const auto& [text, y] : lines)
        f.lines.push_back({QString::fromUtf8(text), y, confidence});
    f.seconds = seconds;
    f.sharpness = sharp;
    return f;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would end the helper and the test would go on. The do/while makes it one statement.
#define SKIP_WITHOUT_SLATE_TOOLS()                                                                  \
    do {                                                                                            \
        if (!slatetest::haveFFmpeg())                                                               \
            GTEST_SKIP() << "ffmpeg is not installed";                                              \
        if (!slatetest::haveTesseract())                                                            \
            GTEST_SKIP() << "Tesseract's English data is not installed";                            \
        if (!slatetest::haveQrencode())                                                             \
            GTEST_SKIP() << "qrencode is not installed";                                            \
    } while (0)

} // namespace

// ---- Reading order --------------------------------------------------------------------------

TEST(SlateReadingOrder, CloseCentresReadLeftToRightFarOnesTopToBottom)
{
    // 0.02 apart: one band, so left to right; 0.05 apart: two bands.
    EXPECT_EQ(texts(readingOrder({box("right", 0.50, 0.6), box("left", 0.52, 0.1)})),
              (QStringList{QStringLiteral("left"), QStringLiteral("right")}));
    // The input lists the lower line first and further left, so neither input order nor
    // left-to-right order can give the expected answer.
    EXPECT_EQ(texts(readingOrder({box("lower", 0.50, 0.1), box("upper", 0.55, 0.6)})),
              (QStringList{QStringLiteral("upper"), QStringLiteral("lower")}));
}

TEST(SlateReadingOrder, ChainedCentresGiveOneOrderWhateverTheInputOrder)
{
    // a~b and b~c lie within the band, a and c do not: compared in pairs,
    // c < b (x), b < a (x) and a < c (higher), a cycle no sort can honour.
    // Banded from the top, a and b share a band and c starts the next.
    const std::vector<LineBox> lines{box("a", 0.50, 0.9), box("b", 0.48, 0.5), box("c", 0.46, 0.1)};
    const QStringList expected{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")};
    // next_permutation reaches all six orders only when it starts from the sorted one.
    std::vector<int> order{0, 1, 2};
    do {
        std::vector<LineBox> input;
        for (int i : order)
            input.push_back(lines[std::size_t(i)]);
        EXPECT_EQ(texts(readingOrder(input)), expected) << order[0] << order[1] << order[2];
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(SlateReadingOrder, AStaircaseOfManyLinesKeepsEveryLineOnce)
{
    // Forty lines each 0.01 below and left of the last: a long chain of
    // pairwise "close" neighbours, enough for the sort's unguarded loops.
    std::vector<LineBox> lines;
    for (int i = 0; i < 40; ++i)
        lines.push_back(box(QByteArray::number(i).constData(), 0.9 - 0.01 * i, 0.5 - 0.01 * i));
    // Reversed, so the input runs from the bottom up and the order has to be worked out.
    std::reverse(lines.begin(), lines.end());
    const auto ordered = readingOrder(lines);
    ASSERT_EQ(ordered.size(), 40u);
    // Bands of four (0.03 below the band's top), each read left to right.
    EXPECT_EQ(ordered[0].text, QStringLiteral("3"));
    EXPECT_EQ(ordered[3].text, QStringLiteral("0"));
    EXPECT_EQ(ordered[4].text, QStringLiteral("7"));
    QStringList seen = texts(ordered);
    seen.sort();
    seen.removeDuplicates();
    // There are 40 entries, so 40 different texts prove that no line was lost in favour of a
    // second copy of another.
    EXPECT_EQ(seen.size(), 40);
}

// ---- Look-alike letters, sharpness ------------------------------------------------------------

TEST(SlateFrame, LookalikesBecomeLatinLetters)
{
    // Pins the size of the table, so adding or dropping a pair needs a change here too.
    EXPECT_EQ(lookalikes().size(), 39u);
    // Cyrillic U+0415 and Greek U+0395 are drawn like a Latin E and become one. Cyrillic U+0442
    // does not look like a small Latin t and stays as it is.
    EXPECT_EQ(foldLookalikes(QStringLiteral("SC\u0415N\u0395 12 \u0442")), QStringLiteral("SCENE 12 \u0442"));
    EXPECT_EQ(foldLookalikes(QStringLiteral("\u0430\u0435\u043E\u0440\u0441\u0445\u0443\u043A\u0456\u0458")),
              QStringLiteral("aeopcxykij"));
}

TEST(SlateFrame, SharpnessOfImagesThatCannotBeMeasured)
{
    // One even grey has no edges at all, so its sharpness is exactly 0.
    QImage grey(640, 360, QImage::Format_Grayscale8);
    grey.fill(128);
    EXPECT_EQ(sharpness(grey), 0.0);
    // Very thin images have to give a real 0 as well. A NaN would fail here, since it equals
    // nothing.
    QImage flat(320, 2, QImage::Format_Grayscale8);
    flat.fill(0);
    EXPECT_EQ(sharpness(flat), 0.0);
    QImage wide(4000, 10, QImage::Format_Grayscale8);
    wide.fill(0);
    EXPECT_EQ(sharpness(wide), 0.0);
    // A null image has no pixels and still answers 0, so a caller can measure a picture that did
    // not load.
    EXPECT_EQ(sharpness(QImage()), 0.0);
}

TEST(SlateFrame, DrawnBoardIsSharpAndItsBlurIsSoft)
{
    const QImage board = slatetest::drawnBoard(SlateClips::boardLines());
    // Shrinking to 64x36 leaves one pixel for each block of 10 by 10, and the smooth enlargement
    // cannot bring the edges back. The size ends as it began, so only the detail differs.
    QImage blurred = board.scaled(64, 36, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .scaled(640, 360, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const Caps caps;
    // Ties the default threshold to the drawn board: a new minSharpness, font or board size has to
    // keep the two images on opposite sides of it.
    EXPECT_GE(sharpness(board), caps.minSharpness);
    EXPECT_LT(sharpness(blurred), caps.minSharpness);
}

// ---- The QR slate link ----------------------------------------------------------------------

TEST(SlateQRLink, ParsesOnlyTolvaneSlateLinks)
{
    // No fields at all (nullopt) means that the text is refused; an empty map means a valid slate
    // link that carries nothing.
    struct Case {
        const char* text;
        std::optional<QRFields> fields;
    };
    // Wraps the map in an optional, so that f({}) stands for an empty map and not for a refused
    // link.
    const auto f = [](std::initializer_list<std::pair<const char*, const char*>> items) {
        QRFields out;
        for (const auto& [k, v] : items)
            out[QString::fromUtf8(k)] = QString::fromUtf8(v);
        return std::optional<QRFields>(out);
    };
    // Scheme and host must match exactly, case included. An empty value or a name without = adds
    // no field, and the last of two equal names wins. Field names keep their case. %20 becomes a
    // space while + stays a plus, and %E2%80%93 is the three UTF-8 bytes of U+2013. One bad escape
    // or raw space refuses the whole link, not just that field.
    const Case cases[] = {
        {"tolvane://slate?scene=12&take=3", f({{"scene", "12"}, {"take", "3"}})},
        {"TOLVANE://slate?scene=12", std::nullopt},
        {"tolvane://slates?scene=12", std::nullopt},
        {"tolvane://SLATE?scene=12", std::nullopt},
        {"tolvane://slate?scene=&take=4", f({{"take", "4"}})},
        {"tolvane://slate?take=1&take=2", f({{"take", "2"}})},
        {"tolvane://slate", f({})},
        {"tolvane://slate?roll", f({})},
        {"tolvane://slate?note=a+b%20c&Scene=12A", f({{"note", "a+b c"}, {"Scene", "12A"}})},
        {"tolvane://slate?scene=%E2%80%9312", f({{"scene", "\u201312"}})},
        {"tolvane://slate?scene=%zz", std::nullopt},
        {"tolvane://slate?scene=1 2", std::nullopt},
        {"tolvane:slate?scene=12", std::nullopt},
        {"https://slate?scene=12", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRSlate::parse(QString::fromUtf8(c.text)), c.fields) << c.text;
}

TEST(SlateQRLink, LinkTrimsValuesDropsEmptyOnesAndParsesBack)
{
    // The spaces around 3 are trimmed, and the null scene leaves no trace, not even its name.
    EXPECT_EQ(QRSlate::link({{QStringLiteral("take"), QStringLiteral(" 3 ")}, {QStringLiteral("scene"), QString()}}),
              QStringLiteral("tolvane://slate?take=3"));
    EXPECT_EQ(QRSlate::link({}), QStringLiteral("tolvane://slate"));
    EXPECT_EQ(QRSlate::link({{QStringLiteral("roll"), QStringLiteral("A001")},
                             {QStringLiteral("scene"), QStringLiteral("12")},
                             {QStringLiteral("take"), QStringLiteral("3")}}),
              QStringLiteral("tolvane://slate?roll=A001&scene=12&take=3"));
    // The value holds characters with a meaning in a query (&, =, +, /), a space and a non-ASCII
    // letter, and one name holds a space. The link must escape the spaces, because parse refuses a
    // raw one.
    const QRFields awkward{{QStringLiteral("note"), QStringLiteral("a&b=c d+e/é")}, {QStringLiteral("x y"), QStringLiteral("1")}};
    EXPECT_EQ(QRSlate::parse(QRSlate::link(awkward)), std::optional<QRFields>(awkward));
}

// ---- Consensus ------------------------------------------------------------------------------

TEST(SlateConsensus, VotesAsTheBoardIsRead)
{
    // support runs parallel to lines: one count for each line that is expected.
    struct Case {
        const char* what;
        std::vector<FrameRead> frames;
        QStringList lines;
        std::vector<qint64> support;
    };
    // Makes one frame from each reading, all at height 0.5, so that they compete for a single row.
    const auto row = [](std::initializer_list<const char*> readings) {
        std::vector<FrameRead> frames;
        for (const char* t : readings)
            frames.push_back(frame({{t, 0.5}}));
        return frames;
    };
    // A reading seen in more than half of the frames wins whole. Otherwise each word is voted on
    // by its place. In the vote of five, no line has three frames: A gets 2 votes against 1 each
    // for B, C and D, and 2 gets 3 votes against 2. The result A 2 was read by no frame, and its
    // support of 2 is the smaller of the two word votes. A tie goes to the later reading.
    const Case cases[] = {
        {"one frame, two rows", {frame({{"ROLL A001", 0.8}, {"SCENE 12", 0.6}})}, {"ROLL A001", "SCENE 12"}, {1, 1}},
        {"majority", row({"TAKE 3", "TAKE 3", "TAKE 8"}), {"TAKE 3"}, {2}},
        {"word vote, tie to the later", row({"TAKE 3", "TAKE 8"}), {"TAKE 8"}, {1}},
        {"three different", row({"SCENE 12A", "SCENE 12", "SCENE 12B"}), {"SCENE 12B"}, {1}},
        {"majority over a short read", row({"SCENE 12", "SCENE 12", "SCENE"}), {"SCENE 12"}, {2}},
        {"word vote of five", row({"A 1", "A 1", "B 2", "C 2", "D 2"}), {"A 2"}, {2}},
        {"word lists of the common length", row({"SCENE 1 2", "SCENE 12", "SCN 12"}), {"SCN 12"}, {1}},
    };
    // In the last case two readings have two words and one has three, so SCENE 1 2 has no part in
    // the word vote. SCENE and SCN then tie, and the later SCN wins.
    for (const Case& c : cases) {
        const Read read = Read::consensus(QStringLiteral("a/b.mov"), c.frames);
        EXPECT_EQ(read.lines, c.lines) << c.what;
        EXPECT_EQ(read.support, c.support) << c.what;
        EXPECT_FALSE(read.skipped) << c.what;
        // Counts the frames handed in, not the ones that agreed with the result.
        EXPECT_EQ(read.frames, qint64(c.frames.size())) << c.what;
    }
}

TEST(SlateConsensus, ConfidencesRowsAndTheSharpestFrame)
{
    // Only the frame that read the winning text counts for its confidence.
    std::vector<FrameRead> three{frame({{"SCENE 12A", 0.5}}, 0.9), frame({{"SCENE 12", 0.5}}, 0.8),
                                 frame({{"SCENE 12B", 0.5}}, 0.3)};
    // The three readings tie on the second word, the last one wins, and its frame had confidence
    // 0.3.
    EXPECT_DOUBLE_EQ(Read::consensus(QString(), three).confidence, 0.3);
    // No frame read the voted line: the mean of all five.
    std::vector<FrameRead> five;
    const char* words[] = {"A 1", "A 1", "B 2", "C 2", "D 2"};
    // The confidences run from 0.1 to 0.5 and add up to 1.5, which over five frames gives 0.3. The
    // sum is not exact in binary, hence the tolerance below.
    for (int i = 0; i < 5; ++i)
        five.push_back(frame({{words[i], 0.5}}, 0.1 * (i + 1)));
    EXPECT_NEAR(Read::consensus(QString(), five).confidence, 0.3, 1e-12);
    // Two lines of one frame 0.03 apart share a row: the more confident one.
    FrameRead twoLines;
    twoLines.lines = {{QStringLiteral("TAKE 3"), 0.50, 0.6}, {QStringLiteral("TAKE 8"), 0.53, 0.9}};
    EXPECT_EQ(Read::consensus(QString(), {twoLines}).lines, QStringList{QStringLiteral("TAKE 8")});
    // The row's centre runs: 0.50, then 0.53 (row 0.515), then 0.55 joins.
    const Read chained = Read::consensus(QString(), {frame({{"X", 0.50}}), frame({{"X", 0.53}}), frame({{"X", 0.55}})});
    // The third centre is 0.05 from the first but only 0.035 from the running mean of 0.515, and
    // the mean decides. A second row would have given a second X.
    EXPECT_EQ(chained.lines, QStringList{QStringLiteral("X")});
    EXPECT_EQ(chained.support, std::vector<qint64>{3});
    // Time and sharpness come from the sharpest frame, the first of equals.
    const Read timed = Read::consensus(QString(), {frame({{"X", 0.5}}, 0.8, 0.15, 0.01), frame({{"X", 0.5}}, 0.8, 0.30, 0.02),
                                                   frame({{"X", 0.5}}, 0.8, 0.45, 0.02)});
    // The last two frames tie at 0.02, so the time has to be that of the earlier one, 0.30.
    EXPECT_DOUBLE_EQ(timed.frameSeconds, 0.30);
    EXPECT_DOUBLE_EQ(timed.sharpness, 0.02);
}

TEST(SlateConsensus, NothingToVoteOnIsNoText)
{
    const Read read = Read::consensus(QStringLiteral("c.mov"), {});
    // Comparing with a whole skip record also covers the fields that are not named here.
    EXPECT_EQ(read, Read::skip(QStringLiteral("c.mov"), QStringLiteral("no text")));
    EXPECT_EQ(read.frames, 0);
}

// ---- Records, file and summary --------------------------------------------------------------

TEST(SlateRecords, SummaryCountsEveryKind)
{
    // The kind of a skipped read is taken from its reason, so rewording a reason can move it to
    // another count. Both forms of no text count together, and the text of cannotDecodeReason
    // falls under won't open, which makes three with e and f.
    const std::vector<Read> reads{
        Read::consensus(QStringLiteral("t.mov"), {frame({{"TAKE 3", 0.5}})}),
        Read::fromQR(QStringLiteral("q.mov"), {{QStringLiteral("take"), QStringLiteral("3")}}, 0.25, 0.1),
        Read::skip(QStringLiteral("a"), QStringLiteral("no text — quick look")),
        Read::skip(QStringLiteral("b"), QStringLiteral("no text")),
        Read::skip(QStringLiteral("c"), QStringLiteral("soft — no frame in focus")),
        Read::skip(QStringLiteral("d"), cannotDecodeReason(QStringLiteral("BRAW"))),
        Read::skip(QStringLiteral("e"), QStringLiteral("won't open — no video track")),
        Read::skip(QStringLiteral("f"), QStringLiteral("won't open — no frame could be read in time")),
    };
    EXPECT_EQ(summaryLine(reads), QStringLiteral("slates · 2 read (1 QR) · 2 no text · 1 soft · 3 won't open"));
}

TEST(SlateRecords, FileRoundTripsAndKeysAreRequired)
{
    File file;
    // One record of each kind, so that the skipped reason and the QR fields make the round trip
    // both present and absent.
    file.reads = {Read::fromQR(QStringLiteral("day 1/a.mov"),
                               {{QStringLiteral("scene"), QStringLiteral("12")}, {QStringLiteral("take"), QStringLiteral("3")}},
                               0.25, 0.0625),
                  Read::skip(QStringLiteral("b.mxf"), cannotDecodeReason(QStringLiteral("MXF"))),
                  Read::consensus(QStringLiteral("c.mov"), {frame({{"SCENE 12", 0.6}, {"TAKE 3", 0.4}}, 0.75)})};
    const std::string text = toJson(file).dump(2);
    EXPECT_NE(text.find("\"relpath\": \"day 1/a.mov\""), std::string::npos) << "slashes are not escaped";
    // Keys come out in alphabetical order, as nlohmann::json sorts them by default.
    EXPECT_LT(text.find("\"reads\""), text.find("\"slateReaderVersion\""));
    const auto back = fileFromJson(nlohmann::json::parse(text));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->slateReaderVersion, 1);
    EXPECT_EQ(back->reads, file.reads);

    // A record that lacks a key is refused as a whole; the gap is not filled with a default. The
    // same goes for the file without its version.
    nlohmann::json noSupport = toJson(file.reads[0]);
    noSupport.erase("support");
    EXPECT_FALSE(readFromJson(noSupport));
    nlohmann::json noVersion = toJson(file);
    noVersion.erase("slateReaderVersion");
    EXPECT_FALSE(fileFromJson(noVersion));
    // The QR reading: one line per field in name order, upper-cased names.
    EXPECT_EQ(file.reads[0].lines, (QStringList{QStringLiteral("SCENE 12"), QStringLiteral("TAKE 3")}));
    // A single frame supplied the code, so each of its lines has a support of 1.
    EXPECT_EQ(file.reads[0].support, (std::vector<qint64>{1, 1}));
}

// ---- Clip list and routes --------------------------------------------------------------------

TEST(SlateClipList, FinderOrderLimitAndWhatIsNeverRead)
{
    QTemporaryDir root;
    // One clip more than the limit of 400 used below. At 4096 bytes they sit exactly on the
    // smallest size that is listed.
    for (int i = 1; i <= 401; ++i)
        ASSERT_TRUE(writeBytes(root.filePath(QStringLiteral("day/clip%1.mov").arg(i)), 4096));
    // These five must stay out: names with a leading dot, a hidden folder, a size one byte too
    // small and an extension that is not video. All are numbered 0, so one let through would come
    // before clip1 and push clip400 off the end.
    ASSERT_TRUE(writeBytes(root.filePath(QStringLiteral("day/._clip0.mov")), 8192));
    ASSERT_TRUE(writeBytes(root.filePath(QStringLiteral(".hidden/clip0.mov")), 8192));
    ASSERT_TRUE(writeBytes(root.filePath(QStringLiteral("day/.clip0.mov")), 8192));
    ASSERT_TRUE(writeBytes(root.filePath(QStringLiteral("day/clip0.mov")), 4095));
    ASSERT_TRUE(writeBytes(root.filePath(QStringLiteral("day/clip0.wav")), 8192));
    // The slash at the end of the root must not change the relative paths.
    const QStringList clips = listClips(root.path() + QStringLiteral("/"), 400);
    ASSERT_EQ(clips.size(), 400);
    EXPECT_EQ(clips[0], QStringLiteral("day/clip1.mov"));
    EXPECT_EQ(clips[1], QStringLiteral("day/clip2.mov"));
    // Numbers sort by value: as plain text, clip10 would come straight after clip1.
    EXPECT_EQ(clips[9], QStringLiteral("day/clip10.mov"));
    EXPECT_EQ(clips.last(), QStringLiteral("day/clip400.mov"));
}

TEST(SlateClipList, NoClipsMeansNoFile)
{
    QTemporaryDir root;
    ASSERT_TRUE(writeBytes(root.filePath(QStringLiteral("tiny.mov")), 100));
    // With nothing to list, the run leaves no slates.json, unlike a run stopped before its first
    // clip, which writes an empty one.
    EXPECT_TRUE(run(root.path(), root.path(), Caps{}).empty());
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("slates.json"))));
}

TEST(SlateClipList, FormatsNoDecoderOpensAreNamed)
{
    QTemporaryDir empty;
    // An empty tools folder means that no ffmpeg is found there. An MXF file then has no route,
    // while a .mov still goes to the system decoder.
    EnvVar noTools("TOLVANE_FFMPEG_DIR", empty.path().toLocal8Bit());
    EXPECT_EQ(route(QStringLiteral("/x/a.MXF")), Route::none);
    EXPECT_EQ(route(QStringLiteral("/x/a.mov")), Route::system);
    // No such file is needed: the extension settles the answer, in either case of letters, and
    // gives the format its name in the reason.
    const Read mxf = read(QStringLiteral("/x/a.mxf"), QStringLiteral("a.mxf"), Caps{});
    EXPECT_EQ(mxf.skipped, QStringLiteral("won't open — MXF is not a format this reader can decode"));
    const Read braw = read(QStringLiteral("/x/b.braw"), QStringLiteral("b.braw"), Caps{});
    EXPECT_EQ(braw.skipped, QStringLiteral("won't open — BRAW is not a format this reader can decode"));
}

// ---- Frame grabs ----------------------------------------------------------------------------

TEST(SlateGrab, CommandLineNamesOneFileAndNeverTheLocale)
{
    // German writes a decimal comma. In the filter text a comma starts the next filter, so the
    // numbers must come out with a point whatever the locale is.
    cliptest::GermanLocale german;
    const QStringList args = grabArguments(QStringLiteral("/cards/-a.mov"), 640, 0.25, 1.0, 4.25, QStringLiteral("/tmp/g"));
    // -t takes a length, not an end: 4.25 - 0.25 = 4.000. The scale filter caps the longer side at
    // 640 without enlarging, and -2 derives the other side as an even number, so 1920x1080 becomes
    // 640x360. The file: prefix keeps a name with a leading dash from being read as an option.
    const QStringList expected{
        QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
        QStringLiteral("-ss"), QStringLiteral("0.250"), QStringLiteral("-t"), QStringLiteral("4.000"),
        QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-format_whitelist"),
        tolvane::Screening::containerFormats(), QStringLiteral("-i"),
        QStringLiteral("file:/cards/-a.mov"), QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-vf"),
        QStringLiteral("fps=1.000000,scale='if(gt(iw,ih),min(iw,640),-2)':'if(gt(iw,ih),-2,min(ih,640))'"),
        QStringLiteral("-f"), QStringLiteral("image2"), QStringLiteral("/tmp/g/f_%04d.png")};
    EXPECT_EQ(args, expected);
    // Entry 17 is the filter text. A spacing of 0.15 s is a rate of 1 / 0.15 = 6.666667 frames a
    // second.
    EXPECT_EQ(grabArguments(QStringLiteral("/c.mov"), 1920, 0, 0.15, 4, QStringLiteral("/g"))[17],
              QStringLiteral("fps=6.666667,scale='if(gt(iw,ih),min(iw,1920),-2)':'if(gt(iw,ih),-2,min(ih,1920))'"));
}

TEST(SlateGrab, EmptyRequestStartsNothing)
{
    PrivateTemp temp;
    QTemporaryDir tools;
    const QString marker = tools.filePath(QStringLiteral("started"));
    EnvVar dir("TOLVANE_FFMPEG_DIR", standInFFmpeg(tools.path(), "touch '" + marker.toUtf8() + "'\nexit 0\n").toLocal8Bit());
    // A spacing of 0 has no frame rate, and in the next call start and end are equal, so there is
    // no time to grab from.
    EXPECT_FALSE(grabWithFFmpeg(QStringLiteral("/x.mov"), 640, 0.25, 0.0, 4.25, std::chrono::seconds(30)));
    EXPECT_FALSE(grabWithFFmpeg(QStringLiteral("/x.mov"), 640, 1.0, 1.0, 1.0, std::chrono::seconds(30)));
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_TRUE(temp.leftovers().isEmpty());
}

TEST(SlateGrab, FailingTimedOutAndStoppedGrabsLeaveNoFolder)
{
    PrivateTemp temp;
    QTemporaryDir tools;
    // The stand-in writes a frame into the grab's folder first, so a folder
    // left behind is never empty.
    const QByteArray writeFrame = "for last; do :; done\nout=$(dirname \"$last\")\necho x > \"$out/f_0001.png\"\n";
    {
        // The loop in the script leaves the last argument, the output pattern, in last, and
        // dirname turns it into the working folder. The frame already written must not turn a
        // failed exit into a result.
        EnvVar dir("TOLVANE_FFMPEG_DIR", standInFFmpeg(tools.path(), writeFrame + "exit 1\n").toLocal8Bit());
        EXPECT_FALSE(grabWithFFmpeg(QStringLiteral("/x.mov"), 640, 0.25, 1.0, 4.25, std::chrono::seconds(30)));
        EXPECT_TRUE(temp.leftovers().isEmpty()) << temp.leftovers().join(u' ').toStdString();
    }
    {
        // exec puts sleep in the place of the shell, so that ending the process ends the sleep too
        // and leaves no child behind.
        EnvVar dir("TOLVANE_FFMPEG_DIR", standInFFmpeg(tools.path(), writeFrame + "exec sleep 30\n").toLocal8Bit());
        EXPECT_FALSE(grabWithFFmpeg(QStringLiteral("/x.mov"), 640, 0.25, 1.0, 4.25, std::chrono::milliseconds(300)));
        EXPECT_TRUE(temp.leftovers().isEmpty()) << temp.leftovers().join(u' ').toStdString();

        std::stop_source stop;
        std::thread stopper([&] {
            // Waits for the working folder to appear, so the stop meets a grab that is under way
            // and not one that has yet to begin.
            while (temp.leftovers().isEmpty())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            stop.request_stop();
        });
        EXPECT_FALSE(grabWithFFmpeg(QStringLiteral("/x.mov"), 640, 0.25, 1.0, 4.25, std::chrono::seconds(30),
                                    stop.get_token()));
        // Joined before stop and stopper go out of scope: destroying a thread that can still be
        // joined ends the program. The check above is an EXPECT, so a failure still gets here.
        stopper.join();
        EXPECT_TRUE(temp.leftovers().isEmpty()) << temp.leftovers().join(u' ').toStdString();
    }
}

TEST(SlateGrab, UndecodableFrameKeepsTheOthersTimes)
{
    PrivateTemp temp;
    QTemporaryDir tools;
    // Three PNG names, the second not a picture.
    const QImage board = slatetest::drawnBoard({QStringLiteral("TAKE 3")}, 64, 36);
    const QString png = tools.filePath(QStringLiteral("one.png"));
    ASSERT_TRUE(board.save(png, "PNG"));
    const QByteArray body = "for last; do :; done\nout=$(dirname \"$last\")\ncp '" + png.toUtf8()
                            + "' \"$out/f_0001.png\"\necho broken > \"$out/f_0002.png\"\ncp '" + png.toUtf8()
                            + "' \"$out/f_0003.png\"\nexit 0\n";
    EnvVar dir("TOLVANE_FFMPEG_DIR", standInFFmpeg(tools.path(), body).toLocal8Bit());
    const auto frames = grabWithFFmpeg(QStringLiteral("/x.mov"), 640, 0.25, 1.0, 4.25, std::chrono::seconds(30));
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 2u);
    EXPECT_DOUBLE_EQ((*frames)[0].seconds, 0.25);
    // The time follows from the number in the file name: f_0003 is 0.25 + 2 * 1.0 = 2.25. Counting
    // only the frames that could be decoded would give 1.25.
    EXPECT_DOUBLE_EQ((*frames)[1].seconds, 2.25);
    EXPECT_TRUE(temp.leftovers().isEmpty());
}

// ---- Whole runs -----------------------------------------------------------------------------

TEST(SlateRun, ACancelledRunWritesWhatItReadAndLeavesNoFolder)
{
    PrivateTemp temp;
    QTemporaryDir tools;
    QTemporaryDir root;
    ASSERT_TRUE(writeBytes(root.filePath(QStringLiteral("a.mov")), 8192));
    ASSERT_TRUE(writeBytes(root.filePath(QStringLiteral("b.mov")), 8192));
    EnvVar dir("TOLVANE_FFMPEG_DIR",
               standInFFmpeg(tools.path(), "for last; do :; done\necho x > \"$(dirname \"$last\")/f_0001.png\"\nexec sleep 30\n")
                   .toLocal8Bit());
    std::stop_source stop;
    std::thread stopper([&] {
        while (temp.leftovers().isEmpty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop.request_stop();
    });
    const auto reads = run(root.path(), root.path(), Caps{}, {}, stop.get_token());
    stopper.join();
    // The clip at hand still gets a record, here with the reason for a grab without frames, and
    // b.mov is not begun.
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].relpath, QStringLiteral("a.mov"));
    EXPECT_EQ(reads[0].skipped, QStringLiteral("won't open — no video track"));
    EXPECT_TRUE(temp.leftovers().isEmpty()) << temp.leftovers().join(u' ').toStdString();
    QFile written(root.filePath(QStringLiteral("slates.json")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const auto file = fileFromJson(nlohmann::json::parse(written.readAll().toStdString()));
    ASSERT_TRUE(file);
    // What was read before the stop is both returned and written, and the two agree.
    EXPECT_EQ(file->reads, reads);
}

TEST(SlateRun, RunStoppedBeforeItsFirstClipWritesAnEmptyFile)
{
    QTemporaryDir root;
    ASSERT_TRUE(writeBytes(root.filePath(QStringLiteral("a.mov")), 8192));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(run(root.path(), root.path(), Caps{}, {}, stop.get_token()).empty());
    QFile written(root.filePath(QStringLiteral("slates.json")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const auto json = nlohmann::json::parse(written.readAll().toStdString());
    // reads must be there as an empty array; a null or a missing key would not compare equal.
    EXPECT_EQ(json["reads"], nlohmann::json::array());
    EXPECT_EQ(json["slateReaderVersion"], 1);
}

TEST(SlateRun, WaitsWhileAskedAndAStopEndsTheWait)
{
    QTemporaryDir root;
    QTemporaryDir empty;
    // Without ffmpeg a .braw file is settled by its name, so the time in this test goes into the
    // waiting.
    EnvVar noTools("TOLVANE_FFMPEG_DIR", empty.path().toLocal8Bit());
    ASSERT_TRUE(writeBytes(root.filePath(QStringLiteral("a.braw")), 8192));
    ASSERT_TRUE(writeBytes(root.filePath(QStringLiteral("b.braw")), 8192));
    int asked = 0;
    // The predicate answers whether to keep waiting. Its first call gives 1 < 2, so the run waits;
    // the second gives 2 < 2 and lets go.
    const auto reads = run(root.path(), root.path(), Caps{}, [&] { return ++asked < 2; });
    EXPECT_EQ(reads.size(), 2u);
    EXPECT_EQ(asked, 3); // twice for the first clip (one half-second sleep), once for the second

    // A predicate that never lets go: only the stop ends the wait.
    std::stop_source stop;
    // The stop comes from inside the wait, after the clip has been started on, so one read comes
    // back. A stop requested before the run gives none.
    const auto stopped = run(root.path(), root.path(), Caps{}, [&] {
        stop.request_stop();
        return true;
    }, stop.get_token());
    ASSERT_EQ(stopped.size(), 1u); // the clip at hand is still read
    EXPECT_EQ(stopped[0].relpath, QStringLiteral("a.braw"));
}

TEST(SlateRun, ReadsGeneratedSlatesIntoSlatesJson)
{
    SKIP_WITHOUT_SLATE_TOOLS();
    PrivateTemp temp;
    QTemporaryDir root;
    // The leading digits fix the listing order, so that reads[0] to reads[3] match the rows here.
    const std::pair<Slate, const char*> clips[] = {{Slate::qr, "1 qr.mov"},
                                                   {Slate::text, "2 board.mov"},
                                                   {Slate::blurred, "3 blurred.mov"},
                                                   {Slate::none, "4 pattern.mov"}};
    for (const auto& [which, name] : clips) {
        const QString made = SlateClips::path(which);
        // An empty path means that the clip could not be made; going on would only fail later in
        // the copy.
        ASSERT_FALSE(made.isEmpty());
        ASSERT_TRUE(QFile::copy(made, root.filePath(QString::fromUtf8(name))));
    }
    QTemporaryDir output;
    const auto reads = run(root.path(), output.path(), Caps{});
    ASSERT_EQ(reads.size(), 4u);

    QFile written(output.filePath(QStringLiteral("slates.json")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The checks below use the file as read back, so they cover the writing and parsing along with
    // the reading.
    const auto file = fileFromJson(nlohmann::json::parse(written.readAll().toStdString()));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->reads.size(), 4u);

    const Read& qr = file->reads[0];
    EXPECT_EQ(qr.relpath, QStringLiteral("1 qr.mov"));
    EXPECT_EQ(qr.lines, (QStringList{QStringLiteral("SCENE 12"), QStringLiteral("TAKE 3")}));
    EXPECT_EQ(qr.support, (std::vector<qint64>{1, 1}));
    // A code is either decoded or not, so its confidence is 1. One frame is enough for it, the one
    // at 0.25 s.
    EXPECT_DOUBLE_EQ(qr.confidence, 1.0);
    EXPECT_DOUBLE_EQ(qr.frameSeconds, 0.25);
    EXPECT_EQ(qr.frames, 1);
    ASSERT_TRUE(qr.qr);
    EXPECT_EQ(qr.qr->at(QStringLiteral("scene")), QStringLiteral("12"));

    const Read& text = file->reads[1];
    EXPECT_FALSE(text.skipped) << text.skipped.value_or(QString()).toStdString();
    EXPECT_EQ(text.lines, SlateClips::boardLines());
    EXPECT_FALSE(text.qr);
    EXPECT_GE(text.frames, 2);
    EXPECT_GE(text.confidence, Caps{}.minLineConfidence);
    // The board stands still for the whole clip, so each line has to be read alike in at least two
    // frames.
    for (qint64 s : text.support)
        EXPECT_GE(s, 2);

    // The blurred board is refused for its focus and the pattern for having no text, though
    // neither gives a line. The summary counts them apart.
    EXPECT_EQ(file->reads[2].skipped, QStringLiteral("soft — no frame in focus"));
    EXPECT_EQ(file->reads[3].skipped, QStringLiteral("no text — quick look"));
    EXPECT_EQ(summaryLine(reads), QStringLiteral("slates · 2 read (1 QR) · 1 no text · 1 soft · 0 won't open"));
    EXPECT_TRUE(temp.leftovers().isEmpty()) << temp.leftovers().join(u' ').toStdString();
}

TEST(SlateRun, TheCommandLineProgramPrintsTheSummary)
{
    SKIP_WITHOUT_SLATE_TOOLS();
    PrivateTemp temp;
    QTemporaryDir root;
    ASSERT_TRUE(QFile::copy(SlateClips::path(Slate::qr), root.filePath(QStringLiteral("qr.mov"))));
    QTemporaryDir output;
    ProcessRequest request;
    // The path of the program comes in as a macro, which must be a string literal for
    // QStringLiteral to take it.
    request.program = QStringLiteral(TOLVANE_SLATES_TOOL);
    // The papers folder does not exist yet, so the program has to create it before it writes
    // there.
    request.arguments = {root.path(), output.filePath(QStringLiteral("papers"))};
    request.timeout = std::chrono::seconds(60);
    const auto result = ProcessRunner::run(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitCode, 0) << result->standardError.toStdString();
    EXPECT_EQ(QString::fromUtf8(result->standardOutput).trimmed(),
              QStringLiteral("slates · 1 read (1 QR) · 0 no text · 0 soft · 0 won't open"));
    EXPECT_TRUE(QFile::exists(output.filePath(QStringLiteral("papers/slates.json"))));
    EXPECT_TRUE(temp.leftovers().isEmpty());
}

// Prints what the recogniser sees on the generated slates: the numbers the
// thresholds were chosen from. TOLVANE_SLATE_TUNE=1 to run.
TEST(SlateTuning, ShowWhatTheRecogniserSees)
{
    // Prints tables for a person to read and checks little, so it stays off in ordinary runs. The
    // value sizes ends it after the first table.
    if (qgetenv("TOLVANE_SLATE_TUNE").isEmpty())
        GTEST_SKIP() << "set TOLVANE_SLATE_TUNE=1";
    SKIP_WITHOUT_SLATE_TOOLS();
    // The smallest board text the recogniser still reads, on a 640x360 frame.
    for (int px : {6, 8, 10, 12, 14, 16, 20, 24}) {
        // The board's font is an eighth of its height: a small board in
        // the middle of the frame carries text `px` pixels high.
        const QImage small = slatetest::drawnBoard({QStringLiteral("SCENE 12"), QStringLiteral("TAKE 3")}, px * 16, px * 8);
        QImage board(640, 360, QImage::Format_RGB32);
        board.fill(QColor(90, 90, 90));
        // The painter is a temporary and ends with this statement, so the board is no longer being
        // painted on when the recogniser reads it.
        QPainter(&board).drawImage((640 - small.width()) / 2, (360 - small.height()) / 2, small);
        std::printf("text %2d px (%.3f of the height):", px, px / 360.0);
        // Zero for both limits turns the filters off, so weak and small lines are printed as well.
        for (const Line& l : recognizeLines(board, 0.0f, 0.0f))
            std::printf(" | '%s' c %.2f", l.text.toUtf8().constData(), l.confidence);
        std::printf("\n");
    }
    if (qgetenv("TOLVANE_SLATE_TUNE") == "sizes")
        return;
    for (Slate which : {Slate::qr, Slate::text, Slate::blurred, Slate::none}) {
        const QString clip = SlateClips::path(which);
        // The clips last 2 s, so their end comes before 4.25 and limits the number of frames.
        for (const auto& [side, start, every] : {std::tuple{640, 0.25, 1.0}, std::tuple{1920, 0.0, 0.15}}) {
            const auto frames = grabWithFFmpeg(clip, side, start, every, 4.25, std::chrono::seconds(30));
            ASSERT_TRUE(frames);
            for (const auto& f : *frames) {
                std::printf("%s %d @%.2f sharp %.5f", QFileInfo(clip).fileName().toUtf8().constData(), side, f.seconds,
                            sharpness(f.image));
                for (const Line& l : recognizeLines(f.image, 0.0f, 0.0f))
                    std::printf(" | '%s' y %.3f c %.2f", l.text.toUtf8().constData(), l.y, l.confidence);
                std::printf("\n");
            }
        }
    }
}

TEST(SlateFrame, AnEmptySlateCodeIsPassedOverForTheNextCode)
{
    if (!slatetest::haveQrencode())
        GTEST_SKIP() << "qrencode is not installed";
    QTemporaryDir dir;
    const QString bare = dir.filePath(QStringLiteral("bare.png"));
    const QString full = dir.filePath(QStringLiteral("full.png"));
    ASSERT_TRUE(slatetest::run(QStringLiteral("qrencode"), {QStringLiteral("-s"), QStringLiteral("6"), QStringLiteral("-o"), bare,
                                                           QStringLiteral("tolvane://slate")}));
    ASSERT_TRUE(slatetest::run(QStringLiteral("qrencode"), {QStringLiteral("-s"), QStringLiteral("6"), QStringLiteral("-o"), full,
                                                           QStringLiteral("tolvane://slate?roll=A001&take=3")}));
    const QImage a(bare);
    const QImage b(full);
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    // The bare link is a valid slate link, but without fields it counts as no code.
    EXPECT_FALSE(detectQR(a));
    QImage both(a.width() + b.width() + 40, std::max(a.height(), b.height()) + 40, QImage::Format_RGB32);
    both.fill(Qt::white);
    {
        // The inner scope ends the painter before detectQR reads the image.
        QPainter p(&both);
        p.drawImage(20, 20, a);
        p.drawImage(20 + a.width() + 20, 20, b);
    }
    // The bare code is on the left. Giving up at it, and not looking further, would return nothing
    // here.
    const auto fields = detectQR(both);
    ASSERT_TRUE(fields);
    EXPECT_EQ(*fields, (QRFields{{QStringLiteral("roll"), QStringLiteral("A001")}, {QStringLiteral("take"), QStringLiteral("3")}}));
}

TEST(SlateRun, AClipWithoutPictureHasNoVideoTrack)
{
    if (!slatetest::haveFFmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    PrivateTemp temp;
    QTemporaryDir root;
    const QString clip = root.filePath(QStringLiteral("sound.mov"));
    // Makes one second of a sine tone with no video stream, in a container that would otherwise be
    // read.
    ASSERT_TRUE(slatetest::run(QStringLiteral("ffmpeg"),
                               {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("sine=f=440:d=1"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), clip}));
    // The namespace is needed: the new variable read already hides the function of the same name
    // in its own initialiser.
    const Read read = SlateReader::read(clip, QStringLiteral("sound.mov"), Caps{});
    EXPECT_EQ(read.skipped, QStringLiteral("won't open — no video track"));
    EXPECT_TRUE(temp.leftovers().isEmpty());
}

TEST(SlateFrame, ReadsTheDrawnBoardInReadingOrderInAnyLocale)
{
    if (!slatetest::haveTesseract())
        GTEST_SKIP() << "Tesseract's English data is not installed";
    const QImage board = slatetest::drawnBoard({QStringLiteral("SCENE 12"), QStringLiteral("TAKE 3")});
    cliptest::GermanLocale german; // the application runs in the user's locale
    const Caps caps;
    const auto lines = recognizeLines(board, caps.minLineConfidence, caps.minimumTextHeight);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, QStringLiteral("SCENE 12"));
    EXPECT_EQ(lines[1].text, QStringLiteral("TAKE 3"));
    // Heights grow upwards, so the line read first has the larger y.
    EXPECT_GT(lines[0].y, lines[1].y);
    EXPECT_GE(lines[1].confidence, caps.minLineConfidence);
    // The font is 360 / 8 = 45 pixels high, so the quick look must find its lines tall enough.
    EXPECT_TRUE(hasTallText(board, caps.quickMinTextHeight));
    const auto text = recognizeText(board, caps.minLineConfidence, caps.minimumTextHeight);
    EXPECT_EQ(text.texts, (QStringList{QStringLiteral("SCENE 12"), QStringLiteral("TAKE 3")}));
    // With the same limits, both calls must take the same two lines, and the mean weighs them
    // equally.
    EXPECT_NEAR(text.meanConfidence, (lines[0].confidence + lines[1].confidence) / 2, 1e-12);
    // Text below the smallest height is not taken.
    EXPECT_TRUE(recognizeLines(board, caps.minLineConfidence, 0.5f).empty());
}
