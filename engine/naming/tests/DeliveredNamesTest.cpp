/*
 * These tests pin the exact file names the model gives for a scheme, a clip and the settings
 * around them. Most write the scheme as a short list of words, which sentence turns into items and
 * the fixture's name helper sets on a shared model before asking for the name. Capture stamps are
 * filed by path and the zone is set in the fixture, so a case controls every date it prints.
 * Settings stay on the model within a test, so the order of the lines matters. The last two tests
 * compare a detached copy, and a namer shared by a run, with the model's own names.
 */
#include "RenamerFixture.h"

#include "foundation/PathText.h"
#include "recognition/CaptureTime.h"

using namespace tolvane;
using tolvane::test::RenamerFixture;

namespace {

// A scheme written as a short sentence: token words, "_", "-", "." as
// separators, "custom:<text>" for a custom pill, "!word" for a pill that is
// off.
std::vector<SchemeItem> sentence(std::initializer_list<const char*> words)
{
    // The "!" comes off first, so it can stand before any other form, as in "!-". "sep:" is for
    // separator texts that are not one of the separator words, such as "+" or "/". "custom:" with
    // nothing after it makes a pill with empty text, while a bare "custom" is looked up like any
    // token and gets no text at all.
    std::vector<SchemeItem> out;
    for (const char* w : words) {
        QString word = QString::fromUtf8(w);
        bool on = true;
        if (word.startsWith(u'!')) {
            on = false;
            word = word.mid(1);
        }
        if (RenamerModel::isSeparatorWord(word) || word.startsWith(u"sep:")) {
            out.push_back(SchemeItem::makeSeparator(word.startsWith(u"sep:") ? word.mid(4) : word, on));
        } else if (word.startsWith(u"custom:")) {
            out.push_back(SchemeItem::makeToken(TokenKind::custom, on, word.mid(7)));
        } else {
            const auto token = TokenKinds::fromRaw(word);
            EXPECT_TRUE(token) << w;
            out.push_back(SchemeItem::makeToken(*token, on));
        }
    }
    return out;
}

class DeliveredNamesTest : public RenamerFixture {
protected:
    void SetUp() override
    {
        RenamerFixture::SetUp();
        model = mainModel();
    }

    // The scheme stays on the model after the call, and later lines may read it, as namingPattern
    // does in its test.
    QString name(std::initializer_list<const char*> words, const MediaClip& c, qint64 index = 0)
    {
        model->setScheme(sentence(words));
        return model->clipFileName(c, index);
    }

    // Built anew for each test in SetUp; a test that changes the zone replaces it.
    std::unique_ptr<RenamerModel> model;
};

} // namespace

TEST_F(DeliveredNamesTest, EveryTokenOnItsOwn)
{
    model->setAlpha(QStringLiteral("B"));
    model->setStartNumber(7);
    model->setClient(QStringLiteral("Harbor Films"));
    model->setProject(QStringLiteral("Spring Spot"));
    model->setCardCameraWord(QStringLiteral("FX6"));
    // The naming date is 7 May and the stamp below says 30 April, so a mix-up of date and capdate
    // would show.
    model->setDate(utc(2026, 5, 7));
    const MediaClip c = clip(QStringLiteral("C0042.MP4"), QStringLiteral("/card/C0042.MP4"));
    stamps[QStringLiteral("/card/C0042.MP4")] = CaptureStamp{utc(2026, 4, 30, 8, 5, 9), CaptureSource::clipXML, std::nullopt};

    const struct {
        const char* token;
        const char* expected;
    } rows[] = {
        {"alpha", "B.MP4"},          {"counter", "009.MP4"},       {"date", "05-07-2026.MP4"},
        {"client", "Harbor-Films.MP4"}, {"project", "Spring-Spot.MP4"}, {"cam", "FX6.MP4"},
        {"reel", "RB.MP4"},          {"orig", "C0042.MP4"},        {"scene", "SC01.MP4"},
        {"take", "T01.MP4"},         {"capdate", "20260430.MP4"},  {"captime", "080509.MP4"},
        {"custom", "C0042.MP4"}, // a custom pill without text adds nothing
    };
    // Index 2 on a start number of 7 gives 9, written with three digits as 009. The custom row
    // ends up as the file's own name because an empty result falls back to it.
    for (const auto& row : rows)
        EXPECT_EQ(name({row.token}, c, 2), QString::fromUtf8(row.expected)) << row.token;
}

