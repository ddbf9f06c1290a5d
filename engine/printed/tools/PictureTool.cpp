// tolvane-picture: decodes one still in a process of its own and writes it
// as PNG to standard output, upright and at most --size pixels on its longer
// side. The application never decodes a card's still itself: a damaged file
// can only end this process.
//
//   tolvane-picture still --size N -- PATH   a still or a camera RAW file
//   tolvane-picture bytes --size N           an encoded picture on standard input
//
// Exit status: 0 with a picture, 3 when the file holds no picture we can
// read, 2 for a wrong call.

#include "foundation/FileClassifier.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTransform>

#include <libraw/libraw.h>

#include <algorithm>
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
    std::fputs("usage: tolvane-picture still --size N -- PATH | bytes --size N\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Images only: no display is needed, whatever the environment says.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4 || args[2] != u"--size")
        return usage();
    bool ok = false;
    const int size = args[3].toInt(&ok);
    if (!ok || size < 1 || size > 8192)
        return usage();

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
    if (image.isNull())
        return noPicture;

    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return noPicture;
    if (!image.save(&out, "PNG"))
        return noPicture;
    out.flush();
    return 0;
}
