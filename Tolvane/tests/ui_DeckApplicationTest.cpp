// The application's own composition on the real scan, drive bench, copy
// engine, papers and card history, with folders standing for a card and its
// drives and a mount table the test writes.
#include "DeckAppFixture.h"
#include "app/deck/DeckWords.h"
#include "papers/HostInfo.h"
#include "ui/LaneView.h"
#include "ui/MainDeck.h"

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::deck;
using namespace tolvane::app::testapp;

namespace {

class DeckApplicationTest : public DeckAppTest {
protected:
    QStringList status;
};

TEST_F(DeckApplicationTest, ACardAndTwoDrivesRunToTheVerdict)
{
    build();
    const QString card = makeCard(QStringLiteral("A001"), 3, 64 * 1024);
    EXPECT_EQ(cardHeadline(snapshot()).text, QStringLiteral("WAITING FOR CARD"));

    app->loadSource({card});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !snapshot().scanning; }));
    DeckSnapshot s = snapshot();
    ASSERT_TRUE(s.card);
    EXPECT_EQ(s.card->name, QStringLiteral("A001"));
    EXPECT_EQ(s.card->clipCount, 3);
    EXPECT_EQ(cardHeadline(s).text, QStringLiteral("DROP A DRIVE"));

    // One from a lane drop, one from a recent destination.
    const QString shuttle = makeDrive(QStringLiteral("SHUTTLE"));
    const QString vault = makeDrive(QStringLiteral("VAULT"));
    app->seatDestination(1, shuttle);
    app->seatDestination(2, vault);
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && benched(2) && poolIdle(); }));
    s = snapshot();
    ASSERT_EQ(s.seatedCopies().size(), 2u);
    EXPECT_EQ(s.seatedCopies()[0].volumeURL, shuttle);
    EXPECT_EQ(s.seatedCopies()[1].volumeURL, vault);
    for (const auto& drive : s.seatedCopies())
        EXPECT_EQ(drive.verdict->kase, DriveVerdict::Case::ok) << drive.name.toStdString();
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::armed; }));
    // The card and each drive had their health looked at.
    for (const QString& looked : {card, shuttle, vault})
        EXPECT_TRUE(healthReadings().contains(looked)) << looked.toStdString();

    road().go.observe([this] {
        const QString word = statusWord(app->snapshot());
        if (status.isEmpty() || status.last() != word)
            status << word;
    });
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::done && road().run.papersFiled.get() && poolIdle(); }));
    s = snapshot();
    // A folder of clips without a camera's own structure: every file read
    // back from both drives, a verified copy.
    EXPECT_EQ(s.verdict, RunVerdict::verifiedCopy);
    EXPECT_TRUE(s.runSafe());
    EXPECT_EQ(verdictMark(s), VerdictMark::proof);
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(status.last(), QStringLiteral("VERIFIED")) << status.join(u',').toStdString();
    for (const QString& drive : {shuttle, vault})
        EXPECT_TRUE(QDir(drive).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() > 0) << drive.toStdString();
}

TEST_F(DeckApplicationTest, AWholeDriveWaitsForAnyway)
{
    build();
    const QString big = makeWholeDrive();
    app->loadSource({big});
    ASSERT_TRUE(pumpUntil([&] { return deckRoot().view.showDriveWarning.get() && !cardRoad().scanning; }));
    EXPECT_FALSE(road().card);
    EXPECT_EQ(deckRoot().view.driveWarningURL, big);
    EXPECT_TRUE(deckRoot().wholeDrive.message().startsWith(QStringLiteral("More than 5,000 files")));

    app->wholeDriveAnyway();
    EXPECT_FALSE(deckRoot().view.showDriveWarning.get());
    ASSERT_TRUE(pumpUntil([&] { return road().card.has_value() && !cardRoad().scanning; }));
    EXPECT_EQ(road().card->rootURL, big);
    EXPECT_EQ(road().card->otherCount + road().card->imageCount + road().card->clipCount(), 5001);
    EXPECT_FALSE(deckRoot().view.showDriveWarning.get());
    EXPECT_FALSE(cardRoad().showDriveWarning);
}

TEST_F(DeckApplicationTest, DuringARunTheSourceDriveAndClearCommandsAreRefused)
{
    build();
    const QString shuttle = makeDrive(QStringLiteral("SHUTTLE"));
    const QString vault = makeDrive(QStringLiteral("VAULT"));
    app->seatDestination(1, shuttle);
    app->seatDestination(2, vault);
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && benched(2) && poolIdle(); }));

    // While the knob runs, the source, destination and clear commands are
    // refused with one notice and change nothing; the speed test says nothing.
    road().go.beginRun();
    for (const AppCommand command : {AppCommand::chooseSource, AppCommand::chooseDest1, AppCommand::clearDest1,
                                     AppCommand::clearDests, AppCommand::testSpeeds}) {
        SCOPED_TRACE(AppCommands::rawValue(command).toStdString());
        app->perform(command);
    }
    EXPECT_EQ(snapshot().seatedCopies().size(), 2u);
    EXPECT_EQ(deckRoot().notices.notice.get(), QStringLiteral("✕ CAN'T ADD DRIVES DURING A RUN"));
    // A source dropped during the run is refused too.
    app->loadSource({makeCard(QStringLiteral("LATE"), 1, 1024)});
    EXPECT_FALSE(cardRoad().scanning);
    EXPECT_FALSE(road().card);

    road().go.reset();
    app->perform(AppCommand::clearDest1);
    EXPECT_FALSE(road().copies[0]);
    EXPECT_TRUE(road().copies[1]);
    app->perform(AppCommand::clearDests);
    EXPECT_TRUE(snapshot().seatedCopies().empty());
    // A drive seated again is looked at again.
    const int before = healthReadings().count(shuttle);
    app->seatDestination(2, shuttle);
    ASSERT_TRUE(pumpUntil([&] { return benched(2) && poolIdle(); }));
    ASSERT_TRUE(pumpUntil([&] { return healthReadings().count(shuttle) > before; }));
}

