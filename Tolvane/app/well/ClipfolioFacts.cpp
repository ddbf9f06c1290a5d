/*
 * Turns a media file into titled lists of label and value rows, drawn from three sources: the file
 * system, the head of a picture file and a probe's JSON report. gatherSections drives it: file
 * facts come first, then picture facts when the name's extension says image, then whatever the
 * probe reports. Reading the report is tolerant throughout: a missing or mistyped field turns into
 * null or an empty optional, and the row that wanted it is left out. Tag names are lower-cased
 * before lookup, so the key tables hold lower-case names. The section builders keep no state
 * between calls and return their rows in display order.
 */
#include "app/well/ClipfolioFacts.h"

#include "recognition/CaptureTime.h"
#include "recognition/FFprobe.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStorageInfo>

#include <cmath>
#include <map>

namespace tolvane::app::well::ClipfolioFacts {

namespace {

using Json = nlohmann::json;
using TagTable = std::map<std::string, Json>;

// Looks up a field without throwing. What is not an object, or lacks the field, yields a shared
// null value, so lookups can be chained: a stream without "disposition" gives null, and asking
// that null for "attached_pic" gives null again. The returned reference may point into the object
// passed in, so that object must outlive it.
const Json& member(const Json& object, const char* name)
{
    static const Json none;
    if (!object.is_object())
        return none;
    const auto it = object.find(name);
    return it == object.end() ? none : *it;
}

// Strings only: a number in the field is not converted but counts as absent, as null does.
std::optional<QString> text(const Json& object, const char* name)
{
    const Json& value = member(object, name);
    if (!value.is_string())
        return std::nullopt;
    return QString::fromStdString(value.get<std::string>());
}

// Accepts only JSON integers. A field written as the string "1920" or as 1920.0 gives nothing
// here; number() is the reader for fields that come in either form.
std::optional<qint64> integer(const Json& object, const char* name)
{
    const Json& value = member(object, name);
    if (!value.is_number_integer())
        return std::nullopt;
    return value.get<qint64>();
}

// A whole string that is a decimal number: no white space before or after.
bool isDecimal(const QString& s)
{
    // One side of the point may be empty but not both: "5.", ".5" and "1e3" match, while "." and
    // "N/A" do not. Words such as "inf" and "nan" are kept out as well, so they never reach the
    // conversion.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    return decimal.match(s).hasMatch();
}

std::optional<double> decimal(const QString& s)
{
    if (!isDecimal(s))
        return std::nullopt;
    bool ok = false;
    // The C locale fixes the point as the decimal sign, so a desktop set to a decimal comma reads
    // "23.976" the same way.
    const double value = QLocale::c().toDouble(s, &ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Tag keys lower-cased; of two keys that differ only in case the later one
// in the report's order survives.
TagTable lowercasedKeys(const Json& tags)
{
    // The table is sorted by key, and tagsSection relies on that for the order of its rows. Tags
    // that are null or not an object give an empty table.
    TagTable out;
    if (!tags.is_object())
        return out;
    for (const auto& [key, value] : tags.items())
        out[QString::fromStdString(key).toLower().toStdString()] = value;
    return out;
}

// The key must be given in lower case, since that is how the tables store it. A tag whose value is
// not a string counts as absent.
std::optional<QString> tagText(const TagTable& tags, const std::string& key)
{
    const auto it = tags.find(key);
    if (it == tags.end() || !it->second.is_string())
        return std::nullopt;
    return QString::fromStdString(it->second.get<std::string>());
}

// The format must hold exactly one floating-point conversion, such as "%.1f": the value is passed
// as a double through variable arguments, which the function cannot check.
QString fmt(const char* format, double value) { return QString::asprintf(format, value); }

// The order matters twice. It is the order of the rows in the camera section, and among keys that
// share a label the first one with a value wins: "com.apple.quicktime.make" goes before "make",
// and "make" before "manufacturer". A new key must be in lower case and stand where its precedence
// belongs.
const std::vector<std::pair<std::string, QString>>& cameraKeys()
{
    static const std::vector<std::pair<std::string, QString>> keys{
        {"com.apple.quicktime.make", QStringLiteral("Make")},
        {"make", QStringLiteral("Make")},
        {"manufacturer", QStringLiteral("Make")},
        {"com.apple.quicktime.model", QStringLiteral("Model")},
        {"model", QStringLiteral("Model")},
        {"camera_type", QStringLiteral("Model")},
        {"camera_number", QStringLiteral("Camera letter")},
        {"camera_id", QStringLiteral("Camera ID")},
        {"com.apple.quicktime.camera.identifier", QStringLiteral("Camera ID")},
        {"com.apple.proapps.cameraname", QStringLiteral("Camera name")},
        {"firmware_version", QStringLiteral("Firmware")},
        {"reel_name", QStringLiteral("Reel")},
        {"scene", QStringLiteral("Scene")},
        {"take", QStringLiteral("Take")},
        {"good_take", QStringLiteral("Good take")},
        {"date_recorded", QStringLiteral("Shot date")},
        {"braw_compression_ratio", QStringLiteral("Compression")},
        {"shutter_type", QStringLiteral("Shutter type")},
        {"viewing_gamma", QStringLiteral("Gamma")},
        {"viewing_gamut", QStringLiteral("Gamut")},
        {"post_3dlut_embedded_title", QStringLiteral("Embedded LUT")},
        {"com.apple.quicktime.software", QStringLiteral("Camera software")},
        {"com.apple.quicktime.location.iso6709", QStringLiteral("Location")},
        {"location", QStringLiteral("Location")},
    };
    return keys;
}

// Keys the general tag list passes over. Some of them have a row elsewhere: "major_brand" as
// Brand, "timecode" under video, "encoder" as the first tag row.
bool isQuiet(const std::string& key)
{
    static const std::vector<std::string> quiet{"major_brand", "minor_version", "compatible_brands", "timecode",
                                                "handler_name", "vendor_id", "language", "encoder"};
    return std::find(quiet.begin(), quiet.end(), key) != quiet.end();
}

// Lets tagsSection leave out camera keys, including one that lost its label to an earlier key and
// so has no row in the camera section either.
bool isCameraKey(const std::string& key)
{
    for (const auto& [k, label] : cameraKeys())
        if (k == key)
            return true;
    return false;
}

// "reel_name_2" → "Reel Name 2".
QString tagLabel(const std::string& key)
{
    QStringList words = QString::fromStdString(key).replace(u'_', u' ').split(u' ');
    for (QString& w : words)
        if (!w.isEmpty())
            w = w.left(1).toUpper() + w.mid(1).toLower();
    return words.join(u' ');
}

// A picture embedded in a file, such as an album cover, is reported as a video stream with
// attached_pic set to 1. Without this test it could be taken for the file's video.
bool isCoverArt(const Json& stream)
{
    const Json& disposition = member(stream, "disposition");
    const Json& attached = member(disposition, "attached_pic");
    return attached.is_number_integer() && attached.get<qint64>() == 1;
}

// Zero or negative durations and bit rates get no row. The section can come out empty, and
// probeSections then drops it.
InfoSection containerSection(const Json& format, const TagTable& containerTags)
{
    InfoSection s{QStringLiteral("CONTAINER"), {}};
    if (const auto name = text(format, "format_long_name"))
        s.rows.emplace_back(QStringLiteral("Format"), *name);
    // clock() returns an empty string for a length it cannot show, and the row is then left out
    // rather than shown blank.
    if (const auto d = number(member(format, "duration")); d && *d > 0)
        if (QString shown = clock(*d); !shown.isEmpty())
            s.rows.emplace_back(QStringLiteral("Duration"), std::move(shown));
    if (const auto b = number(member(format, "bit_rate")); b && *b > 0)
        s.rows.emplace_back(QStringLiteral("Overall bitrate"), bitrate(*b));
    if (const auto n = integer(format, "nb_streams"))
        s.rows.emplace_back(QStringLiteral("Streams"), QString::number(*n));
    // Brands are padded with blanks to a fixed width, so "qt  " is trimmed to "qt". The two
    // indexes close in from both ends and meet on a value of nothing but blanks, which gives an
    // empty text.
    if (auto brand = tagText(containerTags, "major_brand")) {
        qsizetype a = 0, b = brand->size();
        while (a < b && (brand->at(a) == u' ' || brand->at(a) == u'\t'))
            ++a;
        while (b > a && (brand->at(b - 1) == u' ' || brand->at(b - 1) == u'\t'))
            --b;
        s.rows.emplace_back(QStringLiteral("Brand"), brand->mid(a, b - a));
    }
    return s;
}

// "h264" with the profile "High" becomes "H264  High". A stream that names no codec shows "?", and
// a profile reported as "unknown" is not added.
QString codecRow(const Json& stream, bool withProfile)
{
    QString codec = text(stream, "codec_name").value_or(QStringLiteral("?"));
    if (codec != QStringLiteral("?"))
        codec = codec.toUpper();
    if (withProfile)
        if (const auto profile = text(stream, "profile"); profile && *profile != QStringLiteral("unknown"))
            codec += QStringLiteral("  ") + *profile;
    return codec;
}

InfoSection videoSection(const Json& v, const TagTable& containerTags)
{
    InfoSection s{QStringLiteral("VIDEO"), {}};
    s.rows.emplace_back(QStringLiteral("Codec"), codecRow(v, true));
    const auto w = integer(v, "width");
    const auto h = integer(v, "height");
    if (w && h) {
        QString res = QString::number(*w) + QStringLiteral(" \u00d7 ") + QString::number(*h);
        // A ratio of 1:1 means square pixels and 0:1 means the ratio is not known, so neither is
        // worth a note. Others are added, as in "1440 × 1080  (SAR 4:3)".
        if (const auto sar = text(v, "sample_aspect_ratio");
            sar && *sar != QStringLiteral("1:1") && *sar != QStringLiteral("0:1"))
            res += QStringLiteral("  (SAR ") + *sar + u')';
        s.rows.emplace_back(QStringLiteral("Resolution"), res);
    }
    if (const auto rate = frameRate(v))
        s.rows.emplace_back(QStringLiteral("Frame rate"), *rate);
    if (const auto order = text(v, "field_order"))
        s.rows.emplace_back(QStringLiteral("Scan"), scanWord(*order));
    if (const auto pix = text(v, "pix_fmt"))
        s.rows.emplace_back(QStringLiteral("Pixel format"), pixelFormat(*pix, text(v, "bits_per_raw_sample")));
    // Whichever of the three are present are joined in this fixed order. A missing one leaves no
    // gap, so the row alone does not tell which of them is absent.
    QStringList color;
    for (const char* key : {"color_primaries", "color_transfer", "color_space"})
        if (const auto c = text(v, key))
            color << *c;
    if (!color.isEmpty())
        s.rows.emplace_back(QStringLiteral("Color"), color.join(QStringLiteral(" \u00b7 ")));
    if (const auto b = number(member(v, "bit_rate")); b && *b > 0)
        s.rows.emplace_back(QStringLiteral("Bitrate"), bitrate(*b));
    // The count comes as a string. The pattern turns away placeholders such as "N/A", and the ok
    // flag catches a run of digits too long for 64 bits.
    if (const auto frames = text(v, "nb_frames"); frames && QRegularExpression(QStringLiteral("^\\d+$")).match(*frames).hasMatch()) {
        bool ok = false;
        const qint64 n = frames->toLongLong(&ok);
        if (ok && n > 0)
            s.rows.emplace_back(QStringLiteral("Frames"), grouped(n));
    }
    // The stream's own timecode takes precedence over the container's.
    auto timecode = tagText(lowercasedKeys(member(v, "tags")), "timecode");
    if (!timecode)
        timecode = tagText(containerTags, "timecode");
    if (timecode)
        s.rows.emplace_back(QStringLiteral("Timecode"), *timecode);
    return s;
}

// The title comes from the caller, which numbers the tracks when there are several.
InfoSection audioSection(const Json& a, const QString& title)
{
    InfoSection s{title, {}};
    s.rows.emplace_back(QStringLiteral("Codec"), codecRow(a, false));
    if (const auto channels = integer(a, "channels")) {
        QString c = QString::number(*channels);
        if (const auto layout = text(a, "channel_layout"))
            c += QStringLiteral("  (") + *layout + u')';
        s.rows.emplace_back(QStringLiteral("Channels"), c);
    }
    if (const auto rate = number(member(a, "sample_rate")); rate && *rate > 0)
        s.rows.emplace_back(QStringLiteral("Sample rate"), fmt("%.1f kHz", *rate / 1000));
    // The raw sample depth is preferred because the sample format only tells how samples are
    // stored: 24-bit sound held as "s32" with a raw depth of "24" shows "24-bit". A depth of "0"
    // or none falls back to the format, which for "s32" gives "24/32-bit".
    const auto bits = text(a, "bits_per_raw_sample");
    if (bits && *bits != QStringLiteral("0")) {
        s.rows.emplace_back(QStringLiteral("Bit depth"), *bits + QStringLiteral("-bit"));
    } else if (const auto sampleFormat = text(a, "sample_fmt")) {
        if (const auto depth = audioBitDepth(*sampleFormat))
            s.rows.emplace_back(QStringLiteral("Bit depth"), *depth);
    }
    if (const auto b = number(member(a, "bit_rate")); b && *b > 0)
        s.rows.emplace_back(QStringLiteral("Bitrate"), fmt("%.0f kb/s", *b / 1000));
    return s;
}

InfoSection cameraSection(const TagTable& merged)
{
    InfoSection s{QStringLiteral("CAMERA"), {}};
    // Labels already shown. A label is marked only once a value has been found, so an empty
    // "com.apple.quicktime.model" still lets "model" fill the Model row.
    QStringList used;
    for (const auto& [key, label] : cameraKeys()) {
        if (used.contains(label))
            continue;
        const auto value = tagText(merged, key);
        if (!value || value->isEmpty())
            continue;
        s.rows.emplace_back(label, *value);
        used << label;
    }
    return s;
}

InfoSection tagsSection(const TagTable& merged)
{
    // The limit covers the whole section, Encoder and Recorded included: with both present, at
    // most eight other tags follow.
    constexpr size_t most = 10;
    InfoSection s{QStringLiteral("TAGS"), {}};
    if (const auto encoder = tagText(merged, "encoder"))
        s.rows.emplace_back(QStringLiteral("Encoder"), *encoder);
    // Only the separators are rewritten, with no change of time zone: "T10:20:30Z" becomes "
    // 10:20:30 UTC".
    if (auto recorded = tagText(merged, "creation_time"))
        s.rows.emplace_back(QStringLiteral("Recorded"),
                            recorded->replace(u'T', QStringLiteral("  ")).replace(u'Z', QStringLiteral(" UTC")));
    // The table is walked in key order, so when there are too many tags the alphabetically later
    // ones are dropped. Skipped keys do not count towards the limit.
    for (const auto& [key, value] : merged) {
        if (s.rows.size() >= most)
            break;
        if (!value.is_string() || value.get<std::string>().empty())
            continue;
        if (isQuiet(key) || key.starts_with("com.apple.quicktime") || key == "creation_time" || isCameraKey(key))
            continue;
        // Long values are cut to 80 characters after conversion to QString, so a multi-byte UTF-8
        // sequence is not split.
        s.rows.emplace_back(tagLabel(key), QString::fromStdString(value.get<std::string>()).left(80));
    }
    return s;
}

// Asks the reader for the format the picture would have, which does not decode its pixels.
QImage::Format formatOf(QImageReader& reader) { return reader.imageFormat(); }

// The depth is per channel, not per pixel: RGBA64 counts as 16, not 64. Format_Invalid sets
// nothing, so both rows are left out.
void describeFormat(QImage::Format format, ImageHeader& header)
{
    switch (format) {
    case QImage::Format_Grayscale8:
        header.depth = 8;
        header.colorModel = QStringLiteral("Gray");
        break;
    case QImage::Format_Grayscale16:
        header.depth = 16;
        header.colorModel = QStringLiteral("Gray");
        break;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        header.depth = 1;
        header.colorModel = QStringLiteral("Gray");
        break;
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
        header.depth = 16;
        header.colorModel = QStringLiteral("RGB");
        break;
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        header.depth = 32;
        header.colorModel = QStringLiteral("RGB");
        break;
    case QImage::Format_Invalid:
        break;
    default:
        header.depth = 8;
        header.colorModel = QStringLiteral("RGB");
        break;
    }
}

} // namespace

// Probe reports write many numbers as strings, so a duration of 12.5 and one of "12.5" read the
// same. Text that is not a decimal number, as well as booleans and null, gives nothing.
std::optional<double> number(const nlohmann::json& value)
{
    if (value.is_number_float() || value.is_number_integer())
        return value.get<double>();
    if (value.is_string())
        return decimal(QString::fromStdString(value.get<std::string>()));
    return std::nullopt;
}

QString clock(double seconds)
{
    // A probe can claim any length; one no clock can count (past what a
    // 64-bit count of seconds holds, negative, or not a number) is not shown.
    if (!(seconds >= 0 && seconds < 9.0e18))
        return {};
    // The cast is defined only because of the range check above. The seconds keep their fraction
    // through fmod: 65.25 gives "1:05.25", and 3725.5 gives one hour, two minutes and 5.5 seconds,
    // shown as "1:02:05.50".
    const qint64 whole = qint64(seconds);
    const double frac = std::fmod(seconds, 60.0);
    const int minutes = int((whole % 3600) / 60);
    if (whole < 3600)
        return QString::asprintf("%d:%05.2f", minutes, frac);
    return QString::asprintf("%lld:%02d:%05.2f", static_cast<long long>(whole / 3600), minutes, frac);
}

QString bitrate(double bps)
{
    if (bps >= 1'000'000)
        return fmt("%.1f Mb/s", bps / 1'000'000);
    return fmt("%.0f kb/s", bps / 1000);
}

// Rates come as fractions. The average rate is tried first, and one that cannot be used, such as
// "0/0", falls through to r_frame_rate. If neither serves, the result is empty and there is no
// row.
std::optional<QString> frameRate(const nlohmann::json& stream)
{
    for (const char* key : {"avg_frame_rate", "r_frame_rate"}) {
        const auto rate = text(stream, key);
        if (!rate)
            continue;
        const QStringList pieces = rate->split(u'/', Qt::SkipEmptyParts);
        // A rate without a slash, or with one side empty, does not give two pieces and is passed
        // over.
        if (pieces.size() != 2)
            continue;
        const auto num = decimal(pieces[0]);
        const auto den = decimal(pieces[1]);
        if (!num || !den || !(*num > 0) || !(*den > 0))
            continue;
        const double fps = *num / *den;
        // The tolerance tells whole rates from nearby fractional ones: "25/1" shows "25 fps",
        // while "30000/1001" is 29.97, which is 0.03 away from 30 and keeps its decimals as "29.97
        // fps".
        const bool whole = std::abs(fps - std::round(fps)) < 0.005;
        return fmt(whole ? "%.0f" : "%.2f", fps) + QStringLiteral(" fps");
    }
    return std::nullopt;
}

QString scanWord(const QString& order)
{
    if (order == QStringLiteral("progressive"))
        return QStringLiteral("Progressive");
    if (order == QStringLiteral("tt"))
        return QStringLiteral("Interlaced (top field first)");
    if (order == QStringLiteral("bb"))
        return QStringLiteral("Interlaced (bottom field first)");
    if (order == QStringLiteral("tb") || order == QStringLiteral("bt"))
        return QStringLiteral("Interlaced (") + order + u')';
    // An order without a wording here is shown as reported.
    return order;
}

// Reads depth and chroma from the format's name, then lets the reported raw depth override the
// former. "yuv420p10le" gives "10-bit 4:2:0  (yuv420p10le)". A name without a chroma pattern goes
// first instead: "rgb24" gives "rgb24  (8-bit)".
QString pixelFormat(const QString& pix, const std::optional<QString>& bits)
{
    QString depth = pix.contains(u"10")   ? QStringLiteral("10-bit")
                    : pix.contains(u"12") ? QStringLiteral("12-bit")
                    : pix.contains(u"16") ? QStringLiteral("16-bit")
                                          : QStringLiteral("8-bit");
    // A raw depth of "0" or "8" does not override what the name says, so a name that carries "10"
    // stays at 10 bits.
    if (bits && *bits != QStringLiteral("0") && *bits != QStringLiteral("8"))
        depth = *bits + QStringLiteral("-bit");
    QString chroma = pix.contains(u"420")   ? QStringLiteral("4:2:0")
                     : pix.contains(u"422") ? QStringLiteral("4:2:2")
                     : pix.contains(u"444") ? QStringLiteral("4:4:4")
                                            : QString();
    if (!chroma.isEmpty())
        return depth + u' ' + chroma + QStringLiteral("  (") + pix + u')';
    return pix + QStringLiteral("  (") + depth + u')';
}

// Matching the prefix covers the planar variants too, so "fltp" reads like "flt". Formats not
// listed give nothing, and no depth row appears.
std::optional<QString> audioBitDepth(const QString& sampleFormat)
{
    if (sampleFormat.startsWith(QStringLiteral("s16")))
        return QStringLiteral("16-bit");
    if (sampleFormat.startsWith(QStringLiteral("s32")))
        return QStringLiteral("24/32-bit");
    if (sampleFormat.startsWith(QStringLiteral("flt")))
        return QStringLiteral("32-bit float");
    return std::nullopt;
}

QString grouped(qint64 value)
{
    const QString text = QLocale().toString(value);
    return text.isEmpty() ? QString::number(value) : text;
}

// Sections come out in a fixed order: container, video, audio, camera, tags. For an image the
// video section is left out, because imageSections describes the picture; the other sections still
// apply.
std::vector<InfoSection> probeSections(const nlohmann::json& report, bool isImage)
{
    std::vector<InfoSection> out;
    static const Json emptyObject = Json::object();
    static const Json emptyArray = Json::array();
    const Json& formatMember = member(report, "format");
    const Json& format = formatMember.is_object() ? formatMember : emptyObject;
    const Json& streamsMember = member(report, "streams");
    const Json& streams = streamsMember.is_array() ? streamsMember : emptyArray;

    const TagTable containerTags = lowercasedKeys(member(format, "tags"));
    // The container's tags go in first and emplace never overwrites, so the container wins over
    // the streams and an earlier stream over a later one. Camera and tag rows read this table,
    // while the video section gets the container's own tags, so another stream's timecode is not
    // taken for the video's.
    TagTable merged = containerTags;
    for (const Json& stream : streams)
        for (auto& [key, value] : lowercasedKeys(member(stream, "tags")))
            merged.emplace(key, value); // an earlier holder of the key wins

    if (InfoSection c = containerSection(format, containerTags); !c.rows.empty())
        out.push_back(std::move(c));
    if (!isImage) {
        for (const Json& stream : streams) {
            if (text(stream, "codec_type") == QStringLiteral("video") && !isCoverArt(stream)) {
                out.push_back(videoSection(stream, containerTags));
                // Only the first real video stream is described.
                break;
            }
        }
    }
    // The tracks are collected before a section is built because the titles depend on their
    // number: a single track is "AUDIO", two are "AUDIO 1" and "AUDIO 2". The pointers refer into
    // the report, which outlives them.
    std::vector<const Json*> audio;
    for (const Json& stream : streams)
        if (text(stream, "codec_type") == QStringLiteral("audio"))
            audio.push_back(&stream);
    for (size_t i = 0; i < audio.size(); ++i)
        out.push_back(audioSection(*audio[i], audio.size() == 1 ? QStringLiteral("AUDIO")
                                                                : QStringLiteral("AUDIO %1").arg(i + 1)));
    if (InfoSection c = cameraSection(merged); !c.rows.empty())
        out.push_back(std::move(c));
    if (InfoSection t = tagsSection(merged); !t.rows.empty())
        out.push_back(std::move(t));
    return out;
}

// Takes the exposure time in seconds: 2.5 gives "2.5s", and 0.008 has the reciprocal 125 and gives
// "1/125s". Zero, negative and non-finite times give nothing.
std::optional<QString> shutter(double t)
{
    if (!(t > 0) || !std::isfinite(t))
        return std::nullopt;
    if (t >= 1)
        return fmt("%.1fs", t);
    const double reciprocal = std::round(1.0 / t);
    // A tiny time can have a reciprocal that is infinite or too large for the integer cast below,
    // so it is turned away first.
    if (!std::isfinite(reciprocal) || reciprocal > 9.0e15)
        return std::nullopt;
    return QStringLiteral("1/%1s").arg(qint64(reciprocal));
}

// Builds the rows from facts already read and touches no file. Either section is dropped when none
// of its facts are known.
std::vector<InfoSection> imageSections(const ImageHeader& header, const std::optional<PhotoFacts>& photo)
{
    std::vector<InfoSection> out;
    InfoSection image{QStringLiteral("IMAGE"), {}};
    // Both sides are widened to double before multiplying, so the product cannot overflow an
    // integer: 6000 by 4000 gives "24.0 MP".
    if (header.width && header.height)
        image.rows.emplace_back(QStringLiteral("Dimensions"),
                                QString::number(*header.width) + QStringLiteral(" \u00d7 ")
                                    + QString::number(*header.height) + QStringLiteral("  (")
                                    + fmt("%.1f", double(*header.width) * double(*header.height) / 1'000'000.0)
                                    + QStringLiteral(" MP)"));
    if (header.depth)
        image.rows.emplace_back(QStringLiteral("Bit depth"), QString::number(*header.depth) + QStringLiteral("-bit"));
    if (header.colorModel)
        image.rows.emplace_back(QStringLiteral("Color model"), *header.colorModel);
    if (photo && photo->profileName)
        image.rows.emplace_back(QStringLiteral("Color profile"), *photo->profileName);

    InfoSection camera{QStringLiteral("CAMERA \u00b7 EXIF"), {}};
    if (photo) {
        const PhotoFacts& p = *photo;
        // An empty optional adds no row. This also covers shutter(), whose result may be empty.
        auto add = [&camera](const QString& label, const std::optional<QString>& value) {
            if (value)
                camera.rows.emplace_back(label, *value);
        };
        add(QStringLiteral("Make"), p.make);
        add(QStringLiteral("Model"), p.model);
        add(QStringLiteral("Body serial"), p.bodySerialNumber);
        // The lens named by auxLens is only a fallback for a missing lensModel.
        add(QStringLiteral("Lens"), p.lensModel ? p.lensModel : p.auxLens);
        if (p.exposureTime)
            add(QStringLiteral("Shutter"), shutter(*p.exposureTime));
        if (p.fNumber)
            add(QStringLiteral("Aperture"), fmt("f/%.1f", *p.fNumber));
        add(QStringLiteral("ISO"), p.iso);
        // The equivalent length is added only when it is positive and differs from the real one,
        // as in "50mm  (75mm equiv.)".
        if (p.focalLength) {
            QString focal = fmt("%.0fmm", *p.focalLength);
            if (p.focalLength35mm && *p.focalLength35mm > 0 && *p.focalLength35mm != *p.focalLength)
                focal += fmt("  (%.0fmm equiv.)", *p.focalLength35mm);
            add(QStringLiteral("Focal length"), focal);
        }
        // A bias of zero gets no row, and the plus sign is written out for positive ones, as in
        // "+0.7 EV".
        if (p.exposureBias && *p.exposureBias != 0)
            add(QStringLiteral("Exposure bias"), fmt("%+.1f EV", *p.exposureBias));
        if (p.whiteBalance)
            add(QStringLiteral("White balance"), *p.whiteBalance == 0 ? QStringLiteral("Auto") : QStringLiteral("Manual"));
        add(QStringLiteral("Taken"), p.dateTimeOriginal);
        add(QStringLiteral("Software"), p.software);
    }
    if (!image.rows.empty())
        out.push_back(std::move(image));
    if (!camera.rows.empty())
        out.push_back(std::move(camera));
    return out;
}

// A head that cannot be read or is empty gives no sections. The size and the photo facts are read
// independently from the same bytes, so a picture whose size the reader cannot tell may still show
// its camera section.
std::vector<InfoSection> imageSections(const QString& path)
{
    // Only the head of a regular file is read, and only headers are parsed:
    // no pixel of the picture is decoded in this process.
    const auto head = CaptureTime::readHead(path, ExifReader::headBytes);
    if (!head || head->isEmpty())
        return {};
    ImageHeader header;
    // The buffer must be declared before the reader, which holds a pointer to it: destruction runs
    // in reverse order, so the reader goes first.
    QBuffer buffer;
    buffer.setData(*head);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (const QSize size = reader.size(); size.isValid()) {
        header.width = size.width();
        header.height = size.height();
        describeFormat(formatOf(reader), header);
    }
    return imageSections(header, ExifReader::photoFromBytes(*head));
}

// Decides by the extension alone and does not open the file. An unknown extension maps to the
// default type, which is not an image.
bool namesImage(const QString& path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() && type.name().startsWith(QStringLiteral("image/"));
}

// Uses only the path, so these two rows appear even when the file no longer exists.
InfoSection nameSection(const QString& path)
{
    const QFileInfo fi(path);
    InfoSection s{fileTitle, {}};
    s.rows.emplace_back(QStringLiteral("Name"), fi.fileName());
    s.rows.emplace_back(QStringLiteral("Where"), fi.absolutePath());
    return s;
}

InfoSection fileSection(const QString& path)
{
    InfoSection s = nameSection(path);
    const QFileInfo fi(path);
    // A missing file keeps its name, folder and kind; the rows that need the file itself are
    // skipped.
    if (fi.exists()) {
        const QLocale locale;
        // Sizes use decimal units, followed by the exact count: 1500000 bytes shows "1.5 MB
        // (1,500,000 bytes)" under an English locale.
        s.rows.emplace_back(QStringLiteral("Size"), locale.formattedDataSize(fi.size(), 1, QLocale::DataSizeSIFormat)
                                                        + QStringLiteral("  (") + grouped(fi.size())
                                                        + QStringLiteral(" bytes)"));
        const QString dateFormat = QStringLiteral("yyyy-MM-dd  HH:mm:ss");
        // A file system that keeps no birth time gives the last change.
        QDateTime created = fi.birthTime();
        if (!created.isValid())
            created = fi.lastModified();
        if (created.isValid())
            s.rows.emplace_back(QStringLiteral("Created"), created.toLocalTime().toString(dateFormat));
        if (const QDateTime modified = fi.lastModified(); modified.isValid())
            s.rows.emplace_back(QStringLiteral("Modified"), modified.toLocalTime().toString(dateFormat));
        if (const QStorageInfo volume(fi.absolutePath()); volume.isValid() && !volume.displayName().isEmpty())
            s.rows.emplace_back(QStringLiteral("Volume"), volume.displayName());
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // The readable description is preferred, with the MIME name, such as "video/mp4", where there
    // is none.
    if (type.isValid() && !type.isDefault())
        s.rows.emplace_back(QStringLiteral("Kind"), type.comment().isEmpty() ? type.name() : type.comment());
    return s;
}

// The image flag is worked out once and used twice: it adds the picture sections and keeps the
// probe's report from adding a video section for the same picture. An empty probe, or one that
// returns no report, leaves the sections gathered so far.
std::vector<InfoSection> gatherSections(const QString& path, const Probe& probe)
{
    std::vector<InfoSection> out{fileSection(path)};
    const bool image = namesImage(path);
    if (image)
        for (InfoSection& s : imageSections(path))
            out.push_back(std::move(s));
    if (probe)
        if (const auto report = probe(path))
            for (InfoSection& s : probeSections(*report, image))
                out.push_back(std::move(s));
    return out;
}

// The probe returned owns its copy of the stop function, so it can outlive this call. Fresh limits
// are filled on each run and the stop function is copied into them, not moved, so the same probe
// can be used for many files.
Probe standardProbe(std::chrono::milliseconds timeout, std::function<bool()> stop)
{
    return [timeout, stop = std::move(stop)](const QString& path) {
        FFprobeLimits limits;
        limits.timeout = timeout;
        limits.shouldStop = stop;
        return FFprobe::probeJSON(path, limits);
    };
}

} // namespace tolvane::app::well::ClipfolioFacts
