/*
 * Answers yes-or-no questions from the values passed in, keeping no state, and resolves folder
 * paths.
 */
#include "app/run/DeckRules.h"

#include "app/run/RunSession.h"
#include "app/seats/DeckSeats.h"

#include <QDir>
#include <QFileInfo>

namespace tolvane::app::DeckRules {

bool autoApplies(bool hasSource, bool cameraMedia)
{
    return !hasSource || cameraMedia;
}

bool runSafe(GoState state, bool resultPresent, bool resultClearsCard)
{
    // Error wins over the result: even one that clears the card reads unsafe here.
    if (state == GoState::error)
        return false;
    return !resultPresent || resultClearsCard;
}

bool startsFresh(const DeckSeats& seats, const RunSession& run)
{
    return seats.startsFresh(bool(run.result.get()), run.job().has_value(), run.jobCardID.get());
}

QString resolvedPath(const QString& path)
{
    // Qt gives an empty string for a path that does not exist.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace tolvane::app::DeckRules
