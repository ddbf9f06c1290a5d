/*
 * Drives the launch sequence, its static helpers, the stored theme and the deck's mailbox without
 * a window, using a settings file and folders in a temporary directory. The fixture hands one set
 * of fakes to the launch object, and the tests then judge it by what it leaves behind: stored
 * keys, folders, journal lines and call counts. State carries over inside a test, so a second run
 * or restore there sees what the first one wrote. The file hand-over tests need no fixture; they
 * feed argument lists and messages to pure helpers and compare the resulting paths.
 */
#include "Fakes.h"
#include "app/shell/AppLaunch.h"
#include "app/base/DeckMailbox.h"
#include "app/shell/ThemeManager.h"
#include "foundation/UserDefaults.h"
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;

namespace {
// One object plays both the crash reporter and the updater, and the fixture passes its address
// twice. The counters let a test tell a repeated start from a single one.
struct CountingServices final : CrashReporter, Updater {
    void start() override { ++starts; }
    void close() override { ++closes; }
    void checkForUpdates() override {}
    QString statusText() const override { return {}; }
    int starts = 0, closes = 0;
};

class LaunchTest : public ::testing::Test {
protected:
    // The order of these members matters: the settings path comes from the folder, and the launch
    // object takes the addresses of everything above it. Destruction runs the other way, so the
    // folder goes last.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.json")};
    fakes::RecordingJournal journal;
    CountingServices services;
    AppLaunch launch{{&defaults, &journal, &services, &services, dir.path(), nullptr}};
};
} // namespace

TEST_F(LaunchTest, OpensTheJournalAndCountsLaunchesUpToTheCap) {
    launch.run();
    EXPECT_EQ(journal.lines.value(0), "READOUT LANGUAGE v2.0");
    EXPECT_EQ(defaults.integer("launchCount"), 1);
    EXPECT_EQ(defaults.boolValue("nameShift.migrated"), true);
    // The first run took the count from nothing to 1. Starting at 1000, another run must leave
    // 1000 and not 1001.
    defaults.set("launchCount", qint64(1000));
    launch.run();
    EXPECT_EQ(defaults.integer("launchCount"), 1000);
}

TEST_F(LaunchTest, FirstRunSnapshotIsRestoredOnceAndStatesTheWholeFirstRun) {
    for (const char* k : {"launchCount", "safeCopyShown", "crashAskAnswered"})
        defaults.set(k, true);
    // The snapshot holds a single key. Keys of the first run that it does not mention must
    // therefore be removed, not left at the values set just above.
    defaults.set("demo.firstRunSnapshot", QVariantMap{{"hasSeenWelcome", true}});
    launch.restoreFirstRunSnapshot();
    EXPECT_EQ(defaults.boolValue("hasSeenWelcome"), true);
    for (const char* k : {"launchCount", "safeCopyShown", "crashAskAnswered", "shareCrashReports", "demo.firstRunSnapshot"})
        EXPECT_FALSE(defaults.contains(k)) << k;
    // The restore removed the snapshot key too, so changing the value and restoring again shows
    // whether the old snapshot is still applied.
    defaults.set("hasSeenWelcome", false);
    launch.restoreFirstRunSnapshot(); // no snapshot any more: nothing changes
    EXPECT_EQ(defaults.boolValue("hasSeenWelcome"), false);
}

TEST_F(LaunchTest, SnapshotNeverSwitchesConsentOn) {
    defaults.set("shareCrashReports", false);
    defaults.set("demo.firstRunSnapshot", QVariantMap{{"shareCrashReports", true}, {"hasSeenWelcome", true}});
    launch.restoreFirstRunSnapshot();
    EXPECT_EQ(defaults.boolValue("shareCrashReports"), false);
    // A full launch follows because the stored value alone does not show that the reporter stayed
    // off.
    launch.run();
    EXPECT_EQ(services.starts, 0);
    // A snapshot may take consent away.
    defaults.set("shareCrashReports", true);
    defaults.set("demo.firstRunSnapshot", QVariantMap{{"shareCrashReports", false}});
    launch.restoreFirstRunSnapshot();
    EXPECT_EQ(defaults.boolValue("shareCrashReports"), false);
}

TEST_F(LaunchTest, SnapshotThatIsNoDictionaryIsLeftInPlace) {
    // A string under the snapshot key is neither applied nor consumed. The count of 3 shows it: a
    // valid snapshot without that key would have removed it.
    defaults.set("demo.firstRunSnapshot", QStringLiteral("not a dictionary"));
    defaults.set("launchCount", qint64(3));
    launch.restoreFirstRunSnapshot();
    EXPECT_TRUE(defaults.contains("demo.firstRunSnapshot"));
    EXPECT_EQ(defaults.integer("launchCount"), 3);
}

