/*
 * Pins down how a renamer model behaves in memory: its starting values, which edits save or
 * notify, and how the card letter and label are worked out. Most tests build a model from the
 * fixture's environment, change it through its setters, and then look at the write counter or at
 * an observer's record. Saving and notifying are separate effects here, since an equal value still
 * saves but notifies nobody. The last test needs no model, because the next letter comes from a
 * static function.
 */
#include "RenamerFixture.h"

using namespace tolvane;
using tolvane::test::RenamerFixture;

namespace {

class RenamerModelTest : public RenamerFixture {};

// Keeps scheme order, so the result checks the pills' sequence as well as their state. Separators
// carry no token and are skipped.
std::vector<TokenKind> tokensOf(const std::vector<SchemeItem>& scheme, bool on)
{
    std::vector<TokenKind> out;
    for (const SchemeItem& item : scheme) {
        if (item.token() && item.isOn == on)
            out.push_back(*item.token());
    }
    return out;
}

} // namespace

TEST_F(RenamerModelTest, NewMainModelHasTheDefaults)
{
    const auto model = mainModel();
    EXPECT_TRUE(model->ready());
    EXPECT_EQ(model->alpha(), QStringLiteral("A"));
    EXPECT_EQ(model->startNumber(), 1);
    EXPECT_EQ(model->pad(), 3);
    EXPECT_EQ(model->dateFormatIndex(), 0);
    EXPECT_EQ(model->sortKey(), RenamerModel::SortKey::name);
    EXPECT_TRUE(model->sortAscending());
    EXPECT_TRUE(model->renameOn());
    EXPECT_TRUE(model->client().isEmpty());
    EXPECT_TRUE(model->project().isEmpty());
    EXPECT_TRUE(model->captureTag().isEmpty());
    EXPECT_TRUE(model->cardKindWord().isEmpty() && model->cardRoleWord().isEmpty()
                && model->cardKindRole().isEmpty() && model->cardCameraWord().isEmpty());
    EXPECT_FALSE(model->reelUsed().has_value());
    // Exact equality works because the fixture's clock stands still unless a test moves it.
    EXPECT_EQ(model->date(), clock);
    EXPECT_EQ(model->instanceKey(), QStringLiteral("renamerConfig_v2"));
    EXPECT_EQ(model->allowedKinds(), TokenKinds::all());

    const auto& scheme = model->scheme();
    // Twelve token pills, five on and seven off, plus the three separators checked below.
    ASSERT_EQ(scheme.size(), 15u);
    EXPECT_EQ(tokensOf(scheme, true),
              (std::vector{TokenKind::alpha, TokenKind::counter, TokenKind::project, TokenKind::client, TokenKind::date}));
    EXPECT_EQ(tokensOf(scheme, false), (std::vector{TokenKind::cam, TokenKind::reel, TokenKind::orig, TokenKind::scene,
                                                    TokenKind::take, TokenKind::capdate, TokenKind::captime}));
    for (size_t i : {2u, 4u, 6u}) {
        EXPECT_EQ(scheme[i].separatorText(), QStringLiteral("_"));
        EXPECT_TRUE(scheme[i].isOn);
    }
    // Nothing is written by construction itself.
    EXPECT_EQ(writesOf("renamerConfig_v2"), 0);
}

TEST_F(RenamerModelTest, EqualWritesSaveButNotifyNobody)
{
    const auto model = mainModel();
    std::vector<RenamerField> heard;
    // The observation lasts as long as the returned handle, so it has to be kept even though it is
    // not used again.
    const auto token = model->observe({}, [&](RenamerField f) { heard.push_back(f); });

    model->setClient(QStringLiteral("Harbor"));
    EXPECT_EQ(writesOf("renamerConfig_v2"), 1);
    EXPECT_EQ(heard, std::vector{RenamerField::client});

    // Each save stamps the moment of writing; a later moment shows the write.
    clock = clock.addSecs(1);
    model->setClient(QStringLiteral("Harbor"));
    EXPECT_EQ(writesOf("renamerConfig_v2"), 2);
    EXPECT_EQ(heard.size(), 1u);

    // Canonically equivalent text counts as equal.
    model->setProject(QString::fromUtf16(u"Cafe\u0301"));
    heard.clear();
    model->setProject(QString::fromUtf16(u"Caf\u00E9"));
    EXPECT_TRUE(heard.empty());

    // An in-place edit always notifies and saves.
    const int before = writesOf("renamerConfig_v2");
    clock = clock.addSecs(1);
    // The callback changes nothing, which shows that no comparison is made on this path.
    model->modifyPad([](qint64&) {});
    EXPECT_EQ(heard, std::vector{RenamerField::pad});
    EXPECT_EQ(writesOf("renamerConfig_v2"), before + 1);
}

TEST_F(RenamerModelTest, ObserversHearOnlyTheirFields)
{
    const auto model = mainModel();
    int clientChanges = 0;
    auto token = model->observe({RenamerField::client}, [&](RenamerField) { ++clientChanges; });
    model->setProject(QStringLiteral("X"));
    model->setClient(QStringLiteral("Y"));
    EXPECT_EQ(clientChanges, 1);
    token.reset();
    model->setClient(QStringLiteral("Z"));
    EXPECT_EQ(clientChanges, 1);

    // The label reads the scheme to choose between letter and number, then the letter. startNumber
    // is absent because the number form is derived from the letter too.
    const auto read = model->fieldsRead([&] { (void)model->cardLabel(); });
    EXPECT_EQ(read, (std::set{RenamerField::scheme, RenamerField::alpha}));
}

