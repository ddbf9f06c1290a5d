#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Whether a rewrapped movie is safe to edit: its movie header reads, the
// keyframes its sync tables promise are real keyframes, and its video
// timeline does not begin with an empty edit. Reads the boxes itself; starts
// ffmpeg once (through the rewrap's process registry) to count the keyframes.
namespace tolvane::StructuralVerify {

struct Check {
    enum class Level { pass, warn, fail };
    QString rule; // "container", "sync-tables" or "edit-list"
    Level level = Level::pass;
    QString cause; // empty for a pass
    bool operator==(const Check&) const = default;
};

struct Result {
    std::vector<Check> checks;
    bool isEditorSafe() const;
    QString headline() const;
    QString firstWarning() const;
};

// The moov box's bytes (header included), or none. Larger than this is not
// read into memory.
inline constexpr qint64 moovLimit = 536'870'912;
std::optional<QByteArray> readMoov(const QString& path);

struct Box {
    QString type;
    qint64 body = 0; // offset of its body in the movie data
    qint64 end = 0;
};
std::vector<Box> childBoxes(const QByteArray& data, qint64 start, qint64 end);

struct SampleTable {
    QString codec;
    std::optional<uint32_t> syncSamples; // stss entry count
    bool hasPartialSync = false;         // stps
    bool hasCompositionOffsets = false;  // ctts
};
std::optional<SampleTable> videoSampleTable(const QByteArray& moov);

struct Edit {
    uint64_t duration = 0;
    int64_t mediaTime = 0;
    bool operator==(const Edit&) const = default;
};
std::optional<std::vector<Edit>> videoEditList(const QByteArray& moov);
uint32_t movieTimescale(const QByteArray& moov);

// The IDR NAL units of an Annex B stream read from `fd` in blocks.
qint64 scanAnnexB(int fd, qint64 blockSize);
// Counts the movie's IDR units through ffmpeg; none when it could not run,
// failed, or the rewrap was stopped.
std::optional<qint64> countIDRUnits(const QString& movie, const QString& ffmpeg);

// The checks on a read movie box, with the keyframe counter given.
Result judge(const QByteArray& moov, const std::function<std::optional<qint64>()>& countIDR);

Result run(const QString& movie, const QString& ffmpeg);

} // namespace tolvane::StructuralVerify
