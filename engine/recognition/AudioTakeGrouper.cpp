/*
 * Sorts sound files into recorder takes by reading the chunk headers of WAVE files and comparing
 * what they hold. groupTakes splits its input by folder, and a folder that is not itself a take
 * folder goes through two stages: files with equal bext keys, then key-less files with equal data
 * sizes. The readers open the file afresh through WaveFile, whose walk hands chunk headers to a
 * callback that picks out the fields it wants. No descriptor or result is kept between calls, and
 * a failed read drops the file only from the stage that asked.
 */
#include "recognition/AudioTakeGrouper.h"

#include "foundation/PathText.h"
#include "foundation/TextRules.h"

#include <QHash>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::AudioTakeGrouper {
namespace {

// Together with offsetLimit this bounds a walk, so a damaged or endless chunk list cannot hold up
// the scan.
constexpr int maxHeaders = 64;
// Limits where a header may start, not how large a chunk may be; a header at exactly this offset
// is still read.
constexpr qint64 offsetLimit = 8000000;
constexpr quint32 sizeUnknown = 0xFFFFFFFFu;

// Built from single bytes, so the host's byte order and alignment do not matter: 10 27 00 00 gives
// 0x2710, or 10000. The unsigned cast keeps bytes from 0x80 up from being sign-extended.
quint32 le32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}

quint64 le64(const char* p) { return quint64(le32(p)) | (quint64(le32(p + 4)) << 32); }

// Reads with pread, which leaves the descriptor's own position alone, so calls may come in any
// order. The result is short at the end of the file and -1 only when an error comes before the
// first byte; callers therefore compare it with the exact count they need.
qint64 readAt(int fd, qint64 offset, char* buffer, qint64 count)
{
    qint64 got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, buffer + got, size_t(count - got), off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return got > 0 ? got : -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

// Decodes a text field: invalid sequences become U+FFFD, NULs stay.
QString fieldText(const char* p, qsizetype n)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder.decode(QByteArrayView(p, n));
}

// An open WAVE file, closed on every way out.
class WaveFile {
public:
    explicit WaveFile(const QString& path)
    {
        // Regular files only: a FIFO among the sound files must not hang the scan.
        fd_ = ::open(PathText::native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (fd_ < 0)
            return;
        // The check runs on the open descriptor, not on the path, so it concerns the very file
        // that is read later. O_NONBLOCK lets the open of a FIFO return at once, and S_ISREG then
        // turns it away.
        struct stat st {};
        char head[12];
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || readAt(fd_, 0, head, 12) != 12
            || !isWaveHeader(QByteArray(head, 12))) {
            ::close(fd_);
            // Marks the file as not open and keeps the destructor from closing the same descriptor
            // again.
            fd_ = -1;
        }
    }
    ~WaveFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    WaveFile(const WaveFile&) = delete;
    WaveFile& operator=(const WaveFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Calls look(id, offset, size) for every chunk up to and including
    // "data"; look returns false to stop the walk early.
    void walk(const std::function<bool(const QByteArray& id, qint64 offset, quint32 size)>& look) const
    {
        // The first chunk follows the 12-byte header that the constructor has checked.
        qint64 offset = 12;
        for (int header = 0; header < maxHeaders; ++header) {
            char buffer[8];
            if (readAt(fd_, offset, buffer, 8) != 8)
                return;
            const QByteArray id(buffer, 4);
            const quint32 size = le32(buffer + 4);
            // look runs before the test for "data", so the callback still sees that chunk.
            // Anything stored behind the audio, a bext chunk included, is not reached.
            if (!look(id, offset, size) || id == "data")
                return;
            // Chunks are padded to an even length: a 5-byte chunk at offset 12 puts the next
            // header at 12 + 8 + 5 + 1 = 26. The sum is 64-bit because a size near 4 GiB would
            // overflow 32 bits.
            offset += 8 + qint64(size) + (size & 1);
            if (offset > offsetLimit)
                return;
        }
    }

private:
    int fd_ = -1;
};

// What one walk gathers for bextKey. bextTaken is kept apart from the texts, since a bext chunk
// with blank fields still yields a key.
struct KeyReading {
    bool bextTaken = false;
    QString date, time;
    quint64 timeReference = 0;
    std::optional<quint64> dataSize;
};

// The ds64 size counts only if its chunk comes before "data", because the walk ends there. It
// replaces the 32-bit size only when that one is 0xFFFFFFFF; any other value is taken as it
// stands.
std::optional<quint64> walkDataSize(const WaveFile& file, bool* metData)
{
    std::optional<quint64> ds64;
    std::optional<quint64> result;
    *metData = false;
    file.walk([&](const QByteArray& id, qint64 offset, quint32 size) {
        if (id == "ds64") {
            ds64 = ds64DataSize(file.fd(), offset, size);
        } else if (id == "data") {
            *metData = true;
            result = (size == sizeUnknown && ds64) ? *ds64 : quint64(size);
        }
        return true;
    });
    return result;
}

// "day1/a.wav" gives "day1"; a name without a slash gives the empty text that stands for the root.
QString folderOf(const QString& rel)
{
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : rel.left(slash);
}

QString extensionOfName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// A date or time field full of NULs still counts as a piece, because fieldText keeps NULs.
QStringList pieces(const QString& key) { return key.split(QLatin1Char('|'), Qt::SkipEmptyParts); }

} // namespace

