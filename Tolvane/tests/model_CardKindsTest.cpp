// The kind of the card on the deck: role words per kind and their store,
// the type and word chosen or preset, UNWRAP, joined takes and the orders in
// which the card's files are read.
#include "../../engine/devices/tests/DevicesTestSupport.h"
#include "RunFakes.h"
#include "app/intake/CardProfileDesk.h"
#include "app/intake/CardWords.h"
#include "app/intake/ClipOrders.h"

#include "foundation/PathText.h"
#include "foundation/UserDefaults.h"
#include "naming/RenamerModel.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;

namespace {

// No file is made; the URL is plain text under /card/. A url passed in wins even when its text is
// empty, because the test is whether the optional holds a value. A clip without any URL has to
// have it reset afterwards.
MediaClip clip(const QString& name, double gb = 0.001, std::optional<QString> url = {})
{
    MediaClip c;
    c.name = name;
    c.sizeGB = gb;
    c.sourceURL = url ? url : std::optional<QString>(QStringLiteral("/card/") + name);
    return c;
}

class CardKindsTest : public ::testing::Test {
protected:
    // Declared before the settings, whose path is built from it.
    QTemporaryDir tmp;
    UserDefaults settings{tmp.path() + QStringLiteral("/defaults.json")};
};

// The steps build on one store, so their order matters: the counts left by the early choices are
// read as JSON at the end.
TEST_F(CardKindsTest, WordsAreCleanedRankedHiddenAndStoredAsJson)
{
    // Runs of white space, the no-break and em space included, become one space, the ends are
    // trimmed and the rest is put in capitals. Capitals can lengthen a word: the sharp s turns
    // into SS.
    const struct {
        const char* typed;
        const char* clean;
    } cleaning[] = {
        {"  lav   priest ", "LAV PRIEST"},
        {"a\tcam\n", "A CAM"},
        {"b\u00a0cam\u2003two", "B CAM TWO"},
        {"stra\u00dfe", "STRASSE"},
        {" \t ", ""},
    };
    for (const auto& c : cleaning)
        EXPECT_EQ(CardWords::clean(QString::fromUtf8(c.typed)), QString::fromUtf8(c.clean)) << c.typed;

    // Nothing stored: the built-in words in table order; none for "Card".
    EXPECT_EQ(CardWords::visible(settings, CardKind::camera), CardWords::defaultWords(CardKind::camera));
    EXPECT_EQ(CardWords::visible(settings, CardKind::camera).size(), 16);
    EXPECT_TRUE(CardWords::visible(settings, CardKind::generic).isEmpty());

    // Spaces alone are never recorded.
    CardWords::recordUse(settings, QStringLiteral("   "), CardKind::camera);
    // The key itself must be absent, not merely hold an empty object.
    EXPECT_FALSE(settings.contains(CardWords::settingsKey));

    // Most used first; the user's own words in code-point order after the
    // built-in words of the same count, all before the words never chosen.
    CardWords::recordUse(settings, QStringLiteral("wide"), CardKind::camera);
    // Small and capital letters meet in one entry, so WIDE now has the count 2.
    CardWords::recordUse(settings, QStringLiteral("WIDE"), CardKind::camera);
    CardWords::recordUse(settings, QStringLiteral("jib"), CardKind::camera);
    CardWords::recordUse(settings, QStringLiteral("zoom"), CardKind::camera);
    CardWords::recordUse(settings, QStringLiteral("crane"), CardKind::camera);
    const QStringList camera = CardWords::visible(settings, CardKind::camera);
    // WIDE leads with 2. JIB, CRANE and ZOOM have 1 each: JIB is built in and goes first, then
    // CRANE before ZOOM although ZOOM was chosen earlier. A CAM and B CAM follow with 0 in the
    // order of the table.
    EXPECT_EQ(camera.mid(0, 6), (QStringList{"WIDE", "JIB", "CRANE", "ZOOM", "A CAM", "B CAM"}));

    // A removed built-in word is hidden (-1), chosen again it comes back at
    // its table place among the words of count 0.
    CardWords::remove(settings, QStringLiteral("BOOM"), CardKind::audio);
    EXPECT_FALSE(CardWords::visible(settings, CardKind::audio).contains(QStringLiteral("BOOM")));
    // Hidden is not deleted: ranked() still lists the word, in last place because -1 is below
    // every other count here.
    EXPECT_EQ(CardWords::ranked(settings, CardKind::audio).last(), QStringLiteral("BOOM"));
    // Choosing a hidden word brings it to 0, not to 1, so it returns between its neighbours in the
    // table and does not jump to the front.
    CardWords::recordUse(settings, QStringLiteral("boom"), CardKind::audio);
    const QStringList audio = CardWords::visible(settings, CardKind::audio);
    EXPECT_EQ(audio.indexOf(QStringLiteral("BOOM")), audio.indexOf(QStringLiteral("LAV D")) + 1);
    EXPECT_EQ(audio.indexOf(QStringLiteral("GROOM")), audio.indexOf(QStringLiteral("BOOM")) + 1);

    // Kinds are independent; a word of the user's own is forgotten.
    CardWords::remove(settings, QStringLiteral("BRIDE"), CardKind::audio);
    EXPECT_FALSE(CardWords::visible(settings, CardKind::audio).contains(QStringLiteral("BRIDE")));
    EXPECT_TRUE(CardWords::visible(settings, CardKind::photo).contains(QStringLiteral("BRIDE")));
    // The first call forgets the word. The second finds nothing and must not leave a -1 behind,
    // which is for built-in words; the stored object is checked for that below.
    CardWords::remove(settings, QStringLiteral("ZOOM"), CardKind::camera);
    CardWords::remove(settings, QStringLiteral("ZOOM"), CardKind::camera);
    EXPECT_FALSE(CardWords::ranked(settings, CardKind::camera).contains(QStringLiteral("ZOOM")));
    // JIB had been chosen once. Being built in, it is set to -1 and its count is lost, as the
    // stored value shows.
    CardWords::remove(settings, QStringLiteral("JIB"), CardKind::camera);

    // The store is one object per kind, with the word as key and its count as a whole number.
    const auto stored = QJsonDocument::fromJson(*settings.data(CardWords::settingsKey)).object();
    EXPECT_EQ(stored.value("Camera").toObject().value("WIDE").toInteger(), 2);
    EXPECT_EQ(stored.value("Camera").toObject().value("JIB").toInteger(), -1);
    EXPECT_EQ(stored.value("Audio").toObject().value("BOOM").toInteger(), 0);
    EXPECT_FALSE(stored.value("Camera").toObject().contains("ZOOM"));
}

TEST_F(CardKindsTest, AStoreOfAnotherShapeReadsAsEmpty)
{
    // A fractional count, a list in place of the words, a count given as text, a list at the top
    // and text that is no JSON. One bad entry is enough to make the whole store read as empty.
    const char* damaged[] = {
        R"({"Camera":{"WIDE":2.5}})",
        R"({"Camera":["WIDE"]})",
        R"({"Camera":{"WIDE":"2"}})",
        R"([1,2])",
        R"(not json)",
    };
    for (const char* text : damaged) {
        settings.set(CardWords::settingsKey, QByteArray(text));
        EXPECT_TRUE(CardWords::load(settings).empty()) << text;
        EXPECT_EQ(CardWords::visible(settings, CardKind::drone), CardWords::defaultWords(CardKind::drone));
    }
    // The next change writes only itself.
    CardWords::recordUse(settings, QStringLiteral("fpv"), CardKind::drone);
    // The text left from the last round of the loop was unreadable, and it is replaced as a whole
    // by the new entry.
    EXPECT_EQ(*settings.data(CardWords::settingsKey), QByteArray(R"({"Drone":{"FPV":1}})"));
    // A word of the user's own stored with a negative count is not listed.
    settings.set(CardWords::settingsKey, QByteArray(R"({"Drone":{"OWN":-3}})"));
    EXPECT_FALSE(CardWords::visible(settings, CardKind::drone).contains(QStringLiteral("OWN")));
}

// Three orders in one test: by size for reading, by name for joined takes, and the small sample
// asked for capture times.
TEST(ClipOrders, LargestFirstJoinedTakesAndTheCaptureSample)
{
    SourceCard card;
    card.clips = {clip("A.MP4", 4.0), clip("B.MP4", 1.5), clip("C.MP4", 4.0), clip("NOURL.MP4", 9.0, QString())};
    // The clip was built with an empty URL, which still counts as a value; the reset makes it
    // truly without one. At 9.0 GB it would come first, so its absence from the result shows that
    // such clips are left out.
    card.clips[3].sourceURL.reset();
    card.imageClips = {clip("S.JPG", 1.5)};
    card.audioClips = {clip("W.WAV", 4.0)};
    // Equal sizes keep their place, video before the other lists: A, C and W share 4.0, then B and
    // S share 1.5.
    EXPECT_EQ(ClipOrders::largestFirst(card),
              (QStringList{"/card/A.MP4", "/card/C.MP4", "/card/W.WAV", "/card/B.MP4", "/card/S.JPG"}));

    // The name and the first part agree, and an empty name stands for a take without parts.
    const auto take = [](const QString& first) {
        LogicalClip c;
        c.name = first;
        if (!first.isEmpty())
            c.parts = {QStringLiteral("/card/") + first};
        return c;
    };
    // Digits are compared as numbers and letters without regard to case. C0002 comes before c0003
    // and C0010. In the second row 1002 is less than 10012, though as plain text GX010012 would
    // come first. A take without parts leads the list.
    const struct {
        QStringList in, out;
    } orders[] = {
        {{"C0010.MP4", "C0002.MP4", "c0003.mp4"}, {"C0002.MP4", "c0003.mp4", "C0010.MP4"}},
        {{"GX010012.MP4", "GX01002.MP4"}, {"GX01002.MP4", "GX010012.MP4"}},
        {{"CLIP10.MOV", "clip2.mov", ""}, {"", "clip2.mov", "CLIP10.MOV"}},
        {{"A001.MP4", "a001.mp4"}, {"A001.MP4", "a001.mp4"}}, // the same name keeps its order
    };
    for (const auto& o : orders) {
        std::vector<LogicalClip> takes;
        for (const QString& n : o.in)
            takes.push_back(take(n));
        QStringList got;
        for (const LogicalClip& c : ClipOrders::joinedTakesOrder(takes))
            got << c.name;
        EXPECT_EQ(got, o.out) << o.in.join(',').toStdString();
    }

    SourceCard big;
    for (int i = 0; i < 12; ++i)
        big.clips.push_back(clip(QStringLiteral("V%1.MP4").arg(i)));
    for (int i = 0; i < 3; ++i)
        big.imageClips.push_back(clip(QStringLiteral("S%1.JPG").arg(i)));
    for (int i = 0; i < 10; ++i)
        big.audioClips.push_back(clip(QStringLiteral("A%1.WAV").arg(i)));
    // V1 is among the first eight clips. It uses up its place and then drops out for want of a
    // URL, so seven are left and V8 does not move up. The three stills are all taken, and of the
    // ten sound files the first four, which end the list with A3.
    big.clips[1].sourceURL.reset();
    const QStringList sample = ClipOrders::captureSample(big);
    EXPECT_EQ(sample.size(), 7 + 3 + 4);
    EXPECT_EQ(sample.first(), QStringLiteral("/card/V0.MP4"));
    EXPECT_EQ(sample[1], QStringLiteral("/card/V2.MP4"));
    EXPECT_EQ(sample.last(), QStringLiteral("/card/A3.WAV"));
}

TEST(ClipOrders, JoinedTakesAreNamedAndSizedByAllTheirParts)
{
    QTemporaryDir tmp;
    // Setting the length gives the file its size without writing gigabytes of data. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    const auto sparse = [&](const QString& name, qint64 bytes) {
        const QString path = tmp.path() + u'/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(bytes));
        return path;
    };
    LogicalClip spanned;
    spanned.name = QStringLiteral("A001");
    // The third part does not exist. It is still counted in the name as one of 3 parts but adds no
    // bytes: 1.5 and 2.5 billion make 4.0 GB, counted in powers of ten.
    spanned.parts = {sparse("A001_1.MP4", 1500000000), sparse("A001_2.MP4", 2500000000),
                     tmp.path() + QStringLiteral("/gone.MP4")};
    LogicalClip single;
    single.name = QStringLiteral("000");
    single.parts = {sparse("000.MP4", 1000)};
    LogicalClip empty;
    empty.name = QStringLiteral("NONE");
    const auto takes = ClipOrders::joinTakes({spanned, single, empty});
    ASSERT_EQ(takes.size(), 3u);
    // The result comes back sorted, not in the order given: the take without parts first, then
    // 000, then A001. Just the take with more than one part gets its number of parts added to the
    // name.
    EXPECT_EQ(takes[0].name, QStringLiteral("NONE"));
    EXPECT_FALSE(takes[0].sourceURL);
    EXPECT_EQ(takes[0].sizeGB, 0.0);
    EXPECT_EQ(takes[1].name, QStringLiteral("000"));
    EXPECT_EQ(takes[2].name, QStringLiteral("A001 · 3 parts joined"));
    EXPECT_DOUBLE_EQ(takes[2].sizeGB, 4.0);
    EXPECT_EQ(takes[2].sourceURL, spanned.parts.front());
    EXPECT_FALSE(takes[2].date);
}

