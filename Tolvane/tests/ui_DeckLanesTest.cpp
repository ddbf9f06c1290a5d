// The destination lanes as the running deck shows them: the remembered
// drives an empty lane offers, the list of two or three lanes with its arrow
// and its turn to a lane in alarm, the clear button, and the preview monitor
// over the lanes. All on the application's own composition.
#include "DeckAppFixture.h"
#include "app/deck/DeckWords.h"
#include "app/lanes/RecentDestinations.h"
#include "look/LaidDown.h"
#include "ui/DestinationMonitor.h"
#include "ui/LaneList.h"
#include "ui/LaneView.h"
#include "ui/MainDeck.h"
#include "ui/WellView.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;

namespace {

void press(QWidget* w, QPointF at)
{
    QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void release(QWidget* w, QPointF at)
{
    QMouseEvent e(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void clickAt(QWidget* w, QPointF at)
{
    press(w, at);
    release(w, at);
}

QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction* inner = actionNamed(a->menu(), text))
                return inner;
    }
    return nullptr;
}

class DeckLanesTest : public DeckAppTest {
protected:
    ui::MainDeck& deck() { return app->panels(); }
    ui::LaneView* lane(int slot) { return deck().lane(slot); }
    ui::LaneList* list() { return deck().laneList(); }
    void remember(const std::vector<lanes::RecentEntry>& entries)
    {
        lanes::RecentDestinations(*settings, [](const QString&) { return std::optional<QString>(); }).save(entries);
    }
    // Lets a turn of the list run out in real time without moving the deck's clock.
    static bool turned(ui::LaneList* l)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (l->turning() && std::chrono::steady_clock::now() < until)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return !l->turning();
    }
    std::vector<lanes::RecentEntry> remembered()
    {
        return lanes::RecentDestinations(*settings, [](const QString&) { return std::optional<QString>(); }).list();
    }
};

TEST_F(DeckLanesTest, AnEmptyLaneOffersTheRememberedDrivesAndPicksForgetsAndClearsThem)
{
    const QString shuttle = makeDrive(QStringLiteral("SHUTTLE"));
    const QString vault = makeDrive(QStringLiteral("VAULT"));
    const QString gone = root + QStringLiteral("/drives/GONE");
    remember({{QStringLiteral("SHUTTLE"), shuttle, std::nullopt},
              {QStringLiteral("VAULT"), vault, std::nullopt},
              {QStringLiteral("GONE"), gone, std::nullopt}});
    build();
    ASSERT_TRUE(pumpUntil([&] { return lane(1)->recentOffers().size() == 3 && lane(2)->recentOffers().size() == 3; }));

    // The chevron shows, and its menu offers the mounted drives to pick.
    EXPECT_FALSE(lane(1)->recentsButtonArea().isEmpty());
    auto menu = lane(1)->recentsMenu();
    ASSERT_TRUE(menu);
    QAction* pickVault = actionNamed(menu.get(), QStringLiteral("VAULT"));
    ASSERT_TRUE(pickVault);
    EXPECT_TRUE(pickVault->isEnabled());
    QAction* pickGone = actionNamed(menu.get(), QStringLiteral("GONE — not mounted"));
    ASSERT_TRUE(pickGone);
    EXPECT_FALSE(pickGone->isEnabled());

    // Picking one seats it on that lane, as a dropped drive would be.
    pickVault->trigger();
    ASSERT_TRUE(pumpUntil([&] { return road().copies[0].has_value() && lane(1)->inputs().drive && poolIdle(); }));
    EXPECT_EQ(road().copies[0]->path, vault);
    EXPECT_TRUE(lane(1)->recentsButtonArea().isEmpty()); // a seated lane offers nothing

    // Forgetting one takes it off the list and off every empty lane's menu.
    auto second = lane(2)->recentsMenu();
    ASSERT_TRUE(second);
    QAction* forgetShuttle = actionNamed(second->findChild<QMenu*>(), QStringLiteral("SHUTTLE"));
    ASSERT_TRUE(forgetShuttle);
    forgetShuttle->trigger();
    EXPECT_EQ(remembered().size(), 2u);
    ASSERT_TRUE(pumpUntil([&] { return lane(2)->recentOffers().size() == 2; }));
    for (const auto& o : lane(2)->recentOffers())
        EXPECT_NE(o.path, shuttle);

    // Clear Recents empties the list; the chevron goes with it.
    auto third = lane(2)->recentsMenu();
    ASSERT_TRUE(third);
    actionNamed(third.get(), QStringLiteral("Clear Recents"))->trigger();
    EXPECT_TRUE(remembered().empty());
    ASSERT_TRUE(pumpUntil([&] { return lane(2)->recentOffers().empty(); }));
    EXPECT_TRUE(lane(2)->recentsButtonArea().isEmpty());
    EXPECT_FALSE(lane(2)->recentsMenu());
}

