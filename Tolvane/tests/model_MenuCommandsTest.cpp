/*
 * Checks the command table and the deck's enablement rules with no window or menu. The first test
 * reads AppCommands' static lookups; the others set facts on a DeckState and watch isEnabled and
 * the changed signal. The enablement test carries one deck through successive states, so its steps
 * depend on their order.
 */
#include "app/base/AppCommand.h"
#include "app/base/DeckState.h"
#include <gtest/gtest.h>

using namespace tolvane::app;

TEST(AppCommandTest, ControlsMenuHoldsFourteenCommandsInOrderWithTheirKeys) {
    QStringList titles;
    for (AppCommand c : AppCommands::all())
        if (AppCommands::inControlsMenu(c))
            titles << AppCommands::title(c);
    EXPECT_EQ(titles, (QStringList{"Go", "Stop", "Clear Card", "Auto Advance", "Eject Media", "Choose Source\u2026",
                                   "Choose Copy 1 Drive\u2026", "Choose Copy 2 Drive\u2026", "Clear Copy 1", "Clear Copy 2",
                                   "Clear All Destinations", "Open Reports Folder", "Test All Speeds", "Save Session Report"}));
    EXPECT_FALSE(AppCommands::inControlsMenu(AppCommand::generateDroplet));
    // ⌥⌘1 clears copy 1; ⌘1 chooses its drive.
    EXPECT_EQ(AppCommands::keyEquivalent(AppCommand::clearDest1), QChar('1'));
    EXPECT_TRUE(AppCommands::withOption(AppCommand::clearDest1));
    EXPECT_FALSE(AppCommands::withOption(AppCommand::chooseDest1));
    // Lookup goes by raw value and not by menu title, so "auto" is found while the title "Go"
    // gives nullopt.
    EXPECT_EQ(AppCommands::fromRaw("auto"), AppCommand::autoAdvance);
    EXPECT_EQ(AppCommands::fromRaw("Go"), std::nullopt);
    // The round trip also keeps raw values unique: two commands sharing one would fail here.
    for (AppCommand c : AppCommands::all())
        EXPECT_EQ(AppCommands::fromRaw(AppCommands::rawValue(c)), c);
}

TEST(DeckStateTest, EnablementFollowsTheDeck) {
    DeckState d;
    auto enabled = [&] {
        QString s;
        for (AppCommand c : AppCommands::all())
            if (c != AppCommand::generateDroplet)
                s += d.isEnabled(c) ? 'x' : '.';
        return s;
    };
    // No card, no run: Go, Clear Card and Eject off; Choose Source on.
    EXPECT_FALSE(d.isEnabled(AppCommand::go));
    EXPECT_FALSE(d.isEnabled(AppCommand::clear));
    EXPECT_FALSE(d.isEnabled(AppCommand::eject));
    EXPECT_TRUE(d.isEnabled(AppCommand::chooseSource));
    // A run: only Stop, Auto, Save Session and (with a report) Open Reports.
    d.setHasCard(true);
    d.setRunning(true);
    d.setHasReport(true);
    // One character per command in all() order, counted from 0 with generateDroplet left out, so
    // reordering all() breaks these strings. Losing the report turns off position 11 alone.
    EXPECT_EQ(enabled(), QStringLiteral(".x.x.......x.x."));
    d.setHasReport(false);
    EXPECT_EQ(enabled(), QStringLiteral(".x.x.........x."));
    // Stop lives on while the spine shows STOP with no run.
    d.setRunning(false);
    d.setHasCard(false);
    d.setStopLive(true);
    EXPECT_TRUE(d.isEnabled(AppCommand::stop));
    EXPECT_TRUE(d.isEnabled(AppCommand::newSession));
}

TEST(DeckStateTest, OnlyARealChangeNotifies) {
    DeckState d;
    int notices = 0;
    QObject::connect(&d, &DeckState::changed, [&] { ++notices; });
    // A new deck already holds both values, so neither call counts as a change.
    d.setRunning(false);
    d.setCardVolume(QString());
    EXPECT_EQ(notices, 0);
    d.setRunning(true);
    d.setRunning(true);
    d.setCardVolume("/media/CARD");
    d.setCardVolume("/media/CARD");
    // One notice for running and one for the volume; the repeated calls add none.
    EXPECT_EQ(notices, 2);
}