TEST_F(DeliveredNamesTest, DefaultAndRichSchemes)
{
    model->setProject(QStringLiteral("Big Film"));
    model->setDate(utc(2026, 5, 7));
    model->setScheme(RenamerModel::defaultScheme());
    const MediaClip c = clip(QStringLiteral("A001C003_230507.MOV"), QStringLiteral("/card/A001C003_230507.MOV"));
    // The letter, number and client are not set here: the name starts at A and 001 and carries the
    // word CLIENT. Index 41 then gives 042.
    EXPECT_EQ(model->clipFileName(c, 0), QStringLiteral("A001_Big-Film_CLIENT_05-07-2026.MOV"));
    EXPECT_EQ(model->clipFileName(c, 41), QStringLiteral("A042_Big-Film_CLIENT_05-07-2026.MOV"));

    stamps[QStringLiteral("/card/A001C003_230507.MOV")] =
        CaptureStamp{utc(2026, 5, 7, 16, 30, 15), CaptureSource::container, std::nullopt};
    model->setCardCameraWord(QStringLiteral("ALEXA35"));
    model->setDateFormatIndex(1);
    // Off pills add nothing, so "!client" leaves no trace between the time and the next "_". The
    // space in "Day 2" becomes a hyphen.
    EXPECT_EQ(name({"custom:Day 2", "_", "reel", "-", "scene", "-", "take", "_", "cam", "_", "capdate", "-", "captime",
                    "!client", "_", "orig"},
                   c),
              QStringLiteral("Day-2_RA-SC01-T01_ALEXA35_20260507-163015_A001C003_230507.MOV"));
    // Date format 1 puts the year first, and index 4 on a start of 1 gives 005.
    EXPECT_EQ(name({"project", ".", "date", ".", "counter"}, c, 4), QStringLiteral("Big-Film.2026-05-07.005.MOV"));
}

TEST_F(DeliveredNamesTest, CaptureDateAndTimeInTheStampsOwnZone)
{
    // 20:30:15 UTC is 05:30:15 the next day in Tokyo and 16:30:15 in New York.
    const QDateTime instant = utc(2026, 5, 7, 20, 30, 15);
    const QTimeZone tokyo = QTimeZone(QByteArrayLiteral("UTC+09:00"));
    ASSERT_TRUE(tokyo.isValid());
    zone = QTimeZone(QByteArrayLiteral("America/New_York"));
    ASSERT_TRUE(zone.isValid());
    // SetUp made its model before the zone was set, so a new one is needed to name in New York
    // time.
    model = mainModel();

    // Both stamps hold the same instant. Only the first brings its own offset, so any difference
    // between the two names comes from that.
    stamps[QStringLiteral("/card/zoned.MOV")] = CaptureStamp{instant, CaptureSource::clipXML, tokyo};
    stamps[QStringLiteral("/card/local.MOV")] = CaptureStamp{instant, CaptureSource::container, std::nullopt};

    const auto both = {"capdate", "_", "captime"};
    EXPECT_EQ(name(both, clip(QStringLiteral("zoned.MOV"), QStringLiteral("/card/zoned.MOV"))),
              QStringLiteral("20260508_053015.MOV"));
    EXPECT_EQ(name(both, clip(QStringLiteral("local.MOV"), QStringLiteral("/card/local.MOV"))),
              QStringLiteral("20260507_163015.MOV"));
    // No stamp: the clip's own date, in the user's zone.
    EXPECT_EQ(name(both, clip(QStringLiteral("dated.MOV"), QStringLiteral("/card/dated.MOV"), instant)),
              QStringLiteral("20260507_163015.MOV"));
    // Nothing known: the token drops out and its separators collapse.
    EXPECT_EQ(name({"alpha", "_", "capdate", "_", "captime", "_", "scene"}, clip(QStringLiteral("x.MOV"))),
              QStringLiteral("A_SC01.MOV"));
}

