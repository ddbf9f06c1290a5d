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

// What a photo says of itself, for a person looking at one file: the camera
// and exposure from its TIFF and EXIF directories, the lens named in XMP's
// auxiliary schema, and the name of its embedded colour profile. A field is
// present only when the image carries it with the expected type.
struct PhotoFacts {
    bool hasTiff = false;
    bool hasExif = false;
    std::optional<QString> make;             // TIFF Make
    std::optional<QString> model;            // TIFF Model
    std::optional<QString> software;         // TIFF Software
    std::optional<QString> bodySerialNumber; // EXIF BodySerialNumber
    std::optional<QString> lensModel;        // EXIF LensModel
    std::optional<double> exposureTime;      // EXIF ExposureTime, seconds
    std::optional<double> fNumber;           // EXIF FNumber
    std::optional<QString> iso;              // EXIF ISOSpeedRatings, its first value as text
    std::optional<double> focalLength;       // EXIF FocalLength, mm
    std::optional<double> focalLength35mm;   // EXIF FocalLengthIn35mmFilm
    std::optional<double> exposureBias;      // EXIF ExposureBiasValue, EV
    std::optional<qint64> whiteBalance;      // EXIF WhiteBalance
    std::optional<QString> dateTimeOriginal; // EXIF DateTimeOriginal
    std::optional<QString> auxLens;          // XMP aux:Lens
    std::optional<QString> profileName;      // the ICC profile's description

    bool operator==(const PhotoFacts&) const = default;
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

// The photo facts of an image in bytes; none when the bytes are no image the
// reader knows (the same guard against video containers as fromBytes).
std::optional<PhotoFacts> photoFromBytes(const QByteArray& bytes);

// The description held by an ICC profile ('desc' of version 2, or the first
// record of a version 4 'mluc'); none for anything malformed.
std::optional<QString> iccDescription(const QByteArray& profile);

} // namespace ExifReader

} // namespace tolvane
