// The destination lanes of the whole application on a real display: an empty
// lane's remembered drives opened by a click on its chevron, and the third
// lane turned into view when its drive runs full during a run.
#include "WindowTestSupport.h"
#include "app/deck/DeckWords.h"
#include "app/intake/IntakeWiring.h"
#include "app/lanes/RecentDestinations.h"
#include "app/compose/DeckRoot.h"
#include "FullUnderFolder.h"
#include "PacedWriteTest.h"
#include "copy/LocalCopyEngine.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "ui/DeckApplication.h"
#include "ui/DestinationMonitor.h"
#include "ui/WellView.h"
#include "ui/LaneList.h"
#include "ui/LaneView.h"
#include "ui/MainDeck.h"
#include "ui/Windows.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::windowtest;

namespace {

using testdrives::FullUnder;
using testdrives::PacedWriteTest;

// The application on folders and settings of its own.
struct LaneApp : DeckOnDisplay {
    // The adjust callback runs last, so a test can override the drive limits and the terminate
    // hook set just above it. It is handed the LaneApp as well because the base part is already
    // built by then: folder(), base and defaults can be used to make paths and engines before
    // start() is called.
    explicit LaneApp(const std::function<void(ui::DeckApplication::Options&, LaneApp&)>& adjust = {})
    {
        options.driveLimits = quickDriveLimits();
        options.terminate = [] {};
        if (adjust)
            adjust(options, *this);
    }
    // Returns the card's root, cards/A001, and not the DCIM folder the clips lie in, since the
    // root is what gets seated.
    QString card(int files)
    {
        const QString c = folder(QStringLiteral("cards/A001/DCIM/100TOLV"));
        for (int i = 1; i <= files; ++i) {
            QFile f(c + QStringLiteral("/C%1.MP4").arg(i, 4, 10, QChar(u'0')));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            // Each clip is 96 KiB of a single letter, and the letter moves with the index: file 1
            // is all 'b', file 2 all 'c'. No two clips of a small card have the same bytes.
            f.write(QByteArray(96 << 10, char('a' + i)));
        }
        return base + QStringLiteral("/cards/A001");
    }
};

TEST(WholeApplicationLanes, AClickOnAnEmptyLanesChevronOffersTheRememberedDrives)
{
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";
    LaneApp a;
    const QString shuttle = a.folder(QStringLiteral("drives/SHUTTLE"));
    const QString day = a.folder(QStringLiteral("drives/VAULT/Day 1"));
    // Saved through the same defaults the application is given, and before start(). The RAID
    // folder is never created, which is what gives its row the "not mounted" wording checked
    // below.
    lanes::RecentDestinations(a.defaults, [](const QString&) { return std::optional<QString>(); })
        .save({{QStringLiteral("SHUTTLE"), shuttle, std::nullopt},
               {QStringLiteral("VAULT"), day, std::nullopt},
               {QStringLiteral("RAID"), a.base + QStringLiteral("/drives/RAID"), std::nullopt}});
    a.start();
    ASSERT_TRUE(a.shown());
    ASSERT_TRUE(a.seatCard(a.card(3)));
    ui::LaneView* lane = a.app->panels().lane(1);
    ASSERT_TRUE(spinUntil([&] { return lane->recentOffers().size() == 3; }, 10));
    const QRectF chevron = lane->recentsButtonArea();
    ASSERT_FALSE(chevron.isEmpty());

    // The chevron's click opens the menu; the picture is taken while it is open.
    QStringList items;
    bool pictured = false;
    // The timer has to be running before the click. The checks after clickAt do not wait, so the
    // menu must be read, pictured and answered while the click is still being handled.
    QTimer look;
    look.setInterval(50);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        // Stopped first, because the processEvents call below could fire the timer again and list
        // the rows twice.
        look.stop();
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                items << action->text();
        QApplication::processEvents();
        QWidget& window = a.app->window();
        // The menu is a window of its own and may reach past the deck's edge, so the picture is
        // taken from the screen over both rectangles; grabbing the deck alone would leave the menu
        // out.
        const QRect area = window.frameGeometry().united(menu->geometry());
        QScreen* screen = window.screen();
        pictured = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                       .save(sheet(QStringLiteral("lane-remembered.png")));
        // "VAULT · Day 1": picked, it seats that folder on the lane.
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("VAULT · Day 1"))
                menu->setActiveAction(action);
        // Put off to the next turn of the event loop, with the menu as context so that nothing
        // runs if it is gone by then. Triggering an action from code does not close its menu,
        // hence the explicit close.
        QTimer::singleShot(0, menu, [menu] {
            if (QAction* active = menu->activeAction())
                active->trigger();
            menu->close();
        });
    });
    look.start();
    clickAt(lane, chevron.center());
    EXPECT_TRUE(pictured);
    EXPECT_EQ(items, (QStringList{QStringLiteral("SHUTTLE"), QStringLiteral("VAULT · Day 1"),
                                  QStringLiteral("RAID — not mounted"), QStringLiteral("Forget one…"),
                                  QStringLiteral("Clear Recents")}));
    // Lanes count from 1 and copies from 0, so lane(1) fills copies[0].
    ASSERT_TRUE(spinUntil([&] { return a.deck().copies[0].has_value(); }, 10));
    EXPECT_EQ(a.deck().copies[0]->path, day);

    // The pointer over a clip of the well: the monitor over the lanes shows it.
    ui::WellView* well = a.app->panels().well();
    ui::DestinationMonitor* monitor = a.app->panels().monitor();
    // Walks down in steps of 4 pixels, a third of the way across, and stops at the first position
    // where the monitor has a name to show.
    for (int y = 0; y < well->height() && !monitor->inputs().name; y += 4) {
        const QPointF at(well->width() / 3.0, y);
        QMouseEvent move(QEvent::MouseMove, at, well->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(well, &move);
    }
    ASSERT_TRUE(spinUntil([&] { return monitor->shown() && monitor->opacity() >= 1; }, 5));
    EXPECT_TRUE(a.app->window().grab().save(sheet(QStringLiteral("lane-monitor.png"))));
}

