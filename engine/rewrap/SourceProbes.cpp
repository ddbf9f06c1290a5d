/*
 * Gathers what a rewrap needs to know about a source: timecode, recording date, frame rate,
 * colour, audio, telemetry and codec. The facts come from the probe tool's text output, from MDPM
 * blocks near the start of the file and from file system times. Parsing is kept apart from
 * fetching, as with audioFactsFrom under audioCodecAndBits, and a fact that cannot be had comes
 * back empty or as a default, not as an error. timecode combines several sources in a fixed order.
 * Answers about Sony folders are kept between calls in SonyCodecMemo, behind its lock.
 */
#include "rewrap/SourceProbes.h"
#include "rewrap/UnwrapEngine.h"

#include "foundation/TPLog.h"
#include "foundation/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <vector>

namespace tolvane::SourceProbes {
namespace {

// timecode takes this text as a reason to look further, because a zero start often means that
// nothing was recorded there.
const QString zeroTimecode = QStringLiteral("00:00:00:00");

// Cuts spaces and tabs at both ends. Both loops check the bounds, so a text of blanks alone
// becomes empty.
QString trimBlanks(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

// None for an empty text, for words such as N/A and for numbers beyond the qint64 range.
std::optional<qint64> wholeNumber(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Pads but never cuts: 7 becomes 07, 123 stays 123.
QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// ---- MDPM --------------------------------------------------------------------

// The block after a marker with the stream's emulation-prevention bytes
// taken out: 00 00 03 xx stands for 00 00 xx.
QByteArray mdpmPayload(const QByteArray& bytes, qsizetype from)
{
    QByteArray payload;
    int zeros = 0;
    qsizetype i = from;
    // The limit of 64 counts bytes after the removal, so more than 64 bytes of the file may be
    // consumed.
    while (payload.size() < 64 && i < bytes.size()) {
        auto b = static_cast<quint8>(bytes[i]);
        // From 00 00 03 01 the 03 is dropped and 01 appended. The zero count restarts with the
        // byte behind the 03, so 00 00 03 00 leaves it at 1.
        if (zeros >= 2 && b == 0x03) {
            // A 03 at the very end has no byte behind it to stand for, so the payload stops before
            // it.
            if (i + 1 >= bytes.size())
                break;
            ++i;
            b = static_cast<quint8>(bytes[i]);
            zeros = 0;
        }
        payload.append(static_cast<char>(b));
        ++i;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return payload;
}

// One five-byte entry of a block: an id and four data bytes whose meaning depends on that id.
struct Tag {
    quint8 id;
    quint8 d[4];
};

std::vector<Tag> mdpmTags(const QByteArray& payload)
{
    std::vector<Tag> tags;
    if (payload.isEmpty())
        return tags;
    // The first byte gives the number of tags. With the cap of 12 the last tag ends after 1 + 5 *
    // 12 = 61 bytes, which fits the 64 that mdpmPayload collects at most.
    const int count = std::min(int(static_cast<quint8>(payload[0])), 12);
    for (int n = 0; n < count; ++n) {
        const qsizetype at = 1 + 5 * qsizetype(n);
        // A payload cut short ends the list at its last whole tag.
        if (at + 5 > payload.size())
            break;
        Tag tag{static_cast<quint8>(payload[at]), {}};
        for (int j = 0; j < 4; ++j)
            tag.d[j] = static_cast<quint8>(payload[at + 1 + j]);
        tags.push_back(tag);
    }
    return tags;
}

// Every marker in turn, until one block gives an answer.
template <typename Interpret>
auto scanMdpm(const QByteArray& bytes, Interpret interpret) -> decltype(interpret(std::vector<Tag>{}))
{
    const qsizetype n = bytes.size();
    if (n < 65)
        return std::nullopt;
    qsizetype k = 0;
    // The margin keeps the marker and the first payload byte inside the buffer; mdpmPayload checks
    // its own bounds from there on.
    while (k + 44 < n) {
        if (bytes[k] == 'M' && bytes[k + 1] == 'D' && bytes[k + 2] == 'P' && bytes[k + 3] == 'M') {
            // interpret has to return an optional. A block without an answer, such as a chance
            // match of the four letters, does not end the search, which resumes right behind the
            // marker.
            if (auto answer = interpret(mdpmTags(mdpmPayload(bytes, k + 4))))
                return answer;
            k += 4;
        } else {
            ++k;
        }
    }
    return std::nullopt;
}

// Reads the tag with id 0x13, whose bytes run frames, seconds, minutes, hours, two decimal digits
// packed in each. The bytes 0x12 0x34 0x56 0x07 give 07:56:34:12.
std::optional<QString> blockTimecode(const std::vector<Tag>& tags, bool dropFrame)
{
    const auto found = std::find_if(tags.begin(), tags.end(), [](const Tag& t) { return t.id == 0x13; });
    if (found == tags.end())
        return std::nullopt;
    const quint8 f = found->d[0], s = found->d[1], m = found->d[2], h = found->d[3];
    // A low half above 9 is no decimal digit. The block is refused, and scanMdpm goes on to the
    // next marker.
    for (const quint8 b : {f, s, m, h})
        if ((b & 0x0F) > 9)
            return std::nullopt;
    // The masks keep the bits of the tens digit and drop the flags above them: a frame byte of
    // 0x52 has the flag 0x40 set and still gives 2 + 10 * (5 & 3) = 12 frames.
    const int hours = (h & 0x0F) + 10 * ((h >> 4) & 3);
    const int minutes = (m & 0x0F) + 10 * ((m >> 4) & 7);
    const int seconds = (s & 0x0F) + 10 * ((s >> 4) & 7);
    const int frames = (f & 0x0F) + 10 * ((f >> 4) & 3);
    if (hours > 23 || minutes > 59 || seconds > 59)
        return std::nullopt;
    // The semicolon needs both the flag in the frame byte and a rate that counts in drop-frame; at
    // other rates the flag is ignored.
    const QChar separator = (f & 0x40) && dropFrame ? u';' : u':';
    return twoDigits(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(seconds) + separator + twoDigits(frames);
}

// Both halves must be decimal digits: 0x59 passes, 0x5A and 0xA0 do not. Call this before bcd,
// which does not check.
bool validBcd(quint8 x) { return x <= 0x9F && (x & 0x0F) <= 9; }
// 0x59 gives 5 * 10 + 9 = 59.
int bcd(quint8 x) { return (x >> 4) * 10 + (x & 0x0F); }

// Joins two tags of one block: 0x18 carries century, year and month in its last three bytes, 0x19
// carries day, hour, minute and second. One without the other is no answer. A tag with values out
// of range is passed over, and when an id appears twice the last valid tag counts.
std::optional<QString> blockRecordingDate(const std::vector<Tag>& tags)
{
    std::optional<std::array<int, 3>> date; // century, year, month
    std::optional<std::array<int, 4>> time; // day, hour, minute, second
    for (const Tag& t : tags) {
        if (t.id == 0x18 && validBcd(t.d[1]) && validBcd(t.d[2]) && validBcd(t.d[3])) {
            const int month = bcd(t.d[3]);
            if (month >= 1 && month <= 12)
                date = std::array<int, 3>{bcd(t.d[1]), bcd(t.d[2]), month};
        } else if (t.id == 0x19 && validBcd(t.d[0]) && validBcd(t.d[1]) && validBcd(t.d[2]) && validBcd(t.d[3])) {
            const int day = bcd(t.d[0]), hour = bcd(t.d[1]), minute = bcd(t.d[2]), second = bcd(t.d[3]);
            // Second 60 is let through because a leap second is written that way.
            if (day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 60)
                time = std::array<int, 4>{day, hour, minute, second};
        }
    }
    if (!date || !time)
        return std::nullopt;
    return twoDigits((*date)[0]) + twoDigits((*date)[1]) + u'-' + twoDigits((*date)[2]) + u'-' + twoDigits((*time)[0])
        + u'T' + twoDigits((*time)[1]) + u':' + twoDigits((*time)[2]) + u':' + twoDigits((*time)[3]);
}

// Loads at most mdpmReadLimit bytes, so a marker further into the file is not found. The minimum
// of 65 bytes is the one scanMdpm asks for too.
std::optional<QByteArray> fileStart(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(mdpmReadLimit);
    if (bytes.size() < 65)
        return std::nullopt;
    return bytes;
}

} // namespace

QString probeStream(const ProbeTool& tool, const QString& path, const QString& key)
{
    if (!tool)
        return {};
    const ToolAnswer answer = tool({QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                    QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                    QStringLiteral("-show_entries"), QStringLiteral("stream=") + key,
                                    QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1")},
                                   path);
    // The output format leaves out the key names, so a line is the bare value. The first line with
    // text is taken, and a value printed more than once still gives one answer.
    for (const QString& line : answer.output.split(u'\n')) {
        const QString value = trimBlanks(line);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// Tests the shape by length and separators: 01:02:03;04 has 11 characters and three separators, so
// it passes.
bool isTimecodeText(const QString& text)
{
    return text.size() == 11 && std::count_if(text.begin(), text.end(), [](QChar c) { return c == u':' || c == u';'; }) == 3;
}

// 30000/1001 and 60000/1001 pass; 24000/1001 fails on the remainder and 30/1 on the denominator.
bool isDropFrameRate(const QString& rFrameRate)
{
    const QStringList pieces = rFrameRate.split(u'/');
    if (pieces.size() != 2 || pieces[1] != QStringLiteral("1001"))
        return false;
    const auto numerator = wholeNumber(pieces[0]);
    return numerator && *numerator % 30000 == 0;
}

std::optional<QString> firstFrameTimecode(const ProbeTool& tool, const QString& path)
{
    if (!tool)
        return std::nullopt;
    // The interval %+#1 makes ffprobe stop after one packet, so a long file is not read through.
    const ToolAnswer answer = tool({QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                    QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                    QStringLiteral("-read_intervals"), QStringLiteral("%+#1"),
                                    QStringLiteral("-show_entries"), QStringLiteral("frame_tags=timecode"),
                                    QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1")},
                                   path);
    // The whole trimmed output has to be one timecode; two lines would fail the length test.
    const QString text = answer.output.trimmed();
    return isTimecodeText(text) ? std::optional<QString>(text) : std::nullopt;
}

std::optional<QString> containerTimecode(const ProbeTool& tool, const QString& path)
{
    if (!tool)
        return std::nullopt;
    const ToolAnswer answer = tool({QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                    QStringLiteral("-show_entries"), QStringLiteral("format_tags=timecode"),
                                    QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1")},
                                   path);
    // The first line with text decides alone: if it is not a timecode, later lines are not tried.
    for (const QString& line : answer.output.split(u'\n')) {
        const QString value = trimBlanks(line);
        if (!value.isEmpty())
            return isTimecodeText(value) ? std::optional<QString>(value) : std::nullopt;
    }
    return std::nullopt;
}

// Asks the first frame, then the MDPM blocks, then the container, and takes the first answer that
// differs from zeroTimecode. A zero from the first frame is held back and returned only when the
// other two bring nothing better.
std::optional<QString> timecode(const ProbeTool& tool, const std::optional<QString>& path)
{
    if (!path)
        return std::nullopt;
    const bool dropFrame = isDropFrameRate(probeStream(tool, *path, QStringLiteral("r_frame_rate")));
    // The semicolon marks drop-frame counting, so at any other rate it becomes a colon.
    // mdpmTimecode gets the flag as an argument and needs no such step.
    const auto withRate = [dropFrame](std::optional<QString> text) {
        if (text && !dropFrame)
            text->replace(u';', u':');
        return text;
    };
    const std::optional<QString> first = withRate(firstFrameTimecode(tool, *path));
    if (first && *first != zeroTimecode)
        return first;
    if (const auto mdpm = mdpmTimecode(*path, dropFrame); mdpm && *mdpm != zeroTimecode)
        return mdpm;
    if (const auto container = withRate(containerTimecode(tool, *path)); container && *container != zeroTimecode)
        return container;
    return first;
}

std::optional<QString> mdpmTimecodeIn(const QByteArray& bytes, bool dropFrame)
{
    return scanMdpm(bytes, [dropFrame](const std::vector<Tag>& tags) { return blockTimecode(tags, dropFrame); });
}

std::optional<QString> mdpmRecordingDateIn(const QByteArray& bytes)
{
    return scanMdpm(bytes, [](const std::vector<Tag>& tags) { return blockRecordingDate(tags); });
}

std::optional<QString> mdpmTimecode(const QString& path, bool dropFrame)
{
    const auto bytes = fileStart(path);
    return bytes ? mdpmTimecodeIn(*bytes, dropFrame) : std::nullopt;
}

std::optional<QString> mdpmRecordingDate(const QString& path)
{
    const auto bytes = fileStart(path);
    return bytes ? mdpmRecordingDateIn(*bytes) : std::nullopt;
}

std::optional<QString> fileDate(const std::optional<QString>& path)
{
    if (!path)
        return std::nullopt;
    const QFileInfo info(*path);
    if (!info.exists())
        return std::nullopt;
    // Some file systems record no creation time; the time of the last change then stands in.
    QDateTime when = info.birthTime();
    if (!when.isValid())
        when = info.lastModified();
    if (!when.isValid())
        return std::nullopt;
    return when.toUTC().toString(Qt::ISODate);
}

// Picks a timescale in which one frame lasts a whole number of ticks: 25/1 gives 25000 with 1000
// ticks a frame, 30000/1001 gives 30000 with 1001 ticks a frame. A rate with another denominator
// gets none.
std::optional<QString> trackTimescale(const ProbeTool& tool, const std::optional<QString>& path)
{
    if (!path)
        return std::nullopt;
    const QStringList pieces = probeStream(tool, *path, QStringLiteral("r_frame_rate")).split(u'/');
    if (pieces.size() != 2)
        return std::nullopt;
    const auto numerator = wholeNumber(pieces[0]);
    const auto denominator = wholeNumber(pieces[1]);
    if (!numerator || !denominator || *numerator <= 0 || *denominator <= 0)
        return std::nullopt;
    if (*denominator == 1)
        return QString::number(*numerator * 1000);
    if (*denominator == 1001)
        return QString::number(*numerator);
    return std::nullopt;
}

// ffprobe uses such words for a value it does not know, so they count like an empty answer.
bool isMeaningfulColour(const QString& text)
{
    return !text.isEmpty() && text != QStringLiteral("unknown") && text != QStringLiteral("unspecified")
        && text != QStringLiteral("reserved");
}

// Supplies colour tags only where the source has none: one meaningful value among the three keys
// is enough to leave its own description alone. Otherwise the height decides: 1080 gets bt709, 576
// gets bt470bg with the smpte170m curve, and 480 gets smpte170m throughout.
QStringList colourArguments(const ProbeTool& tool, const std::optional<QString>& path)
{
    if (!path)
        return {};
    bool described = false;
    for (const char* key : {"color_primaries", "color_transfer", "color_space"})
        described = isMeaningfulColour(probeStream(tool, *path, QString::fromLatin1(key))) || described;
    if (described)
        return {};
    const auto height = wholeNumber(probeStream(tool, *path, QStringLiteral("height")));
    if (!height || *height <= 0)
        return {};
    const auto args = [](const char* primaries, const char* trc, const char* space) {
        return QStringList{QStringLiteral("-color_primaries"), QString::fromLatin1(primaries),
                           QStringLiteral("-color_trc"),       QString::fromLatin1(trc),
                           QStringLiteral("-colorspace"),      QString::fromLatin1(space)};
    };
    if (*height >= 720)
        return args("bt709", "bt709", "bt709");
    if (*height == 576)
        return args("bt470bg", "smpte170m", "bt470bg");
    return args("smpte170m", "smpte170m", "smpte170m");
}

// Reads key=value lines in the order they come; the first codec name and the first depth other
// than 0 win. N/A or 0 leaves bits at 0, so a later line can still fill it.
AudioFacts audioFactsFrom(const QString& output)
{
    AudioFacts facts;
    for (const QString& line : output.split(u'\n')) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key.isEmpty() || value.isEmpty())
            continue;
        if (key == QStringLiteral("codec_name")) {
            if (facts.codec.isEmpty())
                facts.codec = value;
        } else if (key == QStringLiteral("bits_per_raw_sample") || key == QStringLiteral("bits_per_sample")) {
            if (facts.bits == 0)
                facts.bits = int(wholeNumber(value).value_or(0));
        } else if (key == QStringLiteral("sample_fmt")) {
            // The prefixes also match planar forms such as s16p. s32 counts as 24 because ffmpeg
            // holds decoded 24-bit sound in 32-bit samples; float formats leave the depth at 0.
            if (facts.bits == 0) {
                if (value.startsWith(QStringLiteral("s16")))
                    facts.bits = 16;
                else if (value.startsWith(QStringLiteral("s32")) || value.startsWith(QStringLiteral("s24")))
                    facts.bits = 24;
            }
        }
    }
    return facts;
}

AudioFacts audioCodecAndBits(const ProbeTool& tool, const std::optional<QString>& path)
{
    if (!path || !tool)
        return {};
    // nk=0 keeps the key names in the output; audioFactsFrom needs them to tell the four values
    // apart.
    const ToolAnswer answer = tool({QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                    QStringLiteral("-select_streams"), QStringLiteral("a:0"),
                                    QStringLiteral("-show_entries"),
                                    QStringLiteral("stream=codec_name,bits_per_raw_sample,bits_per_sample,sample_fmt"),
                                    QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=0")},
                                   *path);
    return audioFactsFrom(answer.output);
}

bool goproTelemetryEnabled(const UserDefaults& defaults)
{
    // A setting that was never stored reads as off.
    return defaults.boolValue(goproTelemetryKey).value_or(false);
}

bool goproTelemetryEnabled() { return goproTelemetryEnabled(UserDefaults::standard()); }

std::optional<int> goproTelemetryIndex(const ProbeTool& tool, const std::optional<QString>& path)
{
    if (!path || !tool)
        return std::nullopt;
    // No stream is selected, because the index has to count across the whole file:
    // goproTelemetryArguments maps it as 0:index.
    const ToolAnswer answer = tool({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                    QStringLiteral("stream=index,codec_tag_string"), QStringLiteral("-of"),
                                    QStringLiteral("csv=p=0")},
                                   *path);
    // A run that failed is refused even when it printed something, so an index is not taken from a
    // partial listing.
    if (!answer.started || answer.status != 0)
        return std::nullopt;
    return UnwrapEngine::telemetryIndexIn(answer.output);
}

// -copy_unknown lets ffmpeg carry a stream whose type it does not recognise. The tag goes to the
// first data stream of the output, so the telemetry must be the first one mapped.
QStringList goproTelemetryArguments(int index)
{
    return {QStringLiteral("-map"), QStringLiteral("0:") + QString::number(index), QStringLiteral("-copy_unknown"),
            QStringLiteral("-tag:d:0"), QStringLiteral("gpmd")};
}

// Acts on a single kind of progress line and ignores the rest. With 120 seconds in total and a
// weight of 0.5, out_time_us=30000000 means 30 seconds, a quarter of the way, and 0.125 is
// reported.
void handleProgressLine(const QString& line, double totalSeconds, const Progress& progress, double weight)
{
    static const QString prefix = QStringLiteral("out_time_us=");
    // The total is a divisor below; the negated test turns away zero, negative values and NaN
    // together.
    if (!line.startsWith(prefix) || !(totalSeconds > 0))
        return;
    bool ok = false;
    const double micros = line.mid(prefix.size()).trimmed().toDouble(&ok); // C locale always
    if (!ok || !progress)
        return;
    // ffmpeg reports a negative time before the first packet is out.
    const double done = std::clamp(micros / 1000000.0 / totalSeconds, 0.0, 1.0);
    progress(QStringLiteral("UNWRAPPING TO MOV"), weight * done);
}

// C++ constructs the memo once, on the first call, even when several threads arrive together.
SonyCodecMemo& SonyCodecMemo::shared()
{
    static SonyCodecMemo memo;
    return memo;
}

// The value is copied out while the lock is held, so a later change to the map cannot affect the
// answer.
std::optional<bool> SonyCodecMemo::lookup(const QString& folder)
{
    std::lock_guard guard(lock);
    const auto found = map.find(folder);
    return found == map.end() ? std::nullopt : std::optional<bool>(found->second);
}

// Answers for a whole folder from one file: the first file asked about is probed, and later files
// in that folder get the remembered result. Only h264 and hevc pictures rewrap.
bool sonyFolderRewraps(const std::optional<QString>& path, const ProbeTool& probe)
{
    if (!path)
        return false;
    const QFileInfo file(*path);
    // The cleaned absolute path lets different spellings of a folder, such as a/../b and b, share
    // one entry.
    const QString key = QDir::cleanPath(file.absolutePath());
    SonyCodecMemo& memo = SonyCodecMemo::shared();
    if (const auto known = memo.lookup(key))
        return *known;

    bool rewraps = false;
    if (probe) {
        const QString folderName = QFileInfo(key).fileName();
        const QString head = QStringLiteral("UNWRAP · Sony clip folder ") + folderName;
        const ToolAnswer answer = probe({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                         QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                         QStringLiteral("stream=codec_name"), QStringLiteral("-of"),
                                         QStringLiteral("default=nw=1:nk=1")},
                                        *path);
        if (!answer.started) {
            TPLog::journal(head + QStringLiteral(" · the codec could not be read (") + answer.error
                           + QStringLiteral(") → copy only"));
        } else {
            const QString codec = answer.output.trimmed().toLower();
            // The codec name of a failed run still appears in the journal but does not make the
            // folder rewrap.
            rewraps = answer.status == 0 && (codec == QStringLiteral("h264") || codec == QStringLiteral("hevc"));
            TPLog::journal(head + QStringLiteral(" · picture ") + (codec.isEmpty() ? QStringLiteral("unreadable") : codec)
                           + QStringLiteral(" → ") + (rewraps ? QStringLiteral("rewraps") : QStringLiteral("copy only")));
        }
    }
    {
        // The lock is taken for the store alone and not held during the probe, so lookups need not
        // wait for a running tool. Two threads may therefore probe the same folder, and the later
        // store replaces the earlier one.
        std::lock_guard guard(memo.lock);
        memo.map[key] = rewraps;
    }
    return rewraps;
}

} // namespace tolvane::SourceProbes
