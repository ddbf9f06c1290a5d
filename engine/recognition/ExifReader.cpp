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

std::optional<ExifFacts> fromBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    prepareLibrary();
    const auto* data = reinterpret_cast<const Exiv2::byte*>(bytes.constData());
    try {
#ifdef EXV_ENABLE_VIDEO
        // A library built with video support also reads video containers
        // when their bytes come in, and its readers of those can loop for
        // ever on a hundred crafted bytes (a damaged or renamed file on a
        // card). A still is never one of them, so such bytes are no image
        // here.
        switch (Exiv2::ImageFactory::getType(data, long(bytes.size()))) {
        case Exiv2::ImageType::riff:
        case Exiv2::ImageType::qtime:
        case Exiv2::ImageType::mkv:
        case asfImageType:
            return std::nullopt;
        default:
            break;
        }
#endif
        auto image = Exiv2::ImageFactory::open(data, long(bytes.size()));
        if (!image.get())
            return std::nullopt;
        image->readMetadata();
        const Exiv2::ExifData& data = image->exifData();
        ExifFacts facts;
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
        facts.dateTimeDigitized = textOf(data, 0x9004, "Photo");
        facts.subsecTimeOriginal = textOf(data, 0x9291, "Photo");
        facts.offsetTimeOriginal = textOf(data, 0x9011, "Photo");
        return facts;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<ExifFacts> fromFile(const QString& path)
{
    auto head = CaptureTime::readHead(path, headBytes);
    if (!head)
        return std::nullopt;
    return fromBytes(*head);
}

} // namespace tolvane::ExifReader
