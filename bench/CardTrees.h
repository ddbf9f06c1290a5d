#pragma once
// Generated cards for the benchmarks: camera-style DCIM folders of stills,
// each file with bytes of its own. Stills are real JPEG pictures (a few
// drawn ones, each copy followed by bytes of its own after the picture's
// end), so thumbnails and picture readers meet what a camera leaves.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdio>
#include <random>
#include <vector>

namespace tolvane::bench {

// A few different JPEG pictures to start the stills from.
inline std::vector<QByteArray> basePictures(int count, int width, int height)
{
    std::vector<QByteArray> out;
    std::mt19937 random(20261214);
    for (int i = 0; i < count; ++i) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((i * 37) % 360, 120, 200));
        QPainter p(&image);
        for (int k = 0; k < 40; ++k) {
            p.fillRect(int(random() % width), int(random() % height), 10 + int(random() % 120), 10 + int(random() % 90),
                       QColor::fromRgb(random() & 0xffffff));
        }
        p.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", 85);
        out.push_back(bytes);
    }
    return out;
}

// `files` stills of about `bytesEach` bytes under root/DCIM, 1,000 to a
// folder as cameras number them. Returns false when a file cannot be written.
inline bool makeStillsCard(const QString& root, qint64 files, qint64 bytesEach, bool realPictures = true)
{
    std::mt19937_64 random(quint64(files) * 7919 + quint64(bytesEach));
    const std::vector<QByteArray> bases = realPictures ? basePictures(16, 320, 240) : std::vector<QByteArray>{};
    QString folder;
    for (qint64 i = 0; i < files; ++i) {
        if (i % 1000 == 0) {
            folder = root + QStringLiteral("/DCIM/%1TOLVN").arg(100 + i / 1000, 3, 10, QLatin1Char('0'));
            if (!QDir().mkpath(folder))
                return false;
        }
        QByteArray bytes = bases.empty() ? QByteArray() : bases[size_t(i) % bases.size()];
        // Bytes of its own after the picture, so no two stills hash alike.
        const qint64 tail = std::max<qint64>(16, bytesEach - bytes.size());
        const qsizetype at = bytes.size();
        bytes.resize(at + tail);
        for (qsizetype k = at; k < bytes.size(); k += 8) {
            const quint64 x = random();
            memcpy(bytes.data() + k, &x, size_t(std::min<qsizetype>(8, bytes.size() - k)));
        }
        QFile f(folder + QStringLiteral("/TOLV%1.JPG").arg(i % 10000, 4, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// The total size of every file below a folder (papers, manifests, reports).
inline qint64 bytesBelow(const QString& folder, const QStringList& nameFilters = {})
{
    qint64 total = 0;
    QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(nameFilters, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        total += info.size();
    for (const QFileInfo& info : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        total += bytesBelow(info.filePath(), nameFilters);
    return total;
}

} // namespace tolvane::bench
