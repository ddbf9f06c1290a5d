/*
 * Builds the deck and its companion windows in the test process, drives them with clicks, keys and
 * mouse events, and reads back their state, size and stored settings. The deck tests share one
 * path: stub services and a DeckState are handed to a DeckWindow, the state or a child widget is
 * changed, and the result is read from the widgets. Children are found by object name and menu
 * entries by their text, so renaming either breaks the tests. Services and state are declared
 * before the deck that uses them and so outlive it. Stored settings go to a file in a temporary
 * folder.
 */
#include "app/base/DeckState.h"
#include "app/shell/GuideText.h"
#include <QStackedWidget>
#include <QAbstractButton>
#include "app/shell/FirstRunIntro.h"
#include "app/settings/SettingsModel.h"
#include "foundation/UserDefaults.h"
#include <QTemporaryDir>
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "look/SpineButton.h"
#include "ui/Windows.h"
#include "look/Brand.h"
#include "ui/WindowShaping.h"
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QPointer>
#include <QVBoxLayout>
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QKeyEvent>
#include <QTimer>
#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

using namespace tolvane;

namespace {
// One object plays all four services, which is why the tests pass the same address four times.
// Nothing reaches the desktop: opened addresses are only recorded, and compose reports success
// without drafting anything.
struct NullServices final : app::UrlOpener, app::MailComposer, app::Updater, app::CrashReporter {
    bool open(const QUrl& url) override { opened << url; return true; }
    bool compose(const QString&, const QString&, const QString&, const QStringList&) override { return true; }
    void checkForUpdates() override {}
    void start() override {}
    void close() override {}
    QString statusText() const override { return "none"; }
    QList<QUrl> opened;
};
// Drops every callback it is given, so work scheduled through it never runs and what a test sees
// can't change with time. The token is non-null, as a real pending one would be.
struct Never final : app::Scheduler {
    Token after(int, std::function<void()>) override { return std::make_shared<int>(0); }
    Token every(int, std::function<void()>) override { return std::make_shared<int>(0); }
};
} // namespace

TEST(ShippedFontsTest, EveryNamedFaceShipsAndIsCachedPerKey) {
    // The count matches the thirteen names listed below. A new face needs both changed, since the
    // loop alone would not notice an extra one.
    EXPECT_EQ(look::registerShippedFonts(), 13);
    for (const char* face : {"Archivo-Thin", "Archivo-Light", "Archivo-Regular", "Archivo-Italic", "Archivo-Medium", "Archivo-SemiBold",
                             "Archivo-Bold", "ArchivoNarrow-Regular", "ArchivoNarrow-Medium", "ArchivoNarrow-SemiBold",
                             "IBMPlexMono-Regular", "IBMPlexMono-Medium", "IBMPlexMono-SemiBold"})
        EXPECT_TRUE(look::faceShipped(face)) << face;
    // The size is always written with one decimal, so 13 becomes "13.0" and a whole size has just
    // one spelling in the cache. The last part keeps the two variants of the flag apart.
    EXPECT_EQ(look::fontCacheKey("Archivo-Regular", 13, false), "Archivo-Regular|13.0|false");
    EXPECT_EQ(look::fontCacheKey("Archivo-Regular", 9.5, true), "Archivo-Regular|9.5|true");
    // QFontInfo describes the font Qt really resolved, not the one asked for, so a silent fallback
    // to a system font would fail here.
    EXPECT_EQ(QFontInfo(look::bundledFont("IBMPlexMono-Regular", 13)).family(), "IBM Plex Mono");
    // Weights without a face of their own fall to the end of the range: ultraLight takes Thin and
    // heavy takes Bold.
    EXPECT_EQ(look::archivoFaceName(look::Weight::ultraLight), "Archivo-Thin");
    EXPECT_EQ(look::archivoFaceName(look::Weight::heavy), "Archivo-Bold");
    // Semibold in the mono family resolves to the Medium face, although a SemiBold face ships as
    // well.
    EXPECT_EQ(look::plexMonoFont(11, look::Weight::semibold), look::bundledFont("IBMPlexMono-Medium", 11));
}

