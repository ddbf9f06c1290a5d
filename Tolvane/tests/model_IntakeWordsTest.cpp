// The deck's small readings and its reactions to the GO knob: the words and
// totals, the run readings, the knob's sounds and flourish, the close-out
// before/after check on real folders and the fades of the notice line.
#include "ScriptedDeck.h"
#include "app/shell/CopyActivity.h"
#include "app/intake/CloseOutCheck.h"
#include "app/intake/RunReadings.h"
#include "app/intake/KnobReactions.h"
#include "app/intake/NoticeFade.h"
#include "foundation/PathText.h"
#include "CardFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <fcntl.h>
#include <sys/stat.h>

using tolvane::fixtures::writeFile;

using namespace tolvane;
using namespace tolvane::app;

namespace {

// ---- words and run readings ---------------------------------------------------

SourceCard cardOf(int clips, int images, int audio)
{
    // Clips are held as entries and so are added one by one, while images and audio are bare
    // counts.
    SourceCard c;
    c.name = QStringLiteral("A001");
    for (int i = 0; i < clips; ++i)
        c.clips.push_back(MediaClip{});
    c.imageCount = images;
    c.audioCount = audio;
    return c;
}

// A kind gets its own word only when the other two are at zero: 40 clips alone read CLIPS, but 40
// clips with 3 images read FILES. No card and an empty card read FILES as well.
TEST(IntakeWords, MediaWordNamesWhatTheCardHoldsOnly)
{
    struct Case {
        std::optional<SourceCard> card;
        const char* word;
    };
    const Case cases[] = {
        {std::nullopt, "FILES"},       {cardOf(40, 0, 0), "CLIPS"}, {cardOf(0, 12, 0), "IMAGES"},
        {cardOf(0, 0, 6), "AUDIO"},     {cardOf(40, 3, 0), "FILES"}, {cardOf(0, 3, 2), "FILES"},
        {cardOf(0, 0, 0), "FILES"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunReadings::mediaWord(c.card), QString::fromUtf8(c.word));
}

// The count shows only while scanning, and a count of zero gives the ellipsis instead of a number.
// The locale is passed in, so the comma in 12,500 does not depend on the machine running the test.
TEST(IntakeWords, TheSourceHeadingCountsWithTheLocalesGrouping)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(RunReadings::sourceHeading(true, 0, 0, us), QStringLiteral("SCANNING…"));
    EXPECT_EQ(RunReadings::sourceHeading(true, 12500, 0, us), QStringLiteral("SCANNING 12,500"));
    EXPECT_EQ(RunReadings::sourceHeading(false, 12500, 0, us), QStringLiteral("SOURCE MEDIA"));
    EXPECT_EQ(RunReadings::sourceHeading(false, 0, 1, us), QStringLiteral("DROP NEXT CARD"));
}

class RunReadingsOnDeck : public testdeck::ScriptedDeck {};

TEST_F(RunReadingsOnDeck, StoppedRunWordAndSize)
{
    // Each file needs an id of its own because the verified ones are kept in a set: forty null ids
    // would collapse into a single entry.
    std::vector<PlannedFile> files(40);
    for (auto& f : files)
        f.id = QUuid::createUuid();
    files[0].sizeBytes = 2'500'000'000;
    deck->run.setJob(CopyJob(files, {}, false));
    // The word is for a run stopped part way. With 0 or all 40 files verified there is none; 12
    // gives the count.
    for (const qint64 verified : {0, 12, 40}) {
        std::set<QUuid> ids;
        for (qint64 i = 0; i < verified; ++i)
            ids.insert(files[size_t(i)].id);
        deck->run.verifiedFileIDs.set(ids);
        SCOPED_TRACE(verified);
        EXPECT_EQ(RunReadings::stoppedRunWord(*deck),
                  verified == 12 ? std::optional<QString>(QStringLiteral("STOPPED · 12 OF 40 VERIFIED")) : std::nullopt);
    }
    deck->go.setState(GoState::running);
    EXPECT_FALSE(RunReadings::stoppedRunWord(*deck));
    // Gigabytes are decimal here: 2,500,000,000 bytes divided by 1,000,000,000 is 2.5.
    EXPECT_DOUBLE_EQ(RunReadings::runSizeGB(*deck), 2.5);
    EXPECT_FALSE(RunReadings::failureCause(*deck)) << "no result, nothing to say";
}

// ---- knob reactions ------------------------------------------------------------

class FakeSounds final : public DeckSounds {
public:
    bool has(const QString& name) const override { return available.count(name) > 0; }
    // Every request is recorded, even for a name not in available, so a test sees exactly which
    // sound the reactions chose after asking has().
    void play(const QString& name) override { played << name; }
    std::set<QString> available{QStringLiteral("TolvaneDone"), QStringLiteral("Basso"), QStringLiteral("Glass")};
    QStringList played;
};

class Knob : public testdeck::ScriptedDeck {
protected:
    void SetUp() override
    {
        ScriptedDeck::SetUp();
        // The base SetUp has to come first, since deck and settings are dereferenced here. The
        // hooks are filled in before watch(), so the first change of state already finds them.
        reactions = std::make_unique<KnobReactions>(*deck, deck->seats, time, main, background, sounds,
                                                    *settings, &activity);
        // The speed is looked up through this at the time of the call, so a test can change
        // cardMBs long after SetUp.
        reactions->insertReadMBs = [this] { return cardMBs; };
        reactions->volumeOf = [](const QString& folder) { return std::optional<QString>(folder + u'/'); }; // kept standardized
        reactions->piconsYield = [this] { picons << QStringLiteral("yield"); };
        reactions->piconsResume = [this] { picons << QStringLiteral("resume"); };
        reactions->watch();
    }
    void TearDown() override
    {
        // The reactions were built on the deck, its seats and the settings, so they go before the
        // base class takes its own parts down.
        reactions.reset();
        ScriptedDeck::TearDown();
    }
    FakeSounds sounds;
    fakes::FakeInhibitor inhibitor;
    // Members are built in the order they are declared, so the inhibitor has to stand above the
    // activity that is given it.
    CopyActivity activity{time, journal, inhibitor};
    std::optional<double> cardMBs;
    QStringList picons;
    std::unique_ptr<KnobReactions> reactions;
};

TEST_F(Knob, EachNewStateGetsItsSoundFlourishAndMarks)
{
    struct Case {
        GoState from, to;
        bool soundOn;
        const char* sound; // "" for none
        bool flourish;
        bool banner;
    };
    const Case cases[] = {
        {GoState::rest, GoState::armed, true, "", false, false},
        {GoState::running, GoState::error, true, "Basso", false, false},
        {GoState::running, GoState::done, true, "TolvaneDone", true, true},
        {GoState::running, GoState::done, false, "", true, true}, // sound off: the marks still come
        {GoState::done, GoState::rest, true, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.to));
        settings->set(QStringLiteral("soundOn"), c.soundOn);
        deck->go.setState(c.from);
        // The flourish starts as the opposite of what is expected, so a reaction that left it
        // alone would fail the case.
        reactions->flourish = !c.flourish;
        deck->run.bannerAwaited(false);
        // Going to the starting state can itself play a sound, so the list is emptied only after
        // that and just before the change under test.
        sounds.played.clear();
        deck->go.setState(c.to);
        EXPECT_EQ(sounds.played, *c.sound ? QStringList{QString::fromUtf8(c.sound)} : QStringList{});
        EXPECT_EQ(reactions->flourish, c.flourish);
        EXPECT_EQ(deck->awaitingReportBanner, c.banner);
    }
}

