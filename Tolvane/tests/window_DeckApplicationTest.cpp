// The whole application on a real display: the program's own composition on
// a support folder and settings of its own, a generated card folder and two
// destination folders seated through the window (drops on the well and the
// lanes), GO pressed by a click on the knob, the real engine run to its
// verdict, and pictures before, during and after the run.
#include "WindowTestSupport.h"
#include "LoopDrive.h"
#include "app/base/DeckState.h"
#include "app/intake/IntakeWiring.h"
#include "devices/CardWatcher.h"
#include "app/compose/DeckRoot.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "papers/RunVerdictWords.h"
#include "ui/DeckApplication.h"
#include "ui/LaneView.h"
#include "look/SpineButton.h"
#include "ui/MainDeck.h"
#include "ui/PreviewWindow.h"
#include "ui/WellView.h"
#include "ui/instruments/GoKnobFace.h"
#include "app/deck/KnobController.h"
#include "ui/Windows.h"
#include "app/shell/QuitGuard.h"
#include "foundation/TPLog.h"
#include "proofs/PendingPaper.h"

#include <iostream>
#include <sys/mount.h>
#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWindow>

#include <set>
#include <atomic>
#include <thread>

#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::windowtest;

namespace {

// Where the support folder, settings and the machine's runtime folder live
// for this program; made before the application starts.
QTemporaryDir* home = nullptr;
bool haveDisplay = false;

// Every regular file below a folder, by its path below it.
std::map<QString, QByteArray> filesBelow(const QString& root)
{
    std::map<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            out[QDir(root).relativeFilePath(path)] = f.readAll();
    }
    return out;
}

