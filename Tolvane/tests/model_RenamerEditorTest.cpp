// The renamer's interaction without a widget: the drag maths, the gap rule,
// the drop texts, the strip's drag on virtual time, the tray and the steppers.
#include "Fakes.h"
#include "app/renamer/PillDrag.h"
#include "app/renamer/PillPayload.h"
#include "app/renamer/RenamerEditor.h"
#include "foundation/UserDefaults.h"
#include "naming/RenamerModel.h"

#include <QMimeData>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app::renamer;

namespace {

class RenamerEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal check, because the settings file below lives in this directory.
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        makeModel();
    }
    void makeModel()
    {
        // The editor works on a reference to the model, so it goes first; replacing the model
        // under it would leave that reference dangling.
        editor.reset();
        RenamerEnvironment env;
        // The same settings object serves every model built in a test, which is how a second
        // makeModel() can stand for a restart.
        env.defaults = defaults.get();
        env.now = [this] { return time.now(); };
        env.zone = QTimeZone::utc();
        model = std::make_unique<RenamerModel>(env);
        editor = std::make_unique<RenamerEditor>(*model, time, [this](RenamerEditor::Haptic h) { haptics << h; });
    }
    // A sentence of the given tokens, each laid out 50 wide and 8 apart.
    void sentence(std::vector<SchemeItem> items)
    {
        model->setScheme(std::move(items));
        layOut();
    }
    // Frames are a snapshot keyed by pill id. After a pill is moved or removed they still describe
    // the old places, so a test that goes on to use positions calls this again.
    void layOut()
    {
        PillFrames frames;
        double x = 0;
        for (const SchemeItem& item : model->scheme()) {
            frames.insert(item.id(), QRectF(x, 8, 50, 42));
            // 50 of width plus 8 of space: the pills start at 0, 58, 116 and so on.
            x += 58;
        }
        editor->setPillFrames(frames);
    }
    QStringList words() const
    {
        QStringList out;
        for (const SchemeItem& item : model->scheme())
            out << model->pillLabel(item);
        return out;
    }
public:
    // Public because the lambdas in the drop table reach it through a RenamerEditorTest reference,
    // and a derived test class may not use a protected member through its base type.
    QUuid idAt(int i) const { return model->scheme()[size_t(i)].id(); }

protected:
    static SchemeItem token(TokenKind k) { return SchemeItem::makeToken(k, true); }

    // Members are destroyed in reverse order, so the editor goes before the model and clock it
    // uses, and the settings before their directory.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    app::fakes::VirtualTime time;
    std::unique_ptr<RenamerModel> model;
    std::unique_ptr<RenamerEditor> editor;
    QList<RenamerEditor::Haptic> haptics;
};

} // namespace

TEST(PillDragMaths, DraggedPillFollowsThenResistsAndFades)
{
    struct Row {
        double h, drawn, opacity;
        bool removes;
    };
    // Up to 90 the pill follows the pointer exactly; beyond that the expected heights fit 90 +
    // 40·(1 − 1/(0.55·x/40 + 1)), x being the excess. For 100, x is 10: 40·0.1375/1.1375 = 4.835,
    // so 94.835. Opacity falls from 1 at 45 to 0.35 at 90 and stays there. The sign changes only
    // the direction drawn.
    const std::vector<Row> rows{
        {0, 0, 1, false},          {45, 45, 1, false},         {-80, -80, 1 - 0.65 * 35 / 45, false},
        {90, 90, 0.35, false},     {-100, -94.835, 0.35, true}, {100, 94.835, 0.35, true},
        {-200, -114.080, 0.35, true}, {10000, 129.709, 0.35, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.h);
        EXPECT_NEAR(PillDrag::drawnHeight(r.h), r.drawn, 0.05);
        EXPECT_NEAR(PillDrag::opacity(r.h), r.opacity, 1e-3);
        // Removal needs more than 90: that row still stays, while 100 goes in either direction.
        EXPECT_EQ(PillDrag::willRemove(r.h), r.removes);
        // The resistance approaches 130 without reaching it, even for a drag of 10,000.
        EXPECT_LT(std::abs(PillDrag::drawnHeight(r.h)), 130.0);
    }
    EXPECT_NEAR(PillDrag::opacity(-80), 0.494, 0.001);
}

