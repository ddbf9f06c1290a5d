#pragma once
#include "app/well/WellListing.h"
#include "foundation/MediaClip.h"
#include "foundation/SourceCard.h"
#include "scan/DropGroups.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// The source well's list of dropped items as plain values: one item per
// dropped folder and one for the loose files, each a header row that opens
// and closes, its files listed (at most 1000) in the list's order, their
// marks by resolved path, their delivered names, and the banner over a drop
// with flagged files. The well painter draws its answers.
namespace tolvane::app::well {

// The well's lists of a dropped source, gathered on every change.
struct DropListData {
    QHash<QString, MediaClip> clipByPath; // a clip's source path -> the clip (the first listed keeps a shared path)
    QStringList allFiles;                 // every clip's file, video then sound then stills
    QStringList previewFiles;             // the selected files when two or more, else all files
    int previewIndex = 0;
};
DropListData dropListData(const SourceCard& card, const QSet<QUuid>& selectedIDs);

// What naming knows about the source's clips, for the RENAMED column.
struct DropNaming {
    bool renameOn = false;
    QHash<QUuid, QString> plannedNames;  // the run's own plan, when there is one
    QHash<QUuid, QString> previewNames;  // sound files' names before a run
    QHash<QUuid, qint64> shotNumbers;
    // The delivered name of a clip for a shot number; none without naming.
    std::function<QString(const MediaClip&, qint64)> clipFileName;
};

// The RENAMED name of a dropped file: none unless renaming is on and the file
// belongs to a clip; the planned name first, then the preview name, then the
// name for the clip's shot number.
std::optional<QString> newNameForPath(const QString& path, const QHash<QString, MediaClip>& clipByPath,
                                      const DropNaming& naming);

// The sorted files of a group, remembered per source, group, order and count.
// The source's identity is part of the key: another drop of a folder with the
// same name and file count never shows the previous drop's files.
class DropSortMemo {
public:
    static constexpr int maxEntries = 64;
    // No sorter: the files as they were dropped, and the memo is left alone.
    const std::vector<DropFile>& sortedGroupFiles(const QUuid& sourceId, const DropGroup& group,
                                                  const ClipSorter* sorter);
    size_t size() const { return sorted_.size(); }
    static QString key(const QUuid& sourceId, const DropGroup& group, SortKey key, bool ascending);
private:
    std::map<QString, std::vector<DropFile>> sorted_;
};

// The open items. While renaming is on every item opens by itself (so a
// change of the items reopens one the user closed); switching renaming off
// closes them all; a click on a header row opens or closes its item.
class OpenItems {
public:
    void sourceChanged(const QStringList& ids, bool renameOn);
    void appeared(const QStringList& ids, bool renameOn);
    void itemsChanged(const QStringList& ids, bool renameOn);
    void renamingSwitched(const QStringList& ids, bool renameOn);
    void toggle(const QString& id);
    bool isOpen(const QString& id) const { return open_.contains(id); }
    const QSet<QString>& open() const { return open_; }
private:
    QSet<QString> open_;
};

enum class HeaderInk { verifiedGreen, secondary, dim };

// An item's header row.
struct ItemHeader {
    qint64 verified = 0;
    qint64 flagged = 0;
    bool allVerified = false;
    bool progressShown = false;
    QString title;          // the folder's name, or "12 loose files"
    HeaderInk titleInk = HeaderInk::secondary;
    QString second;         // "3 of 12 verified", "all verified" or the contents
    HeaderInk secondInk = HeaderInk::dim;
    QString flaggedPart;    // " · 2 flagged" in red; empty for none
    QString size;
    QString help;           // "Click to close" / "Click to list this item's files"
};
ItemHeader itemHeader(const DropGroup& group, bool isOpen, const QSet<QString>& verifiedPaths,
                      const QSet<QString>& flaggedPaths, bool activeHighlight);

inline constexpr int maxListedFiles = 1000;
// "+ 2,500 more files — all loaded, just not listed"; empty for 1000 or fewer.
QString moreFilesLine(qint64 fileCount);
// "3 FLAGGED — DETAILS IN THE SAVED REPORT" once the run's report is filed,
// else "3 FLAGGED".
QString flaggedDropBanner(qint64 flaggedCount, bool reportFiled);

// The list as drawn, top to bottom.
struct DropRow {
    enum class Kind { header, file, more } kind = Kind::header;
    int group = 0;      // index into the groups
    int position = 0;   // header: the item's position; file: its position in the item
    DropFile file;      // file rows
    QString moreLine;   // more rows
};
std::vector<DropRow> dropRows(const QUuid& sourceId, const std::vector<DropGroup>& groups, const OpenItems& open,
                              DropSortMemo& memo, const ClipSorter* sorter);

// The dropped items of a source made of dropped files, from its file list:
// one group per top folder, the loose files together, then the folders that
// held only empty folders. Resolves links, so call it away from the deck's
// thread for a large drop.
std::vector<DropGroup> dropGroupsOf(const SourceCard& card);

} // namespace tolvane::app::well
