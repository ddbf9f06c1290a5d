/*
 * Changes or reads the field label (fiel) and vendor code of the first usable video track in a
 * QuickTime file, and can add a box to its sample table. Every public operation opens the file and
 * calls locate, which walks the top-level boxes, loads the moov into memory and records where the
 * interesting boxes start and end. The changing operations edit that buffer, enlarge the enclosing
 * size fields before inserting anything, and write the moov back with rewrite. This works only
 * while the moov is the last box, which locate insists on, for the reading operations as well.
 */
#include "rewrap/MovLabelPatcher.h"
#include "foundation/Descriptor.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <expected>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace tolvane::MovLabelPatcher {

namespace {

// Counted from the start of the entry, including its own 8-byte size and type; extension boxes
// such as fiel follow directly after.
constexpr qint64 sampleEntryFixedBytes = 86; // the fixed fields of a visual sample entry
// Past the 8-byte header come 6 reserved bytes, a 2-byte data reference index, and 2 bytes each of
// version and revision: 8 + 6 + 2 + 2 + 2 = 20.
constexpr qint64 vendorOffset = 20;          // inside the sample entry


// Reads up to `size` bytes at `offset`, retrying short reads; -1 on error.
qint64 readAt(int fd, qint64 offset, char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, data + done, size_t(size - done), off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // The end of the file is not an error: the count comes back smaller than asked, and
        // callers must compare it with what they need.
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// Big-endian, and needs eight readable bytes. The cast to unsigned char matters: a plain char of
// 0x80 or more could be negative and would set all the higher bits.
std::uint64_t readUInt64(const char* bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// Looks at direct children only, so an hdlr nested deeper, for instance inside minf, is not
// mistaken for the one in mdia.
std::optional<Box> firstOfType(const QByteArray& buffer, const Box& parent, const char* type)
{
    for (const Box& child : boxes(buffer, parent.bodyStart, parent.bodyEnd))
        if (child.type == QLatin1String(type))
            return child;
    return std::nullopt;
}

// The moov read whole, and where in it the video sample entry and its fiel
// box are. The ancestors run moov, trak, mdia, minf, stbl, stsd, entry.
struct Located {
    // Position in the file; all other offsets here count from the start of `moov`. They describe
    // the buffer before anything is inserted, so they must be used before an insertion shifts what
    // lies behind it.
    qint64 moovOffset = 0;
    QByteArray moov;
    std::vector<qint64> ancestors;
    qint64 stblEnd = 0;
    qint64 entryStart = 0;
    qint64 entryEnd = 0;
    std::optional<qint64> fiel;
};

std::expected<Located, QString> locate(int fd)
{
    const off_t fileEnd = ::lseek(fd, 0, SEEK_END);
    if (fileEnd < 0 || fileEnd < 17)
        return std::unexpected(QStringLiteral("file too small"));
    const qint64 fileSize = fileEnd;

    std::optional<qint64> moovOffset;
    qint64 moovSize = 0;
    qint64 offset = 0;
    for (;;) {
        std::array<char, 16> header{};
        // Sixteen bytes cover the header with a 64-bit size. Near the end of the file 8 to 15 are
        // enough for a box with an ordinary size.
        const qint64 got = readAt(fd, offset, header.data(), 16);
        if (got < 8)
            return std::unexpected(QStringLiteral("read failed"));
        const QByteArray headerBytes(header.data(), int(got));
        const std::uint32_t size32 = readUInt32(headerBytes, 0);
        const QString type = fourCC(headerBytes, 4);
        qint64 size = 0;
        // Size 0 means the box reaches to the end of the file.
        if (size32 == 0) {
            size = fileSize - offset;
        } else if (size32 == 1) {
            if (got < 16)
                return std::unexpected(QStringLiteral("truncated largesize"));
            const std::uint64_t large = readUInt64(header.data() + 8);
            // Larger than any file: the bounds check below refuses it.
            size = large > std::uint64_t(fileSize) ? fileSize + 1 : qint64(large);
        } else {
            size = size32;
        }
        // A size below 8 could not hold its own header and might keep the walk from advancing. The
        // limit is written as a subtraction so that a huge size cannot overflow a sum.
        if (size < 8 || size > fileSize - offset)
            return std::unexpected(QStringLiteral("bad box size at ") + QString::number(offset));
        if (type == QLatin1String("moov")) {
            moovOffset = offset;
            moovSize = size;
        }
        const qint64 next = offset + size;
        // Fewer than 8 bytes left cannot hold another header, so the walk ends; if such a
        // remainder follows the moov, the check below refuses the file.
        if (fileSize >= next + 8)
            offset = next;
        else
            break;
    }
    if (!moovOffset)
        return std::unexpected(QStringLiteral("no moov"));
    // rewrite cuts the file at the moov's offset, so a box behind it would be lost. With the moov
    // last, it can also grow without moving media data, whose absolute positions the sample tables
    // hold. A moov at 1000 with size 500 is accepted only in a file of 1500 bytes.
    if (*moovOffset + moovSize != fileSize)
        return std::unexpected(QStringLiteral("moov not at end of file"));
    if (moovSize >= maxMoovSize)
        return std::unexpected(QStringLiteral("moov implausibly large"));

    Located found;
    found.moovOffset = *moovOffset;
    found.moov.resize(moovSize);
    if (readAt(fd, *moovOffset, found.moov.data(), moovSize) != moovSize)
        return std::unexpected(QStringLiteral("moov read failed"));
    const QByteArray& moov = found.moov;
    // The 64-bit form has a 16-byte header, but the children are read from byte 8 on.
    if (readUInt32(moov, 0) == 1)
        return std::unexpected(QStringLiteral("moov uses largesize"));

    // A track that lacks a box or has one out of bounds is skipped, not fatal, since a later track
    // may still qualify. The first that passes every check is used.
    for (const Box& trak : boxes(moov, 8, moov.size())) {
        if (trak.type != QLatin1String("trak"))
            continue;
        const auto mdia = firstOfType(moov, trak, "mdia");
        if (!mdia)
            continue;
        const auto hdlr = firstOfType(moov, *mdia, "hdlr");
        // The handler type sits 8 bytes into the body, after version, flags and another 4-byte
        // field, so 12 bytes of body are needed to read it.
        if (!hdlr || hdlr->bodyEnd - hdlr->bodyStart < 12 || fourCC(moov, hdlr->bodyStart + 8) != QLatin1String("vide"))
            continue;
        const auto minf = firstOfType(moov, *mdia, "minf");
        const auto stbl = minf ? firstOfType(moov, *minf, "stbl") : std::nullopt;
        const auto stsd = stbl ? firstOfType(moov, *stbl, "stsd") : std::nullopt;
        if (!stsd)
            continue;
        if (stsd->bodyEnd - stsd->bodyStart < 8 || stsd->end < stsd->start + 16)
            continue;
        // The stsd body opens with 4 bytes of version and flags and a 4-byte entry count; the
        // first entry follows. Only that entry is looked at.
        const qint64 entryStart = stsd->bodyStart + 8;
        const qint64 entrySize = readUInt32(moov, entryStart);
        if (entrySize < sampleEntryFixedBytes || entryStart + entrySize > stsd->bodyEnd)
            continue;
        // The order is part of the contract: addToVideoSampleTable takes the first five, up to
        // stbl, while patch enlarges all seven.
        found.ancestors = {0, trak.start, mdia->start, minf->start, stbl->start, stsd->start, entryStart};
        found.stblEnd = stbl->end;
        found.entryStart = entryStart;
        found.entryEnd = entryStart + entrySize;
        break;
    }
    if (found.ancestors.empty())
        return std::unexpected(QStringLiteral("no video sample description"));

    // Walks the extension boxes behind the fixed fields. A malformed size ends the search without
    // an error, and the entry then counts as having no fiel.
    qint64 position = found.entryStart + sampleEntryFixedBytes;
    while (position + 8 <= found.entryEnd) {
        const qint64 size = readUInt32(moov, position);
        if (size < 8 || position + size > found.entryEnd)
            break;
        if (fourCC(moov, position + 4) == QLatin1String("fiel")) {
            found.fiel = position;
            break;
        }
        position += size;
    }
    return found;
}

QString errorText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// Adds `by` to the size field of every box that starts at one of `starts`.
// False, with the buffer unchanged, when one of them uses a 64-bit size.
bool grow(QByteArray& moov, const std::vector<qint64>& starts, std::uint32_t by)
{
    // All boxes are checked before the first one is written, which is what keeps the buffer
    // unchanged on refusal.
    for (const qint64 start : starts)
        if (readUInt32(moov, start) == 1)
            return false;
    for (const qint64 start : starts) {
        const std::uint32_t size = readUInt32(moov, start);
        // A moov that runs to the end of the file says so with size 0; it
        // gets its real size, grown by the new box, never the bare growth.
        const std::uint32_t explicitSize = size == 0 ? std::uint32_t(moov.size()) : size;
        // Must run before the insertion, while the starts and moov.size() still describe the old
        // buffer. A 600-byte moov stored with size 0 and grown by 10 gets 610.
        writeUInt32(moov, start, explicitSize + by);
    }
    return true;
}

// The moov goes back in place of the old one; it is the last box, so no
// media data moves.
QString rewrite(int fd, const Located& at)
{
    if (::ftruncate(fd, off_t(at.moovOffset)) != 0)
        return QStringLiteral("rewrite failed: ") + errorText(errno);
    qint64 written = 0;
    // pwrite may take fewer bytes than offered, so the loop goes on from where it stopped, and a
    // call interrupted by a signal is repeated.
    while (written < at.moov.size()) {
        const ssize_t put = ::pwrite(fd, at.moov.constData() + written, size_t(at.moov.size() - written),
                                     off_t(at.moovOffset + written));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return QStringLiteral("rewrite failed: ") + errorText(errno);
        }
        written += put;
    }
    // An empty string means success; both callers test for that.
    return {};
}

int openReadOnly(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
}

} // namespace

// Does not create a file: a missing path gives -1, as does any other failure. The caller owns the
// descriptor.
int openForUpdate(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
}

// Big-endian. An offset outside the buffer gives 0, which the size checks in this code refuse as
// too small, so a truncated box needs no separate test.
std::uint32_t readUInt32(const QByteArray& buffer, qint64 offset)
{
    if (offset < 0 || offset + 4 > buffer.size())
        return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.constData() + offset);
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8)
        | std::uint32_t(bytes[3]);
}