TEST_F(Knob, TheFlourishSettlesAfterSixSecondsOrAtOnceWhenTheDeckMovesOn)
{
    deck->go.setState(GoState::running);
    deck->go.setState(GoState::done);
    EXPECT_TRUE(reactions->flourish);
    // 5999 ms is the last millisecond at which the flourish must still show; the next one
    // completes the six seconds.
    time.advance(5999);
    EXPECT_TRUE(reactions->flourish);
    time.advance(1);
    EXPECT_FALSE(reactions->flourish);

    // CLEAR within the six seconds: the flourish ends at once and the late
    // settling finds the knob moved on.
    deck->go.setState(GoState::running);
    deck->go.setState(GoState::done);
    time.advance(2000);
    deck->go.reset();
    EXPECT_FALSE(reactions->flourish);
    deck->go.arm();
    // 2000 and 4000 ms make the six seconds counted from done, so the settling falls due now, on a
    // knob that has since been armed. It must neither bring the flourish back nor move the knob.
    time.advance(4000);
    EXPECT_FALSE(reactions->flourish);
    EXPECT_EQ(deck->go.state(), GoState::armed);

    // A format the deck did not recognise shows its sheet at a done run.
    deck->seats.unknownFormatNote = QStringLiteral("2 files in a format Tolvane doesn't recognise");
    deck->go.setState(GoState::running);
    deck->go.setState(GoState::done);
    EXPECT_TRUE(reactions->showUnknownFormat);
}

