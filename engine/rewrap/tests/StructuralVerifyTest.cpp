/*
 * Builds small QuickTime movies byte by byte in memory and checks the verdicts that judge, run,
 * readMoov and scanAnnexB give on them. The helpers nest: be32 makes the integers, box puts a size
 * and a type before a body, and trak, mvhd and elst0 build the parts that moov encloses. The
 * number of true IDR frames comes in as a callable, so a test can fix that number and also see
 * whether it was asked for. Only the movie box test writes files, and the start code test feeds
 * its bytes through a pipe.
 */
#include "rewrap/StructuralVerify.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tolvane;
using namespace tolvane::StructuralVerify;

namespace {

// Big-endian, as QuickTime stores its integers: 600 is 0x258 and becomes 00 00 02 58. Each cast to
// char keeps just the low byte of the shifted value.
QByteArray be32(uint32_t v)
{
    QByteArray b(4, 0);
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

// The size field counts its own four bytes and the type's four as well, so a four-byte body gives
// a size of 12. The type must have at least four characters, since exactly four are read.
QByteArray box(const char* type, const QByteArray& body)
{
    return be32(uint32_t(body.size() + 8)) + QByteArray(type, 4) + body;
}

// The defaults describe a movie suspected of open GOPs: avc1, 120 marked keyframes, a ctts table
// and no stps. A test changes one field to leave that state. The stss field is the entry count to
// write, and nullopt leaves the table out. The edts field is a finished box or nothing.
struct Track {
    QByteArray codec = "avc1";
    std::optional<uint32_t> stss = 120;
    bool stps = false;
    bool ctts = true;
    QByteArray handler = "vide";
    QByteArray edts;
};

// The sync and ctts tables get a count but no entries, so these movies only suit code that reads
// the count and not the list behind it.
QByteArray trak(const Track& t)
{
    // One sample entry of 16 bytes: four for its size, four for the codec and eight zero bytes.
    QByteArray stsdBody = be32(0) + be32(1) + be32(16) + t.codec + QByteArray(8, 0);
    QByteArray stbl = box("stsd", stsdBody);
    if (t.stss)
        stbl += box("stss", be32(0) + be32(*t.stss));
    if (t.stps)
        stbl += box("stps", be32(0) + be32(0));
    if (t.ctts)
        stbl += box("ctts", be32(0) + be32(0));
    const QByteArray minf = box("minf", box("stbl", stbl));
    // The handler type lies eight bytes into the body, behind the version and flags and one more
    // word.
    const QByteArray hdlr = box("hdlr", be32(0) + be32(0) + t.handler + QByteArray(12, 0));
    return box("trak", t.edts + box("mdia", hdlr + minf));
}

QByteArray moov(const QByteArray& children)
{
    return box("moov", children);
}

// Version 0 layout: version and flags, creation time, modification time, timescale, duration. The
// timescale is therefore 12 bytes into the body.
QByteArray mvhd(uint32_t timescale)
{
    return box("mvhd", be32(0) + be32(0) + be32(0) + be32(timescale) + be32(0));
}

// Version 0 edit list with 32-bit fields. A media time of 0xFFFFFFFF reads as -1, which marks an
// empty edit, and 0x00010000 is a rate of 1.0 in 16.16 fixed point.
QByteArray elst0(const std::vector<std::pair<uint32_t, uint32_t>>& entries)
{
    QByteArray body = be32(0) + be32(uint32_t(entries.size()));
    for (auto [duration, media] : entries)
        body += be32(duration) + be32(media) + be32(0x00010000);
    return box("edts", box("elst", body));
}

// Stands in for the real keyframe count. The callable keeps the bare pointer, so the counter must
// outlive it; nullopt plays a count that could not be made.
std::function<std::optional<qint64>()> idr(std::optional<qint64> n, int* calls = nullptr)
{
    return [n, calls] {
        if (calls)
            ++*calls;
        return n;
    };
}

// The reference points into the result, so that must outlive its use. A missing rule is recorded
// as a failure and an empty static check is returned, which lets the caller go on comparing.
const Check& rule(const Result& r, const char* name)
{
    for (const Check& c : r.checks)
        if (c.rule == QLatin1String(name))
            return c;
    static Check none;
    ADD_FAILURE() << "no check " << name;
    return none;
}

QString write(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

} // namespace

TEST(StructuralVerify, KeyframeCountsDecideTheSyncTableCheck)
{
    struct Case {
        uint32_t marked;
        std::optional<qint64> real;
        Check::Level level;
    };
    // Exactly half is enough: 60 true keyframes of 120 pass, while 30 of 120 and 3 of 9 fail. An
    // unknown count gives a warning and not a pass.
    const Case cases[] = {
        {120, 30, Check::Level::fail}, {120, 60, Check::Level::pass}, {9, 3, Check::Level::fail},
        {9, 5, Check::Level::pass},    {9, std::nullopt, Check::Level::warn},
    };
    for (const Case& c : cases) {
        Track t;
        t.stss = c.marked;
        const Result r = judge(moov(mvhd(600) + trak(t)), idr(c.real));
        EXPECT_EQ(rule(r, "sync-tables").level, c.level) << c.marked;
        if (c.level == Check::Level::fail) {
            EXPECT_EQ(rule(r, "sync-tables").cause,
                      QStringLiteral("The file marks %1 frames as safe scrub points, but only %2 truly are — the rest "
                                     "are open-GOP frames wrongly flagged. Final Cut will flash on scrub and exports "
                                     "can fail. (container sync tables: stss/stps)")
                          .arg(c.marked)
                          .arg(*c.real));
            EXPECT_FALSE(r.isEditorSafe());
            EXPECT_EQ(r.headline(), rule(r, "sync-tables").cause);
        }
        // A warning alone already denies isEditorSafe, and with no failure to report it also
        // supplies the headline.
        if (c.level == Check::Level::warn) {
            EXPECT_FALSE(r.isEditorSafe());
            EXPECT_TRUE(r.headline().startsWith(QStringLiteral("The sync-table check (stss/stps) couldn't run — 9 keyframes marked")));
            EXPECT_EQ(r.firstWarning(), rule(r, "sync-tables").cause);
        }
    }
}

TEST(StructuralVerify, KeyframesAreCountedOnlyForOpenGopSuspects)
{
    Track few;
    few.stss = 4;
    Track hevc;
    hevc.codec = "hvc1";
    Track partial;
    partial.stps = true;
    Track noCtts;
    noCtts.ctts = false;
    Track noStss;
    noStss.stss.reset();
    // Each track misses one condition for suspicion, so the callable is never run. Had its 0 been
    // used, no marked keyframe would have counted as real.
    for (const Track& t : {few, hevc, partial, noCtts, noStss}) {
        int calls = 0;
        const Result r = judge(moov(trak(t)), idr(0, &calls));
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(rule(r, "sync-tables").level, Check::Level::pass);
        EXPECT_TRUE(r.isEditorSafe());
        EXPECT_TRUE(r.firstWarning().isEmpty());
    }
}

TEST(StructuralVerify, AMovieWithoutVideoCannotBeChecked)
{
    Track sound;
    // The track keeps its avc1 entry and its stss table, so it is the handler type that decides
    // what counts as video.
    sound.handler = "soun";
    const Result r = judge(moov(trak(sound)), idr(0));
    EXPECT_EQ(rule(r, "sync-tables").level, Check::Level::warn);
    EXPECT_EQ(r.headline(), QStringLiteral("The sync-table check (stss/stps) couldn't run — No video sample table found to check."));
    EXPECT_FALSE(r.isEditorSafe());
}

TEST(StructuralVerify, AnEmptyEditAtTheHeadFails)
{
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> entries;
        uint32_t timescale;
        std::optional<int> ms;
    };
    // An edit of 1001 units at 30000 a second lasts 33.4 ms, is reported as 33 and fails. One of
    // 500 units lasts 16.7 ms and passes, so the limit lies between the two.
    const Case cases[] = {
        {{{1001, 0xFFFFFFFF}, {30000, 0}}, 30000, 33},
        {{{500, 0xFFFFFFFF}, {30000, 0}}, 30000, std::nullopt},
        {{{30000, 0}}, 30000, std::nullopt},
        {{{100, 0xFFFFFFFF}}, 0, 100000}, // a timescale of 0 counts as 1
    };
    for (const Case& c : cases) {
        Track t;
        t.stss = 1;
        t.edts = elst0(c.entries);
        const Result r = judge(moov(mvhd(c.timescale) + trak(t)), idr(0));
        const Check& e = rule(r, "edit-list");
        if (c.ms) {
            EXPECT_EQ(e.level, Check::Level::fail);
            EXPECT_EQ(e.cause, QStringLiteral("The file's video timeline begins with a %1ms EMPTY edit — players insert "
                                              "black frames at the head and audio can slip out of sync. (container "
                                              "edit list: elst media_time = -1)")
                                   .arg(*c.ms));
        } else {
            EXPECT_EQ(e.level, Check::Level::pass);
        }
    }
    Track t;
    t.edts = elst0({{1001, 0xFFFFFFFF}});
    // Without an mvhd the timescale falls back to 1000.
    EXPECT_EQ(movieTimescale(moov(trak(t))), 1000u); // no mvhd
    // The empty edit is entry 71, but reading stops after 64 entries, so it never reaches the
    // check.
    std::vector<std::pair<uint32_t, uint32_t>> many(70, {10, 0});
    many.push_back({100000, 0xFFFFFFFF});
    t.edts = elst0(many);
    EXPECT_EQ(videoEditList(moov(trak(t)))->size(), 64u);
    EXPECT_EQ(rule(judge(moov(trak(t)), idr(0)), "edit-list").level, Check::Level::pass);
}

TEST(StructuralVerify, TheMovieBoxIsFoundOrTheContainerFails)
{
    QTemporaryDir dir;
    const QByteArray m = moov(trak(Track{}));
    const QByteArray mdat = box("mdat", QByteArray(1000, 'x'));
    // A size of 1 means that the real size follows the type as 64 bits. Here that is 16 header
    // bytes plus 1000 of body, and the reader must skip all of them to find the movie box behind.
    QByteArray large = be32(1) + QByteArray("mdat") + QByteArray(4, 0) + be32(16 + 1000) + QByteArray(1000, 'y');
    EXPECT_EQ(readMoov(write(dir, "front.mov", box("ftyp", "qt  ") + m + mdat)), m);
    EXPECT_EQ(readMoov(write(dir, "back.mov", box("ftyp", "qt  ") + mdat + m)), m);
    EXPECT_EQ(readMoov(write(dir, "large.mov", large + m)), m);

    const QString container =
        QStringLiteral("The rewrapped file has no readable movie header — the container is malformed.");
    // In turn: fewer bytes than a box header needs, an mdat that claims 5000 bytes and runs past
    // the end of the file, and sound boxes with no moov among them.
    for (const QByteArray& bad : {QByteArray("short"), be32(5000) + QByteArray("mdat") + QByteArray(100, 0) + m,
                                  box("ftyp", "qt  ") + mdat}) {
        const Result r = run(write(dir, "bad.mov", bad), QStringLiteral("/nonexistent/ffmpeg"));
        // An unreadable container yields this one check and no others. The assertion also guards
        // the index below.
        ASSERT_EQ(r.checks.size(), 1u);
        EXPECT_EQ(r.checks[0].rule, QStringLiteral("container"));
        EXPECT_EQ(r.headline(), container);
        EXPECT_FALSE(r.isEditorSafe());
    }
}

TEST(StructuralVerify, StartCodesSplitAcrossBlocksAreCounted)
{
    // Three IDR units (type 5), one non-IDR (type 1), both start code kinds.
    const QByteArray stream = QByteArray::fromHex("00000001" "65aabb" "000001" "41cc" "000001" "65dd" "00000001" "25ee");
    // Blocks of one to three bytes cut through the start codes, so the scan must carry its state
    // from one read to the next; 64 takes the whole 23-byte stream at once.
    for (qint64 block : {1, 2, 3, 5, 64}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // The stream fits in the pipe's buffer, so the write does not wait for a reader. The write
        // end is closed before the scan, which would otherwise never see the end of the data.
        ASSERT_EQ(::write(fds[1], stream.constData(), size_t(stream.size())), stream.size());
        ::close(fds[1]);
        EXPECT_EQ(scanAnnexB(fds[0], block), 3) << block;
        ::close(fds[0]);
    }
}