void writeUInt32(QByteArray& buffer, qint64 offset, std::uint32_t value)
{
    if (offset < 0 || offset + 4 > buffer.size())
        return;
    buffer[offset] = char((value >> 24) & 0xFF);
    buffer[offset + 1] = char((value >> 16) & 0xFF);
    buffer[offset + 2] = char((value >> 8) & 0xFF);
    buffer[offset + 3] = char(value & 0xFF);
}

// Latin-1 turns each byte into exactly one character, so types with bytes above 127 also compare
// correctly. Out of range gives an empty string, which matches no type.
QString fourCC(const QByteArray& buffer, qint64 offset)
{
    if (offset < 0 || offset + 4 > buffer.size())
        return {};
    return QString::fromLatin1(buffer.constData() + offset, 4);
}

// Lists the boxes side by side in [from, to) without descending into them. It stops at the first
// size that is below 8 or runs past `to` and returns what it has so far; the special sizes 0 and 1
// end the list too. For example, a size of 100 at offset 8 gives a body from 16 to 108.
std::vector<Box> boxes(const QByteArray& buffer, qint64 from, qint64 to)
{
    std::vector<Box> found;
    while (from + 8 <= to) {
        const qint64 size = readUInt32(buffer, from);
        if (size < 8)
            break;
        const qint64 end = from + size;
        if (end > to)
            break;
        found.push_back(Box{fourCC(buffer, from + 4), from, end, from + 8, end});
        from = end;
    }
    return found;
}

