/*
 * Cuts a droplet's free text down to what may go into a file name. Client, project, separator and
 * custom word lose their path marks first and are trimmed to a byte limit last, and cleaned()
 * applies this to a whole naming snapshot.
 */
#include "app/droplet/DropletNameRules.h"

#include "naming/NameCleaning.h"

namespace tolvane::app::DropletNameRules {

namespace {

QString withoutPathMarks(QString text)
{
    // Marks go before the dots are folded, because taking one out can join two dots: "./." turns
    // into "..".
    text.remove(QChar(0));
    text.remove(u'/');
    text.remove(u'\\');
    // One pass can leave a new pair: "...." becomes "..", and only the next pass makes it ".".
    while (text.contains(QStringLiteral("..")))
        text.replace(QStringLiteral(".."), QStringLiteral("."));
    return text;
}

} // namespace

QString freeName(const QString& text)
{
    QString clean = NameCleaning::folderSafeText(withoutPathMarks(text));
    return NameCleaning::trimToUTF8Bytes(clean, nameBytes);
}

QString separator(const QString& text) { return NameCleaning::trimToUTF8Bytes(withoutPathMarks(text), separatorBytes); }

QString customWord(const QString& text)
{
    QString clean = NameCleaning::cleanFileName(withoutPathMarks(text));
    return NameCleaning::trimToUTF8Bytes(clean, nameBytes);
}

RenamerModel::Snapshot cleaned(RenamerModel::Snapshot s)
{
    s.client = freeName(s.client);
    s.project = freeName(s.project);
    s.alpha = NameCleaning::trimToUTF8Bytes(NameCleaning::nameSafeWord(s.alpha), 16);
    for (SchemeItem& item : s.scheme) {
        if (auto* sep = std::get_if<SchemeItem::Separator>(&item.kind))
            sep->text = separator(sep->text);
        if (item.customText)
            item.customText = customWord(*item.customText);
    }
    return s;
}

} // namespace tolvane::app::DropletNameRules
