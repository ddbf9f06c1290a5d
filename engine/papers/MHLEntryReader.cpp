/*
 * Pulls file entries out of MHL text by searching for literal tags, without an XML parser.
 * mhlEntries() cuts the text into hash blocks from left to right, and element() looks up each
 * field inside one block, so a missing field is never borrowed from the next entry and the order
 * of fields does not matter. A block without a usable path, size or hash is skipped and the walk
 * goes on; only the date may be missing.
 */
#include "papers/MHLEntryReader.h"

#include "foundation/DateText.h"
#include "papers/PaperPath.h"

#include <limits>

namespace tolvane::PrintLearner {

namespace {

// The text between open and close inside block, close searched after open.
std::optional<QStringView> element(QStringView block, QLatin1StringView open, QLatin1StringView close)
{
    const qsizetype o = block.indexOf(open);
    if (o < 0)
        return std::nullopt;
    const qsizetype start = o + open.size();
    const qsizetype c = block.indexOf(close, start);
    if (c < 0)
        return std::nullopt;
    return block.mid(start, c - start);
}

// Takes ASCII digits after at most one sign. Empty text, a lone sign, any other character and a
// value beyond qint64 all give none.
std::optional<qint64> signedDecimal(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 d = c.unicode() - u'0';
        // Tested before multiplying, so value never passes limit. With limit 9223372036854775807
        // and value 922337203685477580, a next digit 7 passes, while 8 lowers the quotient to
        // 922337203685477579 and is refused.
        if (value > (limit - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    // The magnitude of the smallest qint64 has no positive counterpart, so that one value is
    // returned directly instead of being negated.
    if (negative)
        return value == quint64(std::numeric_limits<qint64>::max()) + 1 ? std::numeric_limits<qint64>::min()
                                                                        : -qint64(value);
    return qint64(value);
}

QString decodeEntities(QStringView raw)
{
    QString text = raw.toString();
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&#13;"), QLatin1String("\r"));
    // Must come last: "&amp;lt;" stands for the text "&lt;", and decoding the ampersand first
    // would turn it into "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

} // namespace

std::vector<PaperEntry> mhlEntries(const QString& text)
{
    static const QLatin1StringView open("<hash>"), close("</hash>");
    std::vector<PaperEntry> entries;
    QStringView rest(text);
    while (true) {
        const qsizetype o = rest.indexOf(open);
        if (o < 0)
            break;
        const qsizetype c = rest.indexOf(close, o + open.size());
        if (c < 0)
            break;
        const QStringView block = rest.mid(o + open.size(), c - o - open.size());
        // Moved past the block before any check, so every continue below goes on with the next
        // block.
        rest = rest.mid(c + close.size());

        const auto file = element(block, QLatin1StringView("<file>"), QLatin1StringView("</file>"));
        if (!file)
            continue;
        const auto sizeText = element(block, QLatin1StringView("<size>"), QLatin1StringView("</size>"));
        if (!sizeText)
            continue;
        const auto size = signedDecimal(*sizeText);
        if (!size)
            continue;
        const auto hash = element(block, QLatin1StringView("<xxhash64be>"), QLatin1StringView("</xxhash64be>"));
        if (!hash || hash->isEmpty())
            continue;
        const QString rel = decodeEntities(*file);
        // Checked after decoding, so the test sees the same path the entry will carry.
        if (!PaperPath::isSafeRelative(rel))
            continue;
        std::optional<QDateTime> date;
        if (const auto when = element(block, QLatin1StringView("<hashdate>"), QLatin1StringView("</hashdate>")))
            date = DateText::parseIso8601(when->toString());
        entries.push_back(PaperEntry{rel, *size, hash->toString().toLower(), date});
    }
    return entries;
}

} // namespace tolvane::PrintLearner