TEST(PaletteTest, ReadableInkAndMix) {
    using namespace tolvane::look;
    // Strong colours are swapped by hue for a fixed readable ink: a hue of 40 degrees gives the
    // yellow, and pure blue at 240 degrees gives the purple.
    EXPECT_EQ(readableInk(QColor::fromHsvF(40 / 360.0f, 1, 1)), Palette::readableYellow());
    EXPECT_EQ(readableInk(QColor(0, 0, 255)), Palette::readablePurple());
    EXPECT_EQ(readableInk(QColor::fromHsvF(0.5f, 0.1f, 0.5f)), QColor::fromHsvF(0.5f, 0.1f, 0.5f)); // near-grey kept
    // Red has no fixed replacement and is softened instead. Its green part rises from 0 to about
    // 0.34, which at full brightness means a saturation near 0.66.
    const QColor red = readableInk(QColor(255, 0, 0));
    EXPECT_NEAR(red.greenF(), 0.34, 0.011); // pure red is desaturated until it reads
    const QColor half = mixColors(Palette::runPink(), Qt::white, 0.5);
    // The pink's green part is 146 of 255, about 0.573. Halfway to white that is (0.573 + 1) / 2,
    // about 0.786, and the tolerance allows for QColor's rounding.
    EXPECT_NEAR(half.greenF(), (146 / 255.0 + 1) / 2, 1e-3);
    // A fraction below zero counts as zero and returns the first colour unchanged.
    EXPECT_EQ(mixColors(Qt::black, Qt::white, -1), QColor(Qt::black));
    // NaN needs its own care, because every ordering comparison with it is false and a plain clamp
    // would let it through.
    EXPECT_EQ(mixColors(Qt::black, Qt::white, std::nan("")), QColor(Qt::black));
}

// Walks one key through its states in order, each step building on the last, so the order of the
// calls matters.
TEST(SpineButtonTest, LooksAndLabelInks) {
    using namespace tolvane::look;
    SpineButton key("go");
    EXPECT_EQ(key.look(), SpineButton::Look::glass);
    EXPECT_EQ(key.labelInk(), QColor(Palette::ink()));
    key.setOn(true);
    EXPECT_EQ(key.look(), SpineButton::Look::fill);
    EXPECT_EQ(key.labelInk(), Palette::slate());
    key.setLedIndicator(true);
    // The key is still on here. The LED indicator changes how "on" is drawn, from a filled body to
    // lit glass.
    EXPECT_EQ(key.look(), SpineButton::Look::litGlass);
    key.setEnabled(false);
    // Disabled wins over both: the key is still on and still has its LED, yet it is drawn as plain
    // glass.
    EXPECT_EQ(key.look(), SpineButton::Look::glass);
    SpineButton clear("clear");
    // On a key that is off, the tint colours the label in place of the usual ink.
    clear.setBodyTint(Palette::ember());
    EXPECT_EQ(clear.labelInk(), Palette::ember());
}