const QSet<QString>& takeFolderExtensions()
{
    // Entries must be lower case, since extensionOfName lowers what is looked up here.
    static const QSet<QString> extensions{QStringLiteral("pjt")};
    return extensions;
}

bool isWaveHeader(const QByteArray& first12)
{
    if (first12.size() < 12)
        return false;
    const QByteArray form = first12.left(4);
    return (form == "RIFF" || form == "RF64" || form == "BW64") && first12.mid(8, 4) == "WAVE";
}

// chunkOffset is that of the chunk's header, hence the 8 added before reading. The body starts
// with the 64-bit RIFF size, and the data size follows in bytes 8 to 15, so a chunk under 16 bytes
// cannot hold it.
std::optional<quint64> ds64DataSize(int fd, qint64 chunkOffset, quint32 chunkSize)
{
    if (chunkSize < 16)
        return std::nullopt;
    char body[16];
    if (readAt(fd, chunkOffset + 8, body, 16) != 16)
        return std::nullopt;
    return le64(body + 8);
}

std::optional<quint64> dataChunkSize(const QString& path)
{
    WaveFile file(path);
    if (!file.isOpen())
        return std::nullopt;
    bool metData = false;
    return walkDataSize(file, &metData);
}

// Two files belong to one take when these texts are equal, so changing the format changes the
// grouping as well as the parts that bextDate and groupTakes split off. Without a data chunk in
// reach the last part is 0.
std::optional<QString> bextKey(const QString& path)
{
    WaveFile file(path);
    if (!file.isOpen())
        return std::nullopt;
    KeyReading reading;
    std::optional<quint64> ds64;
    file.walk([&](const QByteArray& id, qint64 offset, quint32 size) {
        // 346 bytes reach just past the last field needed: date at 320 (10 bytes), time at 330
        // (8), time reference at 338 (8). A chunk that is cut short leaves bextTaken false.
        if (id == "bext" && size >= 346) {
            char body[346];
            if (readAt(file.fd(), offset + 8, body, 346) == 346) {
                reading.bextTaken = true;
                reading.date = fieldText(body + 320, 10);
                reading.time = fieldText(body + 330, 8);
                reading.timeReference = le64(body + 338);
            }
        } else if (id == "ds64") {
            ds64 = ds64DataSize(file.fd(), offset, size);
        } else if (id == "data") {
            reading.dataSize = (size == sizeUnknown && ds64) ? *ds64 : quint64(size);
        }
        return true;
    });
    if (!reading.bextTaken)
        return std::nullopt;
    return reading.date + QLatin1Char('|') + reading.time + QLatin1Char('|')
        + QString::number(reading.timeReference) + QLatin1Char('|') + QString::number(reading.dataSize.value_or(0));
}

