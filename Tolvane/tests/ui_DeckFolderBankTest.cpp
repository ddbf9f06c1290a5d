// The folder bank on the running deck: the intake looks for its folders in
// the card's folder on each drive, a run makes them there and delivers the
// card into its own; and the lit paper keys blink while the papers are filed.
#include "DeckAppFixture.h"
#include "app/base/AppCommand.h"
#include "app/settings/ReportPanel.h"
#include "look/SpineButton.h"
#include "naming/RenamerModel.h"
#include "recognition/CardKind.h"
#include "ui/MainDeck.h"
#include "ui/ReportPanelView.h"

#include <QRegularExpression>

#include <atomic>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;

namespace {

class DeckFolderBankTest : public DeckAppTest {
protected:
    // Two cameras, a drone and a folder of the user's own.
    void setBank()
    {
        settings->set(QStringLiteral("folderBank"),
                      QByteArray(R"({"armed":["Camera","Drone"],"custom":["Notes"],"counts":{"Camera":2,"Drone":1}})"));
    }
    // The card's folder as the folder model names it for the deck's words.
    QString cardFolder(const QString& card)
    {
        RenamerModel& folders = app->folderNaming();
        folders.setClient(app->naming().client());
        folders.setProject(app->naming().project());
        folders.setAlpha(app->naming().alpha());
        return folders.cardFolderName(card, false);
    }
    void nameTheJob()
    {
        app->naming().setClient(QStringLiteral("Acme"));
        app->naming().setProject(QStringLiteral("Gala"));
    }
    static const inline QStringList bankFolders{QStringLiteral("Camera A"), QStringLiteral("Camera B"),
                                                QStringLiteral("Drone"), QStringLiteral("Notes")};
};

TEST_F(DeckFolderBankTest, TheIntakeLooksForTheBanksFoldersInTheCardsFolderOnEachDrive)
{
    setBank();
    build();
    nameTheJob();
    const QString card = makeCard(QStringLiteral("A001"), 1, 4096);
    const QString base = cardFolder(QStringLiteral("A001"));
    ASSERT_FALSE(base.isEmpty());
    // The folders stand at the top of the drive, not in the card's folder.
    const QString drive = makeDrive(QStringLiteral("SHUTTLE"));
    for (const QString& f : bankFolders)
        ASSERT_TRUE(QDir().mkpath(drive + u'/' + f));
    seatCardAndDrives(card, drive, QString());
    ASSERT_TRUE(pumpUntil([&] { return !app->mapRoomStatus().empty() && poolIdle(); }));
    for (const auto& [key, stands] : app->mapRoomStatus())
        EXPECT_FALSE(stands) << key.toStdString();

    // Made in the card's folder there, and standing in it on a second
    // drive: seating that drive walks both again, and every key stands.
    for (const QString& f : bankFolders)
        ASSERT_TRUE(QDir().mkpath(drive + u'/' + base + f));
    const QString other = makeDrive(QStringLiteral("VAULT"));
    for (const QString& f : bankFolders)
        ASSERT_TRUE(QDir().mkpath(other + u'/' + base + f));
    app->seatDestination(2, other);
    ASSERT_TRUE(pumpUntil([&] {
        const auto& status = app->mapRoomStatus();
        return benched(2) && poolIdle() && status.size() == 3
               && std::all_of(status.begin(), status.end(), [](const auto& s) { return s.second; });
    })) << app->mapRoomStatus().size();
}

TEST_F(DeckFolderBankTest, ARunMakesTheBanksFoldersAndDeliversTheCardIntoItsOwnOnEveryDrive)
{
    setBank();
    build();
    nameTheJob();
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    const QString two = makeDrive(QStringLiteral("VAULT"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 2, 4096), one, two);
    ASSERT_EQ(snapshot().cardKind, CardKind::camera);
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get() && poolIdle(); }));
    EXPECT_EQ(road().go.state(), GoState::done);

    const QString base = cardFolder(QStringLiteral("A001"));
    for (const QString& drive : {one, two}) {
        for (const QString& f : bankFolders)
            EXPECT_TRUE(QFileInfo(drive + u'/' + base + f).isDir()) << (drive + u'/' + base + f).toStdString();
        // Card A is the first camera: every copy and paper lies in its
        // folder, the card's folder not named twice.
        const QStringList files = filesBelow(drive);
        ASSERT_FALSE(files.isEmpty());
        for (const QString& file : files) {
            EXPECT_TRUE(file.startsWith(base + QStringLiteral("Camera A/"))) << file.toStdString();
            EXPECT_EQ(file.count(base), 1) << file.toStdString();
        }
        EXPECT_EQ(files.filter(QRegularExpression(QStringLiteral("\\.MP4$"))).size(), 2) << files.join(u'\n').toStdString();
        EXPECT_EQ(files.filter(QStringLiteral("Camera A/Reports/")).size(), 2) << files.join(u'\n').toStdString();
    }
    EXPECT_EQ(journalWith(QStringLiteral("FOLDER BANK · 4 of 4 folder(s) stand on")).size(), 2);
}

// A count typed into the settings file by hand, past what the folder map's
// steppers offer: the drive gets as many folders as the steppers allow.
TEST_F(DeckFolderBankTest, ACountPastTheMostAWordOffersIsHeldToThatMost)
{
    settings->set(QStringLiteral("folderBank"),
                  QByteArray(R"({"armed":["Drone"],"custom":[],"counts":{"Drone":500}})"));
    build();
    nameTheJob();
    const QString drive = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 1, 4096), drive, QString());
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get() && poolIdle(); }));
    const QStringList drones =
        QDir(drive + u'/' + cardFolder(QStringLiteral("A001"))).entryList({QStringLiteral("Drone*")}, QDir::Dirs);
    EXPECT_EQ(drones.size(), 10) << drones.size();
    EXPECT_EQ(drones.value(9), QStringLiteral("Drone 10"));
}

TEST_F(DeckFolderBankTest, TheLitPaperKeysBlinkWhileThePapersAreFiled)
{
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    history->beforeMediaRows = [&] {
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } letGo{release};
    build();
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 1, 4096), makeDrive(QStringLiteral("SHUTTLE")), QString());
    look::SpineButton* pdf = app->panels().reportPanel()->key(ReportPanel::Cell::pdf);
    look::SpineButton* text = app->panels().reportPanel()->key(ReportPanel::Cell::text);
    ASSERT_TRUE(pdf->isOn());
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return held && road().awaitingReportBanner; }));

    // Half a second of the deck's time at a step: lit, dark, lit, dark.
    std::vector<bool> seen;
    for (int i = 0; i < 4; ++i) {
        time.advance(500);
        QApplication::processEvents();
        seen.push_back(pdf->isOn());
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_NE(seen[2], seen[3]);
    EXPECT_FALSE(text->isOn()) << "an unlit key stays dark";

    release = true;
    // The deck takes the end of the filing in at its next refresh, which a
    // busy machine may hold back a few of the deck's turns.
    ASSERT_TRUE(pumpUntil([&] {
        return road().run.papersFiled.get() && !road().awaitingReportBanner && poolIdle()
            && !app->panels().reportPanel()->model().filing();
    }));
    for (int i = 0; i < 3; ++i) {
        time.advance(500);
        QApplication::processEvents();
        EXPECT_TRUE(pdf->isOn()) << "lit and still once the papers are filed";
    }
}

} // namespace
