#pragma once

#include "history/CardIndex.h"

#include <QByteArray>

#include <map>
#include <optional>
#include <vector>

// The JSON forms of the card index: the old card-index.json and
// open-runs.json files (dates in seconds since 2001-01-01), and the
// destination and drive texts kept with each visit. Decoders answer absent
// for anything malformed; nothing throws.
namespace tolvane::CardIndexJson {

// card-index.json: {"version": n, "cards": {key: card}}; the cards by key.
std::optional<std::map<QString, CardIndex::Card>> decodeStore(const QByteArray& bytes);
// open-runs.json: an array of open runs.
std::optional<std::vector<CardIndex::OpenRun>> decodeOpenRuns(const QByteArray& bytes);

// Compact arrays, "/" written "\/" as the older builds wrote it; "[]" when a
// value cannot be encoded.
QString destinationsText(const std::vector<QString>& destinations);
QString drivesText(const std::vector<CardIndex::DriveSeen>& drives);

// An empty list when the text is not an array of texts.
std::vector<QString> destinations(const QString& text);
// Absent when the text is not an array of drives.
std::optional<std::vector<CardIndex::DriveSeen>> drives(const QString& text);

} // namespace tolvane::CardIndexJson
