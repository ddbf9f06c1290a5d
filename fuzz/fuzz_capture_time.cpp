// Capture times read from what cameras and recorders wrote: clip XML dates
// and zones, container dates as ffprobe prints them, EXIF dates with their
// sub-seconds and offsets, the EXIF block of a still, and the bext date at
// the head of a broadcast wave. The first byte chooses the reader.

#include "FuzzSupport.h"

#include "recognition/CaptureStamp.h"
#include "recognition/CaptureTime.h"
#include "recognition/ExifReader.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes = fuzz::bytesOf(data + 1, size - 1);
    const QString text = QString::fromUtf8(bytes);
    switch (data[0] % 6) {
    case 0:
        CaptureTime::clipXMLDate(text);
        CaptureTime::clipXMLZone(text);
        break;
    case 1:
        CaptureTime::parseContainerDate(text);
        CaptureTime::containerZone(text);
        break;
    case 2: {
        // date, sub-seconds and offset as three fields split at NULs
        const QStringList fields = text.split(QChar(0));
        CaptureTime::parseExifDate(fields.value(0), fields.size() > 1 ? std::optional(fields[1]) : std::nullopt,
                                   fields.size() > 2 ? std::optional(fields[2]) : std::nullopt);
        CaptureTime::zoneFromOffset(text);
        break;
    }
    case 3:
        CaptureTime::exifStamp(bytes);
        ExifReader::fromBytes(bytes);
        break;
    case 4:
        CaptureTime::bextDateFromHead(bytes);
        break;
    case 5:
        CaptureSources::decode(text);
        break;
    }
    return 0;
}
