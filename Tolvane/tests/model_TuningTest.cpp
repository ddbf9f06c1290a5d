/*
 * Checks how look parameters are held, shown and stored, then, in separate tests, window dragging,
 * note listeners and the listing of files below a folder. The tuning tests put a Tuning over a
 * UserDefaults on a temporary JSON file and look at both the object and the stored keys. What is
 * set is stored at once, but effective() shows it only while live is on and gives the built-in
 * value otherwise. Restoring happens as the Tuning is built, so stored keys must be in place
 * before that.
 */
#include "app/shell/Tuning.h"
#include "foundation/UserDefaults.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using app::Tuning;

namespace {
struct TuningTest : ::testing::Test {
    QTemporaryDir tmp;
    QString file() const { return tmp.filePath("d.json"); }
};
} // namespace

TEST_F(TuningTest, FirstLaunchKeepsTheBuiltInLookAndWritesNothing) {
    UserDefaults d(file());
    Tuning t(d);
    EXPECT_FALSE(t.live());
    EXPECT_TRUE(t.driveArt());
    for (int i = 0; i < Tuning::paramCount; ++i)
        EXPECT_EQ(t.value(Tuning::Param(i)), Tuning::builtIn(Tuning::Param(i))) << Tuning::name(Tuning::Param(i)).toStdString();
    // This key is what lets a later launch restore, so merely building a Tuning must not write it.
    EXPECT_FALSE(d.contains("tuning.saved"));
    EXPECT_EQ(Tuning::builtIn(Tuning::stripShade), 0.17);
    EXPECT_EQ(Tuning::builtIn(Tuning::renamerShade), -0.26);
}

TEST_F(TuningTest, EveryAssignmentSavesButOnlyAChangeRedraws) {
    UserDefaults d(file());
    Tuning t(d);
    int redraws = 0;
    QObject::connect(&t, &Tuning::changed, [&] { ++redraws; });
    t.setValue(Tuning::stripShade, 0.17); // its own value
    EXPECT_EQ(redraws, 0);
    EXPECT_EQ(d.boolValue("tuning.saved"), true);
    for (int i = 0; i < Tuning::paramCount; ++i)
        EXPECT_TRUE(d.contains("tuning." + Tuning::name(Tuning::Param(i))));
    EXPECT_EQ(d.boolValue("tuning.driveArt"), true);
    // Live is left out of the save, so a relaunch has nothing to switch it on with.
    EXPECT_FALSE(d.contains("tuning.live"));

    // A stored value stays out of sight until live is switched on.
    t.setValue(Tuning::stripShade, 0.3);
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(t.effective(Tuning::stripShade), 0.17);
    t.setLive(true);
    EXPECT_EQ(redraws, 2);
    EXPECT_EQ(t.effective(Tuning::stripShade), 0.3);
    EXPECT_FALSE(d.contains("tuning.live"));
    t.setValue(Tuning::bgGlow, qQNaN()); // a NaN never equals: it redraws
    t.setValue(Tuning::bgGlow, qQNaN());
    // Two redraws so far plus one for each NaN: the second differs from the first although both
    // are NaN.
    EXPECT_EQ(redraws, 4);
    t.setDriveArt(false);
    EXPECT_FALSE(t.effectiveDriveArt());
    t.setLive(false);
    EXPECT_TRUE(t.effectiveDriveArt());
}

TEST_F(TuningTest, RelaunchRestoresSavedValuesLiveOff) {
    {
        // The inner scope ends the first launch, so the pair built after it can know the values
        // only through the file.
        UserDefaults d(file());
        Tuning t(d);
        t.setLive(true);
        t.setValue(Tuning::stripShade, 0.3);
        t.setValue(Tuning::laneHatch, 7); // out of range stays as it is
    }
    UserDefaults d(file());
    Tuning t(d);
    EXPECT_FALSE(t.live());
    EXPECT_EQ(t.value(Tuning::stripShade), 0.3);
    EXPECT_EQ(t.value(Tuning::laneHatch), 7);
    EXPECT_EQ(t.value(Tuning::neutralVeil), 0.5);
    EXPECT_TRUE(t.driveArt());
}

