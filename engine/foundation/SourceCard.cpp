/*
 * Derives the words and paths that describe a scanned source from the fields its scan filled in.
 * Nothing is cached: each call works from the current fields, so a changed field shows in the next
 * answer. The shape words convert both ways, and text that matches none of them yields no shape.
 * sourceRoots() is the one method here that follows links.
 */
#include "foundation/SourceCard.h"

#include "foundation/PathText.h"

#include <set>

namespace tolvane {

namespace SourceShapes {

QString raw(SourceShape shape)
{
    switch (shape) {
    case SourceShape::folder: return QStringLiteral("folder");
    case SourceShape::files: return QStringLiteral("files");
    // Leaves the switch for the shared return below, which also answers for a value outside the
    // enumeration.
    case SourceShape::card: break;
    }
    return QStringLiteral("card");
}

std::optional<SourceShape> fromRaw(const QString& text)
{
    if (text == u"card")
        return SourceShape::card;
    if (text == u"folder")
        return SourceShape::folder;
    if (text == u"files")
        return SourceShape::files;
    return std::nullopt;
}

} // namespace SourceShapes

SourceCard::SourceCard(QString name_, std::vector<MediaClip> clips_, SourceShape shape_)
    : name(std::move(name_)), clips(std::move(clips_)), shape(shape_)
{
}

double SourceCard::totalGB() const
{
    double total = 0;
    for (const MediaClip& clip : clips)
        total += clip.sizeGB;
    return total;
}

QString SourceCard::sourceWord() const
{
    if (isCameraMedia)
        return QStringLiteral("CARD");
    switch (shape) {
    case SourceShape::card: {
        // Sound counts as footage but not towards the limit. 4000 clips and 1000 stills make 5000
        // and give "CARD"; one other file more gives "DRIVE", while 6000 sound files alone give
        // "CARD". A volume with no footage is a "DRIVE".
        const bool footage = clipCount() + imageCount + audioCount > 0;
        return footage && wholeDriveCount() <= cardFileLimit ? QStringLiteral("CARD") : QStringLiteral("DRIVE");
    }
    case SourceShape::folder: return QStringLiteral("FOLDER");
    case SourceShape::files: return QStringLiteral("FILES");
    }
    return QStringLiteral("CARD");
}

QString SourceCard::folderName() const
{
    if (rootURL)
        return PathText::lastComponent(*rootURL);
    if (dropParentName && !dropParentName->isEmpty())
        return *dropParentName;
    if (sourceFiles && !sourceFiles->isEmpty())
        return PathText::lastComponent(PathText::deletingLastComponent(sourceFiles->first()));
    return name;
}

QStringList SourceCard::sourceRoots() const
{
    const auto resolved = [](const QString& path) { return PathText::standardized(PathText::resolvingSymlinks(path)); };
    if (rootURL)
        return {resolved(*rootURL)};

    std::set<QString> roots;
    for (const QString& file : sourceFiles.value_or(QStringList())) {
        // Kept apart from file, because sourceRels is keyed by the path as it was given.
        const QString standard = PathText::standardized(file);
        QString root = standard;
        // The dropped item a file came in with: its path minus the part below
        // that item. A relative path that no longer ends the file's path (the
        // item was renamed) leaves the file as its own root.
        if (const auto rel = sourceRels.find(file); rel != sourceRels.end() && !rel->second.isEmpty()) {
            // For "/a/Day1/x.mov" with "Day1/x.mov" below the drop, cutting that tail leaves "/a/"
            // and adding the first piece gives "/a/Day1". The slash put before the tail in the
            // test makes it match whole folder names only.
            const QStringList pieces = rel->second.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (!pieces.isEmpty() && standard.endsWith(QLatin1Char('/') + rel->second))
                root = standard.left(standard.size() - rel->second.size()) + pieces.first();
        }
        roots.insert(root);
    }

    // Links are followed after the first set has merged the files, so once per dropped item rather
    // than once per file. The second set merges items that lead to the same place and gives the
    // sorted order.
    std::set<QString> unique;
    for (const QString& root : roots)
        unique.insert(resolved(root));
    return QStringList(unique.begin(), unique.end());
}

} // namespace tolvane
