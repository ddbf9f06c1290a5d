/*
 * Makes test media and whole card trees on disk, either as real files from ffmpeg and exiv2 or as
 * hand-laid bytes under fitting names. Card builders join root with a relative path and pass it to
 * the single-file makers, which create the parent folder first; the wave, playlist and XML
 * functions only return bytes. Failure travels as a bool: builders chain steps with &&, so the
 * first false stops later work, and what was already made stays on disk. No state is shared
 * between calls except the files themselves. Builders that go through makeMovie, makeClip or
 * makeStill need the external tools, the others do not.
 */
#include "CardFixtures.h"

#include "foundation/PathText.h"
#include "foundation/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::fixtures {
namespace {

// Waits up to 60 seconds for the tool. No result at all and a result that did not succeed both
// come back as false, so a caller cannot tell a missing program from a failed run.
bool runTool(const QString& program, const QStringList& arguments)
{
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.timeout = std::chrono::milliseconds(60000);
    auto result = ProcessRunner::run(request);
    return result && result->succeeded();
}

// Low byte first, whatever the byte order of the host: 48000 is 0xBB80 and goes out as 80 BB 00
// 00.
void putLE32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// The low half goes first, so the two little-endian halves together form one little-endian 64-bit
// value.
void putLE64(QByteArray& out, quint64 v)
{
    putLE32(out, quint32(v & 0xFFFFFFFFu));
    putLE32(out, quint32(v >> 32));
}

// Gives exactly size bytes: longer input is cut, shorter input is filled with NUL. The cut counts
// bytes, not characters, which matters for text already turned into UTF-8.
QByteArray fixed(const QByteArray& bytes, int size)
{
    QByteArray out = bytes.left(size);
    out.append(QByteArray(size - out.size(), '\0'));
    return out;
}

// The id must be four bytes. sizeField replaces only the number written, not the body, so a chunk
// can claim a length it does not have. Padding follows the real body and is not counted in the
// size: a 5-byte body gives 4 + 4 + 5 + 1 = 14 bytes with a size field of 5.
void appendChunk(QByteArray& out, const QByteArray& id, const QByteArray& body, std::optional<quint32> sizeField = {})
{
    out.append(id);
    putLE32(out, sizeField.value_or(quint32(body.size())));
    out.append(body);
    if (body.size() % 2)
        out.append('\0');
}

QString dir(const QString& root, const QString& rel) { return PathText::appending(root, rel); }

} // namespace

// An existing file is replaced, and an existing folder is no error for mkpath. A short write
// counts as failure because the written count must equal the full size.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

bool makeFolder(const QString& path) { return QDir().mkpath(path); }

// The target need not exist, since symlink only stores its path. An entry already at linkPath
// makes the call fail, so a second build in the same folder returns false. The mkpath answer is
// not kept because a missing parent makes symlink fail too.
bool makeSymlink(const QString& target, const QString& linkPath)
{
    QDir().mkpath(QFileInfo(linkPath).absolutePath());
    return ::symlink(PathText::native(target).constData(), PathText::native(linkPath).constData()) == 0;
}

// The umask can take bits away from 0644. As with symlink, an existing entry at path is a failure.
bool makeFifo(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return ::mkfifo(PathText::native(path).constData(), 0644) == 0;
}

// Looks the programs up without running them, and stops at the first one not found.
bool haveMediaTools()
{
    return ProcessRunner::findOnPath(QStringLiteral("ffmpeg")) && ProcessRunner::findOnPath(QStringLiteral("ffprobe"))
        && ProcessRunner::findOnPath(QStringLiteral("exiv2"));
}

