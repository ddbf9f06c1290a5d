/*
 * Turns a status into the short text shown to the user, choosing by kind and filling in the word,
 * time or count that the kind uses.
 */
#include "sync/MemoraSyncStatus.h"

#include <QLocale>

namespace tolvane {

QString MemoraSyncStatus::text() const
{
    switch (kind) {
    case Kind::unavailable: return word;
    case Kind::synced: {
        static const QLocale posix(QLocale::English, QLocale::UnitedStates);
        // The locale is fixed, so the time reads the same under any system language: 14:05 local
        // time gives "2:05 PM".
        return QStringLiteral("Synced \u2713 ") + posix.toString(at.toLocalTime().time(), QStringLiteral("h:mm AP"));
    }
    case Kind::off: return QStringLiteral("Local only");
    case Kind::noFolder: return QStringLiteral("Choose a sync folder \u203a");
    case Kind::syncing: return QStringLiteral("Syncing\u2026");
    case Kind::notInThisBuild: return QStringLiteral("Not in this build");
    // Short enough for the status line beside the switch.
    case Kind::needKey:
        return keyMismatch ? QStringLiteral("Not this folder's key \u203a") : QStringLiteral("Enter the key phrase \u203a");
    case Kind::incomplete:
        // With a count of 3 this reads "3 refused · key phrase ›" when the key is the cause, and
        // "3 missing · will retry" otherwise.
        return keyMismatch ? QStringLiteral("%1 refused \u00b7 key phrase \u203a").arg(count)
                           : QStringLiteral("%1 missing \u00b7 will retry").arg(count);
    case Kind::passedOver:
        return QStringLiteral("%1 %2 skipped \u00b7 see the journal")
            .arg(count)
            .arg(count == 1 ? QStringLiteral("computer") : QStringLiteral("computers"));
    }
    return {};
}

} // namespace tolvane
