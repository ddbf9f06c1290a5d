// exiv2 0.27 still hands out std::auto_ptr, which the C++ library marks
// deprecated; the type never leaves this file.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "recognition/MediaProbe.h"

#include "recognition/CaptureTime.h"
#include "recognition/ExifReader.h"

#include <exiv2/exiv2.hpp>

#include <QStringList>

#include <cmath>
#include <mutex>

namespace tolvane::MediaProbe {
namespace {

// Sets up Exiv2's process-wide state exactly once, even when several threads probe stills at the
// same time. The XMP parser's initialisation is not thread-safe by itself, and files built on BMFF
// boxes, such as HEIF, are read only after enableBMFF.
void prepareLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF(true);
    });
}

// Null when the key is absent. The pointer leads into data, so it is valid only while that object
// lives unchanged.
const Exiv2::Exifdatum* find(const Exiv2::ExifData& data, const char* key)
{
    auto it = data.findKey(Exiv2::ExifKey(key));
    return it == data.end() ? nullptr : &*it;
}

// Text only when the tag is stored as ASCII; another type counts as absent instead of being turned
// into text. The value ends at its first NUL, so padding bytes do not reach the facts.
std::optional<QString> asciiOf(const Exiv2::ExifData& data, const char* key)
{
    const auto* d = find(data, key);
    if (!d || d->typeId() != Exiv2::asciiString)
        return std::nullopt;
    std::string t = d->toString();
    if (auto nul = t.find('\0'); nul != std::string::npos)
        t.resize(nul);
    return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

// The first component of a rational or floating-point tag. A zero denominator, which writers use
// for "unknown", and a NaN or infinity give none, so callers can compare and round the result
// without testing for them.
std::optional<double> realOf(const Exiv2::ExifData& data, const char* key)
{
    const auto* d = find(data, key);
    if (!d || d->count() < 1)
        return std::nullopt;
    const auto t = d->typeId();
    if (t != Exiv2::unsignedRational && t != Exiv2::signedRational && t != Exiv2::tiffFloat && t != Exiv2::tiffDouble)
        return std::nullopt;
    double v = 0;
    if (t == Exiv2::unsignedRational || t == Exiv2::signedRational) {
        const Exiv2::Rational r = d->toRational(0);
        if (r.second == 0)
            return std::nullopt;
        v = double(r.first) / double(r.second);
    } else {
        v = double(d->toFloat(0));
    }
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

// All components of a 16- or 32-bit integer tag. The list can be empty when the tag has no
// components, so callers test for that before they take the front.
std::optional<std::vector<qint64>> integersOf(const Exiv2::ExifData& data, const char* key)
{
    const auto* d = find(data, key);
    if (!d)
        return std::nullopt;
    const auto t = d->typeId();
    if (t != Exiv2::unsignedShort && t != Exiv2::unsignedLong && t != Exiv2::signedShort && t != Exiv2::signedLong)
        return std::nullopt;
    std::vector<qint64> values;
    for (long i = 0; i < d->count(); ++i)
        values.push_back(qint64(d->toLong(i)));
    return values;
}

// Big-endian, as ICC profiles are. There is no bounds check here: the caller must have shown that
// at + 4 lies within the buffer.
quint32 be32(const Exiv2::DataBuf& b, size_t at)
{
    return (quint32(b.pData_[at]) << 24) | (quint32(b.pData_[at + 1]) << 16) | (quint32(b.pData_[at + 2]) << 8)
        | quint32(b.pData_[at + 3]);
}

// The description of an embedded ICC profile: the 'desc' tag, as ASCII
// (version 2) or the first UTF-16 record (version 4 'mluc').
std::optional<QString> iccDescription(const Exiv2::DataBuf& icc)
{
    // A 128-byte header and a 4-byte tag count come first, then 12 bytes per tag: signature,
    // offset, length. The loop also stops at the end of the buffer, because the count comes from
    // the file and may promise more entries than there are.
    const size_t size = size_t(icc.size_);
    if (size < 132)
        return std::nullopt;
    const quint32 count = be32(icc, 128);
    for (quint32 i = 0; i < count && 132 + size_t(i) * 12 + 12 <= size; ++i) {
        const size_t entry = 132 + size_t(i) * 12;
        if (be32(icc, entry) != 0x64657363) // 'desc'
            continue;
        // Both figures come from the file. They are widened to size_t before the sum, so it cannot
        // wrap at 32 bits and pass the test. At least 12 bytes are needed for the type, the
        // reserved field and the text length read below.
        const size_t offset = be32(icc, entry + 4), length = be32(icc, entry + 8);
        if (offset + length > size || length < 12)
            return std::nullopt;
        const quint32 type = be32(icc, offset);
        if (type == 0x64657363) { // 'desc'
            const size_t n = be32(icc, offset + 8);
            if (12 + n > length)
                return std::nullopt;
            // The stated length may include the closing NUL and padding, so the text is cut at the
            // first NUL.
            QString t = QString::fromLatin1(reinterpret_cast<const char*>(icc.pData_ + offset + 12), qsizetype(n));
            if (qsizetype nul = t.indexOf(QChar(0)); nul >= 0)
                t.truncate(nul);
            return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
        }
        // The first record starts at byte 16: language and country, then the text length at 20 and
        // its offset at 24, hence at least 28 bytes. The offset counts from the start of the tag,
        // not of the profile.
        if (type == 0x6D6C7563 && length >= 28) { // 'mluc'
            const size_t textLength = be32(icc, offset + 20), textOffset = be32(icc, offset + 24);
            if (textOffset + textLength > length)
                return std::nullopt;
            QString t;
            // Two bytes make one UTF-16 unit, high byte first. An odd last byte is left out, since
            // k + 1 must stay inside the text.
            for (size_t k = 0; k + 1 < textLength; k += 2)
                t += QChar(char16_t((icc.pData_[offset + textOffset + k] << 8) | icc.pData_[offset + textOffset + k + 1]));
            return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Whole seconds from one second up, else a fraction: 0.004 gives "1/250" and 2.0 gives "2s". The
// value must be above zero, because 1 / 0 has no integer to convert to; stillFacts tests that
// before each call.
QString exposureText(double seconds)
{
    if (seconds >= 1)
        return QString::asprintf("%.0fs", seconds);
    return QStringLiteral("1/") + QString::number(qint64(std::round(1.0 / seconds)));
}

QString trimBlanksTabs(const QString& t)
{
    qsizetype a = 0, b = t.size();
    while (a < b && (t[a] == QLatin1Char(' ') || t[a] == QLatin1Char('\t'))) ++a;
    while (b > a && (t[b - 1] == QLatin1Char(' ') || t[b - 1] == QLatin1Char('\t'))) --b;
    return t.mid(a, b - a);
}

} // namespace

// Parses the bytes with Exiv2 and copies each wanted tag into a plain struct, so no library type
// reaches the callers. Exiv2 reports unknown or damaged images by throwing; the catch turns that
// into none, which keeps the probe's promise to throw nothing.
std::optional<StillProperties> stillPropertiesFromBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    prepareLibrary();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size()));
        if (!image.get())
            return std::nullopt;
        image->readMetadata();
        StillProperties p;
        // A size of zero means the reader found none, so the field stays empty instead of stating
        // 0.
        if (image->pixelWidth() > 0)
            p.pixelWidth = qint64(image->pixelWidth());
        if (image->pixelHeight() > 0)
            p.pixelHeight = qint64(image->pixelHeight());
        const Exiv2::ExifData& data = image->exifData();
        // A JPEG is taken as 8 bits whatever its tags say. For other images the first component's
        // figure stands for all of them, so 14, 14, 14 gives 14.
        if (image->mimeType() == "image/jpeg")
            p.depth = 8;
        else if (auto bits = integersOf(data, "Exif.Image.BitsPerSample"); bits && !bits->empty() && bits->front() > 0)
            p.depth = bits->front();
        if (image->iccProfileDefined())
            p.profileName = iccDescription(*image->iccProfile());
        p.make = asciiOf(data, "Exif.Image.Make");
        p.model = asciiOf(data, "Exif.Image.Model");
        // A single entry in the Photo group is enough. stillFacts builds the capture date and the
        // exposure line only when this flag is set.
        for (const auto& d : data)
            if (d.groupName() == "Photo")
                p.hasExif = true;
        p.dateTimeOriginal = asciiOf(data, "Exif.Photo.DateTimeOriginal");
        p.subsecTimeOriginal = asciiOf(data, "Exif.Photo.SubSecTimeOriginal");
        p.offsetTimeOriginal = asciiOf(data, "Exif.Photo.OffsetTimeOriginal");
        p.isoSpeedRatings = integersOf(data, "Exif.Photo.ISOSpeedRatings");
        p.exposureTime = realOf(data, "Exif.Photo.ExposureTime");
        p.fNumber = realOf(data, "Exif.Photo.FNumber");
        p.focalLength = realOf(data, "Exif.Photo.FocalLength");
        p.lensModel = asciiOf(data, "Exif.Photo.LensModel");
        p.lensSerialNumber = asciiOf(data, "Exif.Photo.LensSerialNumber");
        p.bodySerialNumber = asciiOf(data, "Exif.Photo.BodySerialNumber");
        return p;
    } catch (...) {
        return std::nullopt;
    }
}