TEST_F(RenamerModelTest, UnsavedFieldsNeverTouchTheStore)
{
    const auto model = mainModel();
    model->setSortKey(RenamerModel::SortKey::size);
    model->setSortAscending(false);
    model->setCaptureTag(QStringLiteral("EXIF"));
    model->setCaptureTagCaution(true);
    model->setCardKindWord(QStringLiteral("A-Cam"));
    model->setCardCameraWord(QStringLiteral("FX6"));
    // Assigned as a plain member, without a setter that could save.
    model->shotIdxCache = RenamerModel::ShotIndexCache{QStringLiteral("k"), {}};
    EXPECT_EQ(writesOf("renamerConfig_v2"), 0);

    int sortCacheChanges = 0;
    auto token = model->observe({RenamerField::sortCache}, [&](RenamerField) { ++sortCacheChanges; });
    model->setSortCache(std::nullopt);
    model->setSortCache(std::nullopt);
    EXPECT_EQ(sortCacheChanges, 2); // always a change
}

TEST_F(RenamerModelTest, ChangingTheLetterForgetsTheUsedReel)
{
    const auto model = mainModel();
    model->setReelUsed(QStringLiteral("A"));
    // Writing the same letter is no change and keeps the mark; the move to B below clears it.
    model->setAlpha(QStringLiteral("A"));
    EXPECT_EQ(model->reelUsed(), QStringLiteral("A"));
    model->setAlpha(QStringLiteral("B"));
    EXPECT_FALSE(model->reelUsed().has_value());
}

TEST_F(RenamerModelTest, BlankModelNeverWrites)
{
    const auto blank = RenamerModel::makeBlank(environment());
    EXPECT_FALSE(blank->ready());
    blank->setClient(QStringLiteral("X"));
    blank->setAlpha(QStringLiteral("Q"));
    blank->advanceCard();
    blank->addCustomPill(QStringLiteral("Day"));
    blank->save();
    // The map has an entry for each key written, so this catches a write under some other key as
    // well.
    EXPECT_EQ(writeCount.size(), 0u);
    EXPECT_FALSE(store->contains(QStringLiteral("renamerConfig_v2")));
}

TEST_F(RenamerModelTest, CardLabel)
{
    const auto model = mainModel();
    model->setAlpha(QStringLiteral("C"));
    EXPECT_EQ(model->cardLabel(), QStringLiteral("C")); // default scheme starts with alpha

    // This is a copy, so edits reach the model only through setScheme.
    auto scheme = model->scheme();
    // Rotating a range of two swaps the pair: alpha, counter becomes counter, alpha.
    std::rotate(scheme.begin(), scheme.begin() + 1, scheme.begin() + 2); // counter first
    model->setScheme(scheme);
    EXPECT_EQ(model->cardLabel(), QStringLiteral("3"));

    // Turning the pills off does not bring the letter back; the label stays a number.
    for (auto& item : scheme)
        item.isOn = false;
    model->setScheme(scheme);
    EXPECT_EQ(model->cardLabel(), QStringLiteral("3"));

    // The number is the character code less 64, but at least 1. B is 66 and gives 2, lower-case a
    // is 97 and gives 33, while 7 is 55 and would give -9, so it is raised to 1. An empty letter
    // also gives 1.
    const struct {
        const char* letter;
        const char* label;
    } rows[] = {{"", "1"}, {"A", "1"}, {"B", "2"}, {"Z", "26"}, {"7", "1"}, {"a", "33"}};
    for (const auto& row : rows) {
        model->setAlpha(QString::fromLatin1(row.letter));
        EXPECT_EQ(model->cardLabel(), QString::fromLatin1(row.label)) << row.letter;
    }
}

// The letters stop at Z: every scalar above it, lower-case letters
// included, gives Z; the first scalar alone counts.
TEST(RenamerLetters, NextCardLetter)
{
    // The result is the first scalar plus one, held between A and Z, with empty text counting as
    // A. The digit 7 has code 55, and 56 is still below A, so it gives A; Y gives Z; m would give
    // n, which is past Z, so it gives Z.
    const struct {
        const char16_t* letter;
        const char16_t* next;
    } rows[] = {{u"", u"B"},       {u"7", u"A"},       {u"A", u"B"},       {u"Y", u"Z"},  {u"Z", u"Z"},
                {u"m", u"Z"},      {u"AB", u"B"},      {u"\U0001F3AC", u"Z"}, {u"a", u"Z"},  {u"z", u"Z"},
                {u"\u00C4", u"Z"}, {u"\u00E4", u"Z"}, {u"\u00DF", u"Z"}};
    for (const auto& row : rows) {
        EXPECT_EQ(RenamerModel::nextCardLetter(QString::fromUtf16(row.letter)), QString::fromUtf16(row.next))
            << QString::fromUtf16(row.letter).toStdString();
    }
}
