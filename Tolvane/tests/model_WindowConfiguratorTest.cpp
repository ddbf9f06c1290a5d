/*
 * Checks window setup against a fake window and a virtual clock, so no test really waits. The fake
 * changes its height, opacity and focus as told and counts the calls made on it. The configurator
 * under test puts its fade and focus guards on the clock, so they run when a test advances it. The
 * rules for height and clicks are also checked directly, from tables of cases.
 */
#include "Fakes.h"
#include "app/shell/WindowConfigurator.h"
#include <gtest/gtest.h>

using namespace tolvane::app;

namespace {
struct FakeWindow final : WindowConfigurator::Window {
    bool exists() const override { return present; }
    double contentHeight() const override { return height; }
    void shrinkBy(double p) override { height -= p; ++shrinks; }
    void setOpacity(double o) override { opacity = o; }
    // The fade completes at once here: opacity jumps to 1, and the list of durations shows how
    // often a fade was asked for.
    void fadeIn(int ms) override { opacity = 1; fades << ms; }
    void endTextEditing() override { textFocus = false; ++ends; }
    void applyLook() override { ++looks; }
    bool present = true, textFocus = false;
    double height = 700, opacity = 1;
    int shrinks = 0, ends = 0, looks = 0;
    QList<int> fades;
};
} // namespace

TEST(WindowConfiguratorTest, HeightFit) {
    struct Case {
        double content;
        std::optional<double> fit;
        std::optional<double> shrink;
    } cases[] = {
        {700.5, 700, {}}, {710, 700, 10}, {690, 700, {}}, {700, {}, {}}, {700, 700, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowConfigurator::shrinkFor(c.content, c.fit), c.shrink) << c.content;
        tolvane::app::fakes::VirtualTime time;
        FakeWindow w;
        w.height = c.content;
        WindowConfigurator cfg(w, time);
        cfg.configure(c.fit);
        // An excess of up to 0.5 is left alone: 700.5 against 700 keeps its height, while 710
        // loses 10. A window shorter than the fit, such as 690, is not enlarged.
        EXPECT_DOUBLE_EQ(w.height, c.fit && c.content > *c.fit + 0.5 ? *c.fit : c.content);
    }
}

TEST(WindowConfiguratorTest, FadesInOnceAndGuardsTheFocus) {
    tolvane::app::fakes::VirtualTime time;
    FakeWindow w;
    WindowConfigurator cfg(w, time);
    cfg.mount();
    EXPECT_EQ(w.opacity, 0);
    cfg.configure({});
    EXPECT_EQ(w.opacity, 0);  // nothing shown before the next turn
    time.advance(0);
    EXPECT_EQ(w.fades, QList<int>{220});
    // A text field that takes the focus on its own while the deck opens loses it by 0.7 s.
    w.textFocus = true;
    time.advance(700);
    EXPECT_FALSE(w.textFocus);
    EXPECT_EQ(w.ends, 1 + 1 + 4);  // mount, fade-in turn, four guards
    // Later updates re-apply the look but never fade again.
    cfg.configure({});
    cfg.configure({});
    time.advance(5000);
    EXPECT_EQ(w.fades.size(), 1);
    EXPECT_EQ(w.looks, 3);
}

TEST(WindowConfiguratorTest, WithoutAWindowNothingHappensUntilTheNextUpdate) {
    tolvane::app::fakes::VirtualTime time;
    FakeWindow w;
    w.present = false;
    WindowConfigurator cfg(w, time);
    cfg.configure(600);
    time.advance(1000);
    EXPECT_FALSE(cfg.didFadeIn());
    EXPECT_EQ(w.looks, 0);
    w.present = true;
    cfg.configure(600);
    // True before the clock moves again: configure itself sets the flag, not the later turn that
    // fades.
    EXPECT_TRUE(cfg.didFadeIn());
    EXPECT_DOUBLE_EQ(w.height, 600);
}

TEST(WindowConfiguratorTest, ClickRule) {
    struct Case { bool focusText, onText, ends; } cases[] = {
        {true, false, true}, {true, true, false}, {false, false, false}, {false, true, false},
    };
    // Only a click off the text while a text has the focus ends editing.
    for (const auto& c : cases) EXPECT_EQ(WindowConfigurator::clickEndsEditing(c.focusText, c.onText), c.ends);
}