// Assembles one ffmpeg command: the generated input first, then encoder, tags and container, and
// the output path last, because ffmpeg applies options to the next file named after them.
bool makeMovie(const QString& path, const MovieSpec& spec)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The picture comes from ffmpeg's built-in test source, so no input file is needed. With the
    // defaults this is 64x36 at 25 frames a second for 0.2 seconds, which is 5 frames. -y lets an
    // existing file be overwritten instead of prompting.
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc=size=%1x%2:rate=%3:duration=%4")
                         .arg(spec.width).arg(spec.height).arg(spec.frameRate).arg(spec.seconds)};
    args << QStringLiteral("-c:v") << QStringLiteral("mpeg4");
    // The two flags turn on interlaced motion estimation and interlaced DCT in the encoder; tt
    // marks the top field as first.
    if (spec.interlaced)
        args << QStringLiteral("-flags") << QStringLiteral("+ilme+ildct") << QStringLiteral("-field_order")
             << QStringLiteral("tt");
    // QHash has no fixed order, so the tags may appear in a different order from run to run.
    // Nothing may depend on their position.
    for (auto it = spec.tags.begin(); it != spec.tags.end(); ++it)
        args << QStringLiteral("-metadata") << it.key() + QLatin1Char('=') + it.value();
    if (spec.creationTime)
        args << QStringLiteral("-metadata") << QStringLiteral("creation_time=") + *spec.creationTime;
    if (spec.quicktimeCreationDate)
        args << QStringLiteral("-metadata") << QStringLiteral("com.apple.quicktime.creationdate=") + *spec.quicktimeCreationDate;
    // Without this flag the mov and mp4 writers keep only the keys they know, and custom ones such
    // as com.arri.camera.cameramodel would be dropped.
    args << QStringLiteral("-movflags") << QStringLiteral("use_metadata_tags");
    // The format from a fixed word, so any extension (.MXF stand-ins) works.
    const QString ext = PathText::extension(path).toLower();
    // Only mp4, in upper or lower case, selects the mp4 container; a path without an extension
    // also ends up as mov.
    args << QStringLiteral("-f") << (ext == QStringLiteral("mp4") ? QStringLiteral("mp4") : QStringLiteral("mov"));
    // The file: prefix keeps ffmpeg from reading a colon in the path as a protocol name, and the
    // absolute path cannot be mistaken for an option.
    args << QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
    return runTool(QStringLiteral("ffmpeg"), args);
}

// Works on a side file and moves it to path at the end, so whatever was at path stays untouched
// until both tools have succeeded.
bool makeStill(const QString& path, const StillSpec& spec)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The .jpg ending lets ffmpeg choose image output even when path ends in .CR3. Staying in the
    // same folder keeps the final rename within one file system.
    const QString jpeg = path + QStringLiteral(".making.jpg");
    if (!runTool(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=32x24:rate=1:duration=1"),
                  QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("file:") + QFileInfo(jpeg).absoluteFilePath()}))
        return false;
    QStringList args;
    // An unset value adds nothing, while a set but empty one still adds a command. Each command is
    // a single argument, such as "set Exif.Image.Make Ascii Canon", so spaces in the value need no
    // quoting. Both markers are filled in one pass, which leaves a %1 inside a value alone.
    const auto set = [&](const char* key, const std::optional<QString>& value) {
        if (value)
            args << QStringLiteral("-M") << QStringLiteral("set %1 Ascii %2").arg(QString::fromLatin1(key), *value);
    };
    set("Exif.Image.Make", spec.make);
    set("Exif.Image.Model", spec.model);
    set("Exif.Photo.BodySerialNumber", spec.bodySerialNumber);
    set("Exif.Photo.DateTimeOriginal", spec.dateTimeOriginal);
    set("Exif.Photo.DateTimeDigitized", spec.dateTimeDigitized);
    set("Exif.Photo.SubSecTimeOriginal", spec.subsecTimeOriginal);
    set("Exif.Photo.OffsetTimeOriginal", spec.offsetTimeOriginal);
    // These come after the named fields, so a command for the same key has the last word.
    for (const QString& command : spec.exiv2Commands)
        args << QStringLiteral("-M") << command;
    // With nothing to set, exiv2 is not started and the still keeps just what ffmpeg wrote.
    if (!args.isEmpty()) {
        args << QStringLiteral("modify") << jpeg;
        if (!runTool(QStringLiteral("exiv2"), args))
            return false;
    }
    // QFile::rename refuses to overwrite, so an older file has to go first. A failed remove is
    // ignored here because it is normal when nothing exists; if a file does remain, the rename
    // reports it.
    QFile::remove(path);
    return QFile::rename(jpeg, path);
}

