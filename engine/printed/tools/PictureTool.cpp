// tolvane-picture: decodes one still in a process of its own and writes it
// as PNG to standard output, upright and at most --size pixels on its longer
// side. The application never decodes a card's still itself: a damaged file
// can only end this process.
//
//   tolvane-picture still --size N -- PATH   a still or a camera RAW file
//   tolvane-picture bytes --size N           an encoded picture on standard input
//   tolvane-picture stills --size N          stills named on standard input,
//                                            each path ended by a NUL byte
//
// Exit status: 0 with a picture, 3 when the file holds no picture we can
// read, 2 for a wrong call. `stills` answers every path in order, as soon as
// it is decoded, with a 4-byte big-endian length and that many bytes of PNG
// (length 0: no picture), and exits 0 after the last one; a card of many
// small stills would otherwise spend more on starting a process per still
// than on decoding them.

#include "foundation/FileClassifier.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QTransform>

#include <libraw/libraw.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

constexpr int noPicture = 3;

// Within size × size with its aspect kept, the shorter side rounded to the
// nearest pixel (Qt's own fitting cuts it down: 600×400 in 280 gives 186,
// where the picture is 186.7 high).
QSize fittedSize(const QSize& full, int size)
{
    if (full.width() <= size && full.height() <= size)
        return full;
    const double scale = double(size) / double(std::max(full.width(), full.height()));
    return QSize(std::max(1, int(std::lround(full.width() * scale))),
                 std::max(1, int(std::lround(full.height() * scale))));
}

QImage fitted(QImage image, int size)
{
    if (image.isNull())
        return image;
    const QSize to = fittedSize(image.size(), size);
    if (to != image.size())
        image = image.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

// Reads with the picture's own orientation applied, scaled while decoding
// where the format allows.
QImage readUpright(QImageReader& reader, int size)
{
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && (full.width() > size || full.height() > size)) {
        // The size before the turn: a quarter-turned picture swaps its sides,
        // and scaling keeps the aspect, so fitting the stored size is enough.
        reader.setScaledSize(fittedSize(full, size));
    }
    return fitted(reader.read(), size);
}

QImage decodeBytes(const QByteArray& bytes, int size)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readUpright(reader, size);
}

QImage turnedBy(const QImage& image, int flip)
{
    // LibRaw's flip: 3 = 180°, 5 = 90° counter-clockwise, 6 = 90° clockwise.
    QTransform t;
    switch (flip) {
    case 3: t.rotate(180); break;
    case 5: t.rotate(-90); break;
    case 6: t.rotate(90); break;
    default: return image;
    }
    return image.transformed(t);
}

QImage rawPicture(const QString& path, int size)
{
    auto raw = std::make_unique<LibRaw>();
    if (raw->open_file(QFile::encodeName(path).constData()) != LIBRAW_SUCCESS)
        return {};
    const int flip = raw->imgdata.sizes.flip;
    // The camera's own preview first: it is what the camera showed.
    if (raw->unpack_thumb() == LIBRAW_SUCCESS) {
        int error = 0;
        libraw_processed_image_t* thumb = raw->dcraw_make_mem_thumb(&error);
        if (thumb) {
            QImage image;
            if (thumb->type == LIBRAW_IMAGE_JPEG) {
                const QByteArray bytes(reinterpret_cast<const char*>(thumb->data), qsizetype(thumb->data_size));
                QBuffer buffer;
                buffer.setData(bytes);
                buffer.open(QIODevice::ReadOnly);
                QImageReader reader(&buffer);
                reader.setAutoTransform(true);
                const bool ownOrientation = reader.transformation() != QImageIOHandler::TransformationNone;
                image = reader.read();
                if (!ownOrientation)
                    image = turnedBy(image, flip);
            } else if (thumb->type == LIBRAW_IMAGE_BITMAP && thumb->colors == 3 && thumb->bits == 8) {
                image = turnedBy(QImage(thumb->data, thumb->width, thumb->height, thumb->width * 3,
                                        QImage::Format_RGB888)
                                     .copy(),
                                 flip);
            }
            LibRaw::dcraw_clear_mem(thumb);
            if (!image.isNull())
                return fitted(image, size);
        }
    }
    // No preview: develop the picture at half size; LibRaw turns it itself.
    raw->imgdata.params.half_size = 1;
    if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS)
        return {};
    int error = 0;
    libraw_processed_image_t* developed = raw->dcraw_make_mem_image(&error);
    if (!developed)
        return {};
    QImage image;
    if (developed->type == LIBRAW_IMAGE_BITMAP && developed->colors == 3 && developed->bits == 8)
        image = QImage(developed->data, developed->width, developed->height, developed->width * 3,
                       QImage::Format_RGB888)
                    .copy();
    LibRaw::dcraw_clear_mem(developed);
    return fitted(image, size);
}

QImage stillPicture(const QString& path, int size)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (tolvane::FileClassifier::rawImageExtensions().contains(ext)) {
        const QImage raw = rawPicture(path, size);
        if (!raw.isNull())
            return raw;
        // A DNG or RAW that LibRaw refuses may still be a TIFF Qt reads.
    }
    QImageReader reader(path);
    return readUpright(reader, size);
}

int usage()
{
    std::fputs("usage: tolvane-picture still --size N -- PATH | bytes --size N | stills --size N\n", stderr);
    return 2;
}

QByteArray pngOf(QImage image)
{
    if (image.isNull())
        return {};
    // The density the pictures always carried (96 dpi), whatever the
    // platform this process was started without would have said.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Stored, not deflated: the bytes only cross a pipe to the application,
    // which decodes them at once, and squeezing them cost more than the decode.
    if (!image.save(&buffer, "PNG", 100))
        return {};
    return bytes;
}

bool writeAll(const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

int answerStills(int size)
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return noPicture;
    const QByteArray list = in.readAll();
    qsizetype at = 0;
    while (at < list.size()) {
        const qsizetype end = list.indexOf('\0', at);
        if (end < 0)
            return usage(); // a path must end with its NUL
        const QString path = QFile::decodeName(list.mid(at, end - at));
        at = end + 1;
        const QByteArray png = path.isEmpty() ? QByteArray() : pngOf(stillPicture(path, size));
        const quint32 length = quint32(png.size());
        const unsigned char head[4] = {uchar(length >> 24), uchar(length >> 16), uchar(length >> 8), uchar(length)};
        if (!writeAll(reinterpret_cast<const char*>(head), 4) || !writeAll(png.constData(), size_t(png.size())))
            return noPicture;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Pictures are decoded and scaled without a display: no platform, fonts
    // or screens are loaded, which would cost more than many a still's decode.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4 || args[2] != u"--size")
        return usage();
    bool ok = false;
    const int size = args[3].toInt(&ok);
    if (!ok || size < 1 || size > 8192)
        return usage();

    if (args[1] == u"stills")
        return args.size() == 4 ? answerStills(size) : usage();

    QImage image;
    if (args[1] == u"still") {
        if (args.size() != 6 || args[4] != u"--")
            return usage();
        image = stillPicture(args[5], size);
    } else if (args[1] == u"bytes") {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return noPicture;
        image = decodeBytes(in.read(64LL << 20), size);
    } else {
        return usage();
    }
    const QByteArray png = pngOf(image);
    if (png.isEmpty())
        return noPicture;
    return writeAll(png.constData(), size_t(png.size())) ? 0 : noPicture;
}