TEST_F(LaunchTest, CrashReporterFollowsConsent) {
    defaults.set("shareCrashReports", true);
    launch.applyCrashReportChoice();
    // The second call finds the reporter already running with consent unchanged, so it must not
    // start it again.
    launch.applyCrashReportChoice();
    EXPECT_EQ(services.starts, 1);
    defaults.set("shareCrashReports", false);
    launch.applyCrashReportChoice();
    EXPECT_EQ(services.closes, 1);
    EXPECT_FALSE(launch.crashReporterRunning());
}

TEST_F(LaunchTest, OldProductFolderMovesOnlyWhenTheNewOneIsMissing) {
    // The subfolder lets the test see that the contents travel along with the renamed folder.
    ASSERT_TRUE(QDir(dir.path()).mkpath("Tolvane Pro/Backups"));
    launch.run();
    EXPECT_TRUE(QDir(dir.filePath("Tolvane/Backups")).exists());
    EXPECT_FALSE(QDir(dir.filePath("Tolvane Pro")).exists());
    // The new folder exists from the first run, so this recreated old one has to stay where it is.
    ASSERT_TRUE(QDir(dir.path()).mkpath("Tolvane Pro"));
    launch.run();
    EXPECT_TRUE(QDir(dir.filePath("Tolvane Pro")).exists()); // both exist: nothing merged
}

TEST(ThemeTest, StoredThemeReadsDarkAfterLaunch) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.json"));
    defaults.set("themeMode", QStringLiteral("light"));
    // Nothing sets the mode here: the stored "light" has become "dark", both in the manager and in
    // the settings. Raw names are matched with their case, so "Dark" gives no mode.
    ThemeManager theme(defaults);
    EXPECT_EQ(theme.mode(), ThemeMode::dark);
    EXPECT_EQ(defaults.string("themeMode"), QStringLiteral("dark"));
    EXPECT_EQ(ThemeModes::fromRaw("Dark"), std::nullopt);
    EXPECT_EQ(ThemeModes::fromRaw("dark"), ThemeMode::dark);
}

TEST(HistoryNoticeTest, DeckLineAndAlertFollowTheOutcome) {
    MemoraGuardian::Outcome healthy;
    EXPECT_EQ(AppLaunch::noticeFor(healthy).deckLine, std::nullopt);
    EXPECT_FALSE(AppLaunch::noticeFor(healthy).alert);
    MemoraGuardian::Outcome restored;
    // The line shows just month and day: noon on 3 April 2025 becomes "APR 3".
    restored.restoredFromBackup = QDateTime(QDate(2025, 4, 3), QTime(12, 0));
    EXPECT_EQ(AppLaunch::noticeFor(restored).deckLine, QStringLiteral("CARD HISTORY RESTORED FROM APR 3 BACKUP"));
    EXPECT_FALSE(AppLaunch::noticeFor(restored).alert);
    MemoraGuardian::Outcome stuck;
    stuck.couldNotSetAside = true;
    EXPECT_EQ(AppLaunch::noticeFor(stuck).deckLine, QStringLiteral("CARD HISTORY DAMAGED \u2014 FREE SPACE, THEN RELAUNCH"));
    EXPECT_TRUE(AppLaunch::noticeFor(stuck).alert);
    EXPECT_TRUE(AppLaunch::unattended({"tolvane", "--offload"}));
    EXPECT_FALSE(AppLaunch::unattended({"--tolvane"}));
}