// Collects all chunks first because the header needs their total size. The order is ds64, fmt,
// LIST, bext, data, with bext moved behind data on request. With the defaults the chunks take 24 +
// 610 + 104 = 738 bytes, the header field says 742 and the whole file is 750 bytes.
QByteArray waveBytes(const WaveSpec& spec)
{
    QByteArray chunks;
    QByteArray fmt;
    // PCM, mono, 48 kHz, 24 bit.
    fmt.append(char(1)).append(char(0)).append(char(1)).append(char(0));
    putLE32(fmt, 48000);
    // Bytes per second: 48000 samples of 3 bytes each, 144000.
    putLE32(fmt, 48000 * 3);
    // One frame is 3 bytes, from one channel of 24 bits. These fields must agree with the rate
    // above, and they bring the body to the 16 bytes of a plain PCM fmt chunk.
    fmt.append(char(3)).append(char(0)).append(char(24)).append(char(0));
    // Placed first, where RF64 readers look for it. Only the data size is filled in; the file
    // size, sample count and table length stay zero. It does not change form or the data chunk's
    // own size field, so a spec for a 64-bit file sets those as well.
    if (spec.ds64DataSize) {
        QByteArray ds64;
        putLE64(ds64, 0);
        putLE64(ds64, *spec.ds64DataSize);
        putLE64(ds64, 0);
        putLE32(ds64, 0);
        appendChunk(chunks, "ds64", ds64);
    }
    appendChunk(chunks, "fmt ", fmt);
    // Pushes bext further into the file, so a reader has to step over a chunk, including the pad
    // byte when the body is odd.
    if (!spec.chunkBeforeBext.isEmpty())
        appendChunk(chunks, "LIST", spec.chunkBeforeBext);
    // The fixed fields add up to 256 + 32 + 32 + 10 + 8 + 8 = 346 bytes, and their order is their
    // only identification. Each goes through fixed() or putLE64, so no text length can shift the
    // fields behind it.
    QByteArray bext;
    if (spec.withBext) {
        bext.append(fixed(spec.description.toUtf8(), 256));
        bext.append(fixed(spec.originator.toUtf8(), 32));
        bext.append(fixed(QByteArray(), 32));
        bext.append(fixed(spec.originationDate, 10));
        bext.append(fixed(spec.originationTime, 8));
        putLE64(bext, spec.timeReference);
        // Fills up to bextSize: 602 - 346 leaves 256 zero bytes. The subtraction is signed so that
        // a smaller bextSize gives a negative number, clamped to zero, instead of wrapping.
        bext.append(fixed(QByteArray(), int(std::max<qint64>(0, qint64(spec.bextSize) - bext.size()))));
        // Matters only for a bextSize below 346. With 300 the chunk ends inside the second 32-byte
        // field, and date, time and time reference are missing.
        bext.truncate(int(spec.bextSize));
    }
    if (spec.withBext && !spec.bextAfterData)
        appendChunk(chunks, "bext", bext);
    // The body is silence of dataBytes length whatever dataSizeField claims. The default 96 bytes
    // are 32 samples.
    if (spec.withData)
        appendChunk(chunks, "data", QByteArray(int(spec.dataBytes), '\0'), spec.dataSizeField);
    if (spec.withBext && spec.bextAfterData)
        appendChunk(chunks, "bext", bext);
    QByteArray out = spec.form;
    // For RIFF the size covers the chunks plus the four bytes of "WAVE", but not the form and the
    // size field themselves. Other forms get all ones, the mark that the real size is kept in
    // ds64.
    putLE32(out, spec.form == "RIFF" ? quint32(chunks.size() + 4) : 0xFFFFFFFFu);
    out.append("WAVE");
    out.append(chunks);
    return out;
}

bool makeWave(const QString& path, const WaveSpec& spec) { return writeFile(path, waveBytes(spec)); }

// The markers follow the parameter order, not their place in the text, so %3 comes first in the
// XML. Values are inserted as given and must already be fit for an XML attribute.
QByteArray sonyClipXml(const QString& modelName, const QString& serialNo, const QString& creationDate)
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<NonRealTimeMeta xmlns=\"urn:schemas-professionalDisc:nonRealTimeMeta:ver.2.20\">\n"
               "\t<Duration value=\"250\"/>\n"
               "\t<CreationDate value=\"%3\"/>\n"
               "\t<Device manufacturer=\"Sony\" modelName=\"%1\" serialNo=\"%2\"/>\n"
               "</NonRealTimeMeta>\n")
        .arg(modelName, serialNo, creationDate)
        .toUtf8();
}

// Spaces and line breaks surround the values on purpose of the layout, so a reader has to trim
// them to get the plain name. Without a manufacturer the element is left out entirely, which
// differs from an empty one. The creation date is fixed.
QByteArray p2ClipXml(const QString& modelName, const std::optional<QString>& manufacturer)
{
    QString device = QStringLiteral("<Device>");
    if (manufacturer)
        device += QStringLiteral("<Manufacturer> %1 </Manufacturer>").arg(*manufacturer);
    device += QStringLiteral("<ModelName>\n  %1\n</ModelName></Device>").arg(modelName);
    return QStringLiteral("<?xml version=\"1.0\"?>\n<P2Main xmlns=\"urn:schemas-Professional-Plug-in:P2:ClipMetadata:v3.1\">"
                          "<ClipContent><ClipMetadata><Access><CreationDate>2024-01-05T14:30:15+09:00</CreationDate>"
                          "</Access>%1</ClipMetadata></ClipContent></P2Main>\n")
        .arg(device)
        .toUtf8();
}