TEST_F(DeliveredNamesTest, SharedCaptureServiceIsTheDefault)
{
    RenamerEnvironment env = environment();
    // Without a capture function of its own the model falls back to the shared service, which this
    // test exercises in place of the fixture's stamps.
    env.captureStamp = nullptr;
    env.zone = QTimeZone(QByteArrayLiteral("UTC+02:00"));
    auto scheme = sentence({"capdate", "-", "captime"});
    // A clip without a location is dated by its own date as a file time.
    MediaClip c = clip(QStringLiteral("still.JPG"), std::nullopt, utc(2026, 1, 2, 23, 0, 1));
    const auto blank = RenamerModel::makeBlank(env);
    blank->setScheme(scheme);
    // 23:00:01 UTC on 2 January is 01:00:01 on the 3rd at +02:00, so the day has to move along
    // with the hour.
    EXPECT_EQ(blank->clipFileName(c, 0), QStringLiteral("20260103-010001.JPG"));
    c.date.reset();
    // With no date left both tokens drop out, the hyphen between them goes too, and the empty
    // result falls back to the file's own name.
    EXPECT_EQ(blank->clipFileName(c, 0), QStringLiteral("still.JPG"));
}

TEST_F(DeliveredNamesTest, EmptyValuesDropOutWithTheirSeparators)
{
    const MediaClip c = clip(QStringLiteral("A001C003.MOV"));
    // All tokens are off and the lone "_" falls away, which leaves nothing and so brings back the
    // file's own name.
    EXPECT_EQ(name({"!alpha", "!counter", "_", "!date"}, c), QStringLiteral("A001C003.MOV"));

    model->setProject(QStringLiteral("Big Film"));
    // The leading "_" falls off and the two in the middle become one.
    EXPECT_EQ(name({"_", "project", "_", "_", "client"}, c), QStringLiteral("Big-Film_CLIENT.MOV"));
    EXPECT_EQ(name({"custom:my take!"}, c), QStringLiteral("my-take.MOV"));

    // A client of signs alone cleans to nothing and drops out like an empty value; it does not
    // turn into the word CLIENT. The setting stays for the loop further down.
    model->setClient(QStringLiteral("!!!"));
    EXPECT_EQ(name({"project", "_", "client", "_", "scene"}, c), QStringLiteral("Big-Film_SC01.MOV"));
    EXPECT_EQ(name({"orig"}, clip(QStringLiteral("-take.mov"))), QStringLiteral("take.mov"));
    // Separators that are off still join; other separator texts are words.
    EXPECT_EQ(name({"scene", "!-", "take"}, c), QStringLiteral("SC01-T01.MOV"));
    EXPECT_EQ(name({"scene", "sep:+", "sep:+", "take"}, c), QStringLiteral("SC01++T01.MOV"));
    // Each of the three separator words collapses, and falls off either end,
    // the same way; a word that only holds one does not.
    for (const char* sep : {"_", "-", "."}) {
        // The client is still "!!!", so the three separators around it meet and become one, and
        // those at both ends fall off.
        EXPECT_EQ(name({sep, "scene", sep, sep, "client", sep, "take", sep}, c), QStringLiteral("SC01") + sep + "T01.MOV")
            << sep;
        EXPECT_EQ(name({"scene", "sep:__", sep, "take"}, c), QStringLiteral("SC01__") + sep + "T01.MOV") << sep;
    }
}

TEST_F(DeliveredNamesTest, CounterWidthAndDateFormats)
{
    // Each number is start plus index. A width of 0 or less adds no zeros, and a number wider than
    // its pad is written in full. -5 at width 3 is "-05" before the sign is cleaned off. In the
    // last row the sum is one more than a qint64 can hold and must not wrap to a negative number.
    const MediaClip c = clip(QStringLiteral("x.mov"));
    const struct {
        qint64 pad;
        qint64 start;
        qint64 index;
        const char* expected;
    } rows[] = {
        {0, 1, 9, "10.mov"},     {1, 1, 9, "10.mov"},     {3, 1, 9, "010.mov"},
        {4, 100, 0, "0100.mov"}, {3, -5, 0, "05.mov"} /* a leading "-" is cleaned off */,   {-7, 1, 0, "1.mov"},
        {2, std::numeric_limits<qint64>::max(), 1, "9223372036854775808.mov"},
    };
    for (const auto& row : rows) {
        model->setPad(row.pad);
        model->setStartNumber(row.start);
        EXPECT_EQ(name({"counter"}, c, row.index), QString::fromLatin1(row.expected)) << row.pad << " " << row.start;
    }
    // A pad beyond any name is held to the budget.
    model->setPad(std::numeric_limits<qint64>::max());
    const QString wide = name({"counter"}, c, 0);
    // The budget of 240 bytes covers the extension, so ".mov" leaves 236 for the digits.
    EXPECT_EQ(wide.toUtf8().size(), 240);

    model->setDate(utc(2026, 5, 7));
    // An index outside 0 to 3 is held to the nearest format: -1 prints like 0, and 7 like 3.
    const struct {
        qint64 index;
        const char* expected;
    } formats[] = {{-1, "05-07-2026"}, {0, "05-07-2026"}, {1, "2026-05-07"},
                   {2, "07-05-2026"},  {3, "20260507"},   {7, "20260507"}};
    for (const auto& f : formats) {
        model->setDateFormatIndex(f.index);
        EXPECT_EQ(model->formattedDate(), QString::fromLatin1(f.expected)) << f.index;
    }
}

