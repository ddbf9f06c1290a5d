#include "naming/NameCleaning.h"

#include "foundation/PathText.h"
#include "foundation/TextRules.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace tolvane::NameCleaning {

namespace {

// A character's properties are those of its first scalar (a letter followed
// by combining accents is a letter).
char32_t firstScalar(const QString& grapheme)
{
    if (grapheme.isEmpty())
        return 0;
    const QChar high = grapheme.at(0);
    if (high.isHighSurrogate() && grapheme.size() > 1 && grapheme.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(high, grapheme.at(1));
    return high.unicode();
}

bool isWhiteSpace(const QString& grapheme)
{
    return !grapheme.isEmpty() && QChar::isSpace(firstScalar(grapheme));
}

// Blanks and tabs only (no line breaks): the space separators and U+0009.
bool isBlankScalar(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

// White space and new lines, scalar by scalar.
QString trimmedScalars(const QString& text, bool (*isTrimmed)(char32_t))
{
    const QList<uint> scalars = text.toUcs4();
    qsizetype first = 0;
    qsizetype last = scalars.size();
    while (first < last && isTrimmed(scalars[first]))
        ++first;
    while (last > first && isTrimmed(scalars[last - 1]))
        --last;
    if (first == 0 && last == scalars.size())
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData() + first), last - first);
}

bool isSpaceScalar(char32_t c)
{
    return QChar::isSpace(c);
}

QString withoutNul(QString text)
{
    text.remove(QChar(u'\0'));
    return text;
}

} // namespace

QStringList graphemes(const QString& text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0 || next > text.size())
            break;
        if (next > start)
            out.append(text.mid(start, next - start));
        start = next;
        if (next == text.size())
            break;
    }
    if (start < text.size())
        out.append(text.mid(start));
    return out;
}

