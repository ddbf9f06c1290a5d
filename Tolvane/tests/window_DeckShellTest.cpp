// The application's secondary windows on a real display, opened from the
// deck's own menus of the program's own composition: the keys that close
// them, the places they come back to, and the picture of the open-source
// notices.
#include "WindowTestSupport.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "ui/ClipfolioWindow.h"
#include "ui/MainDeck.h"
#include "ui/WellView.h"
#include "ui/DeckApplication.h"
#include "ui/WindowKeeping.h"
#include "ui/Windows.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::windowtest;

namespace {

// Fixture for the tests below. SetUp prepares a temporary folder and its settings, and each test
// starts the program itself with launch(), so it can change the settings first or launch a second
// time on the same ones.
class DeckShellWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here leaves out the test body, yet TearDown still runs; app is then still null,
        // and resetting it does nothing.
        if (!onDisplay())
            GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";
        // The path is set through a static call and so outlasts this object. It must point into
        // the temporary folder before launch() builds the application, and TearDown clears it
        // again.
        SupportFolder::setPath(dir.path() + QStringLiteral("/data/Tolvane"));
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.json"));
        defaults->set(QStringLiteral("hasSeenWelcome"), true);
        defaults->set(QStringLiteral("crashAskAnswered"), true);
    }
    void TearDown() override
    {
        // The application goes before the support path is cleared, so its shutdown still sees the
        // folder it ran with.
        app.reset();
        SupportFolder::setPath({});
    }

    // Builds and starts the application on the current settings and waits for its window. After
    // app.reset() it can be called again, which stands for the program's next launch because
    // defaults and dir stay the same.
    void launch(bool unattended = true)
    {
        ui::DeckApplication::Options o = deckOptions(*defaults, dir.path());
        o.unattended = unattended;
        o.launchChecks = false;
        app = std::make_unique<ui::DeckApplication>(o);
        app->start();
        // windowHandle() is null until the native window exists, hence the test before
        // isExposed(). Later steps move the window, take its picture and send it keys, which need
        // it on the display.
        ASSERT_TRUE(spinUntil([&] { return app->window().windowHandle() && app->window().windowHandle()->isExposed(); }));
    }

    // The deck's menu item, chosen as a person chooses it.
    void choose(const QString& title)
    {
        // The whole text must match, so an item that ends in an ellipsis needs the single
        // character U+2026 and not three dots.
        for (QAction* a : app->window().findChildren<QAction*>())
            if (a->text() == title) {
                a->trigger();
                return;
            }
        ADD_FAILURE() << "no menu item " << title.toStdString();
    }

    // Chooses the item, then looks the window up by name until it is exposed. Each poll replaces
    // w, so the result is the last look-up: null when no window of that name was showing, which
    // callers assert on.
    QWidget* openAndWait(const QString& title, const QString& name)
    {
        choose(title);
        QWidget* w = nullptr;
        spinUntil([&] {
            w = shownTopLevel(name);
            return w && w->windowHandle() && w->windowHandle()->isExposed();
        });
        return w;
    }

    // Members are destroyed in reverse order: the application first, then the settings it was
    // given, then the folder that holds their file.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ui::DeckApplication> app;
};

// One window opened from a menu. The item is UTF-8 menu text; the window name serves both to find
// the window and, after "windowFrame.", as the key of its stored place.
struct Secondary {
    const char* item;
    const char* window;
    // Clipfolio keeps no place: every opening stands it over the deck.
    bool keepsItsPlace = true;
};
// Entries without a third value take keepsItsPlace = true; Clipfolio alone sets it to false.
const Secondary secondaries[] = {
    {"About Tolvane", "qv-about"},  {"Settings\u2026", "qf-settings"}, {"Tolvane Guide", "qv-guide"},
    {"Welcome to Tolvane", "qv-welcome"}, {"Clipfolio\u2026", "clipfolio", false},
};

