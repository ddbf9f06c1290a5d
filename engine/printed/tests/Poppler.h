#pragma once

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// The papers read as a reader reads them: through poppler's command-line
// tools. Tests skip when the tools are missing.
namespace tolvane::poppler {

inline bool available()
{
    for (const char* tool : {"pdfinfo", "pdffonts", "pdftotext", "pdftoppm"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

#define SKIP_WITHOUT_POPPLER()                                                                                         \
    if (!::tolvane::poppler::available())                                                                              \
    GTEST_SKIP() << "poppler-utils (pdfinfo, pdffonts, pdftotext, pdftoppm) not installed"

inline QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// "Title", "Author", "Pages", "Page size" … of pdfinfo, one key at a time.
inline QString info(const QString& pdf, const QString& key)
{
    const QString out = run(QStringLiteral("pdfinfo"), {pdf});
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char(':')))
            return line.mid(key.size() + 1).trimmed();
    return {};
}

// The text in reading order; with layout, as placed on the page.
inline QString text(const QString& pdf, int page = 0, bool layout = false)
{
    QStringList args;
    if (layout)
        args << QStringLiteral("-layout");
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    args << pdf << QStringLiteral("-");
    return run(QStringLiteral("pdftotext"), args);
}

inline QString fonts(const QString& pdf) { return run(QStringLiteral("pdffonts"), {pdf}); }

// Page n as a PNG at the given resolution, kept at pngPath; the image read back.
inline QImage page(const QString& pdf, int n, const QString& pngPath, int dpi = 72)
{
    const QString stem = pngPath.endsWith(QLatin1String(".png")) ? pngPath.chopped(4) : pngPath;
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                     QString::number(n), QStringLiteral("-l"), QString::number(n), QStringLiteral("-singlefile"),
                                     pdf, stem});
    return QImage(stem + QStringLiteral(".png"));
}

} // namespace tolvane::poppler