QByteArray canonNewsMl(const QString& bodyName)
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<newsMessage xmlns=\"http://iptc.org/std/nar/2006-10-01/\">"
                          "<itemSet><newsItem><contentMeta><infoSource role=\"isrol:origcont\">\n  <name>%1</name>"
                          "</infoSource></contentMeta></newsItem></itemSet></newsMessage>\n")
        .arg(bodyName)
        .toUtf8();
}

// With families at 0 the loop does not run, leaving the empty 100CANON folder and the 64-byte
// M0100.CTG. Each family costs two ffmpeg and two exiv2 runs, so large counts are slow.
bool buildStillsCard(const QString& root, int families, const QString& make, const QString& model)
{
    bool ok = makeFolder(dir(root, QStringLiteral("DCIM/100CANON")));
    ok = ok && writeFile(dir(root, QStringLiteral("DCIM/CANONMSC/M0100.CTG")), QByteArray(64, 'c'));
    for (int i = 1; ok && i <= families; ++i) {
        // Four digits with leading zeros: 7 gives IMG_0007.
        const QString base = dir(root, QStringLiteral("DCIM/100CANON/IMG_%1").arg(i, 4, 10, QLatin1Char('0')));
        StillSpec spec;
        spec.make = make;
        spec.model = model;
        // The modulo keeps the seconds valid; family 61 gets second 01 again, the same time as
        // family 1.
        spec.dateTimeOriginal = QStringLiteral("2024:01:05 10:20:%1").arg(i % 60, 2, 10, QLatin1Char('0'));
        spec.offsetTimeOriginal = QStringLiteral("+09:00");
        ok = ok && makeStill(base + QStringLiteral(".CR3"), spec) && makeStill(base + QStringLiteral(".JPG"), spec)
            && writeFile(base + QStringLiteral(".XMP"), QByteArray("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"));
    }
    return ok;
}

// Writes filler bytes under clip names, so it needs no media tools, and nothing can be decoded
// from the .MXF files. Only the XML sidecars carry readable facts. The clip number is also the
// seconds of the creation date, so counts above 59 give no valid time.
bool buildXdcamCard(const QString& root, int clips)
{
    bool ok = writeFile(dir(root, QStringLiteral("XDROOT/MEDIAPRO.XML")), QByteArray("<MediaProfile/>"));
    for (int i = 1; ok && i <= clips; ++i) {
        const QString n = QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0'));
        // The size grows with the number, 1001 bytes for C0001 and 1002 for C0002, so clips can be
        // told apart by size.
        ok = ok && writeFile(dir(root, QStringLiteral("XDROOT/Clip/%1.MXF").arg(n)), QByteArray(1000 + i, 'm'))
            && writeFile(dir(root, QStringLiteral("XDROOT/Clip/%1M01.XML").arg(n)),
                         sonyClipXml(QStringLiteral("ILME-FX6"), QStringLiteral("0012345"),
                                     QStringLiteral("2024-01-05T14:30:%1+09:00").arg(i, 2, 10, QLatin1Char('0'))))
            && writeFile(dir(root, QStringLiteral("XDROOT/Sub/%1S03.MXF").arg(n)), QByteArray(100, 's'))
            && writeFile(dir(root, QStringLiteral("XDROOT/THMBNL/%1T01.JPG").arg(n)), QByteArray(50, 't'));
    }
    return ok;
}

// The folder is made up front so that a count of 0 still leaves a root. Creation times are in UTC,
// one second apart, and hold valid seconds up to 59 clips.
bool buildArriCard(const QString& root, int clips)
{
    bool ok = makeFolder(root);
    for (int i = 1; ok && i <= clips; ++i) {
        MovieSpec spec;
        spec.tags.insert(QStringLiteral("com.arri.camera.cameramodel"), QStringLiteral("ALEXA Mini LF"));
        spec.tags.insert(QStringLiteral("com.arri.camera.cameraserialnumber"), QStringLiteral("K1.0023456"));
        spec.tags.insert(QStringLiteral("com.arri.camera.cameraindex"), QStringLiteral("A"));
        spec.creationTime = QStringLiteral("2024-01-05T05:30:%1Z").arg(i, 2, 10, QLatin1Char('0'));
        ok = ok && makeMovie(dir(root, QStringLiteral("A001R1AB/A001C%1_240105_R1AB.mov").arg(i, 3, 10, QLatin1Char('0'))), spec);
    }
    return ok;
}