TEST(PillDragMaths, AThrowUpwardsIsTold)
{
    // Y grows downwards, so upward travel is negative. The throw is measured from the release
    // point: −250 − 60 is 310 up, whatever the translation says.
    struct Row {
        double predictedEndY, locationY, translation;
        bool flick;
    };
    const std::vector<Row> rows{
        {-250, 60, -60, true},   // predicted 310 up, moved 60 up
        {-240, 60, -60, false},  // predicted exactly 300 up: not more
        {-250, 60, -54, false},  // moved only 54 up
        {400, 60, -60, false},   // predicted downwards
        {-250, 60, 60, false},   // moved down
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.predictedEndY);
        EXPECT_EQ(PillDrag::isFlick(r.predictedEndY, r.locationY, r.translation), r.flick);
    }
    // Released towards where it started: positive velocity, capped at 8.
    EXPECT_DOUBLE_EQ(PillDrag::releaseVelocity({30, 0}, {130, 20}, {100, 20}), 4.0 * 30 * 30 / 900);
    // By the same sum as above, the travel is 0 − (−100) = 100, giving 4·100·1/1 = 400, which the
    // cap brings down to 8.
    EXPECT_DOUBLE_EQ(PillDrag::releaseVelocity({1, 0}, {0, 0}, {-100, 0}), 8);
    // With no distance left to cover the divisor would be zero, so the answer is 0 instead of a
    // division.
    EXPECT_DOUBLE_EQ(PillDrag::releaseVelocity({0, 0}, {0, 0}, {100, 0}), 0);
}

TEST_F(RenamerEditorTest, GapRuleTakesTheMiddleOfEachPill)
{
    sentence({token(TokenKind::alpha), token(TokenKind::counter), token(TokenKind::client)});
    // Pills at 0–50, 58–108, 116–166: middles 25, 83, 141.
    struct Row {
        double x;
        int gap;
    };
    // A pill counts as passed once x reaches its middle, so 25 already gives gap 1 while 24.9
    // gives 0.
    for (const Row& r : std::vector<Row>{{-100, 0}, {24.9, 0}, {25, 1}, {82.99, 1}, {83, 2}, {141, 3}, {900, 3}}) {
        SCOPED_TRACE(r.x);
        EXPECT_EQ(editor->gapFor(r.x), r.gap);
    }
    // A pill with no frame is skipped; no frames at all put every drop at the end.
    PillFrames frames = editor->pillFrames();
    frames.remove(idAt(1));
    editor->setPillFrames(frames);
    // Skipping a pill does not renumber the others. 50 is past the middle at 25 and short of 141,
    // so the drop goes before the third pill, gap 2; with its frame back, the second pill would
    // make it gap 1.
    EXPECT_EQ(editor->gapFor(50), 2);
    editor->setPillFrames({});
    // Even far to the left, a strip without frames answers with the number of pills, here 3.
    EXPECT_EQ(editor->gapFor(-100), 3);
    model->setScheme({});
    EXPECT_EQ(editor->gapFor(-100), 0);
    EXPECT_EQ(editor->gapFor(500), 0);
}

