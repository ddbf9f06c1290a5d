#include "foundation/TextRules.h"

#include <QCollator>
#include <QLocale>
#include <QStringView>

#include <algorithm>
#include <optional>
#include <utility>

namespace tolvane::TextRules {

QString nfc(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

QString lower(const QString& text)
{
    return text.toLower();
}

QString upper(const QString& text)
{
    return text.toUpper();
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

void asciiLowerInto(QStringView text, char16_t* to)
{
    const char16_t* chars = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i)
        to[i] = chars[i] >= u'A' && chars[i] <= u'Z' ? char16_t(chars[i] + (u'a' - u'A')) : chars[i];
}

QString nameKey(const QString& text)
{
    // Text in ASCII alone (most of a card's paths) is its own NFC, and its
    // full lower case maps A-Z alone: one pass and one string, where the
    // general route looks every character up in the Unicode tables twice.
    const char16_t* chars = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    bool hasUpper = false;
    for (qsizetype i = 0; i < size; ++i) {
        if (chars[i] >= 0x80)
            return lower(nfc(text));
        hasUpper = hasUpper || (chars[i] >= u'A' && chars[i] <= u'Z');
    }
    if (!hasUpper)
        return text;
    QString out(size, Qt::Uninitialized);
    asciiLowerInto(text, reinterpret_cast<char16_t*>(out.data()));
    return out;
}

QString nameKey(QStringView text)
{
    if (!isAscii(text))
        return lower(nfc(text.toString()));
    const qsizetype size = text.size();
    QString out(size, Qt::Uninitialized);
    asciiLowerInto(text, reinterpret_cast<char16_t*>(out.data()));
    return out;
}

namespace {

// QCollator initialises itself lazily inside compare(), so one instance must
// not be shared between threads; each thread keeps its own.
const QCollator& finderCollator()
{
    thread_local const QCollator collator = [] {
        // A fixed English collation: the order of names must not move when
        // the user changes the system language. Secondary strength (case
        // ignored, accents kept) with digit runs compared by value.
        QCollator c(QLocale(QLocale::English, QLocale::UnitedStates));
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setIgnorePunctuation(false);
        return c;
    }();
    return collator;
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isPrintableAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

// The collator's answer where two names in printable ASCII settle it at
// their first differing character, without asking the collator: the paths
// a walk meets one after another differ in a digit or a letter (folder
// "100…" then "101…", "…0009" then "…0010"), and checking that a card
// stands in Finder order collated each neighbour through ICU, some
// thousands of instructions a file. What comes before that character is
// the same in both, so it weighs the same; the first difference of weight
// then decides, as it does for the collator:
// - inside a run of digits, the runs' values (leading zeros weigh nothing),
//   when they differ;
// - two letters that differ other than in case, in the alphabet's order.
// Anything else (punctuation, a case-only difference, a text that is the
// other's start, equal values such as "02" and "2") is the collator's.
std::optional<int> settledInAscii(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    qsizetype k = 0;
    while (k < common && a[k] == b[k])
        ++k;
    if (k == common || !isPrintableAscii(a) || !isPrintableAscii(b))
        return std::nullopt;
    const char16_t x = a[k].unicode();
    const char16_t y = b[k].unicode();
    if (isAsciiDigit(x) || isAsciiDigit(y)) {
        qsizetype from = k;
        while (from > 0 && isAsciiDigit(a[from - 1].unicode()))
            --from;
        const auto digitsFrom = [from](QStringView text) {
            qsizetype end = from;
            while (end < text.size() && isAsciiDigit(text[end].unicode()))
                ++end;
            qsizetype first = from;
            while (first < end && text[first] == u'0')
                ++first;
            return std::pair{from < end, text.sliced(first, end - first)};
        };
        const auto [aHasRun, aValue] = digitsFrom(a);
        const auto [bHasRun, bValue] = digitsFrom(b);
        // A run the collator would split (very long), a digit beside no
        // digit in the other text, or equal values, are left to it.
        if (!aHasRun || !bHasRun || aValue.size() > 30 || bValue.size() > 30)
            return std::nullopt;
        if (aValue.size() != bValue.size())
            return aValue.size() < bValue.size() ? -1 : 1;
        if (const int byDigits = aValue.compare(bValue); byDigits != 0)
            return sign(byDigits);
    }
    if (isAsciiLetter(x) && isAsciiLetter(y)) {
        const char16_t lx = x | 0x20;
        const char16_t ly = y | 0x20;
        if (lx != ly)
            return lx < ly ? -1 : 1;
    }
    return std::nullopt;
}

} // namespace

int finderCompare(const QString& a, const QString& b)
{
    if (const std::optional<int> settled = settledInAscii(a, b))
        return *settled;
    if (const int primary = sign(finderCollator().compare(a, b)); primary != 0)
        return primary;
    // Texts the collator holds equal ("IMG_2" and "img_02") still need one
    // fixed order, or sorts would depend on the order they were given in.
    return sign(a.compare(b, Qt::CaseSensitive));
}

FinderKey::FinderKey(QString text)
    : m_text(std::move(text))
    // The collator's own sort key: two keys compare as the collator compares
    // their texts.
    , m_collation(finderCollator().sortKey(m_text))
{
}

int FinderKey::compare(const FinderKey& other) const
{
    if (const int primary = sign(m_collation.compare(other.m_collation)); primary != 0)
        return primary;
    return sign(m_text.compare(other.m_text, Qt::CaseSensitive));
}

QString letterDigitFold(const QString& text)
{
    const QString lowered = lower(text);
    QString out;
    out.reserve(lowered.size());
    for (const char32_t codePoint : lowered.toUcs4()) {
        if (QChar::isLetterOrNumber(codePoint))
            out.append(QString::fromUcs4(&codePoint, 1));
    }
    return out;
}

} // namespace tolvane::TextRules
