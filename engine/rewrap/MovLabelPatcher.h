#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The field label ("fiel" extension of the video sample description) of a
// QuickTime movie, patched in place. Only the moov box, which must be the
// last box of the file, is rewritten; media data is never read or moved.
namespace tolvane::MovLabelPatcher {

// A moov this large or larger is not a movie we wrote: refused.
inline constexpr qint64 maxMoovSize = 536870912; // 512 MiB

// One box found by `boxes`: offsets into the buffer that was walked.
struct Box {
    QString type;
    qint64 start = 0;     // the size field
    qint64 end = 0;       // start + size
    qint64 bodyStart = 0; // start + 8
    qint64 bodyEnd = 0;   // = end
    bool operator==(const Box&) const = default;
};

struct PatchResult {
    bool ok = false;
    QString message; // "fiel added (2,1)", or why nothing was patched
    bool operator==(const PatchResult&) const = default;
};

// Field count and field ordering as the fiel box holds them: (1,0)
// progressive, (2,1) top field first, (2,6) bottom field first.
struct FieldLabel {
    std::uint8_t count = 0;
    std::uint8_t ordering = 0;
    bool operator==(const FieldLabel&) const = default;
};

PatchResult patch(const QString& path, std::uint8_t fieldCount, std::uint8_t fieldOrdering);
PatchResult markProgressive(const QString& path);
PatchResult markInterlaced(const QString& path, bool topFieldFirst);

// Appends one whole box (its size field must match its length) to the
// sample table of the movie's video track, with the same checks and the same
// in-place rewrite of the moov as the label patch.
PatchResult addToVideoSampleTable(const QString& path, const QByteArray& box);

// The label of the movie's video sample description, none when the movie has
// no readable moov at its end, no video sample description or no fiel box.
// Reads the same way the patch does and changes nothing.
std::optional<FieldLabel> readLabel(const QString& path);

// The four vendor bytes of the video sample description, none as above.
std::optional<QString> readVendor(const QString& path);

// Opens for reading and writing (close-on-exec); -1 with errno set on failure.
int openForUpdate(const QString& path);

// Big-endian; 0 (or the empty text) when fewer than four bytes remain.
std::uint32_t readUInt32(const QByteArray& buffer, qint64 offset);
void writeUInt32(QByteArray& buffer, qint64 offset, std::uint32_t value);
QString fourCC(const QByteArray& buffer, qint64 offset);

// The boxes that lie whole between the two offsets, in order. The walk stops
// at a size below 8 (the 64-bit and the to-the-end forms included) and at a
// box that runs past `to`.
std::vector<Box> boxes(const QByteArray& buffer, qint64 from, qint64 to);

} // namespace tolvane::MovLabelPatcher