TEST_F(RenamerEditorTest, GapMarkerStandsBetweenNeighbours)
{
    sentence({token(TokenKind::alpha), token(TokenKind::counter), token(TokenKind::client)});
    const auto& scheme = model->scheme();
    const PillFrames frames = editor->pillFrames();
    EXPECT_EQ(gapMarkerX(std::nullopt, scheme, frames), std::nullopt);
    // The outer gaps stand 4 beyond the end pills, 0 − 4 here and 166 + 4 for gap 3. Inner gaps
    // are centred, so gap 1 lies between 50 and 58 at 54.
    EXPECT_EQ(gapMarkerX(0, scheme, frames), -4.0);
    EXPECT_EQ(gapMarkerX(1, scheme, frames), 54.0);
    EXPECT_EQ(gapMarkerX(2, scheme, frames), 112.0);
    EXPECT_EQ(gapMarkerX(3, scheme, frames), 170.0);
    // An empty sentence has no pill to measure from, so the marker takes a fixed place.
    EXPECT_EQ(gapMarkerX(0, {}, {}), 16.0);
    PillFrames missing = frames;
    missing.remove(idAt(1));
    // Gap 1 needs the second pill's frame; without it there is no marker rather than a guessed
    // position.
    EXPECT_EQ(gapMarkerX(1, scheme, missing), std::nullopt);
    EXPECT_EQ(gapMarkerX(7, scheme, {}), std::nullopt);
    // Neighbours part around the gap.
    EXPECT_EQ(PillDrag::neighbourShift(0, 1), -4);
    // Pills before the gap move 4 left and those from the gap on move 4 right, which widens the
    // space by 8. Without a gap nothing moves.
    EXPECT_EQ(PillDrag::neighbourShift(1, 1), 4);
    EXPECT_EQ(PillDrag::neighbourShift(1, std::nullopt), 0);
}