TEST_F(DeckLanesTest, TheListShowsAThirdLaneWithItsArrowAndDropsBackWhenItIsNotNeeded)
{
    build();
    ui::LaneList* l = list();
    ASSERT_TRUE(l);
    QScrollArea* area = l->scrollArea();
    EXPECT_EQ(l->size(), QSize(604, 292));
    EXPECT_EQ(lane(1)->height(), 142);
    EXPECT_EQ(l->shownLanes(), 2);
    EXPECT_FALSE(l->arrow());

    // One drive: still two lanes, nothing to scroll to.
    app->seatDestination(1, makeDrive(QStringLiteral("SHUTTLE")));
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && poolIdle(); }));
    spinFor(200);
    EXPECT_EQ(l->shownLanes(), 2);
    EXPECT_FALSE(l->arrow());
    // The third lane waits below the visible area, and the list cannot be
    // scrolled to it.
    EXPECT_FALSE(area->viewport()->rect().intersects(
        QRect(lane(3)->mapTo(area->viewport(), QPoint()), lane(3)->size())));
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
    QWheelEvent wheel(QPointF(300, 100), l->mapToGlobal(QPointF(300, 100)), {}, QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area->viewport(), &wheel);
    EXPECT_EQ(l->scrollTop(), 0);

    // The first two hold drives: the empty third waits below, behind the arrow.
    app->seatDestination(2, makeDrive(QStringLiteral("VAULT")));
    ASSERT_TRUE(pumpUntil([&] { return benched(2) && poolIdle() && l->shownLanes() == 3; }));
    // Now the list scrolls down to the third lane.
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    ui::LaneMoreArrow* arrow = l->arrow();
    ASSERT_TRUE(arrow);
    EXPECT_TRUE(arrow->down());
    EXPECT_FALSE(arrow->alarm());
    EXPECT_EQ(arrow->toolTip(), QStringLiteral("A third destination waits below — show it"));
    // Bottom trailing: 52 points in from the side, 6 above the bottom.
    const QRect circle = arrow->geometry().adjusted(4, 4, -4, -4);
    EXPECT_EQ(circle.right() + 1, 604 - 52);
    EXPECT_EQ(circle.bottom() + 1, 292 - 6);

    // The arrow turns the list a whole lane down, and leads back up.
    clickAt(arrow, QPointF(arrow->width() / 2.0, arrow->height() / 2.0));
    EXPECT_EQ(l->scrollTop(), 1);
    ASSERT_TRUE(turned(l));
    EXPECT_EQ(l->scrolledBy(), 150);
    ASSERT_TRUE(l->arrow());
    EXPECT_FALSE(l->arrow()->down());
    EXPECT_EQ(l->arrow()->geometry().top() + 4, 6);
    EXPECT_EQ(l->arrow()->toolTip(), QStringLiteral("Back to the first two destinations"));

    // Clearing lane 2 leaves two lanes: the list is back at the top at once.
    ui::LaneView* second = lane(2);
    const QPointF x = second->clearButtonArea().center();
    clickAt(second, x);
    ASSERT_TRUE(pumpUntil([&] { return !road().copies[1] && l->shownLanes() == 2; }));
    EXPECT_EQ(l->scrollTop(), 0);
    EXPECT_EQ(l->scrolledBy(), 0);
    EXPECT_FALSE(l->turning());
    EXPECT_FALSE(l->arrow());

    // A drive in the third slot alone also shows three lanes.
    app->seatDestination(3, makeDrive(QStringLiteral("ARCHIVE")));
    ASSERT_TRUE(pumpUntil([&] { return benched(3) && poolIdle() && l->shownLanes() == 3; }));
    // A wheel turn moves a whole lane.
    QApplication::sendEvent(area->viewport(), &wheel);
    EXPECT_EQ(l->scrollTop(), 1);
}

