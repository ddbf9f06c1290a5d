// exiv2 0.27 still hands out std::auto_ptr, which the C++ library marks
// deprecated; the type never leaves this file.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "recognition/ExifReader.h"

#include "recognition/CaptureTime.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace tolvane::ExifReader {
namespace {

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
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()),
                                               long(bytes.size()));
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
