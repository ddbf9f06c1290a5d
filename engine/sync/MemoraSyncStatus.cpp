#include "sync/MemoraSyncStatus.h"

#include <QLocale>

namespace tolvane {

QString MemoraSyncStatus::text() const
{
    switch (kind) {
    case Kind::unavailable: return word;
    case Kind::synced: {
        static const QLocale posix(QLocale::English, QLocale::UnitedStates);
        return QStringLiteral("Synced \u2713 ") + posix.toString(at.toLocalTime().time(), QStringLiteral("h:mm AP"));
    }
    case Kind::off: return QStringLiteral("Local only");
    case Kind::noFolder: return QStringLiteral("Choose a sync folder \u203a");
    case Kind::syncing: return QStringLiteral("Syncing\u2026");
    case Kind::notInThisBuild: return QStringLiteral("Not in this build");
    case Kind::needKey:
        return keyMismatch ? QStringLiteral("Not this folder's key \u00b7 enter the key phrase \u203a")
                           : QStringLiteral("Enter the key phrase \u203a");
    case Kind::incomplete:
        return (count == 1 ? QStringLiteral("1 record") : QStringLiteral("%1 records").arg(count))
               + (keyMismatch ? QStringLiteral(" did not open \u00b7 check the key phrase \u203a")
                              : QStringLiteral(" did not arrive \u00b7 will retry"));
    }
    return {};
}

} // namespace tolvane
