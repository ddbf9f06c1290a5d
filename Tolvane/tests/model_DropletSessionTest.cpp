// A droplet run against a scripted deck and virtual time: the phases, the
// waits, the notes and the journal lines a person and a support desk read.
#include "Fakes.h"
#include "app/droplet/DropletSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;
using Kind = DropletSession::Phase::Kind;
using NameField = DropletNaming::NameField;

namespace {

// The deck of the droplet's process, reduced to what the bridge asks of it.
struct ScriptedDeck {
    std::vector<std::optional<QString>> lanes{std::nullopt, std::nullopt};
    bool refuseLane2 = false;
    GoState state = GoState::rest;
    GoState stateAfterGo = GoState::running;
    bool ready = false;
    qint64 launched = 0;
    std::optional<bool> safe;
    std::optional<QString> glass;
    DropletReel reel{QStringLiteral("A"), 1};
    QStringList calls;
    std::optional<QString> chosen;

    void fill(DropletBridge& b)
    {
        b.loadCard = [this](const QString& v) { calls << QStringLiteral("loadCard ") + v; };
        b.loadSources = [this](const QStringList& s) { calls << QStringLiteral("loadSources ") + s.join(u','); };
        b.missingNames = [] { return std::vector<NameField>{NameField::project}; };
        b.answerName = [this](NameField, const QString& t) {
            calls << QStringLiteral("answer ") + t;
            return true;
        };
        b.seat = [this](const QString& folder, DestinationRole role) {
            calls << QStringLiteral("seat %1 ").arg(role.number) + folder;
            if (role.number == 2 && refuseLane2) {
                glass = QStringLiteral("COPY 2 IS READ-ONLY");
                return;
            }
            lanes[size_t(role.number - 1)] = folder;
        };
        b.seatedPaths = [this] { return lanes; };
        b.pressGo = [this] {
            calls << QStringLiteral("GO");
            state = stateAfterGo;
        };
        b.goState = [this] { return state; };
        b.runsLaunched = [this] { return launched; };
        b.cardReady = [this] { return ready; };
        b.cardSample = [] {
            return std::optional<DropletCardSample>(
                DropletCardSample{QStringLiteral("CARD"), QStringLiteral("C0001.MP4"), QStringLiteral("A001_0001.MP4"), 12});
        };
        b.setUnwrap = [this](bool on) { calls << QStringLiteral("unwrap %1").arg(on); };
        b.applyRenamer = [this](const QByteArray&) {
            calls << QStringLiteral("renamer");
            return true;
        };
        b.verdictLine = [this]() -> std::optional<QString> {
            if (safe)
                return *safe ? QStringLiteral("SAFE TO FORMAT") : QStringLiteral("DID NOT VERIFY");
            return std::nullopt;
        };
        b.verdictSafe = [this] { return safe; };
        b.lastGlassNote = [this] { return glass; };
        b.chooseFolder = [this](const QString& prompt) {
            calls << QStringLiteral("choose ") + prompt;
            return chosen;
        };
        b.reel = [this] { return reel; };
        b.setReel = [this](const QString& a, qint64 s) {
            reel = {a, s};
            calls << QStringLiteral("setReel %1 %2").arg(a).arg(s);
        };
        b.advanceReel = [this] {
            reel = {reel.alpha == QStringLiteral("A") ? QStringLiteral("B") : reel.alpha + u'+', 1};
            calls << QStringLiteral("advance");
        };
    }
};

class DropletSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = dir.path() + QStringLiteral("/home");
        one = home + QStringLiteral("/drives/ONE/Jobs");
        two = home + QStringLiteral("/drives/TWO/Jobs");
        QDir().mkpath(one);
        QDir().mkpath(two);
        // Each drive is a volume of its own, found by its place.
        volumes = {{QStringLiteral("VOL1"), home + QStringLiteral("/drives/ONE"), std::nullopt},
                   {QStringLiteral("VOL2"), home + QStringLiteral("/drives/TWO"), std::nullopt}};
    }

    // The session on the test's seams; `adjust` changes them first.
    void build(const std::function<void(DropletSession::Services&)>& adjust = {})
    {
        DropletSession::Services s;
        s.clock = &time;
        s.scheduler = &time;
        s.journal = &journal;
        s.bridge = &bridge;
        s.memoryFolder = dir.path() + QStringLiteral("/Droplets");
        s.places = DropletPlaces{home};
        s.thisMachine = QStringLiteral("THISMACH");
        s.volumes = [this] { return volumes; };
        s.onSystemRoot = [this](const QString& folder) { return systemDisk.contains(folder); };
        s.cameraFamily = [this](const QString& v) {
            return cameras.contains(v) ? QStringLiteral("Sony XDCAM") : QStringLiteral("Unknown");
        };
        s.removableVolumes = [this] { return removable; };
        s.volumeOf = [](const QString&) { return std::make_pair(QStringLiteral("PICKED"), QStringLiteral("0123456789AB")); };
        s.watchMounts = [this](std::function<void(const QString&)> f) {
            mountHandler = std::move(f);
            return Scheduler::Token(std::make_shared<int>(0));
        };
        s.sealedForDroplet = [this] { return sealed; };
        s.otherInstanceRunning = [this] { return otherRunning; };
        s.overrideSetting = [this](const QString& k, const QVariant& v) { overrides[k] = v; };
        s.showWindow = [this] { ++shown; };
        s.fitWindow = [this] { ++fits; };
        s.deckWindowExists = [this] { return deckWindow; };
        s.hideDeckWindow = [this] { deckHidden = true; };
        s.windowsText = [this] { return deckWindow ? QStringLiteral("[\"1280x800 vis=false\"]") : QStringLiteral("[]"); };
        if (adjust)
            adjust(s);
        session = std::make_unique<DropletSession>(std::move(s));
    }

    QString writeDroplet(const QString& body)
    {
        const QString path = dir.path() + QStringLiteral("/Day.tolvanedroplet");
        QDir().mkpath(path);
        QFile f(path + QStringLiteral("/droplet.json"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(body.toUtf8());
        return path;
    }
    QString twoDrives(const QString& madeOn = QStringLiteral("THISMACH"))
    {
        return writeDroplet(QStringLiteral(R"({"formatVersion":1,"name":"Day","madeOn":"%3","renamer":{"alpha":"A"},
            "destinations":[{"name":"ONE","path":"%1"},{"name":"TWO","path":"%2"}]})")
                                .arg(one, two, madeOn));
    }
    void deckAnswers()
    {
        deck.fill(bridge);
        deckWindow = true;
    }
    QStringList lines(const QString& start) const
    {
        QStringList out;
        for (const QString& l : journal.lines)
            if (l.startsWith(start))
                out << l;
        return out;
    }

    QTemporaryDir dir;
    QString home, one, two;
    fakes::VirtualTime time;
    fakes::RecordingJournal journal;
    DropletBridge bridge;
    ScriptedDeck deck;
    std::vector<DropletVolume> volumes;
    // Folders that lie on the file system the machine runs from.
    QStringList systemDisk;
    QStringList cameras, removable;
    std::function<void(const QString&)> mountHandler;
    bool sealed = true, otherRunning = false, deckWindow = false, deckHidden = false;
    int shown = 0, fits = 0;
    std::map<QString, QVariant> overrides;
    std::unique_ptr<DropletSession> session;
};

