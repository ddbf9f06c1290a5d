#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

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

// A camera's kind of clip, 640x360, 10 s at 25 fps with sound: H.264 and
// AC-3 in a transport stream for a .mts or .m2ts path, MPEG-2 and PCM in MXF
// for a .mxf one. False when ffmpeg failed.
inline constexpr int cameraClipSeconds = 10;
bool makeCameraClip(const QString& path);

// How a whole camera clip is damaged: 16 KB overwritten 60 % in (the
// picture breaks about 6 s in), or cut after its first half (about 5 s).
enum class ClipDamage { overwritten, cutInHalf };
bool damageCameraClip(const QString& whole, const QString& to, ClipDamage damage);
// About where, in seconds of the clip, the damage lies.
double damagedAtSeconds(ClipDamage damage);

// A camera's transport stream as a field camera writes one: 640x360, 10 s
// at 25 fps, H.264 in groups of 25 pictures with 2 B-frames, and AC-3
// sound; in 188-byte packets, or for an .m2ts path in 192-byte ones that
// each carry a time code. False when ffmpeg failed.
bool makeTransportClip(const QString& path);

// A copy of the first `fraction` of a transport stream, cut `bytesIn` bytes
// into the packet of `packetSize` bytes that begins there. False when the
// file could not be read or written.
bool cutInsideAPacket(const QString& whole, const QString& to, double fraction, qint64 packetSize, qint64 bytesIn);

// The whole seconds a note names as where the clip breaks: "won't decode
// past MM:SS — the picture breaks there" from its decode, or "cut short at
// MM:SS — …" when it opened; none for any other note.
inline std::optional<int> breakSecondsIn(const QString& note)
{
    static const QRegularExpression pattern(QStringLiteral(
        "(?:won't decode past (\\d+):(\\d\\d) — the picture breaks there|cut short at (\\d+):(\\d\\d) — .+)"));
    const auto m = pattern.match(note);
    if (!m.hasMatch())
        return std::nullopt;
    const int minutes = m.captured(1).isEmpty() ? 3 : 1;
    return m.captured(minutes).toInt() * 60 + m.captured(minutes + 1).toInt();
}

} // namespace tolvane::testsupport
