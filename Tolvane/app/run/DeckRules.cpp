#include "app/run/DeckRules.h"

#include <QDir>
#include <QFileInfo>

namespace tolvane::app::DeckRules {

bool autoApplies(bool hasSource, bool cameraMedia)
{
    return !hasSource || cameraMedia;
}

bool runSafe(GoState state, bool resultPresent, bool resultClearsCard)
{
    if (state == GoState::error)
        return false;
    return !resultPresent || resultClearsCard;
}

QString resolvedPath(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace tolvane::app::DeckRules