TEST(WindowsTest, EveryWindowBuildsWithItsNameAndTheMenusFollowTheDeck) {
    NullServices s;
    app::DeckState state;
    ui::DeckWindow deck(state, {&s, &s, &s, &s, {}, nullptr, nullptr, {}});
    EXPECT_EQ(deck.objectName(), "deck");
    deck.show();
    auto* bar = qobject_cast<QMenuBar*>(deck.menuHost());
    ASSERT_NE(bar, nullptr);
    QAction* go = nullptr;
    // Top-level entries without a submenu return null from menu() and are skipped. If several
    // entries were called "Go", the last would be the one tested.
    for (QAction* menu : bar->actions())
        if (menu->menu())
            for (QAction* a : menu->menu()->actions())
                if (a->text() == "Go") go = a;
    ASSERT_NE(go, nullptr);
    EXPECT_FALSE(go->isEnabled());
    EXPECT_EQ(go->shortcut(), QKeySequence("Ctrl+G"));
    // No events are processed between the state change and the check, so the menu has to follow
    // DeckState directly.
    state.setHasCard(true);
    EXPECT_TRUE(go->isEnabled());
    // The card is still in, so this shows that a running copy alone is enough to disable Go.
    state.setRunning(true);
    EXPECT_FALSE(go->isEnabled());

    std::unique_ptr<QWidget> about(ui::makeAboutWindow(s, [] {}));
    std::unique_ptr<QWidget> welcome(ui::makeWelcomeWindow(s, s));
    std::unique_ptr<QWidget> ack(ui::makeAcknowledgementsWindow());
    std::unique_ptr<QWidget> guide(ui::makeGuideWindow());
    EXPECT_EQ(about->objectName(), "qv-about");
    EXPECT_EQ(welcome->objectName(), "qv-welcome");
    EXPECT_EQ(ack->objectName(), "qv-acknowledgements");
    EXPECT_EQ(guide->objectName(), "qv-guide");
    for (QWidget* w : {about.get(), welcome.get(), ack.get(), guide.get()}) {
        w->show();
        // grab() paints the widget into a pixmap, so each window's drawing code really runs here.
        EXPECT_FALSE(w->grab().isNull());
    }
    EXPECT_EQ(about->width(), 820);
    EXPECT_EQ(welcome->width(), 720);
    auto* feedback = welcome->findChild<QAbstractButton*>("FEEDBACK");
    ASSERT_NE(feedback, nullptr);
    feedback->click();
    // value(0) gives an empty QUrl when nothing was opened, so a dead button fails the comparison
    // without an index out of range.
    EXPECT_EQ(s.opened.value(0).host(), "tolvane.app");
    EXPECT_TRUE(ui::versionLine().startsWith("Tolvane \u00b7 Version "));
}

// Uses exec()'s result as the answer: 0 keeps working, 1 quits. The same dialog runs three times,
// so it must come back usable after each close.
TEST(WindowsTest, QuitAlertsKeepTheWorkGoingUnlessTheSecondKeyIsPressed) {
    std::unique_ptr<QDialog> copy(ui::makeQuitDuringCopyAlert());
    EXPECT_EQ(copy->objectName(), "qv-quit-copy");
    EXPECT_EQ(copy->findChild<QLabel*>("message")->text(), "A copy is still in progress");
    EXPECT_TRUE(copy->findChild<QLabel*>("informative")->text().startsWith("Quitting stops the copy."));
    ASSERT_NE(copy->findChild<QAbstractButton*>("Keep Copying"), nullptr);
    auto* quit = copy->findChild<QAbstractButton*>("Quit Anyway");
    ASSERT_NE(quit, nullptr);
    // exec() blocks in its own event loop, so the key has to be queued beforehand. The zero timer
    // fires once that loop is running.
    QTimer::singleShot(0, copy.get(), [&] { QKeyEvent k(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier); QCoreApplication::sendEvent(copy.get(), &k); });
    EXPECT_EQ(copy->exec(), 0); // Return keeps copying
    QTimer::singleShot(0, copy.get(), [&] { QKeyEvent k(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier); QCoreApplication::sendEvent(copy.get(), &k); });
    EXPECT_EQ(copy->exec(), 0);
    QTimer::singleShot(0, copy.get(), [&] { quit->click(); });
    EXPECT_EQ(copy->exec(), 1);

    // The argument is the number of cards still being checked, and 1 must give the singular "1
    // card is".
    std::unique_ptr<QDialog> checks(ui::makeQuitDuringClipChecksAlert(1));
    EXPECT_TRUE(checks->findChild<QLabel*>("informative")->text().startsWith("1 card is still being checked"));
    ASSERT_NE(checks->findChild<QAbstractButton*>("Stop and Quit"), nullptr);
}

