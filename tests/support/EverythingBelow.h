#pragma once
// What a folder holds, as a test that proves nothing was written into it
// reads it: every entry at any depth, files and folders alike, hidden ones
// too. Header-only.
#include <QDir>
#include <QDirIterator>
#include <QString>
#include <QStringList>

namespace tolvane::testsupport {

// Everything beneath a folder, by its path below it, in order.
inline QStringList everythingBelow(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace tolvane::testsupport
