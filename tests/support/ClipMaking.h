#pragma once

#include <QString>
#include <QStringList>

// Clips for tests, made with ffmpeg's lavfi sources at test time: H.264
// video only, small and short, a chapter with sound as a GoPro writes it,
// and a clip with a stretch of bytes overwritten part way in (a card whose
// clip breaks mid-file).
namespace tolvane::testsupport {

bool haveFFmpeg();

// A testsrc2 clip of the given size and length at 25 fps, with its index in
// front (it still opens when damaged further on). False when ffmpeg failed.
bool makeClip(const QString& path, int seconds = 2, const QString& size = QStringLiteral("160x120"));

// A GoPro-like chapter: the same picture with stereo AAC sound in MP4, as
// ffmpeg writes it (the sound's encoder priming held before zero by its own
// edit list, as cameras write AAC too).
bool makeGoProChapter(const QString& path, int seconds = 2, const QString& size = QStringLiteral("160x120"));

// A copy of `from` with 4 KB three quarters in overwritten by a pattern:
// the picture breaks there, the file still opens.
bool damageMidFile(const QString& from, const QString& to);

} // namespace tolvane::testsupport
