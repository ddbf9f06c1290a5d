/*
 * Drives a RenamerModel through edits of its naming scheme: tapping, dropping, moving and removing
 * pills, adding separators and stepping the card. Each test starts from a new model taken from the
 * fixture and reads the outcome back through the scheme, the pill labels or the count of stored
 * writes. Where an edit must change nothing, the scheme is compared with a copy taken beforehand.
 */
#include "RenamerFixture.h"

#include "foundation/UuidText.h"

using namespace tolvane;
using tolvane::test::RenamerFixture;

namespace {

class SchemeEditingTest : public RenamerFixture {
protected:
    void SetUp() override
    {
        RenamerFixture::SetUp();
        model = mainModel();
    }

    // Finds the first pill of a kind. The reference points into the model's own list, so callers
    // copy the id or read a field at once and do not hold it across an edit. A missing pill fails
    // the test but still returns the front item.
    const SchemeItem& pill(TokenKind token)
    {
        for (const SchemeItem& item : model->scheme()) {
            if (item.isToken(token))
                return item;
        }
        ADD_FAILURE() << "no pill";
        return model->scheme().front();
    }

    // Each save stamps its moment; a moving clock makes every save visible.
    int saves()
    {
        // The clock moves before the count is returned, so a call made ahead of an edit also gives
        // that edit a later stamp than the last save.
        clock = clock.addSecs(1);
        return writesOf("renamerConfig_v2");
    }

    QStringList labels()
    {
        QStringList out;
        for (const SchemeItem& item : model->scheme())
            out.append(model->pillLabel(item));
        return out;
    }

    std::unique_ptr<RenamerModel> model;
};

} // namespace

TEST_F(SchemeEditingTest, DatePillCyclesThroughItsFormats)
{
    // A copy is edited and set back whole; the date pill has to start off for the first tap to
    // mean switching on.
    auto scheme = model->scheme();
    for (auto& item : scheme) {
        if (item.isToken(TokenKind::date))
            item.isOn = false;
    }
    model->setScheme(scheme);
    const QUuid date = pill(TokenKind::date).id();

    QStringList seen;
    // Taps one to four show formats 0 to 3, and the fifth switches the pill off, which brings back
    // the title Date. The index stays at 3 while the pill is off; the next tap starts again at 0.
    for (int tap = 0; tap < 5; ++tap) {
        model->togglePill(date);
        seen.append(model->pillLabel(pill(TokenKind::date)));
    }
    EXPECT_EQ(seen, (QStringList{"MM-DD-YYYY", "YYYY-MM-DD", "DD-MM-YYYY", "YYYYMMDD", "Date"}));
    EXPECT_FALSE(pill(TokenKind::date).isOn);
    EXPECT_EQ(model->dateFormatIndex(), 3);
    model->togglePill(date);
    EXPECT_TRUE(pill(TokenKind::date).isOn);
    EXPECT_EQ(model->dateFormatIndex(), 0);

    // An index from elsewhere shows the format names are built with.
    model->setDateFormatIndex(9);
    // Index 9 is past the four formats, and the label falls to the last of them.
    EXPECT_EQ(model->pillLabel(pill(TokenKind::date)), QStringLiteral("YYYYMMDD"));
}

TEST_F(SchemeEditingTest, CameraPillNeedsACameraWord)
{
    const QUuid cam = pill(TokenKind::cam).id();
    const int before = saves();
    const auto schemeBefore = model->scheme();
    model->togglePill(cam);
    EXPECT_EQ(model->scheme(), schemeBefore);
    EXPECT_EQ(saves(), before); // nothing saved either
    EXPECT_EQ(model->pillLabel(pill(TokenKind::cam)), QStringLiteral("Camera"));

    model->setCardCameraWord(QStringLiteral("FX6"));
    model->togglePill(cam);
    EXPECT_TRUE(pill(TokenKind::cam).isOn);
    EXPECT_EQ(model->pillLabel(pill(TokenKind::cam)), QStringLiteral("FX6"));
    model->setCardCameraWord(QString());
    model->togglePill(cam); // on without a word: it can still go off
    EXPECT_FALSE(pill(TokenKind::cam).isOn);
}

TEST_F(SchemeEditingTest, TogglesAndRemovals)
{
    const auto before = model->scheme();
    model->togglePill(before[2].id()); // a separator
    EXPECT_EQ(model->scheme(), before);
    model->togglePill(QUuid::createUuid());
    EXPECT_EQ(model->scheme(), before);

    model->togglePill(pill(TokenKind::scene).id());
    EXPECT_TRUE(pill(TokenKind::scene).isOn);

    const int s = saves();
    model->removeItem(QUuid::createUuid()); // unknown: still saves
    EXPECT_EQ(saves(), s + 1);
    model->removeItem(before[0].id());
    EXPECT_EQ(model->scheme().size(), before.size() - 1);
    EXPECT_EQ(model->scheme().front(), before[1]);
}