// Five windows with two keys each make ten openings, so the second key also proves that a window
// closed once can be opened again.
TEST_F(DeckShellWindows, EscapeAndCtrlWCloseEverySecondaryWindow)
{
    launch();
    for (const Secondary& s : secondaries) {
        for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QStringLiteral("Ctrl+W"))}) {
            SCOPED_TRACE(std::string(s.window) + " " + keys.toString().toStdString());
            QWidget* w = openAndWait(QString::fromUtf8(s.item), QString::fromLatin1(s.window));
            ASSERT_TRUE(w);
            w->activateWindow();
            // Activation is a request to the window system and takes effect later. Shortcuts
            // depend on the active window, so the key has to wait for it.
            ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == w; }));
            QTest::keySequence(w->windowHandle(), keys);
            // The window is looked up by name again and w is not read, so the check holds whether
            // closing hides the window or deletes it.
            EXPECT_TRUE(spinUntil([&] { return !shownTopLevel(QString::fromLatin1(s.window)); }));
        }
    }
    // The deck itself stays: Escape is no way to quit.
    app->window().activateWindow();
    ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == &app->window(); }));
    QTest::keySequence(app->window().windowHandle(), QKeySequence(Qt::Key_Escape));
    // There is no change to wait for when a window should stay, so the pending events are handled
    // once and the deck must still be visible.
    QApplication::processEvents();
    EXPECT_TRUE(app->window().isVisible());
}

TEST_F(DeckShellWindows, EveryWindowComesBackWhereItStood)
{
    launch();
    // Each secondary window, moved and closed, opens again where it was.
    int step = 0;
    for (const Secondary& s : secondaries) {
        if (!s.keepsItsPlace)
            continue;
        SCOPED_TRACE(s.window);
        QWidget* w = openAndWait(QString::fromUtf8(s.item), QString::fromLatin1(s.window));
        ASSERT_TRUE(w);
        // Each window gets a place of its own, so one window's stored place can't pass for
        // another's: step 0 gives (60, 40), step 1 gives (83, 57), step 3 gives (129, 91).
        const QPoint to(60 + 23 * step, 40 + 17 * step);
        ++step;
        w->move(to);
        // The move must have arrived before the window closes, or the place kept could be an
        // earlier one.
        ASSERT_TRUE(spinUntil([&] { return w->pos() == to; }));
        w->close();
        ASSERT_TRUE(spinUntil([&] { return !shownTopLevel(QString::fromLatin1(s.window)); }));
        EXPECT_TRUE(defaults->contains(QStringLiteral("windowFrame.") + QString::fromLatin1(s.window)));
        w = openAndWait(QString::fromUtf8(s.item), QString::fromLatin1(s.window));
        ASSERT_TRUE(w);
        EXPECT_EQ(w->pos(), to);
        w->close();
    }

    // The deck, moved and resized, is where it stood at the next launch.
    ui::DeckWindow& deck = app->window();
    const QPoint deckAt(37, 29);
    const QSize deckSize(deck.width() + 40, deck.height());
    deck.move(deckAt);
    deck.resize(deckSize);
    ASSERT_TRUE(spinUntil([&] { return deck.pos() == deckAt && deck.size() == deckSize; }))
        << deck.x() << "," << deck.y() << " " << deck.width() << "x" << deck.height() << " wanted " << deckSize.width() << "x"
        << deckSize.height() << " min " << deck.minimumWidth() << "x" << deck.minimumHeight();
    app->finish();
    // This leaves the deck reference above dangling, so the checks after the second launch ask
    // app->window() again. deckAt and deckSize are plain values and stay usable.
    app.reset();
    launch();
    EXPECT_EQ(app->window().pos(), deckAt);
    // The height was left as it was above, so the width is what tells a restored size from the one
    // the deck first opened with.
    EXPECT_EQ(app->window().width(), deckSize.width());
}