TEST(WholeApplication, ACardFolderSeatedOnTwoFoldersIsCopiedToItsVerdictFromTheWindow)
{
    if (!haveDisplay)
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";

    const QString root = home->path();
    SupportFolder::setPath(root + QStringLiteral("/data/Tolvane"));
    UserDefaults defaults(root + QStringLiteral("/config/defaults.json"));
    defaults.set(QStringLiteral("hasSeenWelcome"), true);

    // A small card: clips and stills under DCIM, each with its own bytes.
    const QString card = root + QStringLiteral("/cards/A001");
    QDir().mkpath(card + QStringLiteral("/DCIM/100TOLV"));
    QDir().mkpath(card + QStringLiteral("/PRIVATE/M4ROOT/CLIP"));
    std::map<QString, QByteArray> cardFiles;
    QRandomGenerator random(20261213);
    for (int i = 1; i <= 20; ++i) {
        const QString rel = i <= 12 ? QStringLiteral("DCIM/100TOLV/TOLV%1.JPG").arg(i, 4, 10, QLatin1Char('0'))
                                    : QStringLiteral("PRIVATE/M4ROOT/CLIP/C%1.MP4").arg(i, 4, 10, QLatin1Char('0'));
        QByteArray bytes(2048 + 997 * i, Qt::Uninitialized);
        for (char& b : bytes)
            b = char(random.bounded(256));
        QFile f(card + u'/' + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        cardFiles[rel] = bytes;
    }
    const QString d1 = root + QStringLiteral("/drives/SHUTTLE A");
    const QString d2 = root + QStringLiteral("/drives/SHUTTLE B");
    QDir().mkpath(d1);
    QDir().mkpath(d2);

    ui::DeckApplication::Options options = deckOptions(defaults, root);
    options.driveLimits = quickDriveLimits();
    ui::DeckApplication application(options);
    application.start();
    ui::DeckWindow& window = application.window();
    ASSERT_TRUE(shownOnScreen(window));
    RootView& deck = application.root().deck;

    // Seat through the window: the card folder on the well, a folder on each of two lanes.
    ASSERT_TRUE(seatCard(application, card));
    std::printf("[app] card on the deck: %s · %zu clips · %lld stills\n", qPrintable(deck.card->name), deck.card->clips.size(),
                (long long)deck.card->imageCount);
    drop(application.panels().lane(1), d1);
    drop(application.panels().lane(2), d2);
    ASSERT_TRUE(spinUntil([&] {
        return deck.copies[0] && deck.copies[1] && deck.copies[0]->verdict && deck.copies[1]->verdict
            && !deck.copies[0]->speedTesting && !deck.copies[1]->speedTesting;
    }, 30));
    ASSERT_TRUE(spinUntil([&] { return deck.go.state() == GoState::armed; }, 5));
    spinUntil([] { return false; }, 1); // the lanes settle
    ASSERT_TRUE(window.grab().save(sheet(QStringLiteral("app-before.png"))));

    // GO: a click on the knob itself. The picture "during" is taken the
    // first time the run has moved.
    auto* knob = window.findChild<ui::GoKnobFace*>(QStringLiteral("goKnob"));
    ASSERT_TRUE(knob);
    bool during = false;
    deck.go.observe([&] {
        if (!during && deck.go.state() == GoState::running && deck.go.fraction() > 0.05) {
            during = true;
            application.panels().refresh();
            window.grab().save(sheet(QStringLiteral("app-during.png")));
        }
    });
    click(knob);
    ASSERT_TRUE(spinUntil([&] { return deck.go.state() == GoState::running || deck.go.state() == GoState::done; }, 10))
        << "the knob did not start: " << qPrintable(deck.go.phaseWord());
    ASSERT_TRUE(spinUntil([&] { return deck.go.state() == GoState::done || deck.go.state() == GoState::error; }, 60));
    // Papers are filed on workers; a machine busy with other builds can take
    // minutes, and only their never coming is a fault.
    ASSERT_TRUE(spinUntil([&] { return deck.run.papersFiled.get(); }, 180));
    spinUntil([] { return false; }, 1);
    application.panels().refresh();
    if (!during)
        window.grab().save(sheet(QStringLiteral("app-during.png")));
    ASSERT_TRUE(window.grab().save(sheet(QStringLiteral("app-after.png"))));

    // The verdict, in the deck's words. A folder on this computer stands for
    // the card: every copy verified, and since a folder is not a camera card
    // that can be formatted, the verdict is "COPY VERIFIED".
    ASSERT_EQ(deck.go.state(), GoState::done);
    ASSERT_TRUE(deck.run.verdict.get());
    EXPECT_FALSE(deck.card && deck.card->isCameraMedia);
    EXPECT_EQ(*deck.run.verdict.get(), RunVerdict::verifiedCopy);
    const QString headline = RunVerdictWords::headline(*deck.run.verdict.get(), 2);
    std::printf("[app] knob %s · mark %s · %s · verdict \"%s\"\n", qPrintable(knob->face().label),
                knob->face().verdictMark == VerdictMark::proof ? "proof" : "not proof",
                qPrintable(deck.go.phaseWord()), qPrintable(headline));
    EXPECT_EQ(knob->face().state, GoState::done);
    EXPECT_EQ(knob->face().verdictMark, VerdictMark::proof);
    EXPECT_EQ(deck.go.phaseWord(), QStringLiteral("COMPLETE"));
    EXPECT_EQ(headline, QStringLiteral("COPY VERIFIED"));

    // Every file of the card, byte for byte, on both drives (under its
    // delivered name), and the papers beside them.
    for (const QString& drive : {d1, d2}) {
        SCOPED_TRACE(qPrintable(drive));
        const auto delivered = filesBelow(drive);
        if (std::getenv("TOLVANE_SHOW_TREE"))
            for (const auto& e : delivered)
                std::printf("[app]   %s\n", qPrintable(e.first));
        std::multiset<QByteArray> landed;
        for (const auto& [rel, bytes] : delivered)
            landed.insert(bytes);
        for (const auto& [rel, bytes] : cardFiles) {
            const auto it = landed.find(bytes);
            ASSERT_NE(it, landed.end()) << qPrintable(rel) << " is not on the drive";
            landed.erase(it);
        }
        auto has = [&delivered](const QString& part, const QString& suffix) {
            return std::any_of(delivered.begin(), delivered.end(), [&](const auto& e) {
                return e.first.contains(part) && e.first.endsWith(suffix);
            });
        };
        EXPECT_TRUE(has(QStringLiteral("Reports/TP-"), QStringLiteral(" Receipt.txt")));
        EXPECT_TRUE(has(QStringLiteral("Reports/TP-"), QStringLiteral(".pdf")));
        std::printf("[app] %s holds the card's %zu files and %zu papers\n", qPrintable(QDir(drive).dirName()),
                    cardFiles.size(), delivered.size() - cardFiles.size());
    }
    EXPECT_EQ(deck.run.receiptURLs.get().size(), 2u);
    for (const QString& receipt : deck.run.receiptURLs.get())
        EXPECT_TRUE(QFile::exists(receipt)) << qPrintable(receipt);
    for (const QString& mhl : deck.run.mhlURLs.get())
        EXPECT_TRUE(QFile::exists(mhl)) << qPrintable(mhl);

    // The menus' commands (and their keys) reach the deck: Clear Copy 2,
    // Ctrl+Alt+2, empties the second lane and leaves the first.
    QAction* clearCopy2 = nullptr;
    for (QAction* a : window.findChildren<QAction*>())
        if (a->text() == QStringLiteral("Clear Copy 2"))
            clearCopy2 = a;
    ASSERT_TRUE(clearCopy2);
    EXPECT_EQ(clearCopy2->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+2")));
    clearCopy2->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(deck.copies[0].has_value());
    EXPECT_FALSE(deck.copies[1].has_value());
    EXPECT_FALSE(application.panels().lane(2)->inputs().drive.has_value());
}


// ---- shared by the cases below ------------------------------------------------

QString makeFolderCard(const QString& at, int files, qint64 bytes)
{
    QDir().mkpath(at + QStringLiteral("/PRIVATE/M4ROOT/CLIP"));
    QRandomGenerator random(quint32(files * 31 + bytes));
    for (int i = 1; i <= files; ++i) {
        QFile f(at + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C%1.MP4").arg(i, 4, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 left = bytes; left > 0; left -= block.size()) {
            for (char& b : block)
                b = char(random.bounded(256));
            f.write(block.constData(), std::min<qint64>(left, block.size()));
        }
    }
    return at;
}

QStringList leftovers(const QString& drive)
{
    QStringList out;
    QDirIterator it(drive, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral(".tolv")))
            out << path;
    }
    return out;
}