TEST_F(DeckLanesTest, TheThirdLaneComesAndGoesWithoutShowingOrHidingAWidget)
{
    // A widget shown or hidden under the pointer makes Qt ask the display
    // server where the pointer is, and the deck waits for the answer.
    build();
    ui::LaneList* l = list();
    ASSERT_TRUE(l);
    struct ShowsAndHides : QObject {
        ui::LaneList* list = nullptr;
        QStringList seen;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            const auto t = e->type();
            if (t == QEvent::Show || t == QEvent::Hide || t == QEvent::ShowToParent || t == QEvent::HideToParent) {
                auto* w = qobject_cast<QWidget*>(o);
                if (w && list->isAncestorOf(w))
                    seen << w->objectName() + (t == QEvent::Show || t == QEvent::ShowToParent ? " shown" : " hidden");
            }
            return false;
        }
    } counter;
    counter.list = l;
    qApp->installEventFilter(&counter);
    QScrollArea* area = l->scrollArea();
    const auto seenInView = [&](QWidget* w) {
        return area->viewport()->rect().intersects(QRect(w->mapTo(area->viewport(), QPoint()), w->size()));
    };

    app->seatDestination(1, makeDrive(QStringLiteral("SHUTTLE")));
    app->seatDestination(2, makeDrive(QStringLiteral("VAULT")));
    ASSERT_TRUE(pumpUntil([&] { return benched(2) && poolIdle() && l->shownLanes() == 3; }));
    ASSERT_TRUE(l->arrow());
    EXPECT_TRUE(l->rect().intersects(l->arrow()->geometry()));
    clickAt(lane(2), lane(2)->clearButtonArea().center());
    ASSERT_TRUE(pumpUntil([&] { return !road().copies[1] && l->shownLanes() == 2; }));
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(counter.seen, QStringList{});

    // Two lanes: the third and the arrow are out of sight and out of reach.
    EXPECT_FALSE(l->arrow());
    EXPECT_FALSE(seenInView(lane(3)));
    EXPECT_FALSE(l->rect().intersects(l->findChild<ui::LaneMoreArrow*>()->geometry()));
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
}

TEST_F(DeckLanesTest, TheThirdLaneAloneInAlarmTurnsTheListToItAndTheArrowStaysRedAfterTheUserTurnsBack)
{
    const QString three = makeDrive(QStringLiteral("ARCHIVE"));
    build(fullBelow(three));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 3, 64 << 10), makeDrive(QStringLiteral("SHUTTLE")),
                      makeDrive(QStringLiteral("VAULT")));
    app->seatDestination(3, three);
    ASSERT_TRUE(pumpUntil([&] { return benched(3) && poolIdle(); }));
    ui::LaneList* l = list();
    ASSERT_TRUE(pumpUntil([&] { return l->shownLanes() == 3; }));
    EXPECT_EQ(l->scrollTop(), 0);

    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::done || road().go.state() == GoState::error; }));
    ASSERT_TRUE(pumpUntil([&] { return deck::alarmLanes(snapshot()) == std::vector<int>{2}; }));
    // The third lane alone went full: the list turns to it.
    ASSERT_TRUE(pumpUntil([&] { return l->scrollTop() == 1; }, 5))
        << "lanes " << l->shownLanes() << " go " << int(road().go.state());
    // The turn takes its 0.3 s of real time; the deck's clock stands still meanwhile.
    ASSERT_TRUE(turned(l));
    EXPECT_EQ(l->scrolledBy(), 150);
    ASSERT_TRUE(l->arrow());
    EXPECT_FALSE(l->arrow()->down());
    EXPECT_FALSE(l->arrow()->alarm()); // lane 1, behind it, is fine
    EXPECT_TRUE(lane(3)->inputs().isFull);

    // Turned back up by hand, it stays up (the alarms did not change), its
    // arrow red for the lane below.
    ui::LaneMoreArrow* arrow = l->arrow();
    clickAt(arrow, QPointF(arrow->width() / 2.0, arrow->height() / 2.0));
    ASSERT_TRUE(turned(l));
    spinFor(300);
    EXPECT_EQ(l->scrollTop(), 0);
    EXPECT_EQ(l->scrolledBy(), 0);
    ASSERT_TRUE(l->arrow());
    EXPECT_TRUE(l->arrow()->down());
    EXPECT_TRUE(l->arrow()->alarm());
}

