/*
 * Makes small test clips by running ffmpeg on its generated lavfi picture and sound, and makes
 * broken copies of finished clips by editing their bytes. The makers put together an argument
 * list, hand it to ProcessRunner and report success when ffmpeg ended well and the file is there.
 * The damaging functions read a whole clip into memory, overwrite or shorten it and write it out,
 * so they need a clip made beforehand. Positions are a share of the file's bytes, and
 * damagedAtSeconds turns the same share into seconds, so the two must change together.
 */
#include "ClipMaking.h"

#include "foundation/ProcessRunner.h"

#include <QFile>

namespace tolvane::testsupport {

bool haveFFmpeg()
{
    // Looks the program up on PATH without running it, so true does not say that the encoders used
    // below are built in.
    return ProcessRunner::findOnPath(QStringLiteral("ffmpeg")).has_value();
}

namespace {

// Has ffmpeg write `path` quietly from its lavfi inputs and output options.
bool ffmpegWrites(const QString& path, const QStringList& arguments)
{
    ProcessRequest r;
    r.program = QStringLiteral("ffmpeg");
    // ffmpeg applies file options to the next file named after them, so the path comes last.
    // -nostdin keeps it from reading the terminal, and -y lets it replace a file already there
    // instead of asking.
    r.arguments = QStringList{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                              QStringLiteral("error")}
                  + arguments + QStringList{path};
    r.timeout = std::chrono::seconds(60);
    const auto result = ProcessRunner::run(r);
    // An empty result, a failed exit and a missing file all count as failure.
    return result && result->succeeded() && QFile::exists(path);
}

// A testsrc2 picture at 25 fps, and the H.264 it is written in.
QStringList picture(const QString& size, int seconds)
{
    // A size of 160x120 and 2 seconds give testsrc2=s=160x120:r=25:d=2, which is 50 pictures.
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc2=s=%1:r=25:d=%2").arg(size).arg(seconds)};
}
QStringList h264()
{
    return {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
}

} // namespace

bool makeClip(const QString& path, int seconds, const QString& size)
{
    // No -f is given for the output, so ffmpeg picks the container from the ending of the path.
    return ffmpegWrites(path, picture(size, seconds) + h264()
                                  + QStringList{QStringLiteral("-movflags"), QStringLiteral("+faststart")});
}

bool makeGoProChapter(const QString& path, int seconds, const QString& size)
{
    // -ac follows the sound's -i, so it is an option of the output: sine gives one channel and the
    // file gets two. Both inputs must stand ahead of the output options in the list below.
    const QStringList sound{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("sine=d=%1:r=48000").arg(seconds), QStringLiteral("-ac"), QStringLiteral("2")};
    return ffmpegWrites(path, picture(size, seconds) + sound + h264()
                                  + QStringList{QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest")});
}

bool damageMidFile(const QString& from, const QString& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = in.readAll();
    // For 100000 bytes the pattern covers 75000 to 79095 and the length stays the same. In a file
    // of 8000 bytes it starts at 6000 and the second check in the loop stops it after 2000.
    const qsizetype at = bytes.size() * 3 / 4;
    // The value comes from the position alone, so the same clip is damaged the same way each time:
    // 75000 * 7 is 525000, whose low byte is 200.
    for (qsizetype i = at; i < at + 4096 && i < bytes.size(); ++i)
        bytes[i] = char((i * 7) & 0xff);
    QFile out(to);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

bool makeCameraClip(const QString& path)
{
    // Any other ending gives a transport stream, since the container is named with -f in both
    // branches.
    const bool mxf = path.endsWith(QStringLiteral(".mxf"), Qt::CaseInsensitive);
    const QString seconds = QString::number(cameraClipSeconds);
    ProcessRequest r;
    r.program = QStringLiteral("ffmpeg");
    r.arguments = QStringList{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                              QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                              QStringLiteral("-i"), QStringLiteral("testsrc2=s=640x360:r=25:d=") + seconds,
                              QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("sine=f=440:r=48000:d=") + seconds};
    if (mxf)
        r.arguments << QStringList{QStringLiteral("-c:v"), QStringLiteral("mpeg2video"), QStringLiteral("-c:a"),
                                   QStringLiteral("pcm_s16le"), QStringLiteral("-f"), QStringLiteral("mxf")};
    else
        r.arguments << QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                   QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                                   QStringLiteral("-c:a"), QStringLiteral("ac3"), QStringLiteral("-f"),
                                   QStringLiteral("mpegts")};
    // One encoding thread: the encoders cut each picture into as many slices
    // as they have threads, so the same clip made on machines with other
    // processor counts would differ, and its damage with it.
    r.arguments << QStringList{QStringLiteral("-threads"), QStringLiteral("1")} << path;
    r.timeout = std::chrono::seconds(120);
    const auto result = ProcessRunner::run(r);
    return result && result->succeeded() && QFile::exists(path);
}

bool makeTransportClip(const QString& path)
{
    // At 25 fps a -g of 25 allows at most one second between key pictures, so the 250 pictures
    // fall into at least 10 groups.
    const QString seconds = QString::number(cameraClipSeconds);
    // ffmpeg writes 192-byte packets for a path ending in .m2ts. One
    // encoding thread, so the clip is the same on every machine.
    return ffmpegWrites(path, QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("testsrc2=s=640x360:r=25:d=") + seconds, QStringLiteral("-f"),
                                          QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("sine=f=440:r=48000:d=") + seconds, QStringLiteral("-c:v"),
                                          QStringLiteral("libx264"), QStringLiteral("-g"), QStringLiteral("25"),
                                          QStringLiteral("-bf"), QStringLiteral("2"), QStringLiteral("-pix_fmt"),
                                          QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("ac3"),
                                          QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-f"),
                                          QStringLiteral("mpegts")});
}

bool cutInsideAPacket(const QString& whole, const QString& to, double fraction, qint64 packetSize, qint64 bytesIn)
{
    QFile in(whole);
    // packetSize is a divisor below, so zero or less is turned away before the file is opened.
    if (packetSize <= 0 || !in.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = in.readAll();
    // The whole-number division rounds down to a packet's start. With 1000000 bytes, a fraction of
    // 0.5, packets of 192 and bytesIn of 100, 500000 / 192 is 2604, the packet starts at 499968
    // and the cut is at 500068.
    const qint64 at = qint64(double(bytes.size()) * fraction) / packetSize * packetSize + bytesIn;
    // A cut at 0 would leave nothing and one at or past the end would cut nothing, so both are
    // refused before the target is touched.
    if (at <= 0 || at >= bytes.size())
        return false;
    bytes.truncate(qsizetype(at));
    QFile out(to);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

bool damageCameraClip(const QString& whole, const QString& to, ClipDamage damage)
{
    QFile in(whole);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = in.readAll();
    if (damage == ClipDamage::cutInHalf) {
        bytes.truncate(bytes.size() / 2);
    } else {
        // For 1000000 bytes the pattern covers 600000 to 616383. The multiplication has to come
        // first: 6 / 10 on its own is 0 in whole numbers.
        const qsizetype at = bytes.size() * 6 / 10;
        for (qsizetype i = at; i < at + 16384 && i < bytes.size(); ++i)
            bytes[i] = char((i * 7) & 0xff);
    }
    QFile out(to);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

double damagedAtSeconds(ClipDamage damage)
{
    // With cameraClipSeconds at 10 this gives 5.0 for the cut and 6.0 for the overwritten stretch.
    // It holds only for clips of that length, and only roughly, as bytes are not spread quite
    // evenly over time.
    return damage == ClipDamage::cutInHalf ? cameraClipSeconds * 0.5 : cameraClipSeconds * 0.6;
}

} // namespace tolvane::testsupport
