#include "foundation/TextRules.h"

#include <QCollator>
#include <QLocale>
#include <QStringView>

#include <algorithm>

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
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < size; ++i)
        to[i] = chars[i] >= u'A' && chars[i] <= u'Z' ? char16_t(chars[i] + (u'a' - u'A')) : chars[i];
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

} // namespace

int finderCompare(const QString& a, const QString& b)
{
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
