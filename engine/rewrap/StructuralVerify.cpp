/*
 * Judges a finished movie by parsing its QuickTime boxes by hand. run loads the top-level moov box
 * with readMoov and passes the bytes to judge, which finds its way through them with childBoxes
 * and firstVideoTrack. Box offsets count from the start of that one byte array, so a Box means
 * something only beside the bytes it was read from. judge asks for the IDR count, and so starts
 * ffmpeg, only when the sample tables look doubtful. The checks it collects in a Result then
 * decide isEditorSafe and the headline and warning texts.
 */
#include "rewrap/StructuralVerify.h"

#include "foundation/MediaInput.h"
#include "foundation/PathText.h"
#include "rewrap/UnwrapEngine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace tolvane::StructuralVerify {

namespace {

// Big-endian read. An offset outside the data gives 0, which callers see as a count of none or, in
// childBoxes, as a size that ends the walk.
uint32_t be32(const QByteArray& d, qint64 at)
{
    if (at < 0 || at + 4 > d.size())
        return 0;
    // Plain char may be signed: a byte of 0xFF would widen to 0xFFFFFFFF and spoil the bytes above
    // it.
    const auto* p = reinterpret_cast<const unsigned char*>(d.constData() + at);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t be64(const QByteArray& d, qint64 at)
{
    if (at < 0 || at + 8 > d.size())
        return 0;
    return (uint64_t(be32(d, at)) << 32) | be32(d, at + 4);
}

QString fourCC(const QByteArray& d, qint64 at)
{
    if (at < 0 || at + 4 > d.size())
        return {};
    return QString::fromLatin1(d.constData() + at, 4);
}

std::optional<Box> firstChild(const std::vector<Box>& boxes, const QString& type)
{
    for (const Box& b : boxes)
        if (b.type == type)
            return b;
    return std::nullopt;
}

// The first "vide" track's box, or none.
std::optional<Box> firstVideoTrack(const QByteArray& moov, bool needTables)
{
    for (const Box& trak : childBoxes(moov, 8, moov.size())) {
        if (trak.type != u"trak")
            continue;
        const auto mdia = firstChild(childBoxes(moov, trak.body, trak.end), QStringLiteral("mdia"));
        if (!mdia)
            continue;
        const auto mdiaChildren = childBoxes(moov, mdia->body, mdia->end);
        const auto hdlr = firstChild(mdiaChildren, QStringLiteral("hdlr"));
        // The handler type follows four bytes of version and flags and four reserved bytes, hence
        // body + 8.
        if (!hdlr || fourCC(moov, hdlr->body + 8) != u"vide")
            continue;
        // needTables chooses what comes back: the track's stbl box, or the trak box itself. When
        // tables are wanted, a video track without them is passed over and the search goes on.
        if (needTables) {
            const auto minf = firstChild(mdiaChildren, QStringLiteral("minf"));
            if (!minf)
                continue;
            const auto stbl = firstChild(childBoxes(moov, minf->body, minf->end), QStringLiteral("stbl"));
            if (!stbl)
                continue;
            return stbl;
        }
        return trak;
    }
    return std::nullopt;
}

// judge files its keyframe check under this word and Result compares against it, because a warning
// under this rule weighs more than other warnings.
const QString syncRule = QStringLiteral("sync-tables");

// Counts IDR NAL units across blocks; up to four bytes are carried so a
// start code split between two blocks is still found.
class AnnexBCounter {
public:
    // Joins the new bytes to the carried tail and scans with j. A position is tested only while j
    // + 4 < n, so the longest start code, 00 00 00 01, and the header byte after it are both
    // inside the buffer.
    void feed(const char* data, qint64 size)
    {
        carried_.append(data, qsizetype(size));
        const qint64 n = carried_.size();
        if (n <= 4)
            return;
        const auto* b = reinterpret_cast<const unsigned char*>(carried_.constData());
        qint64 j = 0;
        for (;;) {
            // Moves one byte on by default. After a start code it moves to the header byte
            // instead, so the same code is not counted again, even when the rest is carried to the
            // next block.
            qint64 next = j + 1;
            if (b[j] == 0 && b[j + 1] == 0) {
                qint64 header = -1;
                if (b[j + 2] == 1)
                    header = j + 3;
                else if (b[j + 2] == 0 && b[j + 3] == 1)
                    header = j + 4;
                if (header >= 0) {
                    // The low five bits of the header byte are the H.264 unit type, and 5 is an
                    // IDR slice: 0x65 & 0x1F = 5 counts, 0x41 & 0x1F = 1 does not.
                    if (header < n && (b[header] & 0x1F) == 5)
                        ++count_;
                    next = header;
                }
            }
            j = next;
            if (j + 4 >= n)
                break;
        }
        // Leaves one to four unscanned bytes. If a block ends in 00 00 01 and the next starts with
        // 65, the code is found once they are joined.
        carried_.remove(0, qsizetype(j));
    }
    qint64 count() const { return count_; }

private:
    QByteArray carried_;
    qint64 count_ = 0;
};

} // namespace

// Stricter than looking for failures: a sync-table check that could not reach an answer also makes
// the movie unsafe, while a warning under another rule would not.
bool Result::isEditorSafe() const
{
    for (const Check& c : checks) {
        if (c.level == Check::Level::fail)
            return false;
        if (c.rule == syncRule && c.level == Check::Level::warn)
            return false;
    }
    return true;
}

// A failure comes before the sync-table warning whatever their order in checks. The text is empty
// exactly when isEditorSafe is true, provided each failure carries a cause.
QString Result::headline() const
{
    for (const Check& c : checks)
        if (c.level == Check::Level::fail)
            return c.cause;
    for (const Check& c : checks)
        if (c.rule == syncRule && c.level == Check::Level::warn)
            return QStringLiteral("The sync-table check (stss/stps) couldn't run — ") + c.cause;
    return {};
}

QString Result::firstWarning() const
{
    for (const Check& c : checks)
        if (c.level == Check::Level::warn)
            return c.cause;
    return {};
}

// Walks the top-level boxes by their sizes and reads only headers until it meets moov, so large
// media data is skipped, not loaded. None comes back when a header or size does not fit the file,
// or when no moov below the limit is found.
std::optional<QByteArray> readMoov(const QString& path)
{
    const int fd = ::open(PathText::native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Closes the descriptor on each of the returns below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const off_t fileSize = ::lseek(fd, 0, SEEK_END);
    if (fileSize < 8)
        return std::nullopt;
    qint64 offset = 0;
    for (;;) {
        unsigned char h[16];
        // pread takes its own offset, so the file position left at the end by lseek does not
        // matter.
        const ssize_t got = ::pread(fd, h, sizeof h, offset);
        if (got < 8)
            return std::nullopt;
        const uint32_t field = (uint32_t(h[0]) << 24) | (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | h[3];
        const QString type = QString::fromLatin1(reinterpret_cast<const char*>(h + 4), 4);
        qint64 size = 0;
        // A size field of 0 means the box runs to the end of the file.
        if (field == 0) {
            size = fileSize - offset;
            if (size < 8)
                return std::nullopt;
        } else if (field == 1) {
            // A size field of 1 means the real size is in the eight bytes after the type, so the
            // header is 16 bytes long and the size cannot be less.
            if (got < 16)
                return std::nullopt;
            uint64_t large = 0;
            for (int i = 8; i < 16; ++i)
                large = (large << 8) | h[i];
            // Checked while still unsigned: a value above the file size could turn negative as
            // qint64, or overflow the sum with offset below.
            if (large < 16 || large > uint64_t(fileSize))
                return std::nullopt;
            size = qint64(large);
        } else {
            size = field;
        }
        if (offset + size > fileSize)
            return std::nullopt;
        if (type == u"moov" && size < moovLimit) {
            QByteArray data(qsizetype(size), Qt::Uninitialized);
            qint64 done = 0;
            // pread may return fewer bytes than asked, so it is repeated until the box is whole. A
            // file that ends early gives none, not a half-filled array.
            while (done < size) {
                const ssize_t n = ::pread(fd, data.data() + done, size_t(size - done), offset + done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return std::nullopt;
                done += n;
            }
            return data;
        }
        offset += size;
        if (fileSize - offset < 8)
            return std::nullopt;
    }
}

// Lists the boxes lying side by side between start and end, without going into them. The walk
// stops at the first size below 8 or past end and keeps what it has found. Sizes 0 and 1 stop it
// too; their special meanings are handled only in readMoov.
std::vector<Box> childBoxes(const QByteArray& data, qint64 start, qint64 end)
{
    std::vector<Box> boxes;
    qint64 cursor = start;
    while (cursor + 8 <= end) {
        if (data.size() < cursor + 4)
            break;
        const qint64 size = be32(data, cursor);
        if (size < 8 || cursor + size > end)
            break;
        boxes.push_back({fourCC(data, cursor + 4), cursor + 8, cursor + size});
        cursor += size;
    }
    return boxes;
}

std::optional<SampleTable> videoSampleTable(const QByteArray& moov)
{
    const auto stbl = firstVideoTrack(moov, true);
    if (!stbl)
        return std::nullopt;
    const auto children = childBoxes(moov, stbl->body, stbl->end);
    SampleTable table;
    const auto stsd = firstChild(children, QStringLiteral("stsd"));
    // The first entry of stsd starts at body + 8, after version, flags and entry count. Its own
    // size takes four bytes, so its type is at body + 12.
    table.codec = stsd && stsd->end >= stsd->body + 16 ? fourCC(moov, stsd->body + 12) : QStringLiteral("?");
    // Left empty when there is no stss, which is not the same as a count of 0: without that box
    // every sample counts as a sync sample.
    if (const auto stss = firstChild(children, QStringLiteral("stss")))
        table.syncSamples = be32(moov, stss->body + 4);
    table.hasPartialSync = firstChild(children, QStringLiteral("stps")).has_value();
    table.hasCompositionOffsets = firstChild(children, QStringLiteral("ctts")).has_value();
    return table;
}

// None means there is no video track or no edit list; an empty vector means a list without
// readable entries.
std::optional<std::vector<Edit>> videoEditList(const QByteArray& moov)
{
    const auto trak = firstVideoTrack(moov, false);
    if (!trak)
        return std::nullopt;
    const auto edts = firstChild(childBoxes(moov, trak->body, trak->end), QStringLiteral("edts"));
    if (!edts)
        return std::nullopt;
    const auto elst = firstChild(childBoxes(moov, edts->body, edts->end), QStringLiteral("elst"));
    if (!elst || elst->body >= moov.size())
        return std::nullopt;
    const int version = static_cast<unsigned char>(moov[qsizetype(elst->body)]);
    // The count comes from the file, so it is capped at 64, and the loop also stops where the box
    // ends.
    const uint32_t count = std::min<uint32_t>(be32(moov, elst->body + 4), 64);
    // Version 1 entries hold an 8-byte duration, an 8-byte media time and a 4-byte rate; version 0
    // entries hold 4 bytes of each.
    const qint64 entrySize = version == 1 ? 20 : 12;
    std::vector<Edit> edits;
    qint64 at = elst->body + 8;
    for (uint32_t i = 0; i < count; ++i, at += entrySize) {
        if (at + entrySize > elst->end)
            break;
        if (version == 1)
            edits.push_back({be64(moov, at), int64_t(be64(moov, at + 8))});
        else
            edits.push_back({be32(moov, at), int64_t(int32_t(be32(moov, at + 4)))});
    }
    return edits;
}

uint32_t movieTimescale(const QByteArray& moov)
{
    for (const Box& box : childBoxes(moov, 8, moov.size())) {
        if (box.type != u"mvhd")
            continue;
        if (box.body >= moov.size())
            return 1000;
        const int version = static_cast<unsigned char>(moov[qsizetype(box.body)]);
        // The time scale follows version, flags and two dates: 4 + 4 + 4 = 12, or 4 + 8 + 8 = 20
        // with the 8-byte dates of version 1.
        return be32(moov, box.body + (version == 1 ? 20 : 12));
    }
    return 1000;
}

// Reads from the descriptor's current position and leaves it open for the caller. Any read error
// but EINTR ends the scan with the count so far, as the end of the stream does.
qint64 scanAnnexB(int fd, qint64 blockSize)
{
    blockSize = std::max<qint64>(blockSize, 1);
    QByteArray block(qsizetype(blockSize), Qt::Uninitialized);
    AnnexBCounter counter;
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), size_t(blockSize));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return counter.count();
        counter.feed(block.constData(), n);
    }
}

std::optional<qint64> countIDRUnits(const QString& movie, const QString& ffmpeg)
{
    AnnexBCounter counter;
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin")};
    arguments << UnwrapEngine::fileInput(movie);
    // Copies the first video stream without decoding. The filter turns the movie's length-prefixed
    // units into start codes, the form AnnexBCounter looks for.
    arguments << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-c") << QStringLiteral("copy")
              << QStringLiteral("-bsf:v") << QStringLiteral("h264_mp4toannexb") << QStringLiteral("-f")
              << QStringLiteral("h264") << QStringLiteral("pipe:1");
    const auto result = UnwrapEngine::runStreaming(
        ffmpeg, arguments, [&](const char* data, qint64 size) { counter.feed(data, size); });
    if (result.status != 0)
        return std::nullopt;
    return counter.count();
}

// Adds one sync-table check and then one edit-list check, in that order, whatever they find;
// headline and firstWarning take the first match.
Result judge(const QByteArray& moov, const std::function<std::optional<qint64>()>& countIDR)
{
    Result result;
    Check sync{syncRule, Check::Level::pass, {}};
    if (const auto table = videoSampleTable(moov); !table) {
        sync = {syncRule, Check::Level::warn, QStringLiteral("No video sample table found to check.")};
    } else if ((table->codec == u"avc1" || table->codec == u"avc3") && !table->hasPartialSync
               && table->hasCompositionOffsets && table->syncSamples && *table->syncSamples > 4) {
        // Reached only for H.264 with composition offsets, no partial-sync table and more than
        // four marked frames, so other movies never pay for the count.
        const qint64 marked = *table->syncSamples;
        const auto real = countIDR ? countIDR() : std::nullopt;
        if (!real) {
            sync.level = Check::Level::warn;
            // Without a count the check warns, and that alone makes isEditorSafe false.
            sync.cause = QString::number(marked)
                + QStringLiteral(" keyframes marked, no partial-sync table — couldn't confirm how many are true "
                                 "keyframes; verify before trusting for editing.");
        } else if (marked > 2 * *real && marked > *real + 4) {
            // Both limits must be passed, so small differences are let through: 7 marked with 2
            // real fails (7 > 4 and 7 > 6), while 6 marked with 2 real passes because 6 is not
            // above 6.
            sync.level = Check::Level::fail;
            sync.cause = QStringLiteral("The file marks ") + QString::number(marked)
                + QStringLiteral(" frames as safe scrub points, but only ") + QString::number(*real)
                + QStringLiteral(" truly are — the rest are open-GOP frames wrongly flagged. Final Cut will flash "
                                 "on scrub and exports can fail. (container sync tables: stss/stps)");
        }
    }
    result.checks.push_back(sync);

    Check edit{QStringLiteral("edit-list"), Check::Level::pass, {}};
    if (const auto edits = videoEditList(moov)) {
        // Edit durations are in the movie's time scale, not the track's. At least 1, since
        // movieTimescale can return 0 and is divided by below.
        const double timescale = std::max<uint32_t>(movieTimescale(moov), 1);
        for (const Edit& e : *edits) {
            // Shorter empty edits are let through. At time scale 1000 a duration of 40 is 0.04 s
            // and fails as 40 ms, while 10 is 0.01 s and passes.
            if (e.mediaTime == -1 && double(e.duration) / timescale >= 0.02) {
                const qint64 ms = qint64(double(e.duration) / timescale * 1000.0);
                edit.level = Check::Level::fail;
                edit.cause = QStringLiteral("The file's video timeline begins with a ") + QString::number(ms)
                    + QStringLiteral("ms EMPTY edit — players insert black frames at the head and audio can slip "
                                     "out of sync. (container edit list: elst media_time = -1)");
                break;
            }
        }
    }
    result.checks.push_back(edit);
    return result;
}

Result run(const QString& movie, const QString& ffmpeg)
{
    // Without a movie header there is nothing to judge, so this failure is the only check in the
    // result.
    const auto moov = readMoov(movie);
    if (!moov)
        return {{{QStringLiteral("container"), Check::Level::fail,
                  QStringLiteral("The rewrapped file has no readable movie header — the container is malformed.")}}};
    return judge(*moov, [&] { return countIDRUnits(movie, ffmpeg); });
}

} // namespace tolvane::StructuralVerify
