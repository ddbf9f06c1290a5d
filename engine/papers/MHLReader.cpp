#include "papers/MHLReader.h"

#include "papers/PaperPath.h"

#include <limits>
#include <optional>

namespace tolvane::MHLReader {

namespace {

qsizetype skipSpace(const QString& text, qsizetype at, qsizetype end)
{
    while (at < end && text.at(at).isSpace())
        ++at;
    return at;
}

bool startsAt(const QString& text, qsizetype at, qsizetype end, QLatin1StringView word)
{
    return at + word.size() <= end && QStringView(text).mid(at, word.size()) == word;
}

std::optional<qint64> asciiDecimal(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int d = c.unicode() - u'0';
        if (value > (std::numeric_limits<qint64>::max() - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

QString decodePath(QString path)
{
    path.replace(QLatin1String("&lt;"), QLatin1String("<"));
    path.replace(QLatin1String("&gt;"), QLatin1String(">"));
    path.replace(QLatin1String("&#13;"), QLatin1String("\r"));
    path.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return path;
}

} // namespace

std::vector<MHLLine> read(const QString& text)
{
    static const QLatin1StringView open("<hash>"), close("</hash>"), fileOpen("<file>"), fileClose("</file>"),
        sizeOpen("<size>"), sizeClose("</size>"), xxOpen("<xxhash64be>"), xxClose("</xxhash64be>");
    std::vector<MHLLine> lines;
    qsizetype from = 0;
    qsizetype blockEnd = -1; // the first "</hash>" at or after the current start; found once, reused
    // The "</file>" ending the path of an entry is the first one, at or after
    // the path, followed by a size. Openings inside one block share that
    // answer, so it is remembered: searchedFrom is where the last search
    // began, foundClose what it found (-1: none before blockEnd).
    qsizetype searchedFrom = -1;
    qsizetype foundClose = -1;
    while (true) {
        const qsizetype start = text.indexOf(open, from);
        if (start < 0)
            break;
        from = start + open.size();
        if (blockEnd < from) {
            blockEnd = text.indexOf(close, from);
            searchedFrom = -1;
        }
        if (blockEnd < 0)
            break; // no entry can end: nothing further is an entry

        qsizetype at = skipSpace(text, from, blockEnd);
        if (!startsAt(text, at, blockEnd, fileOpen))
            continue;
        const qsizetype pathStart = at + fileOpen.size();
        qsizetype closeAt = pathStart;
        if (searchedFrom >= 0 && searchedFrom <= pathStart && (foundClose < 0 || foundClose >= pathStart)) {
            if (foundClose < 0)
                continue;
            closeAt = foundClose;
        }
        searchedFrom = pathStart;
        foundClose = -1;
        bool matched = false;
        qsizetype pathEnd = 0, digitsStart = 0, digitsEnd = 0, restStart = 0;
        // Searched inside this block only: a block without its "</file>" must
        // not send the search on to the end of the text, once per block.
        const QStringView block = QStringView(text).left(blockEnd);
        while (!matched) {
            closeAt = block.indexOf(fileClose, closeAt);
            if (closeAt < 0 || closeAt + fileClose.size() > blockEnd)
                break;
            qsizetype p = skipSpace(text, closeAt + fileClose.size(), blockEnd);
            if (startsAt(text, p, blockEnd, sizeOpen)) {
                p += sizeOpen.size();
                const qsizetype d = p;
                while (p < blockEnd && text.at(p).isDigit())
                    ++p;
                if (p > d && startsAt(text, p, blockEnd, sizeClose)) {
                    matched = true;
                    foundClose = closeAt;
                    pathEnd = closeAt;
                    digitsStart = d;
                    digitsEnd = p;
                    restStart = p + sizeClose.size();
                    break;
                }
            }
            closeAt += fileClose.size();
        }
        if (!matched)
            continue;
        from = blockEnd + close.size();

        const auto size = asciiDecimal(QStringView(text).mid(digitsStart, digitsEnd - digitsStart));
        if (!size)
            continue;
        const QStringView rest = QStringView(text).mid(restStart, blockEnd - restStart);
        const qsizetype xo = rest.indexOf(xxOpen);
        if (xo < 0)
            continue;
        const qsizetype xc = rest.indexOf(xxClose);
        if (xc < 0 || xc < xo + xxOpen.size())
            continue;
        const QString hash = rest.mid(xo + xxOpen.size(), xc - xo - xxOpen.size()).trimmed().toString();
        if (hash.isEmpty())
            continue;
        const QString path = decodePath(text.mid(pathStart, pathEnd - pathStart));
        if (!PaperPath::isSafeRelative(path))
            continue;
        lines.push_back(MHLLine{path, *size, hash});
    }
    return lines;
}

} // namespace tolvane::MHLReader
