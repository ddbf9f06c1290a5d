#include "app/deck/SpeedSightings.h"

namespace tolvane::app::deck {

std::optional<QString> sightingLine(const QString& who, const QString& name, qint64 mbs,
                                    const std::vector<FileLedger::Sighting>& earlier, const QLocale& locale,
                                    const QTimeZone& zone)
{
    // The first sighting of a device has nothing to compare with.
    if (earlier.empty())
        return std::nullopt;
    const FileLedger::Sighting& last = earlier.back();
    const QString when = locale.toString(last.at.toTimeZone(zone), QStringLiteral("MMM d")).toUpper();
    return QStringLiteral("SIGHTING · ") + who + QStringLiteral(" · ") + name.toUpper() + QStringLiteral(" · SEEN ")
           + QString::number(qint64(earlier.size()) + 1) + QStringLiteral("× · LAST ") + when + u' '
           + QString::number(last.mbs) + QStringLiteral(" MB/S · NOW ") + QString::number(mbs);
}

void noteSighting(FileLedger& ledger, Journal& journal, const QString& key, const QString& who, const QString& name,
                  qint64 mbs, const QString& machine, const QDateTime& now)
{
    const std::vector<FileLedger::Sighting> earlier = ledger.sightings(key);
    // A refused or failed store journals its own line; the comparison still stands.
    ledger.recordSighting(key, mbs, now, who, name, machine);
    if (const auto line = sightingLine(who, name, mbs, earlier))
        journal.line(*line);
}

} // namespace tolvane::app::deck
