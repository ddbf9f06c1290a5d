#include "planner/OffloadPlanner.h"

#include "copy/ManifestNames.h"
#include "foundation/PathText.h"
#include "planner/SourceWalk.h"

#include <QDateTime>
#include <QHash>
#include <QVarLengthArray>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

namespace tolvane::OffloadPlanner {

namespace {

struct Facts {
    bool regular = false;
    bool folder = false;
    qint64 size = 0;
    std::optional<QDateTime> modified;
};

// Links followed, as a file manager reads an item.
std::optional<Facts> factsOf(const QString& path)
{
    struct statx stx {};
    if (::statx(AT_FDCWD, PathText::native(path).constData(), AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE | STATX_MTIME,
                &stx)
        != 0)
        return std::nullopt;
    Facts facts;
    facts.regular = S_ISREG(stx.stx_mode);
    facts.folder = S_ISDIR(stx.stx_mode);
    facts.size = qint64(stx.stx_size);
    if (stx.stx_mask & STATX_MTIME)
        facts.modified = QDateTime::fromMSecsSinceEpoch(qint64(stx.stx_mtime.tv_sec) * 1000
                                                            + stx.stx_mtime.tv_nsec / 1000000,
                                                        Qt::UTC);
    return facts;
}

bool isOurPaper(const QString& name, const QString& rel)
{
    return name.startsWith(QStringLiteral("TP-")) || ManifestWriter::isManifestName(name)
        || name.endsWith(QStringLiteral(".tolv")) || name == QStringLiteral("Tolvane Receipt.txt")
        || rel.startsWith(QStringLiteral("Reports/")) || rel.startsWith(QStringLiteral("ascmhl/"));
}

bool datesAgree(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b)
{
    if (!a || !b)
        return true;
    return std::llabs(a->toMSecsSinceEpoch() - b->toMSecsSinceEpoch()) <= 2000;
}

} // namespace

bool matchesSource(const QString& url, qint64 size, const std::optional<QString>& source)
{
    const auto item = factsOf(url);
    if (!item || !item->regular || item->size != size)
        return false;
    if (!source)
        return true;
    const auto original = factsOf(*source);
    if (!original)
        return true;
    return datesAgree(item->modified, original->modified);
}

bool meetsOtherFiles(const CopyJob& job)
{
    // A big card lands in a few folders: a folder that is not there holds
    // none of its outputs, so it is looked at once rather than every output
    // in it.
    QHash<QString, bool> folderThere;
    // Outputs of one folder come together per drive: the last folder's
    // answer is read by comparing text in place, without a string or a
    // lookup per output. A run has a few drives, so they are found by
    // looking along a short list: a tree of them compared ids through the
    // library at every output.
    struct LastFolder {
        QUuid destinationID;
        QString folder;
        bool there = false;
    };
    QVarLengthArray<LastFolder, 4> lastFolders;
    const auto lastFolderOf = [&](const QUuid& destinationID) -> LastFolder& {
        for (LastFolder& last : lastFolders)
            if (last.destinationID == destinationID)
                return last;
        return lastFolders.emplace_back(LastFolder{destinationID, QString(), false});
    };
    for (const PlannedFile& file : job.files) {
        for (const auto& [destinationID, output] : file.outputs) {
            const qsizetype slash = output.lastIndexOf(u'/');
            // Only a plain "folder/name" is read in place; anything else
            // (trailing or doubled slashes, the root) takes the full rule.
            const bool plain = slash > 0 && slash + 1 < output.size() && output.at(slash - 1) != u'/';
            LastFolder& last = lastFolderOf(destinationID);
            bool there = false;
            if (plain && !last.folder.isNull() && QStringView(output).first(slash) == last.folder) {
                there = last.there;
            } else {
                const QString folder = PathText::deletingLastComponent(output);
                auto known = folderThere.find(folder);
                if (known == folderThere.end())
                    known = folderThere.insert(folder, factsOf(folder).has_value());
                there = *known;
                last.folder = folder;
                last.there = there;
            }
            if (!there)
                continue;
            const auto item = factsOf(output);
            if (!item)
                continue;
            // An empty file where a real one belongs is an unfinished copy of
            // an earlier run; the engine sets it aside itself.
            if (item->regular && item->size == 0 && file.sizeBytes > 0)
                continue;
            // The same file needs more than the same size: cameras restart
            // their numbering and cut spanned clips into equal chunks, so
            // another card's clip often has our name and our size.
            if (matchesSource(output, file.sizeBytes, file.sourceURL))
                continue;
            return true;
        }
    }
    return false;
}

bool folderHoldsOnly(const QString& folder, const ExpectedFiles& expected, qint64 cap)
{
    const auto facts = factsOf(folder);
    if (!facts || !facts->folder)
        return true;
    const SourceWalk::RelativeNamer relOf(folder);
    // Our own files may be many; beyond them the listing is bounded, and a
    // folder that does not end within the bound is not taken on trust.
    const qint64 limit = cap + qint64(expected.size());
    qint64 count = 0;
    bool foreign = false;
    bool tooLarge = false;

    SourceWalk::Visitor visitor;
    const auto counted = [&]() {
        if (foreign || tooLarge)
            return false;
        if (++count > limit) {
            tooLarge = true;
            return false;
        }
        return true;
    };
    visitor.folder = [&](const SourceWalk::Item& item) {
        if (PathText::lastComponent(item.path).startsWith(u'.'))
            return false;
        return counted();
    };
    visitor.file = [&](const SourceWalk::Item& item) {
        const QString name = PathText::lastComponent(item.path);
        if (name.startsWith(u'.') || !counted())
            return;
        const QString rel = relOf.rel(item.path);
        if (isOurPaper(name, rel))
            return;
        const auto found = expected.constFind(normalized(rel));
        if (found == expected.constEnd() || !matchesSource(item.path, found->size, found->source))
            foreign = true;
    };
    // A file whose name is not valid text cannot be one of ours.
    visitor.unreadableItem = [&](const QString& path, int code) {
        if (code == EILSEQ && !PathText::lastComponent(path).startsWith(u'.'))
            foreign = true;
    };
    SourceWalk::walk(folder, visitor);
    return !foreign && !tooLarge;
}

std::optional<QString> deliveryFolder(const CopyJob& job, const QUuid& destinationID)
{
    const auto rootFound = job.papersRoot.find(destinationID);
    if (rootFound == job.papersRoot.end())
        return std::nullopt;
    const QString root = rootFound->second;
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    // A mirror keeps the whole tree in one folder below the papers root; an
    // organized plan spreads over role folders there, or a drop keeps its
    // top-level items there.
    std::optional<QString> common;
    bool shared = true;
    for (const PlannedFile& file : job.files) {
        const auto output = file.outputs.find(destinationID);
        if (output == file.outputs.end())
            continue;
        if (!output->second.startsWith(prefix)) {
            shared = false;
            break;
        }
        const QString below = output->second.mid(prefix.size());
        const qsizetype slash = below.indexOf(u'/');
        if (slash <= 0) {
            shared = false;
            break;
        }
        const QString first = below.left(slash);
        if (common && *common != first) {
            shared = false;
            break;
        }
        common = first;
    }
    if (shared && common)
        return prefix + *common;
    return root;
}

bool foldersHoldOnlyPlan(const CopyJob& job, const BesideFiles& beside)
{
    if (job.files.empty())
        return true;
    for (const EngineDestination& destination : job.destinations) {
        const auto folder = deliveryFolder(job, destination.id);
        if (!folder)
            continue;
        const QString prefix = *folder + u'/';
        ExpectedFiles expected;
        for (const PlannedFile& file : job.files) {
            const auto output = file.outputs.find(destination.id);
            if (output == file.outputs.end() || !output->second.startsWith(prefix))
                continue;
            expected.insert(normalized(output->second.mid(prefix.size())), {file.sizeBytes, file.sourceURL});
            if (!beside)
                continue;
            const QString folderHere = PathText::deletingLastComponent(output->second);
            for (const BesideFile& other : beside(file)) {
                const QString at = PathText::appending(folderHere, other.name);
                if (at.startsWith(prefix))
                    expected.insert(normalized(at.mid(prefix.size())), {other.size, std::nullopt});
            }
        }
        if (!folderHoldsOnly(*folder, expected))
            return false;
    }
    return true;
}

} // namespace tolvane::OffloadPlanner