// Reuses one WaveSpec and changes it step by step, so later copies inherit the recorder name and
// time reference set before them. The order of the blocks therefore matters.
bool buildSoundCard(const QString& root)
{
    WaveSpec take;
    take.originator = QStringLiteral("MixPre-6 II");
    bool ok = true;
    // Sorted as text, DAY 10 comes before DAY 2; sorted by number, it comes after.
    for (const auto& [day, time] : {std::pair{QStringLiteral("DAY 2"), QByteArray("10:15:00")},
                                    std::pair{QStringLiteral("DAY 10"), QByteArray("11:20:30")}}) {
        take.originationTime = time;
        // Counted in samples: 48000 x 3600 = 172800000, one hour at 48 kHz. Both days share it, so
        // the takes differ only in originationTime.
        take.timeReference = 48000ull * 3600;
        for (int track = 1; track <= 2; ++track)
            ok = ok && makeWave(dir(root, QStringLiteral("SOUND/%1/T01_%2.WAV").arg(day).arg(track)), take);
    }
    // Copied after the loop, so it holds the last day's values until the time is replaced. A.WAV
    // and B.WAV come from the same spec and are byte for byte equal.
    WaveSpec scene = take;
    scene.originationTime = "09:00:00";
    ok = ok && makeWave(dir(root, QStringLiteral("SOUND/SCENE_04.PJT/A.WAV")), scene)
        && makeWave(dir(root, QStringLiteral("SOUND/SCENE_04.PJT/B.WAV")), scene);
    WaveSpec loose = take;
    loose.originationTime = "12:00:00";
    ok = ok && makeWave(dir(root, QStringLiteral("LOOSE.WAV")), loose);
    // Starts from a fresh spec, so nothing of the takes carries over. Without bext the file is 12
    // + 24 + 104 = 140 bytes.
    WaveSpec plain;
    plain.withBext = false;
    ok = ok && makeWave(dir(root, QStringLiteral("SOUND/NOBEXT.WAV")), plain);
    return ok;
}

// outsideFolder should lie outside root, or the OUTSIDE link would lead back into the card. root
// should be fresh, because the links and the FIFO cannot replace existing entries.
bool buildClutterCard(const QString& root, const QString& outsideFolder)
{
    MovieSpec spec;
    spec.tags.insert(QStringLiteral("make"), QStringLiteral("ACME"));
    spec.tags.insert(QStringLiteral("model"), QStringLiteral("ACME X1"));
    bool ok = makeMovie(dir(root, QStringLiteral("CLIP/C0001.MP4")), spec)
        && makeMovie(dir(root, QStringLiteral("CLIP/C0002.MP4")), spec);
    // On a volume that ignores case, notes.txt overwrites NOTES.txt and both writes still return
    // true; the same goes for the NFC and NFD names where the file system treats them as equal. A
    // test that counts files has to allow for that.
    ok = ok && writeFile(dir(root, QStringLiteral(".DS_Store")), QByteArray(10, 'd'))
        && writeFile(dir(root, QStringLiteral("CLIP/._C0001.MP4")), QByteArray(10, 'a'))
        && writeFile(dir(root, QStringLiteral(".Spotlight-V100/Store-V2/store.db")), QByteArray(10, 's'))
        && writeFile(dir(root, QStringLiteral(".Trashes/501/old.mov")), QByteArray(10, 'o'))
        && writeFile(dir(root, QStringLiteral(".fseventsd/0000")), QByteArray(10, 'f'))
        && writeFile(dir(root, QStringLiteral(".camera_cfg")), QByteArray(10, 'h'))
        && writeFile(dir(root, QStringLiteral("A001.MOV.tolv")), QByteArray(10, 't'))
        && makeFolder(dir(root, QStringLiteral("EMPTY"))) && makeFolder(dir(root, QStringLiteral("NESTED/a/b")))
        && writeFile(dir(root, QStringLiteral("NOTES.txt")), QByteArray("upper"))
        && writeFile(dir(root, QStringLiteral("notes.txt")), QByteArray("lower"))
        && writeFile(dir(root, QStringLiteral("Caf\u00e9.srt").normalized(QString::NormalizationForm_C)), QByteArray("nfc"))
        && writeFile(dir(root, QStringLiteral("Caf\u00e9.srt").normalized(QString::NormalizationForm_D)), QByteArray("nfd"))
        && writeFile(dir(outsideFolder, QStringLiteral("secret.mov")), QByteArray(10, 'x'))
        && makeSymlink(dir(root, QStringLiteral("CLIP/C0001.MP4")), dir(root, QStringLiteral("LINK.MP4")))
        && makeSymlink(outsideFolder, dir(root, QStringLiteral("OUTSIDE")))
        && makeFifo(dir(root, QStringLiteral("pipe.xml")));
    return ok;
}