// The card's type, role word, presets and UNWRAP on the deck.
class CardDesk : public ::testing::Test {
protected:
    void SetUp() override
    {
        RenamerEnvironment env;
        env.defaults = &settings;
        renamer = std::make_unique<RenamerModel>(env);
        desk = std::make_unique<CardProfileDesk>(ProfileDeck{card, presetKind, presetWord, unwrap},
                                                 *renamer, settings, main, background, journal);
    }
    void TearDown() override
    {
        background.joinAll();
        main.drain();
    }
    // The card has to be in place before the desk is told. On return the background work is
    // finished and its results have landed, so a test can check them at once.
    void seat(SourceCard c)
    {
        card = std::move(c);
        desk->cardChanged();
        background.joinAll();
        main.drain();
    }
    // The counts and the list of still URLs are filled to agree with the clip lists. The first
    // video is C0000.MP4, and none of the paths exists on disk.
    static SourceCard cardOf(int video, int audio, int stills)
    {
        SourceCard c;
        c.name = QStringLiteral("A001");
        for (int i = 0; i < video; ++i)
            c.clips.push_back(clip(QStringLiteral("C%1.MP4").arg(i, 4, 10, QChar(u'0'))));
        for (int i = 0; i < audio; ++i)
            c.audioClips.push_back(clip(QStringLiteral("ZOOM%1.WAV").arg(i)));
        c.audioCount = audio;
        for (int i = 0; i < stills; ++i) {
            c.imageClips.push_back(clip(QStringLiteral("IMG_%1.JPG").arg(i)));
            c.imageURLs << *c.imageClips.back().sourceURL;
        }
        c.imageCount = stills;
        return c;
    }

