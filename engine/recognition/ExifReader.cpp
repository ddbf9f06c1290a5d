// exiv2 0.27 still hands out std::auto_ptr, which the C++ library marks
// deprecated; the type never leaves this file.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "recognition/ExifReader.h"

#include "recognition/CaptureTime.h"

#include <exiv2/exiv2.hpp>
#ifdef EXV_ENABLE_VIDEO
#include <exiv2/matroskavideo.hpp>
#include <exiv2/quicktimevideo.hpp>
#include <exiv2/riffvideo.hpp>
#endif

#include <mutex>

namespace tolvane::ExifReader {
namespace {

#ifdef EXV_ENABLE_VIDEO
// Exiv2::ImageType::asf; its header does not compile on its own in 0.27.
constexpr int asfImageType = 24;
#endif

void prepareLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Damaged stills are normal on cards; the reader's complaints on
        // standard error would only be noise.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        // CR3, HEIC and HIF are ISO media files; 0.27 reads them only when asked.
        Exiv2::enableBMFF(true);
    });
}

std::optional<QString> textOf(const Exiv2::ExifData& data, uint16_t tag, const char* group)
{
    for (const auto& datum : data) {
        if (datum.tag() != tag || datum.groupName() != group)
            continue;
        if (datum.typeId() != Exiv2::asciiString)
            return std::nullopt;
        std::string text = datum.toString();
        // EXIF text is NUL-terminated inside its count; keep what comes before.
        if (auto nul = text.find('\0'); nul != std::string::npos)
            text.resize(nul);
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    return std::nullopt;
}

} // namespace

namespace {

// The image the bytes hold, its metadata read; none when the reader does not
// know them. Throws what the library throws.
Exiv2::Image::AutoPtr openImage(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const Exiv2::byte*>(bytes.constData());
#ifdef EXV_ENABLE_VIDEO
    // A library built with video support also reads video containers when
    // their bytes come in, and its readers of those can loop for ever on a
    // hundred crafted bytes (a damaged or renamed file on a card). A still is
    // never one of them, so such bytes are no image here.
    switch (Exiv2::ImageFactory::getType(data, long(bytes.size()))) {
    case Exiv2::ImageType::riff:
    case Exiv2::ImageType::qtime:
    case Exiv2::ImageType::mkv:
    case asfImageType:
        return Exiv2::Image::AutoPtr();
    default:
        break;
    }
#endif
    auto image = Exiv2::ImageFactory::open(data, long(bytes.size()));
    if (image.get())
        image->readMetadata();
    return image;
}

const Exiv2::Exifdatum* datumOf(const Exiv2::ExifData& data, uint16_t tag, const char* group)
{
    for (const auto& datum : data)
        if (datum.tag() == tag && datum.groupName() == group)
            return &datum;
    return nullptr;
}

bool isRational(const Exiv2::Exifdatum& d)
{
    return d.typeId() == Exiv2::unsignedRational || d.typeId() == Exiv2::signedRational;
}

bool isInteger(const Exiv2::Exifdatum& d)
{
    switch (d.typeId()) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
        return true;
    default:
        return false;
    }
}

// A rational or a floating-point value; a zero denominator is no number.
std::optional<double> numberOf(const Exiv2::ExifData& data, uint16_t tag, const char* group)
{
    const Exiv2::Exifdatum* d = datumOf(data, tag, group);
    if (!d || d->count() < 1)
        return std::nullopt;
    if (isRational(*d)) {
        const Exiv2::Rational r = d->toRational(0);
        if (r.second == 0)
            return std::nullopt;
        return double(r.first) / double(r.second);
    }
    if (d->typeId() == Exiv2::tiffFloat || d->typeId() == Exiv2::tiffDouble || isInteger(*d))
        return double(d->toFloat(0));
    return std::nullopt;
}

std::optional<qint64> integerOf(const Exiv2::ExifData& data, uint16_t tag, const char* group)
{
    const Exiv2::Exifdatum* d = datumOf(data, tag, group);
    if (!d || d->count() < 1 || !isInteger(*d))
        return std::nullopt;
    return qint64(d->toLong(0));
}

quint32 bigEndian32(const QByteArray& b, qsizetype at)
{
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) | (quint32(quint8(b[at + 2])) << 8)
           | quint32(quint8(b[at + 3]));
}

} // namespace

