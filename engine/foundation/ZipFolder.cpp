/*
 * Packs the plain files of one folder into a zip through libarchive, reads such an archive back
 * entry by entry, and compares the two. Writing and checking take their files from the same folder
 * scan and build names with the same helper, so both agree on what belongs in the archive and what
 * it is called. The check works on the result of a full listing, in which the data of an entry is
 * read out and counted. The libarchive handles sit in unique_ptrs that release them on any return,
 * while file descriptors are closed by hand before an early return.
 */
#include "foundation/ZipFolder.h"

#include "foundation/PathText.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <map>
#include <memory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::ZipFolder {

namespace {

// 1 MiB (1 << 20 = 1,048,576 bytes): the size of both copy buffers and the block size given to the
// reader, so a long file passes through in pieces instead of being held whole in memory.
constexpr qint64 chunkBytes = 1 << 20;

// archive_write_free also closes a writer that is still open, so dropping the pointer ends a
// half-written archive.
struct WriterFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct ReaderFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// Must run while the handle is alive, since the text belongs to it. libarchive gives null when no
// error was recorded, hence the fallback.
QString archiveError(archive* a, const char* what)
{
    const char* text = archive_error_string(a);
    return QString::fromLatin1(what) + QStringLiteral(": ") + (text ? QString::fromUtf8(text) : QStringLiteral("unknown error"));
}

// The folder's plain files by name (links and folders left out).
std::vector<QFileInfo> plainFiles(const QString& folder)
{
    std::vector<QFileInfo> out;
    // Hidden files count as plain files here. Sorting by name gives the archive a repeatable entry
    // order.
    const auto entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& info : entries)
        out.push_back(info);
    return out;
}

// With top "Day1" and file "a.mov" this gives "Day1/a.mov" or just "a.mov". check() uses the same
// strings as map keys, so a change here moves both sides together.
QString entryName(const QString& top, Layout layout, const QString& file)
{
    return layout == Layout::underFolderName ? top + u'/' + file : file;
}

} // namespace

Result<void> write(const QString& folder, const QString& zip, Layout layout)
{
    const QString top = PathText::lastComponent(folder);
    std::unique_ptr<archive, WriterFree> a(archive_write_new());
    // The format has to be chosen before the archive is opened.
    archive_write_set_format_zip(a.get());
    // Returns directly and not through abandon, so a path that could not be opened for writing is
    // not unlinked.
    if (archive_write_open_filename(a.get(), PathText::native(zip).constData()) != ARCHIVE_OK)
        return fail(archiveError(a.get(), "the archive cannot be made"), archive_errno(a.get()));
    // For failures once the output is open: frees the writer, which closes the file, then removes
    // it. The message and code come in already read from the handle, because after the reset it
    // can no longer be asked.
    const auto abandon = [&](QString why, int code) -> Result<void> {
        a.reset();
        ::unlink(PathText::native(zip).constData());
        return fail(std::move(why), code);
    };
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // A folder entry is marked by its type and by the trailing "/" in its name. It carries the
    // current time, while the files below keep their own modification time.
    if (layout == Layout::underFolderName) {
        std::unique_ptr<archive_entry, EntryFree> e(archive_entry_new());
        archive_entry_set_pathname_utf8(e.get(), (top + u'/').toUtf8().constData());
        archive_entry_set_filetype(e.get(), AE_IFDIR);
        archive_entry_set_perm(e.get(), 0755);
        archive_entry_set_mtime(e.get(), now, 0);
        if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK)
            return abandon(archiveError(a.get(), "the archive's folder entry"), archive_errno(a.get()));
    }
    std::vector<char> buffer(static_cast<size_t>(chunkBytes), 0);
    for (const QFileInfo& info : plainFiles(folder)) {
        // Opened without following a link, then measured on the open file.
        const int fd = ::open(PathText::native(info.filePath()).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return abandon(QStringLiteral("%1 cannot be read: %2").arg(info.fileName(), QString::fromLocal8Bit(std::strerror(errno))), errno);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return abandon(info.fileName() + QStringLiteral(" is no plain file"), EINVAL);
        }
        std::unique_ptr<archive_entry, EntryFree> e(archive_entry_new());
        archive_entry_set_pathname_utf8(e.get(), entryName(top, layout, info.fileName()).toUtf8().constData());
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_perm(e.get(), 0644);
        // The header promises this size and the loop below delivers exactly that many bytes: a
        // file that grows meanwhile is cut here, one that shrinks makes the write fail.
        archive_entry_set_size(e.get(), st.st_size);
        archive_entry_set_mtime(e.get(), st.st_mtim.tv_sec, 0);
        if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) {
            ::close(fd);
            return abandon(archiveError(a.get(), "the archive's entry header"), archive_errno(a.get()));
        }
        qint64 left = st.st_size;
        while (left > 0) {
            // A file of 2,500,000 bytes takes at least three reads: 1,048,576 twice, then 402,848.
            const ssize_t n = ::read(fd, buffer.data(), size_t(std::min(left, chunkBytes)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A read of 0 is an early end of file and sets no errno, so EIO stands in for it.
                // The code is saved before close() can overwrite errno.
                const int code = n < 0 ? errno : EIO;
                ::close(fd);
                return abandon(info.fileName() + QStringLiteral(" ended early or could not be read"), code);
            }
            if (archive_write_data(a.get(), buffer.data(), size_t(n)) != n) {
                ::close(fd);
                return abandon(archiveError(a.get(), "writing the archive"), archive_errno(a.get()));
            }
            left -= n;
        }
        ::close(fd);
    }
    // Closing writes the zip's directory at the end of the file, so an error can still surface
    // here. The deleter would discard that result, which is why the close is explicit.
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        return abandon(archiveError(a.get(), "closing the archive"), archive_errno(a.get()));
    return {};
}