TEST(WindowsTest, ClosingTheGuardedDeckAsksToQuitInsteadAndSendAReportIsInHelp) {
    NullServices s;
    app::DeckState state;
    int reports = 0;
    ui::DeckWindow deck(state, {&s, &s, &s, &s, [&] { ++reports; }, nullptr, nullptr, {}});
    deck.show();
    int asked = 0;
    QObject::connect(&deck, &ui::DeckWindow::quitRequested, [&] { ++asked; });
    // With the guard on, close() is refused and turned into a quitRequested signal: one close
    // gives one request, and the deck stays visible for the answer.
    deck.setCloseAsksToQuit(true);
    deck.close();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(deck.isVisible());
    QAction* send = nullptr;
    // Only the Help menu is searched, so the entry standing in another menu would not pass.
    for (QAction* menu : qobject_cast<QMenuBar*>(deck.menuHost())->actions())
        if (menu->menu() && menu->text() == "Help")
            for (QAction* a : menu->menu()->actions())
                if (a->text() == "Send a Report\u2026") send = a;
    ASSERT_NE(send, nullptr);
    send->trigger();
    EXPECT_EQ(reports, 1);
    // With the guard off, the same call really closes the deck.
    deck.setCloseAsksToQuit(false);
    deck.close();
    EXPECT_FALSE(deck.isVisible());
}

TEST(WindowsTest, TheIntroStandsOverTheDeckUntilLetsGoThenDissolves) {
    QTemporaryDir tmp;
    UserDefaults d(tmp.filePath("d.json"));
    int answers = 0;
    // The callback both counts the answers and checks their content, so a wrong choice fails at
    // the moment it is given.
    app::FirstRunIntro intro(d, false, [&](bool share, bool sync) {
        ++answers;
        EXPECT_TRUE(share);
        EXPECT_FALSE(sync);
    });
    NullServices s;
    app::DeckState state;
    ui::DeckWindow deck(state, {&s, &s, &s, &s, {}, nullptr, nullptr, {}});
    deck.show();
    deck.showIntro(ui::makeFirstRunIntro(intro, nullptr, true));
    EXPECT_TRUE(deck.introShown());
    auto* shown = deck.findChild<QWidget*>("qv-intro");
    ASSERT_NE(shown, nullptr);
    QStringList texts;
    for (auto* l : shown->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains("ONE QUESTION"));
    // This intro offers no sync choice, which is why the callback expects false for it.
    EXPECT_EQ(shown->findChild<QAbstractButton*>("sync"), nullptr);
    shown->findChild<QAbstractButton*>("share")->click();
    auto* go = shown->findChild<QAbstractButton*>("LET'S GO");
    ASSERT_NE(go, nullptr);
    go->click();
    // The second press comes while the intro is still there, since it leaves only through
    // dissolveIntro. It must not answer again.
    go->click();
    EXPECT_EQ(answers, 1);
    deck.dissolveIntro(0);
    QCoreApplication::processEvents();
    // processEvents() does not carry out deleteLater() requests, so they are sent by name. Without
    // this, an intro waiting to be deleted could still be counted as shown.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(deck.introShown());
}