TEST_F(RenamerEditorTest, DropTextsTable)
{
    struct Row {
        const char* what;
        // A function rather than a string, because pill ids exist only once the row's own sentence
        // has been built.
        std::function<QString(RenamerEditorTest&)> text;
        int gap;
        QStringList pending;
        QStringList words;
        QStringList pendingAfter;
    };
    // Gaps are counted in the sentence before the move. Pill 1 therefore stays put for both gap 1
    // and gap 2, the two sides of itself, while pill 0 dropped at gap 3 ends up last. Of two equal
    // tray words, a drop uses up one.
    const std::vector<Row> rows{
        {"separator first", [](auto&) { return QStringLiteral("SEP:_"); }, 0, {}, {"_", "Alpha", "Counter", "Client"}, {}},
        {"separator kept as given", [](auto&) { return QStringLiteral("SEP: - "); }, 3, {}, {"Alpha", "Counter", "Client", " - "}, {}},
        {"custom word from the tray", [](auto&) { return QStringLiteral("CUSTOM:TAKE"); }, 0, {"TAKE", "TAKE"},
         {"TAKE", "Alpha", "Counter", "Client"}, {"TAKE"}},
        // The pill's word is trimmed; the tray's word must match as dropped.
        {"custom word trimmed", [](auto&) { return QStringLiteral("CUSTOM: day2 "); }, 1, {"day2"},
         {"Alpha", "day2", "Counter", "Client"}, {"day2"}},
        {"blank custom word", [](auto&) { return QStringLiteral("CUSTOM:   "); }, 1, {"x"},
         {"Alpha", "Counter", "Client"}, {"x"}},
        {"lower-case prefix", [](auto&) { return QStringLiteral("sep:_"); }, 0, {}, {"Alpha", "Counter", "Client"}, {}},
        {"pill moved to the end", [](auto& t) { return t.idAt(0).toString(QUuid::WithoutBraces); }, 3, {},
         {"Counter", "Client", "Alpha"}, {}},
        {"pill moved before the first", [](auto& t) { return t.idAt(2).toString(QUuid::WithoutBraces); }, 0, {},
         {"Client", "Alpha", "Counter"}, {}},
        {"own gap", [](auto& t) { return t.idAt(1).toString(QUuid::WithoutBraces); }, 1, {}, {"Alpha", "Counter", "Client"}, {}},
        {"gap after itself", [](auto& t) { return t.idAt(1).toString(QUuid::WithoutBraces); }, 2, {},
         {"Alpha", "Counter", "Client"}, {}},
        {"unknown pill", [](auto&) { return QUuid::createUuid().toString(QUuid::WithoutBraces); }, 0, {},
         {"Alpha", "Counter", "Client"}, {}},
        {"plain words", [](auto&) { return QStringLiteral("hello"); }, 0, {}, {"Alpha", "Counter", "Client"}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new editor starts with an empty tray, so words left over from one row can't satisfy
        // the next.
        makeModel();
        sentence({token(TokenKind::alpha), token(TokenKind::counter), token(TokenKind::client)});
        for (const QString& p : r.pending) {
            editor->setCustomDraft(p);
            ASSERT_TRUE(editor->commitCustomDraft());
        }
        // Applies the text directly, without the wait for the next turn that dropped() has.
        editor->perform(r.text(*this), r.gap);
        EXPECT_EQ(words(), r.words);
        EXPECT_EQ(editor->pendingCustoms(), r.pendingAfter);
    }
}

TEST_F(RenamerEditorTest, ADropLandsOnTheNextTurnAgainstTheSentenceThen)
{
    sentence({token(TokenKind::alpha), token(TokenKind::counter), token(TokenKind::client)});
    // 30 is past the first middle at 25 but not the second at 83, hence gap 1.
    editor->dragEntered(30);
    EXPECT_EQ(editor->dropGap(), 1);
    editor->dragMoved(200);
    EXPECT_EQ(editor->dropGap(), 3);
    EXPECT_EQ(editor->markerX(), 170.0);
    editor->dropped(QStringLiteral("SEP:-"), 30);
    EXPECT_EQ(editor->dropGap(), std::nullopt) << "the gap clears at once";
    EXPECT_EQ(words(), (QStringList{"Alpha", "Counter", "Client"})) << "the change waits for the next turn";
    // Meanwhile the first pill went: the anchor is the pill now at gap 1.
    model->removeItem(idAt(0));
    // Runs the queued change. The gap was settled at the drop and is used as a number: in Counter,
    // Client, gap 1 is before Client. Had the drop been tied to Counter, the separator would now
    // stand first.
    time.advance(0);
    EXPECT_EQ(words(), (QStringList{"Counter", "-", "Client"}));
    editor->dragEntered(30);
    editor->dragLeft();
    EXPECT_EQ(editor->dropGap(), std::nullopt);
}

TEST_F(RenamerEditorTest, StripDragsRemoveMoveOrSettle)
{
    sentence({token(TokenKind::alpha), token(TokenKind::counter), token(TokenKind::client)});
    // Held by id, not index, so the same pill can be followed after it moves.
    const QUuid first = idAt(0);

    // 80 up, released slowly: it comes back, nothing removed, no tap (own gap).
    editor->pillDragChanged(first, {0, -80}, {25, -55});
    EXPECT_EQ(editor->draggingID(), first);
    EXPECT_FALSE(editor->dragWillRemove());
    // The third point is where the drag is predicted to end. It lies only 5 above the release at
    // −55, so this is no throw, and 80 is short of the removal height.
    EXPECT_EQ(editor->pillDragEnded(first, {0, -80}, {25, -55}, {25, -60}), RenamerEditor::DragEnd::settled);
    EXPECT_EQ(words(), (QStringList{"Alpha", "Counter", "Client"}));
    EXPECT_TRUE(haptics.isEmpty());
    EXPECT_EQ(editor->draggingID(), first) << "on top until the spring lands";
    // The gap clears on the next turn, while the dragged id is kept for the whole settling time.
    time.advance(0);
    EXPECT_EQ(editor->dropGap(), std::nullopt);
    time.advance(PillDrag::settleMs);
    EXPECT_EQ(editor->draggingID(), std::nullopt);

    // Sideways past the last pill: moved to the end with one tap.
    editor->pillDragChanged(first, {160, 0}, {185, 20});
    // 185 is past the last middle at 141, so the gap is the end of the sentence.
    EXPECT_EQ(editor->dropGap(), 3);
    editor->pillDragEnded(first, {160, 0}, {185, 20}, {185, 20});
    // Unlike dropped(), a strip drag changes the sentence at once; no time has passed here.
    EXPECT_EQ(words(), (QStringList{"Counter", "Client", "Alpha"}));
    EXPECT_EQ(haptics.size(), 1);
    // Lets the spring finish, then measures again, since the frames still hold the order from
    // before the move.
    time.advance(1000);
    layOut();

    // 100 up: removed at once, all drag state reset, one tap.
    const QUuid client = idAt(1);
    editor->pillDragChanged(client, {0, -100}, {83, -80});
    EXPECT_TRUE(editor->dragWillRemove());
    EXPECT_EQ(editor->pillDragEnded(client, {0, -100}, {83, -80}, {83, -80}), RenamerEditor::DragEnd::removed);
    EXPECT_EQ(words(), (QStringList{"Counter", "Alpha"}));
    EXPECT_EQ(haptics.size(), 2);
    // Checked without moving the clock: a removed pill has no spring to wait for.
    EXPECT_EQ(editor->draggingID(), std::nullopt);
    EXPECT_EQ(editor->dropGap(), std::nullopt);
    layOut();

    // A throw: 60 up with a predicted end far above removes; slow does not.
    const QUuid alpha = idAt(1);
    editor->pillDragChanged(alpha, {0, -60}, {83, -40});
    // The predicted end equals the release point, so the pill has no throw to it, and 60 alone is
    // too little to remove it.
    EXPECT_EQ(editor->pillDragEnded(alpha, {0, -60}, {83, -40}, {83, -40}), RenamerEditor::DragEnd::settled);
    EXPECT_EQ(words(), (QStringList{"Counter", "Alpha"}));
    time.advance(1000);
    editor->pillDragChanged(alpha, {0, -60}, {83, -40});
    // The same drag, but −400 is 360 above the release at −40. That is more than 300, and 60 up is
    // far enough for a throw.
    EXPECT_EQ(editor->pillDragEnded(alpha, {0, -60}, {83, -40}, {83, -400}), RenamerEditor::DragEnd::removed);
    EXPECT_EQ(words(), (QStringList{"Counter"}));
}

TEST_F(RenamerEditorTest, ANewDragKeepsItsPillOnTopWhenAnOlderSpringLands)
{
    sentence({token(TokenKind::alpha), token(TokenKind::counter)});
    const QUuid a = idAt(0), b = idAt(1);
    editor->pillDragChanged(a, {10, 0}, {35, 20});
    editor->pillDragEnded(a, {10, 0}, {35, 20}, {35, 20});
    editor->pillDragChanged(b, {10, 0}, {93, 20});
    // Time reaches the end of the first pill's settling. Its clean-up may clear the dragged id
    // only if that still names its own pill, or the second drag would lose its place on top.
    time.advance(PillDrag::settleMs);
    EXPECT_EQ(editor->draggingID(), b);
}

TEST_F(RenamerEditorTest, ClicksOnPillsAndTray)
{
    // The date starts switched off, which matters twice below: its first click turns it on, and a
    // tray separator must pass it over.
    sentence({token(TokenKind::alpha), SchemeItem::makeSeparator(QStringLiteral("_")),
              SchemeItem::makeToken(TokenKind::custom, true, QStringLiteral("DAY")), SchemeItem::makeToken(TokenKind::date, false)});
    editor->clickPill(idAt(2));
    EXPECT_TRUE(model->scheme()[2].isOn) << "a custom word ignores clicks";
    editor->clickPill(idAt(1));
    EXPECT_EQ(words(), (QStringList{"Alpha", "DAY", "Date"})) << "a separator in the strip is removed";
    // Read again after the removal, because the date has moved from index 3 to 2.
    const QUuid date = idAt(2);
    // The first click only switches the date on, leaving format 0. Three more step through 1, 2
    // and 3, and the fifth turns it off.
    editor->clickPill(date);
    EXPECT_TRUE(model->scheme()[2].isOn);
    EXPECT_EQ(model->dateFormatIndex(), 0);
    for (int i = 0; i < 3; ++i)
        editor->clickPill(date);
    EXPECT_EQ(model->dateFormatIndex(), 3);
    editor->clickPill(date);
    EXPECT_FALSE(model->scheme()[2].isOn) << "after four formats, off";

    // A tray separator goes after the last pill that is on.
    editor->clickTraySeparator(QStringLiteral("-"));
    // The date is off again, so DAY is the last pill that is on and the separator goes in front of
    // the date.
    EXPECT_EQ(words(), (QStringList{"Alpha", "DAY", "-", "Date"}));

    // Compared with the starting value rather than a fixed one, so the test does not depend on the
    // default.
    const bool before = model->renameOn();
    editor->toggleRename();
    EXPECT_EQ(model->renameOn(), !before);
    // The whole list is compared, which also shows that none of the clicks above gave a tap.
    EXPECT_EQ(haptics, QList<RenamerEditor::Haptic>{RenamerEditor::Haptic::levelChange});
    // The choice survives a restart.
    makeModel();
    EXPECT_EQ(model->renameOn(), !before);
}

TEST_F(RenamerEditorTest, CustomWordsWaitInTheTray)
{
    editor->setCustomDraft(QStringLiteral("  \t "));
    EXPECT_FALSE(editor->draftCommittable());
    EXPECT_FALSE(editor->commitCustomDraft());
    // A refused draft stays exactly as typed, spaces included, so the user can go on editing it.
    EXPECT_EQ(editor->customDraft(), QStringLiteral("  \t "));
    editor->setCustomDraft(QStringLiteral("  WIDE  "));
    EXPECT_TRUE(editor->draftCommittable());
    EXPECT_TRUE(editor->commitCustomDraft());
    EXPECT_TRUE(editor->customDraft().isEmpty());
    editor->setCustomDraft(QStringLiteral("WIDE"));
    editor->commitCustomDraft();
    // The first word was trimmed on commit, and equal words are kept as separate entries, so each
    // can be dropped or discarded on its own.
    EXPECT_EQ(editor->pendingCustoms(), (QStringList{"WIDE", "WIDE"}));
    editor->discardPending(1);
    EXPECT_EQ(editor->pendingCustoms(), (QStringList{"WIDE"}));
    // An index past the end is ignored.
    editor->discardPending(5);
    EXPECT_EQ(editor->pendingCustoms(), (QStringList{"WIDE"}));
}

TEST_F(RenamerEditorTest, SteppersStopAtTheirLimits)
{
    struct Row {
        qint64 start, pad;
        QString shown;
    };
    // At least two digits are shown, so pads 0, 1 and 2 all give #01; from 3 on the pad sets the
    // width.
    for (const Row& r : std::vector<Row>{{1, 0, "#01"}, {1, 1, "#01"}, {1, 2, "#01"}, {1, 3, "#001"}, {7, 4, "#0007"}}) {
        EXPECT_EQ(RenamerEditor::startNumberText(r.start, r.pad), r.shown);
    }
    // Both ends hold: stepping down from 1 or up from 9999 changes nothing, without wrapping
    // round.
    model->setStartNumber(1);
    editor->stepStart(-1);
    EXPECT_EQ(model->startNumber(), 1);
    model->setStartNumber(9999);
    editor->stepStart(+1);
    EXPECT_EQ(model->startNumber(), 9999);
    editor->stepStart(-1);
    EXPECT_EQ(editor->startText(), QStringLiteral("#9998"));
    model->setPad(1);
    editor->stepPad(-1);
    // The pad itself may be 1, although the number text never shows fewer than two digits.
    EXPECT_EQ(editor->padText(), QStringLiteral("PAD 1"));
    model->setPad(6);
    editor->stepPad(+1);
    EXPECT_EQ(editor->padText(), QStringLiteral("PAD 6"));

    struct Step {
        QString from;
        int by;
        QString to;
    };
    // An empty letter counts as A. The result is held between A and Z by character code: "a" is 97
    // and Z is 90, so both 98 and 96 come back as Z.
    for (const Step& s : std::vector<Step>{{"Z", 1, "Z"}, {"A", -1, "A"}, {"", 1, "B"}, {"", -1, "A"}, {"C", 1, "D"},
                                           {"a", 1, "Z"}, {"a", -1, "Z"}}) {
        SCOPED_TRACE(s.from.toStdString());
        EXPECT_EQ(RenamerEditor::steppedLetter(s.from, s.by), s.to);
    }
    model->setAlpha(QStringLiteral("Y"));
    editor->stepLetter(+1);
    EXPECT_EQ(editor->letterText(), QStringLiteral("REEL Z"));
}

TEST(NamingDateKey, ShowsMonthDayYearWhateverTheNamesUse)
{
    EXPECT_EQ(RenamerEditor::dateKeyText(QDate(2026, 1, 1).startOfDay()), QStringLiteral("01-01-2026"));
    // May 7 tells month and day apart, which January 1 can't.
    EXPECT_EQ(RenamerEditor::dateKeyText(QDate(2025, 5, 7).startOfDay()), QStringLiteral("05-07-2025"));
}

TEST(PillPayloadTest, JsonUnderItsOwnTypeAndNothingElse)
{
    EXPECT_EQ(PillPayload::encode(QStringLiteral("SEP:_")), QByteArray(R"({"text":"SEP:_"})"));
    // Quotes and a letter outside ASCII show that escaping and UTF-8 survive the round trip.
    EXPECT_EQ(PillPayload::decode(PillPayload::encode(QStringLiteral("CUSTOM:é \"x\""))), QStringLiteral("CUSTOM:é \"x\""));
    // Each of these fails a different step: no JSON, an array, a missing key, a value that is no
    // string, or a wrong key. All give nullopt rather than an empty text, so a caller can tell
    // refusal from a blank pill.
    for (const char* bad : {"", "[]", "{}", R"({"text":3})", R"({"txt":"SEP:_"})", "not json"})
        EXPECT_EQ(PillPayload::decode(QByteArray(bad)), std::nullopt) << bad;
    const auto data = PillPayload::makeMimeData(QStringLiteral("SEP:-"));
    EXPECT_TRUE(PillPayload::offersPill(data.get()));
    EXPECT_EQ(PillPayload::textOf(data.get()), QStringLiteral("SEP:-"));
    QMimeData plain;
    // Exactly the JSON a pill carries, but offered as plain text. The MIME type decides, not the
    // content.
    plain.setText(QStringLiteral(R"({"text":"SEP:_"})"));
    EXPECT_FALSE(PillPayload::offersPill(&plain));
    EXPECT_EQ(PillPayload::textOf(&plain), std::nullopt);
}

TEST(PillPayloadTest, TheDesktopDeclaresThePillType)
{
    // The path is joined from adjacent string literals, so TOLVANE_DESKTOP_DIR has to expand to a
    // quoted string.
    QFile declared(QStringLiteral(TOLVANE_DESKTOP_DIR "/app.tolvane.Tolvane-pill.xml"));
    ASSERT_TRUE(declared.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(declared.readAll());
    // Built from the constant in the code, so changing the type on one side only makes this fail.
    EXPECT_TRUE(xml.contains(QStringLiteral("<mime-type type=\"") + PillPayload::mimeType + u'"'));
}

TEST_F(RenamerEditorTest, PillsDroppedFromOutsideNeverMakeAPath)
{
    // Another program can drop any text of the pill type: it lands as typed,
    // and the delivered name is still one safe name of bounded length.
    model->setRenameOn(true);
    sentence({token(TokenKind::counter)});
    // Each drop goes to gap 0, in front of the ones before it, so the leading dots are put ahead
    // of the slashes.
    editor->perform(QStringLiteral("SEP:/../../etc/"), 0);
    editor->perform(QStringLiteral("CUSTOM:..") + QString(3000, u'x'), 0);
    // QStringLiteral takes its length from the array, so the zero character is really part of the
    // dropped text.
    editor->perform(QStringLiteral("SEP:\0"), 0);
    MediaClip clip;
    clip.id = QUuid::createUuid();
    clip.name = QStringLiteral("C0001.MP4");
    const QString name = model->clipFileName(clip, 0);
    EXPECT_FALSE(name.contains(u'/'));
    EXPECT_FALSE(name.contains(QChar(u'\0')));
    EXPECT_FALSE(name.startsWith(QStringLiteral("..")));
    // The budget is in bytes, not characters, so the name is measured as UTF-8.
    EXPECT_LE(name.toUtf8().size(), RenamerModel::nameByteBudget);
    // Shortening must take from the stem; the clip keeps its extension however long the words are.
    EXPECT_TRUE(name.endsWith(QStringLiteral(".MP4")));
}
