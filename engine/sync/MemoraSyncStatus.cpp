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
    }
    return {};
}

} // namespace tolvane