TEST_F(DeckShellWindows, TheWellsPreviewComesBackWhereItStood)
{
    launch();
    const QString card = dir.path() + QStringLiteral("/cards/A001");
    QDir().mkpath(card + QStringLiteral("/DCIM/100TOLV"));
    for (int i = 1; i <= 2; ++i) {
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 120, 160, 160));
        // The number is padded to four digits, giving TOLV0001.JPG and TOLV0002.JPG, with hues 120
        // and 240.
        ASSERT_TRUE(picture.save(card + QStringLiteral("/DCIM/100TOLV/TOLV%1.JPG").arg(i, 4, 10, QLatin1Char('0'))));
    }
    app->loadSource({card});
    ui::WellView* well = app->panels().well();
    // The card's files are listed some time after loadSource(), and the selection can't step to a
    // row before there is one.
    ASSERT_TRUE(spinUntil([&] { return well->listing().rows.size() == 2; }, 20));
    well->stepSelection(1);
    // Space on the list, as a person presses it over the selected row.
    auto space = [&] { QTest::keyClick(well, Qt::Key_Space); };
    space();
    QWidget* preview = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        preview = shownTopLevel(QStringLiteral("preview"));
        return preview && preview->windowHandle() && preview->windowHandle()->isExposed();
    }));
    const QPoint to(91, 83);
    preview->move(to);
    ASSERT_TRUE(spinUntil([&] { return preview->pos() == to; }));
    preview->hide();
    // No events are handled between hide() and this check, so the place must already be stored
    // when hide() returns.
    EXPECT_TRUE(defaults->contains(QStringLiteral("windowFrame.preview")));
    // The next launch's preview opens there.
    app->finish();
    app.reset();
    launch();
    app->loadSource({card});
    // The first launch's widgets are gone, so the well is fetched anew. The space lambda captured
    // this variable by reference and therefore presses the key on the new well.
    well = app->panels().well();
    ASSERT_TRUE(spinUntil([&] { return well->listing().rows.size() == 2; }, 20));
    well->stepSelection(1);
    space();
    ASSERT_TRUE(spinUntil([&] {
        preview = shownTopLevel(QStringLiteral("preview"));
        return preview && preview->windowHandle() && preview->windowHandle()->isExposed();
    }));
    EXPECT_EQ(preview->pos(), to);
}

TEST_F(DeckShellWindows, CtrlIOpensClipfolioOnTheSelectedClip)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        GTEST_SKIP() << "needs ffmpeg and ffprobe for a real clip";
    launch();
    // A card with one short clip of its own making.
    const QString card = dir.path() + QStringLiteral("/cards/A002");
    const QString folder = card + QStringLiteral("/PRIVATE/M4ROOT/CLIP");
    QDir().mkpath(folder);
    const QString clip = folder + QStringLiteral("/C0001.MP4");
    QProcess make;
    // Two generated inputs, a 320 by 180 test picture and a 440 Hz tone of one second each, give
    // the file both a picture and a sound stream. The VIDEO and AUDIO sections expected below rest
    // on that.
    make.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                          QStringLiteral("-i"), QStringLiteral("testsrc=size=320x180:rate=25:duration=1"),
                                          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                          QStringLiteral("sine=frequency=440:duration=1"), QStringLiteral("-shortest"),
                                          QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), clip});
    ASSERT_TRUE(make.waitForFinished(30000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    app->loadSource({card});
    ui::WellView* well = app->panels().well();
    ASSERT_TRUE(spinUntil([&] { return well->listing().rows.size() == 1; }, 20));
    well->stepSelection(1);

    // The key on the deck, as a person types it.
    app->window().activateWindow();
    ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == &app->window(); }));
    // The key goes to the deck's window and not to the well, so the deck's own shortcut has to
    // find the selected clip.
    QTest::keySequence(app->window().windowHandle(), QKeySequence(QStringLiteral("Ctrl+I")));
    ui::ClipfolioWindow* folio = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        folio = app->clipfolio();
        return folio && folio->windowHandle() && folio->windowHandle()->isExposed();
    }));
    // The window can be exposed before the clip has been read, so the sections are polled until
    // VIDEO appears.
    ASSERT_TRUE(spinUntil([&] {
        for (const auto& section : folio->sections())
            if (section.title == QLatin1String("VIDEO"))
                return true;
        return false;
    }, 30));
    EXPECT_EQ(folio->fileShown(), clip);
    QStringList titles;
    for (const auto& section : folio->sections())
        titles << section.title;
    // The first four titles and their order are fixed here; further sections may follow.
    EXPECT_EQ(titles.mid(0, 4), QStringList({"FILE", "CONTAINER", "VIDEO", "AUDIO"}));
    // The comparison above doesn't stop the test when it fails, so this guards the index 2 used
    // next, which is VIDEO in the expected order.
    ASSERT_GE(titles.size(), 3);
    const auto& video = folio->sections()[2].rows;
    // Label and value must match as a pair, with the multiplication sign U+00D7 between the
    // numbers and not the letter x.
    EXPECT_NE(std::find(video.begin(), video.end(), std::pair(QStringLiteral("Resolution"), QStringLiteral("320 \u00d7 180"))),
              video.end());
    QApplication::processEvents();
    ASSERT_TRUE(folio->grab().save(sheet(QStringLiteral("clipfolio.png"))));
}