    QTemporaryDir tmp;
    UserDefaults settings{tmp.path() + QStringLiteral("/defaults.json")};
    std::unique_ptr<RenamerModel> renamer;
    std::optional<SourceCard> card;
    std::optional<QString> presetKind;
    QString presetWord;
    UnwrapSwitch unwrap;
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
    fakes::RecordingJournal journal;
    // Declared last, so the desk is destroyed before the variables and queues it refers to.
    std::unique_ptr<CardProfileDesk> desk;
};

// A preset is kept just if the files can bear it out. A drone preset is set aside for three sound
// files but taken once two videos are there. An audio preset fails as soon as one video lies
// beside six sound files, while a multitrack one is taken with four sound files and a still.
TEST_F(CardDesk, APresetMeetsTheNextCardAndIsTakenOrSetAside)
{
    const struct {
        CardKind preset;
        int video, audio, stills;
        bool taken;
    } cases[] = {
        {CardKind::drone, 0, 3, 0, false},  {CardKind::drone, 2, 3, 0, true},   {CardKind::camera, 0, 2, 0, false},
        {CardKind::photo, 1, 0, 2, true},   {CardKind::photo, 1, 0, 0, false},  {CardKind::audio, 1, 6, 0, false},
        {CardKind::audio, 0, 6, 0, true},   {CardKind::multitrack, 0, 4, 1, true}, {CardKind::generic, 3, 0, 0, true},
    };
    for (const auto& c : cases) {
        // Each round starts from an empty deck, so that the type and word chosen next become a
        // preset and are not applied to the card of the round before.
        card.reset();
        desk->cardChanged();
        journal.lines.clear();
        desk->chooseCardKind(c.preset);
        desk->chooseCardWord(QStringLiteral(" my  word "));
        // The lines written while choosing are dropped, so the one line left must come from the
        // card meeting the preset.
        journal.lines.clear();
        const QString kind = CardKinds::raw(c.preset).toUpper();
        SourceCard next = cardOf(c.video, c.audio, c.stills);
        // The id is read before the card is handed over; the copy that is seated carries the same
        // one, and the choice is bound to it.
        const QUuid id = next.id;
        seat(next);
        ASSERT_EQ(journal.lines.size(), 1) << kind.toStdString();
        if (c.taken) {
            EXPECT_EQ(journal.lines[0], QStringLiteral("CARD TYPE · preset ") + kind + QStringLiteral(" · ROLE MY WORD taken by A001"));
            EXPECT_EQ(desk->kindChoice, (CardKindChoice{id, c.preset}));
            EXPECT_EQ(desk->cardKind, c.preset);
            EXPECT_EQ(desk->shownCardWord(), QStringLiteral("MY WORD"));
        } else {
            EXPECT_EQ(journal.lines[0], QStringLiteral("CARD TYPE · preset %1 · ROLE MY WORD set aside — A001 holds %2 video · %3 audio · %4 stills; the files decide")
                                            .arg(kind).arg(c.video).arg(c.audio).arg(c.stills));
            // A choice from an earlier round may still be there, so its card is compared and not
            // merely its presence.
            EXPECT_FALSE(desk->kindChoice && desk->kindChoice->cardID == id);
            // With the preset set aside, the kind is the one the files give.
            EXPECT_EQ(desk->cardKind, CardKinds::decide(*desk->cardProfile, *card));
        }
        // The preset is used up in both cases and does not wait for a better fitting card.
        EXPECT_FALSE(presetKind);
        EXPECT_TRUE(presetWord.isEmpty());
    }
}