QStringList journalLines(const QString& part)
{
    TPLog::drain();
    QStringList out;
    QFile journal(SupportFolder::fileInside(QStringLiteral("run-journal.log")));
    if (journal.open(QIODevice::ReadOnly))
        for (const QByteArray& line : journal.readAll().split('\n'))
            if (QString::fromUtf8(line).contains(part))
                out << QString::fromUtf8(line);
    return out;
}

// The application on a support folder, settings and owed folder of a case's own.
struct CaseApp : DeckOnDisplay {
    explicit CaseApp(const QString& name, const std::function<void(ui::DeckApplication::Options&)>& adjust = {})
        : DeckOnDisplay(home->path() + QStringLiteral("/") + name)
    {
        options.driveLimits = quickDriveLimits();
        options.terminate = [this] { ++terminated; };
        if (adjust)
            adjust(options);
        start();
    }
    // The application goes before the count its terminate hand writes to.
    ~CaseApp() { app.reset(); }

    int terminated = 0;
};

QDialog* openAlert(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == name && d->isVisible())
            return d;
    return nullptr;
}

int openAlerts(const QString& name)
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == name && d->isVisible())
            ++n;
    return n;
}

TEST(WholeApplication, QuitAnywayDuringARunStopsItWithOneAlertAndLeavesNoTemporary)
{
    if (!haveDisplay)
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";
    CaseApp a(QStringLiteral("quit"));
    ASSERT_TRUE(a.shown());
    const QString card = makeFolderCard(a.base + QStringLiteral("/cards/A001"), 6, 48 << 20);
    const QString d1 = a.base + QStringLiteral("/drives/SHUTTLE A");
    const QString d2 = a.base + QStringLiteral("/drives/SHUTTLE B");
    QDir().mkpath(d1);
    QDir().mkpath(d2);
    ASSERT_TRUE(a.seat(card, {d1, d2}));
    click(a.app->window().findChild<ui::GoKnobFace*>(QStringLiteral("goKnob")));
    ASSERT_TRUE(spinUntil([&] { return a.deck().go.state() == GoState::running && a.deck().go.fraction() > 0.01; }, 20));

    // The quit's alert is answered as a person would: a second request
    // arrives while it is up (a signal), then "Quit Anyway" is pressed.
    int alertsSeen = 0;
    QuitGuard::Answer second = QuitGuard::Answer::now;
    QTimer answer;
    answer.setInterval(50);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QDialog* alert = openAlert(QStringLiteral("qv-quit-copy"));
        if (!alert)
            return;
        answer.stop();
        alertsSeen = openAlerts(QStringLiteral("qv-quit-copy"));
        alert->grab().save(sheet(QStringLiteral("quit-during-copy.png")));
        second = a.app->requestQuit();
        alertsSeen = std::max(alertsSeen, openAlerts(QStringLiteral("qv-quit-copy")));
        click(alert->findChild<QAbstractButton*>(QStringLiteral("Quit Anyway")));
    });
    answer.start();
    EXPECT_EQ(a.app->requestQuit(), QuitGuard::Answer::later);
    EXPECT_EQ(alertsSeen, 1);
    EXPECT_EQ(second, QuitGuard::Answer::cancel);
    ASSERT_TRUE(spinUntil([&] { return a.terminated > 0; }, 30)) << "the stop never landed";
    EXPECT_EQ(a.terminated, 1);
    EXPECT_FALSE(a.deck().run.verdict.get().has_value()) << "the copy ran to its end";
    EXPECT_EQ(journalLines(QStringLiteral("QUIT during a copy")).size(), 1);
    a.app->finish();
    for (const QString& drive : {d1, d2})
        EXPECT_TRUE(leftovers(drive).isEmpty()) << qPrintable(leftovers(drive).join(u' '));
}

// Nobody answers the quit question while the run it asks about ends: the
// question goes with the run, and nothing quits or is stopped.
TEST(WholeApplication, TheQuitQuestionClosesWhenItsRunEnds)
{
    if (!haveDisplay)
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";
    CaseApp a(QStringLiteral("quit-lapses"));
    ASSERT_TRUE(a.shown());
    const QString card = makeFolderCard(a.base + QStringLiteral("/cards/A001"), 6, 16 << 20);
    const QString drive = a.base + QStringLiteral("/drives/SHUTTLE");
    QDir().mkpath(drive);
    ASSERT_TRUE(a.seat(card, {drive}));
    click(a.app->window().findChild<ui::GoKnobFace*>(QStringLiteral("goKnob")));
    ASSERT_TRUE(spinUntil([&] { return a.deck().go.state() == GoState::running && a.deck().go.fraction() > 0.01; }, 20));

    bool seen = false, keptByHand = false;
    QTimer look;
    look.setInterval(50);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (QDialog* alert = openAlert(QStringLiteral("qv-quit-copy")); alert && !seen) {
            seen = true;
            alert->grab().save(sheet(QStringLiteral("quit-question.png")));
        }
    });
    look.start();
    // Should the question outstay its run, the test answers it after a minute.
    QTimer::singleShot(60000, [&] {
        if (QDialog* alert = openAlert(QStringLiteral("qv-quit-copy"))) {
            keptByHand = true;
            click(alert->findChild<QAbstractButton*>(QStringLiteral("Keep Copying")));
        }
    });
    EXPECT_EQ(a.app->requestQuit(), QuitGuard::Answer::cancel);
    look.stop();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(keptByHand) << "the question stayed open after its run";
    EXPECT_NE(a.deck().go.state(), GoState::running);
    EXPECT_TRUE(a.deck().run.verdict.get().has_value()) << "the run was stopped";
    EXPECT_EQ(openAlerts(QStringLiteral("qv-quit-copy")), 0);
    EXPECT_EQ(a.terminated, 0);
    EXPECT_TRUE(journalLines(QStringLiteral("QUIT during a copy")).isEmpty());
    a.app->finish();
}

