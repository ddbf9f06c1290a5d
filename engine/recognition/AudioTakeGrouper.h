#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Sound-recorder takes and the broadcast-wave readers they rest on. The
// readers look only at WAVE headers (RIFF, RF64, BW64): the chunk list up to
// the audio data, the ds64 size and the bext fields. They never write, never
// throw and never journal; every failure is simply no answer.
namespace tolvane::AudioTakeGrouper {

// One recording of a sound recorder: the track files that belong together.
struct Take {
    QString originalDir;   // folder relative to the source root, no trailing "/"; empty at the root
    QString originalName;  // the take's name (may be empty)
    QStringList trackRels; // relative paths of its files, in the folder's sorted order
    bool claimsDir = false; // the take owns its whole folder
    std::optional<QDateTime> recordedAt;
};

// One sound file handed to the grouping.
struct SoundFile {
    QString rel;  // path relative to the source root
    QString path; // absolute path
};

// Folder extensions that make a folder one take ("pjt").
const QSet<QString>& takeFolderExtensions();

// --- broadcast-wave reading --------------------------------------------------

// "RIFF", "RF64" or "BW64" in bytes 0-3 and "WAVE" in bytes 8-11.
bool isWaveHeader(const QByteArray& first12);
// The 64-bit data size in a ds64 chunk of an open file.
std::optional<quint64> ds64DataSize(int fd, qint64 chunkOffset, quint32 chunkSize);
// The size of the data chunk (the ds64 size when the chunk says 0xFFFFFFFF).
std::optional<quint64> dataChunkSize(const QString& path);
inline std::optional<quint64> wavDataSize(const QString& path) { return dataChunkSize(path); }
// "date|time|timeReference|dataSize" from the bext chunk; none without bext.
std::optional<QString> bextKey(const QString& path);
// The origination date and time, read in the machine's zone.
std::optional<QDateTime> bextDate(const QString& path);
inline std::optional<QDateTime> originationDate(const QString& path) { return bextDate(path); }
// "yyyy-MM-dd HH:mm:ss" of the two texts, in the machine's zone.
std::optional<QDateTime> parseBextDate(const QString& dateText, const QString& timeText);
// The recorder's name (bext Originator), NULs and surrounding blanks removed.
std::optional<QString> bextOriginator(const QString& path);

// --- takes ---------------------------------------------------------------------

// Finds the takes among the sound files of a source: take folders (".pjt"),
// files sharing one broadcast-wave key, and (below the root) key-less files
// sharing one data size. Files in no take are not mentioned.
std::vector<Take> groupTakes(const std::vector<SoundFile>& files);
inline std::vector<Take> takes(const std::vector<SoundFile>& files) { return groupTakes(files); }

} // namespace tolvane::AudioTakeGrouper