PatchResult patch(const QString& path, std::uint8_t fieldCount, std::uint8_t fieldOrdering)
{
    const Descriptor fd(openForUpdate(path));
    if (fd.get() < 0)
        return {false, QStringLiteral("cannot open for update")};
    auto located = locate(fd.get());
    if (!located)
        return {false, located.error()};
    Located& at = *located;
    QByteArray& moov = at.moov;

    // Same length as the old code, so no size field changes. It is set whether fiel is added or
    // updated, and reaches the file only through rewrite; the early returns below leave the file
    // as it was.
    moov.replace(at.entryStart + vendorOffset, 4, "appl", 4);

    const bool adding = !at.fiel.has_value();
    if (!adding) {
        const qint64 fiel = *at.fiel;
        // Ten bytes are the 8-byte header plus the two label bytes, tested against both the buffer
        // and the box's own size.
        if (moov.size() - fiel < 10 || readUInt32(moov, fiel) < 10)
            return {false, QStringLiteral("fiel bounds")};
        moov[fiel + 8] = char(fieldCount);
        moov[fiel + 9] = char(fieldOrdering);
    } else {
        // The new box lies inside all seven enclosing boxes, so each must grow by its 10 bytes;
        // one left out would make a parser lose its place.
        if (!grow(moov, at.ancestors, 10))
            return {false, QStringLiteral("largesize ancestor")};
        const char box[10] = {0, 0, 0, 10, 'f', 'i', 'e', 'l', char(fieldCount), char(fieldOrdering)};
        // The end of the entry is also behind its existing extension boxes, so none of them is
        // split.
        moov.insert(at.entryEnd, box, 10);
    }

    if (const QString failed = rewrite(fd.get(), at); !failed.isEmpty())
        return {false, failed};
    // The detail names what happened and the values, for example "fiel added (1,0)" or "fiel
    // updated (2,6)".
    return {true, (adding ? QStringLiteral("fiel added (") : QStringLiteral("fiel updated (")) + QString::number(fieldCount) + u','
                      + QString::number(fieldOrdering) + u')'};
}

