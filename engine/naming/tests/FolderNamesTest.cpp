/*
 * Pins how the renamer model turns its scheme, card words and project details into folder names,
 * titles and relative paths. Each test changes a fresh model with a fixed date and then reads
 * names back, so the order of the setters and scheme changes within a test matters. Ordinary names
 * come first, then the fallback to the card's label, and at the end input full of dots and slashes
 * that must still yield single folder names.
 */
#include "RenamerFixture.h"

#include "foundation/PathText.h"

#include <string_view>

using namespace tolvane;
using tolvane::test::RenamerFixture;
using namespace std::literals;

namespace {

// Gives each test its own model dated 7 May 2026, which the default form writes month first as
// 05-07-2026.
class FolderNamesTest : public RenamerFixture {
protected:
    // The base fixture is set up before the model is made from it. Without the fixed date the
    // expected names would change from day to day.
    void SetUp() override
    {
        RenamerFixture::SetUp();
        model = mainModel();
        model->setDate(utc(2026, 5, 7));
    }

    // Only the given tokens on, in this order, nothing else.
    void onlyOn(std::initializer_list<TokenKind> tokens)
    {
        std::vector<SchemeItem> scheme;
        for (TokenKind t : tokens)
            scheme.push_back(SchemeItem::makeToken(t, true));
        model->setScheme(scheme);
    }

    // Wide literals keep the middle dot in the expected names independent of the source encoding.
    static QString q(const char16_t* text) { return QString::fromUtf16(text); }

    std::unique_ptr<RenamerModel> model;
};

} // namespace

// No client is set, so leaving the client out changes nothing. Excluding the date also takes away
// the separator before it, and schemeFolderName adds no closing slash, unlike cardFolderName.
TEST_F(FolderNamesTest, CardFolderFromTheDefaultScheme)
{
    model->setProject(QStringLiteral("Spring Spot"));
    EXPECT_EQ(model->cardFolderName(QStringLiteral("CARD"), false), QStringLiteral("Spring-Spot_05-07-2026/"));
    EXPECT_EQ(model->cardFolderName(QStringLiteral("CARD"), true), QStringLiteral("Spring-Spot_05-07-2026/"));
    EXPECT_EQ(model->schemeFolderName({TokenKind::date}), QStringLiteral("Spring-Spot"));
}

// Counter, letter and original name give no folder words, so the name falls back to the label and
// the card's name. The label follows whichever of counter and letter comes first in the scheme:
// letter C is shown as 3 or as C. A dot in the card's name becomes a space, and a name of dots
// alone leaves just the label.
TEST_F(FolderNamesTest, CardFolderFallsBackToTheLabel)
{
    model->setAlpha(QStringLiteral("C"));
    onlyOn({TokenKind::counter, TokenKind::alpha, TokenKind::orig});
    EXPECT_EQ(model->cardFolderName(QStringLiteral("CAM.B"), false), q(u"3 · CAM B/"));
    onlyOn({TokenKind::alpha, TokenKind::counter, TokenKind::orig});
    EXPECT_EQ(model->cardFolderName(QStringLiteral("CAM.B"), false), q(u"C · CAM B/"));
    EXPECT_EQ(model->cardFolderName(QStringLiteral("..."), false), QStringLiteral("C/"));
    EXPECT_EQ(model->projectCardFolderName(QStringLiteral("CAM.B")), q(u"C · CAM B/"));
}

