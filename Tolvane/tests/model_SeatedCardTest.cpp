// The deck's card tells watchers "not the card you drew" by a count that only
// moves on: a change that kept the count, or a count that came back to one a
// watcher saw, would leave the well showing the old card.
#include "app/seats/SeatedCard.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace tolvane;
using namespace tolvane::app;

TEST(SeatedCard, EveryWayOfChangingTheCardMovesItsCountToOneNeverSeen)
{
    SourceCard a;
    a.name = QStringLiteral("A001");
    SourceCard b;
    b.name = QStringLiteral("B001");

    SeatedCard card;
    SeatedCard other;
    other = b; // a holder with a count of its own
    std::set<unsigned long long> seen{card.version()};

    const std::pair<const char*, std::function<void()>> changes[] = {
        {"a card seated", [&] { card = a; }},
        {"an optional card seated", [&] { card = std::optional<SourceCard>(b); }},
        {"the deck cleared", [&] { card = std::nullopt; }},
        {"reset", [&] { card = a; card.reset(); }},
        {"edited in place", [&] { card = a; card.edit().name = QStringLiteral("A002"); }},
        {"copied from another holder", [&] { card = other; }},
        {"moved from a fresh holder", [&] { card = SeatedCard(a); }},
        {"copied from itself", [&] { const SeatedCard& self = card; card = self; }},
    };
    for (const auto& [what, change] : changes) {
        const auto before = card.version();
        change();
        EXPECT_GT(card.version(), before) << what;
        EXPECT_TRUE(seen.insert(card.version()).second) << what << ": a count a watcher already saw";
    }
    EXPECT_EQ(card->name, QStringLiteral("A001")) << "a fresh holder's card arrives whole";

    // Reading never moves it.
    const auto now = card.version();
    (void)card->name;
    (void)*card;
    (void)card.get();
    (void)(card == std::optional<SourceCard>(a));
    EXPECT_EQ(card.version(), now);
}
