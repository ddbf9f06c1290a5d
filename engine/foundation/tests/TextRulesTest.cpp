#include "foundation/TextRules.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace tolvane;

TEST(TextRules, NfcAndNameKey)
{
    const QString decomposed = QString::fromUtf8("Cafe\u0301");
    const QString composed = QString::fromUtf8("Caf\u00e9");
    EXPECT_EQ(TextRules::nfc(decomposed), composed);
    EXPECT_EQ(TextRules::nameKey(decomposed), QString::fromUtf8("caf\u00e9"));
    EXPECT_EQ(TextRules::nameKey(QStringLiteral("A001C002.MOV")), TextRules::nameKey(QStringLiteral("a001c002.mov")));
    // Full case mapping, not the user's locale: Turkish rules never apply.
    EXPECT_EQ(TextRules::lower(QStringLiteral("TITLE")), QStringLiteral("title"));
    EXPECT_EQ(TextRules::upper(QString::fromUtf8("stra\u00dfe")), QStringLiteral("STRASSE"));
}

// ASCII text takes a short way to its name key: it must land where the
// general route (NFC, then full lower case) does, for every ASCII character
// and beside text that leaves ASCII anywhere.
TEST(TextRules, NameKeyOfAsciiTextIsTheGeneralRoutesKey)
{
    QString every;
    for (char16_t c = 0; c < 0x80; ++c)
        every += QChar(c);
    const QString texts[] = {
        every,
        QStringLiteral("DCIM/100CANON/IMG_0001.JPG"),
        QStringLiteral("already lower/a001c002.mov"),
        QString(),
        QStringLiteral("@[`{AZaz"), // the neighbours of the letters stay as they are
        every + QString::fromUtf8("\u00c9"),
        QString::fromUtf8("\u00c9") + every,
        QString::fromUtf8("CAFE\u0301/IMG.JPG"),
        QString::fromUtf8("\u0130STANBUL"), // a capital with a dot lowers to two characters
    };
    for (const QString& text : texts)
        EXPECT_EQ(TextRules::nameKey(text), text.normalized(QString::NormalizationForm_C).toLower()) << qPrintable(text);
    QString shared = QStringLiteral("lower/only.mov");
    EXPECT_EQ(TextRules::nameKey(shared), shared);
}