TEST_F(DeliveredNamesTest, NamesAreCutAtTheByteBudget)
{
    const QString longName = QString(300, QChar(u'a'));
    const QString cut = name({"orig"}, clip(longName + QStringLiteral(".mov")));
    // 240 bytes less the 4 of ".mov" leave 236 letters.
    EXPECT_EQ(cut, QString(236, QChar(u'a')) + QStringLiteral(".mov"));

    // A cut that ends on separators loses them.
    const QString withSeps = QString(233, QChar(u'b')) + QStringLiteral("_-. ") + QString(100, QChar(u'c'));
    EXPECT_EQ(name({"orig"}, clip(withSeps + QStringLiteral(".mov"))), QString(233, QChar(u'b')) + QStringLiteral(".mov"));

    // Two-byte letters: never half a letter.
    const QString accented = QString(200, QChar(u'é'));
    const QString accentedCut = name({"orig"}, clip(accented + QStringLiteral(".mov")));
    // 118 letters of two bytes fill the 236 bytes exactly.
    EXPECT_EQ(accentedCut, QString(118, QChar(u'é')) + QStringLiteral(".mov"));
    EXPECT_LE(accentedCut.toUtf8().size(), 240);

    // Letters with accents as combining marks, and pictographs: whole
    // characters only, and the name stays valid UTF-8.
    QString combined;
    // Each character here is an "e" with two marks, 1 + 2 + 2 = 5 bytes. 236 bytes hold 47 of them
    // and one byte more, so a cut by bytes alone would end on a bare "e". Behind the project's 12
    // bytes and "_" there is room for 44 and three bytes more, which would be an "e" with one of
    // its marks: valid UTF-8, but a broken character.
    for (int i = 0; i < 100; ++i)
        combined += QString::fromUtf16(u"e\u0301\u0323");
    model->setClient(combined);
    model->setProject(QString::fromUtf16(u"東京ロケ"));
    for (const auto& words : {std::initializer_list<const char*>{"client"},
                              std::initializer_list<const char*>{"project", "_", "client"}}) {
        const QString n = name(words, clip(QStringLiteral("x.MOV")));
        EXPECT_LE(n.toUtf8().size(), 240);
        EXPECT_TRUE(n.endsWith(QStringLiteral(".MOV")));
        const QString base = n.chopped(4);
        EXPECT_TRUE(base.endsWith(QString::fromUtf16(u"e\u0301\u0323")));
        // Half of a surrogate pair would not come back from UTF-8 as itself, so this catches a cut
        // through a pictograph.
        EXPECT_EQ(QString::fromUtf8(n.toUtf8()), n);
    }

    // A name that fits is not touched, even when it ends with "_".
    EXPECT_EQ(name({"orig"}, clip(QStringLiteral("take_.mov"))), QStringLiteral("take_.mov"));
    // An extension longer than the budget leaves only the extension.
    const QString hugeExt = QStringLiteral(".") + QString(250, QChar(u'x'));
    // The extension alone takes 251 bytes and is kept whole, so this name is longer than the
    // budget.
    EXPECT_EQ(name({"scene"}, clip(QStringLiteral("a") + hugeExt)), hugeExt);
}