PatchResult markProgressive(const QString& path)
{
    return patch(path, 1, 0);
}

PatchResult markInterlaced(const QString& path, bool topFieldFirst)
{
    return patch(path, 2, topFieldFirst ? 1 : 6);
}

// An unopenable file, a layout that locate refuses and a missing fiel all give nullopt; the caller
// cannot tell them apart.
std::optional<FieldLabel> readLabel(const QString& path)
{
    const Descriptor fd(openReadOnly(path));
    if (fd.get() < 0)
        return std::nullopt;
    const auto located = locate(fd.get());
    if (!located || !located->fiel || located->moov.size() - *located->fiel < 10)
        return std::nullopt;
    const qint64 fiel = *located->fiel;
    return FieldLabel{std::uint8_t(located->moov[fiel + 8]), std::uint8_t(located->moov[fiel + 9])};
}

PatchResult addToVideoSampleTable(const QString& path, const QByteArray& box)
{
    // The box must arrive complete, header included, with its 32-bit size equal to its length,
    // because it is inserted as it is and its length is added to the sizes around it.
    if (box.size() < 8 || readUInt32(box, 0) != std::uint32_t(box.size()))
        return {false, QStringLiteral("bad box")};
    const Descriptor fd(openForUpdate(path));
    if (fd.get() < 0)
        return {false, QStringLiteral("cannot open for update")};
    auto located = locate(fd.get());
    if (!located)
        return {false, located.error()};
    Located& at = *located;
    // moov, trak, mdia, minf, stbl: the boxes around the new one.
    const std::vector<qint64> around(at.ancestors.begin(), at.ancestors.begin() + 5);
    // The box becomes the last child of stbl. stsd and the sample entry lie before this point and
    // do not contain it, so their sizes stay: a 24-byte box adds 24 to five size fields, not
    // seven.
    const qint64 insertAt = at.stblEnd;
    if (!grow(at.moov, around, std::uint32_t(box.size())))
        return {false, QStringLiteral("largesize ancestor")};
    at.moov.insert(insertAt, box);
    if (const QString failed = rewrite(fd.get(), at); !failed.isEmpty())
        return {false, failed};
    return {true, fourCC(box, 4) + QStringLiteral(" added")};
}

std::optional<QString> readVendor(const QString& path)
{
    const Descriptor fd(openReadOnly(path));
    if (fd.get() < 0)
        return std::nullopt;
    const auto located = locate(fd.get());
    if (!located)
        return std::nullopt;
    // locate has made sure the entry holds at least 86 bytes, so offsets 20 to 23 are inside it.
    // After a successful patch this gives "appl".
    return fourCC(located->moov, located->entryStart + vendorOffset);
}

} // namespace tolvane::MovLabelPatcher