TEST_F(CardDesk, TypeAndRoleChoicesFollowTheCardAndTheNamingWords)
{
    // A card without clips, stills or sound keeps the preset and empties the words.
    desk->chooseCardKind(CardKind::camera);
    EXPECT_EQ(presetKind, QStringLiteral("CAMERA"));
    desk->chooseCardWord(QStringLiteral("wide"));
    SourceCard others;
    others.name = QStringLiteral("DOCS");
    // Four files of no known sort: the desk finds no kind, so the preset is neither taken nor set
    // aside and goes on waiting.
    others.otherCount = 4;
    seat(others);
    EXPECT_EQ(desk->presetKind(), CardKind::camera);
    EXPECT_EQ(presetWord, QStringLiteral("WIDE"));
    EXPECT_FALSE(desk->cardKind);
    EXPECT_TRUE(renamer->cardKindWord().isEmpty());

    // Another kind for the next card drops the word; the same kind again keeps it empty.
    card.reset();
    desk->chooseCardKind(CardKind::audio);
    EXPECT_TRUE(presetWord.isEmpty());
    desk->chooseCardKind(CardKind::audio);
    EXPECT_TRUE(presetWord.isEmpty());
    desk->clearCardPreset(QStringLiteral("CLEAR"));
    // The second call writes no line. If it did, the last three lines compared below would be
    // shifted by one.
    desk->clearCardPreset(QStringLiteral("CLEAR")); // nothing left to clear
    EXPECT_EQ(journal.lines.mid(journal.lines.size() - 3),
              (QStringList{"CARD TYPE · AUDIO · preset for the next card", "CARD TYPE · AUDIO · preset for the next card",
                           "CARD TYPE · preset AUDIO cleared by CLEAR"}));

    // On a card: the naming words follow its kind; the word shows only while
    // its kind is the card's.
    SourceCard cam = cardOf(2, 0, 0);
    // Spaces and brackets are unfit for a file name: each run of them becomes one hyphen, and none
    // is left at the end.
    cam.cameraName = QStringLiteral("Sony  FX3 (A)");
    seat(cam);
    EXPECT_EQ(desk->cardKind, CardKind::camera);
    EXPECT_EQ(renamer->cardKindWord(), QStringLiteral("Camera"));
    EXPECT_EQ(renamer->cardKindRole(), QStringLiteral("Video"));
    EXPECT_EQ(renamer->cardCameraWord(), QStringLiteral("Sony-FX3-A"));
    // On a seated card the word is stamped on it and also counted as used, which puts it first
    // among the camera words.
    desk->chooseCardWord(QStringLiteral("b cam"));
    EXPECT_EQ(desk->shownCardWord(), QStringLiteral("B CAM"));
    EXPECT_EQ(CardWords::visible(settings, CardKind::camera).first(), QStringLiteral("B CAM"));
    desk->chooseCardKind(CardKind::drone);
    EXPECT_EQ(renamer->cardKindWord(), QStringLiteral("Drone"));
    // The word is hidden, not lost: it was given for camera and shows again when the card goes
    // back to that kind.
    EXPECT_TRUE(desk->shownCardWord().isEmpty());
    desk->chooseCardKind(CardKind::camera);
    EXPECT_EQ(desk->shownCardWord(), QStringLiteral("B CAM"));
    // The plain kind has no role, so the naming word is emptied and does not keep the one of the
    // kind before.
    desk->chooseCardKind(CardKind::generic);
    EXPECT_TRUE(renamer->cardKindRole().isEmpty());
    desk->chooseCardKind(CardKind::camera);
    // Spaces alone: nothing recorded, the stamp removed.
    journal.lines.clear();
    desk->chooseCardWord(QStringLiteral("   "));
    EXPECT_TRUE(desk->shownCardWord().isEmpty());
    EXPECT_EQ(journal.lines, QStringList{QStringLiteral("ROLE · CAMERA · no word")});
}