TEST_F(DropletSessionTest, ASilentDeckStopsTheRunAfterNinetySeconds)
{
    build();
    session->open(twoDrives());
    EXPECT_EQ(session->phase().kind, Kind::waitingForCard);
    time.advance(89'950);
    EXPECT_EQ(session->phase().kind, Kind::waitingForCard);
    time.advance(100);
    const QString why = QStringLiteral("The deck never answered — quit Tolvane and open the droplet again.");
    EXPECT_EQ(session->phase(), DropletSession::Phase::stopped(why));
    EXPECT_EQ(lines(QStringLiteral("DROPLET deck wait")),
              QStringList{QStringLiteral("DROPLET deck wait · window=false loadCard=false seat=false go=false state=false "
                                         "ready=false · app windows=[]")});
    EXPECT_EQ(journal.lines.last(), QStringLiteral("DROPLET stop · ") + why);
    EXPECT_FALSE(session->waiting());
    EXPECT_TRUE(session->canOpenMain());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(overrides.at(QStringLiteral("autoLoadCards")), QVariant(false));
}

TEST_F(DropletSessionTest, BothDrivesMissingAreAskedForThenTheCardIsAwaited)
{
    build();
    deckAnswers();
    // The droplet's drives are on another machine: nothing resolves here.
    session->open(writeDroplet(QStringLiteral(R"({"formatVersion":1,"name":"Day","madeOn":"THISMACH",
        "destinations":[{"name":"ONE","path":"/Volumes/ONE/Jobs","volumeUUID":"U1"},{"name":"TWO","path":"/Volumes/TWO/x","volumeUUID":"U2"}]})")));
    EXPECT_EQ(session->phase(), DropletSession::Phase::needsDrive(0));
    EXPECT_TRUE(session->lacksDrive(0));
    EXPECT_EQ(lines(QStringLiteral("DROPLET ask")), QStringList{QStringLiteral("DROPLET ask · COPY 1 · ONE not found")});
    deck.chosen = one;
    session->chooseDrive(std::nullopt);
    time.advance(60);
    EXPECT_TRUE(deck.calls.contains(QStringLiteral("choose Choose the drive for COPY 1 — the droplet named ONE")));
    EXPECT_EQ(session->phase(), DropletSession::Phase::needsDrive(1));
    EXPECT_EQ(session->destinationLabel(0), QStringLiteral("PICKED · in place of ONE"));
    EXPECT_EQ(lines(QStringLiteral("DROPLET pick ·")).value(0),
              QStringLiteral("DROPLET pick · COPY 1 · PICKED ") + one + QStringLiteral(" [01234567] — remembered on this computer"));
    session->dropDrive(two, 1);
    time.advance(60);
    EXPECT_EQ(session->phase().kind, Kind::waitingForCard);
    time.advance(60);
    EXPECT_TRUE(deckHidden);
    EXPECT_EQ(session->askedNames(), std::vector<NameField>{NameField::project});
    EXPECT_EQ(fits, 1);
    // A later opening on this machine finds both through the memory.
    ASSERT_EQ(session->memory().picks.size(), 2u);
    build();
    session->open(dir.path() + QStringLiteral("/Day.tolvanedroplet"));
    EXPECT_EQ(session->phase().kind, Kind::waitingForCard);
    EXPECT_EQ(lines(QStringLiteral("DROPLET · COPY 2 · TWO not here")).size(), 1);
}

// Mend: a droplet finds its drive where the drive is mounted now. Picking
// COPY 2 keeps COPY 1's folder, and the pick is found again at the drive's
// next mount point.
TEST_F(DropletSessionTest, ADriveMountedElsewhereIsFoundAndPickingCopy2KeepsCopy1)
{
    // ONE was at <home>/old/ONE when the droplet was made; it is mounted
    // at <home>/drives/ONE now.
    volumes[0].uuid = QStringLiteral("U1");
    build();
    deckAnswers();
    session->open(writeDroplet(QStringLiteral(R"({"formatVersion":1,"name":"Day","madeOn":"THISMACH",
        "destinations":[{"name":"ONE","path":"%1/old/ONE/Jobs","volumeUUID":"U1"},
                        {"name":"TWO","path":"/Volumes/TWO/Jobs","volumeUUID":"U2"}]})").arg(home)));
    EXPECT_EQ(session->phase(), DropletSession::Phase::needsDrive(1));
    EXPECT_EQ(session->located().at(0), one);
    session->dropDrive(two, 1);
    time.advance(60);
    EXPECT_EQ(session->phase().kind, Kind::waitingForCard);
    EXPECT_EQ(session->located().at(0), one);
    EXPECT_TRUE(lines(QStringLiteral("DROPLET · COPY 1")).isEmpty()) << journal.lines.join(u'\n').toStdString();
    time.advance(60);
    EXPECT_TRUE(deck.calls.contains(QStringLiteral("seat 1 ") + one));
    ASSERT_TRUE(session->memory().pick(1));
    EXPECT_EQ(session->memory().pick(1)->relativePath, QStringLiteral("Jobs"));

    // The picked drive mounted elsewhere the next time: its pick finds it.
    volumes[1] = {QStringLiteral("VOL2"), home + QStringLiteral("/drives/TWO-2"), QStringLiteral("0123456789AB")};
    QDir().mkpath(home + QStringLiteral("/drives/TWO-2/Jobs"));
    build();
    session->open(dir.path() + QStringLiteral("/Day.tolvanedroplet"));
    EXPECT_EQ(session->phase().kind, Kind::waitingForCard);
    EXPECT_EQ(session->located().at(1), home + QStringLiteral("/drives/TWO-2/Jobs"));
}

// The volumes are looked at away from the window: until the look is back
// the droplet waits, and a look an earlier opening began is dropped. A drive
// that is there and does not answer is never located: the droplet asks for
// COPY 1 and the journal says why; the other drive is found as ever.
TEST_F(DropletSessionTest, TheDrivesAreLookedForAwayAndASilentOneIsAskedFor)
{
    std::vector<std::function<void()>> looks, answers;
    build([&](DropletSession::Services& s) {
        s.away = [&](std::function<void()> work, std::function<void()> done) {
            looks.push_back(std::move(work));
            answers.push_back(std::move(done));
        };
    });
    deckAnswers();
    volumes[0].answering = false;
    const QString droplet = twoDrives();
    session->open(droplet);
    ASSERT_EQ(looks.size(), 1u);
    EXPECT_TRUE(session->lookingForDrives());
    EXPECT_TRUE(session->waiting());
    EXPECT_EQ(session->phase().kind, Kind::idle);
    // Opened again before the first look came back: only the second counts.
    session->open(droplet);
    ASSERT_EQ(looks.size(), 2u);
    for (size_t i = 0; i < looks.size(); ++i) {
        looks[i]();
        answers[i]();
    }
    EXPECT_FALSE(session->lookingForDrives());
    EXPECT_EQ(session->phase(), DropletSession::Phase::needsDrive(0));
    EXPECT_TRUE(session->notAnswering(0));
    EXPECT_FALSE(session->notAnswering(1));
    EXPECT_FALSE(session->located().contains(0));
    EXPECT_EQ(session->located().at(1), two);
    EXPECT_EQ(lines(QStringLiteral("DROPLET ask")),
              QStringList{QStringLiteral("DROPLET ask · COPY 1 · ONE is there and not answering")})
        << journal.lines.join(u'\n').toStdString();
}

TEST_F(DropletSessionTest, ARefusedPickLeavesThePhaseAndSaysWhy)
{
    build();
    deckAnswers();
    deck.refuseLane2 = true;
    session->open(writeDroplet(QStringLiteral(R"({"formatVersion":1,"name":"Day","madeOn":"THISMACH",
        "destinations":[{"name":"ONE","path":"%1"},{"name":"TWO","path":"/Volumes/TWO/x","volumeUUID":"U2"}]})").arg(one)));
    EXPECT_EQ(session->phase(), DropletSession::Phase::needsDrive(1));
    session->dropDrive(two, 1);
    time.advance(60);
    EXPECT_EQ(session->phase(), DropletSession::Phase::needsDrive(1));
    EXPECT_EQ(session->note(), QStringLiteral("COPY 2 IS READ-ONLY"));
    EXPECT_EQ(lines(QStringLiteral("DROPLET pick refused")).value(0),
              QStringLiteral("DROPLET pick refused · COPY 2 · ") + two + QStringLiteral(" · COPY 2 IS READ-ONLY"));
    EXPECT_TRUE(session->memory().picks.empty());
}

TEST_F(DropletSessionTest, GoRefusedByTheDeckComesBackToConfirm)
{
    build();
    deckAnswers();
    deck.stateAfterGo = GoState::armed;
    deck.glass = QStringLiteral("COPY 1 IS FULL");
    session->open(twoDrives());
    time.advance(60);
    session->dropSources({home + QStringLiteral("/cardA")});
    EXPECT_EQ(session->phase().kind, Kind::readingCard);
    time.advance(1000);
    deck.ready = true;
    time.advance(200);
    EXPECT_EQ(session->phase().kind, Kind::confirm);
    ASSERT_TRUE(session->sample());
    session->start(); // the project is not named yet
    EXPECT_EQ(session->phase().kind, Kind::confirm);
    session->answer(NameField::project, QStringLiteral("  \n"));
    session->start();
    EXPECT_FALSE(deck.calls.contains(QStringLiteral("GO")));
    session->answer(NameField::project, QStringLiteral("Northern"));
    session->start();
    EXPECT_EQ(session->phase().kind, Kind::running);
    EXPECT_FALSE(session->canOpenMain());
    time.advance(1499);
    EXPECT_EQ(session->phase().kind, Kind::running);
    time.advance(1);
    EXPECT_EQ(session->phase().kind, Kind::confirm);
    EXPECT_TRUE(session->goRefused());
    EXPECT_EQ(session->note(), QStringLiteral("COPY 1 IS FULL"));
    EXPECT_TRUE(session->canOpenMain());
    EXPECT_EQ(lines(QStringLiteral("DROPLET run")).size(), 1);
}

TEST_F(DropletSessionTest, ASafeRunIsRememberedForTheDay)
{
    build();
    deckAnswers();
    session->open(twoDrives());
    time.advance(60);
    EXPECT_EQ(session->reelInUse(), (DropletReel{QStringLiteral("A"), 1}));
    EXPECT_TRUE(session->note().startsWith(QStringLiteral("This card becomes reel A")));
    EXPECT_TRUE(deck.calls.contains(QStringLiteral("renamer")));
    EXPECT_TRUE(deck.calls.contains(QStringLiteral("seat 1 ") + one));
    EXPECT_TRUE(deck.calls.contains(QStringLiteral("seat 2 ") + two));
    cameras << QStringLiteral("/media/u/CARD");
    ASSERT_TRUE(mountHandler);
    mountHandler(QStringLiteral("/media/u/CARD"));
    EXPECT_EQ(session->phase().kind, Kind::readingCard);
    EXPECT_EQ(lines(QStringLiteral("DROPLET card")), QStringList{QStringLiteral("DROPLET card · CARD")});
    deck.ready = true;
    time.advance(200);
    session->answer(NameField::project, QStringLiteral("Northern"));
    session->start();
    time.advance(1500);
    EXPECT_EQ(session->phase().kind, Kind::running);
    deck.safe = true;
    deck.state = GoState::done;
    time.advance(300);
    EXPECT_EQ(session->phase(), DropletSession::Phase::finished(QStringLiteral("SAFE TO FORMAT")));
    EXPECT_FALSE(session->canOpenMain());
    EXPECT_EQ(lines(QStringLiteral("DROPLET finished")),
              QStringList{QStringLiteral("DROPLET finished · finished(\"SAFE TO FORMAT\")")});
    EXPECT_EQ(lines(QStringLiteral("DROPLET reel")),
              QStringList{QStringLiteral("DROPLET reel · card wore A · next card B (remembered on this computer)")});
    EXPECT_EQ(session->memory().reelAlpha, QStringLiteral("B"));
    EXPECT_EQ(session->memory().reelDay, QStringLiteral("2025-04-03"));

    // The next opening the same day starts where the last card left off.
    deck.reel = {QStringLiteral("A"), 1};
    build();
    session->open(dir.path() + QStringLiteral("/Day.tolvanedroplet"));
    time.advance(60);
    EXPECT_EQ(session->reelInUse(), (DropletReel{QStringLiteral("B"), 1}));
    EXPECT_TRUE(deck.calls.contains(QStringLiteral("setReel B 1")));
}

// Mend: the drives' project already wears the droplet's reel. The note names
// the letter the deck's plan gives once the deck has worked it out, before
// the card and again once it is read, and keeps it while the run is planned
// and the deck's naming still wears the droplet's own.
TEST_F(DropletSessionTest, TheNoteNamesTheReelTheDecksPlanGives)
{
    build();
    deckAnswers();
    std::vector<std::function<void(const QString&)>> asked;
    bridge.reelAhead = [&](std::function<void(const QString&)> answer) { asked.push_back(std::move(answer)); };
    session->open(twoDrives());
    time.advance(60);
    ASSERT_EQ(session->phase().kind, Kind::waitingForCard);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(session->waiting());
    EXPECT_FALSE(session->note().contains(QStringLiteral("reel"))) << session->note().toStdString();
    asked.back()(QStringLiteral("C"));
    EXPECT_FALSE(session->waiting());
    EXPECT_TRUE(session->note().startsWith(QStringLiteral("This card becomes reel C")))
        << session->note().toStdString();

    session->dropSources({home + QStringLiteral("/cardA")});
    deck.ready = true;
    time.advance(200);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(session->phase().kind, Kind::readingCard) << "confirm waits for the card's letter";
    asked.back()(QStringLiteral("C"));
    EXPECT_EQ(session->phase().kind, Kind::confirm);
    session->answer(NameField::project, QStringLiteral("Northern"));
    session->start();
    time.advance(1500 + 300);
    ASSERT_EQ(session->phase().kind, Kind::running);
    EXPECT_TRUE(session->note().startsWith(QStringLiteral("This card becomes reel C")))
        << session->note().toStdString();
    deck.reel = {QStringLiteral("C"), 1};
    time.advance(300);
    EXPECT_EQ(lines(QStringLiteral("DROPLET reel")),
              QStringList{QStringLiteral("DROPLET reel · A is taken in this project · this card becomes reel C")});
}

// Mend: the names typed in the window choose where the card lands, so the
// reel is asked again for them, and the sample waits for the deck's plan of
// them; an answer still awaited at START is dropped. Whatever the verdict,
// and however soon the run ended, the note then names the letter the card's
// files went out under.
TEST_F(DropletSessionTest, TheNoteFollowsTheNamesTypedAndTheRunsOwnLetter)
{
    build();
    deckAnswers();
    std::vector<std::function<void(const QString&)>> asked;
    bridge.reelAhead = [&](std::function<void(const QString&)> answer) { asked.push_back(std::move(answer)); };
    std::optional<QString> worn;
    bridge.reelWorn = [&] { return worn; };
    session->open(twoDrives());
    time.advance(60);
    asked.back()(QStringLiteral("A"));
    session->dropSources({home + QStringLiteral("/cardA")});
    deck.ready = true;
    time.advance(200);
    asked.back()(QStringLiteral("A"));
    ASSERT_EQ(session->phase().kind, Kind::confirm);
    ASSERT_EQ(asked.size(), 2u);

    // The project typed: its folders hold A and B.
    deck.ready = false;
    session->answer(NameField::project, QStringLiteral("Northern"));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_TRUE(session->waiting());
    asked.back()(QStringLiteral("C"));
    EXPECT_TRUE(session->note().startsWith(QStringLiteral("This card becomes reel C"))) << session->note().toStdString();
    EXPECT_TRUE(session->waiting()) << "the sample waits for the deck's plan of the names";
    deck.ready = true;
    time.advance(200);
    EXPECT_FALSE(session->waiting());
    EXPECT_TRUE(session->sample());

    // Typed again, and START before the deck answers: that answer is dropped.
    session->answer(NameField::project, QStringLiteral("Northern Lights"));
    ASSERT_EQ(asked.size(), 4u);
    deck.stateAfterGo = GoState::error;
    session->start();
    asked.back()(QStringLiteral("A"));
    EXPECT_TRUE(session->note().startsWith(QStringLiteral("This card becomes reel C"))) << session->note().toStdString();

    // The deck's plan moved the card to D, and the run was over before the
    // droplet looked: a verdict that is not safe to format.
    deck.reel = {QStringLiteral("D"), 1};
    worn = QStringLiteral("D");
    deck.launched = 1;
    deck.safe = false;
    time.advance(1500 + 300);
    ASSERT_EQ(session->phase().kind, Kind::finished);
    EXPECT_TRUE(session->note().startsWith(QStringLiteral("This card becomes reel D"))) << session->note().toStdString();
    EXPECT_EQ(lines(QStringLiteral("DROPLET reel")),
              (QStringList{QStringLiteral("DROPLET reel · A is taken in this project · this card becomes reel C"),
                           QStringLiteral("DROPLET reel · C is taken in this project · this card becomes reel D")}));
}

TEST_F(DropletSessionTest, AnUnsafeRunLeavesTheReelAlone)
{
    build();
    deckAnswers();
    session->open(twoDrives());
    time.advance(60);
    session->dropSources({home + QStringLiteral("/a"), home + QStringLiteral("/b"), home + QStringLiteral("/c")});
    EXPECT_EQ(lines(QStringLiteral("DROPLET source")), QStringList{QStringLiteral("DROPLET source · 3 items")});
    deck.ready = true;
    time.advance(200);
    session->answer(NameField::project, QStringLiteral("P"));
    session->start();
    time.advance(1500);
    deck.safe = false;
    deck.state = GoState::error;
    time.advance(300);
    EXPECT_EQ(session->phase(), DropletSession::Phase::finished(QStringLiteral("DID NOT VERIFY")));
    EXPECT_FALSE(session->memory().reelAlpha);
    EXPECT_TRUE(session->canOpenMain());
}

// Mend: a run a pulled drive stopped leaves the deck armed again at once, to
// offer RESUME. Whenever that happens, before the deck's start is checked
// or after, the droplet tells the run as stopped: never as still running,
// nor as a GO the deck refused.
TEST_F(DropletSessionTest, ARunStoppedAndArmedAgainIsToldAsStopped)
{
    for (const int stoppedAfterMs : {400, 1500 + 900}) {
        SCOPED_TRACE(stoppedAfterMs);
        journal.lines.clear();
        deck = ScriptedDeck{};
        build();
        deckAnswers();
        session->open(twoDrives());
        time.advance(60);
        session->dropSources({home + QStringLiteral("/cardA")});
        deck.ready = true;
        time.advance(200);
        session->answer(NameField::project, QStringLiteral("Northern"));
        session->start();
        ++deck.launched;
        time.advance(stoppedAfterMs);
        EXPECT_EQ(session->phase().kind, Kind::running);
        deck.state = GoState::armed;
        time.advance(1500 + 300);
        EXPECT_EQ(session->phase(), DropletSession::Phase::finished(QStringLiteral("STOPPED")));
        EXPECT_FALSE(session->goRefused());
        EXPECT_FALSE(session->waiting());
        EXPECT_EQ(lines(QStringLiteral("DROPLET finished")),
                  QStringList{QStringLiteral("DROPLET finished · finished(\"STOPPED\")")});
    }
}

// Mend: a card at /media/u/CARD is not inside a drive at /media/u/CARD2.
TEST_F(DropletSessionTest, ACardBesideADriveOfALongerNameIsTaken)
{
    const QString card2 = home + QStringLiteral("/CARD2/Jobs");
    QDir().mkpath(card2);
    volumes.push_back({QStringLiteral("CARD2"), home + QStringLiteral("/CARD2"), std::nullopt});
    build();
    deckAnswers();
    session->open(writeDroplet(QStringLiteral(R"({"formatVersion":1,"name":"Day","madeOn":"THISMACH",
        "destinations":[{"name":"CARD2","path":"%1"}]})").arg(card2)));
    time.advance(60);
    ASSERT_EQ(session->phase().kind, Kind::waitingForCard);
    const QString card = home + QStringLiteral("/CARD");
    cameras << card;
    mountHandler(card);
    EXPECT_EQ(session->phase().kind, Kind::readingCard);
    EXPECT_TRUE(deck.calls.contains(QStringLiteral("loadCard ") + card));
}

// Mend: while it waits for a card, the run says why a mounted volume was not
// taken, so it never waits without a word.
TEST_F(DropletSessionTest, WaitingForCardSaysWhatItWaitsFor)
{
    build();
    deckAnswers();
    session->open(twoDrives());
    time.advance(60);
    mountHandler(home + QStringLiteral("/drives/ONE"));
    EXPECT_EQ(session->phase().kind, Kind::waitingForCard);
    EXPECT_EQ(session->note(), QStringLiteral("ONE holds COPY 1 — still waiting for a camera card"));
    mountHandler(QStringLiteral("/media/u/STICK"));
    EXPECT_EQ(session->phase().kind, Kind::waitingForCard);
    EXPECT_EQ(session->note(), QStringLiteral("STICK isn't a camera card — still waiting for one, or drop its folder here"));
}

// Mend: a droplet from another computer shows where it would write and asks
// once; its paths never reach a system folder.
TEST_F(DropletSessionTest, AForeignDropletShowsItsPlacesAndAsksOnce)
{
    build();
    deckAnswers();
    session->open(twoDrives(QStringLiteral("OTHERMAC")));
    EXPECT_EQ(session->phase().kind, Kind::checkPlaces);
    EXPECT_EQ(session->placesToCheck(), (QStringList{QStringLiteral("COPY 1 → ") + one, QStringLiteral("COPY 2 → ") + two}));
    time.advance(1000);
    EXPECT_TRUE(deck.calls.filter(QStringLiteral("seat")).isEmpty()) << "nothing is seated before the person agrees";
    session->acceptPlaces();
    EXPECT_EQ(session->phase().kind, Kind::waitingForCard);
    time.advance(60);
    EXPECT_EQ(deck.calls.filter(QStringLiteral("seat")).size(), 2);
    build();
    session->open(dir.path() + QStringLiteral("/Day.tolvanedroplet"));
    EXPECT_EQ(session->phase().kind, Kind::waitingForCard) << "asked once";

    // A droplet that names a system folder finds no drive there, even on a
    // volume of its own.
    volumes.push_back({QStringLiteral("EFI"), QStringLiteral("/boot/efi"), std::nullopt});
    build();
    session->open(writeDroplet(QStringLiteral(R"({"formatVersion":1,"name":"Sys",
        "destinations":[{"name":"EFI","path":"/boot/efi/EFI"}]})")));
    EXPECT_EQ(session->phase(), DropletSession::Phase::needsDrive(0));
    EXPECT_EQ(lines(QStringLiteral("DROPLET · COPY 1 · /boot/efi/EFI")).size(), 1);
}

TEST_F(DropletSessionTest, RefusalsAtOpening)
{
    sealed = false;
    build();
    session->open(twoDrives());
    EXPECT_EQ(session->phase().text, QStringLiteral("Tolvane is already open on this computer · quit it, then open the droplet "
                                                    "again — a droplet never runs on top of your deck."));
    EXPECT_EQ(shown, 1);
    sealed = true;
    build();
    session->open(writeDroplet(QStringLiteral(R"({"formatVersion":2,"destinations":[{"path":"/a"}],
        "remote":[{"bucket":"dailies","endpoint":"https://s3.example.com"}]})")));
    EXPECT_EQ(session->phase().text, QStringLiteral("This droplet also delivers to the cloud (dailies) · cloud delivery "
                                                    "isn't switched on in this Tolvane yet — nothing was copied."));
    EXPECT_FALSE(session->droplet());
    build();
    session->open(dir.path() + QStringLiteral("/nothing"));
    EXPECT_EQ(session->phase().text, QStringLiteral("This isn't an Tolvane droplet — nothing is at nothing."));
    EXPECT_EQ(journal.lines.last(), QStringLiteral("DROPLET stop · This isn't an Tolvane droplet — nothing is at nothing."));
}

TEST_F(DropletSessionTest, DeckThatCannotSeatEveryDriveStopsTheRun)
{
    build();
    deckAnswers();
    deck.refuseLane2 = true;
    session->open(twoDrives());
    time.advance(60);
    EXPECT_EQ(session->phase().text, QStringLiteral("The deck could not seat both drives (COPY 2 IS READ-ONLY) · Tolvane "
                                                    "runs a droplet only with every drive it names"));
}

TEST_F(DropletSessionTest, HandingOverToTheFullApplication)
{
    std::optional<QString> failure = QStringLiteral("no display");
    int started = 0, ended = 0;
    build();
    // Rebuilt with the hand-over seams.
    DropletSession::Services s;
    s.clock = &time;
    s.scheduler = &time;
    s.journal = &journal;
    s.bridge = &bridge;
    s.memoryFolder = dir.path() + QStringLiteral("/Droplets");
    s.places = DropletPlaces{home};
    s.sealedForDroplet = [] { return true; };
    s.openMainApplication = [&] {
        ++started;
        return failure;
    };
    s.terminate = [&] { ++ended; };
    session = std::make_unique<DropletSession>(std::move(s));
    session->openMain();
    EXPECT_EQ(started, 0) << "nothing to hand over while idle";
    session->open(dir.path() + QStringLiteral("/none"));
    ASSERT_EQ(session->phase().kind, Kind::stopped);
    session->openMain();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(session->note(), QStringLiteral("Tolvane could not be opened from here · open it from Applications"));
    EXPECT_EQ(journal.lines.last(), QStringLiteral("DROPLET open Tolvane failed · no display"));
    failure.reset();
    session->openMain();
    EXPECT_EQ(ended, 1);
}

// Mend: a folder on the file system the machine runs from is never taken
// for a droplet's drive: its drive is asked for, a pick of such a folder is
// refused before the deck sees it, and a drive pulled while the deck is
// awaited is asked for again instead of seated.
TEST_F(DropletSessionTest, AFolderOnTheSystemDiskIsNoDrive)
{
    build();
    deckAnswers();
    systemDisk << one;
    session->open(twoDrives());
    EXPECT_EQ(session->phase(), DropletSession::Phase::needsDrive(0));
    EXPECT_EQ(lines(QStringLiteral("DROPLET · COPY 1 · ")),
              QStringList{QStringLiteral("DROPLET · COPY 1 · ") + one + QStringLiteral(" is on this computer's own disk, not on a drive")});
    session->dropDrive(one, 0);
    time.advance(60);
    EXPECT_EQ(session->phase(), DropletSession::Phase::needsDrive(0));
    EXPECT_EQ(session->note(), QStringLiteral("That folder is on this computer's own disk — choose a drive for COPY 1"));
    EXPECT_EQ(lines(QStringLiteral("DROPLET pick refused")),
              QStringList{QStringLiteral("DROPLET pick refused · COPY 1 · ") + one + QStringLiteral(" · ") + session->note()});
    EXPECT_TRUE(deck.calls.filter(QStringLiteral("seat")).isEmpty());
    EXPECT_TRUE(session->memory().picks.empty());

    // Both drives there at opening; the first pulled before the deck answers.
    systemDisk.clear();
    deck.calls.clear();
    build();
    deckWindow = false;
    session->open(twoDrives());
    ASSERT_EQ(session->phase().kind, Kind::waitingForCard);
    systemDisk << one;
    deckWindow = true;
    time.advance(60);
    EXPECT_EQ(session->phase(), DropletSession::Phase::needsDrive(0));
    EXPECT_TRUE(deck.calls.filter(QStringLiteral("seat")).isEmpty());
}

TEST_F(DropletSessionTest, TextsOfTheDroplet)
{
    build();
    session->open(writeDroplet(QStringLiteral(R"({"formatVersion":1,"name":"Day","sessionMode":"auto","createdAt":"2026-03-01T10:00:00Z",
        "report":{"mode":"html","ascMHL":true,"picons":"off"},"destinations":[{"name":"ONE","path":"%1"}]})").arg(one)));
    ASSERT_TRUE(session->droplet());
    EXPECT_EQ(session->introNote(*session->droplet()),
              QStringLiteral("ONE COPY — this droplet was made with one drive · AUTO is not built yet — this droplet runs one card"));
    // The drive named ONE in the droplet is found on the drive labelled VOL1,
    // and goes by its label, as the deck and the papers name it.
    EXPECT_TRUE(session->summary(*session->droplet())
                    .startsWith(QStringLiteral("VOL1 (one drive) · UNWRAP off · report html + ASC MHL · deck naming · auto "
                                               "(ran single-use) · made Mar 1 2026")));
    EXPECT_EQ(session->destinationLabel(0), QStringLiteral("VOL1"));
    EXPECT_EQ(overrides.at(QStringLiteral("reportPicons")), QVariant(false));
    EXPECT_EQ(overrides.at(QStringLiteral("reportPiconMode")), QVariant(QStringLiteral("off")));
    EXPECT_EQ(session->destinationLabel(1), QString());
    EXPECT_FALSE(session->lacksDrive(1));
}

} // namespace
