#pragma once
#include "papers/ManifestWriter.h"
#include "rewrap/LogicalClip.h"

#include <QString>
#include <QtGlobal>

#include <vector>

namespace tolvane::app {

// The takes of the seated card waiting to be rewrapped before its copy.
struct PendingRewrap {
    std::vector<LogicalClip> clips;
};

// An unfinished run of the seated card found on a drive through its live
// manifest (the card intake finds it).
struct StoppedJobSeen {
    qint64 present = 0;
    qint64 total = 0;
    QString drive;
    QString lane; // the drive's folder where it was found
    ManifestWriter::InterruptedOnDrive papers;
};

} // namespace tolvane::app
