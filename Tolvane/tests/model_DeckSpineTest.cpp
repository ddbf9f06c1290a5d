// The spine's keys as values: which are enabled and lit for the deck as it
// stands, STOP / CLEAR's mode, and its CLEAR ALL window on a second press.
#include "app/deck/DeckSpine.h"

#include <gtest/gtest.h>

using namespace tolvane::app;

namespace {

TEST(DeckSpine, FacesFollowTheDeck)
{
    struct Case {
        const char* name;
        SpineInputs in;
        bool eject, type, role, autoKey, unwrap, stop;
        QString typeTitle;
    };
    SpineInputs empty;
    SpineInputs preset;
    preset.shownKind = QStringLiteral("Audio");
    SpineInputs folder;
    folder.hasCard = true;
    folder.cameraMedia = false;
    folder.shownKind = QStringLiteral("CARD");
    SpineInputs running;
    running.hasCard = true;
    running.running = true;
    running.shownKind = QStringLiteral("Camera");
    SpineInputs chainWaiting;
    chainWaiting.autoChain = true;
    SpineInputs chainCard = chainWaiting;
    chainCard.hasCard = true;
    chainCard.shownKind = QStringLiteral("Camera");
    const std::vector<Case> cases{
        {"empty deck", empty, false, true, false, true, true, false, QStringLiteral("CARD TYPE")},
        {"preset kind", preset, false, true, true, true, true, false, QStringLiteral("AUDIO")},
        {"folder, not camera media", folder, true, false, false, false, false, false, QStringLiteral("CARD")},
        {"running", running, false, false, false, true, false, true, QStringLiteral("CAMERA")},
        {"AUTO chain waiting on an empty deck", chainWaiting, false, true, false, true, true, true,
         QStringLiteral("CARD TYPE")},
        {"AUTO chain with a card", chainCard, true, true, true, true, false, false, QStringLiteral("CAMERA")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SpineFaces f = spineFaces(c.in);
        EXPECT_EQ(f.eject.enabled, c.eject);
        EXPECT_EQ(f.cardType.enabled, c.type);
        EXPECT_EQ(f.role.enabled, c.role);
        EXPECT_EQ(f.autoKey.enabled, c.autoKey);
        EXPECT_EQ(f.unwrap.enabled, c.unwrap);
        EXPECT_EQ(f.stopMode, c.stop);
        EXPECT_EQ(f.stopClearLabel, c.stop ? QStringLiteral("Stop") : QStringLiteral("Clear"));
        EXPECT_EQ(f.cardType.title, c.typeTitle);
        EXPECT_TRUE(f.stopClear.enabled);
    }
    EXPECT_EQ(spineFaces(empty).role.title, QStringLiteral("ROLE"));
    EXPECT_TRUE(spineFaces(empty).stopClear.help.startsWith(QStringLiteral("CLEAR — take the card off the deck")));
    EXPECT_TRUE(spineFaces(running).stopClear.help.startsWith(QStringLiteral("STOP — end this run")));
    EXPECT_TRUE(spineFaces(chainWaiting).autoKey.blinking);
    EXPECT_FALSE(spineFaces(running).autoKey.blinking);
    SpineInputs proving;
    proving.proving = true;
    EXPECT_TRUE(spineFaces(proving).stopClear.help.startsWith(QStringLiteral("STOP — end PROVE.")));
}

TEST(DeckSpine, UnwrapFollowsTheCardAndThePreset)
{
    SpineInputs noWrap;
    noWrap.hasCard = true;
    EXPECT_FALSE(spineFaces(noWrap).unwrap.enabled);
    EXPECT_EQ(spineFaces(noWrap).unwrap.help, QStringLiteral("Nothing on this card is wrapped — there's nothing to unwrap"));

    // An empty deck: one press sets the preset and the standing choice, a second clears both.
    UnwrapFlags flags = toggledUnwrap({}, false);
    EXPECT_EQ(flags, (UnwrapFlags{false, true, true}));
    SpineInputs empty;
    empty.unwrapComing = unwrapLit(flags, false);
    EXPECT_TRUE(spineFaces(empty).unwrap.on);
    EXPECT_TRUE(spineFaces(empty).unwrap.help.startsWith(QStringLiteral("UNWRAP is on")));
    EXPECT_EQ(toggledUnwrap(flags, false), (UnwrapFlags{false, false, false}));
    // With a card: this card's choice, kept for the cards that follow.
    EXPECT_EQ(toggledUnwrap({}, true), (UnwrapFlags{true, false, true}));
    EXPECT_EQ(toggledUnwrap({true, false, true}, true), (UnwrapFlags{false, false, false}));
}

struct Calls {
    int stopRun = 0, endProve = 0, clearCard = 0, clearPreset = 0, clearAll = 0;
    QStringList refused;
    bool work = true;
    StopClearKey key()
    {
        return StopClearKey({[this] { ++endProve; }, [this] { ++stopRun; }, [this] { ++clearCard; },
                             [this] { ++clearPreset; }, [this] { ++clearAll; }, [this] { return work; },
                             [this](const QString& l) { refused << l; }});
    }
};

TEST(DeckSpine, StopClearPressesAndTheClearAllWindow)
{
    SpineInputs withCard;
    withCard.hasCard = true;
    SpineInputs empty;

    {
        // A card and seated drives: CLEAR takes the card and arms; a second press 1 s later is CLEAR ALL.
        Calls c;
        StopClearKey k = c.key();
        k.pressed(false, false, withCard, 100000);
        EXPECT_EQ(c.clearCard, 1);
        ASSERT_TRUE(k.armedAt());
        k.pressed(false, false, empty, 101000);
        EXPECT_EQ(c.clearAll, 1);
        EXPECT_FALSE(k.armedAt());
    }
    {
        // Second presses at 0.3 s, at exactly 0.4 s and 4 s, and at 5 s: first presses again, re-armed from their own time.
        for (qint64 later : {300, 400, 4000, 5000}) {
            Calls c;
            StopClearKey k = c.key();
            k.pressed(false, false, withCard, 100000);
            k.pressed(false, false, empty, 100000 + later);
            EXPECT_EQ(c.clearAll, 0) << later;
            EXPECT_EQ(c.clearPreset, 1) << later;
            EXPECT_EQ(*k.armedAt(), 100000 + later) << later;
        }
    }
    {
        // Nothing for CLEAR ALL: the window stays disarmed; a second press is a plain CLEAR.
        Calls c;
        c.work = false;
        StopClearKey k = c.key();
        k.pressed(false, false, withCard, 10000);
        EXPECT_FALSE(k.armedAt());
        k.pressed(false, false, empty, 11000);
        EXPECT_EQ(c.clearAll, 0);
        EXPECT_EQ(c.clearPreset, 1);
    }
    {
        // The flags the key was drawn with decide: PROVE, then STOP; a run
        // that began under a CLEAR press is refused with the notice.
        Calls c;
        StopClearKey k = c.key();
        k.pressed(true, true, empty, 1000);
        EXPECT_EQ(c.endProve, 1);
        EXPECT_EQ(c.stopRun, 0);
        k.pressed(false, true, empty, 2000);
        EXPECT_EQ(c.stopRun, 1);
        SpineInputs running;
        running.running = true;
        k.pressed(false, false, running, 3000);
        EXPECT_EQ(c.refused, QStringList{cantAddDuringRun});
        EXPECT_EQ(c.clearCard + c.clearPreset + c.clearAll, 0);
        // Holds: CLEAR ALL when there is work, refused while running.
        k.held(running);
        EXPECT_EQ(c.refused.size(), 2);
        k.held(withCard);
        EXPECT_EQ(c.clearAll, 1);
        EXPECT_EQ(c.clearCard, 0);
    }
}

} // namespace