TEST_F(DeckApplicationTest, AMountedWholeDriveIsHeldUntilAnswered)
{
    settings->set(QStringLiteral("autoLoadCards"), true);
    build();
    const QString big = makeWholeDrive(root + QStringLiteral("/media/BACKUP"));
    // Cancel, then the window's own alert button, then the application's.
    enum class Answer { cancel, alertAnyway, anyway };
    qint64 mountID = 40;
    for (const Answer answer : {Answer::cancel, Answer::alertAnyway, Answer::anyway}) {
        SCOPED_TRACE(int(answer));
        mounts.set({MountTable::at(++mountID, big)});
        ASSERT_TRUE(pumpUntil([&] { return deckRoot().view.showDriveWarning.get() && !cardRoad().scanning; }));
        EXPECT_FALSE(road().card);
        // The alert holds the walk; the card road keeps no second copy.
        ASSERT_TRUE(deckRoot().view.pendingCard);
        EXPECT_FALSE(cardRoad().pendingCard);
        EXPECT_TRUE(deckRoot().wholeDrive.message().startsWith(QStringLiteral("5,001 files found")));
        switch (answer) {
        case Answer::cancel: app->wholeDriveCancel(); break;
        case Answer::alertAnyway: deckRoot().wholeDrive.copyAnyway(); break;
        case Answer::anyway: app->wholeDriveAnyway(); break;
        }
        QApplication::processEvents();
        EXPECT_FALSE(deckRoot().view.showDriveWarning.get());
        EXPECT_FALSE(deckRoot().view.pendingCard);
        ASSERT_EQ(road().card.has_value(), answer != Answer::cancel);
        if (road().card) {
            EXPECT_EQ(road().card->rootURL, big);
            ASSERT_TRUE(pumpUntil([&] { return poolIdle() && healthReadings().contains(big); }));
            app->perform(AppCommand::clear);
            EXPECT_FALSE(road().card);
        }
        mounts.set({});
        ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
    }
}

TEST_F(DeckApplicationTest, ClearAndClearAllTakeTheCardTypePreset)
{
    build();
    auto presetLines = [&] { return journalWith(QStringLiteral("CARD TYPE · preset")); };
    // CLEAR: the preset goes, said once.
    deckRoot().view.presetKind = QStringLiteral("AUDIO");
    deckRoot().view.presetWord = QStringLiteral("BOOM");
    app->perform(AppCommand::clear);
    EXPECT_FALSE(deckRoot().view.presetKind);
    EXPECT_EQ(presetLines(), QStringList{QStringLiteral("CARD TYPE · preset AUDIO · ROLE BOOM cleared by CLEAR")});

    // CLEAR ALL from the key: the preset, the drives, one line of it.
    app->seatDestination(1, makeDrive(QStringLiteral("SHUTTLE")));
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && poolIdle(); }));
    deckRoot().view.presetKind = QStringLiteral("DRONE");
    deckRoot().view.presetWord.clear();
    app->clearKeyHeld();
    EXPECT_FALSE(deckRoot().view.presetKind);
    EXPECT_TRUE(snapshot().seatedCopies().empty());
    ASSERT_EQ(presetLines().size(), 2);
    EXPECT_EQ(presetLines().last(), QStringLiteral("CARD TYPE · preset DRONE cleared by CLEAR ALL"));

    // File ▸ Clear All refuses during a run and keeps the preset.
    deckRoot().view.presetKind = QStringLiteral("PHOTO");
    road().go.beginRun();
    app->perform(AppCommand::newSession);
    EXPECT_EQ(deckRoot().view.presetKind, QStringLiteral("PHOTO"));
    road().go.reset();
    app->perform(AppCommand::newSession);
    EXPECT_FALSE(deckRoot().view.presetKind);
    EXPECT_EQ(presetLines().last(), QStringLiteral("CARD TYPE · preset PHOTO cleared by CLEAR ALL"));
}

TEST_F(DeckApplicationTest, TheRunningApplicationNamesItsVersion)
{
    HostInfo::setInfoDictionary({});
    build();
    EXPECT_NE(HostInfo::appVersion(), QStringLiteral("—"));
    EXPECT_NE(HostInfo::appBuild(), QStringLiteral("—"));
}

} // namespace