TEST_F(Knob, AMissingSoundFallsBackToGlassAndAMissingGlassPlaysNothing)
{
    // The done sound is gone but Glass is still there, so Glass is played, and chimeSound holds
    // the name of the sound used rather than the one wanted.
    sounds.available.erase(QStringLiteral("TolvaneDone"));
    deck->go.setState(GoState::running);
    deck->go.setState(GoState::done);
    EXPECT_EQ(sounds.played, QStringList{QStringLiteral("Glass")});
    EXPECT_EQ(reactions->chimeSound, QStringLiteral("Glass"));
    // With nothing available, the error sound and its fallback are both missing, and the change of
    // state passes in silence.
    sounds.available.clear();
    sounds.played.clear();
    deck->go.setState(GoState::running);
    deck->go.setState(GoState::error);
    EXPECT_TRUE(sounds.played.isEmpty());
}

TEST_F(Knob, ARunTellsTheCopyGuardItsDrivesAndCardSpeedAndTheThumbnailsStepAside)
{
    const QString one = seat(1, QStringLiteral("ONE"));
    seat(3, QStringLiteral("THREE"));
    struct Case {
        double cardMBs;
        qint64 driveMBs;
        bool mayRead; // a solid-state destination twice as fast as the card may be read beside the copy
    };
    // Twice 100.4 is 200.8, which 201 exceeds, so reading is allowed. Twice 100.5 is 201.0, which
    // 201 does not exceed, so it is refused.
    for (const Case c : {Case{100.4, 201, true}, Case{100.5, 201, false}}) {
        SCOPED_TRACE(c.cardMBs);
        // The card's speed is set before the knob goes to running, so that it is there when the
        // run begins.
        cardMBs = c.cardMBs;
        picons.clear();
        deck->go.setState(GoState::running);
        EXPECT_TRUE(activity.isCopying());
        EXPECT_TRUE(inhibitor.held);
        EXPECT_EQ(activity.mayRead(app::ReadDrive{true, c.driveMBs}, one), c.mayRead);
        // A path on none of the seated drives is not held back by the copy, even for a slow drive
        // that is not solid-state.
        EXPECT_TRUE(activity.mayRead(app::ReadDrive{false, 1}, QStringLiteral("/elsewhere/")));
        // The exact list of one yield and one resume below shows that a new phase word does not
        // make the thumbnails step aside a second time.
        deck->go.setPhaseWord(QStringLiteral("COPYING CLIPS")); // not a change of state
        deck->go.setState(GoState::done);
        EXPECT_FALSE(activity.isCopying());
        EXPECT_EQ(picons, (QStringList{"yield", "resume"}));
    }
}

// ---- close-out before/after ----------------------------------------------------------

void moveTime(const QString& path, double seconds)
{
    // Shifts a file's modification time forward; seconds must not be negative, as the carry below
    // handles only an overflow. utimensat writes both times, so the access time is read first and
    // put back as it was.
    struct stat st {};
    ASSERT_EQ(::stat(PathText::native(path).constData(), &st), 0);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    const qint64 ns = qint64(seconds * 1e9);
    times[1].tv_sec += time_t(ns / 1000000000);
    times[1].tv_nsec += long(ns % 1000000000);
    // The nanosecond field must stay below one second or utimensat refuses it. A file at .7 s
    // moved by 0.6 s reaches 1,300,000,000 ns, which becomes one more second and 300,000,000 ns.
    if (times[1].tv_nsec >= 1000000000) {
        times[1].tv_sec += 1;
        times[1].tv_nsec -= 1000000000;
    }
    ASSERT_EQ(::utimensat(AT_FDCWD, PathText::native(path).constData(), times, 0), 0);
}

class CloseOutRoad : public ::testing::Test {
protected:
    void settle()
    {
        // The order matters: joining first makes sure the workers have posted their results, and
        // draining then runs them. Drained first, a late result would stay in the queue.
        background.joinAll();
        main.drain();
    }
    QTemporaryDir tmp;
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
    fakes::RecordingJournal journal;
    CloseOutCheck check{main, background, journal};
};