// A key pressed on whatever holds the keyboard now.
void key(int code)
{
    QWidget* to = QApplication::focusWidget();
    ASSERT_TRUE(to) << "nothing holds the keyboard";
    QKeyEvent down(QEvent::KeyPress, code, Qt::NoModifier);
    QApplication::sendEvent(to, &down);
    QKeyEvent up(QEvent::KeyRelease, code, Qt::NoModifier);
    QApplication::sendEvent(to, &up);
}

void mouseAt(QWidget* w, QPointF at, QEvent::Type type)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

QWidget* shownTop(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

bool exposed(QWidget* w)
{
    return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
}

TEST(WholeApplication, TheWellPreviewsItsRowsAndTheTypeAndRoleKeysOpenTheirLists)
{
    if (!haveDisplay)
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";
    CaseApp a(QStringLiteral("places"));
    ASSERT_TRUE(a.shown());
    a.app->window().activateWindow();
    ASSERT_TRUE(spinUntil([&] { return a.app->window().isActiveWindow(); }, 5));
    // On the empty deck, CARD TYPE: its list stands over the key; a click on a
    // kind takes it and closes the list.
    QWidget* typeKey = a.app->panels().key(QStringLiteral("CARD TYPE"));
    click(typeKey);
    QWidget* types = shownTop(QStringLiteral("cardTypePicker"));
    ASSERT_TRUE(types) << "the CARD TYPE key opens the card type list";
    ASSERT_TRUE(spinUntil([&] { return exposed(types); }, 5));
    EXPECT_LE(types->geometry().bottom(), typeKey->mapToGlobal(QPoint(0, 0)).y());
    spinUntil([] { return false; }, 1);
    EXPECT_TRUE(types->grab().save(sheet(QStringLiteral("card-type-picker.png"))));
    QAbstractButton* drone = nullptr;
    for (auto* b : types->findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("DRONE"))
            drone = b;
    ASSERT_TRUE(drone);
    click(drone);
    ASSERT_TRUE(spinUntil([&] { return !shownTop(QStringLiteral("cardTypePicker")); }, 5));
    a.app->panels().refresh();
    EXPECT_EQ(a.app->panels().key(QStringLiteral("CARD TYPE"))->text(), QStringLiteral("DRONE"));

    // ROLE: the words of the shown kind; Escape dismisses the list.
    click(a.app->panels().key(QStringLiteral("ROLE")));
    QWidget* roles = shownTop(QStringLiteral("rolePicker"));
    ASSERT_TRUE(roles) << "the ROLE key opens the role-word list";
    ASSERT_TRUE(spinUntil([&] { return exposed(roles); }, 5));
    spinUntil([] { return false; }, 1);
    EXPECT_TRUE(roles->grab().save(sheet(QStringLiteral("role-picker.png"))));
    if (QScreen* screen = roles->screen())
        screen->grabWindow(0).save(sheet(QStringLiteral("role-picker-on-deck.png")));
    EXPECT_TRUE(roles->findChild<QLineEdit*>()) << "a field for a word of one's own";
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(roles, &escape);
    EXPECT_TRUE(spinUntil([&] { return !shownTop(QStringLiteral("rolePicker")); }, 5));

    // Three stills, each a picture of its own.
    const QString card = a.base + QStringLiteral("/cards/B001");
    QDir().mkpath(card + QStringLiteral("/DCIM/100TOLV"));
    for (int i = 1; i <= 3; ++i) {
        QImage picture(1200, 800, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, QColor::fromHsv((i * 100 + x / 8) % 360, 160, 80 + y * 150 / 800).rgb());
        ASSERT_TRUE(picture.save(card + QStringLiteral("/DCIM/100TOLV/TOLV%1.JPG").arg(i, 4, 10, QLatin1Char('0'))));
    }
    drop(a.app->panels().well(), card);
    ASSERT_TRUE(spinUntil([&] { return a.deck().card.has_value() && !a.app->intake().card().scanning; }, 30));
    ui::WellView* well = a.app->panels().well();
    ASSERT_TRUE(spinUntil([&] { return well->listing().rows.size() == 3; }, 5));

    // A click on the first row gives the list the keyboard; Space opens the preview.
    const QPointF firstRow(140, 48);
    mouseAt(well, firstRow, QEvent::MouseButtonPress);
    mouseAt(well, firstRow, QEvent::MouseButtonRelease);
    EXPECT_EQ(QApplication::focusWidget(), well);
    key(Qt::Key_Space);
    QWidget* preview = shownTop(QStringLiteral("preview"));
    ASSERT_TRUE(preview) << "Space on a selected row opens the preview window";
    ASSERT_TRUE(spinUntil([&] { return exposed(preview); }, 5));
    auto* window = well->previewWindow();
    ASSERT_EQ(window, preview);
    EXPECT_EQ(window->shownFile(), *well->listing().rows[0].clip.sourceURL);
    spinUntil([] { return false; }, 1);
    EXPECT_TRUE(preview->grab().save(sheet(QStringLiteral("well-preview.png"))));
    // The down arrow in the window: the next row, in the well and in the window.
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == preview; }, 5));
    key(Qt::Key_Down);
    EXPECT_EQ(window->shownFile(), *well->listing().rows[1].clip.sourceURL);
    EXPECT_TRUE(well->selection().selected().contains(well->listing().rows[1].clip.id));
    key(Qt::Key_Escape);
    EXPECT_FALSE(preview->isVisible());
    // Back on the deck (a click there gives it the keyboard under a window manager).
    a.app->window().activateWindow();
    ASSERT_TRUE(spinUntil([&] { return a.app->window().isActiveWindow(); }, 5));
    // A double-click on a row opens it on that row.
    const QPointF thirdRow(140, 48 + 2 * ui::WellView::rowHeight);
    mouseAt(well, thirdRow, QEvent::MouseButtonPress);
    mouseAt(well, thirdRow, QEvent::MouseButtonRelease);
    mouseAt(well, thirdRow, QEvent::MouseButtonDblClick);
    mouseAt(well, thirdRow, QEvent::MouseButtonRelease);
    ASSERT_TRUE(preview->isVisible()) << "a double-click on a row opens the preview";
    EXPECT_EQ(window->shownFile(), *well->listing().rows[2].clip.sourceURL);
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == preview; }, 5));
    key(Qt::Key_Space);
    EXPECT_FALSE(preview->isVisible());

}

