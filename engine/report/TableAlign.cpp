/*
 * Pads duration and size texts with blanks or a ".0" so that their digits line up in a column.
 */
#include "report/TableAlign.h"

#include <QLocale>
#include <QStringList>

namespace tolvane::TableAlign {

QString duration(const QString& text)
{
    const QStringList pieces = text.split(QStringLiteral(" · "));
    // Short texts come out 14 characters wide either way: 5 + 3 + 6, or 5 + 9 blanks. Longer
    // pieces are not cut.
    if (pieces.size() == 2)
        return pieces[0].rightJustified(5) + QStringLiteral(" · ") + pieces[1].rightJustified(6);
    return text.rightJustified(5) + QString(9, QLatin1Char(' '));
}

QString size(const QString& text)
{
    if (text.startsWith(QLatin1Char(' ')))
        return text;
    const QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Only whole GB or TB amounts go on, so "1.5 TB" and "12 MB" return unchanged.
    if (pieces.size() != 2 || (pieces[1] != QLatin1String("GB") && pieces[1] != QLatin1String("TB"))
        || pieces[0].contains(QLatin1Char('.')))
        return text;
    bool number = false;
    QLocale::c().toDouble(pieces[0], &number);
    if (!number || pieces[0].front().isSpace())
        return text;
    return pieces[0] + QStringLiteral(".0 ") + pieces[1];
}

} // namespace tolvane::TableAlign
