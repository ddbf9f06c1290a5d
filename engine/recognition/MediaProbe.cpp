/*
 * Measures clips by running ffprobe and turning its JSON into a MediaInfo. A batch is first
 * reduced to a work list of usable paths, then shared out over a pool, where each entry goes to
 * the clip or the still probe by its role. For a clip, one run yields format and streams, and a
 * second, shorter one samples packets for the keyframe cadence; if the second fails, only those
 * facts are missing. The small readers at the top answer none for a missing or mistyped key, so
 * the steps above them need no checks of their own on the JSON values they read.
 */
#include "recognition/MediaProbe.h"
#include "foundation/BackgroundPriority.h"

#include "foundation/PathText.h"
#include "foundation/SideBySide.h"
#include "recognition/AudioTakeGrouper.h"
#include "recognition/CaptureTime.h"
#include "recognition/FFmpegTools.h"
#include "recognition/FFprobe.h"

#include <QRegularExpression>

#include <cmath>
#include <mutex>

namespace tolvane::MediaProbe {
namespace {

using json = nlohmann::json;

std::optional<QString> text(const json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(key);
    // The type is checked first because get<std::string>() throws on any other JSON type.
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// ffprobe writes most numbers as strings ("48000", "1.200000") and some as numbers.
std::optional<double> number(const json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number())
        return it->get<double>();
    if (it->is_string()) {
        bool ok = false;
        const double v = QString::fromStdString(it->get<std::string>()).toDouble(&ok);
        if (ok && std::isfinite(v))
            return v;
    }
    return std::nullopt;
}

std::optional<qint64> whole(std::optional<double> v)
{
    // The limit sits a little below 2^63, about 9.22e18, so the cast after rounding stays in
    // range.
    if (!v || !std::isfinite(*v) || std::fabs(*v) >= 9.2e18)
        return std::nullopt;
    return qint64(std::round(*v));
}

std::optional<double> rate(const json& stream, const char* key)
{
    auto t = text(stream, key);
    if (!t)
        return std::nullopt;
    // Rates come as fractions: "30000/1001" gives about 29.97, and a plain "25" gets the
    // denominator 1. The "0/0" of an unknown rate fails the checks below and gives none.
    const auto parts = t->split(QLatin1Char('/'));
    bool okN = false, okD = true;
    const double n = parts.value(0).toDouble(&okN);
    const double d = parts.size() > 1 ? parts[1].toDouble(&okD) : 1.0;
    if (!okN || !okD || !(d > 0) || !(n > 0))
        return std::nullopt;
    return n / d;
}

// A four-character code as ffprobe prints it; none for "[0][0][0][0]" and
// other unprintable codes (MXF and other containers without one).
std::optional<QString> fourCC(const json& stream)
{
    auto tag = text(stream, "codec_tag_string");
    if (!tag || tag->size() != 4 || tag->contains(QLatin1Char('[')))
        return std::nullopt;
    return tag;
}

// Returns a reference into probe, so the caller must keep probe alive while using it. A JSON null
// stands for "no such stream", which callers test with is_null().
const json& firstStream(const json& probe, const char* type)
{
    // Static, so the reference to it stays valid after the return.
    static const json none;
    auto it = probe.find("streams");
    if (it == probe.end() || !it->is_array())
        return none;
    for (const json& s : *it) {
        if (text(s, "codec_type") != QString::fromLatin1(type))
            continue;
        // Cover art is a video stream of one picture, not the clip's picture.
        if (s.contains("disposition") && s["disposition"].is_object()
            && s["disposition"].value("attached_pic", 0) == 1)
            continue;
        return s;
    }
    return none;
}

QString resolvedFFprobe(const Options& options)
{
    // A program set in the options wins over the located one; an empty result means there is none
    // to run.
    if (!options.ffprobe.isEmpty())
        return options.ffprobe;
    auto programs = FFmpegTools::locate();
    return programs ? programs->ffprobe : QString();
}

std::vector<Sample> packetsOf(const json& probe)
{
    std::vector<Sample> samples;
    auto it = probe.find("packets");
    if (it == probe.end() || !it->is_array())
        return samples;
    for (const json& p : *it) {
        Sample s;
        // A packet without a readable size still gets an entry, with 0 bytes, so the distances
        // between sync frames stay right.
        s.bytes = whole(number(p, "size")).value_or(0);
        // ffprobe marks a key frame packet with "K" in its flags, as in "K__".
        s.sync = text(p, "flags").value_or(QString()).contains(QLatin1Char('K'));
        samples.push_back(s);
    }
    return samples;
}

} // namespace

std::optional<qint64> componentBits(const json& stream)
{
    // Reads the depth at the end of a pixel format: "yuv422p10le" gives 10. "yuv420p" has no
    // digits after its "p" and goes on to the next source.
    static const QRegularExpression deep(QStringLiteral("p(\\d{1,2})(le|be)?$"));
    if (auto fmt = text(stream, "pix_fmt")) {
        auto m = deep.match(*fmt);
        if (m.hasMatch())
            return m.captured(1).toLongLong();
    }
    if (auto raw = whole(number(stream, "bits_per_raw_sample")); raw && *raw > 0)
        return raw;
    // A pixel format that is named but gave no depth by either way counts as 8 bits. Without any
    // format, as in a sound stream, the depth stays unknown.
    if (auto fmt = text(stream, "pix_fmt"); fmt && !fmt->isEmpty() && *fmt != QLatin1String("unknown"))
        return 8;
    return std::nullopt;
}

std::optional<QString> codecName(const json& stream)
{
    static const std::map<QString, QString> byCode{
        {QStringLiteral("ap4h"), QStringLiteral("ProRes 4444")}, {QStringLiteral("apch"), QStringLiteral("ProRes 422 HQ")},
        {QStringLiteral("apcn"), QStringLiteral("ProRes 422")},  {QStringLiteral("apco"), QStringLiteral("ProRes Proxy")},
        {QStringLiteral("apcs"), QStringLiteral("ProRes 422 LT")}, {QStringLiteral("avc1"), QStringLiteral("H.264")},
        {QStringLiteral("dmb1"), QStringLiteral("MJPEG")},       {QStringLiteral("hvc1"), QStringLiteral("HEVC")}};
    static const std::map<QString, QString> byName{
        {QStringLiteral("h264"), QStringLiteral("H.264")}, {QStringLiteral("hevc"), QStringLiteral("HEVC")},
        {QStringLiteral("mjpeg"), QStringLiteral("MJPEG")}, {QStringLiteral("mpeg2video"), QStringLiteral("MPEG-2")},
        {QStringLiteral("dnxhd"), QStringLiteral("DNxHD")}};
    static const std::map<QString, QString> proresProfiles{
        {QStringLiteral("4444"), QStringLiteral("ProRes 4444")}, {QStringLiteral("4444XQ"), QStringLiteral("ProRes 4444 XQ")},
        {QStringLiteral("HQ"), QStringLiteral("ProRes 422 HQ")}, {QStringLiteral("Standard"), QStringLiteral("ProRes 422")},
        {QStringLiteral("LT"), QStringLiteral("ProRes 422 LT")}, {QStringLiteral("Proxy"), QStringLiteral("ProRes Proxy")}};

    QString name;
    // The four-character code is asked first since it already tells the ProRes variants apart:
    // "apch" is 422 HQ. Streams without a printable code fall back to the codec name, where ProRes
    // needs the profile as well. A word in neither table is shown in capitals.
    if (auto code = fourCC(stream)) {
        auto it = byCode.find(*code);
        name = it != byCode.end() ? it->second : code->trimmed().toUpper();
    } else if (auto codec = text(stream, "codec_name")) {
        if (*codec == QLatin1String("prores")) {
            auto it = proresProfiles.find(text(stream, "profile").value_or(QString()));
            name = it != proresProfiles.end() ? it->second : QStringLiteral("ProRes");
        } else {
            auto it = byName.find(*codec);
            name = it != byName.end() ? it->second : codec->trimmed().toUpper();
        }
    }
    if (name.isEmpty())
        return std::nullopt;
    // Only depths above 8 are spelled out: "ProRes 422 HQ 10-bit", but plain "H.264" for an 8-bit
    // clip.
    if (auto bits = componentBits(stream); bits && *bits > 8)
        name += QLatin1Char(' ') + QString::number(*bits) + QStringLiteral("-bit");
    return name;
}

void applyColor(const json& stream, MediaInfo& info)
{
    if (auto bits = componentBits(stream))
        info.bitDepth = bits;
    // ffprobe's words for an undeclared value are turned into absence, as the sheet requires.
    const auto colour = [&](const char* key) -> std::optional<QString> {
        auto t = text(stream, key);
        if (!t || t->isEmpty() || *t == QLatin1String("unknown") || *t == QLatin1String("reserved")
            || *t == QLatin1String("unspecified"))
            return std::nullopt;
        return t;
    };
    // These three are assigned in any case, so an undeclared value clears what info held before;
    // the bit depth above is replaced only when one was found.
    info.colorPrimaries = colour("color_primaries");
    info.colorTransfer = colour("color_transfer");
    info.colorMatrix = colour("color_space");
}

void applyAudioFormat(const json& stream, MediaInfo& info)
{
    if (auto rateHz = whole(number(stream, "sample_rate")); rateHz && *rateHz > 0)
        info.audioSampleRate = rateHz;
    // ffprobe reports 0 bits for codecs without a fixed sample size, such as AAC, so zero means
    // unknown here.
    if (auto bits = whole(number(stream, "bits_per_sample")); bits && *bits > 0)
        info.audioBitDepth = bits;
    const QString codec = text(stream, "codec_name").value_or(QString());
    static const std::map<QString, QString> words{
        {QStringLiteral("mp3"), QStringLiteral("MP3")}, {QStringLiteral("aac"), QStringLiteral("AAC")},
        {QStringLiteral("ac3"), QStringLiteral("AC-3")}, {QStringLiteral("eac3"), QStringLiteral("AC-3")},
        {QStringLiteral("alac"), QStringLiteral("ALAC")}, {QStringLiteral("flac"), QStringLiteral("FLAC")},
        {QStringLiteral("opus"), QStringLiteral("Opus")}};
    // The codec name goes before the four-character code so that variants share one word:
    // "pcm_s16le" and "pcm_s24le" both become "PCM". The code and then the bare name in capitals
    // serve only codecs not covered by that.
    if (auto it = words.find(codec); it != words.end())
        info.audioCodec = it->second;
    else if (codec.startsWith(QLatin1String("pcm_")))
        info.audioCodec = QStringLiteral("PCM");
    else if (auto code = fourCC(stream); code && !code->trimmed().isEmpty())
        info.audioCodec = code->trimmed().toUpper();
    else if (!codec.trimmed().isEmpty())
        info.audioCodec = codec.trimmed().toUpper();
}

void scanMetadataTags(const json& tags, MediaInfo& info)
{
    if (!tags.is_object())
        return;
    const QString copyright = QStringLiteral("\u00A9");
    // The JSON object iterates in key order and a field is set only while empty, so of several
    // matching tags the first by key is kept, and a value already in info is never replaced.
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        if (!it->is_string())
            continue;
        const QString key = QString::fromStdString(it.key()).toLower();
        const QString value = QString::fromStdString(it->get<std::string>()).trimmed();
        if (value.isEmpty())
            continue;
        // Matches a whole last part of the key, not a mere ending: "make" and
        // "com.apple.quicktime.make" count, "remake" does not. The second word is the QuickTime
        // short form, as in "©mak"; keys are in lower case by now.
        const auto endsAs = [&](const char* word, const char* quickTime) {
            const QString w = QLatin1String(word);
            return key == w || key.endsWith(QLatin1Char('/') + w) || key.endsWith(QLatin1Char('.') + w)
                || key.endsWith(copyright + QLatin1String(quickTime));
        };
        if (!info.cameraMake && endsAs("make", "mak"))
            info.cameraMake = value;
        if (!info.cameraModel && endsAs("model", "mod"))
            info.cameraModel = value;
        if (!info.cameraSerial && key.contains(QLatin1String("serial")) && MediaInfo::isPlausibleSerial(value))
            info.cameraSerial = value;
        if (!info.lens && key.contains(QLatin1String("lens")) && value.size() >= 3)
            info.lens = value;
    }
}

