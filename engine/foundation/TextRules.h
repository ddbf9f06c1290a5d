#pragma once

#include <QCollator>
#include <QString>

#include <cstddef>

// The text rules every comparison in the engine shares.
namespace tolvane::TextRules {

// Canonical precomposition (Unicode NFC).
QString nfc(const QString& text);

// Full Unicode case mapping, locale-independent.
QString lower(const QString& text);
QString upper(const QString& text);

// True when every character is ASCII: such text is its own NFC, a byte a
// character in UTF-8, and cased by A-Z alone.
bool isAscii(QStringView text);
// ASCII text's lower case written to to (text.size() characters): A-Z
// become a-z, everything else stays.
void asciiLowerInto(QStringView text, char16_t* to);

// The one normal form for comparing names: NFC, then lower case.
QString nameKey(const QString& text);
// The same of text read in place (a part of a longer string): one string,
// the key itself.
QString nameKey(QStringView text);

// The Finder's order: numbers compared by value, case and accents ignored at
// first, ties broken by code points so only identical texts compare equal.
// Fixed locale: the order never depends on the user's settings.
int finderCompare(const QString& a, const QString& b);
inline bool finderLess(const QString& a, const QString& b) { return finderCompare(a, b) < 0; }

// True when the count texts at(0), at(1) … already stand in Finder order
// (equal neighbours allowed): one comparison per neighbour, far cheaper than
// a key per text. A walk meets most cards' names in that order already.
template <class At>
bool inFinderOrder(size_t count, At at)
{
    for (size_t i = 1; i < count; ++i) {
        if (finderCompare(at(i - 1), at(i)) > 0)
            return false;
    }
    return true;
}

// A text's place in the Finder order, worked out once: comparing two keys
// gives finderCompare's answer for their texts without collating them again,
// so a sort of n names collates n times rather than n log n times.
class FinderKey {
public:
    explicit FinderKey(QString text);
    int compare(const FinderKey& other) const;
    bool operator<(const FinderKey& other) const { return compare(other) < 0; }

private:
    QString m_text;
    QCollatorSortKey m_collation;
};

// Lower-cased, keeping only letters and numbers.
QString letterDigitFold(const QString& text);

} // namespace tolvane::TextRules
