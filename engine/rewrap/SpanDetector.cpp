/*
 * Groups a flat list of paths into clips in passes: GoPro chapters, Canon MXF pieces, AVCHD stream
 * folders, then whatever is left as one-file clips. The passes share one set of claimed paths, so
 * their order matters: a file joined by one pass is skipped by those after it. For an AVCHD folder
 * the playlists beside it decide the takes, and file sizes are consulted only when the playlists
 * give none. Reading and parsing helpers answer nullopt on trouble, which the callers treat as a
 * reason to fall back or move on, so no failure leaves the grouping.
 */
#include "rewrap/SpanDetector.h"

#include "foundation/FolderListing.h"
#include "foundation/PathText.h"
#include "foundation/TextRules.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::SpanDetector {
namespace {

QString baseName(const QString& path) { return PathText::deletingExtension(PathText::lastComponent(path)); }
QString lowerExt(const QString& path) { return PathText::extension(path).toLower(); }
// The path is upper-cased but the fragment is not, so callers must pass the fragment in capitals.
bool pathHas(const QString& path, const char* fragment)
{
    return TextRules::upper(path).contains(QLatin1String(fragment));
}
bool finderNameLess(const QString& a, const QString& b)
{
    return TextRules::finderLess(PathText::lastComponent(a), PathText::lastComponent(b));
}

// Follows symbolic links, unlike readSmallFile, so a linked stream file reports its target's size.
std::optional<qint64> regularFileSize(const QString& path)
{
    struct stat st {};
    if (::stat(PathText::native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

// A small file read whole: regular files only, links not followed and FIFOs
// never waited on, at most `cap` bytes (a larger file gives none).
std::optional<QByteArray> readSmallFile(const QString& path, qint64 cap)
{
    // O_NONBLOCK lets the open of a FIFO return at once; the type check then runs on the open
    // descriptor, so the file checked is the file read.
    const int fd = ::open(PathText::native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> result;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= cap) {
        QByteArray bytes;
        bytes.resize(qsizetype(st.st_size));
        qint64 got = 0;
        bool failed = false;
        while (got < qint64(st.st_size)) {
            const ssize_t n = ::pread(fd, bytes.data() + got, size_t(st.st_size - got), got);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means the file shrank after fstat: the bytes read so far are kept and the
            // buffer is cut to them. A read error discards everything.
            if (n <= 0) {
                failed = n < 0;
                break;
            }
            got += n;
        }
        if (!failed) {
            bytes.truncate(qsizetype(got));
            result = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

// No bounds check here or in be16: the caller must have made sure that the bytes from `at` on
// exist.
quint32 be32(const QByteArray& b, qint64 at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}
quint32 be16(const QByteArray& b, qint64 at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
    return (quint32(p[0]) << 8) | quint32(p[1]);
}

LogicalClip makeClip(QString name, QStringList parts, SpanFormat format, bool review)
{
    LogicalClip clip;
    clip.name = std::move(name);
    clip.parts = std::move(parts);
    clip.format = format;
    clip.needsReview = review;
    return clip;
}

// Accepts names such as GH010123.mp4: G, then H or X, two chapter digits, four file-number digits.
// The extension may be in either case, the letters must be capitals.
bool isGoProChapter(const QString& path)
{
    if (lowerExt(path) != QLatin1String("mp4"))
        return false;
    const QString base = baseName(path);
    if (base.size() != 8 || base[0] != QLatin1Char('G') || (base[1] != QLatin1Char('H') && base[1] != QLatin1Char('X')))
        return false;
    for (int i = 2; i < 8; ++i)
        if (!base[i].isNumber())
            return false;
    return true;
}

// The name without its two closing digits, so AB012301 and AB012302 both give AB0123. Names under
// six characters, or without two leading letters, give none.
std::optional<QString> canonKey(const QString& base)
{
    if (base.size() < 6)
        return std::nullopt;
    if (!base[base.size() - 1].isNumber() || !base[base.size() - 2].isNumber())
        return std::nullopt;
    if (!base[0].isLetter() || !base[1].isLetter())
        return std::nullopt;
    return base.chopped(2);
}

} // namespace

std::optional<std::vector<PlayItem>> parsePlaylist(const QByteArray& bytes)
{
    const qint64 size = bytes.size();
    // More than 16 bytes guarantees that the four-byte offset at position 8 can be read.
    if (size <= 16 || !bytes.startsWith("MPLS"))
        return std::nullopt;
    // Held in 64 bits, so that adding to an offset near the 32-bit limit cannot wrap past the size
    // checks.
    const qint64 p = be32(bytes, 8);
    if (p + 8 > size)
        return std::nullopt;
    const quint32 count = be16(bytes, p + 6);
    if (count < 1 || count > 999)
        return std::nullopt;
    std::vector<PlayItem> items;
    // The items follow a ten-byte header: four bytes of length, two reserved, two for the item
    // count and two for the sub-path count.
    qint64 cursor = p + 10;
    for (quint32 i = 0; i < count; ++i) {
        if (cursor + 2 > size)
            return std::nullopt;
        const qint64 length = be16(bytes, cursor);
        // The length leaves out its own two bytes, hence the + 2 when the cursor advances: an item
        // at 68 with length 80 puts the next at 150. The minimum also keeps the cursor moving past
        // the fields read here, the last of which is at offset 12.
        if (length <= 12 || cursor + 13 > size)
            return std::nullopt;
        QString name;
        for (int k = 0; k < 5; ++k) {
            const auto c = static_cast<unsigned char>(bytes[qsizetype(cursor + 2 + k)]);
            if (c >= 0x80)
                return std::nullopt;
            name.append(QLatin1Char(char(c)));
        }
        // Only the low four bits hold the connection condition; a byte of 0x16 gives 6.
        items.push_back({name, int(static_cast<unsigned char>(bytes[qsizetype(cursor + 12)]) & 0x0F)});
        cursor += length + 2;
    }
    return items;
}

std::optional<std::vector<PlayItem>> readPlaylist(const QString& path)
{
    auto bytes = readSmallFile(path, playlistMaxBytes);
    if (!bytes)
        return std::nullopt;
    return parsePlaylist(*bytes);
}

std::optional<std::vector<QStringList>> playlistTakes(const QStringList& streamFiles)
{
    if (streamFiles.isEmpty())
        return std::nullopt;
    // The first file stands for all of them, so the list must come from a single folder, as
    // detect's grouping ensures.
    const QString streamFolder = PathText::deletingLastComponent(streamFiles.first());
    if (TextRules::upper(PathText::lastComponent(streamFolder)) != QLatin1String("STREAM"))
        return std::nullopt;
    const QString playlistFolder = PathText::appending(PathText::deletingLastComponent(streamFolder), QStringLiteral("PLAYLIST"));
    auto names = FolderListing::names(playlistFolder);
    if (!names)
        return std::nullopt;
    QStringList playlists;
    for (const QString& name : *names) {
        const QString ext = lowerExt(name);
        if (ext == QLatin1String("mpl") || ext == QLatin1String("mpls"))
            playlists << name;
    }
    if (playlists.isEmpty())
        return std::nullopt;
    // The order decides conflicts: a stream file named by several playlists goes to the first one
    // that lists it.
    std::stable_sort(playlists.begin(), playlists.end(), TextRules::finderLess);

    QHash<QString, QString> index;
    // Keyed by upper-cased base name to match playlist names whatever the case. If two files share
    // a base name, the later one takes the entry and the earlier becomes a take of its own below.
    for (const QString& file : streamFiles)
        index.insert(TextRules::upper(baseName(file)), file);

    std::vector<QStringList> takes;
    QSet<QString> used;
    for (const QString& name : playlists) {
        auto items = readPlaylist(PathText::appending(playlistFolder, name));
        if (!items)
            continue;
        QStringList current;
        for (const PlayItem& item : *items) {
            auto it = index.constFind(TextRules::upper(item.clipName));
            if (it == index.constEnd() || used.contains(*it))
                continue;
            // Any condition but 6 closes the open take. Items 00000 (1), 00001 (6), 00002 (1) give
            // the takes 00000+00001 and 00002. The first usable item of a playlist starts a take
            // whatever its condition.
            if (item.connection != 6 && !current.isEmpty()) {
                takes.push_back(current);
                current.clear();
            }
            current << *it;
            used.insert(*it);
        }
        if (!current.isEmpty())
            takes.push_back(current);
    }
    if (takes.empty())
        return std::nullopt;
    // Files that no playlist names still come back, each alone; detect relies on this, as it does
    // not run the size chain once it has takes.
    for (const QString& file : streamFiles)
        if (!used.contains(file))
            takes.push_back({file});
    return takes;
}

// Repeats the name and folder tests that detect applies in its joining passes; a change to one
// must be made in the other.
bool mayBeSpanned(const QString& file)
{
    if (isGoProChapter(file))
        return true;
    const QString ext = lowerExt(file);
    if (ext == QLatin1String("mxf"))
        return pathHas(file, "/CONTENTS/CLIPS");
    return (ext == QLatin1String("mts") || ext == QLatin1String("m2ts")) && pathHas(file, "/BDMV/STREAM/");
}

std::vector<LogicalClip> detect(const QStringList& files)
{
    std::vector<LogicalClip> clips;
    QSet<QString> claimed;

    // GoPro chapters: same folder, encoding letter and file number.
    std::map<QString, QStringList> chapters;
    for (const QString& file : files)
        if (isGoProChapter(file)) {
            const QString base = baseName(file);
            // GH010123 and GH020123 in one folder share the key ending in |H0123, while GX010123
            // gets another because its letter differs.
            chapters[PathText::deletingLastComponent(file) + QLatin1Char('|') + base[1] + base.mid(4, 4)] << file;
        }
    for (auto& [key, parts] : chapters) {
        // A lone chapter stays unclaimed and becomes a single clip in the last pass.
        if (parts.size() < 2)
            continue;
        std::stable_sort(parts.begin(), parts.end(), [](const QString& a, const QString& b) {
            bool okA = false, okB = false;
            int na = baseName(a).mid(2, 2).toInt(&okA, 10), nb = baseName(b).mid(2, 2).toInt(&okB, 10);
            // isNumber admits characters that toInt cannot convert; such chapters sort as 0.
            return (okA ? na : 0) < (okB ? nb : 0);
        });
        for (const QString& p : parts)
            claimed.insert(p);
        clips.push_back(makeClip(baseName(parts.first()), parts, SpanFormat::goPro, false));
    }

    // Canon XF pieces: grouped by name alone, wherever they lie under CONTENTS/CLIPS….
    std::map<QString, QStringList> canon;
    for (const QString& file : files) {
        if (claimed.contains(file) || lowerExt(file) != QLatin1String("mxf") || !pathHas(file, "/CONTENTS/CLIPS"))
            continue;
        if (auto key = canonKey(baseName(file)))
            canon[*key] << file;
    }
    for (auto& [key, parts] : canon) {
        // A lone piece is left to the last pass, which keeps the Canon label but uses the full
        // base name instead of the shortened key.
        if (parts.size() < 2)
            continue;
        std::stable_sort(parts.begin(), parts.end(), finderNameLess);
        for (const QString& p : parts)
            claimed.insert(p);
        clips.push_back(makeClip(key, parts, SpanFormat::canonXF, true));
    }

    // AVCHD streams, folder by folder: the playlists first, else the size chain.
    std::map<QString, QStringList> streams;
    for (const QString& file : files) {
        const QString ext = lowerExt(file);
        if (claimed.contains(file) || (ext != QLatin1String("mts") && ext != QLatin1String("m2ts"))
            || !pathHas(file, "/BDMV/STREAM/"))
            continue;
        streams[PathText::deletingLastComponent(file)] << file;
    }
    for (auto& [folder, folderFiles] : streams) {
        // Name order is what makes neighbours in the list consecutive recordings for the size
        // chain below.
        std::stable_sort(folderFiles.begin(), folderFiles.end(), finderNameLess);
        if (auto takes = playlistTakes(folderFiles)) {
            for (const QStringList& take : *takes) {
                for (const QString& p : take)
                    claimed.insert(p);
                clips.push_back(makeClip(baseName(take.first()), take, SpanFormat::avchd, false));
            }
            continue;
        }
        QStringList chain;
        for (const QString& file : folderFiles) {
            chain << file;
            const auto size = regularFileSize(file);
            // The file is already in the chain when its size is tested, so the first one at or
            // below the limit ends the take and belongs to it. Sizes of 4.0, 4.0, 1.2 and 0.5 GB
            // give a take of three and a take of one. An unreadable size also ends the take.
            if (size && *size > avchdChainAbove)
                continue;
            for (const QString& p : chain)
                claimed.insert(p);
            clips.push_back(makeClip(baseName(chain.first()), chain, SpanFormat::avchd, true));
            chain.clear();
        }
        // Reached when the folder's last file is above the limit, so nothing closed its chain.
        if (!chain.isEmpty()) {
            for (const QString& p : chain)
                claimed.insert(p);
            clips.push_back(makeClip(baseName(chain.first()), chain, SpanFormat::avchd, true));
        }
    }

    // Everything else on its own, Sony XDCAM and lone Canon XF files labelled.
    for (const QString& file : files) {
        if (claimed.contains(file))
            continue;
        // Claiming here too means a leftover path listed twice yields one clip.
        claimed.insert(file);
        const bool mxf = lowerExt(file) == QLatin1String("mxf");
        if (mxf && pathHas(file, "/CONTENTS/CLIPS"))
            clips.push_back(makeClip(baseName(file), {file}, SpanFormat::canonXF, true));
        else if (mxf && pathHas(file, "/PRIVATE/XDROOT/CLIP/"))
            clips.push_back(makeClip(baseName(file), {file}, SpanFormat::sonyXDCAM, false));
        else
            clips.push_back(makeClip(baseName(file), {file}, SpanFormat::single, false));
    }

    // Being stable, the sort leaves clips with equal names in the order the passes produced them.
    std::stable_sort(clips.begin(), clips.end(),
                     [](const LogicalClip& a, const LogicalClip& b) { return TextRules::finderLess(a.name, b.name); });
    return clips;
}

} // namespace tolvane::SpanDetector
