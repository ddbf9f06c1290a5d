#pragma once

#include <QString>
#include <QStringList>

// How a card or delivered file is named to ffmpeg and ffprobe, shared by the
// clip check and the rewrap engine.
namespace tolvane::MediaInput {

// The demuxers a card or delivered file may be read with: the containers and
// streams cameras and recorders write. A playlist, manifest or script format
// (HLS, DASH, concat, IMF, SDP, image sequences) opens other files named
// inside the file, and the file protocol alone still lets those read any
// local file, so none of them is ever chosen for a clip.
const QString& containerFormats();

// The demuxers a card or delivered file may be read with when it is measured
// for its facts, its picture or its sound (the recognition probes and the
// papers): the camera containers and sound files above, and one still read
// by its own single-picture reader. The image2 reader is left out: it takes a
// still's name as the pattern of a numbered sequence and opens its siblings.
const QString& mediaFormats();

// "file:" and the cleaned absolute path: never read as an option, a URL or
// another protocol.
QString fileUrl(const QString& path);

// The arguments that name one input: only the file protocol and the camera
// containers are allowed, and the path is its file URL (ffmpeg wants "-i"
// before the last).
QStringList fileArguments(const QString& path);
// The same with mediaFormats() allowed.
QStringList mediaFileArguments(const QString& path);

} // namespace tolvane::MediaInput