// A preset is spent by the next card whether or not it can be used. A switch kept on from the last
// card stays kept and waits until a card with wrapped video comes. If both are set, the preset is
// the one named in the journal.
TEST_F(CardDesk, UnwrapIsTakenOnlyByACardWithWrappableVideo)
{
    const auto with = [](bool wrappable) {
        CardProfile p;
        p.hasWrappableVideo = wrappable;
        return p;
    };
    const struct {
        bool preset, keep, wrappable, on;
        const char* line;
    } cases[] = {
        {false, false, true, false, nullptr},
        {true, false, false, false, "UNWRAP · preset not taken — nothing on this card is wrapped"},
        {true, false, true, true, "UNWRAP · preset taken by this card"},
        {false, true, false, false, "UNWRAP · still on from the last card — waiting: nothing on this card is wrapped"},
        {false, true, true, true, "UNWRAP · still on from the last card — taken by this card"},
        {true, true, true, true, "UNWRAP · preset taken by this card"},
    };
    for (const auto& c : cases) {
        journal.lines.clear();
        // The switch is put back in full for each round: off, with the preset and keep flags of
        // the case, so nothing carries over from the row before.
        unwrap.restore({false, c.preset, c.keep}, std::nullopt);
        desk->applyUnwrapPreset(with(c.wrappable));
        EXPECT_EQ(unwrap.on(), c.on);
        // A null line in the table means that nothing may be written, as when neither flag is set.
        EXPECT_EQ(journal.lines, c.line ? QStringList{QString::fromUtf8(c.line)} : QStringList{});
        EXPECT_FALSE(unwrap.preset());
        EXPECT_EQ(unwrap.keep(), c.keep);
    }
}

