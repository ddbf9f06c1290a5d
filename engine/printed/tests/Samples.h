#pragma once

#include <QDir>
#include <QFile>
#include <QString>

// Sample papers and their PNG pages are kept in the build tree
// (build/printed-samples) so a reviewer can open them.
namespace tolvane::samples {

inline QString folder()
{
    const QString dir = QStringLiteral(TOLVANE_PRINTED_SAMPLES);
    QDir().mkpath(dir);
    return dir;
}

inline QString path(const QString& name) { return folder() + QLatin1Char('/') + name; }

inline void keep(const QString& pdf, const QString& name)
{
    QFile::remove(path(name));
    QFile::copy(pdf, path(name));
}

} // namespace tolvane::samples
