/*
 * Copies a size-limited sample of a card into a new folder. The capture function walks the card
 * once, gathering a listing, the small metadata files and one sample per folder and extension, and
 * copies nothing until the walk is over. Metadata goes first, then excerpts, both drawing on one
 * running byte total; what a limit leaves out is noted in the manifest. A failed write ends the
 * capture with an error, while an excerpt that can't be opened is just recorded. capture.json goes
 * last, so its presence shows that the steps before it finished.
 */
#include "recognition/CardCapture.h"

#include "foundation/AtomicFile.h"
#include "foundation/PathText.h"
#include "foundation/TextRules.h"
#include "foundation/UuidText.h"
#include "recognition/CardWalk.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::CardCapture {
namespace {

using json = nlohmann::json;

struct Candidate {
    QString rel;
    QString path;
    qint64 size = 0;
};

// Joins folder and extension into one map key. U+0001 sorts below '/' and every printable
// character, so the classes of a folder come before those of its subfolders.
const QChar classSeparator(0x0001);

// Takes the error code as an argument rather than reading errno, because a caller may have to
// close a descriptor first, which can change errno.
std::unexpected<Error> failure(const QString& what, int code)
{
    return fail(QStringLiteral("Couldn't write the capture bundle (%1): %2")
                    .arg(what, QString::fromLocal8Bit(std::strerror(code))),
                code);
}

// A plain write that replaces an existing file (never through a link).
Result<void> writePlain(const QString& path, const QByteArray& bytes)
{
    // O_NOFOLLOW makes the open fail when the last path component is a link, and O_TRUNC empties
    // an older file so that a shorter write leaves none of its bytes.
    const int fd = ::open(PathText::native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return failure(PathText::lastComponent(path), errno);
    const bool ok = AtomicFile::writeAll(fd, bytes.constData(), bytes.size());
    const int code = errno;
    ::close(fd);
    if (!ok)
        return failure(PathText::lastComponent(path), code ? code : EIO);
    return {};
}

// Written aside and moved into place, so the file is either whole or absent.
Result<void> writeReplacing(const QString& path, const QByteArray& bytes)
{
    // The aside file shares the folder of its target, because rename is atomic only within one
    // file system. For listing.tsv it is .tolv-listing.tsv.tmp; a leftover from an interrupted run
    // is unlinked first, or O_EXCL would refuse to open it.
    const QString aside = PathText::appending(PathText::deletingLastComponent(path),
                                              QStringLiteral(".tolv-") + PathText::lastComponent(path) + QStringLiteral(".tmp"));
    ::unlink(PathText::native(aside).constData());
    const int fd = ::open(PathText::native(aside).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return failure(PathText::lastComponent(path), errno);
    // fsync comes before the rename, so that the final name can't appear after a power loss ahead
    // of the data it stands for.
    bool ok = AtomicFile::writeAll(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    int code = errno;
    ::close(fd);
    if (ok && ::rename(PathText::native(aside).constData(), PathText::native(path).constData()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlink(PathText::native(aside).constData());
        return failure(PathText::lastComponent(path), code ? code : EIO);
    }
    return {};
}

Result<void> makeFolders(const QString& path)
{
    if (!QDir().mkpath(path))
        return failure(PathText::lastComponent(path), EACCES);
    return {};
}

// A copy of a regular file of the card into a new file of the bundle.
Result<void> copyRegular(const QString& from, const QString& to)
{
    const int in = CardWalk::openRegular(from);
    if (in < 0)
        return fail(QStringLiteral("Couldn't read %1 on the card for the capture bundle.").arg(PathText::lastComponent(from)), errno);
    const int out = ::open(PathText::native(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out < 0) {
        const int code = errno;
        ::close(in);
        return failure(PathText::lastComponent(to), code);
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    bool ok = true;
    int code = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            code = errno;
            break;
        }
        if (n == 0)
            break;
        if (!AtomicFile::writeAll(out, buffer.constData(), n)) {
            ok = false;
            code = errno;
            break;
        }
    }
    ::close(in);
    ::close(out);
    if (!ok)
        return failure(PathText::lastComponent(to), code ? code : EIO);
    return {};
}

// Makes one positioned read that leaves the descriptor's offset alone. An empty result may mean a
// read error, the end of the file or a count of 0 or less.
QByteArray readAt(int fd, qint64 offset, qint64 count)
{
    QByteArray buffer(qsizetype(std::max<qint64>(count, 0)), Qt::Uninitialized);
    ssize_t n;
    do
        n = ::pread(fd, buffer.data(), size_t(buffer.size()), offset);
    while (n < 0 && errno == EINTR);
    buffer.truncate(n > 0 ? qsizetype(n) : 0);
    return buffer;
}

QString isoUTC(const QDateTime& t)
{
    if (!t.isValid())
        return QStringLiteral("0001-01-01T00:00:00Z");
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

bool isEmptyOrMissing(const QString& folder)
{
    QFileInfo info(folder);
    if (!info.exists())
        return true;
    // Hidden and system entries count too, so a folder holding just a dot file is not reused. A
    // link to an empty folder is refused as well.
    return info.isDir() && !info.isSymLink() && QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void addOnce(QStringList& words, const char* word)
{
    if (!words.contains(QLatin1String(word)))
        words << QLatin1String(word);
}

} // namespace

const QStringList& metadataExtensions()
{
    // Entries must be upper case: capture upper-cases an extension before the lookup, so a
    // lower-case entry would never match.
    static const QStringList e{"XML", "ALE", "CPF", "BIM", "XMP", "CIF", "SMI", "PPM", "PPN", "INI", "EDL", "JSON", "LOG", "CTG", "THM"};
    return e;
}

const QStringList& listOnlyExtensions()
{
    static const QStringList e{"TXT", "CSV", "SRT"};
    return e;
}

json Manifest::toJson() const
{
    json words = json::array();
    for (const QString& w : truncatedBy)
        words.push_back(w.toStdString());
    return {{"captureVersion", captureVersion.toStdString()}, {"fingerprintID", uuidText(fingerprintID).toStdString()},
            {"listingEntries", listingEntries}, {"metadataFiles", metadataFiles}, {"metadataBytes", metadataBytes},
            {"excerptClasses", excerptClasses}, {"excerptBytes", excerptBytes}, {"truncatedBy", words}};
}

Result<Manifest> Manifest::fromJson(const json& d)
{
    const auto bad = [] { return fail(QStringLiteral("The capture manifest is damaged and cannot be read.")); };
    if (!d.is_object())
        return bad();
    // Presence and type are tested before any value is read: operator[] on a const object needs an
    // existing key, and get throws on a wrong type. A number such as 3.0 counts as a float and is
    // rejected.
    for (const char* k : {"listingEntries", "metadataFiles", "metadataBytes", "excerptClasses", "excerptBytes"})
        if (!d.contains(k) || !d[k].is_number_integer())
            return bad();
    if (!d.contains("captureVersion") || !d["captureVersion"].is_string() || !d.contains("fingerprintID")
        || !d["fingerprintID"].is_string() || !d.contains("truncatedBy") || !d["truncatedBy"].is_array())
        return bad();
    Manifest m;
    m.captureVersion = QString::fromStdString(d["captureVersion"].get<std::string>());
    m.fingerprintID = QUuid::fromString(QString::fromStdString(d["fingerprintID"].get<std::string>()));
    if (m.fingerprintID.isNull())
        return bad();
    m.listingEntries = d["listingEntries"].get<qint64>();
    m.metadataFiles = d["metadataFiles"].get<qint64>();
    m.metadataBytes = d["metadataBytes"].get<qint64>();
    m.excerptClasses = d["excerptClasses"].get<qint64>();
    m.excerptBytes = d["excerptBytes"].get<qint64>();
    for (const json& w : d["truncatedBy"]) {
        if (!w.is_string())
            return bad();
        m.truncatedBy << QString::fromStdString(w.get<std::string>());
    }
    return m;
}

Result<Bundle> capture(const QString& cardRoot, const QString& bundleFolder, const CardFingerprint& fingerprint,
                       const Caps& caps)
{
    QString folder = PathText::standardized(bundleFolder);
    // With "Card" in use and "Card 2" missing, n = 2 gives "Card 2" and the loop stops. The suffix
    // is added to the original name each time, so "Card 2 3" can't arise. The last name tried is
    // "Card 9999".
    for (int n = 2; !isEmptyOrMissing(folder); ++n) {
        if (n > 9999)
            return fail(QStringLiteral("Couldn't find a free folder for the capture bundle beside %1.").arg(bundleFolder));
        folder = PathText::standardized(bundleFolder) + QLatin1Char(' ') + QString::number(n);
    }
    if (auto made = makeFolders(folder); !made)
        return std::unexpected(made.error());
    if (auto w = writePlain(PathText::appending(folder, "fingerprint.json"), CardJson::pretty(fingerprint.toJson())); !w)
        return std::unexpected(w.error());

    QStringList listing;
    std::vector<Candidate> metadata;
    std::map<QString, Candidate> samples;
    bool walkFailed = false, largeMetadata = false;
    CardWalk::walk(
        cardRoot,
        [&](const CardWalk::Item& item) {
            // Only regular files: a link's target or a FIFO never enters the bundle.
            if (item.kind != CardWalk::Kind::regular)
                return true;
            listing << TextRules::nfc(item.rel + QLatin1Char('\t') + QString::number(item.size) + QLatin1Char('\t')
                                      + isoUTC(item.modified));
            const QString ext = TextRules::upper(PathText::extension(item.rel));
            if (listOnlyExtensions().contains(ext))
                return true;
            const Candidate candidate{item.rel, item.path, item.size};
            if (metadataExtensions().contains(ext)) {
                // A metadata file over the limit falls through and may become its class's sample:
                // by default a 30,000,000-byte XML exceeds 25,165,824, sets largeMetadata and is
                // treated like footage.
                if (item.size <= caps.metadataFileMax) {
                    metadata.push_back(candidate);
                    return true;
                }
                largeMetadata = true;
            }
            const QString dir = item.rel.contains(QLatin1Char('/')) ? item.rel.section(QLatin1Char('/'), 0, -2) : QString();
            // try_emplace keeps the first file walked for a key and ignores later ones.
            // DCIM/100/A.MP4 yields folder "DCIM/100" and extension "MP4", so B.MP4 walked after
            // it adds nothing.
            samples.try_emplace(dir + classSeparator + ext, candidate);
            return true;
        },
        walkFailed);

    std::sort(listing.begin(), listing.end());
    if (auto w = writeReplacing(PathText::appending(folder, "listing.tsv"), listing.join(QLatin1Char('\n')).toUtf8()); !w)
        return std::unexpected(w.error());

    Manifest manifest;
    manifest.fingerprintID = fingerprint.profileID;
    manifest.listingEntries = listing.size();
    if (walkFailed)
        manifest.truncatedBy << QStringLiteral("walk");
    if (largeMetadata)
        manifest.truncatedBy << QStringLiteral("metadataFile");

    qint64 total = 0;
    // Path order makes the choice of files that fit under the limits independent of the walk
    // order.
    std::sort(metadata.begin(), metadata.end(), [](const Candidate& a, const Candidate& b) { return a.rel < b.rel; });
    for (const Candidate& c : metadata) {
        // The first file that doesn't fit ends the copying; smaller ones after it are not tried.
        // With 100,000,000 bytes copied, a 5,000,000-byte file would reach 105,000,000, above the
        // default 104,857,600.
        if (manifest.metadataBytes + c.size > caps.metadataTotalMax) {
            addOnce(manifest.truncatedBy, "metadataTotal");
            break;
        }
        // Until the excerpts start, total equals metadataBytes, so this test matters only when
        // totalMax is set below metadataTotalMax.
        if (total + c.size > caps.totalMax) {
            addOnce(manifest.truncatedBy, "total");
            break;
        }
        const QString target = PathText::appending(PathText::appending(folder, "meta"), c.rel);
        if (auto made = makeFolders(PathText::deletingLastComponent(target)); !made)
            return std::unexpected(made.error());
        if (auto copied = copyRegular(c.path, target); !copied)
            return std::unexpected(copied.error());
        ++manifest.metadataFiles;
        manifest.metadataBytes += c.size;
        total += c.size;
    }

    for (const auto& [key, c] : samples) {
        // With the default caps a 5 MiB file is planned whole, while a 100 MiB file is planned as
        // 8 MiB of head plus 4 MiB of tail.
        const qint64 planned = c.size <= caps.wholeFileBelow ? c.size : std::min(caps.excerptHead + caps.excerptTail, c.size);
        if (total + planned > caps.totalMax) {
            addOnce(manifest.truncatedBy, "total");
            break;
        }
        // Turns a key into one folder name: "DCIM/100" with "MP4" becomes DCIM_100__MP4. The true
        // path goes into source.txt, since this name can't be turned back.
        QString name = key;
        name.replace(classSeparator, QStringLiteral("__")).replace(QLatin1Char('/'), QLatin1Char('_'));
        const QString classFolder = PathText::appending(PathText::appending(folder, "excerpts"), name);
        if (auto made = makeFolders(classFolder); !made)
            return std::unexpected(made.error());
        if (auto w = writeReplacing(PathText::appending(classFolder, "source.txt"), c.rel.toUtf8()); !w)
            return std::unexpected(w.error());
        const int fd = CardWalk::openRegular(c.path);
        if (fd < 0) {
            // One unreadable sample doesn't end the capture; its folder stays with source.txt
            // alone.
            addOnce(manifest.truncatedBy, "excerptUnreadable");
            continue;
        }
        qint64 added = 0;
        // Skips empty data without an error, so added stays 0 when nothing could be read, and the
        // count after the writes can tell.
        const auto put = [&](const char* file, const QByteArray& bytes) -> Result<void> {
            if (bytes.isEmpty())
                return {};
            auto w = writePlain(PathText::appending(classFolder, QLatin1String(file)), bytes);
            if (w)
                added += bytes.size();
            return w;
        };
        Result<void> written;
        if (c.size > caps.wholeFileBelow) {
            written = put("head.bin", readAt(fd, 0, caps.excerptHead));
            if (written)
                written = put("tail.bin", readAt(fd, std::max<qint64>(c.size - caps.excerptTail, 0), caps.excerptTail));
        } else {
            written = put("whole.bin", readAt(fd, 0, c.size));
        }
        ::close(fd);
        if (!written)
            return std::unexpected(written.error());
        manifest.excerptBytes += added;
        total += added;
        if (added > 0)
            ++manifest.excerptClasses;
        else if (c.size > 0)
            addOnce(manifest.truncatedBy, "excerptUnreadable");
    }

    if (auto w = writePlain(PathText::appending(folder, "capture.json"), CardJson::pretty(manifest.toJson())); !w)
        return std::unexpected(w.error());
    return Bundle{folder, manifest};
}

} // namespace tolvane::CardCapture