TEST_F(DeliveredNamesTest, NoNameBecomesAPath)
{
    const MediaClip c = clip(QStringLiteral("A001.MOV"));
    // Slashes are removed and leading dots fall off: "../../x" gives "x". A letter that cleans to
    // nothing gives way to the file's own name.
    const struct {
        const char16_t* letter;
        const char* expected;
    } letters[] = {{u"..", "A001.MOV"}, {u"../../x", "x.MOV"}, {u"/", "A001.MOV"}, {u"a/b", "ab.MOV"}};
    for (const auto& row : letters) {
        model->setAlpha(QString::fromUtf16(row.letter));
        EXPECT_EQ(name({"alpha"}, c), QString::fromUtf8(row.expected));
    }
    // The loop above leaves "a/b" as the letter, so it is set back before the separators are
    // tried.
    model->setAlpha(QStringLiteral("A"));
    EXPECT_EQ(name({"alpha", "sep:/", "scene"}, c), QStringLiteral("ASC01.MOV"));
    // Only the slash goes. Dots inside a name are kept, since they cannot make it a path.
    EXPECT_EQ(name({"alpha", "sep:../", "scene"}, c), QStringLiteral("A..SC01.MOV"));
    EXPECT_EQ(name({"alpha", "sep:\\", "scene"}, c), QStringLiteral("ASC01.MOV"));
    // Built by hand, because sentence reads C strings and those end at the first NUL.
    model->setScheme({SchemeItem::makeToken(TokenKind::alpha, true),
                      SchemeItem::makeSeparator(QString(QChar(u'\0'))),
                      SchemeItem::makeToken(TokenKind::scene, true)});
    EXPECT_EQ(model->clipFileName(c, 0), QStringLiteral("ASC01.MOV"));
    model->setCardCameraWord(QStringLiteral("../cam"));
    EXPECT_EQ(name({"cam"}, c), QStringLiteral("cam.MOV"));

    // Card names that clean to nothing keep their own safe name; anything
    // else gets a name of its own.
    const MediaClip dash = clip(QStringLiteral("-"));
    // The hyphen would be cleaned off, but as it is a valid component on its own, the card's name
    // stands.
    EXPECT_EQ(name({"!alpha"}, dash), QStringLiteral("-"));
    for (const char* bad : {"..", ".", ""}) {
        const MediaClip odd = clip(QString::fromLatin1(bad));
        // The exact replacement is left open here; the check is only that it is a valid path
        // component.
        const QString n = name({"!alpha"}, odd);
        EXPECT_TRUE(PathText::isSafeComponent(n)) << bad << " gave " << n.toStdString();
    }
}

TEST_F(DeliveredNamesTest, NamingPattern)
{
    model->setPad(3);
    model->setAlpha(QStringLiteral("A"));
    model->setProject(QStringLiteral("X"));
    model->setDate(utc(2026, 5, 7));
    model->setScheme(RenamerModel::defaultScheme());
    EXPECT_EQ(model->namingPattern(), QStringLiteral("A###_X_CLIENT_05-07-2026"));

    model->setPad(0);
    // The clip has no date or stamp, so the two capture tokens and the empty custom pill drop out
    // and the separators around them become one.
    EXPECT_EQ(name({"counter", "-", "orig", "_", "capdate", "_", "captime", "_", "custom:", "_", "reel"},
                   clip(QStringLiteral("x.mov"))),
              QStringLiteral("1-x_RA.mov"));
    // Reads the scheme the call above left on the model. A pattern shows dated tokens as words in
    // brackets and does not collapse separators, hence the "__" where the empty custom pill
    // stands. A pad of 0 still shows two signs.
    EXPECT_EQ(model->namingPattern(), QStringLiteral("##-[original]_[shot date]_[shot time]__RA"));

    model->setScheme({});
    EXPECT_EQ(model->namingPattern(), QString());
}