TEST_F(CardDesk, BackgroundResultsLandOnlyForTheirOwnCard)
{
    // A dropped source is grouped by its top folders.
    const QString root = tmp.path() + QStringLiteral("/drop");
    QDir().mkpath(root + QStringLiteral("/DAY1"));
    ASSERT_TRUE(tolvane::fixtures::writeFile(root + QStringLiteral("/DAY1/a.wav"), QByteArray(10, 'a')));
    ASSERT_TRUE(tolvane::fixtures::writeFile(root + QStringLiteral("/loose.wav"), QByteArray(20, 'b')));
    SourceCard dropped = cardOf(0, 2, 0);
    dropped.shape = SourceShape::files;
    // The third file is listed but was not created. It still belongs to a group, with no bytes.
    dropped.sourceFiles = QStringList{root + QStringLiteral("/DAY1/a.wav"), root + QStringLiteral("/loose.wav"),
                                      root + QStringLiteral("/unreadable.wav")};
    // The relative path decides the group: DAY1/a.wav goes under its top folder DAY1, while a name
    // without a folder is loose. The loose group comes second with two files and 20 bytes.
    dropped.sourceRels = {{root + QStringLiteral("/DAY1/a.wav"), QStringLiteral("DAY1/a.wav")},
                          {root + QStringLiteral("/loose.wav"), QStringLiteral("loose.wav")},
                          {root + QStringLiteral("/unreadable.wav"), QStringLiteral("unreadable.wav")}};
    seat(dropped);
    ASSERT_TRUE(desk->dropGroups);
    ASSERT_EQ(desk->dropGroups->size(), 2u);
    EXPECT_EQ(desk->dropGroups->at(0).id, QStringLiteral("DAY1"));
    EXPECT_TRUE(desk->dropGroups->at(1).isLoose);
    EXPECT_EQ(desk->dropGroups->at(1).files.size(), 2u);
    EXPECT_EQ(desk->dropGroups->at(1).totalBytes(), 20);

    // A grouping still running when another card comes is dropped.
    fakes::HeldBackground held;
    // A second desk on the same deck, with a background that holds its tasks back, so that its
    // grouping can be finished after the card was changed.
    CardProfileDesk slow(ProfileDeck{card, presetKind, presetWord, unwrap}, *renamer, settings,
                         main, held, journal);
    card = dropped;
    // Same files, new id: for the desk this is another card.
    card->id = QUuid::createUuid();
    slow.cardChanged();
    ASSERT_EQ(held.tasks.size(), 1u);
    card = cardOf(1, 0, 0);
    slow.cardChanged();
    // The grouping of the card that left ends now, and its groups must not appear on the camera
    // card seated since.
    held.tasks[0]();
    main.drain();
    EXPECT_FALSE(slow.dropGroups);
}

