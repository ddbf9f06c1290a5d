/*
 * Turns a source card and its file groups into plain values for the well's list: preview lists,
 * new names, header texts and drawn rows. dropGroupsOf makes the groups, OpenItems decides which
 * of them are open, and dropRows walks them in order, taking an open group's files through
 * DropSortMemo. The two classes hold the state that lasts between calls; the free functions work
 * from their arguments, apart from the locale and, in dropGroupsOf, the file system.
 */
#include "app/well/DropList.h"

#include "papers/SizeText.h"

#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <algorithm>

namespace tolvane::app::well {

namespace {
QString fileOf(const MediaClip& clip)
{
    if (!clip.sourceURL)
        return {};
    // A file URL becomes a local path; a plain path such as /a/b.mov has no scheme, so QUrl does
    // not count it as local and the text is used as it stands.
    const QUrl url(*clip.sourceURL);
    return url.isLocalFile() ? url.toLocalFile() : *clip.sourceURL;
}
} // namespace

DropListData dropListData(const SourceCard& card, const QSet<QUuid>& selectedIDs)
{
    DropListData out;
    std::vector<const MediaClip*> all;
    for (const auto* list : {&card.clips, &card.audioClips, &card.imageClips})
        for (const auto& c : *list)
            all.push_back(&c);
    QStringList selectedFiles;
    const MediaClip* firstSelected = nullptr;
    for (const MediaClip* c : all) {
        const QString path = fileOf(*c);
        const bool selected = selectedIDs.contains(c->id);
        // Noted before the path test, so a selected clip without a file can still be the first;
        // the index then falls to 0.
        if (selected && !firstSelected)
            firstSelected = c;
        if (path.isEmpty())
            continue;
        if (!out.clipByPath.contains(path))
            out.clipByPath.insert(path, *c);
        out.allFiles << path;
        if (selected)
            selectedFiles << path;
    }
    // Counted by files, not clips: with two clips selected and only one having a path, all files
    // are shown and the index comes from the first selected clip.
    if (selectedFiles.size() >= 2) {
        out.previewFiles = selectedFiles;
        out.previewIndex = 0;
        return out;
    }
    out.previewFiles = out.allFiles;
    if (firstSelected) {
        const QString path = fileOf(*firstSelected);
        const int at = path.isEmpty() ? -1 : int(out.allFiles.indexOf(path));
        out.previewIndex = std::max(at, 0);
    }
    return out;
}

std::optional<QString> newNameForPath(const QString& path, const QHash<QString, MediaClip>& clipByPath,
                                      const DropNaming& naming)
{
    if (!naming.renameOn || clipByPath.isEmpty())
        return std::nullopt;
    const auto it = clipByPath.constFind(path);
    if (it == clipByPath.cend())
        return std::nullopt;
    const MediaClip& clip = *it;
    if (const auto p = naming.plannedNames.constFind(clip.id); p != naming.plannedNames.cend())
        return *p;
    if (const auto p = naming.previewNames.constFind(clip.id); p != naming.previewNames.cend())
        return *p;
    // A clip without a shot number, or naming without a clipFileName function, gives none; calling
    // an empty std::function would throw.
    if (const auto n = naming.shotNumbers.constFind(clip.id); n != naming.shotNumbers.cend() && naming.clipFileName)
        return naming.clipFileName(clip, *n);
    return std::nullopt;
}

// Order and direction are in the key, so going back to an earlier sort finds its entry again.
// Folder A001 with 12 files, by size, descending, ends in |A001|size|false|12.
QString DropSortMemo::key(const QUuid& sourceId, const DropGroup& group, SortKey key, bool ascending)
{
    return sourceId.toString(QUuid::WithoutBraces) + QLatin1Char('|') + group.id + QLatin1Char('|')
           + (key == SortKey::name ? QStringLiteral("name") : QStringLiteral("size")) + QLatin1Char('|')
           + (ascending ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('|')
           + QString::number(group.files.size());
}

// The reference points into the memo or into group.files. Copy what is needed before the next
// call: one that finds the memo overfull empties it, and earlier references into it dangle.
const std::vector<DropFile>& DropSortMemo::sortedGroupFiles(const QUuid& sourceId, const DropGroup& group,
                                                            const ClipSorter* sorter)
{
    if (!sorter)
        return group.files;
    const QString k = key(sourceId, group, sorter->key(), sorter->ascending());
    if (const auto it = sorted_.find(k); it != sorted_.end())
        return it->second;
    std::vector<DropFile> files = group.files;
    const bool up = sorter->ascending();
    // Both comparisons are strict and the sort is stable, so files of equal size or name keep
    // their dropped order in either direction.
    if (sorter->key() == SortKey::size)
        std::stable_sort(files.begin(), files.end(),
                         [up](const DropFile& a, const DropFile& b) { return up ? a.bytes < b.bytes : a.bytes > b.bytes; });
    else
        std::stable_sort(files.begin(), files.end(), [up](const DropFile& a, const DropFile& b) {
            const int c = naturalCompare(a.inner, b.inner);
            return up ? c < 0 : c > 0;
        });
    // Bounded by emptying it whole: a memo this full belongs to old drops.
    if (sorted_.size() > size_t(maxEntries))
        sorted_.clear();
    return sorted_.emplace(k, std::move(files)).first->second;
}

void OpenItems::sourceChanged(const QStringList& ids, bool renameOn)
{
    open_.clear();
    if (renameOn)
        for (const auto& id : ids)
            open_.insert(id);
}

// Only adds, so items already open stay open, unlike sourceChanged, which starts from an empty
// set.
void OpenItems::appeared(const QStringList& ids, bool renameOn)
{
    if (renameOn)
        for (const auto& id : ids)
            open_.insert(id);
}

void OpenItems::itemsChanged(const QStringList& ids, bool renameOn)
{
    appeared(ids, renameOn);
}

void OpenItems::renamingSwitched(const QStringList& ids, bool renameOn)
{
    if (renameOn)
        for (const auto& id : ids)
            open_.insert(id);
    else
        open_.clear();
}

void OpenItems::toggle(const QString& id)
{
    // remove answers true when the id was open, so this one call both tests and closes.
    if (!open_.remove(id))
        open_.insert(id);
}

ItemHeader itemHeader(const DropGroup& group, bool isOpen, const QSet<QString>& verifiedPaths,
                      const QSet<QString>& flaggedPaths, bool activeHighlight)
{
    ItemHeader h;
    const qint64 count = qint64(group.files.size());
    // Without marks the loop is skipped and both counts stay 0; an empty group skips it too, so it
    // never counts as all verified.
    if ((!verifiedPaths.isEmpty() || !flaggedPaths.isEmpty()) && count > 0) {
        for (const auto& f : group.files) {
            // Flagged wins: a file both verified and flagged is flagged.
            if (flaggedPaths.contains(f.resolved))
                ++h.flagged;
            else if (verifiedPaths.contains(f.resolved))
                ++h.verified;
        }
        h.progressShown = h.verified > 0 || h.flagged > 0 || activeHighlight;
        // A flagged file is not counted in verified, so one flag is enough to deny this. Of 12
        // files with 3 verified, one of them also flagged, the row reads "2 of 12 verified · 1
        // flagged".
        h.allVerified = h.verified == count;
    } else {
        h.progressShown = activeHighlight;
    }
    h.title = group.isLoose ? group.looseTitle() : group.id;
    h.titleInk = h.allVerified ? HeaderInk::verifiedGreen : HeaderInk::secondary;
    if (h.progressShown && count > 0) {
        if (h.allVerified) {
            h.second = QStringLiteral("all verified");
            h.secondInk = HeaderInk::verifiedGreen;
        } else {
            const QLocale locale;
            h.second = locale.toString(h.verified) + QStringLiteral(" of ") + locale.toString(count)
                       + QStringLiteral(" verified");
            if (h.flagged > 0)
                h.flaggedPart = QStringLiteral(" · ") + locale.toString(h.flagged) + QStringLiteral(" flagged");
        }
    } else {
        h.second = group.summary();
    }
    h.size = SizeText::text(group.totalBytes());
    h.help = isOpen ? QStringLiteral("Click to close") : QStringLiteral("Click to list this item's files");
    return h;
}

QString moreFilesLine(qint64 fileCount)
{
    if (fileCount <= maxListedFiles)
        return {};
    return QStringLiteral("+ ") + QLocale().toString(fileCount - maxListedFiles)
           + QStringLiteral(" more files — all loaded, just not listed");
}

QString flaggedDropBanner(qint64 flaggedCount, bool reportFiled)
{
    return QLocale().toString(flaggedCount)
           + (reportFiled ? QStringLiteral(" FLAGGED — DETAILS IN THE SAVED REPORT") : QStringLiteral(" FLAGGED"));
}

std::vector<DropRow> dropRows(const QUuid& sourceId, const std::vector<DropGroup>& groups, const OpenItems& open,
                              DropSortMemo& memo, const ClipSorter* sorter)
{
    std::vector<DropRow> rows;
    for (size_t g = 0; g < groups.size(); ++g) {
        const DropGroup& group = groups[g];
        rows.push_back({DropRow::Kind::header, int(g), int(g), {}, {}});
        if (!open.isOpen(group.id))
            continue;
        // The rows copy the listed files, so a later group's lookup may empty the memo without
        // harming them.
        const auto& files = memo.sortedGroupFiles(sourceId, group, sorter);
        const size_t listed = std::min(files.size(), size_t(maxListedFiles));
        for (size_t i = 0; i < listed; ++i)
            rows.push_back({DropRow::Kind::file, int(g), int(i), files[i], {}});
        if (const QString more = moreFilesLine(qint64(files.size())); !more.isEmpty())
            rows.push_back({DropRow::Kind::more, int(g), 0, {}, more});
    }
    return rows;
}

std::vector<DropGroup> dropGroupsOf(const SourceCard& card)
{
    if (!card.sourceFiles)
        return {};
    QHash<QString, qint64> sizes;
    for (const auto& w : card.walked)
        sizes.insert(w.url, w.size);
    std::vector<DropGroups::Input> inputs;
    inputs.reserve(size_t(card.sourceFiles->size()));
    for (const QString& path : *card.sourceFiles) {
        const QFileInfo info(path);
        // Qt gives an empty canonical path for a file that does not exist; the path as dropped
        // then stands in, and the size falls to 0 unless the walk had one.
        const QString canonical = info.canonicalFilePath();
        // -1 marks a path the walk did not list, since 0 is a real size; a hit needs the walked
        // url to match the path's text exactly.
        const qint64 walkedSize = sizes.value(path, -1);
        inputs.push_back({path, canonical.isEmpty() ? path : canonical,
                          walkedSize >= 0 ? walkedSize : (info.exists() ? info.size() : 0)});
    }
    return DropGroups::group(inputs, card.sourceRels, card.emptyFolderRels);
}

} // namespace tolvane::app::well
