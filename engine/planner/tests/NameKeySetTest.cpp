#include "planner/NameKeySet.h"
#include "planner/OffloadPlanner.h"

#include <gtest/gtest.h>

#include <utility>

namespace tolvane {
namespace {

using namespace OffloadPlanner;

// Two texts are one name exactly when their normalised keys are equal, the
// rule the set replaced a set of whole keys under. ASCII is lowered as it is
// read, so its edges (the characters beside A-Z) and texts beyond ASCII whose
// keys meet ASCII are where a fault would show; a path is held as folder and
// name, so paths that differ only in where a "/" falls, and marks or a sigma
// beside a "/", are the others.
TEST(NameKeySet, TwoTextsAreOneNameExactlyWhenTheirKeysAre)
{
    const char16_t* texts[] = {
        u"Video/A.MOV", u"video/a.mov", u"VIDEO/A.MOV", u"Video/A.MOV ", u"Video/B.MOV",
        u"@", u"`", u"[", u"{", u"Z", u"z", u"^", u"~", u"\u007f",
        u"Caf\u00e9", u"Cafe\u0301", u"CAF\u00c9", u"Cafe",
        u"\u212a.JPG",          // the Kelvin sign, whose lower case is an ASCII k
        u"k.jpg", u"K.JPG",
        u"Stra\u00dfe", u"strasse", u"STRASSE",
        u"\u0130", u"i\u0307", u"I", u"i",
        u"", u"DCIM/100TOLVN/TOLV0001.JPG", u"dcim/100tolvn/tolv0001.jpg",
        u"A \u00b7 Stills/X.JPG", u"a \u00b7 stills/x.jpg", u"A \u00b7 Stills/Y.JPG", u"A \u00b7 STILLS/Caf\u00e9.JPG",
        u"a \u00b7 stills/CAFE\u0301.jpg", u"A \u00b7 Stills/X.JPG/", u"A \u00b7 Stills",
        u"A/B/C", u"a/b/c", u"A/B", u"A/b/C", u"AB/C", u"A/BC", u"/x", u"x", u"x/", u"/", u"//x", u"x//",
        u"Caf\u00e9/\u0301x", u"Cafe\u0301/\u0301x", u"Cafe/\u0301x", u"Cafe\u0301/x", u"Caf\u00e9/x",
        u"\u039f\u03a3/a", u"\u03bf\u03c3/a", u"\u03bf\u03c2/a", u"a/\u039f\u03a3", u"a/\u03bf\u03c3",
        u"a/\u03bf\u03c2", u"\u212a/a", u"k/a", u"K/A", u"\u212a\u00b7/a", u"k\u00b7/A",
    };
    for (const char16_t* a : texts) {
        for (const char16_t* b : texts) {
            const QString first = QString::fromUtf16(a);
            const QString second = QString::fromUtf16(b);
            const bool same = normalized(first) == normalized(second);
            // A key worked out ahead serves its own text's take and no other.
            for (const QString* ahead : {static_cast<const QString*>(nullptr), &first, &second}) {
                NameKeySet set;
                ASSERT_TRUE(set.insert(first));
                if (ahead)
                    set.prefetch(*ahead);
                EXPECT_EQ(set.contains(second), same) << first.toStdString() << " | " << second.toStdString();
                // Which text holds the key: the first, taken as number 0.
                EXPECT_EQ(set.take(second), same ? 0 : -1) << first.toStdString() << " | " << second.toStdString();
                EXPECT_EQ(set.size(), same ? 1 : 2);
            }
        }
    }
}

// A card's register grows far past its first table, with or without a
// reserve: every key must still be found once and taken once, each held by
// the number of the text that took it.
TEST(NameKeySet, EveryKeyStaysTakenAsTheTableGrows)
{
    for (const qsizetype reserved : {qsizetype(0), qsizetype(100), qsizetype(20000)}) {
        NameKeySet set;
        set.reserve(reserved);
        // Folders met again after others, some beyond ASCII, some names too.
        const auto path = [](int i, bool upper) {
            const QString p = QStringLiteral("%1 \u00b7 Stills/DCIM/%2TOLVN/TOLV%3%4.JPG")
                                  .arg(QChar(u'A' + i % 3))
                                  .arg(100 + i / 3000)
                                  .arg(i % 3000, 4, 10, QLatin1Char('0'))
                                  .arg(i % 7 == 0 ? QStringLiteral("\u00c9") : QString());
            return upper ? p : p.toLower();
        };
        // Each next text worked out ahead, as a plan asks, across the
        // table's growth and the folders' changes.
        QString next = path(0, true);
        for (int i = 0; i < 20000; ++i) {
            const QString text = std::exchange(next, path(i + 1, true));
            ASSERT_TRUE(set.insert(text)) << i;
            set.prefetch(next);
        }
        EXPECT_EQ(set.size(), 20000);
        next = path(0, false);
        for (int i = 0; i < 20000; ++i) {
            const QString text = std::exchange(next, path(i + 1, false));
            ASSERT_TRUE(set.contains(text)) << i;
            ASSERT_EQ(set.take(text), i) << i;
            set.prefetch(next);
        }
        EXPECT_FALSE(set.contains(QStringLiteral("A \u00b7 Stills/DCIM/100TOLVN/TOLV0001.JPG")));
        EXPECT_FALSE(set.contains(QStringLiteral("D \u00b7 Stills/DCIM/100TOLVN/TOLV0000\u00c9.JPG")));
        EXPECT_EQ(set.size(), 20000);
    }
}

} // namespace
} // namespace tolvane