// The file list given to the sentry comes from a walk of the root, not from the card's clips: the
// card lists one clip that is not on disk, while the two files written here are the ones asked
// about.
TEST_F(CardDesk, ACameraCardIsSearchedForUnknownFormatsUnderItsRoot)
{
    const QString root = tmp.path() + QStringLiteral("/CARD");
    QDir().mkpath(root + QStringLiteral("/PRIVATE/XAVC"));
    ASSERT_TRUE(tolvane::fixtures::writeFile(root + QStringLiteral("/PRIVATE/XAVC/CLIP.BIN"), QByteArray(50, 'v')));
    ASSERT_TRUE(tolvane::fixtures::writeFile(root + QStringLiteral("/A.MP4"), QByteArray(50, 'a')));
    std::vector<QStringList> asked;
    // It stands in for the format check and runs in the background; the list it fills is read
    // after the threads were joined. Without a .BIN file it finds nothing and returns an empty
    // result.
    desk->formatSentry = [&](const QStringList& files, const std::optional<QString>& r) -> std::optional<UnknownFormatFinding> {
        asked.push_back(files);
        EXPECT_EQ(r, root);
        UnknownFormatFinding f;
        f.idLine = QStringLiteral("1 unknown");
        for (const QString& p : files)
            if (p.endsWith(QStringLiteral(".BIN")))
                f.candidates.push_back({p, 50});
        return f.candidates.empty() ? std::nullopt : std::optional<UnknownFormatFinding>(f);
    };
    SourceCard camera = cardOf(1, 0, 0);
    camera.rootURL = root;
    // Seated by hand and not through seat(), which would run the work to its end before the
    // pending flag could be seen.
    card = camera;
    desk->cardChanged();
    EXPECT_TRUE(desk->unknownSentryPending);
    background.joinAll();
    main.drain();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].size(), 2) << "every regular file under the root";
    ASSERT_TRUE(desk->unknownFinding);
    EXPECT_EQ(desk->unknownFinding->candidates.size(), 1u);
    EXPECT_FALSE(desk->unknownSentryPending);

    // Not camera media: never searched.
    SourceCard docs = cardOf(1, 0, 0);
    // One flag keeps the card from being searched. Seating it also clears the finding and leaves
    // the number of questions at one.
    docs.isCameraMedia = false;
    seat(docs);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(desk->unknownFinding);
    EXPECT_FALSE(desk->unknownSentryPending);
}