// Each click is followed directly by a read of the store, with no closing or saving step between
// them.
TEST(WindowsTest, SettingsStoreEachChoiceTheMomentItChanges) {
    QTemporaryDir tmp;
    UserDefaults d(tmp.filePath("d.json"));
    // Set before the window is built, because the window takes its first state from the store.
    // This value must show up as the "split" segment.
    d.set("imageHandling", QStringLiteral("KEEP NAMES SPLIT"));
    d.set("verify.algorithm", QStringLiteral("blake3")); // not one of ours: no segment chosen
    app::OdometerStore odometer(d);
    NullServices s;
    int applied = 0;
    std::unique_ptr<QWidget> w(ui::makeSettingsWindow(d, odometer, s, [&] { ++applied; }));
    EXPECT_EQ(w->objectName(), "qf-settings");
    EXPECT_EQ(w->width(), 900);
    auto* clean = w->findChild<QAbstractButton*>("clean");
    ASSERT_NE(clean, nullptr);
    EXPECT_TRUE(clean->isChecked()); // on by default
    clean->click();
    // The stored value is the reverse of the switch: turning "clean" off stores true for keeping
    // the XML beside the clips.
    EXPECT_EQ(d.boolValue("pref.xmlBesideClips"), true);
    EXPECT_TRUE(w->findChild<QWidget*>("raw")->findChild<QAbstractButton*>("split")->isChecked());
    // The segment is looked up inside its own row, so a button of the same name elsewhere in the
    // window can't be hit by mistake.
    w->findChild<QWidget*>("raw")->findChild<QAbstractButton*>("together")->click();
    EXPECT_EQ(d.string("imageHandling"), "TOGETHER");
    // With an unknown algorithm stored, no segment may look chosen, as that would show a setting
    // that isn't in force. Pressing md5 then replaces the unknown value.
    for (auto* b : w->findChild<QWidget*>("verify")->findChildren<QAbstractButton*>())
        EXPECT_FALSE(b->isChecked());
    w->findChild<QWidget*>("verify")->findChild<QAbstractButton*>("md5")->click();
    EXPECT_EQ(d.string("verify.algorithm"), "md5");
    w->findChild<QAbstractButton*>("crash")->click();
    EXPECT_EQ(d.boolValue("shareCrashReports"), true);
    // Four choices have been made by now (clean, together, md5 and crash), yet the callback ran
    // once: not every change calls it.
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(w->findChild<QAbstractButton*>("chime")->isChecked());
    EXPECT_FALSE(w->findChild<QAbstractButton*>("sync")->isEnabled());
    EXPECT_EQ(w->findChild<QLabel*>("milestone"), nullptr);
}

TEST(WindowsTest, GuideDrawsTheShippedPages) {
    const auto& pages = app::guidePages();
    // The count is asserted first because the tabs and page indexes below depend on it.
    ASSERT_EQ(pages.size(), 4);
    for (const auto& page : pages) EXPECT_FALSE(page.blocks.isEmpty()) << page.file.toStdString();
    std::unique_ptr<QWidget> guide(ui::makeGuideWindow());
    guide->show();
    EXPECT_EQ(guide->width(), 980);
    auto* stack = guide->findChild<QStackedWidget*>("guidePages");
    auto* quick = guide->findChild<QAbstractButton*>("guideTab0");
    auto* naming = guide->findChild<QAbstractButton*>("guideTab1");
    ASSERT_TRUE(stack && quick && naming);
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_TRUE(quick->isChecked());
    // One click has to move the stack and both tab marks together, so that exactly the page on
    // show is marked.
    naming->click();
    EXPECT_EQ(stack->currentIndex(), 1);
    EXPECT_TRUE(naming->isChecked());
    EXPECT_FALSE(quick->isChecked());
    // The page's own title and its upper-cased headings are on screen.
    bool title = false, heading = false;
    // Only the current page is searched, so the same words on a hidden page can't satisfy the
    // check.
    for (QLabel* l : stack->currentWidget()->findChildren<QLabel*>()) {
        title = title || l->text() == "Naming";
        heading = heading || l->text() == "CARD NUMBERS";
    }
    EXPECT_TRUE(title);
    EXPECT_TRUE(heading);
}

TEST(WindowsTest, BrandPiecesAndFanfare) {
    // The brand line keeps its whole text on one line, at full size, in a narrow holder.
    QWidget holder;
    holder.setFixedWidth(120);
    auto* line = new look::BrandNameLine(&holder);
    auto* lay = new QVBoxLayout(&holder);
    lay->addWidget(line);
    holder.show();
    EXPECT_GE(line->width(), line->sizeHint().width());
    EXPECT_FALSE(line->wordWrap());
    EXPECT_EQ(line->text(), "TOLVANE MEDIA VERIFICATION SYSTEM");

    look::MakerPlate plate;
    EXPECT_EQ(plate.toolTip(), "Tolvane MK IV \u2014 the deck's design generation");
    // The plate is neither shown nor put in a layout, so it must take its hinted size by itself
    // when it is built.
    EXPECT_EQ(plate.size(), plate.sizeHint());

    // The deck's top line and the fanfare let clicks through to the deck.
    app::DeckState state;
    NullServices q;
    ui::DeckWindow deck(state, {&q, &q, &q, &q, {}, nullptr, nullptr, {}});
    deck.show();
    auto* top = deck.findChild<QWidget*>("topNameLine");
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->testAttribute(Qt::WA_TransparentForMouseEvents));
    Never never;
    // A QPointer turns null if the overlay is deleted elsewhere, so the test never touches a dead
    // widget. The scheduler that never fires keeps timed steps from ending the fanfare before it
    // is grabbed.
    QPointer<QWidget> overlay = deck.celebrate(100, never, true);
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(overlay->grab().isNull());
}