TEST_F(TuningTest, RestoringGroupsAndMissingKeys) {
    struct Case {
        const char* what;
        bool saved;
        std::vector<std::pair<QString, QVariant>> stored;
        Tuning::Param param;
        double expected;
        bool driveArt;
    };
    // With saved set, a missing driveArt key reads false, not its built-in true. The first row
    // stores iconSize 50 but no iconPad, so iconPad becomes 0; the second stores topSheen 0.4,
    // which is ignored.
    const std::vector<Case> cases = {
        {"a stored group's missing member reads 0", true, {{"tuning.iconSize", 50.0}}, Tuning::iconPad, 0, false},
        {"a group without its first key keeps defaults", true, {{"tuning.topSheen", 0.4}}, Tuning::topSheen, 0, false},
        {"nothing restores before saved", false, {{"tuning.iconSize", 50.0}, {"tuning.driveArt", false}}, Tuning::iconSize, 89, true},
        {"a non-number reads 0", true, {{"tuning.laneHue", QStringLiteral("x")}, {"tuning.driveArt", true}}, Tuning::laneHue, 0, true},
    };
    for (const Case& c : cases) {
        // A folder for each case keeps one case's keys from being restored in the next.
        QTemporaryDir dir;
        UserDefaults d(dir.filePath("d.json"));
        if (c.saved)
            d.set("tuning.saved", true);
        for (const auto& [k, v] : c.stored)
            d.set(k, v);
        Tuning t(d);
        EXPECT_EQ(t.value(c.param), c.expected) << c.what;
        EXPECT_EQ(t.driveArt(), c.driveArt) << c.what;
        EXPECT_EQ(t.value(Tuning::neutralVeil), 0.5) << c.what;
    }
}

#include "app/shell/WindowDrag.h"

TEST(WindowDragTest, StartsAfterTheMinimumAndKeepsTheFirstOffset) {
    app::WindowDrag drag(4);
    EXPECT_FALSE(drag.move({10, 10}, {0, 0})); // no button down
    drag.press({10, 10});
    EXPECT_FALSE(drag.move({12, 12}, {100, 100})); // under 4 points: the window stays
    // Exactly 4 points from the press is enough. The earlier move to (12, 12) was about 2.8 points
    // in a straight line; adding both axes would have given 4 and started the drag.
    const auto first = drag.move({14, 10}, {100, 100});
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, QPointF(100, 100)); // the first 4 points are not applied
    // The pointer went (16, 30) on from where the drag started at (14, 10), so 100 + 16 and 100 +
    // 30.
    EXPECT_EQ(drag.move({30, 40}, {100, 100}), QPointF(116, 130));
    EXPECT_EQ(drag.move({30, 40}, {116, 130}), QPointF(116, 130)); // follows the pointer, not the window
    drag.release();
    EXPECT_FALSE(drag.dragging());
    EXPECT_FALSE(drag.move({50, 50}, {116, 130}));
}

#include "app/sync/MemoraNotes.h"
#include <QDir>
#include <QFile>

TEST(MemoraNotesTest, EveryEarHearsEachLineWhileItLives) {
    app::MemoraNotes notes;
    QStringList a, b;
    // Held by pointer so that it can be destroyed between the two posts; destroying an ear is what
    // ends its listening.
    auto earA = std::make_unique<app::MemoraNoteEar>(notes, [&](const QString& l) { a << l; });
    app::MemoraNoteEar earB(notes, [&](const QString& l) { b << l; });
    notes.post(QStringLiteral("CARD HISTORY DAMAGED \u2014 KEPT, STARTING FRESH"));
    earA.reset();
    notes.post(QStringLiteral("second"));
    EXPECT_EQ(a, QStringList{QStringLiteral("CARD HISTORY DAMAGED \u2014 KEPT, STARTING FRESH")});
    EXPECT_EQ(b.size(), 2);
}

TEST(RegularFilesTest, HiddenAndDeepFilesNoFoldersNoLinks) {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    QDir(root).mkpath("DCIM/100/Clip.bundle");
    QDir(root).mkpath("empty");
    for (const char* f : {".hidden", "DCIM/100/Clip.bundle/inside.mov"}) {
        QFile file(root + "/" + f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The link targets lie outside the root, so following either link would add a path to the
    // result.
    QTemporaryDir outside;
    QFile(outside.filePath("secret")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(outside.filePath("secret"), root + "/link-to-file"));
    ASSERT_TRUE(QFile::link(outside.path(), root + "/link-to-folder"));
    QStringList found = app::regularFiles(root);
    // Sorted because the comparison needs a fixed order and the listing's own order is not under
    // test.
    found.sort();
    EXPECT_EQ(found, (QStringList{root + "/.hidden", root + "/DCIM/100/Clip.bundle/inside.mov"}));
    EXPECT_TRUE(app::regularFiles(root + "/missing").isEmpty());
}