// Both texts must match their pattern exactly: "2024-05-01" is read, while "2024:05:01" gives
// none. The result is in UTC.
std::optional<QDateTime> parseBextDate(const QString& dateText, const QString& timeText)
{
    // The fields are read as plain fields and placed in the machine's zone
    // once, so only the zone decides whether the wall-clock time exists.
    const QDate date = QDate::fromString(dateText, QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(timeText, QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime zoned(date, time, QTimeZone::systemTimeZone());
    if (!zoned.isValid())
        return std::nullopt;
    return zoned.toUTC();
}

std::optional<QDateTime> bextDate(const QString& path)
{
    auto key = bextKey(path);
    if (!key)
        return std::nullopt;
    const QStringList parts = pieces(*key);
    if (parts.size() < 2)
        return std::nullopt;
    return parseBextDate(parts[0], parts[1]);
}

// The name lies at bytes 256 to 287, so a bext chunk too short for bextKey can still give one. The
// walk ends at the first bext chunk read in full, even if its name is blank.
std::optional<QString> bextOriginator(const QString& path)
{
    WaveFile file(path);
    if (!file.isOpen())
        return std::nullopt;
    std::optional<QString> result;
    file.walk([&](const QByteArray& id, qint64 offset, quint32 size) {
        if (id != "bext" || size < 288)
            return true;
        char body[288];
        if (readAt(file.fd(), offset + 8, body, 288) != 288)
            return true;
        QString text = fieldText(body + 256, 32);
        // NULs go first because trimmed does not count them as blanks; "REC " followed by NULs
        // would otherwise keep its space.
        text.remove(QChar(0));
        text = text.trimmed();
        if (!text.isEmpty())
            result = text;
        return false;
    });
    return result;
}

std::vector<Take> groupTakes(const std::vector<SoundFile>& files)
{
    // Folders keep the input order of their files until sorted.
    QHash<QString, std::vector<SoundFile>> byFolder;
    // QHash has no dependable order, so the folders are listed here on first sight and then
    // sorted.
    QStringList folderOrder;
    for (const auto& file : files) {
        const QString folder = folderOf(file.rel);
        if (!byFolder.contains(folder))
            folderOrder.append(folder);
        byFolder[folder].push_back(file);
    }
    std::stable_sort(folderOrder.begin(), folderOrder.end(), TextRules::finderLess);

    std::vector<Take> result;
    for (const QString& folder : folderOrder) {
        // byKey and bySize hold pointers into this vector, so it must not be sorted or resized
        // after they are filled.
        std::vector<SoundFile> sorted = byFolder.value(folder);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const SoundFile& a, const SoundFile& b) { return TextRules::finderLess(a.rel, b.rel); });
        const QString folderName = folder.isEmpty() ? QString() : PathText::lastComponent(folder);

        // A take folder becomes one take even with a single file, and its headers do not affect
        // membership. Files in a subfolder of it are judged under that subfolder.
        if (!folderName.isEmpty() && takeFolderExtensions().contains(extensionOfName(folderName))) {
            Take take;
            take.originalDir = folder;
            take.originalName = folderName.left(folderName.lastIndexOf(QLatin1Char('.')));
            for (const auto& f : sorted)
                take.trackRels.append(f.rel);
            take.claimsDir = true;
            // The first track in sorted order dates the whole take.
            if (!sorted.empty())
                take.recordedAt = bextDate(sorted.front().path);
            result.push_back(std::move(take));
            continue;
        }
        if (sorted.size() < 2)
            continue;

        // Key groups, in plain code-point order of the keys.
        std::map<QString, std::vector<const SoundFile*>> byKey;
        // Holds every file that has a key, also one whose key nobody shares, so such a file is not
        // matched by size later.
        QSet<QString> claimed;
        for (const auto& f : sorted) {
            if (auto key = bextKey(f.path)) {
                byKey[*key].push_back(&f);
                claimed.insert(f.rel);
            }
        }
        for (const auto& [key, group] : byKey) {
            if (group.size() < 2)
                continue;
            Take take;
            take.originalDir = folder;
            const QStringList parts = pieces(key);
            if (parts.size() >= 2) {
                // The take is named by the digits of its time: "10:15:30" gives "101530". The name
                // stays even when the date cannot be parsed.
                for (QChar c : parts[1])
                    if (c.isDigit())
                        take.originalName.append(c);
                take.recordedAt = parseBextDate(parts[0], parts[1]);
            }
            for (const auto* f : group)
                take.trackRels.append(f->rel);
            take.claimsDir = false;
            result.push_back(std::move(take));
        }
        // Takes found by size are named after their folder, and the root has no name to give.
        if (folder.isEmpty())
            continue;

        std::map<quint64, std::vector<const SoundFile*>> bySize;
        for (const auto& f : sorted) {
            if (claimed.contains(f.rel))
                continue;
            if (auto size = dataChunkSize(f.path))
                bySize[*size].push_back(&f);
        }
        for (const auto& [size, group] : bySize) {
            if (group.size() < 2)
                continue;
            Take take;
            take.originalDir = folder;
            take.originalName = folderName;
            for (const auto* f : group)
                take.trackRels.append(f->rel);
            // The folder is claimed only if all its listed sound files fell into this group: 4 of
            // 4 claims it, 3 of 4 does not. Other kinds of files are not counted.
            take.claimsDir = group.size() == sorted.size();
            result.push_back(std::move(take));
        }
    }
    return result;
}

} // namespace tolvane::AudioTakeGrouper