TEST(WholeApplicationLanes, TheThirdLaneRunningFullTurnsTheListToIt)
{
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";
    // Declared ahead of the application because the callback fills it during construction; the
    // same path then serves as the file system's full folder and as the third lane's drop target.
    QString full;
    LaneApp a([&](ui::DeckApplication::Options& o, LaneApp& self) {
        full = self.folder(QStringLiteral("drives/ARCHIVE"));
        CopyEngineOptions engine;
        engine.defaults = &self.defaults;
        engine.runRegistry = self.base + QStringLiteral("/claims");
        engine.fileSystem = std::make_shared<FullUnder>(full);
        o.engine = LocalCopyEngine::create(engine);
    });
    a.start();
    ASSERT_TRUE(a.shown());
    ASSERT_TRUE(a.seatCard(a.card(4)));
    ui::MainDeck& deck = a.app->panels();
    drop(deck.lane(1), a.folder(QStringLiteral("drives/SHUTTLE")));
    drop(deck.lane(2), a.folder(QStringLiteral("drives/VAULT")));
    ui::LaneList* list = deck.laneList();
    // The third lane is dropped on only after the list has grown to three, which follows the
    // seating of the first two.
    ASSERT_TRUE(spinUntil([&] { return list->shownLanes() == 3; }, 30));
    drop(deck.lane(3), full);
    // GO is waited for only once all three copies have a verdict and no speed test is still
    // running.
    ASSERT_TRUE(spinUntil([&] {
        for (const auto& c : a.deck().copies)
            if (!c || !c->verdict || c->speedTesting)
                return false;
        return a.deck().go.state() == GoState::armed;
    }, 30));
    // Pins the starting position, so that the scrollTop of 1 found later can only come from the
    // run.
    EXPECT_EQ(list->scrollTop(), 0);

    a.app->perform(AppCommand::go);
    // Either ending is accepted, as the subject here is the list: it must have moved down by one
    // lane and come to rest.
    ASSERT_TRUE(spinUntil([&] {
        const GoState s = a.deck().go.state();
        return (s == GoState::done || s == GoState::error) && list->scrollTop() == 1 && !list->turning();
    }, 60));
    // Counted from 0, so 2 is the lane reached as lane(3).
    EXPECT_EQ(deck::alarmLanes(a.app->snapshot()), std::vector<int>{2});
    EXPECT_EQ(list->scrolledBy(), 150);
    ASSERT_TRUE(list->arrow());
    EXPECT_FALSE(list->arrow()->down());
    // The condition is never true, so this simply keeps events running for the full second; the
    // result is ignored on purpose.
    spinUntil([] { return false; }, 1); // the lane's red pulse and the words settle
    EXPECT_TRUE(a.app->window().grab().save(sheet(QStringLiteral("lane-alarm-scrolled.png"))));
}

TEST(WholeApplicationLanes, ALaneUnderAWriteTestShowsTheSpeedItWritesAt)
{
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";
    // Declared before the application so that it outlives it: the probe below holds a reference to
    // it.
    PacedWriteTest paced;
    LaneApp a([&](ui::DeckApplication::Options& o, LaneApp&) {
        // Starts from the system's probes and replaces the write test alone, leaving the others
        // real.
        o.driveProbes = DriveIntake::Probes::system();
        o.driveProbes->writeSpeed = [&paced](const QString& folder, qint64, qint64, double,
                                             const std::function<void(qint64)>& progress,
                                             const std::function<bool()>& keepGoing) {
            return paced.run(folder, progress, keepGoing);
        };
    });
    a.start();
    ASSERT_TRUE(a.shown());
    ASSERT_TRUE(a.seatCard(a.card(3)));
    ui::LaneView* lane = a.app->panels().lane(1);
    drop(lane, a.folder(QStringLiteral("drives/SHUTTLE")));
    ASSERT_TRUE(spinUntil([&] { return paced.started().size() == 1; }, 10));
    // The speedometer takes a new reading only a quarter of a second after
    // the last: the drive keeps reading 412 until the lane shows it, however
    // slowly a busy machine gets there.
    ASSERT_TRUE(spinUntil([&] {
        // A further reading is offered only after the previous one has been taken, so the loop
        // keeps pace with the test instead of piling readings up.
        if (paced.taken())
            paced.reading(412);
        return lane->inputs().liveTestMBs == 412;
    }, 10));
    settle(100);
    EXPECT_TRUE(a.app->window().grab().save(sheet(QStringLiteral("lane-live-speed.png"))));
    // The result differs from the live reading, 420 against 412, so the check below proves that
    // the final figure was stored and not the last one shown.
    paced.result(420);
    ASSERT_TRUE(spinUntil([&] { return a.deck().copies[0] && !a.deck().copies[0]->speedTesting; }, 10));
    EXPECT_EQ(a.deck().copies[0]->writeSpeedMBs, 420);
    // The live figure is optional and has to be empty again once the test is over.
    EXPECT_TRUE(spinUntil([&] { return !lane->inputs().liveTestMBs; }, 5));
}

} // namespace