QString nameSafeWord(const QString& text)
{
    // Plain ASCII is one grapheme a character (CR LF, the one pair, is white
    // space either way): done in place, without a string per character.
    if (TextRules::isAscii(text)) {
        QString out;
        out.reserve(text.size());
        bool anyPiece = false;
        bool gap = false;
        for (const QChar c : text) {
            if (c.isSpace()) {
                gap = anyPiece;
                continue;
            }
            if (gap)
                out += u'-';
            gap = false;
            anyPiece = true;
            if (c == u'-' || c == u'_' || c.isLetterOrNumber())
                out += c;
        }
        return out;
    }
    // Split at runs of white space, join the pieces with "-".
    QStringList pieces;
    QString piece;
    for (const QString& g : graphemes(text)) {
        if (isWhiteSpace(g)) {
            if (!piece.isEmpty())
                pieces.append(std::exchange(piece, QString()));
        } else {
            piece += g;
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);

    QString out;
    for (const QString& g : graphemes(pieces.join(u'-'))) {
        const char32_t c = firstScalar(g);
        if (g == u"-" || g == u"_" || QChar::isLetterOrNumber(c))
            out += g;
    }
    return out;
}

QString cleanFileName(const QString& text)
{
    // Removed scalar by scalar, so a slash carrying a combining mark goes too.
    const auto removed = [](QChar c) {
        switch (c.unicode()) {
        case u'/': case u'\\': case u':': case u'*': case u'?':
        case u'"': case u'<': case u'>': case u'|': case u'\0':
            return true;
        default:
            return false;
        }
    };
    // A name with nothing to remove (nearly every one) is kept as it is,
    // without a copy made character by character.
    QString out;
    if (std::none_of(text.cbegin(), text.cend(), removed)) {
        out = text;
    } else {
        out.reserve(text.size());
        for (const QChar c : text) {
            if (!removed(c))
                out.append(c);
        }
    }
    // Only a leading "-", "." or white space is taken off: a name that does
    // not begin with one is never split into graphemes.
    if (out.isEmpty())
        return out;
    const char32_t first = firstScalar(out);
    if (first != U'-' && first != U'.' && !QChar::isSpace(first))
        return out;
    const QStringList chars = graphemes(out);
    qsizetype lead = 0;
    while (lead < chars.size()
           && (chars[lead] == u"-" || chars[lead] == u"." || isWhiteSpace(chars[lead])))
        ++lead;
    if (lead == 0)
        return out;
    return chars.mid(lead).join(QString());
}

qint64 utf8Size(QStringView text)
{
    // ASCII is a byte a character; anything else is left to the encoder,
    // which knows what it makes of a lone surrogate.
    if (TextRules::isAscii(text))
        return text.size();
    return text.toUtf8().size();
}

QString trimToUTF8Bytes(const QString& text, qint64 maxBytes)
{
    if (utf8Size(text) <= maxBytes)
        return text;
    QStringList kept;
    qint64 used = 0;
    for (const QString& g : graphemes(text)) {
        const qint64 size = g.toUtf8().size();
        if (used + size > maxBytes)
            break;
        used += size;
        kept.append(g);
    }
    while (!kept.isEmpty()) {
        const QString& last = kept.constLast();
        if (last == u"_" || last == u"-" || last == u"." || last == u"\u00B7" || isWhiteSpace(last))
            kept.removeLast();
        else
            break;
    }
    return kept.join(QString());
}

QString dottedExtension(const QString& fileName)
{
    return PathText::dottedExtension(fileName);
}

QString folderSafeText(const QString& text)
{
    QString s = withoutNul(text);
    s.replace(u'/', u'-');
    s.replace(u':', u'-');
    s.replace(u'.', u' ');
    s = trimmedScalars(s, isSpaceScalar);

    QStringList chars = graphemes(s);
    qsizetype lead = 0;
    while (lead < chars.size() && (chars[lead] == u"-" || chars[lead] == u"." || isWhiteSpace(chars[lead])))
        ++lead;
    qsizetype end = chars.size();
    while (end > lead && (chars[end - 1] == u"-" || chars[end - 1] == u"." || isWhiteSpace(chars[end - 1])))
        --end;
    chars = chars.mid(lead, end - lead);
    s = chars.join(QString());

    if (s.size() <= folderTextLimit && s.toUtf8().size() <= folderByteLimit)
        return s;
    // A file system takes 255 bytes to a name, not 180 characters: a long
    // name in a script of wider letters is cut further, a whole character
    // (grapheme) at a time, so no letter is ever split.
    chars = chars.mid(0, folderTextLimit);
    qsizetype bytes = 0;
    qsizetype keep = 0;
    for (; keep < chars.size(); ++keep) {
        const qsizetype b = chars[keep].toUtf8().size();
        if (bytes + b > folderByteLimit)
            break;
        bytes += b;
    }
    return trimmedScalars(chars.mid(0, keep).join(QString()), isBlankScalar);
}

QString joinWithDots(const QStringList& texts)
{
    QStringList kept;
    for (const QString& text : texts) {
        const QString t = safeComponent(trimmedScalars(text, isBlankScalar));
        if (!t.isEmpty())
            kept.append(t);
    }
    return fittedFolderName(kept);
}

QString fittedFolderName(QStringList words)
{
    const QString joint = QString::fromUtf16(titleJoint);
    QString joined = words.join(joint);
    // Each word may fit on its own and the joined name still not: the
    // longest word gives way, a whole character at a time, so the numbers,
    // labels and dates around a long free text stay whole.
    while (utf8Size(joined) > folderByteLimit && !words.isEmpty()) {
        qsizetype longest = 0;
        for (qsizetype i = 1; i < words.size(); ++i)
            if (utf8Size(words[i]) > utf8Size(words[longest]))
                longest = i;
        const qint64 over = utf8Size(joined) - folderByteLimit;
        const QString cut = trimToUTF8Bytes(words[longest], utf8Size(words[longest]) - over);
        if (cut.isEmpty())
            words.removeAt(longest);
        else
            words[longest] = cut;
        joined = words.join(joint);
    }
    return joined;
}

QString safeComponent(const QString& text)
{
    QString s = withoutNul(text);
    s.replace(u'/', u'-');
    if (s == u"." || s == u"..")
        return QString();
    return s;
}

} // namespace tolvane::NameCleaning
