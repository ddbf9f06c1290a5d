/*
 * Sorts the files of a drop into the groups that the source list shows, and words their counts.
 * Grouping goes by the first component of each file's relative path: files without a folder share
 * one loose group, and empty folders add to the counts of their top folder or form a group of
 * their own. The files are handled before the empty folders, because an empty folder needs to know
 * whether its group already exists.
 */
#include "scan/DropGroups.h"

#include "foundation/PathText.h"
#include "foundation/TextRules.h"

#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace tolvane {
namespace {

// The plural text follows the number directly and so brings its own leading space. Zero takes the
// plural: "0 files".
QString counted(qint64 n, const char* one, const char* many)
{
    if (n == 1)
        return QString::fromUtf8(one);
    return QLocale().toString(n) + QString::fromUtf8(many);
}

// Adds each folder along a path: DCIM and 100GOPRO give "DCIM" and "DCIM/100GOPRO". The set counts
// a folder once however many files lie in it.
void addRuns(QSet<QString>& folders, const QStringList& pieces)
{
    QString run;
    for (const QString& piece : pieces) {
        run = run.isEmpty() ? piece : run + QLatin1Char('/') + piece;
        folders.insert(run);
    }
}

} // namespace

QString DropGroups::looseID() { return QString(QChar(0)) + QStringLiteral("loose"); }

QString DropGroup::looseTitle() const { return counted(qint64(files.size()), "1 loose file", " loose files"); }

qint64 DropGroup::totalBytes() const
{
    qint64 sum = 0;
    for (const auto& f : files)
        sum += f.bytes;
    return sum;
}

QString DropGroup::summary() const
{
    if (isLoose) {
        // Three loose files are still named one by one; four become "4 files".
        if (files.size() > 3)
            return QLocale().toString(qint64(files.size())) + QStringLiteral(" files");
        QStringList names;
        for (const auto& f : files)
            names.append(f.inner);
        return names.join(QStringLiteral(" · "));
    }
    // A top folder that is itself empty has no folders below it and ends here. One that holds an
    // empty subfolder reads "0 files · 1 folder · 1 empty".
    if (files.empty() && folderCount == 0)
        return QStringLiteral("empty folder");
    QStringList parts{counted(qint64(files.size()), "1 file", " files")};
    if (folderCount > 0)
        parts.append(counted(folderCount, "1 folder", " folders"));
    if (emptyFolderCount > 0)
        parts.append(QLocale().toString(emptyFolderCount) + QStringLiteral(" empty"));
    return parts.join(QStringLiteral(" · "));
}

std::vector<DropGroup> DropGroups::group(const std::vector<Input>& files, const std::map<QString, QString>& sourceRels,
                                         const QStringList& emptyFolderRels)
{
    QStringList order;
    QHash<QString, std::vector<DropFile>> filesOf;
    QHash<QString, QSet<QString>> foldersOf;
    QHash<QString, qint64> emptyOf;
    QSet<QString> emptyOnly;

    for (const auto& input : files) {
        auto relIt = sourceRels.find(input.path);
        // A file without a relative path is known by its bare name, which has no slash and so
        // lands in the loose group.
        const QString rel = relIt != sourceRels.end() ? relIt->second : PathText::lastComponent(input.path);
        QString id, inner;
        const qsizetype slash = rel.indexOf(QLatin1Char('/'));
        if (slash < 0) {
            id = looseID();
            inner = rel;
        } else {
            // "Trip/DCIM/a.mp4" gives the group "Trip" and the inner path "DCIM/a.mp4". With the
            // file name dropped, "DCIM" is left to count as a folder.
            id = rel.left(slash);
            inner = rel.mid(slash + 1);
            QStringList pieces = inner.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (!pieces.isEmpty())
                pieces.removeLast();
            addRuns(foldersOf[id], pieces);
        }
        // Has to be asked before filesOf[id] below, which creates the entry and would hide that
        // the group is new.
        if (!filesOf.contains(id))
            order.append(id);
        filesOf[id].push_back(DropFile{input.path, input.resolved, inner, input.bytes});
    }
    for (const QString& entry : emptyFolderRels) {
        const qsizetype slash = entry.indexOf(QLatin1Char('/'));
        const QString id = slash < 0 ? entry : entry.left(slash);
        emptyOf[id] += 1;
        if (slash >= 0)
            addRuns(foldersOf[id], entry.mid(slash + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts));
        if (!filesOf.contains(id))
            emptyOnly.insert(id);
    }
    QStringList emptyIDs(emptyOnly.begin(), emptyOnly.end());
    // A QSet has no dependable order, so the ids are sorted before they join the list.
    std::sort(emptyIDs.begin(), emptyIDs.end(), TextRules::finderLess);
    order.append(emptyIDs);

    std::vector<DropGroup> groups;
    for (const QString& id : order) {
        DropGroup g;
        g.id = id;
        g.isLoose = id == looseID();
        g.files = filesOf.value(id);
        g.folderCount = foldersOf.value(id).size();
        g.emptyFolderCount = emptyOf.value(id, 0);
        groups.push_back(std::move(g));
    }
    return groups;
}

} // namespace tolvane
