#pragma once

#include <QString>

namespace tolvane {

// The run's own words for what became of a pair, and how a reason is read.
namespace RunWords {
inline const QString ownSource
    = QStringLiteral("This copy would land on its own source — pick a destination outside the source folder");
inline const QString stuckGate
    = QStringLiteral("The previous run is stuck on an unresponsive drive — unplug that drive, then press GO");
inline const QString noSourcePath = QStringLiteral("The plan carried no source path for this file");
inline const QString alreadyWritten = QStringLiteral("Already written this run — are both lanes the same folder?");
inline const QString rewrapMismatch
    = QStringLiteral("The rewrapped file no longer matches its publish record — re-run UNWRAP for this take");
inline const QString sourceNotFound = QStringLiteral("Source file not found");
inline const QString unstable
    = QStringLiteral("Source card returned different bytes on re-read — the card may be failing");
inline const QString copyFailed = QStringLiteral("Copy failed");
inline const QString stoppedBeforeDoubleCheck = QStringLiteral("Stopped before Double Check re-read the card");
// A source gone or unreadable at the Double Check is not a card that returned
// other bytes; the verdict stays just as cautious.
inline const QString doubleCheckUnreadable
    = QStringLiteral("Double Check couldn't read the card again — keep this card until it is checked");

// A reason another attempt at the same copy cannot mend.
bool isPermanentFailure(const QString& reason);
// "Disk full" is recognised the same way everywhere: a folder that could not
// be made for lack of space marks its destination full too.
bool saysDiskFull(const QString& reason);
} // namespace RunWords

} // namespace tolvane