// Tokens that differ from clip to clip, such as the original name or the capture time, are empty
// for a folder. The reel is an R followed by the card letter, so letter B gives RB.
TEST_F(FolderNamesTest, FolderTokenValues)
{
    model->setAlpha(QStringLiteral("B"));
    model->setCardCameraWord(QStringLiteral("FX6"));
    const struct {
        TokenKind token;
        const char* expected;
    } rows[] = {
        {TokenKind::alpha, ""},         {TokenKind::counter, ""},     {TokenKind::date, "05-07-2026"},
        {TokenKind::client, ""},        {TokenKind::project, ""},        {TokenKind::cam, "FX6"},
        {TokenKind::reel, "RB"},        {TokenKind::orig, ""},        {TokenKind::scene, "SC01"},
        {TokenKind::take, "T01"},       {TokenKind::custom, ""},      {TokenKind::capdate, ""},
        {TokenKind::captime, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(model->folderTokenValue(row.token), QString::fromLatin1(row.expected)) << int(row.token);

    // The capture date is empty and takes one of its two separators with it, so a single dash
    // stands between Day-2 and RB. The camera word is set but its token is off, so it doesn't
    // appear.
    model->setScheme({SchemeItem::makeToken(TokenKind::custom, true, QStringLiteral("Day 2!")),
                      SchemeItem::makeSeparator(QStringLiteral("-")), SchemeItem::makeToken(TokenKind::capdate, true),
                      SchemeItem::makeSeparator(QStringLiteral("-")), SchemeItem::makeToken(TokenKind::reel, true),
                      SchemeItem::makeToken(TokenKind::cam, false)});
    EXPECT_EQ(model->schemeFolderName({}), QStringLiteral("Day-2-RB"));
    EXPECT_EQ(model->schemeFolderName({TokenKind::reel}), QStringLiteral("Day-2"));
}

TEST_F(FolderNamesTest, TitlesOfCardAndRoleFolders)
{
    model->setCardKindRole(QStringLiteral("Video"));
    model->setCardKindWord(QStringLiteral("A-Cam"));
    // The card's kind word replaces only the role it was set for: Video reads A-Cam, while Audio
    // keeps its own name.
    EXPECT_EQ(model->roleFolderTitle(QStringLiteral("Video"), false), q(u"A · A-Cam"));
    EXPECT_EQ(model->roleFolderTitle(QStringLiteral("Audio"), false), q(u"A · Audio"));
    EXPECT_EQ(model->kindWordForRole(QStringLiteral("Video")), QStringLiteral("A-Cam"));

    auto scheme = model->scheme();
    std::swap(scheme[0], scheme[1]); // counter first
    model->setScheme(scheme);
    EXPECT_EQ(model->roleFolderTitle(QStringLiteral("Video"), false), q(u"1 · A-Cam"));
    // Put back so that the titles below start with the letter again and not with the counter.
    model->setScheme(RenamerModel::defaultScheme());

    // The role word is capitalised word by word and its dot becomes a space. It also follows roles
    // that don't match the card's kind, such as Stills below.
    model->setCardRoleWord(QStringLiteral("second unit.b roll"));
    model->setProject(QStringLiteral("Spot"));
    EXPECT_EQ(model->cardFolderTitle(false), q(u"A · A-Cam · Second Unit B Roll"));
    EXPECT_EQ(model->cardFolderTitle(true), q(u"A · A-Cam · Second Unit B Roll · Spot_05-07-2026"));
    EXPECT_EQ(model->roleFolderTitle(QStringLiteral("Stills"), true),
              q(u"A · Stills · Second Unit B Roll · Spot_05-07-2026"));
}

TEST_F(FolderNamesTest, FolderMapHelpers)
{
    // Numbers are padded to two digits but never cut. Zero and negative numbers are left off, and
    // a name that cleans to nothing leaves the number alone.
    EXPECT_EQ(RenamerModel::numberedFolderName(3, QStringLiteral("Sound")), q(u"03 · Sound"));
    EXPECT_EQ(RenamerModel::numberedFolderName(3, QStringLiteral("...")), QStringLiteral("03"));
    EXPECT_EQ(RenamerModel::numberedFolderName(0, QStringLiteral("Audio")), QStringLiteral("Audio"));
    EXPECT_EQ(RenamerModel::numberedFolderName(12, QStringLiteral("Audio")), q(u"12 · Audio"));
    EXPECT_EQ(RenamerModel::numberedFolderName(-4, QStringLiteral("A/B")), QStringLiteral("A-B"));
    EXPECT_EQ(RenamerModel::numberedFolderName(123, QStringLiteral("x")), q(u"123 · x"));

    EXPECT_EQ(RenamerModel::projectFolderPath(QStringLiteral("Harbor"), QStringLiteral("Spring Spot"),
                                              QStringLiteral("05-07-2026")),
              q(u"Harbor/Spring Spot · 05-07-2026/"));
    EXPECT_EQ(RenamerModel::projectFolderPath(QString(), QStringLiteral("Spring Spot"), QStringLiteral("05-07-2026")),
              q(u"Spring Spot · 05-07-2026/"));
    // Client and project both clean to nothing, and a date by itself makes no folder, so the path
    // is empty.
    EXPECT_EQ(RenamerModel::projectFolderPath(QStringLiteral(". ."), QStringLiteral(" .. "), QStringLiteral("x")),
              QString());
    EXPECT_EQ(RenamerModel::projectFolderPath(QStringLiteral("Harbor"), QString(), QString()), QStringLiteral("Harbor/"));

    model->setClient(QStringLiteral("Harbor"));
    model->setProject(QStringLiteral("Spring Spot"));
    // With client and project set, the card's name plays no part in the path.
    EXPECT_EQ(model->projectCardFolderName(QStringLiteral("CARD")), q(u"Harbor/Spring Spot · 05-07-2026/"));

    // Inside the name a colon becomes a dash and a dot a space, while the slash in front and the
    // dash at the end are trimmed away.
    EXPECT_EQ(RenamerModel::folderSafeName(q(u" /Day 1: Take.2 - ")), QStringLiteral("Day 1- Take 2"));
    EXPECT_EQ(RenamerModel::joinedFolderName({QStringLiteral("A"), QStringLiteral(" "), QStringLiteral("B ")}),
              q(u"A · B"));
}

TEST_F(FolderNamesTest, NoFolderNameBecomesAPath)
{
    // The card letter is free text; as the label of a folder it is one
    // component, and one that cleans to nothing counts as an empty letter.
    onlyOn({TokenKind::alpha});
    // The letter is a view with an explicit length because one row holds a NUL character, where a
    // plain pointer would end the text early. When the letter cleans to nothing the counter stands
    // in, even though the scheme has no counter token.
    const struct {
        std::u16string_view letter;
        const char16_t* folder;
        const char16_t* title;
    } rows[] = {
        {u"..", u"1 · CARD/", u"1"},
        {u".", u"1 · CARD/", u"1"},
        {u"", u"1 · CARD/", u"1"},
        {u"A/B", u"A-B · CARD/", u"A-B"},
        {u"../../etc", u"..-..-etc · CARD/", u"..-..-etc"},
        {u"B\u0000"sv, u"B · CARD/", u"B"},
    };
    for (const auto& row : rows) {
        model->setAlpha(QString::fromUtf16(row.letter.data(), qsizetype(row.letter.size())));
        const QString folder = model->cardFolderName(QStringLiteral("CARD"), false);
        EXPECT_EQ(folder, q(row.folder));
        // The closing slash is cut off first, since a single component may not contain one.
        EXPECT_TRUE(PathText::isSafeComponent(folder.chopped(1))) << folder.toStdString();
        EXPECT_EQ(model->cardFolderTitle(false), q(row.title));
        EXPECT_TRUE(PathText::isSafeComponent(model->roleFolderTitle(QStringLiteral("Video"), false)));
    }

    model->setAlpha(QStringLiteral(".."));
    model->setCardKindWord(QStringLiteral(".."));
    EXPECT_EQ(model->cardFolderTitle(false), QStringLiteral("1"));
    // Only a word made of nothing but dots disappears. Here the slash becomes a dash and the
    // leading dots stay, harmless within a longer name.
    EXPECT_EQ(model->roleFolderTitle(QStringLiteral("../Video"), false), q(u"1 · ..-Video"));
    EXPECT_EQ(model->cardFolderName(QStringLiteral("/"), false), QStringLiteral("1/"));

    // Scheme words and separators never leave the folder either.
    model->setAlpha(QStringLiteral("A"));
    model->setScheme({SchemeItem::makeToken(TokenKind::reel, true), SchemeItem::makeSeparator(QStringLiteral("/..")),
                      SchemeItem::makeToken(TokenKind::custom, true, QStringLiteral("../x"))});
    const QString s = model->schemeFolderName({});
    // The slashes are gone and the dots sit in the middle of one word, so the result is still a
    // single component.
    EXPECT_EQ(s, QStringLiteral("RA..x"));
    EXPECT_TRUE(PathText::isSafeComponent(s));
    model->setProject(QStringLiteral(".."));
    // A client or date of two dots is dropped as if empty, which leaves the project alone; a slash
    // in the date below turns into a dash and adds no extra level.
    EXPECT_EQ(RenamerModel::projectFolderPath(QStringLiteral(".."), QStringLiteral("P"), QStringLiteral("..")),
              QStringLiteral("P/"));
    EXPECT_EQ(RenamerModel::projectFolderPath(QStringLiteral("C"), QStringLiteral("P"), QStringLiteral("a/b")),
              q(u"C/P · a-b/"));
}