TEST_F(CardDesk, AFindingOfACardNoLongerOnTheDeckIsDropped)
{
    fakes::HeldBackground held;
    CardProfileDesk slow(ProfileDeck{card, presetKind, presetWord, unwrap}, *renamer, settings,
                         main, held, journal);
    // The finding names the root it was asked about, so the test can tell whose result landed.
    slow.formatSentry = [](const QStringList&, const std::optional<QString>& root) -> std::optional<UnknownFormatFinding> {
        UnknownFormatFinding f;
        f.idLine = QStringLiteral("found on ") + root.value_or(QString());
        f.candidates.push_back({QStringLiteral("/x/A001.r3x"), 25'000'000});
        return f;
    };
    const QString first = tmp.path() + QStringLiteral("/A001");
    const QString second = tmp.path() + QStringLiteral("/B001");
    QDir().mkpath(first);
    QDir().mkpath(second);
    SourceCard a = cardOf(1, 0, 0);
    a.rootURL = first;
    card = a;
    slow.cardChanged();
    ASSERT_EQ(held.tasks.size(), 1u);
    // Another card is seated before the first one's check answers.
    SourceCard b = cardOf(1, 0, 0);
    b.id = QUuid::createUuid();
    b.rootURL = second;
    card = b;
    slow.cardChanged();
    ASSERT_EQ(held.tasks.size(), 2u);
    // The late answer of the first card is thrown away and must not lower the pending flag either,
    // since the second card's own check has not run yet.
    held.tasks[0]();
    main.drain();
    EXPECT_FALSE(slow.unknownFinding) << "the first card's finding never lands on the second";
    EXPECT_TRUE(slow.unknownSentryPending);
    held.tasks[1]();
    main.drain();
    ASSERT_TRUE(slow.unknownFinding);
    EXPECT_EQ(slow.unknownFinding->idLine, QStringLiteral("found on ") + second);
    // The card leaves the deck: its finding goes with it.
    card.reset();
    slow.cardChanged();
    EXPECT_FALSE(slow.unknownFinding);
}

} // namespace