TEST_F(SchemeEditingTest, DroppedTextsAddAndMovePills)
{
    const auto start = model->scheme();
    const QUuid first = start[0].id();

    // Blank text after CUSTOM: makes no pill, whereas the bare SEP: further down does add a
    // separator with empty text.
    model->dropText(QStringLiteral("CUSTOM:   "), first);
    EXPECT_EQ(model->scheme(), start);

    // The spaces around Day 2 are trimmed, and the new pill goes in front of the target, already
    // switched on.
    model->dropText(QStringLiteral("CUSTOM:  Day 2 "), first);
    ASSERT_EQ(model->scheme().size(), start.size() + 1);
    EXPECT_EQ(model->scheme()[0].customText, QStringLiteral("Day 2"));
    EXPECT_TRUE(model->scheme()[0].isOn);
    EXPECT_EQ(model->pillLabel(model->scheme()[0]), QStringLiteral("Day 2"));

    model->dropText(QStringLiteral("SEP:-"));
    EXPECT_EQ(model->scheme().back().separatorText(), QStringLiteral("-"));
    model->dropText(QStringLiteral("SEP:"), QUuid::createUuid()); // unknown target: at the end, text as given
    EXPECT_EQ(model->scheme().back().separatorText(), QString());

    const auto before = model->scheme();
    model->dropText(QStringLiteral("not a pill"));
    EXPECT_EQ(model->scheme(), before);
}

TEST_F(SchemeEditingTest, MovingPills)
{
    const auto start = model->scheme();
    const QUuid firstId = start.front().id();
    const QUuid lastId = start.back().id();

    model->moveItem(firstId, firstId);
    EXPECT_EQ(model->scheme(), start);

    // A dropped id moves that pill in front of the target, and its lower-case text is enough to
    // find it.
    model->dropText(uuidText(lastId).toLower(), firstId);
    EXPECT_EQ(model->scheme().front().id(), lastId);
    EXPECT_EQ(model->scheme()[1].id(), firstId);

    // An unknown target sends the pill to the end, while an unknown pill, as below, is not
    // inserted at all.
    model->moveItem(firstId, QUuid::createUuid());
    EXPECT_EQ(model->scheme().back().id(), firstId);
    EXPECT_EQ(model->indexOfItem(firstId), qsizetype(start.size() - 1));

    model->moveItem(QUuid::createUuid(), firstId);
    EXPECT_EQ(model->scheme().size(), start.size());
}

TEST_F(SchemeEditingTest, AppendedSeparatorLandsAfterTheLastWordThatIsOn)
{
    // Default: date is the last pill that is on; seven pills that are off follow.
    model->appendSeparator(QStringLiteral("."));
    const auto index = model->indexOfItem(pill(TokenKind::date).id());
    ASSERT_TRUE(index);
    EXPECT_EQ(model->scheme()[size_t(*index + 1)].separatorText(), QStringLiteral("."));

    // With the tokens off and the separators left on, there is no word to land after, and the new
    // separator goes to the end.
    auto scheme = model->scheme();
    for (auto& item : scheme)
        item.isOn = item.isSeparator();
    model->setScheme(scheme);
    model->appendSeparator(QStringLiteral("_"));
    EXPECT_EQ(model->scheme().back().separatorText(), QStringLiteral("_"));
}

TEST_F(SchemeEditingTest, CardSteps)
{
    model->setAlpha(QStringLiteral("C"));
    model->setStartNumber(40);
    model->markReelUsed();
    EXPECT_EQ(model->reelUsed(), QStringLiteral("C"));
    model->advanceCard();
    EXPECT_EQ(model->alpha(), QStringLiteral("D"));
    EXPECT_EQ(model->startNumber(), 1);
    EXPECT_FALSE(model->reelUsed().has_value());

    // Z has no successor, so the letter stays while the number still goes back to 1.
    model->setAlpha(QStringLiteral("Z"));
    model->setStartNumber(9);
    model->advanceCard();
    EXPECT_EQ(model->alpha(), QStringLiteral("Z"));
    EXPECT_EQ(model->startNumber(), 1);

    model->setClient(QStringLiteral("C"));
    model->setProject(QStringLiteral("P"));
    model->setDate(clock.addDays(-5));
    model->markReelUsed();
    // The clock moves on so that resetJob() must read it anew; a time kept from before would be
    // 100 seconds off.
    clock = clock.addSecs(100);
    model->resetJob();
    EXPECT_EQ(model->alpha(), QStringLiteral("A"));
    EXPECT_TRUE(model->client().isEmpty() && model->project().isEmpty());
    EXPECT_EQ(model->date(), clock);
    EXPECT_FALSE(model->reelUsed().has_value());

    // A restart after a finished run but before the deck settled rolls on.
    model->setAlpha(QStringLiteral("B"));
    model->markReelUsed();
    // A second model starts from what the first one stored: B, marked as used, comes up as C.
    EXPECT_EQ(mainModel()->alpha(), QStringLiteral("C"));
}

TEST_F(SchemeEditingTest, PillLabels)
{
    EXPECT_EQ(labels(), (QStringList{"Alpha", "Counter", "_", "Project", "_", "Client", "_", "MM-DD-YYYY", "Camera",
                                     "Reel", "Original", "Scene", "Take", "Shot Date", "Shot Time"}));
    // A custom text that is present but empty is shown as it is; without one the title stands in.
    const SchemeItem emptyCustom = SchemeItem::makeToken(TokenKind::custom, true, QString());
    EXPECT_EQ(model->pillLabel(emptyCustom), QString());
    EXPECT_EQ(model->pillLabel(SchemeItem::makeToken(TokenKind::custom, true)), QStringLiteral("Custom"));
}
