/*
 * Decides whether one delivered file opens as it should and turns the answer into an Outcome:
 * clean, not checked, or one finding with its note. checkItem is the way in. It sends images and
 * audio WAVs to checks of their own, hands other video and audio to openCheck if an opener exists,
 * and passes every remaining role as clean. openCheck runs ffprobe, and judgeOpenProbe reads its
 * text together with what fileEnd says about the last transport packet. The only state kept
 * between calls is the constant extension and codec sets, each built on first use.
 */
#include "clipcheck/OpenCheck.h"

#include "foundation/PlainFile.h"
#include "foundation/TPLog.h"
#include "papers/SizeText.h"
#include "recognition/AudioTakeGrouper.h"

#include <QFileInfo>
#include <QImageReader>

#include <cmath>
#include <vector>

namespace tolvane::Screening {

namespace {

// The names must be written in lower case: extensionOf and judgeVideoTrack lower what they look
// up, so an entry with a capital would never match.
std::set<QString> setOf(std::initializer_list<const char*> names)
{
    std::set<QString> out;
    for (const char* n : names)
        out.insert(QString::fromLatin1(n));
    return out;
}

QString extensionOf(const QString& path) { return QFileInfo(path).suffix().toLower(); }

// Each check builds its finding here without the item's source; checkItem writes sourceURL
// afterwards, in one place.
ScreeningFinding fault(const QString& name, const QString& note)
{
    return ScreeningFinding{name, note, true, std::nullopt, std::nullopt};
}

// ffprobe prints numbers in the C locale whatever ours is; QString's own
// conversion never looks at the locale.
double numberOrZero(const QString& text)
{
    // Text that is no number, such as ffprobe's "N/A" for a length it does not know, becomes 0,
    // which the judging code reads as "not stated". "nan" and "inf" can still come through as
    // numbers, so judgeOpenProbe tests the container length with isfinite.
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0.0;
}

QString trimBlanks(QString text)
{
    // For a line of blanks only, the first loop moves start up to end, the second loop does not
    // run, and the result is empty.
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// Cuts "key=value" at the first "=" after a non-empty key; none unless both
// pieces are there.
std::optional<std::pair<QString, QString>> keyValue(const QString& line)
{
    qsizetype start = 0;
    while (start < line.size() && line[start] == u'=')
        ++start;
    // The search begins after any leading "=", and only the first "=" found from there cuts:
    // "tag=a=b" gives "tag" and "a=b".
    const qsizetype cut = line.indexOf(u'=', start);
    if (cut < 0)
        return std::nullopt;
    const QString key = trimBlanks(line.mid(start, cut - start));
    const QString value = trimBlanks(line.mid(cut + 1));
    if (key.isEmpty() || value.isEmpty())
        return std::nullopt;
    return std::pair{key, value};
}

// One [STREAM] section of the probe's answer. A length or rate of 0 means it was not stated or
// could not be read, and the length check then leaves it out.
struct Stream {
    QString type;
    QString codec;
    double duration = 0;
    double rate = 0;
};

// Reads a rate written as a fraction: "30000/1001" gives about 29.97. "0/0", a lone number or a
// negative part gives 0, so nobody divides by zero and judgeVideoTrack keeps its fixed tolerance.
double rateOf(const QString& text)
{
    const QStringList parts = text.split(u'/', Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return 0;
    bool okA = false, okB = false;
    const double a = parts[0].toDouble(&okA), b = parts[1].toDouble(&okB);
    return okA && okB && a > 0 && b > 0 ? a / b : 0;
}

QString lengthNote(double container, double track)
{
    // QString::asprintf formats in the C locale: the papers always read 12.00.
    return QString::asprintf("frames don't add up — container %.2f s, video track %.2f s", container, track);
}

// The length check of the first video track against its container: clean
// without a video track, not checked for an engine format's codec the check
// does not know.
Outcome judgeVideoTrack(const QString& name, const std::vector<Stream>& video, double container, Opener rule)
{
    if (video.empty())
        return Clean{};
    const Stream& first = video.front();
    double tolerance = 0.5;
    if (rule == Opener::engine) {
        // Asked before the lengths are compared, so an engine clip with an unknown codec is
        // reported as not checked even when its lengths disagree.
        if (!decodableCodecs().contains(first.codec.toLower()))
            return NotChecked{};
    } else if (first.rate > 0) {
        // Allows two frames of difference, but never less than half a second. At 25 frames per
        // second two frames are 0.08 s, so 0.5 s holds; at 2 frames per second the tolerance grows
        // to 1 s.
        tolerance = std::max(0.5, 2.0 / first.rate);
    }
    // Both lengths must be stated, or there is nothing to compare. A difference of exactly the
    // tolerance still passes.
    if (first.duration > 0 && container > 0 && std::abs(first.duration - container) > tolerance)
        return fault(name, lengthNote(container, first.duration));
    return Clean{};
}

// A transport stream is told by its sync byte at the start of this many
// packets in a row; a clip of any other container does not repeat one byte
// at such a spacing.
constexpr int syncPackets = 8;
constexpr char syncByte = 0x47;

QStringList probeArguments(const QString& path, Opener rule)
{
    // The frame rate is asked for only under the system rule, the one case in which
    // judgeVideoTrack uses it.
    const QString entries = rule == Opener::engine
        ? QStringLiteral("format=duration:stream=codec_type,codec_name,duration")
        : QStringLiteral("format=duration:stream=codec_type,codec_name,duration,avg_frame_rate");
    return QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"), entries,
                       QStringLiteral("-of"), QStringLiteral("default")}
        + inputArguments(path);
}

} // namespace

const std::set<QString>& systemExtensions()
{
    static const auto set = setOf({"mov", "mp4", "m4v", "qt", "3gp", "wav", "bwf", "aif", "aiff", "caf", "m4a", "mp3", "aac"});
    return set;
}

const std::set<QString>& engineExtensions()
{
    static const auto set = setOf({"mxf", "mts", "m2ts", "m2t", "ts", "mpg", "mpeg", "avi", "mkv"});
    return set;
}

const std::set<QString>& wavExtensions()
{
    static const auto set = setOf({"wav", "bwf"});
    return set;
}

const std::set<QString>& decodableCodecs()
{
    static const auto set = setOf({"h264", "hevc", "prores", "dnxhd", "mpeg2video", "mpeg4", "mjpeg", "dvvideo", "av1",
                                   "vp8", "vp9", "rawvideo", "v210", "jpeg2000", "cfhd", "ffv1"});
    return set;
}

Opener opener(const QString& path, FileRole role, const std::optional<FFmpegPrograms>& programs)
{
    // Roles other than video and audio never depend on ffprobe or on the extension, so canCheck is
    // true for them even without programs.
    if (role != FileRole::video && role != FileRole::audio)
        return Opener::system;
    const QString ext = extensionOf(path);
    if (systemExtensions().contains(ext))
        return Opener::system;
    // An engine format without programs falls through to none, which checkItem reports as not
    // checked, not as a fault.
    if (engineExtensions().contains(ext) && programs)
        return Opener::engine;
    return Opener::none;
}

bool canCheck(const QString& path, FileRole role, const std::optional<FFmpegPrograms>& programs)
{
    return opener(path, role, programs) != Opener::none;
}

std::optional<qint64> transportPacketSize(const QByteArray& head)
{
    // (packet size, where its sync byte stands): an M2TS packet begins with
    // its 4-byte arrival time code.
    static constexpr std::pair<qint64, qint64> layouts[] = {{188, 0}, {192, 4}};
    for (const auto& [size, sync] : layouts) {
        // The last sync byte looked at must lie inside head: 188-byte packets need at least 7 ×
        // 188 + 1 = 1317 bytes, 192-byte packets 4 + 7 × 192 + 1 = 1349. A shorter head matches no
        // layout, and the loop below never reads past its end.
        bool all = head.size() > sync + (syncPackets - 1) * size;
        for (int k = 0; all && k < syncPackets; ++k)
            all = head[qsizetype(sync + k * size)] == syncByte;
        if (all)
            return size;
    }
    return std::nullopt;
}

// Reads 1536 bytes, enough for either layout, and then needs only the file size: with 188-byte
// packets, 18,850 bytes leave a remainder of 50, so the file ends inside a packet. A head that
// cannot be read, or one that is no transport stream, counts as whole.
FileEnd fileEnd(const QString& path, qint64 size)
{
    const auto head = PlainFile::readHead(path, syncPackets * 192);
    const auto packet = head ? transportPacketSize(*head) : std::nullopt;
    return packet && size % *packet != 0 ? FileEnd::insideAPacket : FileEnd::whole;
}

QString cutShortNote(double seconds)
{
    return QStringLiteral("cut short at ") + clockText(std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0)
        + QStringLiteral(" — the file ends inside a transport packet");
}

QString probeTimeoutNote(std::chrono::milliseconds timeout)
{
    // The cast drops the fraction, so 2500 ms reads as 2 s; anything under a second is shown as 1
    // s, never as 0 s.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    return QStringLiteral("won't open — reading it did not end in ") + QString::number(qMax<qint64>(seconds, 1))
        + QStringLiteral(" s");
}

std::optional<ScreeningFinding> imageCheck(const QString& name, const QString& path, qint64 size)
{
    if (size < 1024)
        return fault(name, QStringLiteral("stub — ") + QString::number(size) + QStringLiteral(" bytes"));
    QImageReader reader(path);
    // Asks for the size without decoding the picture, so damage further into the image data is not
    // looked for here. A size the reader cannot tell is invalid, with width -1, and fails the
    // test.
    if (reader.canRead() && reader.size().width() > 0)
        return std::nullopt;
    return fault(name, QStringLiteral("won't open — not a readable image"));
}

std::optional<ScreeningFinding> wavCheck(const QString& name, const QString& path, qint64 size)
{
    const auto declared = AudioTakeGrouper::wavDataSize(path);
    if (!declared)
        return fault(name, QStringLiteral("won't open — not a readable WAV header"));
    // A negative size is raised to 0 before it becomes unsigned; otherwise -1 would turn into a
    // huge number and pass as more than enough data.
    const quint64 held = quint64(qMax<qint64>(size, 0));
    if (held < *declared)
        return fault(name, QStringLiteral("audio truncated — header says ") + SizeText::text(qint64(*declared))
                               + QStringLiteral(", file holds ") + SizeText::text(qint64(held)));
    return std::nullopt;
}

// Works on the probe's text alone and runs no program. The order of the tests picks the note: no
// answer, empty answer, no usable stream, no length, then the track length and the cut end. No
// output at all means not checked, while empty output is a fault.
Outcome judgeOpenProbe(const QString& name, const std::optional<QString>& output, Opener rule, FileEnd end)
{
    if (!output)
        return NotChecked{};
    if (output->isEmpty())
        return fault(name, QStringLiteral("won't open — no index (the camera stopped mid-clip?)"));

    std::vector<Stream> streams;
    // Set only between [STREAM] and [/STREAM]. It decides where a "duration" line belongs, because
    // streams and the container use the same key.
    std::optional<Stream> current;
    bool inFormat = false;
    double container = 0;
    for (const QString& raw : output->split(u'\n', Qt::SkipEmptyParts)) {
        const QString line = trimBlanks(raw);
        if (line == u"[STREAM]") {
            current = Stream{};
            inFormat = false;
            continue;
        }
        if (line == u"[/STREAM]") {
            // A stream is kept only once its closing line arrives; a section broken off before
            // that is dropped.
            if (current)
                streams.push_back(*current);
            current.reset();
            continue;
        }
        if (line == u"[FORMAT]") {
            inFormat = true;
            current.reset();
            continue;
        }
        if (line == u"[/FORMAT]") {
            inFormat = false;
            continue;
        }
        const auto kv = keyValue(line);
        if (!kv)
            continue;
        if (current) {
            if (kv->first == u"codec_name")
                current->codec = kv->second;
            else if (kv->first == u"codec_type")
                current->type = kv->second;
            else if (kv->first == u"duration")
                current->duration = numberOrZero(kv->second);
            else if (kv->first == u"avg_frame_rate")
                current->rate = rateOf(kv->second);
        } else if (inFormat && kv->first == u"duration") {
            container = numberOrZero(kv->second);
        }
    }

    std::vector<Stream> video;
    bool anyAudio = false;
    double longest = 0;
    for (const Stream& s : streams) {
        if (s.type == u"video")
            video.push_back(s);
        if (s.type == u"audio")
            anyAudio = true;
        // Taken over every stream, not just video, to stand in where the container states no
        // length.
        longest = std::max(longest, s.duration);
    }
    if (video.empty() && !anyAudio)
        return fault(name, QStringLiteral("won't open — no video or audio stream inside"));
    // Zero length needs both to be missing: a container without a duration still passes here when
    // one of its streams states 12 s.
    if (!std::isfinite(container) || (container <= 0 && longest <= 0))
        return fault(name, QStringLiteral("stub — zero length"));
    const Outcome opened = judgeVideoTrack(name, video, container, rule);
    // A cut file opens, and every frame it still holds may decode: only its
    // end tells. Whatever codec it holds, it is a fault.
    if (end == FileEnd::insideAPacket && !std::holds_alternative<ScreeningFinding>(opened))
        return fault(name, cutShortNote(container > 0 ? container : longest));
    return opened;
}

Outcome openCheck(const QString& name, const QString& path, qint64 size, const ProbeTool& probe, Opener rule,
                  std::stop_token stop)
{
    // Comes before the probe, so a stub never costs an ffprobe run. 4095 bytes is still a stub,
    // 4096 is probed.
    if (size <= 4095)
        return fault(name, QStringLiteral("stub — ") + QString::number(size)
                               + QStringLiteral(" bytes, nothing a player can open"));
    const ProbeAnswer answer = runProbe(probe.program, probeArguments(path, rule), probe.timeout, stop);
    switch (answer.ending) {
    // Only the time-out is held against the clip. A probe that could not start or was stopped says
    // nothing about the file, so those endings give not checked.
    case ProbeAnswer::Ending::timedOut:
        TPLog::journal(QStringLiteral("QC · ffprobe did not end in time · ") + name + QStringLiteral(" — stopped"));
        return fault(name, probeTimeoutNote(probe.timeout));
    case ProbeAnswer::Ending::notStarted:
        TPLog::journal(QStringLiteral("QC · ffprobe could not be run · ") + name
                       + QStringLiteral(" — NOT CHECKED, not a fault"));
        return NotChecked{};
    case ProbeAnswer::Ending::stopped:
        return NotChecked{};
    case ProbeAnswer::Ending::finished:
        break;
    }
    // Read only once the probe has finished: a drive that stopped answering
    // has then already made the probe's time-out finding.
    return judgeOpenProbe(name, answer.text(), rule, fileEnd(path, size));
}

Outcome checkItem(const OpenItem& item, const std::optional<ProbeTool>& probe, std::stop_token stop)
{
    const QFileInfo info(item.path);
    // A file that is not there counts as 0 bytes, so the image check and openCheck report it as a
    // stub.
    const qint64 size = info.exists() ? info.size() : 0;
    Outcome outcome = Clean{};
    const auto asOutcome = [](const std::optional<ScreeningFinding>& f) -> Outcome {
        if (f)
            return *f;
        return Clean{};
    };
    switch (item.role) {
    case FileRole::image:
        outcome = asOutcome(imageCheck(item.name, item.path, size));
        break;
    case FileRole::video:
    case FileRole::audio:
        // Needs no ffprobe, so WAV audio is checked even without a probe. The same extension under
        // the video role takes the other branch.
        if (item.role == FileRole::audio && wavExtensions().contains(extensionOf(item.path))) {
            outcome = asOutcome(wavCheck(item.name, item.path, size));
        } else {
            // opener only asks whether programs are present, so the ffmpeg name can stay empty
            // here; nothing in this check runs it.
            const std::optional<FFmpegPrograms> programs =
                probe ? std::optional<FFmpegPrograms>(FFmpegPrograms{QString(), probe->program}) : std::nullopt;
            const Opener rule = opener(item.path, item.role, programs);
            outcome = rule == Opener::none || !probe ? Outcome(NotChecked{})
                                                     : openCheck(item.name, item.path, size, *probe, rule, stop);
        }
        break;
    case FileRole::sidecar:
    case FileRole::metadata:
    case FileRole::other:
        return Clean{};
    }
    // Clean and not checked carry no finding, so only a fault receives the source.
    if (auto* f = std::get_if<ScreeningFinding>(&outcome))
        f->sourceURL = item.source;
    return outcome;
}

} // namespace tolvane::Screening
