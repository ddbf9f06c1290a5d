// The application shell as a person meets it on the program's own
// composition: Clipfolio from the Window menu, the Controls menu's keys and
// the guide that names them, and what About and the first-run intro say this
// build sends out.
#include "DeckAppFixture.h"
#include "app/base/AppCommand.h"
#include "app/sync/MemoraSync.h"
#include "ui/ClipfolioWindow.h"
#include "ui/MainDeck.h"
#include "ui/WellView.h"
#include "ui/Windows.h"
#include "foundation/ProcessRunner.h"
#include "recognition/FFmpegTools.h"

#include <QDir>
#include <QFileInfo>

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;

namespace {

class DeckShellTest : public DeckAppTest {
protected:
    QAction* menuItem(const QString& title)
    {
        for (QAction* a : app->window().findChildren<QAction*>())
            if (a->text() == title)
                return a;
        return nullptr;
    }
    QWidget* topLevel(const QString& name)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name && w->isVisible())
                return w;
        return nullptr;
    }
    static QStringList texts(const QWidget* w)
    {
        QStringList out;
        for (const QLabel* l : w->findChildren<QLabel*>())
            out << l->text();
        return out;
    }
};

TEST_F(DeckShellTest, ClipfolioShowsTheFirstSelectedClipOfTheSeatedCard)
{
    build();
    const QString card = makeCard(QStringLiteral("A001"), 3, 4096);
    app->loadSource({card});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }));
    ui::WellView* well = app->panels().well();
    ASSERT_TRUE(well);
    // The arrow key's step selects the list's first row.
    well->stepSelection(1);
    ASSERT_EQ(well->selection().selected().size(), 1);
    const auto clips = well->clipsInListOrder();
    ASSERT_FALSE(clips.empty());
    QString first;
    for (const MediaClip& c : clips)
        if (well->selection().selected().contains(c.id)) {
            first = QUrl(*c.sourceURL).isLocalFile() ? QUrl(*c.sourceURL).toLocalFile() : *c.sourceURL;
            break;
        }
    ASSERT_FALSE(first.isEmpty());

    QAction* item = menuItem(QStringLiteral("Clipfolio\u2026"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+I")));
    item->trigger();
    ui::ClipfolioWindow* folio = app->clipfolio();
    ASSERT_TRUE(folio);
    EXPECT_TRUE(folio->isVisible());
    EXPECT_EQ(folio->fileShown(), first);
    // The clip's bytes are noise: the file's own facts stand, and the window
    // says no media facts could be read.
    ASSERT_TRUE(pumpUntil([&] { return folio->noteText() == well::MediaInfoRequest::unreadableNote; }, 30));
    ASSERT_FALSE(folio->sections().empty());
    EXPECT_EQ(folio->sections().front().title, QStringLiteral("FILE"));
    EXPECT_EQ(folio->sections().front().rows.front().second, QFileInfo(first).fileName());
    for (const QString& line : noticesSeen)
        EXPECT_FALSE(line.contains(QStringLiteral("SEAT A CARD FIRST"))) << line.toStdString();

    // Closed and chosen again: the one window comes back with its file.
    folio->close();
    item->trigger();
    EXPECT_EQ(app->clipfolio(), folio);
    EXPECT_TRUE(folio->isVisible());
    EXPECT_EQ(folio->fileShown(), first);
}

// Files handed to the application (dropped on its launcher, opened with it)
// open Clipfolio on the first regular file, with the facts Clipfolio reads
// of it itself.
TEST_F(DeckShellTest, AFileHandedToTheApplicationOpensInClipfolioWithItsFacts)
{
    build();
    if (!FFmpegTools::locate())
        GTEST_SKIP() << "ffmpeg is not installed";
    const QString movie = root + QStringLiteral("/handed/B002C004.MOV");
    QDir().mkpath(QFileInfo(movie).absolutePath());
    ProcessRequest make;
    make.program = QStringLiteral("ffmpeg");
    make.arguments = {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=25", "-f", "lavfi", "-i",
                      "sine=sample_rate=48000", "-t", "1", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset",
                      "ultrafast", "-c:a", "pcm_s16le", movie};
    make.timeout = std::chrono::seconds(60);
    const auto made = ProcessRunner::run(make);
    ASSERT_TRUE(made && made->succeeded());

    // A folder alone is nothing Clipfolio shows.
    EXPECT_FALSE(app->openFiles({root + QStringLiteral("/handed")}));
    EXPECT_EQ(app->clipfolio(), nullptr);

    EXPECT_TRUE(app->openFiles({root + QStringLiteral("/handed"), movie, root + QStringLiteral("/other.mov")}));
    ui::ClipfolioWindow* folio = app->clipfolio();
    ASSERT_TRUE(folio);
    EXPECT_TRUE(folio->isVisible());
    EXPECT_EQ(folio->fileShown(), movie);
    ASSERT_TRUE(pumpUntil([&] { return folio->sections().size() >= 4; }, 60));
    QStringList titles;
    for (const auto& s : folio->sections())
        titles << s.title;
    EXPECT_EQ(titles.mid(0, 4), (QStringList{"FILE", "CONTAINER", "VIDEO", "AUDIO"}));
    const auto& video = folio->sections()[2];
    EXPECT_EQ(video.rows.at(1), (std::pair<QString, QString>{"Resolution", "640 \u00d7 360"}));
    EXPECT_EQ(folio->sections()[3].rows.at(0), (std::pair<QString, QString>{"Codec", "PCM_S16LE"}));
    EXPECT_EQ(folio->noteText(), ui::ClipfolioWindow::hint);
    // The cards show the rows: labels upper-cased, values as read.
    QStringList shown = texts(folio);
    EXPECT_TRUE(shown.contains(QStringLiteral("RESOLUTION")));
    EXPECT_TRUE(shown.contains(QStringLiteral("640 \u00d7 360")));
}

TEST_F(DeckShellTest, ClipfolioWithNothingSelectedOpensOnItsDropPrompt)
{
    build();
    menuItem(QStringLiteral("Clipfolio\u2026"))->trigger();
    ui::ClipfolioWindow* folio = app->clipfolio();
    ASSERT_TRUE(folio);
    EXPECT_TRUE(folio->isVisible());
    EXPECT_TRUE(folio->fileShown().isEmpty());
    EXPECT_EQ(folio->noteText(), ui::ClipfolioWindow::hint);
    EXPECT_TRUE(texts(folio).contains(ui::ClipfolioWindow::dropPrompt));
    EXPECT_TRUE(noticesSeen.isEmpty()) << noticesSeen.join(u'|').toStdString();
}

TEST_F(DeckShellTest, NoControlsKeyIsOneTheDesktopTakes)
{
    build();
    // Ctrl+Alt+T opens a terminal, Ctrl+Alt+L locks the screen, Ctrl+Alt+D
    // shows the desktop, Ctrl+Alt+Delete logs out: the desktop keeps them.
    const QList<QKeySequence> taken{QKeySequence(QStringLiteral("Ctrl+Alt+T")), QKeySequence(QStringLiteral("Ctrl+Alt+L")),
                                    QKeySequence(QStringLiteral("Ctrl+Alt+D")), QKeySequence(QStringLiteral("Ctrl+Alt+Del"))};
    for (QAction* a : app->window().findChildren<QAction*>())
        EXPECT_FALSE(taken.contains(a->shortcut())) << a->text().toStdString();
    QAction* speeds = menuItem(QStringLiteral("Test All Speeds"));
    ASSERT_TRUE(speeds);
    EXPECT_EQ(speeds->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+T")));
    EXPECT_EQ(AppCommands::shortcut(AppCommand::testSpeeds), QStringLiteral("Ctrl+Shift+T"));
    // The others keep their places: Option stays on the clearing keys.
    EXPECT_EQ(menuItem(QStringLiteral("Clear Copy 1"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+1")));
    EXPECT_EQ(menuItem(QStringLiteral("Go"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+G")));
    // No two items share a key.
    QMap<QString, QString> byKey;
    for (QAction* a : app->window().findChildren<QAction*>()) {
        if (a->shortcut().isEmpty())
            continue;
        const QString key = a->shortcut().toString();
        EXPECT_FALSE(byKey.contains(key)) << key.toStdString() << ": " << a->text().toStdString() << " and "
                                          << byKey.value(key).toStdString();
        byKey.insert(key, a->text());
    }
    // The guide names the key the menu has.
    QFile guide(QStringLiteral(":/Guide/QUICK_START.md"));
    ASSERT_TRUE(guide.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(guide.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Test All Speeds* (`Ctrl+Shift+T`)")));
    EXPECT_FALSE(text.contains(QStringLiteral("Ctrl+Alt+T")));
}

TEST_F(DeckShellTest, AboutSaysWhatThisBuildSendsOut)
{
    build();
    menuItem(QStringLiteral("About Tolvane"))->trigger();
    QWidget* about = topLevel(QStringLiteral("qv-about"));
    ASSERT_TRUE(about);
    auto* privacy = about->findChild<QLabel*>(QStringLiteral("privacy"));
    ASSERT_TRUE(privacy);
    // This build has neither an update check nor a crash-report service.
    EXPECT_FALSE(privacy->text().contains(QStringLiteral("check for updates")));
    EXPECT_FALSE(privacy->text().contains(QStringLiteral("crash note")));
    EXPECT_TRUE(privacy->text().contains(QStringLiteral("sends no crash reports")));
    EXPECT_TRUE(privacy->text().contains(QStringLiteral("package manager")));
    about->close();
}

// About names the version and the build this program's runs record: a
// run's record on its drive says "Tolvane v<version> · b<build>", and
// Tolvane ▸ About reads the same, never a build it cannot name.
TEST_F(DeckShellTest, AboutNamesTheBuildEveryRunRecords)
{
    build();
    settings->set(QStringLiteral("reportMode"), QStringLiteral("html"));
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 2, 64 * 1024), one, QString());
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get() && poolIdle(); }));
    QString record;
    for (const QString& rel : filesBelow(one))
        if (rel.contains(QStringLiteral("Reports/TP-")) && rel.endsWith(QStringLiteral(".txt"))
            && !rel.endsWith(QStringLiteral(" Receipt.txt"))) {
            QFile f(one + u'/' + rel);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            record = QString::fromUtf8(f.readAll());
        }
    const QRegularExpression recorded(QStringLiteral("Tolvane v(\\S+) · b(\\S+) — audit record"));
    const auto m = recorded.match(record);
    ASSERT_TRUE(m.hasMatch()) << record.toStdString();

    menuItem(QStringLiteral("About Tolvane"))->trigger();
    QWidget* about = topLevel(QStringLiteral("qv-about"));
    ASSERT_TRUE(about);
    QStringList lines;
    for (const QLabel* label : about->findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Tolvane · Version ")))
            lines << label->text();
    EXPECT_EQ(lines, QStringList{QStringLiteral("Tolvane · Version ") + m.captured(1) + QStringLiteral(" · b") + m.captured(2)});
    EXPECT_NE(m.captured(2), QStringLiteral("—"));
    about->close();
}

TEST_F(DeckShellTest, TheFirstRunIntroOffersSyncAndAsksNothingAboutCrashReportsThisBuildCannotSend)
{
    build([](ui::DeckApplication::Options& o) { o.unattended = false; });
    ASSERT_TRUE(app->window().introShown());
    QWidget* intro = app->window().findChild<QWidget*>(QStringLiteral("qv-intro"));
    ASSERT_TRUE(intro);
    EXPECT_FALSE(intro->findChild<QAbstractButton*>(QStringLiteral("share")));
    const QString all = texts(intro).join(u'\n');
    EXPECT_FALSE(all.contains(QStringLiteral("crashes?")));
    EXPECT_TRUE(all.contains(QStringLiteral("ONE QUESTION")));
    EXPECT_TRUE(all.contains(QStringLiteral("Plan to use Tolvane on more than one computer?")));
    EXPECT_TRUE(all.contains(QStringLiteral("It stays off unless you switch it on. Change it any time in Settings.")));
    // The person says yes to sync, then LET'S GO: the answer switches sync on,
    // and with no folder chosen yet the status asks for one.
    auto* sync = intro->findChild<QAbstractButton*>(QStringLiteral("sync"));
    ASSERT_TRUE(sync);
    EXPECT_FALSE(sync->isChecked());
    sync->click();
    EXPECT_FALSE(app->sync().enabled()); // nothing is taken before the answer
    auto* go = intro->findChild<QAbstractButton*>(QStringLiteral("LET'S GO"));
    ASSERT_TRUE(go);
    go->click();
    EXPECT_EQ(settings->boolValue(QStringLiteral("crashAskAnswered")), true);
    EXPECT_EQ(settings->boolValue(QStringLiteral("shareCrashReports")), false);
    EXPECT_EQ(settings->boolValue(QStringLiteral("memoraSyncEnabled")), true);
    EXPECT_EQ(app->sync().status().text(), QStringLiteral("Choose a sync folder \u203a"));
    EXPECT_EQ(journalWith(QStringLiteral("MEMORA SYNC \u00b7 switched ")),
              QStringList{QStringLiteral("MEMORA SYNC \u00b7 switched ON")});
}

} // namespace
