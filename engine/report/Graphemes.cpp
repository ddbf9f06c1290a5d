/*
 * Cuts text at grapheme boundaries; count and cell both build on split, so lengths, padding and
 * cuts agree on what one character is.
 */
#include "report/Graphemes.h"

#include <QTextBoundaryFinder>

namespace tolvane::Graphemes {

QStringList split(const QString& text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            out << text.mid(start, end - start);
        start = end;
    }
    return out;
}

qsizetype count(const QString& text) { return split(text).size(); }

QString cell(const QString& text, qsizetype width)
{
    const QStringList parts = split(text);
    if (parts.size() <= width)
        return text + QString(width - parts.size(), QChar(' '));
    // The cut below needs room for the ellipsis: at width 4 "abcdef" becomes "abc…", at width 1
    // just "…".
    if (width <= 0)
        return {};
    return parts.mid(0, width - 1).join(QString()) + QStringLiteral("…");
}

} // namespace tolvane::Graphemes