TEST_F(DeckShellWindows, TheIntroAndAboutSayWhatThisBuildSends)
{
    // SetUp stored this answer to keep the question away. Removing it before an attended launch
    // brings the intro up.
    defaults->remove(QStringLiteral("crashAskAnswered"));
    launch(false);
    ASSERT_TRUE(app->window().introShown());
    QApplication::processEvents();
    ASSERT_TRUE(app->window().grab().save(sheet(QStringLiteral("first-run-intro.png"))));
    QWidget* about = openAndWait(QStringLiteral("About Tolvane"), QStringLiteral("qv-about"));
    ASSERT_TRUE(about);
    QApplication::processEvents();
    ASSERT_TRUE(about->grab().save(sheet(QStringLiteral("about.png"))));
    auto* privacy = about->findChild<QLabel*>(QStringLiteral("privacy"));
    ASSERT_TRUE(privacy);
    EXPECT_FALSE(privacy->text().contains(QStringLiteral("check for updates")));
    // The windows the deck opened go with it: none is left answering to a
    // deck that is gone.
    QPointer<QWidget> left(about);
    app.reset();
    // QPointer turns null when its widget is deleted, so this proves that About was destroyed with
    // the application and not just hidden.
    EXPECT_FALSE(left);
}

TEST_F(DeckShellWindows, AcknowledgementsListTheLicencesAndCloseOnReturn)
{
    launch();
    QWidget* about = openAndWait(QStringLiteral("About Tolvane"), QStringLiteral("qv-about"));
    ASSERT_TRUE(about);
    auto* ackLink = about->findChild<QAbstractButton*>(QStringLiteral("Acknowledgements"));
    ASSERT_TRUE(ackLink);
    ackLink->click();
    QWidget* ack = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        ack = shownTopLevel(QStringLiteral("qv-acknowledgements"));
        return ack && ack->windowHandle() && ack->windowHandle()->isExposed();
    }));
    QApplication::processEvents();
    ASSERT_TRUE(ack->grab().save(sheet(QStringLiteral("acknowledgements.png"))));
    // Every library this build stands on is named, and the LGPL texts ship.
    QStringList names;
    for (QLabel* l : ack->findChildren<QLabel*>())
        names << l->text();
    for (const char* name : {"FFmpeg", "Qt 6", "SQLite", "xxHash", "Exiv2", "IBM Plex Mono"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(name))) << name;
    EXPECT_GE(ack->findChildren<QAbstractButton*>(QStringLiteral("licenseText")).size(), 10);

    // Return closes it as DONE does; About stays.
    ack->activateWindow();
    ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == ack; }));
    QTest::keySequence(ack->windowHandle(), QKeySequence(Qt::Key_Return));
    EXPECT_TRUE(spinUntil([&] { return !shownTopLevel(QStringLiteral("qv-acknowledgements")); }));
    // About must still be open for the next step too, since ackLink is a button inside it.
    EXPECT_TRUE(shownTopLevel(QStringLiteral("qv-about")));

    // And Escape, opened again.
    ackLink->click();
    // ack is looked up afresh, because the first Acknowledgements window may not have outlived its
    // closing.
    ASSERT_TRUE(spinUntil([&] {
        ack = shownTopLevel(QStringLiteral("qv-acknowledgements"));
        return ack && ack->windowHandle() && ack->windowHandle()->isExposed();
    }));
    ack->activateWindow();
    ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == ack; }));
    QTest::keySequence(ack->windowHandle(), QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(spinUntil([&] { return !shownTopLevel(QStringLiteral("qv-acknowledgements")); }));
}

} // namespace