TEST(WholeApplication, AFolderOfMoreThan5000FilesDroppedOnTheWellIsHeldByTheWholeDriveAlert)
{
    if (!haveDisplay)
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";
    CaseApp a(QStringLiteral("whole"));
    ASSERT_TRUE(a.shown());
    const QString big = a.base + QStringLiteral("/backup");
    QDir().mkpath(big + QStringLiteral("/DCIM/100MEDIA"));
    for (int i = 0; i < 5001; ++i) {
        QFile f(big + QStringLiteral("/DCIM/100MEDIA/F%1.DAT").arg(i, 5, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x", 1);
    }
    drop(a.app->panels().well(), big);
    ASSERT_TRUE(spinUntil([&] { return openAlert(QStringLiteral("qv-whole-drive")) != nullptr; }, 30));
    QDialog* alert = openAlert(QStringLiteral("qv-whole-drive"));
    auto* words = alert->findChild<QLabel*>(QStringLiteral("informative"));
    ASSERT_TRUE(words);
    // The walk was stopped at the count, before the whole drive was read.
    EXPECT_TRUE(words->text().startsWith(QStringLiteral("More than 5,000 files"))) << qPrintable(words->text());
    alert->grab().save(sheet(QStringLiteral("whole-drive-alert.png")));
    click(alert->findChild<QAbstractButton*>(QStringLiteral("Cancel")));
    ASSERT_TRUE(spinUntil([&] { return openAlert(QStringLiteral("qv-whole-drive")) == nullptr; }, 5));
    EXPECT_FALSE(a.deck().card.has_value());
}

// A real drive mounted where no desktop mounts drives, pulled as the run
// reaches its verdict and mounted again.
using testdrives::LoopDrive;

TEST(WholeApplication, ADriveReturnedAfterAMissedFinishReceivesItsPapersWithinSecondsOfMounting)
{
    if (!haveDisplay)
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    CaseApp a(QStringLiteral("owed"));
    ASSERT_TRUE(a.shown());
    LoopDrive vault(a.base + QStringLiteral("/mnt-elsewhere/VAULT"));
    if (!vault.ok)
        GTEST_SKIP() << "no loop device here";
    const QString card = makeFolderCard(a.base + QStringLiteral("/cards/A001"), 3, 1 << 20);
    const QString shuttle = a.base + QStringLiteral("/drives/SHUTTLE");
    QDir().mkpath(shuttle);
    ASSERT_TRUE(a.seat(card, {shuttle, vault.mountPoint}));

    bool pulled = false;
    a.deck().run.verdict.observe([&] {
        if (!pulled && a.deck().run.verdict.get())
            pulled = vault.pull();
    });
    click(a.app->window().findChild<ui::GoKnobFace*>(QStringLiteral("goKnob")));
    // The papers' pictures and media facts are made below the deck's
    // priority: on a machine busy with other work they wait for what it
    // leaves, as in the whole-application run. Only their never coming is a
    // fault.
    ASSERT_TRUE(spinUntil([&] { return a.deck().run.papersFiled.get(); }, 180))
        << qPrintable(journalLines(QStringLiteral("REPORT")).join(u'\n'));
    ASSERT_TRUE(pulled);
    // Told on the deck and on the lane, never with the room of the disk
    // beneath the empty mount folder.
    ASSERT_TRUE(spinUntil([&] { return a.deck().copies[1] && a.deck().copies[1]->verdict == DriveVerdict::missing(); }, 10));
    EXPECT_EQ(a.deck().copies[1]->freeGB, 0);
    EXPECT_EQ(a.deck().owedDrives.names(), std::vector<QString>{QStringLiteral("VAULT")})
        << qPrintable(journalLines(QStringLiteral("REPORT")).join(u'\n'));
    spinUntil([] { return false; }, 1);
    a.app->panels().refresh();
    a.app->window().grab().save(sheet(QStringLiteral("drive-pulled-while-filing.png")));

    // Mounted again: its papers are taken up within seconds, and filed as
    // soon as their pictures are made, which a machine busy with other work
    // makes slowly below the deck's priority.
    ASSERT_TRUE(vault.mount());
    EXPECT_TRUE(spinUntil([&] { return !journalLines(QStringLiteral(" · resuming — ")).isEmpty(); }, 10))
        << qPrintable(journalLines(QStringLiteral("PENDING")).join(u'\n'))
        << qPrintable(journalLines(QStringLiteral("CARD WATCH")).join(u'\n'));
    const bool filed = spinUntil([&] {
        QDirIterator it(vault.mountPoint, {QStringLiteral("TP-*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext();
    }, 180);
    EXPECT_TRUE(filed) << qPrintable(journalLines(QStringLiteral("PENDING")).join(u'\n'))
                       << qPrintable(journalLines(QStringLiteral("CARD WATCH")).join(u'\n'));
    EXPECT_TRUE(spinUntil([&] { return PendingStore(a.base + QStringLiteral("/owed")).loadAll().empty(); }, 180));
}

TEST(WholeApplication, ACardPulledMidRunStopsTheRunAndIsAnnounced)
{
    if (!haveDisplay)
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    CaseApp a(QStringLiteral("pulled-card"));
    ASSERT_TRUE(a.shown());
    LoopDrive card(a.base + QStringLiteral("/mnt-elsewhere/A001"));
    if (!card.ok)
        GTEST_SKIP() << "no loop device here";
    ASSERT_FALSE(makeFolderCard(card.mountPoint, 5, 8 << 20).isEmpty());
    const QString shuttle = a.base + QStringLiteral("/drives/SHUTTLE");
    QDir().mkpath(shuttle);
    ASSERT_TRUE(a.seat(card.mountPoint, {shuttle}));
    // Kept by the observer itself: the deck outlives this case's locals.
    auto seen = std::make_shared<QStringList>();
    const QStringList& notices = *seen;
    app::DeckRoot* deckRoot = &a.app->root();
    deckRoot->notices.notice.observe([seen, deckRoot] {
        if (const auto& line = deckRoot->notices.notice.get())
            *seen << *line;
    });
    click(a.app->window().findChild<ui::GoKnobFace*>(QStringLiteral("goKnob")));
    ASSERT_TRUE(spinUntil([&] { return a.deck().go.state() == GoState::running && a.deck().go.fraction() > 0.01; }, 20));
    // Pulled the way a reader that loses its card is: the mount goes at
    // once, the files already open stay readable.
    ASSERT_TRUE(card.pull());
    EXPECT_TRUE(spinUntil([&] { return a.deck().go.state() != GoState::running; }, 20)) << "the run was not stopped";
    EXPECT_TRUE(notices.contains(QStringLiteral("CARD REMOVED — REINSERT TO RESUME"))) << qPrintable(notices.join(u'|'));
    EXPECT_FALSE(a.deck().run.verdict.get().has_value());
    EXPECT_FALSE(journalLines(QStringLiteral("the CARD was removed mid-run")).isEmpty());
    a.app->finish();
    EXPECT_TRUE(leftovers(shuttle).isEmpty());
}

TEST(WholeApplication, ADrivePulledAfterSeatingIsRefusedAtGoAndNothingLandsOnTheDiskBeneath)
{
    if (!haveDisplay)
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    CaseApp a(QStringLiteral("pulled-drive"));
    ASSERT_TRUE(a.shown());
    LoopDrive vault(a.base + QStringLiteral("/mnt-elsewhere/VAULT"));
    if (!vault.ok)
        GTEST_SKIP() << "no loop device here";
    const QString card = makeFolderCard(a.base + QStringLiteral("/cards/A001"), 2, 1 << 20);
    ASSERT_TRUE(a.seat(card, {vault.mountPoint}));
    // Kept by the observer itself: the deck outlives this case's locals.
    auto seen = std::make_shared<QStringList>();
    const QStringList& notices = *seen;
    app::DeckRoot* deckRoot = &a.app->root();
    deckRoot->notices.notice.observe([seen, deckRoot] {
        if (const auto& line = deckRoot->notices.notice.get())
            *seen << *line;
    });
    // Unmounted behind the deck's back; its mount folder stays, on the disk beneath.
    ASSERT_TRUE(vault.pull());
    ASSERT_TRUE(QFileInfo(vault.mountPoint).isDir());
    click(a.app->window().findChild<ui::GoKnobFace*>(QStringLiteral("goKnob")));
    EXPECT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("✕ THAT DRIVE ISN'T THERE")); }, 10))
        << qPrintable(notices.join(u'|'));
    spinUntil([] { return false; }, 1);
    EXPECT_NE(a.deck().go.state(), GoState::running);
    EXPECT_FALSE(a.deck().run.verdict.get().has_value());
    EXPECT_TRUE(QDir(vault.mountPoint).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        << "something was written where the drive was";
    ASSERT_TRUE(a.deck().copies[0]);
    EXPECT_EQ(a.deck().copies[0]->verdict, DriveVerdict::missing());
}

// A real drive that stops answering: an NTFS image served by its driver
// program (ntfs-3g), whose process is stopped on demand, so every call on
// the drive waits until it is continued.
struct HangableDrive {
    // Root, the driver program and the kernel's side of it are here.
    static bool possible()
    {
        return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("ntfs-3g")).isEmpty()
            && QFileInfo::exists(QStringLiteral("/dev/fuse"));
    }
    explicit HangableDrive(const QString& at) : mountPoint(at)
    {
        image = at + QStringLiteral(".img");
        QDir().mkpath(at);
        if (!LoopDrive::run({QStringLiteral("truncate"), QStringLiteral("-s"), QStringLiteral("64M"), image})
            || !LoopDrive::run({QStringLiteral("mkntfs"), QStringLiteral("-F"), QStringLiteral("-Q"), QStringLiteral("-q"),
                                QStringLiteral("-L"), QStringLiteral("VAULT"), image})
            || !LoopDrive::run({QStringLiteral("ntfs-3g"), image, mountPoint}))
            return;
        mounted = true;
        // The driver program serving this image.
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> argv = cmdline.readAll().split('\0');
            if (!argv.isEmpty() && argv.front().endsWith("ntfs-3g") && argv.contains(image.toUtf8()))
                driver = entry.toInt();
        }
        ok = driver > 0;
    }
    ~HangableDrive()
    {
        resume();
        if (letGo.joinable())
            letGo.join();
        if (mounted)
            LoopDrive::run({QStringLiteral("umount"), QStringLiteral("-l"), mountPoint});
    }
    // Its calls stop coming back from now on. Should the window wait for it,
    // the driver is let go after 20 s, and the window's ticks show the wait.
    bool suspend()
    {
        if (driver <= 0 || ::kill(driver, SIGSTOP) != 0)
            return false;
        letGo = std::thread([this] {
            for (int i = 0; i < 200 && !released; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::kill(driver, SIGCONT);
        });
        return true;
    }
    void resume()
    {
        released = true;
        if (driver > 0)
            ::kill(driver, SIGCONT);
    }
    QString mountPoint, image;
    std::atomic<bool> released{false};
    std::thread letGo;
    pid_t driver = 0;
    bool mounted = false;
    bool ok = false;
};

// The window's 20 ms ticks, and the longest time between two of them that
// the window's thread spent other than ready and waiting for a processor: a
// machine busy with other work keeps a ready thread waiting for its turn,
// which tells nothing of the window, while a wait on a drive, or work of its
// own, is what a person sees as a window that stands still.
struct WindowTicks {
    WindowTicks()
    {
        since.start();
        lastWaited = waitedForProcessor();
        tick.setInterval(20);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            const qint64 waited = waitedForProcessor();
            longestGap = std::max(longestGap, since.elapsed() - last - (waited - lastWaited));
            last = since.elapsed();
            lastWaited = waited;
        });
        tick.start();
    }
    // Also a wait the last tick has not seen yet.
    qint64 stillGap() const
    {
        return std::max(longestGap, since.elapsed() - last - (waitedForProcessor() - lastWaited));
    }
    // Milliseconds the calling thread has spent ready to run but not
    // running, as the kernel counts them; 0 where it does not.
    static qint64 waitedForProcessor()
    {
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
        return fields.size() >= 2 ? fields[1].toLongLong() / 1'000'000 : 0;
    }
    QElapsedTimer since;
    qint64 longestGap = 0, last = 0, lastWaited = 0;
    QTimer tick;
};