namespace {

// Both readers open the same head bytes the same guarded way and share the
// camera's identity; each fills in the rest of its own facts.
template <class Facts, class Fill>
std::optional<Facts> readFacts(const QByteArray& bytes, Fill fill)
{
    if (bytes.isEmpty())
        return std::nullopt;
    prepareLibrary();
    try {
        auto image = openImage(bytes);
        if (!image.get())
            return std::nullopt;
        const Exiv2::ExifData& data = image->exifData();
        Facts facts;
        for (const auto& datum : data) {
            if (datum.groupName() == "Image")
                facts.hasTiff = true;
            if (datum.groupName() == "Photo")
                facts.hasExif = true;
        }
        facts.make = textOf(data, 0x010f, "Image");
        facts.model = textOf(data, 0x0110, "Image");
        facts.bodySerialNumber = textOf(data, 0xa431, "Photo");
        facts.dateTimeOriginal = textOf(data, 0x9003, "Photo");
        fill(*image, data, facts);
        return facts;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

std::optional<ExifFacts> fromBytes(const QByteArray& bytes)
{
    return readFacts<ExifFacts>(bytes, [](Exiv2::Image&, const Exiv2::ExifData& data, ExifFacts& facts) {
        facts.dateTimeDigitized = textOf(data, 0x9004, "Photo");
        facts.subsecTimeOriginal = textOf(data, 0x9291, "Photo");
        facts.offsetTimeOriginal = textOf(data, 0x9011, "Photo");
    });
}

std::optional<PhotoFacts> photoFromBytes(const QByteArray& bytes)
{
    return readFacts<PhotoFacts>(bytes, [](Exiv2::Image& image, const Exiv2::ExifData& data, PhotoFacts& facts) {
        facts.software = textOf(data, 0x0131, "Image");
        facts.lensModel = textOf(data, 0xa434, "Photo");
        facts.exposureTime = numberOf(data, 0x829a, "Photo");
        facts.fNumber = numberOf(data, 0x829d, "Photo");
        if (const Exiv2::Exifdatum* iso = datumOf(data, 0x8827, "Photo"); iso && iso->count() > 0 && isInteger(*iso))
            facts.iso = QString::number(iso->toLong(0));
        facts.focalLength = numberOf(data, 0x920a, "Photo");
        facts.focalLength35mm = numberOf(data, 0xa405, "Photo");
        facts.exposureBias = numberOf(data, 0x9204, "Photo");
        facts.whiteBalance = integerOf(data, 0xa403, "Photo");
        const Exiv2::XmpData& xmp = image.xmpData();
        if (const auto it = xmp.findKey(Exiv2::XmpKey("Xmp.aux.Lens"));
            it != xmp.end() && it->typeId() == Exiv2::xmpText) {
            const std::string lens = it->toString();
            facts.auxLens = QString::fromUtf8(lens.data(), qsizetype(lens.size()));
        }
        if (image.iccProfileDefined()) {
            const Exiv2::DataBuf* icc = image.iccProfile();
            if (icc && icc->pData_ && icc->size_ > 0)
                facts.profileName =
                    iccDescription(QByteArray(reinterpret_cast<const char*>(icc->pData_), qsizetype(icc->size_)));
        }
    });
}

std::optional<QString> iccDescription(const QByteArray& profile)
{
    // Header of 128 bytes, then the tag count and 12-byte entries.
    if (profile.size() < 132)
        return std::nullopt;
    const quint32 count = bigEndian32(profile, 128);
    if (count > 1000 || 132 + qsizetype(count) * 12 > profile.size())
        return std::nullopt;
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype entry = 132 + qsizetype(i) * 12;
        if (profile.mid(entry, 4) != "desc")
            continue;
        const qsizetype at = bigEndian32(profile, entry + 4);
        const qsizetype size = bigEndian32(profile, entry + 8);
        if (at < 0 || size < 12 || at > profile.size() || size > profile.size() - at)
            return std::nullopt;
        const QByteArray tag = profile.mid(at, size);
        if (tag.startsWith("desc")) {
            const qsizetype length = bigEndian32(tag, 8);
            if (length < 1 || length > tag.size() - 12)
                return std::nullopt;
            QByteArray text = tag.mid(12, length);
            if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
                text.truncate(nul);
            return QString::fromLatin1(text);
        }
        if (tag.startsWith("mluc") && tag.size() >= 28) {
            const quint32 records = bigEndian32(tag, 8);
            if (records < 1)
                return std::nullopt;
            const qsizetype length = bigEndian32(tag, 20);
            const qsizetype offset = bigEndian32(tag, 24);
            if (offset < 0 || length < 0 || offset > tag.size() || length > tag.size() - offset)
                return std::nullopt;
            QString text;
            for (qsizetype c = 0; c + 1 < length; c += 2)
                text.append(QChar(char16_t((quint8(tag[offset + c]) << 8) | quint8(tag[offset + c + 1]))));
            if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0)
                text.truncate(nul);
            return text;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ExifFacts> fromFile(const QString& path)
{
    auto head = CaptureTime::readHead(path, headBytes);
    if (!head)
        return std::nullopt;
    return fromBytes(*head);
}

} // namespace tolvane::ExifReader