// The library gets bytes already in memory and never opens the path itself, so the rules of
// readHead decide which files are read and how much of them.
std::optional<StillProperties> stillProperties(const QString& path)
{
    // Regular files only, links not followed, at most the head.
    auto head = CaptureTime::readHead(path, ExifReader::headBytes);
    if (!head)
        return std::nullopt;
    return stillPropertiesFromBytes(*head);
}

// Turns raw properties into facts and leaves out values that are empty or out of range. The
// capture date and the joined exposure line depend on hasExif; the single fields after them are
// tested each on its own. No file is touched, so it can be tested with made-up properties.
MediaInfo stillFacts(const StillProperties& p)
{
    MediaInfo info;
    info.width = p.pixelWidth;
    info.height = p.pixelHeight;
    if (p.hasExif) {
        if (p.dateTimeOriginal) {
            // Date, source and zone are set together and only after the date parsed, so a source
            // never stands without a date. Without an offset tag the zone stays empty.
            if (auto date = CaptureTime::parseExifDate(*p.dateTimeOriginal, p.subsecTimeOriginal, p.offsetTimeOriginal)) {
                info.captureDate = date;
                info.captureSource = CaptureSource::exif;
                info.captureTZ = p.offsetTimeOriginal ? CaptureTime::zoneFromOffset(*p.offsetTimeOriginal) : std::nullopt;
            }
        }
        // Parts that are missing leave no gap or stray separator: ISO 400, 1/250 s and f/2.8
        // without a lens give "ISO 400 · 1/250 · f2.8".
        QStringList parts;
        if (p.isoSpeedRatings && !p.isoSpeedRatings->empty())
            parts << QStringLiteral("ISO ") + QString::number(p.isoSpeedRatings->front());
        if (p.exposureTime && *p.exposureTime > 0)
            parts << exposureText(*p.exposureTime);
        // A whole number loses its decimals, others keep one: 4.0 gives "f4", 2.8 gives "f2.8".
        if (p.fNumber)
            parts << QLatin1Char('f') + (*p.fNumber == std::floor(*p.fNumber) ? QString::asprintf("%.0f", *p.fNumber)
                                                                              : QString::asprintf("%.1f", *p.fNumber));
        if (p.lensModel && !p.lensModel->isEmpty())
            parts << *p.lensModel;
        if (!parts.isEmpty())
            info.exposure = parts.join(QStringLiteral(" \u00B7 "));
    }
    if (p.depth && *p.depth > 0)
        info.bitDepth = p.depth;
    // For a still the ICC profile's description takes the place of the colour primaries.
    if (p.profileName && !p.profileName->isEmpty())
        info.colorPrimaries = p.profileName;
    // Make and model are judged after trimming, so a field padded with nothing but blanks counts
    // as absent.
    if (p.make && !trimBlanksTabs(*p.make).isEmpty())
        info.cameraMake = trimBlanksTabs(*p.make);
    if (p.model && !trimBlanksTabs(*p.model).isEmpty())
        info.cameraModel = trimBlanksTabs(*p.model);
    if (p.bodySerialNumber && !p.bodySerialNumber->isEmpty())
        info.cameraSerial = p.bodySerialNumber;
    if (p.lensModel && !p.lensModel->isEmpty())
        info.lens = p.lensModel;
    if (p.lensSerialNumber && !p.lensSerialNumber->isEmpty())
        info.lensSerial = p.lensSerialNumber;
    // Only the first rating is used when the tag lists several.
    if (p.isoSpeedRatings && !p.isoSpeedRatings->empty() && p.isoSpeedRatings->front() > 0)
        info.iso = p.isoSpeedRatings->front();
    if (p.exposureTime && *p.exposureTime > 0)
        info.shutter = exposureText(*p.exposureTime);
    if (p.fNumber && *p.fNumber > 0)
        info.fNumber = p.fNumber;
    if (p.focalLength && *p.focalLength > 0)
        info.focalLengthMM = p.focalLength;
    return info;
}

// None only when no properties could be read. An image without Exif still gives facts, such as its
// size.
std::optional<MediaInfo> probeStill(const QString& path)
{
    auto properties = stillProperties(path);
    if (!properties)
        return std::nullopt;
    return stillFacts(*properties);
}

} // namespace tolvane::MediaProbe