TEST_F(CloseOutRoad, EachDriveGetsItsLineAndTheReadoutIsReadyOnlyWhenCleanAndUnchanged)
{
    // Each folder gets 25 files, more than the 20 names a journal line lists, so the last case can
    // show the list being cut while the count stays 25.
    const QString a = tmp.path() + QStringLiteral("/A/Day 1/A001");
    const QString b = tmp.path() + QStringLiteral("/B/Day 1/A001");
    for (const QString& folder : {a, b})
        for (int i = 0; i < 25; ++i)
            ASSERT_TRUE(writeFile(folder + QStringLiteral("/CLIP/C%1.MP4").arg(i, 4, 10, QLatin1Char('0')),
                                  QByteArray(100 + i, 'x')));

    struct Case {
        const char* what;
        std::function<void()> touch;
        bool clean;
        qint64 newItems, versions;
        QStringList lines;
        CloseOutCheck::Readout readout;
    };
    const QString allSame = QStringLiteral(" · before/after check: every pre-existing file unchanged");
    QStringList first20;
    for (int i = 0; i < 20; ++i)
        first20 << QStringLiteral("CLIP/C%1.MP4").arg(i, 4, 10, QLatin1Char('0'));
    // The cases share the two folders and run in order, each on what the one before left behind.
    // Removing folder B therefore comes last. The readout is ready only when the run was clean and
    // nothing changed, so the flagged run is not ready even at 0 changed.
    const Case cases[] = {
        {"nothing changed", [] {}, true, 3, 0,
         {QStringLiteral("CLOSE OUT · A") + allSame, QStringLiteral("CLOSE OUT · B") + allSame},
         {QStringLiteral("CLOSE OUT DONE · 3 NEW · 0 CHANGED ON BACKUP"), true}},
        {"a date under a second", [&] { moveTime(a + QStringLiteral("/CLIP/C0003.MP4"), 0.6); }, true, 3, 1,
         {QStringLiteral("CLOSE OUT · A") + allSame, QStringLiteral("CLOSE OUT · B") + allSame},
         // the form with the versions would take 57 characters
         {QStringLiteral("CLOSE OUT DONE · 3 NEW · 0 CHANGED ON BACKUP"), true}},
        {"a date two seconds on", [&] { moveTime(b + QStringLiteral("/CLIP/C0003.MP4"), 2); }, true, 3, 0,
         {QStringLiteral("CLOSE OUT · A") + allSame,
          QStringLiteral("CLOSE OUT · B · before/after check: 1 CHANGED — CLIP/C0003.MP4")},
         {QStringLiteral("CLOSE OUT DONE · 3 NEW · 1 CHANGED ON BACKUP"), false}},
        {"a flagged run", [] {}, false, 3, 0,
         {QStringLiteral("CLOSE OUT · A") + allSame, QStringLiteral("CLOSE OUT · B") + allSame},
         {QStringLiteral("CLOSE OUT FLAGGED · 3 NEW · 0 CHANGED ON BACKUP"), false}},
        {"a folder gone", [&] { QDir(b).removeRecursively(); }, true, 0, 0,
         {QStringLiteral("CLOSE OUT · A") + allSame,
          QStringLiteral("CLOSE OUT · B · before/after check: 25 CHANGED — ") + first20.join(QStringLiteral(", "))},
         {QStringLiteral("CLOSE OUT DONE · 0 NEW · 25 CHANGED ON BACKUP"), false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh stamps are taken for every case before its touch, so a date moved in an earlier
        // case is part of the new starting point and is not counted again.
        check.snapshot = {CloseOutCheck::stampBefore(QStringLiteral("A"), a), CloseOutCheck::stampBefore(QStringLiteral("B"), b)};
        check.newItems = c.newItems;
        check.versions = c.versions;
        c.touch();
        journal.lines.clear();
        check.runEnded(c.clean);
        // The snapshot must be gone as soon as runEnded returns, before the background work is
        // settled.
        EXPECT_TRUE(check.snapshot.empty()) << "the check runs once per close-out";
        settle();
        EXPECT_EQ(journal.lines, c.lines);
        ASSERT_TRUE(check.readout);
        EXPECT_EQ(*check.readout, c.readout);
    }
    // Without a snapshot nothing runs.
    journal.lines.clear();
    // The last case used up its snapshot and no new one is taken, so this call has nothing to
    // compare and writes no line.
    check.runEnded(true);
    settle();
    EXPECT_TRUE(journal.lines.isEmpty());
}

TEST(CloseOutPhrase, TheFullestFormThatFitsFiftyTwoCharacters)
{
    EXPECT_EQ(CloseOutCheck::closeOutPhrase(true, 3, 0, 0), QStringLiteral("CLOSE OUT DONE · 3 NEW · 0 CHANGED ON BACKUP"));
    // This form takes 50 characters and fits. The 34 versions are left out, while the new and
    // changed counts stay.
    EXPECT_EQ(CloseOutCheck::closeOutPhrase(false, 1200, 34, 5),
              QStringLiteral("CLOSE OUT FLAGGED · 1200 NEW · 5 CHANGED ON BACKUP"));
    // With 1200000 NEW the phrase would take 54 characters, over the limit, so the new count goes
    // too. The changed count remains, and the phrase is down to 40.
    EXPECT_EQ(CloseOutCheck::closeOutPhrase(false, 1200000, 340, 15),
              QStringLiteral("CLOSE OUT FLAGGED · 15 CHANGED ON BACKUP"));
}

// ---- notice fades ---------------------------------------------------------------------

TEST(NoticeFades, ALineFadesInOverAFifthAndOutOverTwoFifthsOfASecond)
{
    fakes::VirtualTime time;
    GlassNoticeLine line{time, time};
    NoticeFade fade{time, line};
    EXPECT_EQ(fade.frame(), NoticeFade::Frame{});
    line.post(QStringLiteral("NO SESSION YET"), Tone::amber(), 1.5);
    struct Step {
        qint64 ms; // since the previous step
        double shown;    // -1: no line on show
        double outgoing; // -1: nothing leaving
    };
    // The steps add up to 0, 100, 200, 1500, 1700 and 1900 ms after the post. At 100 ms the line
    // is half way through its 200 ms rise; at 1700 ms it is half way through its 400 ms fall, and
    // at 1900 ms it is gone.
    const Step steps[] = {
        {0, 0.0, -1},   {100, 0.5, -1}, {100, 1.0, -1},  {1300, -1, 1.0}, // hidden at 1.5 s
        {200, -1, 0.5}, {200, -1, -1},
    };
    for (const Step& s : steps) {
        time.advance(s.ms);
        SCOPED_TRACE(time.now().toString(QStringLiteral("ss.zzz")).toStdString());
        const auto f = fade.frame();
        if (s.shown < 0) {
            EXPECT_FALSE(f.shown);
        } else {
            ASSERT_TRUE(f.shown);
            EXPECT_NEAR(f.shown->opacity, s.shown, 1e-6);
        }
        if (s.outgoing < 0) {
            EXPECT_FALSE(f.outgoing);
        } else {
            ASSERT_TRUE(f.outgoing);
            EXPECT_EQ(f.outgoing->text, QStringLiteral("NO SESSION YET"));
            EXPECT_NEAR(f.outgoing->opacity, s.outgoing, 1e-6);
        }
    }
    EXPECT_FALSE(fade.moving());

    // A line replaced half-way up leaves from where it was while the new one comes up.
    line.post(QStringLiteral("ONE"), Tone::alarm(), 4);
    // 100 ms is half of the rise, so ONE stands at 0.5 when TWO replaces it and must start leaving
    // from there, without a jump to full.
    time.advance(100);
    line.post(QStringLiteral("TWO"), Tone::alarm(), 4);
    auto f = fade.frame();
    ASSERT_TRUE(f.shown && f.outgoing);
    EXPECT_EQ(f.shown->text, QStringLiteral("TWO"));
    EXPECT_NEAR(f.outgoing->opacity, 0.5, 1e-6);
    // 400 ms is the whole of ONE's fall and more than TWO's rise, yet well within TWO's four
    // seconds on show.
    time.advance(400);
    f = fade.frame();
    EXPECT_FALSE(f.outgoing);
    EXPECT_NEAR(f.shown->opacity, 1.0, 1e-9);
}

TEST(NoticeFades, TheCurveIsTheEaseInOutBezier)
{
    // A straight line would also pass through 0, 0.5 and 1, so the quarter points are what prove
    // the curve: 0.129 instead of 0.25. The two mirror each other, 0.129 and 0.871 adding up to 1.
    // The midpoint of 0.5 is also why a fade caught half way reads 0.5.
    for (const auto& [t, y] : {std::pair{0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0}, {0.25, 0.129}, {0.75, 0.871}})
        EXPECT_NEAR(NoticeFade::easeInOut(t), y, 0.002) << t;
}

} // namespace
