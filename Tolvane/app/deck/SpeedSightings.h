#pragma once
#include "app/base/Ports.h"
#include "history/FileLedger.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

// Every final speed result of a drive's write test or the card's read test
// is remembered as a sighting in the card history; a device seen before gets
// one journal line comparing the new speed with the last one.
namespace tolvane::app::deck {

// "SIGHTING · DRIVE · FIELD SSD 2 · SEEN 4× · LAST MAY 4 912 MB/S · NOW 898";
// none for a device never seen before. earlier is oldest first.
std::optional<QString> sightingLine(const QString& who, const QString& name, qint64 mbs,
                                    const std::vector<FileLedger::Sighting>& earlier,
                                    const QLocale& locale = QLocale(),
                                    const QTimeZone& zone = QTimeZone::systemTimeZone());

// Reads the key's earlier sightings, stores the new one, then journals the
// comparison. Blocks on the card history: run it away from the deck.
void noteSighting(FileLedger& ledger, Journal& journal, const QString& key, const QString& who, const QString& name,
                  qint64 mbs, const QString& machine, const QDateTime& now);

} // namespace tolvane::app::deck