// A worker plans with a copy while the deck's model goes on changing: the copy
// names every file and folder as the model did when it was taken, every field
// carried over, and it writes nothing of its own.
TEST_F(DeliveredNamesTest, DetachedCopyNamesAsTheModelDidWhenTaken)
{
    // The scheme holds every token except take, so the name depends on nearly all the settings
    // made below.
    model->setScheme(sentence({"custom:Day 2", "_", "alpha", "counter", "_", "project", "-", "client", "_", "date",
                               "_", "cam", "_", "reel", "_", "capdate", "-", "captime", "_", "orig", "!scene"}));
    model->setRenameOn(true);
    model->setCaptureTag(QStringLiteral("TAG"));
    model->setCaptureTagCaution(true);
    model->setStartNumber(7);
    model->setPad(4);
    model->setAlpha(QStringLiteral("C"));
    model->setClient(QStringLiteral("Harbor Films"));
    model->setProject(QStringLiteral("Spring Spot"));
    model->setDate(utc(2026, 3, 9));
    model->setReelUsed(QStringLiteral("C"));
    model->setDateFormatIndex(3);
    model->setCardKindWord(QStringLiteral("CFEXPRESS"));
    model->setCardRoleWord(QStringLiteral("SOUND"));
    model->setCardKindRole(QStringLiteral("AUDIO"));
    model->setCardCameraWord(QStringLiteral("FX6"));
    model->setSortKey(RenamerModel::SortKey::size);
    model->setSortAscending(false);
    const MediaClip c = clip(QStringLiteral("C0042.MP4"), QStringLiteral("/card/C0042.MP4"));
    stamps[QStringLiteral("/card/C0042.MP4")] = CaptureStamp{utc(2026, 4, 30, 8, 5, 9), CaptureSource::clipXML, std::nullopt};
    // The names are taken before the copy is made and serve as the measure for it, both now and
    // after the model has changed. From here on, name is this text and hides the fixture's helper.
    const QString name = model->clipFileName(c, 3);
    const QString cardFolder = model->cardFolderTitle(true);
    const QString roleFolder = model->roleFolderTitle(QStringLiteral("SOUND"), true);

    const std::unique_ptr<RenamerModel> copy = model->detachedCopy();
    EXPECT_EQ(copy->scheme(), model->scheme());
    EXPECT_EQ(copy->renameOn(), model->renameOn());
    EXPECT_EQ(copy->captureTag(), model->captureTag());
    EXPECT_EQ(copy->captureTagCaution(), model->captureTagCaution());
    EXPECT_EQ(copy->startNumber(), model->startNumber());
    EXPECT_EQ(copy->pad(), model->pad());
    EXPECT_EQ(copy->alpha(), model->alpha());
    EXPECT_EQ(copy->client(), model->client());
    EXPECT_EQ(copy->project(), model->project());
    EXPECT_EQ(copy->date(), model->date());
    EXPECT_EQ(copy->reelUsed(), model->reelUsed());
    EXPECT_EQ(copy->dateFormatIndex(), model->dateFormatIndex());
    EXPECT_EQ(copy->cardKindWord(), model->cardKindWord());
    EXPECT_EQ(copy->cardRoleWord(), model->cardRoleWord());
    EXPECT_EQ(copy->cardKindRole(), model->cardKindRole());
    EXPECT_EQ(copy->cardCameraWord(), model->cardCameraWord());
    EXPECT_EQ(copy->instanceKey(), model->instanceKey());
    EXPECT_EQ(copy->allowedKinds(), model->allowedKinds());
    EXPECT_EQ(copy->sortKey(), model->sortKey());
    EXPECT_EQ(copy->sortAscending(), model->sortAscending());
    EXPECT_EQ(copy->clipFileName(c, 3), name);
    EXPECT_EQ(copy->cardFolderTitle(true), cardFolder);
    EXPECT_EQ(copy->roleFolderTitle(QStringLiteral("SOUND"), true), roleFolder);

    // The deck's model moves on; the copy names as before and never saves.
    model->setAlpha(QStringLiteral("D"));
    model->setProject(QStringLiteral("Other"));
    model->setScheme(RenamerModel::defaultScheme());
    EXPECT_EQ(copy->clipFileName(c, 3), name);
    // Counted after the model's own changes, so that any writes of theirs stay out of the
    // comparison. The copy has the same instance key as the model, so a write by its save would be
    // counted under this key.
    const int writesBefore = writesOf(RenamerModel::mainInstanceKey);
    copy->setClient(QStringLiteral("Elsewhere"));
    copy->save();
    EXPECT_EQ(model->client(), QStringLiteral("Harbor Films"));
    EXPECT_EQ(writesOf(RenamerModel::mainInstanceKey), writesBefore);
}

