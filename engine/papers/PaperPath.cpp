/*
 * Turns a relative path written in a paper into a path on the disk: a check of the text alone,
 * then the safe join, then a look for the spelling the disk holds.
 */
#include "papers/PaperPath.h"

#include "foundation/PathText.h"

#include <QList>

#include <sys/stat.h>

namespace tolvane::PaperPath {

bool isSafeRelative(const QString& rel)
{
    if (rel.isEmpty() || rel.startsWith(QChar(u'/')) || rel.contains(QChar(u'\0')))
        return false;
    // The split keeps empty parts, so "a//b" and "a/" are refused too.
    for (const QStringView part : QStringView(rel).split(QChar(u'/'))) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    }
    return true;
}

Result<QString> join(const QString& root, const QString& rel)
{
    if (!isSafeRelative(rel))
        return fail(QStringLiteral("The path “%1” does not stay inside its folder.").arg(rel));
    auto exact = PathText::safeJoin(root, rel);
    if (!exact)
        return exact;
    struct stat st {};
    if (::lstat(PathText::native(*exact).constData(), &st) == 0)
        return exact;
    for (const auto form : {QString::NormalizationForm_C, QString::NormalizationForm_D}) {
        // A plain ASCII name equals both forms and gets no second try.
        const QString other = rel.normalized(form);
        if (other == rel)
            continue;
        auto joined = PathText::safeJoin(root, other);
        if (joined && ::lstat(PathText::native(*joined).constData(), &st) == 0)
            return joined;
    }
    // Nothing was found, so the exact path goes back and the caller meets the missing file itself.
    return exact;
}

} // namespace tolvane::PaperPath
