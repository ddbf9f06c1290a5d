#pragma once
// The text of a paper on a drive as a person reads it: a PDF through
// pdftotext, the HTML page, the text record, a receipt or a hash list as
// they are. Header-only.
#include <QFile>
#include <QProcess>
#include <QString>

namespace tolvane::app::testapp {

inline QString readPaper(const QString& path)
{
    if (path.endsWith(QStringLiteral(".pdf"))) {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return {};
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace tolvane::app::testapp
