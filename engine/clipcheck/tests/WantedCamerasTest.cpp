// The wanted-camera table and the lookup of a card in it.
#include "clipcheck/WantedCameras.h"

#include <gtest/gtest.h>

using namespace tolvane;

// Pins chosen positions as well as the count, because the lookup takes the first matching entry
// and so an entry's place in the table matters.
TEST(WantedCameras, TheTableHoldsItsThirtyThreeEntriesInOrder)
{
    // Bound by reference, since the last check compares addresses and a copy would have one of its
    // own.
    const auto& table = WantedCameras::all();
    // Fatal on a wrong size, so the indexing below, up to 31, cannot run past a shorter table.
    ASSERT_EQ(table.size(), 33u);
    EXPECT_EQ(table.front().id, QStringLiteral("panasonic-p2"));
    EXPECT_EQ(table[3].id, QStringLiteral("sony-cinealta"));
    EXPECT_EQ(table[12].contains, QStringList{QStringLiteral(".}CPOOL{")});
    EXPECT_EQ(table[15].makes, (QStringList{QStringLiteral("ki pro"), QStringLiteral("aja ")}));
    EXPECT_EQ(table[21].prefixes, (QStringList{QStringLiteral("UPDATE/DATA.BIN"), QStringLiteral("UPDATE/CAMFWV.BIN")}));
    EXPECT_EQ(table[31].labels.size(), 6);
    EXPECT_EQ(table.back().name, QStringLiteral("RØDE Wireless"));
    EXPECT_EQ(&table, &WantedCameras::all()) << "made once";
}

// Each row gives a make, card paths and a volume label. The same path X/A001.lfu yields
// sony-cinealta beside the make "Sony VENICE" but leica with no make, which shows the order at
// work.
TEST(WantedCameras, TheFirstEntryWhoseSignsTheCardShowsWins)
{
    struct Case {
        const char* make;
        QStringList paths;
        const char* label;
        const char* id; // "" for none
    };
    // Near misses sit beside hits: "f6_sd" matches zoom in lower case while "F6" alone matches
    // nothing, and BPAV is found at the root and one folder down.
    const Case cases[] = {
        {"Panasonic AG-CX350", {}, "", "panasonic-p2"},
        {"Sony", {}, "", ""},
        {"", {"Contents/Video/0001AB.MXF"}, "", "panasonic-p2"},
        {"Sony VENICE", {"X/A001.lfu"}, "", "sony-cinealta"},
        {"", {"X/A001.lfu"}, "", "leica"},
        {"", {}, "H6_SD", "zoom"},
        {"", {}, "f6_sd", "zoom"},
        {"", {}, "F6", ""},
        {"", {"BPAV/CLPR/431_0001_01/431_0001_01.MP4"}, "", "sony-xdcam-ex"},
        {"", {"CARD/BPAV/CLPR/431_0001_01/431_0001_01.MP4"}, "", "sony-xdcam-ex"},
        {"", {"ATOMNJV.fw"}, "", "atomos"},
        {"", {"update/data.bin"}, "", "gopro-firmware"},
        {"AJA Ki Pro Ultra", {}, "", "aja"},
        {"", {"A/.}CPOOL{/x"}, "", "odyssey"},
        {"", {"DCIM/.thumbnails/.thumbdata3"}, "", "android-phone"},
        {"RØDE Wireless PRO", {}, "", "rode"},
        {"Insta360 X5", {}, "", "insta360-x5"},
        {"", {"CLIP.VRW"}, "", "panasonic-vraw"},
        {"", {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.make) + " | " + c.paths.join(u',').toStdString() + " | " + c.label);
        const auto found = WantedCameras::match(QString::fromUtf8(c.make), c.paths, QString::fromUtf8(c.label));
        // An empty id means no entry may match. The message reads found->id only when the check
        // fails, and then found holds a value.
        if (*c.id == 0)
            EXPECT_FALSE(found) << found->id.toStdString();
        else {
            // Fatal, because the next line dereferences found; a miss here also ends the rows that
            // follow.
            ASSERT_TRUE(found);
            EXPECT_EQ(found->id, QString::fromLatin1(c.id));
        }
    }
}
