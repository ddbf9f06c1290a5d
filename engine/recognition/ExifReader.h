#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tolvane {

// The few EXIF and TIFF properties the engine reads from a still. A field is
// present only when the image carries it as text.
struct ExifFacts {
    std::optional<QString> make;               // TIFF Make
    std::optional<QString> model;              // TIFF Model
    std::optional<QString> bodySerialNumber;   // EXIF BodySerialNumber
    std::optional<QString> dateTimeOriginal;   // EXIF DateTimeOriginal
    std::optional<QString> dateTimeDigitized;  // EXIF DateTimeDigitized
    std::optional<QString> subsecTimeOriginal; // EXIF SubSecTimeOriginal
    std::optional<QString> offsetTimeOriginal; // EXIF OffsetTimeOriginal

    bool hasExif = false;  // the image has an EXIF (photo) directory at all
    bool hasTiff = false;  // the image has a non-empty TIFF (IFD0) directory

    bool operator==(const ExifFacts&) const = default;
};

namespace ExifReader {

// The head of a file that is read for its properties: enough for the
// metadata of every still format cameras write (it sits at the front), never
// the pixels.
inline constexpr qint64 headBytes = 4 * 1024 * 1024;

// Reads the properties from bytes (a whole image or its first part). None
// when the bytes are no image the reader knows.
std::optional<ExifFacts> fromBytes(const QByteArray& bytes);

// Reads the first headBytes of a regular file (never a FIFO or device, never
// through a symbolic link's target outside the caller's walk) and then as
// fromBytes.
std::optional<ExifFacts> fromFile(const QString& path);

} // namespace ExifReader

} // namespace tolvane
