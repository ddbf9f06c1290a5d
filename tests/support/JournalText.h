#pragma once
// The run journal as a test reads it: Qt's test locations, never the user's
// own folder. Header-only.
#include "foundation/TPLog.h"

#include <QFile>
#include <QStandardPaths>
#include <QString>

namespace tolvane::testsupport {

inline const bool journalInTestPaths = [] {
    QStandardPaths::setTestModeEnabled(true);
    return true;
}();

// Everything journalled so far, once it is on disk.
inline QString journalText()
{
    TPLog::drain();
    QFile f(TPLog::journalPath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace tolvane::testsupport