TEST(TextRules, FinderOrderTable)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"IMG_2", "IMG_10", -1},
        {"Clip9", "Clip10", -1},
        {"C0002.MP4", "C0010.MP4", -1},
        {"img_3", "IMG_20", -1},     // case ignored before the numbers decide
        {"abc", "ABD", -1},
        {"b", "A", 1},
        {"A", "a", -1},              // equal to the collator: code points decide, never 0
        {"IMG_2", "IMG_02", 1},
        {"same", "same", 0},
        {"", "a", -1},
        {"file", "file 2", -1},
    };
    for (const Case& c : cases) {
        const QString a = QString::fromUtf8(c.a);
        const QString b = QString::fromUtf8(c.b);
        EXPECT_EQ(TextRules::finderCompare(a, b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(TextRules::finderCompare(b, a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(TextRules, FinderSortIsTotalAndIndependentOfInputOrder)
{
    QStringList names{QStringLiteral("IMG_10.JPG"), QStringLiteral("img_2.jpg"), QStringLiteral("IMG_2.JPG"),
                      QStringLiteral("IMG_1.JPG"),  QStringLiteral("IMG_02.JPG"), QString::fromUtf8("\u00e9t\u00e9"),
                      QStringLiteral("ete")};
    QStringList reversed = names;
    std::reverse(reversed.begin(), reversed.end());
    std::sort(names.begin(), names.end(), TextRules::finderLess);
    std::sort(reversed.begin(), reversed.end(), TextRules::finderLess);
    EXPECT_EQ(names, reversed);
    EXPECT_LT(names.indexOf(QStringLiteral("IMG_1.JPG")), names.indexOf(QStringLiteral("img_2.jpg")));
    EXPECT_LT(names.indexOf(QStringLiteral("img_2.jpg")), names.indexOf(QStringLiteral("IMG_10.JPG")));
    // Accents still count (after the base letters).
    EXPECT_LT(names.indexOf(QStringLiteral("ete")), names.indexOf(QString::fromUtf8("\u00e9t\u00e9")));
}

TEST(TextRules, LetterDigitFold)
{
    const std::pair<const char*, const char*> cases[] = {
        {"EOS_DIGITAL", "eosdigital"},
        {"Card #2 (A)", "card2a"},
        {"\u00c9T\u00c9 2024!", "\u00e9t\u00e92024"},
        {"\xF0\x90\x90\x80-1", "\xF0\x90\x90\xA8" "1"}, // letters outside the BMP survive
        {"\xF0\x9F\x93\xB7 cam", "cam"},                   // symbols do not
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TextRules::letterDigitFold(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// A sort skipped because the texts stand in order already must be the sort
// that would have been made: neighbours the collator puts the other way
// round, wherever they stand, say so.
TEST(TextRules, InFinderOrderFindsEveryNeighbourOutOfPlace)
{
    const QStringList ordered{QStringLiteral("DCIM/100CANON/IMG_0002.JPG"), QStringLiteral("DCIM/100CANON/img_0003.jpg"),
                              QStringLiteral("DCIM/100CANON/IMG_0010.JPG"), QStringLiteral("DCIM/100CANON/IMG_0010.JPG"),
                              QStringLiteral("DCIM/101CANON/IMG_0001.JPG"), QStringLiteral("DCIM/101CANON/IMG_0001.JPG.XMP")};
    const auto at = [](const QStringList& list) { return [&list](size_t i) -> const QString& { return list[qsizetype(i)]; }; };
    EXPECT_TRUE(TextRules::inFinderOrder(size_t(ordered.size()), at(ordered)));
    EXPECT_TRUE(TextRules::inFinderOrder(0, at(ordered)));
    EXPECT_TRUE(TextRules::inFinderOrder(1, at(ordered)));
    for (qsizetype i = 0; i + 1 < ordered.size(); ++i) {
        QStringList swapped = ordered;
        swapped.swapItemsAt(i, i + 1);
        QStringList sorted = swapped;
        std::stable_sort(sorted.begin(), sorted.end(), TextRules::finderLess);
        EXPECT_EQ(TextRules::inFinderOrder(size_t(swapped.size()), at(swapped)), sorted == swapped) << i;
    }
    // Code-point order is not the Finder order: "IMG_10" before "IMG_9".
    const QStringList codePoints{QStringLiteral("IMG_10.JPG"), QStringLiteral("IMG_9.JPG")};
    EXPECT_FALSE(TextRules::inFinderOrder(2, at(codePoints)));
}

// A key made once must order every pair exactly as finderCompare does, or a
// sort by keys numbers a card's shots differently from the names it shows.
TEST(TextRules, FinderKeyOrdersEveryPairAsFinderCompare)
{
    const QStringList texts{
        QString(),
        QStringLiteral("a"),
        QStringLiteral("A"),
        QStringLiteral("IMG_2"),
        QStringLiteral("IMG_02"),
        QStringLiteral("img_2"),
        QStringLiteral("IMG_10"),
        QStringLiteral("IMG_0000000000000000000000010"),
        QStringLiteral("DCIM/100CANON/IMG_0001.CR3"),
        QStringLiteral("DCIM/100CANON/IMG_0001.JPG"),
        QStringLiteral("DCIM/99CANON/IMG_0001.JPG"),
        QStringLiteral("DCIM/100CANON.IMG_0001.JPG"),
        QStringLiteral("file"),
        QStringLiteral("file 2"),
        QStringLiteral("file-2"),
        QStringLiteral("file_2"),
        QStringLiteral("file.2"),
        QString::fromUtf8("\u00e9t\u00e9"),
        QStringLiteral("ete"),
        QStringLiteral("ETE"),
        QString::fromUtf8("e\u0301te\u0301"),          // the same word decomposed
        QString::fromUtf8("stra\u00dfe"),
        QStringLiteral("strasse"),
        QString::fromUtf8("\u0662\u0663"),             // Arabic-Indic digits, compared by value
        QStringLiteral("23"),
        QString::fromUtf8("\xF0\x9F\x93\xB7 cam"),     // outside the BMP
        QString::fromUtf8("\u0001"),                   // ignorable to the collator
        QString::fromUtf8("\u65e5\u672c"),
    };
    std::vector<TextRules::FinderKey> keys;
    for (const QString& text : texts)
        keys.emplace_back(text);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        for (qsizetype j = 0; j < texts.size(); ++j) {
            EXPECT_EQ(keys[size_t(i)].compare(keys[size_t(j)]), TextRules::finderCompare(texts[i], texts[j]))
                << qPrintable(texts[i]) << " vs " << qPrintable(texts[j]);
        }
    }
}

// Names in ASCII are often ordered without the collator: every pair of a
// crowd of names built to meet each rule's edge (digit runs of every length
// with and without leading zeros, folders numbered like a camera's, case,
// punctuation, one name the other's start) must still come out as the
// collator's own keys order them.
TEST(TextRules, FinderCompareOfAsciiNamesIsTheCollatorsOrder)
{
    QStringList texts{QString(), QStringLiteral("DCIM/100TOLVN/TOLV0999.JPG"), QStringLiteral("DCIM/101TOLVN/TOLV1000.JPG"),
                      QStringLiteral("DCIM/99TOLVN/TOLV1000.JPG"), QStringLiteral("DCIM/100TOLVN/TOLV0999.JPG.XMP"),
                      QStringLiteral("DCIM/100TOLVN/tolv0999.jpg"), QStringLiteral("DCIM/100TOLVN/TOLV0999_1.JPG"),
                      QStringLiteral("IMG_0000000000000000000000000000000000010"),
                      QStringLiteral("IMG_0000000000000000000000000000000000009"),
                      QStringLiteral("IMG_1000000000000000000000000000000000000"),
                      QStringLiteral("IMG_999999999999999999999999999999999999")};
    // Every short text over an alphabet that holds each kind of character
    // the rules tell apart, drawn the same way at every run.
    const QString alphabet = QStringLiteral("0019aAbBzZ_-. /");
    std::uint32_t state = 20261216;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    while (texts.size() < 400) {
        QString text = (next() % 3 == 0) ? QStringLiteral("C0") : QString();
        for (std::uint32_t n = next() % 7; n > 0; --n)
            text += alphabet[qsizetype(next() % std::uint32_t(alphabet.size()))];
        texts.push_back(text);
    }
    std::vector<TextRules::FinderKey> keys;
    for (const QString& text : texts)
        keys.emplace_back(text);
    int wrong = 0;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        for (qsizetype j = 0; j < texts.size(); ++j) {
            const int expected = keys[size_t(i)].compare(keys[size_t(j)]);
            const int got = TextRules::finderCompare(texts[i], texts[j]);
            if (got != expected && ++wrong <= 10)
                ADD_FAILURE() << '"' << qPrintable(texts[i]) << "\" vs \"" << qPrintable(texts[j]) << "\": " << got
                              << " where the collator says " << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}
