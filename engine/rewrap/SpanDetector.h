#pragma once

#include "rewrap/LogicalClip.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Turns the flat file list of a source into recorded takes: GoPro chapters,
// Canon XF clip pieces and AVCHD stream files joined, Sony XDCAM clips
// labelled, everything else single. Reads only names, folder listings, sizes
// and AVCHD playlists; never opens a media file and never fails.
namespace tolvane::SpanDetector {

// One play item of an AVCHD playlist.
struct PlayItem {
    QString clipName;      // five characters, the stream file's base name
    int connection = 0;    // connection condition, 0..15; 6 = seamless continuation
    bool operator==(const PlayItem&) const = default;
};

// A stream file above this many bytes continues into the next one when no
// playlist says how the folder's files play.
inline constexpr qint64 avchdChainAbove = 3'499'999'999;
// A playlist is a few kilobytes; anything far larger is not one.
inline constexpr qint64 playlistMaxBytes = 1 << 20;

// The play items of one MPLS file, or none when it is not a whole, well-formed
// playlist (never a partial list).
std::optional<std::vector<PlayItem>> readPlaylist(const QString& path);
std::optional<std::vector<PlayItem>> parsePlaylist(const QByteArray& bytes);

// The takes of one STREAM folder's files (given in file-name order) as the
// sibling PLAYLIST folder's playlists join them; none when no playlist yields
// a take.
std::optional<std::vector<QStringList>> playlistTakes(const QStringList& streamFiles);

// The file's name and place are those of a part of a take a camera split
// (a GoPro chapter, a Canon XF piece, an AVCHD stream file): only such files
// can be joined with others by `detect`.
bool mayBeSpanned(const QString& file);

// Every given file (absolute paths) in exactly one clip, clips in name order.
std::vector<LogicalClip> detect(const QStringList& files);

} // namespace tolvane::SpanDetector
