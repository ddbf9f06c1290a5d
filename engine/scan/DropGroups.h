#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace tolvane {

// One file of a drop group.
struct DropFile {
    QString path;     // as listed in the source's files
    QString resolved; // the same with symbolic links resolved
    QString inner;    // the path inside its group
    qint64 bytes = 0; // 0 when the size cannot be read

    bool operator==(const DropFile&) const = default;
};

// One dropped folder, all loose files together, or a dropped folder of
// empty folders only, as the source list shows it.
struct DropGroup {
    QString id;       // the top folder's name, or DropGroups::looseID()
    bool isLoose = false;
    std::vector<DropFile> files;
    qint64 folderCount = 0;
    qint64 emptyFolderCount = 0;

    // "3 files · 2 folders · 1 empty", "empty folder", or the loose files'
    // names; counts grouped the user's way.
    QString summary() const;
    // "1 loose file", "1,234 loose files".
    QString looseTitle() const;
    qint64 totalBytes() const;

    bool operator==(const DropGroup&) const = default;
};

namespace DropGroups {

// NUL followed by "loose": never the name of a real folder.
QString looseID();

struct Input {
    QString path;
    QString resolved;
    qint64 bytes = 0;
};

// Groups a drop's files by their top folder, in the order their first file
// comes, then the groups that hold only empty folders in Finder order.
std::vector<DropGroup> group(const std::vector<Input>& files, const std::map<QString, QString>& sourceRels,
                             const QStringList& emptyFolderRels);

} // namespace DropGroups

} // namespace tolvane