Result<std::vector<Entry>> list(const QString& zip)
{
    std::unique_ptr<archive, ReaderFree> a(archive_read_new());
    // With just the zip reader enabled, an archive of another format is refused.
    archive_read_support_format_zip(a.get());
    if (archive_read_open_filename(a.get(), PathText::native(zip).constData(), size_t(chunkBytes)) != ARCHIVE_OK)
        return fail(archiveError(a.get(), "the archive cannot be opened"), archive_errno(a.get()));
    std::vector<Entry> out;
    std::vector<char> buffer(static_cast<size_t>(chunkBytes), 0);
    archive_entry* e = nullptr;
    for (;;) {
        // The entry belongs to the reader and is reused for the next header, so it is not freed
        // here and its name is copied out below.
        const int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF)
            break;
        // Warnings are not ARCHIVE_OK either, so they end the listing too.
        if (r != ARCHIVE_OK)
            return fail(archiveError(a.get(), "the archive cannot be listed"), archive_errno(a.get()));
        // Null when the stored name cannot be given as UTF-8; the raw name is then read in the
        // local encoding.
        const char* utf8 = archive_entry_pathname_utf8(e);
        Entry entry{utf8 ? QString::fromUtf8(utf8) : QString::fromLocal8Bit(archive_entry_pathname(e)), 0};
        // A folder or an empty file answers 0 at the first read and keeps its count at 0.
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (n < 0)
                return fail(archiveError(a.get(), "the archive's entry cannot be read"), archive_errno(a.get()));
            entry.bytes += n;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// Compares names and sizes, not contents, with the folder as it is now. If the disk has a (3
// bytes) and b (5) and the archive has a (3) and c (1), the error is the missing b; the extra c is
// not reached.
Result<void> check(const QString& folder, const QString& zip, Layout layout)
{
    const auto entries = list(zip);
    if (!entries)
        return std::unexpected(entries.error());
    const QString top = PathText::lastComponent(folder);
    std::map<QString, qint64> expected;
    for (const QFileInfo& info : plainFiles(folder))
        expected[entryName(top, layout, info.fileName())] = info.size();
    std::map<QString, qint64> found;
    for (const Entry& entry : *entries) {
        // The folder's own entry has no counterpart among the plain files and would otherwise be
        // reported as an extra.
        if (layout == Layout::underFolderName && entry.name == top + u'/')
            continue;
        // emplace refuses a name already present, which exposes a duplicate that plain assignment
        // would hide.
        if (!found.emplace(entry.name, entry.bytes).second)
            return fail(QStringLiteral("the archive holds %1 twice").arg(entry.name));
    }
    for (const auto& [name, bytes] : expected) {
        const auto it = found.find(name);
        if (it == found.end())
            return fail(QStringLiteral("the archive lacks %1").arg(name));
        if (it->second != bytes)
            return fail(QStringLiteral("%1 holds %2 bytes in the archive, %3 on disk").arg(name).arg(it->second).arg(bytes));
    }
    // By now each expected name was found with its size, so extras are all that can remain.
    for (const auto& [name, bytes] : found)
        if (!expected.count(name))
            return fail(QStringLiteral("the archive holds %1, which is not in the folder").arg(name));
    return {};
}

} // namespace tolvane::ZipFolder
