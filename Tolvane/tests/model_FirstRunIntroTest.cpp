/*
 * Checks the first-launch question in two halves. The intro turns two switches and one button
 * press into a single callback, and AppLaunch::answerIntro turns an answer into stored settings
 * and crash reporter calls. The intro takes its starting switches from UserDefaults but leaves the
 * settings alone, so storing is checked only through AppLaunch. Whether the intro is due at launch
 * follows crashAskAnswered, which answerIntro sets.
 */
#include "Fakes.h"
#include "app/shell/AppLaunch.h"
#include "app/shell/FirstRunIntro.h"
#include "foundation/UserDefaults.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using app::FirstRunIntro;

namespace {
struct Answers {
    std::vector<std::pair<bool, bool>> given;
    // The callback holds this, so an Answers object must stay in place for as long as the intro
    // that was given its sink.
    FirstRunIntro::Answer sink() {
        return [this](bool share, bool sync) { given.emplace_back(share, sync); };
    }
};
struct CountingReporter final : app::CrashReporter {
    void start() override { ++starts; }
    void close() override { ++closes; }
    QString statusText() const override { return {}; }
    int starts = 0, closes = 0;
};
} // namespace

TEST(FirstRunIntroTest, AnswersOnceWithTheSwitchesOrDeclinesBothOnEscape) {
    QTemporaryDir tmp;
    UserDefaults d(tmp.filePath("d.json"));
    d.set("shareCrashReports", true);
    d.set("memoraSyncEnabled", true);
    Answers a;
    FirstRunIntro intro(d, true, a.sink());
    EXPECT_TRUE(intro.share()); // the switches start where the settings are
    EXPECT_TRUE(intro.sync());
    // Only sync is switched off, so the expected pair (true, false) also proves the order: share
    // first, sync second.
    intro.setSync(false);
    intro.start();
    intro.start();
    intro.skip();
    ASSERT_EQ(a.given.size(), 1u);
    EXPECT_EQ(a.given[0], std::make_pair(true, false));
    EXPECT_EQ(d.boolValue("shareCrashReports"), true); // the intro stores nothing itself

    Answers b;
    FirstRunIntro escaped(d, true, b.sink());
    escaped.skip();
    escaped.start();
    ASSERT_EQ(b.given.size(), 1u);
    EXPECT_EQ(b.given[0], std::make_pair(false, false));

    // Without sync in the build, its switch is never passed on.
    Answers c;
    FirstRunIntro noSync(d, false, c.sink());
    noSync.setSync(true);
    noSync.start();
    EXPECT_EQ(c.given.at(0), std::make_pair(true, false));
}

TEST(FirstRunIntroTest, ShownUntilAnsweredAndNeverOnAnUnattendedRunTheAnswerIsStoredAndApplied) {
    QTemporaryDir tmp;
    UserDefaults d(tmp.filePath("d.json"));
    EXPECT_TRUE(FirstRunIntro::showAtLaunch(d, false));
    EXPECT_FALSE(FirstRunIntro::showAtLaunch(d, true));

    app::fakes::RecordingJournal journal;
    CountingReporter crash;
    app::AppLaunch launch({&d, &journal, nullptr, &crash, tmp.path(), nullptr});
    launch.answerIntro(true, true);
    EXPECT_EQ(d.boolValue("shareCrashReports"), true);
    EXPECT_EQ(d.boolValue("crashAskAnswered"), true);
    EXPECT_EQ(crash.starts, 1);
    // Sync was answered true, yet this launch setup writes no key for it. contains() tells a
    // missing key from a stored false.
    EXPECT_FALSE(d.contains("memoraSyncEnabled"));
    EXPECT_FALSE(FirstRunIntro::showAtLaunch(d, false));
    // The once-only rule belongs to the intro, so AppLaunch takes a second answer, and declining
    // closes the reporter.
    launch.answerIntro(false, false);
    EXPECT_EQ(crash.closes, 1);
    d.set("crashAskAnswered", false); // the setting removed: the intro comes back
    EXPECT_TRUE(FirstRunIntro::showAtLaunch(d, false));
}
