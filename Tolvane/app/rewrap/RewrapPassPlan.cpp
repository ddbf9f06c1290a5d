#include "app/rewrap/RewrapPassPlan.h"

#include "foundation/PathText.h"

namespace tolvane::app::RewrapPaths {

QString resolved(const QString& path)
{
    return PathText::resolvingSymlinks(path);
}

QString movieStem(const PlannedFile& firstPart)
{
    return PathText::deletingExtension(PathText::lastComponent(firstPart.savedAs));
}

QString movieName(const PlannedFile& firstPart)
{
    return movieStem(firstPart) + QStringLiteral(".mov");
}

} // namespace tolvane::app::RewrapPaths
