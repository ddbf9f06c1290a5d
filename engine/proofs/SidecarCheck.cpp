/*
 * Finds XML sidecars whose text names another media file in the list but not their own clip. It
 * indexes media by lower-case stem, picks the landed XML sidecars, then reads, decodes and scans
 * each one for file names. A sidecar that can't be read or decoded is skipped without a finding.
 */
#include "proofs/SidecarCheck.h"

#include "foundation/FileClassifier.h"
#include "foundation/PathText.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::SidecarCheck {

namespace {

QString stemOf(const QString& name)
{
    return PathText::deletingExtension(PathText::lastComponent(name)).toLower();
}

bool isMediaRole(FileRole role)
{
    return role == FileRole::video || role == FileRole::image || role == FileRole::audio;
}

// The sidecar's bytes, only from a regular file within the size limit, never
// through a link or from a device or pipe.
std::optional<QByteArray> readBounded(const QString& path)
{
    // O_NOFOLLOW refuses a link as the last path component, and O_NONBLOCK keeps the open from
    // hanging on a pipe with no writer. The type is checked on the open descriptor, so the file
    // can't be swapped between check and read.
    const int fd = ::open(PathText::native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > byteLimit) {
        ::close(fd);
        return std::nullopt;
    }
    // Once open succeeds, QFile owns the descriptor and closes it; until then each failure path
    // must close it by hand.
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // The bound holds even if the file grows after fstat.
    return file.read(byteLimit + 1);
}

// Tries UTF-8 first. A UTF-16 byte order mark, FE FF or FF FE, is invalid UTF-8, so such a file
// falls through to the second attempt, which takes little-endian unless the big-endian mark is
// present.
std::optional<QString> decodeText(const QByteArray& bytes)
{
    {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return text;
    }
    if (bytes.size() % 2 == 0) {
        const bool big = bytes.startsWith("\xFE\xFF");
        QStringDecoder utf16(big ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        QString text = utf16.decode(bytes);
        if (!utf16.hasError()) {
            if (text.startsWith(QChar(0xFEFF)))
                text.remove(0, 1);
            return text;
        }
    }
    return std::nullopt;
}

} // namespace

const QSet<QString>& mediaExtensions()
{
    static const QSet<QString> set = FileClassifier::videoExtensions() + FileClassifier::rawImageExtensions()
                                     + FileClassifier::audioExtensions();
    return set;
}

std::vector<SidecarRecord> findMismatches(const std::vector<ReportFile>& files)
{
    QHash<QString, QString> media;
    for (const ReportFile& f : files) {
        // Files that share a stem share one entry, and the last one's name is kept.
        if (isMediaRole(f.role))
            media.insert(stemOf(f.original), PathText::lastComponent(f.original));
    }
    std::vector<const ReportFile*> sidecars;
    for (const ReportFile& f : files) {
        if (f.role == FileRole::sidecar && f.ok && f.landedURL
            && PathText::extension(*f.landedURL).compare(QStringLiteral("xml"), Qt::CaseInsensitive) == 0)
            sidecars.push_back(&f);
    }
    std::vector<SidecarRecord> out;
    if (sidecars.empty() || media.isEmpty())
        return out;

    static const QRegularExpression pattern(QStringLiteral("([A-Za-z0-9_\\-]+)\\.([A-Za-z0-9]{2,5})"));
    // Sidecars that fail to read count towards the limit too.
    for (size_t i = 0; i < sidecars.size() && qint64(i) < sidecarLimit; ++i) {
        const ReportFile& sidecar = *sidecars[i];
        const auto bytes = readBounded(*sidecar.landedURL);
        if (!bytes)
            continue;
        const auto text = decodeText(*bytes);
        if (!text)
            continue;
        const QString own = stemOf(sidecar.original);
        bool namesOwn = false;
        std::optional<QString> reference;
        auto it = pattern.globalMatch(*text);
        while (it.hasNext()) {
            const auto m = it.next();
            const QString stem = m.captured(1).toLower();
            if (!mediaExtensions().contains(m.captured(2).toLower()))
                continue;
            // Either stem may be a prefix of the other: C0012M01.XML naming C0012.MP4 refers to
            // its own clip. One such name anywhere clears the sidecar, even after a foreign name
            // was found.
            if (stem == own || own.startsWith(stem) || stem.startsWith(own)) {
                namesOwn = true;
                break;
            }
            // The first foreign name that is in the list is the one reported.
            if (!reference && media.contains(stem))
                reference = media.value(stem);
        }
        if (!namesOwn && reference)
            out.push_back(SidecarRecord{sidecar.savedAs, *reference});
    }
    return out;
}

} // namespace tolvane::SidecarCheck
