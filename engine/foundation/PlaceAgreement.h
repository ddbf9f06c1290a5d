#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Two small answers several parts of the engine share: whether two optional
// locations name the same place, and the moment before which a pending-paper
// record that never said whether papers are owed is read as owing them.
namespace tolvane {

// The one location both sides agree on: either side when the other is
// missing, the first as given when both standardise to the same path
// ("/Volumes/A/../A/x" and "/Volumes/A/x"), none when they differ. Lexical
// only: never touches the disk, so an ejected drive's path still compares.
std::optional<QString> agreedURL(const std::optional<QString>& first, const std::optional<QString>& second);

// 2026-10-24 00:00:00 UTC.
const QDateTime& papersOwedCutoff();

// How a record made at created reads when it does not say whether papers are
// owed: owing them when it was made before the cutoff.
bool papersOwedWhenUnsaid(const QDateTime& created);

} // namespace tolvane
