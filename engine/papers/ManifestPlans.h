#pragma once

#include "copy/CopyJob.h"
#include "papers/ManifestWriter.h"

#include <QDateTime>

#include <optional>
#include <vector>

// The parts of the live manifest that read the job: where each destination's
// papers go and the plan of each destination's manifest.
namespace tolvane::ManifestWriter {

// The job's chosen papers folder for the destination, else the deepest folder
// its planned outputs share; none when they share only "/" or there are none.
std::optional<QString> papersRoot(const CopyJob& job, const EngineDestination& destination);

// The files planned for a destination, in the job's order, with their final
// paths where the job holds them: a copy of each path was a count raised and
// lowered again on every path of a card, each time papers were made.
std::vector<std::pair<const PlannedFile*, const QString*>> filesFor(const CopyJob& job,
                                                                    const EngineDestination& destination);

// One plan per destination that has planned files and a papers root, in the
// job's destination order. goTime is the moment of GO (now by default); a
// job taken up from a stopped run's papers tells the moment it began
// instead. naming: the letter, day and job the run's names wear.
std::vector<Plan> makePlans(const CopyJob& job, const QString& sourceName, const QString& cardKind,
                            const QString& client, const QString& project, bool fromCard,
                            const QDateTime& goTime = QDateTime::currentDateTimeUtc(), const Naming& naming = {});

} // namespace tolvane::ManifestWriter