TEST(WindowsTest, ClickOutsideATextFieldEndsEditing) {
    app::DeckState state;
    NullServices q;
    ui::DeckWindow deck(state, {&q, &q, &q, &q, {}, nullptr, nullptr, {}});
    deck.show();
    // The global lookup has to return this very deck, the one whose clicks are tested below.
    EXPECT_EQ(ui::deckWindow().data(), &deck);
    auto* field = new QLineEdit(&deck);
    auto* other = new QLineEdit(&deck);
    auto* button = new QPushButton(QStringLiteral("x"), &deck);
    int clicked = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicked; });
    // Children added to a parent that is already visible stay hidden until shown, and a hidden
    // field can't take the focus.
    field->show();
    other->show();
    button->show();
    // hasFocus() is true only within the active window, so the deck is made active before any
    // field is given the focus.
    QApplication::setActiveWindow(&deck);
    // Sends a full left click at the same spot in local and global coordinates. The release
    // reports no button held, as a real one does, so the push button sees a complete click.
    auto press = [](QWidget* w) {
        QMouseEvent down(QEvent::MouseButtonPress, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &down);
        QApplication::sendEvent(w, &up);
    };
    // Pressing another text field still leaves a text field with the focus, while a press on a
    // button or on the bare deck must end the editing.
    struct Case {
        QWidget* target;
        bool editingAfter;
    } cases[] = {{other, true}, {button, false}, {&deck, false}};
    for (const auto& c : cases) {
        // Each case starts from a focused field, since the case before may have taken the focus
        // away.
        field->setFocus();
        if (!field->hasFocus()) GTEST_SKIP() << "this platform gives no keyboard focus offscreen";
        press(c.target);
        // focusWidget() may be null once editing has ended, and that has to count as "not
        // editing".
        EXPECT_EQ(ui::isTextWidget(QApplication::focusWidget()), c.editingAfter) << c.target->metaObject()->className();
    }
    EXPECT_EQ(clicked, 1); // the click that ended editing still reached the button
}

#include "ui/ArcPanel.h"

