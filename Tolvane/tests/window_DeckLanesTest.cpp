// The destination lanes of the whole application on a real display: an empty
// lane's remembered drives opened by a click on its chevron, and the third
// lane turned into view when its drive runs full during a run.
#include "app/deck/DeckWords.h"
#include "app/intake/IntakeWiring.h"
#include "app/lanes/RecentDestinations.h"
#include "app/run/DeckRoot.h"
#include "copy/FileSystem.h"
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
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <mutex>
#include <set>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;

namespace {

bool onDisplay() { return QGuiApplication::platformName() != QStringLiteral("offscreen"); }

QString sheet(const QString& name)
{
    QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR));
    return QStringLiteral(TOLVANE_SHEETS_DIR "/") + name;
}

bool spinUntil(const std::function<bool()>& condition, int seconds)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < seconds * 1000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition())
            return true;
    }
    return condition();
}

void drop(QWidget* target, const QString& path)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
}

void clickAt(QWidget* w, QPointF at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// A drive that says it is full on every write under one folder.
class FullUnder final : public PosixFileSystem {
public:
    explicit FullUnder(QString folder) : folder_(std::move(folder)) {}
    int openWrite(const QString& path, bool direct) override { return note(path, PosixFileSystem::openWrite(path, direct)); }
    int createExclusive(const QString& path) override { return note(path, PosixFileSystem::createExclusive(path)); }
    qint64 write(int fd, const void* buffer, qint64 count) override
    {
        {
            std::lock_guard hold(lock_);
            if (full_.count(fd))
                return -ENOSPC;
        }
        return PosixFileSystem::write(fd, buffer, count);
    }
    int close(int fd) override
    {
        {
            std::lock_guard hold(lock_);
            full_.erase(fd);
        }
        return PosixFileSystem::close(fd);
    }

private:
    int note(const QString& path, int fd)
    {
        if (fd >= 0 && path.startsWith(folder_ + u'/')) {
            std::lock_guard hold(lock_);
            full_.insert(fd);
        }
        return fd;
    }
    QString folder_;
    std::mutex lock_;
    std::set<int> full_;
};

// The application on folders and settings of its own.
struct LaneApp {
    explicit LaneApp(const std::function<void(ui::DeckApplication::Options&, LaneApp&)>& adjust = {})
        : base(dir.path()), defaults(base + QStringLiteral("/config/defaults.json"))
    {
        SupportFolder::setPath(base + QStringLiteral("/data/Tolvane"));
        defaults.set(QStringLiteral("hasSeenWelcome"), true);
        options.defaults = &defaults;
        options.dataRoot = base + QStringLiteral("/data");
        options.owedFolder = base + QStringLiteral("/owed");
        options.unattended = true;
        options.launchChecks = false;
        DriveIntake::Limits limits;
        limits.minimumBytes = 1 << 20;
        limits.largestBytes = 4 << 20;
        limits.seconds = 0.05;
        limits.pauseSeconds = 0;
        options.driveLimits = limits;
        options.terminate = [] {};
        if (adjust)
            adjust(options, *this);
    }
    void start()
    {
        app = std::make_unique<ui::DeckApplication>(options);
        app->start();
    }
    ~LaneApp()
    {
        app.reset();
        SupportFolder::setPath({});
    }
    RootView& deck() { return app->root().deck; }
    bool shown()
    {
        return spinUntil([&] {
            auto& w = app->window();
            return w.isVisible() && w.windowHandle() && w.windowHandle()->isExposed();
        }, 10);
    }
    QString folder(const QString& name)
    {
        const QString f = base + u'/' + name;
        QDir().mkpath(f);
        return f;
    }
    QString card(int files)
    {
        const QString c = folder(QStringLiteral("cards/A001/DCIM/100TOLV"));
        for (int i = 1; i <= files; ++i) {
            QFile f(c + QStringLiteral("/C%1.MP4").arg(i, 4, 10, QChar(u'0')));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(96 << 10, char('a' + i)));
        }
        return base + QStringLiteral("/cards/A001");
    }
    bool seatCard(const QString& card)
    {
        drop(app->panels().well(), card);
        return spinUntil([&] { return deck().card.has_value() && !app->intake().card().scanning; }, 30);
    }

    QTemporaryDir dir;
    QString base;
    UserDefaults defaults;
    ui::DeckApplication::Options options;
    std::unique_ptr<ui::DeckApplication> app;
};

TEST(WholeApplicationLanes, AClickOnAnEmptyLanesChevronOffersTheRememberedDrives)
{
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";
    LaneApp a;
    const QString shuttle = a.folder(QStringLiteral("drives/SHUTTLE"));
    const QString day = a.folder(QStringLiteral("drives/VAULT/Day 1"));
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
    QTimer look;
    look.setInterval(50);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        look.stop();
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                items << action->text();
        QApplication::processEvents();
        QWidget& window = a.app->window();
        const QRect area = window.frameGeometry().united(menu->geometry());
        QScreen* screen = window.screen();
        pictured = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                       .save(sheet(QStringLiteral("lane-remembered.png")));
        // "VAULT · Day 1": picked, it seats that folder on the lane.
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("VAULT · Day 1"))
                menu->setActiveAction(action);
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
    ASSERT_TRUE(spinUntil([&] { return a.deck().copies[0].has_value(); }, 10));
    EXPECT_EQ(a.deck().copies[0]->path, day);

    // The pointer over a clip of the well: the monitor over the lanes shows it.
    ui::WellView* well = a.app->panels().well();
    ui::DestinationMonitor* monitor = a.app->panels().monitor();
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
    ASSERT_TRUE(spinUntil([&] { return list->shownLanes() == 3; }, 30));
    drop(deck.lane(3), full);
    ASSERT_TRUE(spinUntil([&] {
        for (const auto& c : a.deck().copies)
            if (!c || !c->verdict || c->speedTesting)
                return false;
        return a.deck().go.state() == GoState::armed;
    }, 30));
    EXPECT_EQ(list->scrollTop(), 0);

    a.app->perform(AppCommand::go);
    ASSERT_TRUE(spinUntil([&] {
        const GoState s = a.deck().go.state();
        return (s == GoState::done || s == GoState::error) && list->scrollTop() == 1 && !list->turning();
    }, 60));
    EXPECT_EQ(deck::alarmLanes(a.app->snapshot()), std::vector<int>{2});
    EXPECT_EQ(list->scrolledBy(), 150);
    ASSERT_TRUE(list->arrow());
    EXPECT_FALSE(list->arrow()->down());
    spinUntil([] { return false; }, 1); // the lane's red pulse and the words settle
    EXPECT_TRUE(a.app->window().grab().save(sheet(QStringLiteral("lane-alarm-scrolled.png"))));
}

} // namespace
