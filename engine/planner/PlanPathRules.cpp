/*
 * Text rules for slash-separated relative paths: handing out free names, splitting a clip key from
 * its suffix, finding a reel folder, swapping the top folder and making a path safe. The two
 * unique-name functions share the caller's NameRegister, where taken knows the names in use and
 * nextNumber where the numbering of each one stopped, so the order of calls decides who keeps the
 * plain name. The functions returning an optional answer with nothing when a path does not fit
 * their pattern.
 */
#include "planner/OffloadPlanner.h"

#include "foundation/FileClassifier.h"
#include "foundation/PathText.h"
#include "foundation/TextRules.h"
#include "recognition/CameraDetect.h"

namespace tolvane::OffloadPlanner {

namespace {

bool isNumberChar(QChar c)
{
    return c.isNumber();
}

// The three-character ending "<letter><digit><digit>" of text.
bool hasLetterDigitsEnding(const QString& text, QChar upperLetter)
{
    // One character or more must stand before the ending, so chopping it off cannot leave an empty
    // text: "S03" fails, "A001S03" passes.
    if (text.size() <= 3)
        return false;
    const QChar letter = text.at(text.size() - 3);
    return (letter == upperLetter || letter == upperLetter.toLower()) && isNumberChar(text.at(text.size() - 2))
        && isNumberChar(text.at(text.size() - 1));
}

} // namespace

QString normalized(const QString& text)
{
    return TextRules::nameKey(text);
}

QString lowerBase(const QString& rel)
{
    // The stem read in place: the key is the one string made, where a copy
    // of the stem first was a second for every file of a card.
    const QStringView stem = PathText::deletingExtensionView(rel);
    // Equal sizes mean that no extension was cut, so the whole path is keyed.
    return stem.size() == rel.size() ? normalized(rel) : TextRules::nameKey(stem);
}

namespace {

// The next number to try for the key held by holder, and where to keep the
// one after it.
qint64& nextNumberOf(NameRegister& names, qsizetype holder)
{
    // The counters grow only when a clash needs one, at once to the size of taken, and new slots
    // hold 0. The returned reference points into this vector and is good only until the next
    // resize.
    if (size_t(holder) >= names.nextNumber.size())
        names.nextNumber.resize(std::max(size_t(holder) + 1, size_t(names.taken.size())), 0);
    qint64& next = names.nextNumber[size_t(holder)];
    // 0 means not numbered yet. The plain name counts as the first, so numbering starts at 2.
    if (next == 0)
        next = 2;
    return next;
}

} // namespace

QString uniqueName(const QString& name, NameRegister& names)
{
    const qsizetype holder = names.taken.take(name);
    if (holder < 0)
        return name;
    // With "A" in use, the next requests for it give "A_2" and "A_3". A candidate that is itself
    // in use is passed over.
    for (qint64 n = nextNumberOf(names, holder);; ++n) {
        const QString candidate = name + u'_' + QString::number(n);
        if (names.taken.insert(candidate)) {
            // Remembering n + 1 lets the next clash on this name start there and not probe again
            // from 2.
            nextNumberOf(names, holder) = n + 1;
            return candidate;
        }
    }
}

QString uniquePath(const QString& rel, NameRegister& paths)
{
    const qsizetype holder = paths.taken.take(rel);
    if (holder < 0)
        return rel;
    const QString folder = PathText::deletingLastComponent(rel);
    const QString last = PathText::lastComponent(rel);
    const QString extension = PathText::extension(last);
    const QString base = PathText::deletingExtension(last);
    // The number goes before the extension: a second "DCIM/A.MOV" becomes "DCIM/A_2.MOV". Without
    // a folder no slash is put in front, which would make the path absolute.
    for (qint64 n = nextNumberOf(paths, holder);; ++n) {
        QString candidate = folder.isEmpty() ? QString() : folder + u'/';
        candidate += base + u'_' + QString::number(n);
        if (!extension.isEmpty())
            candidate += u'.' + extension;
        if (paths.taken.insert(candidate)) {
            nextNumberOf(paths, holder) = n + 1;
            return candidate;
        }
    }
}

std::optional<SuffixSplit> subProxyKey(const QString& rel)
{
    const QString parent = PathText::deletingLastComponent(rel);
    if (parent.isEmpty() || TextRules::upper(PathText::lastComponent(parent)) != QStringLiteral("SUB"))
        return std::nullopt;
    const QString base = PathText::deletingExtension(PathText::lastComponent(rel));
    if (!hasLetterDigitsEnding(base, u'S'))
        return std::nullopt;
    const QString stem = base.chopped(3);
    // "X/SUB/A001S03.MP4" gives the key "X/CLIP/A001" and the suffix "S03": the key points to the
    // CLIP folder beside SUB.
    const QString grandparent = PathText::deletingLastComponent(parent);
    const QString clipKey = grandparent.isEmpty() ? QStringLiteral("CLIP/") + stem
                                                  : grandparent + QStringLiteral("/CLIP/") + stem;
    return SuffixSplit{clipKey, base.right(3)};
}

std::optional<SuffixSplit> metadataSuffixSplit(const QString& rel)
{
    const QString path = PathText::deletingExtension(rel);
    if (!hasLetterDigitsEnding(path, u'M'))
        return std::nullopt;
    // The folder stays in the key here: "X/CLIP/A001M01.XML" gives "X/CLIP/A001" and "M01".
    return SuffixSplit{path.chopped(3), path.right(3)};
}

std::optional<QString> arriReelFolder(const QString& rel)
{
    const QStringList parts = rel.split(u'/', Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return std::nullopt;
    const QString file = TextRules::upper(parts.constLast());
    // Stops before the last part, which is the file. The outermost matching folder wins.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString& part = parts.at(i);
        // A reel folder beginning "A001" matches only a file beginning "A001C", in either case; a
        // file from another reel lying in it does not count.
        if (CameraDetect::isArriReelFolderName(part) && file.startsWith(TextRules::upper(part.left(4)) + u'C'))
            return parts.mid(0, i + 1).join(u'/');
    }
    return std::nullopt;
}

QString renameTopFolder(const QString& rel, const std::map<QString, QString>& topFolderMap)
{
    if (rel.isEmpty())
        return rel;
    const qsizetype slash = rel.indexOf(u'/');
    const QString first = slash < 0 ? rel : rel.left(slash);
    // The lookup is exact, case included. A path without a slash is looked up whole, so a file at
    // the top can be renamed too.
    const auto found = topFolderMap.find(first);
    const QString renamed = found == topFolderMap.end() ? first : found->second;
    return slash < 0 ? renamed : renamed + u'/' + rel.mid(slash + 1);
}

const QSet<QString>& treeVideoExtensions()
{
    // Entries are lower case without a dot and QSet compares exactly, so an extension must have
    // that form before it is looked up.
    static const QSet<QString> extensions{
        QStringLiteral("r3d"), QStringLiteral("braw"), QStringLiteral("braw2"), QStringLiteral("insv"),
        QStringLiteral("insp"), QStringLiteral("360"), QStringLiteral("ari"), QStringLiteral("arx"),
        QStringLiteral("crm"), QStringLiteral("nev"), QStringLiteral("cine"), QStringLiteral("vrw"),
        QStringLiteral("krw"), QStringLiteral("osv"),
    };
    return extensions;
}

const QSet<QString>& neverRewrapExtensions()
{
    return FileClassifier::neverRewrapExtensions();
}

namespace {

// No empty, "." or ".." component and no NUL: the path is its own safe form.
bool isCleanRelative(const QString& rel)
{
    qsizetype start = 0;
    const qsizetype size = rel.size();
    while (start < size) {
        qsizetype end = rel.indexOf(u'/', start);
        if (end < 0)
            end = size;
        const QStringView part = QStringView(rel).sliced(start, end - start);
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
        start = end + 1;
        // The loop would end here without seeing the empty part after the last slash, so "A/" has
        // to be caught now.
        if (end + 1 == size) // a trailing slash
            return false;
    }
    return !rel.contains(QChar(u'\0'));
}

} // namespace

QString safeRelativePath(const QString& rel)
{
    // A planned path is almost always clean already, and taking it apart and
    // joining it again made a string per component for every file.
    if (isCleanRelative(rel))
        return rel;
    QStringList parts;
    for (const QString& part : rel.split(u'/', Qt::SkipEmptyParts)) {
        QString component = part;
        // NULs go before the dot test, since removing one can leave "..". As an example, "/a/../b"
        // comes out as "a/__/b".
        component.remove(QChar(u'\0'));
        // A component of dots alone would climb out of its folder or vanish.
        if (component == QStringLiteral(".") || component == QStringLiteral(".."))
            component.fill(u'_');
        // A component made of NULs alone is empty by now and would put a double slash in the
        // result.
        if (!component.isEmpty())
            parts.append(component);
    }
    return parts.join(u'/');
}

} // namespace tolvane::OffloadPlanner