TEST(AppLaunchFilesTest, FilesHandedToTheProgramAndPassedOnToTheRunningOne)
{
    const QString here = QDir::currentPath();
    // "--screenshots" and "--droplet" each swallow the word after them, so "shots" and "/d" are no
    // files, while "-x" is dropped alone and the address after it still counts. Relative names are
    // completed with the current folder, and %20 is decoded.
    EXPECT_EQ(AppLaunch::handedFiles({"tolvane", "/card/C0001.MOV", "clip.mov", "--screenshots", "shots", "-x",
                                      "file:///card/with%20space.mov", "http://host/a.mov", "--droplet", "/d"}),
              (QStringList{"/card/C0001.MOV", here + "/clip.mov", "/card/with space.mov"}));
    EXPECT_TRUE(AppLaunch::handedFiles({"tolvane"}).isEmpty());

    // "file:" alone names no file; whatever is handed over reads back as the
    // very files handed, doubled slashes and all.
    EXPECT_TRUE(AppLaunch::handedFiles({"tolvane", "file:"}).isEmpty());
    const QStringList odd = AppLaunch::handedFiles({"tolvane", "file:////", "file:////card//A001/./C0001.MOV", "//"});
    EXPECT_EQ(odd, (QStringList{"/", "/card/A001/C0001.MOV", "/"}));
    EXPECT_EQ(AppLaunch::filesInHandOver(AppLaunch::handOverMessage(odd)), odd);
    EXPECT_EQ(AppLaunch::filesInHandOver(AppLaunch::handOverMessage({"//"})), QStringList{"/"});

    // A name holding a line feed stays one file; lines of another kind and
    // addresses that are no local file give nothing.
    const QStringList files{"/card/A 1.MOV", "/card/evil\nopen file:/etc/passwd"};
    const QByteArray message = AppLaunch::handOverMessage(files);
    EXPECT_TRUE(message.startsWith("raise\n"));
    // One line feed ends "raise" and one ends each of the two file lines. A raw line feed inside
    // the second name would make four, and its tail would read as another "open" line.
    EXPECT_EQ(message.count('\n'), 3);
    EXPECT_EQ(AppLaunch::filesInHandOver(message), files);
    EXPECT_TRUE(AppLaunch::filesInHandOver("raise\n").isEmpty());
    EXPECT_TRUE(AppLaunch::filesInHandOver("open http://host/x.mov\nopen relative.mov\nclose file:///a\n").isEmpty());
}

// The desktop hands a file over in two ways: as an argument of this start,
// or as an "open" line a second start sends the running one. Both read an
// address the same way and give the same file, and an address naming
// another computer gives none on this one.
TEST(AppLaunchFilesTest, AnAddressNamesTheSameFileWhicheverWayItIsHandedOver)
{
    const QString here = QDir::currentPath();
    // The two expectations differ in the last row alone: a bare "clip.mov" is completed from the
    // current folder as an argument, but means nothing in an "open" line, which needs an address.
    // Paths come out tidied, so "/card//A001/../A002/./C0001.MOV" gives "/card/A002/C0001.MOV",
    // and an encoded zero byte gives no file.
    struct Case {
        const char* address;
        QStringList asArgument;
        QStringList asOpenLine;
    } cases[] = {
        {"file:///a", {"/a"}, {"/a"}},
        {"file://localhost/a", {"/a"}, {"/a"}},
        {"file://LocalHost/a", {"/a"}, {"/a"}},
        {"file://otherhost/a", {}, {}},
        {"file://otherhost/card/with%20space.mov", {}, {}},
        {"file:////x", {"/x"}, {"/x"}},
        {"file:///card//A001/../A002/./C0001.MOV", {"/card/A002/C0001.MOV"}, {"/card/A002/C0001.MOV"}},
        {"file:///card/with%20space.mov", {"/card/with space.mov"}, {"/card/with space.mov"}},
        {"file:///card/%C3%A9t%C3%A9.mov", {"/card/\u00e9t\u00e9.mov"}, {"/card/\u00e9t\u00e9.mov"}},
        {"file:///card/a%00b.mov", {}, {}},
        {"file:relative.mov", {}, {}},
        {"clip.mov", {here + "/clip.mov"}, {}},
    };
    for (const Case& c : cases) {
        const QString address = QString::fromUtf8(c.address);
        const QStringList handed = AppLaunch::handedFiles({"tolvane", address});
        EXPECT_EQ(handed, c.asArgument) << c.address;
        // The message is put together by hand so that the address reaches the reader exactly as
        // written in the table.
        EXPECT_EQ(AppLaunch::filesInHandOver("raise\nopen " + QByteArray(c.address) + "\n"), c.asOpenLine)
            << c.address;
        // What this start passes on reads back as the very files it was handed.
        EXPECT_EQ(AppLaunch::filesInHandOver(AppLaunch::handOverMessage(handed)), handed) << c.address;
    }
}

TEST(DeckMailboxTest, LinesPostedBeforeTheDeckAreShownWhenItAppears) {
    DeckMailbox box;
    box.post("CARD HISTORY RESTORED FROM APR 3 BACKUP");
    box.post("SECOND");
    QStringList shown;
    // Attaching delivers the two waiting lines at once and in order. "LATER" then goes straight
    // through, which leaves nothing pending.
    box.attach([&](const QString& l) { shown << l; });
    box.post("LATER");
    EXPECT_EQ(shown, (QStringList{"CARD HISTORY RESTORED FROM APR 3 BACKUP", "SECOND", "LATER"}));
    EXPECT_TRUE(box.pending().isEmpty());
}