// Another volume that comes and goes, as on any working machine: a tmpfs
// mounted half a second from now and unmounted 0.7 s later. The deck must
// tell it was none of its seats without asking a seat that hangs.
std::thread volumePasses(const QString& at)
{
    QDir().mkpath(at);
    return std::thread([spare = QFile::encodeName(at)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (::mount("none", spare.constData(), "tmpfs", 0, nullptr) != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ::umount2(spare.constData(), MNT_DETACH);
    });
}

TEST(WholeApplication, ADriveThatHangsAtGoNeverFreezesTheWindow)
{
    if (!haveDisplay)
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";
    if (!HangableDrive::possible())
        GTEST_SKIP() << "needs root, ntfs-3g and /dev/fuse for a drive that hangs";
    CaseApp a(QStringLiteral("hang-at-go"));
    ASSERT_TRUE(a.shown());
    HangableDrive vault(a.base + QStringLiteral("/mnt-elsewhere/VAULT"));
    if (!vault.ok)
        GTEST_SKIP() << "the NTFS drive could not be mounted here";
    const QString card = makeFolderCard(a.base + QStringLiteral("/cards/A001"), 2, 1 << 20);
    ASSERT_TRUE(a.seat(card, {vault.mountPoint}));

    ASSERT_TRUE(vault.suspend());
    WindowTicks ticks;
    const QString spare = a.base + QStringLiteral("/mnt-elsewhere/SPARE");
    std::thread passing = volumePasses(spare);
    click(a.app->window().findChild<ui::GoKnobFace*>(QStringLiteral("goKnob")));
    spinUntil([] { return false; }, 3);
    passing.join();
    a.app->window().grab().save(sheet(QStringLiteral("hang-at-go.png")));
    // The deck kept answering while the drive hung, and STOP calls the start off.
    EXPECT_LT(ticks.stillGap(), 1000) << "the window stood still for " << ticks.stillGap() << " ms";
    passing = volumePasses(spare);
    a.app->perform(AppCommand::stop);
    EXPECT_TRUE(spinUntil([&] { return a.deck().go.state() != GoState::running; }, 5));
    spinUntil([] { return false; }, 2);
    passing.join();
    EXPECT_LT(ticks.stillGap(), 1000) << "after STOP the window stood still for " << ticks.stillGap() << " ms";
    vault.resume();
}

// A card read through a driver program (an NTFS disk, a network share) can
// stop answering while it is seated; volumes coming and going meanwhile must
// not make the window wait for it, nor take it for gone.
TEST(WholeApplication, ACardThatHangsNeverFreezesTheWindow)
{
    if (!haveDisplay)
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";
    if (!HangableDrive::possible())
        GTEST_SKIP() << "needs root, ntfs-3g and /dev/fuse for a card that hangs";
    // Volumes are watched for under the case's own folder, so that the one
    // that passes is taken for a card put in, as it would be under /media.
    const QString media = home->path() + QStringLiteral("/card-hangs/media");
    CaseApp a(QStringLiteral("card-hangs"), [media](ui::DeckApplication::Options& o) {
        o.cardWatcher = [media] {
            auto watcher = std::make_unique<CardWatcher>();
            watcher->watchedFolders = {media};
            return watcher;
        };
    });
    ASSERT_TRUE(a.shown());
    HangableDrive source(a.base + QStringLiteral("/mnt-elsewhere/A001"));
    if (!source.ok)
        GTEST_SKIP() << "the NTFS disk could not be mounted here";
    ASSERT_FALSE(makeFolderCard(source.mountPoint, 2, 1 << 20).isEmpty());
    const QString shuttle = a.base + QStringLiteral("/drives/SHUTTLE");
    QDir().mkpath(shuttle);
    ASSERT_TRUE(a.seat(source.mountPoint, {shuttle}));
    ASSERT_TRUE(a.deck().seats.card);
    const auto seatedVersion = a.deck().seats.card.version();

    ASSERT_TRUE(source.suspend());
    // Past the time the kernel keeps the card's answers, so that any look
    // at it waits for its driver.
    spinUntil([] { return false; }, 2);
    WindowTicks ticks;
    std::thread passing = volumePasses(media + QStringLiteral("/SPARE"));
    spinUntil([] { return false; }, 3);
    passing.join();
    a.app->window().grab().save(sheet(QStringLiteral("card-hangs.png")));
    EXPECT_LT(ticks.stillGap(), 1000) << "the window stood still for " << ticks.stillGap() << " ms";
    EXPECT_TRUE(a.deck().seats.card && a.deck().seats.card.version() == seatedVersion) << "the card was taken for gone";
    source.resume();
}

// The card stops answering the moment its walk ends: whether its volume
// went away meanwhile is asked away from the deck's thread too.
TEST(WholeApplication, ACardThatHangsAsItsWalkEndsNeverFreezesTheWindow)
{
    if (!haveDisplay)
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";
    if (!HangableDrive::possible())
        GTEST_SKIP() << "needs root, ntfs-3g and /dev/fuse for a card that hangs";
    CaseApp a(QStringLiteral("card-hangs-at-scan"));
    ASSERT_TRUE(a.shown());
    HangableDrive source(a.base + QStringLiteral("/mnt-elsewhere/A001"));
    if (!source.ok)
        GTEST_SKIP() << "the NTFS disk could not be mounted here";
    ASSERT_FALSE(makeFolderCard(source.mountPoint, 2, 1 << 20).isEmpty());
    app::CardIntake& intake = a.app->intake().card();
    std::atomic<bool> stopped{false};
    intake.scannedOffDeck = [&stopped, &source, before = intake.scannedOffDeck](const SourceCard& card) {
        if (before)
            before(card);
        stopped = source.suspend();
        // Past the time the kernel keeps the card's answers.
        std::this_thread::sleep_for(std::chrono::seconds(2));
    };
    WindowTicks ticks;
    a.app->loadSource({source.mountPoint});
    ASSERT_TRUE(spinUntil([&] { return stopped.load(); }, 20));
    spinUntil([] { return false; }, 5);
    EXPECT_LT(ticks.stillGap(), 1000) << "the window stood still for " << ticks.stillGap() << " ms";
    source.resume();
    EXPECT_TRUE(spinUntil([&] { return bool(a.deck().seats.card); }, 20)) << "the card was not seated once it answered";
    spinUntil([] { return false; }, 1);
    a.app->window().grab().save(sheet(QStringLiteral("card-hangs-at-scan.png")));
}

} // namespace

int main(int argc, char** argv)
{
    // The program's folders go to a temporary home before anything reads them.
    QTemporaryDir temporary;
    home = &temporary;
    for (const char* sub : {"data", "config", "cache", "runtime"})
        QDir().mkpath(temporary.filePath(QString::fromLatin1(sub)));
    QFile::setPermissions(temporary.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_DATA_HOME", temporary.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", temporary.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", temporary.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", temporary.filePath(QStringLiteral("runtime")).toUtf8());
    haveDisplay = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!haveDisplay || qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        haveDisplay = false;
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
