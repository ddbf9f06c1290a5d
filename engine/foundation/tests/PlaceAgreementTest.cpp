/*
 * Checks when two optional locations count as the same place, and on which side of a cutoff a
 * moment falls. Locations are compared after cleaning their text, with case kept, and one that is
 * absent yields to the other.
 */
#include "foundation/PlaceAgreement.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(PlaceAgreementTest, AgreedLocation) {
    using Opt = std::optional<QString>;
    struct Case {
        Opt first, second, agreed;
    } cases[] = {
        {{}, {}, {}},
        {{}, "/media/a", "/media/a"},
        {"/media/a", {}, "/media/a"},
        // The first comes back exactly as it was written.
        {"/media/x/../a/", "/media/a", "/media/x/../a/"},
        {"/media/a", "/media/./a//", "/media/a"},
        {"/media/a", "/media/b", {}},
        {"/media/b", "/media/a", {}},
        {"/media/a", "/media/A", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(agreedURL(c.first, c.second), c.agreed)
            << c.first.value_or("-").toStdString() << " / " << c.second.value_or("-").toStdString();
}

TEST(PlaceAgreementTest, UnsaidPapersCutoff) {
    EXPECT_EQ(papersOwedCutoff().toUTC().toString(Qt::ISODate), "2026-10-24T00:00:00Z");
    const QDateTime cut = papersOwedCutoff();
    // The cutoff itself is already outside: one second earlier gives true, the exact moment false.
    // An invalid time gives false too.
    EXPECT_TRUE(papersOwedWhenUnsaid(cut.addSecs(-1)));
    EXPECT_FALSE(papersOwedWhenUnsaid(cut));
    EXPECT_FALSE(papersOwedWhenUnsaid(cut.addSecs(1)));
    EXPECT_FALSE(papersOwedWhenUnsaid(QDateTime()));
}