std::optional<QString> timecodeFrom(const json& probe)
{
    // A semicolon before the frames is the mark of drop-frame timecode, so both separators are
    // accepted.
    static const QRegularExpression shape(QStringLiteral("^\\d{2}:\\d{2}:\\d{2}[:;]\\d{2}$"));
    const auto valid = [&](const std::optional<QString>& t) { return t && shape.match(*t).hasMatch(); };
    // The timecode track first, then a stream's own tag, then the container's (MXF).
    if (auto it = probe.find("streams"); it != probe.end() && it->is_array()) {
        // A complete pass of its own, so that a timecode track listed last still wins over a tag
        // on the first stream.
        for (const json& s : *it)
            if (fourCC(s) == QStringLiteral("tmcd") && s.contains("tags"))
                if (auto t = text(s["tags"], "timecode"); valid(t))
                    return t;
        for (const json& s : *it)
            if (s.contains("tags"))
                if (auto t = text(s["tags"], "timecode"); valid(t))
                    return t;
    }
    if (auto it = probe.find("format"); it != probe.end() && it->contains("tags"))
        if (auto t = text((*it)["tags"], "timecode"); valid(t))
            return t;
    return std::nullopt;
}

std::optional<MediaInfo> probeClip(const QString& path, const Options& options)
{
    // Answered before any program is looked up or started.
    if (PathText::extension(path).toLower() == QLatin1String("braw"))
        return std::nullopt;
    const QString ffprobe = resolvedFFprobe(options);
    if (ffprobe.isEmpty())
        return std::nullopt;
    const FFprobeLimits limits{options.timeout, options.shouldStop};
    auto probe = FFprobe::probeJSON(ffprobe, path, limits);
    if (!probe)
        return std::nullopt;
    const json& format = probe->contains("format") ? (*probe)["format"] : json();
    auto duration = number(format, "duration");
    // A file whose duration is not a number counts as not measured at all. A duration of zero
    // passes, but leaves durationSec unset.
    if (!duration || !std::isfinite(*duration))
        return std::nullopt;

    MediaInfo info;
    if (*duration > 0)
        info.durationSec = duration;

    // Capture date: the broadcast-wave stamp, the camera's XML, the container.
    const QString ext = PathText::extension(path).toLower();
    if (ext == QLatin1String("wav") || ext == QLatin1String("bwf")) {
        if (auto date = AudioTakeGrouper::bextDate(path)) {
            info.captureDate = date;
            info.captureSource = CaptureSource::bext;
        }
    }
    // Each further source is asked only while no date is set, so date, zone and source always come
    // from the same place. The broadcast-wave stamp leaves the zone unset.
    if (!info.captureDate) {
        if (auto stamp = CaptureTime::clipXMLStamp(path)) {
            info.captureDate = stamp->date;
            info.captureTZ = stamp->tz;
            info.captureSource = CaptureSource::clipXML;
        }
    }
    const json tags = format.contains("tags") ? format["tags"] : json::object();
    if (!info.captureDate) {
        // Apple's tag is preferred because it carries the local offset, while creation_time is
        // normally UTC. The latter is read only when the former is absent.
        auto created = text(tags, "com.apple.quicktime.creationdate");
        if (!created)
            created = text(tags, "creation_time");
        if (created)
            if (auto date = CaptureTime::parseContainerDate(*created)) {
                info.captureDate = date;
                info.captureSource = CaptureSource::container;
                info.captureTZ = CaptureTime::containerZone(created);
            }
    }

    const json& video = firstStream(*probe, "video");
    if (!video.is_null()) {
        auto w = whole(number(video, "width")), h = whole(number(video, "height"));
        // Width and height are set together or not at all.
        if (w && h && *w > 0 && *h > 0) {
            info.width = std::llabs(*w);
            info.height = std::llabs(*h);
        }
        // The average rate comes first. The fallback can be a time base rather than a frame rate,
        // such as 90000/1, so values from 1000 up are refused there.
        if (auto fps = rate(video, "avg_frame_rate"); fps && *fps > 0)
            info.fps = fps;
        else if (auto r = rate(video, "r_frame_rate"); r && *r > 0 && *r < 1000)
            info.fps = r;
        info.codec = codecName(video);
        applyColor(video, info);
        if (auto bitrate = whole(number(video, "bit_rate")); bitrate && *bitrate > 0)
            info.videoBitrate = bitrate;
        // Clips under 0.2 s skip the packet run. It gets the same limits afresh, so one clip can
        // take up to twice the time-out. The interval "%+#N" makes ffprobe stop after N packets
        // instead of reading the whole file.
        if (info.durationSec && *info.durationSec >= 0.2) {
            auto packets = FFprobe::probeJSON(
                ffprobe, path, limits,
                {QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                 QStringLiteral("packet=size,flags"), QStringLiteral("-read_intervals"),
                 QStringLiteral("%+#%1").arg(keyframeSampleLimit)});
            if (packets) {
                auto [interval, intra] = keyframeCadence(packetsOf(*packets), keyframeSampleLimit, keyframeByteLimit);
                // Both cadence facts hang on a verdict about intra coding; without one, neither is
                // set.
                if (intra) {
                    info.allIntra = intra;
                    info.keyframeInterval = interval;
                }
            }
        }
    }

    info.timecodeStart = timecodeFrom(*probe);

    const json& audio = firstStream(*probe, "audio");
    if (!audio.is_null()) {
        if (auto channels = whole(number(audio, "channels")); channels && *channels != 0)
            info.audioChannels = channels;
        applyAudioFormat(audio, info);
    }

    // These are the container's tags only; tags on single streams are not searched for camera
    // facts.
    scanMetadataTags(tags, info);
    readCameraXML(path, info);
    return info;
}

