/*
 * Reduces file stems to letter and digit patterns, and names a container from the first bytes of a
 * file. The naming functions all rest on one split into graphemes, so a letter with a combining
 * accent counts as one character in the shape, in the count and in the number at the end. The
 * sniffing half shares nothing with them: it tests signatures in a fixed order and falls back to
 * hex when none fits.
 */
#include "recognition/FilePattern.h"
#include "recognition/ContainerSniff.h"

#include <QTextBoundaryFinder>

#include <limits>
#include <map>
#include <set>

namespace tolvane {
namespace FilePattern {
namespace {

QStringList graphemes(const QString& text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder starts at 0 and returns -1 once it has passed the last boundary, so each turn
    // cuts out the text between two neighbouring boundaries.
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        if (end > start)
            out << text.mid(start, end - start);
        start = end;
    }
    return out;
}

char32_t firstCodePoint(const QString& g)
{
    return g.isEmpty() ? 0 : g.toUcs4().value(0);
}

bool isNumeric(const QString& g) { return QChar::isNumber(firstCodePoint(g)); }

} // namespace

qint64 characterCount(const QString& text) { return graphemes(text).size(); }

QString shape(const QString& stem)
{
    QString out;
    for (const QString& g : graphemes(stem)) {
        // The first code point decides for the whole grapheme: "e" with a combining accent gives a
        // single "A".
        const char32_t c = firstCodePoint(g);
        if (QChar::isLetter(c))
            out += QLatin1Char('A');
        else if (QChar::isNumber(c))
            out += QLatin1Char('#');
        else
            out += g;
    }
    return out;
}

std::pair<QString, bool> dominant(const QStringList& stems)
{
    if (stems.isEmpty())
        return {QString(), true};
    std::map<QString, qint64> counts;
    for (const QString& s : stems)
        ++counts[shape(s)];
    QString best;
    qint64 most = -1;
    for (const auto& [sh, n] : counts) // ascending, so the first of equal counts wins
        if (n > most) {
            best = sh;
            most = n;
        }
    return {best, counts.size() == 1};
}

bool isSequential(const QStringList& stems)
{
    std::vector<qint64> numbers;
    for (const QString& stem : stems) {
        const QStringList g = graphemes(stem);
        qsizetype i = g.size();
        // Walks back over the numerals at the end: for "IMG_0421" it stops at 4, so "0421" is
        // read. A stem without a final numeral makes the whole list non-sequential.
        while (i > 0 && isNumeric(g[i - 1]))
            --i;
        if (i == g.size())
            return false;
        qint64 value = 0;
        for (qsizetype k = i; k < g.size(); ++k) {
            // QChar::isNumber also accepts numerals such as "²", which the arithmetic below cannot
            // convert, so they end the check here.
            if (g[k].size() != 1 || g[k][0] < QLatin1Char('0') || g[k][0] > QLatin1Char('9'))
                return false;
            // A run of digits too long for 64 bits gives false instead of a wrapped value.
            if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, g[k][0].unicode() - '0', &value))
                return false;
        }
        numbers.push_back(value);
    }
    if (numbers.empty())
        return false;
    if (numbers.size() == 1)
        return true;
    std::set<qint64> distinct(numbers.begin(), numbers.end());
    if (distinct.size() != numbers.size())
        return false;
    // Without repeats, the span equals the count minus one exactly when there is no gap: 7, 9, 8
    // gives 2 and passes, 7, 8, 10 gives 3 and fails. The order of the stems plays no part.
    return *distinct.rbegin() - *distinct.begin() == qint64(numbers.size()) - 1;
}

} // namespace FilePattern

namespace ContainerSniff {

QString printable(const QByteArray& bytes, qsizetype from, qsizetype to)
{
    QString out;
    for (qsizetype i = from; i < to && i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += (b >= 0x20 && b <= 0x7E) ? QLatin1Char(char(b)) : QLatin1Char('?');
    }
    return out;
}

CardFingerprint::ContainerID identify(const QByteArray& head)
{
    const qsizetype n = head.size();
    const auto* u = reinterpret_cast<const unsigned char*>(head.constData());
    if (n >= 16 && printable(head, 4, 8) == QLatin1String("ftyp")) {
        CardFingerprint::ContainerID id{QStringLiteral("ftyp"), printable(head, 8, 12), {}};
        // The box size is big-endian and may exceed the bytes at hand, so the brand loop stops at
        // the smaller of the two. A size of 24 gives the brands at 16 and 20.
        const quint64 box = (quint64(u[0]) << 24) | (quint64(u[1]) << 16) | (quint64(u[2]) << 8) | quint64(u[3]);
        if (box > 16) {
            const quint64 end = std::min<quint64>(quint64(n), box);
            for (quint64 at = 16; at + 4 <= end; at += 4)
                id.compatible << printable(head, qsizetype(at), qsizetype(at + 4));
        }
        return id;
    }
    if (n >= 12 && printable(head, 0, 4) == QLatin1String("RIFF"))
        return {QStringLiteral("riff"), printable(head, 8, 12), {}};
    if (n >= 11 && head.startsWith(mxfKey()))
        return {QStringLiteral("mxf"), std::nullopt, {}};
    if (n >= 4 && u[0] == 0x4D && u[1] == 0x4D && u[2] == 0x00 && u[3] == 0x2A)
        return {QStringLiteral("tiff"), QStringLiteral("MM"), {}};
    if (n >= 4 && u[0] == 0x49 && u[1] == 0x49 && u[2] == 0x2A && u[3] == 0x00)
        return {QStringLiteral("tiff"), QStringLiteral("II"), {}};
    CardFingerprint::ContainerID id{QStringLiteral("unknown"), std::nullopt, {}};
    // An empty head leaves major unset; shorter heads than four bytes give as many hex pairs as
    // they have.
    if (n > 0) {
        QString hex;
        for (qsizetype i = 0; i < std::min<qsizetype>(n, 4); ++i)
            hex += QString::asprintf("%02X", unsigned(u[i]));
        id.major = hex;
    }
    return id;
}

} // namespace ContainerSniff
} // namespace tolvane