// Like makeMovie, but the encoder arguments come from the spec, and sound, timecode and container
// can be chosen.
bool makeClip(const QString& path, const ClipSpec& spec)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc=size=%1:rate=%2:duration=%3").arg(spec.size, spec.rate).arg(spec.seconds)};
    // The second input has to come before any output option. -ac follows it and so applies to the
    // output, spreading the mono sine over the wanted number of channels. The sound lasts as long
    // as the picture.
    if (spec.audioChannels > 0)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(spec.seconds)
             << QStringLiteral("-ac") << QString::number(spec.audioChannels) << spec.audio;
    args << spec.video;
    if (spec.timecode)
        args << QStringLiteral("-timecode") << *spec.timecode;
    for (auto it = spec.tags.begin(); it != spec.tags.end(); ++it)
        args << QStringLiteral("-metadata") << it.key() + QLatin1Char('=') + it.value();
    QString format = spec.format;
    // A format in the spec wins over the extension and is passed on unchanged. Otherwise clip.MXF
    // gives mxf, clip.MP4 gives mp4, and anything else gives mov.
    if (format.isEmpty()) {
        const QString ext = PathText::extension(path).toLower();
        format = ext == QLatin1String("mp4") || ext == QLatin1String("mxf") ? ext : QStringLiteral("mov");
    }
    // The flag belongs to the mov and mp4 writers, so mxf has to go without it.
    if (format != QLatin1String("mxf"))
        args << QStringLiteral("-movflags") << QStringLiteral("use_metadata_tags");
    args << QStringLiteral("-f") << format << QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
    return runTool(QStringLiteral("ffmpeg"), args);
}

// Must match the branches of knownClip: a name added only here would silently get the default
// clip.
QStringList knownClipNames()
{
    return {QStringLiteral("hd-h264"), QStringLiteral("prores-hq"), QStringLiteral("hevc-hvc1"),
            QStringLiteral("hevc-hev1"), QStringLiteral("tc-25"), QStringLiteral("tc-drop"),
            QStringLiteral("long-gop"), QStringLiteral("short"), QStringLiteral("mxf")};
}

