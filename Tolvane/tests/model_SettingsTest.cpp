/*
 * Checks that the odometer's totals live in UserDefaults and outlast the store that wrote them,
 * and pins the texts and stored words of the settings. Both tests open a settings file in a
 * temporary folder of their own, so neither sees the other's values.
 */
#include "Fakes.h"
#include "app/settings/SettingsModel.h"
#include "foundation/UserDefaults.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;

TEST(SettingsTest, CountersAreKeptInTheSettingsAndReadBack) {
    QTemporaryDir tmp;
    UserDefaults d(tmp.filePath("d.json"));
    // An unreadable count has to read as 0 and still be counted on from: 412 and 8 below end at
    // 420.
    d.set("odo.filesVerified", QStringLiteral("not a number"));
    {
        OdometerStore odo(d);
        EXPECT_EQ(odo.filesVerified(), 0);
        int changes = 0;
        QObject::connect(&odo, &OdometerStore::changed, [&] { ++changes; });
        odo.record(1, 412, 64'000'000'000);
        odo.record(1, 8, 1'000'000'000);
        EXPECT_EQ(changes, 2);
        EXPECT_EQ(odo.dataText(), "65 GB");
    }
    // A second store on the same settings, made once the first is gone, so its totals can't come
    // from the first one's members.
    OdometerStore again(d);
    EXPECT_EQ(again.cardsCopied(), 2);
    EXPECT_EQ(again.filesVerified(), 420);
    EXPECT_EQ(again.bytesCopied(), 65'000'000'000);
    EXPECT_EQ(again.itemsSent(), 0);
}

TEST(SettingsTest, WordsAndRulesTable) {
    // Units are decimal, and the unit is picked before rounding: 999,999,999 bytes stay in MB and
    // round up to 1000.
    EXPECT_EQ(OdometerStore::bytesText(999'999'999), "1000 MB");
    EXPECT_EQ(OdometerStore::bytesText(1'000'000'000), "1 GB");
    EXPECT_EQ(OdometerStore::bytesText(1'000'000'000'000), "1.0 TB");
    EXPECT_EQ(OdometerStore::bytesText(0), "0 MB");
    struct M {
        qint64 cards;
        const char* line;
    };
    for (const M& m : {M{99, nullptr}, M{100, "\u2605 100 CARDS COPIED \u2605"}, M{499, "\u2605 100 CARDS COPIED \u2605"},
                       M{500, "\u2605 500 CARDS COPIED \u2605"}, M{999, "\u2605 500 CARDS COPIED \u2605"},
                       M{1000, "\u2605 HALL OF FAME \u00b7 1,000 CARDS \u2605"}}) {
        const auto line = SettingsRules::milestone(m.cards);
        EXPECT_EQ(line.has_value(), m.line != nullptr) << m.cards;
        if (m.line) {
            EXPECT_EQ(*line, QString::fromUtf8(m.line));
        }
    }
    EXPECT_EQ(SettingsRules::versionLine("1.2", ""), "Tolvane 1.2 \u00b7 build \u2014");
    EXPECT_EQ(SettingsRules::imageHandlingShown(std::nullopt), "together");
    EXPECT_EQ(SettingsRules::imageHandlingShown(QString("KEEP NAMES SPLIT")), "split");
    EXPECT_EQ(SettingsRules::imageHandlingShown(QString("SPLIT")), "together");
    EXPECT_EQ(SettingsRules::imageHandlingStored("split"), "SEPARATE");
    // Matching is case-sensitive; a word that isn't exactly "split" is stored as TOGETHER.
    EXPECT_EQ(SettingsRules::imageHandlingStored("SPLIT"), "TOGETHER");

    QTemporaryDir tmp;
    UserDefaults d(tmp.filePath("d.json"));
    EXPECT_TRUE(SettingsRules::clipFoldersClean(d)); // on by default
    SettingsRules::setClipFoldersClean(d, false);
    // The stored key has the opposite sense: clean clip folders off means XML beside the clips is
    // on.
    EXPECT_EQ(d.boolValue("pref.xmlBesideClips"), true);
}