// The arrow first shows as a third lane does, often mid-run, when making a
// face's picture waits on Qt's pool behind the copy: every face of it is
// made with the deck, and showing any of them makes no picture.
TEST_F(DeckLanesTest, TheArrowsFacesAreMadeWithTheDeck)
{
    build();
    auto* arrow = list()->findChild<ui::LaneMoreArrow*>();
    ASSERT_TRUE(arrow);
    for (const bool down : {true, false})
        for (const bool alarm : {false, true}) {
            SCOPED_TRACE(std::string(down ? "down" : "up") + (alarm ? " in alarm" : ""));
            arrow->setFace(down, alarm);
            const int made = look::LaidDown::picturesMade();
            const QImage face = arrow->grab().toImage();
            EXPECT_EQ(look::LaidDown::picturesMade(), made);
            EXPECT_NE(face.pixel(face.width() / 2, face.height() / 2), 0u) << "the face was drawn";
        }
}

TEST_F(DeckLanesTest, TheClearButtonClearsOnlyWhenPressedAndReleasedOnIt)
{
    build();
    app->seatDestination(1, makeDrive(QStringLiteral("SHUTTLE")));
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && poolIdle(); }));
    spinFor(200);
    ui::LaneView* l = lane(1);
    const QPointF x = l->clearButtonArea().center();
    ASSERT_FALSE(x.isNull());

    // Pressed on the lane's glass and dragged onto the ×: nothing is cleared.
    press(l, QPointF(200, 70));
    release(l, x);
    spinFor(200);
    EXPECT_TRUE(road().copies[0].has_value());
    // Pressed on the × and released off it: nothing either.
    press(l, x);
    release(l, QPointF(200, 70));
    spinFor(200);
    EXPECT_TRUE(road().copies[0].has_value());

    // Pressed and released on the ×: the lane is cleared, the drive stays mounted.
    clickAt(l, x);
    ASSERT_TRUE(pumpUntil([&] { return !road().copies[0].has_value(); }, 10));
}

TEST_F(DeckLanesTest, TheMonitorLiesOverTheLanesAndShowsTheClipUnderThePointer)
{
    build();
    app->loadSource({makeCard(QStringLiteral("A001"), 2, 4096)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }));
    spinFor(200);
    ui::DestinationMonitor* monitor = deck().monitor();
    ASSERT_TRUE(monitor);
    // Over the whole lane column, in front of the lanes, letting every click through.
    EXPECT_EQ(monitor->parentWidget(), list());
    EXPECT_EQ(monitor->geometry(), QRect(0, 0, 604, 292));
    EXPECT_TRUE(monitor->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(list()->children().last(), monitor);
    EXPECT_FALSE(monitor->shown());

    // The pointer over a clip row of the well.
    ui::WellView* well = deck().well();
    for (int y = 0; y < well->height() && !monitor->inputs().name; y += 4) {
        QMouseEvent move(QEvent::MouseMove, QPointF(well->width() / 3.0, y), well->mapToGlobal(QPointF(well->width() / 3.0, y)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(well, &move);
    }
    ASSERT_TRUE(monitor->inputs().name.has_value());
    EXPECT_TRUE(monitor->inputs().name->startsWith(QStringLiteral("C000")));
    EXPECT_TRUE(monitor->inputs().video);
    EXPECT_FALSE(monitor->inputs().running);
    // It shows a quarter second later, and hides as soon as the pointer leaves.
    time.advance(200);
    EXPECT_FALSE(monitor->shown());
    time.advance(60);
    EXPECT_TRUE(monitor->shown());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(well, &leave);
    EXPECT_FALSE(monitor->inputs().name.has_value());
    EXPECT_FALSE(monitor->shown());
}

} // namespace
