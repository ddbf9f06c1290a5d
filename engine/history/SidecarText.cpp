#include "history/SidecarText.h"

namespace tolvane::SidecarText {

namespace {

// "\s" of a pattern without Unicode properties: tab, line feed, vertical
// tab, form feed, carriage return and space.
bool isPatternSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

bool startsAt(QStringView text, qsizetype at, QLatin1StringView word)
{
    return at >= 0 && at + word.size() <= text.size() && text.mid(at, word.size()) == word;
}

// The first position at or after from holding c, remembered: callers ask
// with a from that never decreases, so each answer still holds while it is
// not behind the new from, and the text is walked once in all.
class NextChar {
public:
    NextChar(QStringView text, QChar c) : text(text), c(c) {}
    qsizetype from(qsizetype at)
    {
        if (!known || (found >= 0 && found < at)) {
            found = text.indexOf(c, at);
            known = true;
        }
        return found;
    }

private:
    QStringView text;
    QChar c;
    qsizetype found = -1;
    bool known = false;
};

class NextWord {
public:
    NextWord(QStringView text, QLatin1StringView word) : text(text), word(word) {}
    qsizetype from(qsizetype at)
    {
        if (!known || (found >= 0 && found < at)) {
            found = text.indexOf(word, at);
            known = true;
        }
        return found;
    }

private:
    QStringView text;
    QLatin1StringView word;
    qsizetype found = -1;
    bool known = false;
};

} // namespace

std::optional<QString> quotedAttribute(QStringView text, QLatin1StringView name)
{
    const QString opening = QString(name) + QStringLiteral("=\"");
    NextChar quote(text, u'"');
    for (qsizetype at = text.indexOf(opening); at >= 0; at = text.indexOf(opening, at + 1)) {
        const qsizetype value = at + opening.size();
        const qsizetype end = quote.from(value);
        if (end < 0)
            return std::nullopt; // no later opening can close either
        if (end > value)
            return text.mid(value, end - value).toString();
    }
    return std::nullopt;
}

std::optional<QString> newsMLSourceName(QStringView text)
{
    static const QLatin1StringView open("<infoSource"), mark("isrol:origcont"), nameOpen("<name>"),
        nameClose("</name>");
    NextChar tagEnd(text, u'>');
    NextWord marked(text, mark);
    qsizetype triedEnd = -1; // the tag end whose following text failed already
    for (qsizetype at = text.indexOf(open); at >= 0; at = text.indexOf(open, at + 1)) {
        const qsizetype inside = at + open.size();
        const qsizetype end = tagEnd.from(inside);
        if (end < 0)
            return std::nullopt; // no later tag can end either
        if (end == triedEnd)
            continue; // what follows this ">" was read already and is no name
        const qsizetype m = marked.from(inside);
        if (m < 0)
            return std::nullopt; // no later tag can hold the mark
        if (m >= end)
            continue; // the mark lies beyond this tag
        triedEnd = end;
        qsizetype p = end + 1;
        while (p < text.size() && isPatternSpace(text[p]))
            ++p;
        if (!startsAt(text, p, nameOpen))
            continue;
        const qsizetype value = p + nameOpen.size();
        const qsizetype close = text.indexOf(u'<', value);
        if (close > value && startsAt(text, close, nameClose))
            return text.mid(value, close - value).toString();
    }
    return std::nullopt;
}

std::optional<QString> deviceWord(QStringView text)
{
    static const QLatin1StringView prefix("Device_");
    for (qsizetype at = text.indexOf(prefix); at >= 0; at = text.indexOf(prefix, at + 1)) {
        const qsizetype value = at + prefix.size();
        qsizetype end = value;
        while (end < text.size() && isAsciiAlnum(text[end]))
            ++end;
        if (end > value)
            return text.mid(value, end - value).toString();
    }
    return std::nullopt;
}

std::optional<QString> elementText(QStringView text, QLatin1StringView tag)
{
    const QString open = QLatin1Char('<') + QString(tag) + QLatin1Char('>');
    const QString close = QStringLiteral("</") + QString(tag) + QLatin1Char('>');
    NextChar nextOpen(text, u'<');
    for (qsizetype at = text.indexOf(open); at >= 0; at = text.indexOf(open, at + 1)) {
        // Nothing in the element's text can be "<", so it runs from the tag to
        // the next "<", which must open the closing tag.
        const qsizetype value = at + open.size();
        const qsizetype end = nextOpen.from(value);
        if (end < 0)
            return std::nullopt;
        if (end == value || text.mid(end, close.size()) != close)
            continue;
        qsizetype first = value;
        while (first < end && isPatternSpace(text[first]))
            ++first;
        if (first == end)
            return text.mid(end - 1, 1).toString(); // only white space: the lazy capture keeps its last character
        qsizetype last = end;
        while (isPatternSpace(text[last - 1]))
            --last;
        return text.mid(first, last - first).toString();
    }
    return std::nullopt;
}

} // namespace tolvane::SidecarText