std::map<QUuid, MediaInfo> probeFiles(const std::vector<FileLine>& lines, qint64 limit, const Options& options)
{
    struct Work {
        QUuid id;
        FileRole role;
        QString path;
    };
    std::vector<Work> work;
    for (const FileLine& line : lines) {
        // The limit counts entries with a usable path, not lines: with a limit of 2 and no path on
        // the first line, the second and third are taken. A negative limit acts as 0 and gives an
        // empty map.
        if (qint64(work.size()) >= std::max<qint64>(limit, 0))
            break;
        // The landed path is preferred, and the source path stands in only for a line marked ok.
        // Lines with neither are skipped and have no entry in the result.
        std::optional<QString> path = line.landedURL;
        if (!path && line.ok)
            path = line.sourceURL;
        if (!path || path->isEmpty())
            continue;
        work.push_back({line.id, line.role, *path});
    }
    std::map<QUuid, MediaInfo> facts;
    if (work.empty())
        return facts;

    // A fixed pool pulls entries in list order, so never more than inFlight
    // files (and their ffprobe children) are measured at once.
    std::mutex lock;
    // The lambda holds references to locals of this function, so the call has to last until the
    // final entry is done. An inFlight below 1 is raised to 1.
    sideBySide(work.size(), std::max(options.inFlight, 1), [&](size_t i) {
        // Once a stop is asked for, entries not yet begun are passed over and finished ones stay,
        // so the map may be partial. A clip already running is ended through its own limits.
        if (options.shouldStop && options.shouldStop())
            return;
        const Work& w = work[i];
        std::optional<MediaInfo> info;
        // Any role other than video, audio or image yields no facts, and so no entry.
        if (w.role == FileRole::video || w.role == FileRole::audio)
            info = probeClip(w.path, options);
        else if (w.role == FileRole::image)
            info = probeStill(w.path);
        if (info) {
            // Only the write to the shared map is locked; measuring happens outside, or the pool
            // would work one file at a time. If an id occurs twice, the entry that finishes last
            // stays.
            std::lock_guard guard(lock);
            facts[w.id] = std::move(*info);
        }
    }, BackgroundPriority::lowerThisThread);
    return facts;
}

} // namespace tolvane::MediaProbe