// Each branch changes only what sets its clip apart. An unknown name is no error; it returns the
// default spec, 64x36 at 25 frames a second, 0.4 seconds, without sound.
ClipSpec knownClip(const QString& name)
{
    ClipSpec spec;
    const QStringList x264{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                           QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    // x265 keeps its own log level, so ffmpeg's -v error does not quiet it.
    const QStringList x265{QStringLiteral("-c:v"), QStringLiteral("libx265"), QStringLiteral("-preset"),
                           QStringLiteral("ultrafast"), QStringLiteral("-x265-params"), QStringLiteral("log-level=error"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    if (name == QLatin1String("hd-h264")) {
        spec.size = QStringLiteral("1920x1080");
        // Three frames at 25 a second, which keeps the full-size picture cheap to encode.
        spec.seconds = 0.12;
        spec.video = x264;
        spec.audioChannels = 2;
    } else if (name == QLatin1String("prores-hq")) {
        spec.video = {QStringLiteral("-c:v"), QStringLiteral("prores_ks"), QStringLiteral("-profile:v"),
                      QStringLiteral("3"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv422p10le")};
        spec.audioChannels = 2;
        spec.audio = {QStringLiteral("-c:a"), QStringLiteral("pcm_s24le")};
    } else if (name == QLatin1String("hevc-hvc1") || name == QLatin1String("hevc-hev1")) {
        spec.video = x265;
        // The last four characters of the name are the codec tag itself, hvc1 or hev1, so these
        // names cannot be changed freely.
        spec.video << QStringLiteral("-tag:v") << name.right(4);
    } else if (name == QLatin1String("tc-25")) {
        spec.timecode = QStringLiteral("01:00:00:00");
    } else if (name == QLatin1String("tc-drop")) {
        spec.rate = QStringLiteral("30000/1001");
        // The semicolon asks for drop-frame counting. The next frame is 01:00:00;00, as no numbers
        // are skipped at a full ten minutes, so the clip crosses the hour right after its first
        // frame.
        spec.timecode = QStringLiteral("00:59:59;29");
    } else if (name == QLatin1String("long-gop")) {
        spec.seconds = 1.2;
        spec.video = x264;
        // Equal upper and lower limits and no scene-cut detection pin the keyframes: the 30 frames
        // of 1.2 seconds have them at 0, 12 and 24. Without B-frames, decoding order equals
        // display order.
        spec.video << QStringLiteral("-g") << QStringLiteral("12") << QStringLiteral("-keyint_min")
                   << QStringLiteral("12") << QStringLiteral("-sc_threshold") << QStringLiteral("0")
                   << QStringLiteral("-bf") << QStringLiteral("0");
    } else if (name == QLatin1String("short")) {
        spec.seconds = 0.1;
    } else if (name == QLatin1String("mxf")) {
        spec.video = {QStringLiteral("-c:v"), QStringLiteral("mpeg2video")};
        spec.audioChannels = 6;
        spec.audio = {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")};
        // Set outright, so the clip is MXF whatever extension the caller picks.
        spec.format = QStringLiteral("mxf");
    }
    return spec;
}

QByteArray cameraXmlSidecar(const QString& make, const QString& model, const QString& serial,
                            const QHash<QString, QString>& items, const std::optional<QString>& lensElement)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<NonRealTimeMeta xmlns=\"urn:schemas-professionalDisc:nonRealTimeMeta:ver.2.00\">\n"
                                 "  <Device manufacturer=\"%1\" modelName=\"%2\" serialNo=\"%3\"/>\n"
                                 "  <AcquisitionRecord>\n    <Group name=\"CameraUnitMetadataSet\">\n")
                      .arg(make, model, serial);
    // QHash order can change between runs; sorting the keys makes equal input give equal bytes.
    QStringList keys = items.keys();
    keys.sort();
    for (const QString& key : keys)
        xml += QStringLiteral("      <Item name=\"%1\" value=\"%2\"/>\n").arg(key, items.value(key));
    xml += QStringLiteral("    </Group>\n  </AcquisitionRecord>\n");
    // Left out when unset, so a reader can be tested without any lens element.
    if (lensElement)
        xml += QStringLiteral("  <LensModel>%1</LensModel>\n").arg(*lensElement);
    xml += QStringLiteral("</NonRealTimeMeta>\n");
    return xml.toUtf8();
}

// Growing an empty file leaves a hole that reads as zeros. Where the file system supports holes,
// even 4 GiB takes almost no space.
bool makeSparseFile(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(size);
}

// Numbers here are big-endian, unlike in the wave files, hence the local helpers. Four items give
// a list of 6 + 4 x 21 = 90 bytes and a file of 40 + 4 + 90 = 134 bytes.
QByteArray mplsBytes(const QList<QPair<QString, int>>& items)
{
    auto be32 = [](QByteArray& out, quint32 v) {
        for (int i = 3; i >= 0; --i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    auto be16 = [](QByteArray& out, quint32 v) { out.append(char((v >> 8) & 0xFF)).append(char(v & 0xFF)); };
    QByteArray out("MPLS0200");
    be32(out, 40);                 // play list block
    be32(out, 0);                  // play list marks
    be32(out, 0);                  // extension data
    // Eight bytes of text and three 4-byte numbers make 20, so 20 zeros follow. The list must
    // begin exactly at the 40 written above.
    out.append(QByteArray(40 - out.size(), '\0'));
    QByteArray list;
    be16(list, 0);                 // reserved
    be16(list, quint32(items.size()));
    be16(list, 0);                 // sub-paths
    for (const auto& [clip, condition] : items) {
        // Names are cut at five characters but not filled up, so the caller has to pass five; a
        // shorter one would move the fields behind it.
        QByteArray item = clip.toLatin1().left(5);
        item.append("M2TS");
        // Only the low four bits of the condition are kept: 6 is written as 00 06.
        item.append(char(0)).append(char(condition & 0x0F));
        item.append(QByteArray(8, '\0')); // in and out times, not read
        // The length leaves out its own two bytes: 5 + 4 + 2 + 8 = 19. A reader uses it to jump to
        // the next item.
        be16(list, quint32(item.size()));
        list.append(item);
    }
    be32(out, quint32(list.size()));
    out.append(list);
    return out;
}

// The files are equal filler, so chapters and takes can be told apart only by name.
bool buildGoProCard(const QString& root)
{
    bool ok = true;
    for (const char* name : {"GX010042.MP4", "GX020042.MP4", "GX030042.MP4", "GX010043.MP4", "GH010042.MP4"})
        ok = ok && writeFile(dir(root, QStringLiteral("DCIM/100GOPRO/") + QLatin1String(name)), QByteArray(2000, 'g'));
    return ok && writeFile(dir(root, QStringLiteral("DCIM/100GOPRO/GX010042.LRV")), QByteArray(200, 'l'))
        && writeFile(dir(root, QStringLiteral("DCIM/100GOPRO/GX010042.THM")), QByteArray(20, 't'));
}

bool buildAvchdCard(const QString& root, bool withPlaylist)
{
    // Both variants use the same four stream names; they differ in what shows that streams belong
    // together, the playlist or the file sizes.
    const QString bdmv = dir(root, QStringLiteral("PRIVATE/AVCHD/BDMV"));
    bool ok = true;
    if (withPlaylist) {
        for (int i = 0; i < 4; ++i)
            ok = ok && writeFile(dir(bdmv, QStringLiteral("STREAM/%1.MTS").arg(i, 5, 10, QLatin1Char('0'))), QByteArray(1000, 's'));
        ok = ok && writeFile(dir(bdmv, QStringLiteral("PLAYLIST/00000.MPLS")),
                             mplsBytes({{QStringLiteral("00000"), 1}, {QStringLiteral("00001"), 6},
                                        {QStringLiteral("00002"), 6}, {QStringLiteral("00003"), 1}}));
    } else {
        // 4294967296 is 2^32, one more than an unsigned 32-bit size can hold. The PLAYLIST folder
        // is still made, but stays empty.
        ok = makeSparseFile(dir(bdmv, QStringLiteral("STREAM/00000.MTS")), 4294967296LL)
            && makeSparseFile(dir(bdmv, QStringLiteral("STREAM/00001.MTS")), 1000000)
            && writeFile(dir(bdmv, QStringLiteral("STREAM/00002.MTS")), QByteArray(1000, 's'))
            && writeFile(dir(bdmv, QStringLiteral("STREAM/00003.MTS")), QByteArray(1000, 's'))
            && makeFolder(dir(bdmv, QStringLiteral("PLAYLIST")));
    }
    return ok;
}

bool buildCanonXfCard(const QString& root)
{
    bool ok = true;
    // The first six characters name the clip and the last two the part: AA0001 has parts 01 and
    // 02, AA0002 only 01.
    for (const char* name : {"AA000101", "AA000102", "AA000201"})
        ok = ok && writeFile(dir(root, QStringLiteral("CONTENTS/CLIPS001/%1.MXF").arg(QLatin1String(name))), QByteArray(1500, 'c'))
            && writeFile(dir(root, QStringLiteral("CONTENTS/CLIPS001/%1.XML").arg(QLatin1String(name))), QByteArray("<Clip/>"));
    return ok;
}

// Encodes real clips, so ffmpeg is required, and exiv2 as well once stills are asked for. With
// both counts at 0 it returns true without creating anything, not even root.
bool buildSonyXdcamCard(const QString& root, int clips, int stills)
{
    bool ok = true;
    for (int i = 1; ok && i <= clips; ++i) {
        const QString n = QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0'));
        ClipSpec spec;
        spec.video = {QStringLiteral("-c:v"), QStringLiteral("mpeg2video")};
        spec.format = QStringLiteral("mxf");
        // Five frames at the default rate of 25.
        spec.seconds = 0.2;
        ok = makeClip(dir(root, QStringLiteral("PRIVATE/XDROOT/Clip/%1.MXF").arg(n)), spec)
            && writeFile(dir(root, QStringLiteral("PRIVATE/XDROOT/Clip/%1M01.XML").arg(n)),
                         cameraXmlSidecar(QStringLiteral("Sony"), QStringLiteral("ILME-FX6"), QStringLiteral("0012345"),
                                          {{QStringLiteral("CaptureGammaEquation"), QStringLiteral("s-log3-cine")},
                                           {QStringLiteral("ISOSensitivity"), QStringLiteral("ISO 800")},
                                           {QStringLiteral("ShutterSpeed_Angle"), QStringLiteral("180")},
                                           {QStringLiteral("IrisFNumber"), QStringLiteral("F2.8")},
                                           {QStringLiteral("FocalLength"), QStringLiteral("35mm")}},
                                          QStringLiteral("FE 24-70mm F2.8 GM")));
    }
    // One spec serves all stills; it sets no date, so they differ only by file name.
    StillSpec still;
    still.make = QStringLiteral("SONY");
    still.model = QStringLiteral("ILME-FX6");
    for (int i = 1; ok && i <= stills; ++i)
        ok = makeStill(dir(root, QStringLiteral("DCIM/100MSDCF/DSC%1.JPG").arg(i, 5, 10, QLatin1Char('0'))), still);
    return ok;
}

// Stops at the first failed write and keeps the files made so far. A count of 0 writes nothing and
// returns true. Five digits keep text order and number order the same up to 99999.
bool buildManyFiles(const QString& root, const QString& sub, int count, const QString& extension)
{
    for (int i = 1; i <= count; ++i)
        if (!writeFile(dir(root, QStringLiteral("%1/IMG_%2.%3").arg(sub).arg(i, 5, 10, QLatin1Char('0')).arg(extension)),
                       QByteArray(10, 'i')))
            return false;
    return true;
}

} // namespace tolvane::fixtures