TEST(WindowsTest, DeckSizesMoveTheRealWindows) {
    NullServices s;
    app::DeckState state;
    QTemporaryDir tmp;
    UserDefaults defaults(tmp.filePath("d.json"));
    ui::DeckWindow deck(state, {&s, &s, &s, &s, {}, &defaults, nullptr, {}});
    // This size is the reference for the last part of the test: after mini and arc, the full deck
    // must return to exactly 1180 by 720.
    deck.resize(1180, 720);
    deck.show();
    QApplication::processEvents();
    deck.sizer().setSize(app::DeckSizer::Size::mini);
    EXPECT_LT(deck.height(), 300);
    defaults.set("deckKeepOnTop", true); // the settings switch lifts the mini deck at once
    QApplication::processEvents();
    EXPECT_TRUE(deck.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Arc is a window of its own, so the deck itself is hidden while the panel stands in for it.
    // The panel has to stay on top too.
    deck.sizer().setSize(app::DeckSizer::Size::arc);
    ASSERT_NE(deck.arcPanel(), nullptr);
    EXPECT_TRUE(deck.arcPanel()->isVisible());
    EXPECT_TRUE(deck.arcPanel()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(deck.isVisible());
    deck.sizer().step(); // the minimise step from arc brings the full deck back
    EXPECT_TRUE(deck.isVisible());
    EXPECT_FALSE(deck.arcPanel()->isVisible());
    EXPECT_FALSE(deck.windowFlags().testFlag(Qt::WindowStaysOnTopHint)); // the full deck is never lifted
    EXPECT_EQ(deck.size(), QSize(1180, 720));
    // Minimising the deck steps to mini instead of iconifying it.
    deck.setWindowState(Qt::WindowMinimized);
    // Events run before the checks, so the step to mini may happen in response to the window's
    // state change and not inside the call itself.
    QApplication::processEvents();
    EXPECT_EQ(deck.sizer().size(), app::DeckSizer::Size::mini);
    EXPECT_FALSE(deck.windowState() & Qt::WindowMinimized);
}

#include "app/sync/MemoraNotes.h"
#include <QElapsedTimer>

TEST(WindowsTest, CardHistoryNotesStandFourSecondsThenTheReadyLineReturns) {
    NullServices s;
    app::DeckState state;
    ui::DeckWindow deck(state, {&s, &s, &s, &s, {}, nullptr, nullptr, {}});
    // Taken before any note is posted, so that the end of the test can compare with the true
    // resting text.
    const QString ready = deck.notice();
    // The note goes to the shared object, not to the deck, so this shows that the deck listens to
    // it from the moment it is built.
    app::MemoraNotes::shared().post(QStringLiteral("CARD HISTORY DAMAGED \u2014 KEPT, STARTING FRESH"));
    EXPECT_EQ(deck.notice(), QStringLiteral("CARD HISTORY DAMAGED \u2014 KEPT, STARTING FRESH"));
    // Replaces the standing note with a very brief one, so the test need not wait out the four
    // seconds. Afterwards the ready line must return, not the note that was replaced.
    deck.showTimedNotice(QStringLiteral("short"), 1);
    QElapsedTimer t;
    t.start();
    // The loop ends as soon as the ready line is back and gives up after 2000 ms, so a notice that
    // never clears fails the check instead of hanging the test.
    while (deck.notice() != ready && t.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(deck.notice(), ready);
}

TEST(WindowsTest, TheDeckMovesByItsBareGlassAfterFourPoints) {
    NullServices s;
    app::DeckState state;
    ui::DeckWindow deck(state, {&s, &s, &s, &s, {}, nullptr, nullptr, {}});
    deck.resize(1180, 720);
    deck.move(100, 100);
    deck.show();
    QApplication::processEvents();
    // Read after the window is shown and events have run, because the platform may place it
    // somewhere other than the position asked for.
    const QPoint start = deck.pos();
    // A press on the header's glass panel, which no control claims, falls through to the deck glass.
    QWidget* notice = deck.findChild<QLabel*>(QStringLiteral("notice"));
    ASSERT_NE(notice, nullptr);
    // The events go to the panel around the notice label. Qt passes a mouse event that a widget
    // ignores on to its parent, and that is how it reaches the deck.
    QWidget* label = notice->parentWidget();
    auto send = [&](QEvent::Type type, QPointF global, Qt::MouseButtons buttons) {
        // The local point is worked out anew for each event, because the panel moves with the deck
        // while the global point follows the mouse.
        QMouseEvent e(type, label->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(label, &e);
    };
    const QPointF g = label->mapToGlobal(QPointF(5, 5));
    send(QEvent::MouseButtonPress, g, Qt::LeftButton);
    send(QEvent::MouseMove, g + QPointF(3, 0), Qt::LeftButton);
    EXPECT_EQ(deck.pos(), start); // under 4 points: nothing moves
    // At 5 points the drag begins, and this point becomes its origin. The next move, to (45, 30),
    // therefore shifts the deck by 45 - 5 = 40 across and 30 down, so it doesn't jump by the
    // distance used to start the drag.
    send(QEvent::MouseMove, g + QPointF(5, 0), Qt::LeftButton);
    send(QEvent::MouseMove, g + QPointF(45, 30), Qt::LeftButton);
    EXPECT_EQ(deck.pos(), start + QPoint(40, 30));
    send(QEvent::MouseButtonRelease, g + QPointF(45, 30), Qt::NoButton);
}