// One namer for a whole run names every file exactly as clipFileName names it
// alone: the run's zone and naming date are read once, yet each capture still
// prints with its own offset, on either side of a daylight-saving change, in
// zones whose offsets are not whole hours, whichever side the run's date is on.
TEST_F(DeliveredNamesTest, OneNamerPerRunNamesAsEachFileAlone)
{
    struct Case {
        const char* zone;
        QDateTime runDate;
        QDateTime change; // a daylight-saving change of the zone (or any instant)
    };
    // The run dates lie before, at or after the change. A namer that used the offset of the run's
    // date for every file would be wrong on the other side of it.
    const Case cases[] = {
        {"America/New_York", utc(2026, 3, 8, 6, 59, 59), utc(2026, 3, 8, 7, 0, 0)},
        {"America/New_York", utc(2026, 11, 1, 6, 0, 0), utc(2026, 11, 1, 6, 0, 0)},
        {"Europe/Berlin", utc(2026, 3, 29, 0, 30, 0), utc(2026, 3, 29, 1, 0, 0)},
        {"Europe/Berlin", utc(2026, 10, 25, 1, 30, 0), utc(2026, 10, 25, 1, 0, 0)},
        {"Australia/Lord_Howe", utc(2026, 4, 4, 15, 0, 0), utc(2026, 4, 4, 15, 0, 0)}, // a half-hour change
        {"Asia/Kathmandu", utc(2026, 5, 7, 18, 14, 59), utc(2026, 5, 7, 18, 15, 0)},    // +05:45, midnight
        {"UTC", utc(2026, 12, 31, 23, 59, 59), utc(2027, 1, 1, 0, 0, 0)},
    };
    const auto scheme = sentence({"date", "_", "capdate", "-", "captime"});
    for (const Case& c : cases) {
        zone = QTimeZone(QByteArray(c.zone));
        ASSERT_TRUE(zone.isValid()) << c.zone;
        const auto run = RenamerModel::makeBlank(environment());
        run->setScheme(scheme);
        run->setDate(c.runDate);
        std::vector<MediaClip> clips;
        // Two moments lie before the change and five from it on, so each zone is tried on both
        // sides.
        for (const qint64 seconds : {-3601, -1, 0, 1, 1800, 3600, 86400})
            clips.push_back(clip(QStringLiteral("C%1.MOV").arg(clips.size()), std::nullopt, c.change.addSecs(seconds)));
        // Without a date both capture tokens drop out, and the name is the run's date alone.
        clips.push_back(clip(QStringLiteral("undated.MOV")));

        // Made after the scheme and date are set, and used for all eight clips.
        const RenamerModel::FileNamer namer(*run);
        // What each name must be, worked out apart from the namer: the run's
        // date and each capture in the zone at that capture's own moment.
        const QString runDate = run->formattedDate();
        // An empty date would drop out of the names along with its separator, and the texts
        // expected below would no longer fit.
        ASSERT_FALSE(runDate.isEmpty());
        for (size_t i = 0; i < clips.size(); ++i) {
            QString expected = runDate;
            if (clips[i].date) {
                const QDateTime local = clips[i].date->toTimeZone(zone);
                expected += u'_' + local.toString(QStringLiteral("yyyyMMdd")) + u'-'
                    + local.toString(QStringLiteral("HHmmss"));
            }
            expected += QStringLiteral(".MOV");
            // Both ways are held against the text worked out here, not just against each other, so
            // a mistake they share would show too.
            EXPECT_EQ(namer.clipFileName(clips[i], qint64(i)), expected) << c.zone << " " << qPrintable(clips[i].name);
            EXPECT_EQ(run->clipFileName(clips[i], qint64(i)), expected) << c.zone << " " << qPrintable(clips[i].name);
        }
    }

    // The two sides of New York's spring change, by hand: 01:59:59 EST, then 03:00:00 EDT.
    zone = QTimeZone(QByteArrayLiteral("America/New_York"));
    const auto run = RenamerModel::makeBlank(environment());
    run->setScheme(sentence({"capdate", "-", "captime"}));
    // A date in January, when New York is five hours behind UTC.
    run->setDate(utc(2026, 1, 1));
    const RenamerModel::FileNamer namer(*run);
    EXPECT_EQ(namer.clipFileName(clip(QStringLiteral("a.MOV"), std::nullopt, utc(2026, 3, 8, 6, 59, 59)), 0),
              QStringLiteral("20260308-015959.MOV"));
    // 07:00:00 UTC is 03:00:00 at four hours behind. The offset of the January date would give
    // 02:00:00, an hour that does not exist on that day.
    EXPECT_EQ(namer.clipFileName(clip(QStringLiteral("b.MOV"), std::nullopt, utc(2026, 3, 8, 7, 0, 0)), 0),
              QStringLiteral("20260308-030000.MOV"));
}
