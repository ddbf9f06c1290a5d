// The renamer on the real window: pictures of it on, off, mid-drag with the
// gap marker, and with the calendar open; then a card named by a sentence a
// person builds by dragging pills ("CLIENT · DATE · CARD · CLIP"), the client
// taken from its well's recents, copied with GO to two drives, where the
// files land under those names and the receipts name them.
#include "WindowTestSupport.h"
#include "app/base/Recents.h"
#include "app/renamer/JobRecents.h"
#include "app/renamer/RenamerEditor.h"
#include "look/SpineButton.h"
#include "ui/instruments/GoKnobFace.h"
#include "naming/RenamerModel.h"
#include "ui/renamer/JobWells.h"
#include "ui/renamer/NamingDateKey.h"
#include "ui/renamer/PillStrip.h"
#include "ui/renamer/RenamerView.h"

#include <QDirIterator>
#include <QMenu>
#include <QRandomGenerator>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::windowtest;
using tolvane::ui::renamer::RenamerView;

namespace {

struct Renamer {
    ui::DeckApplication& app;
    RenamerView* view() const { return app.panels().renamerView(); }
    RenamerModel& model() const { return view()->editor().model(); }
    ui::renamer::PillStrip* strip() const { return view()->strip(); }
    QWindow* window() const { return app.window().windowHandle(); }
    QPoint inWindow(QPointF p) const { return strip()->mapTo(&app.window(), p.toPoint()); }
    QPointF centreOf(const QUuid& id) const { return strip()->frameOf(id).center(); }

    // Presses a pill and moves it by `by`, a step at a time; released unless asked to hold.
    void drag(const QUuid& id, QPointF to, bool release = true)
    {
        const QPointF from = centreOf(id);
        QTest::mousePress(window(), Qt::LeftButton, {}, inWindow(from));
        for (int s = 1; s <= 10; ++s) {
            QTest::mouseMove(window(), inWindow(from + (to - from) * s / 10));
            QTest::qWait(15);
        }
        if (!release)
            return;
        QTest::qWait(150); // a slow release
        QTest::mouseRelease(window(), Qt::LeftButton, {}, inWindow(to));
        settle(450);
    }
    void remove(const QUuid& id) { drag(id, centreOf(id) + QPointF(0, -110)); }
    // Drags the pill into the gap before `before` (none: after the last pill that is on).
    void moveBefore(const QUuid& id, std::optional<QUuid> before)
    {
        QPointF to;
        if (before) {
            const QRectF f = strip()->frameOf(*before);
            to = QPointF(f.left() + 2, f.center().y());
        } else {
            QRectF last;
            for (const SchemeItem& item : model().scheme())
                if (item.isOn && item.id() != id)
                    last = strip()->frameOf(item.id());
            to = QPointF(last.right() + 2, last.center().y());
        }
        drag(id, to);
    }
    QUuid token(TokenKind k) const
    {
        for (const SchemeItem& item : model().scheme())
            if (item.isToken(k))
                return item.id();
        return {};
    }
    QUuid separator(int nth) const
    {
        for (const SchemeItem& item : model().scheme())
            if (item.isSeparator() && nth-- == 0)
                return item.id();
        return {};
    }
    // The pills that are on, in order, as the names read them.
    QStringList sentence() const
    {
        QStringList out;
        for (const SchemeItem& item : model().scheme())
            if (item.isOn)
                out << (item.isSeparator() ? *item.separatorText() : TokenKinds::raw(*item.token()));
        return out;
    }
};

QImage screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

} // namespace

TEST(DeckRenamer, PicturesOfTheRenamerOnOffMidDragAndWithItsCalendar)
{
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run to drive the real window";
    DeckOnDisplay a;
    a.start();
    ASSERT_TRUE(a.shown());
    Renamer r{*a.app};
    ASSERT_TRUE(r.view());
    if (!r.model().renameOn())
        click(r.view()->renameKey());
    r.model().setClient(QStringLiteral("ACME"));
    r.model().setCaptureTag(QString());
    settle(400);
    ASSERT_TRUE(r.model().renameOn());
    EXPECT_TRUE(a.app->window().grab().save(sheet(QStringLiteral("renamer-on.png"))));
    EXPECT_TRUE(r.view()->grab().save(sheet(QStringLiteral("renamer-on-close.png"))));

    click(r.view()->renameKey());
    settle(400);
    ASSERT_FALSE(r.model().renameOn());
    EXPECT_DOUBLE_EQ(r.view()->saturation(), 0.0);
    EXPECT_TRUE(r.view()->grab().save(sheet(QStringLiteral("renamer-off.png"))));
    click(r.view()->renameKey());
    settle(400);

    // Mid-drag: the client pill lifted a little and carried left, the marker in its gap.
    const QUuid client = r.token(TokenKind::client);
    const QUuid first = r.model().scheme().front().id();
    const QRectF f = r.strip()->frameOf(first);
    r.drag(client, QPointF(f.right() + 6, r.centreOf(client).y() - 30), false);
    settle(200);
    EXPECT_EQ(r.view()->editor().draggingID(), client);
    EXPECT_EQ(r.view()->editor().dropGap(), 1);
    ASSERT_TRUE(r.view()->editor().markerX().has_value());
    EXPECT_TRUE(a.app->window().grab().save(sheet(QStringLiteral("renamer-mid-drag.png"))));
    QTest::mouseRelease(r.window(), Qt::LeftButton, {}, r.inWindow(QPointF(f.right() + 6, r.centreOf(client).y() - 30)));
    settle(450);
    EXPECT_EQ(r.model().scheme()[1].id(), client);

    // The calendar under the date key.
    click(r.view()->dateKey()->key());
    ASSERT_TRUE(spinUntil([&] { return r.view()->dateKey()->calendar() && r.view()->dateKey()->calendar()->isVisible(); }));
    settle(300);
    EXPECT_TRUE(screen().save(sheet(QStringLiteral("renamer-calendar.png"))));
    EXPECT_TRUE(r.view()->dateKey()->calendar()->grab().save(sheet(QStringLiteral("renamer-calendar-close.png"))));
    click(r.view()->dateKey()->key());
    settle(200);
}

TEST(DeckRenamer, ASentenceBuiltByDraggingNamesTheFilesOnBothDrivesAndThePapers)
{
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run to drive the real window";
    DeckOnDisplay a;
    // A client from an earlier run waits in the well's recents.
    Recents::remember(a.defaults, QStringLiteral("CLIENT"), QStringLiteral("ACME"));
    Recents::remember(a.defaults, QStringLiteral("CLIENT"), QStringLiteral("NORTHWIND"));
    const QString card = a.base + QStringLiteral("/cards/A001");
    const QString clips = card + QStringLiteral("/PRIVATE/M4ROOT/CLIP");
    QDir().mkpath(clips);
    QRandomGenerator random(20261214);
    std::map<QString, QByteArray> cardFiles;
    for (int i = 1; i <= 3; ++i) {
        QByteArray bytes(4096 + 771 * i, Qt::Uninitialized);
        for (char& b : bytes)
            b = char(random.bounded(256));
        QFile f(clips + QStringLiteral("/C%1.MP4").arg(i, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        cardFiles[QFileInfo(f).fileName()] = bytes;
    }
    const QString d1 = a.folder(QStringLiteral("drives/SHUTTLE A"));
    const QString d2 = a.folder(QStringLiteral("drives/SHUTTLE B"));
    a.options.driveLimits = quickDriveLimits();
    a.start();
    ASSERT_TRUE(a.shown());
    Renamer r{*a.app};
    r.model().setScheme(RenamerModel::defaultScheme());
    r.model().setDateFormatIndex(0);
    if (!r.model().renameOn())
        click(r.view()->renameKey());
    settle(300);
    ASSERT_EQ(r.sentence(), (QStringList{"alpha", "counter", "_", "project", "_", "client", "_", "date"}));

    // By hand: the project pill and one separator dragged off, then the
    // pills dragged into place.
    r.remove(r.token(TokenKind::project));
    r.remove(r.separator(0));
    ASSERT_EQ(r.sentence(), (QStringList{"alpha", "counter", "_", "client", "_", "date"}));
    r.moveBefore(r.token(TokenKind::alpha), std::nullopt);
    r.moveBefore(r.token(TokenKind::counter), std::nullopt);
    ASSERT_EQ(r.sentence(), (QStringList{"_", "client", "_", "date", "alpha", "counter"}));
    r.moveBefore(r.separator(0), r.token(TokenKind::alpha));
    r.moveBefore(r.token(TokenKind::counter), std::nullopt);
    ASSERT_EQ(r.sentence(), (QStringList{"client", "_", "date", "_", "alpha", "counter"}));
    // A tray separator clicked goes after the card letter: CLIENT_DATE_A_001.
    auto chips = r.view()->trayChips();
    ASSERT_FALSE(chips.empty());
    r.moveBefore(r.token(TokenKind::counter), std::nullopt);
    r.view()->editor().clickTraySeparator(QStringLiteral("_"));
    r.moveBefore(r.separator(2), r.token(TokenKind::counter));
    ASSERT_EQ(r.sentence(), (QStringList{"client", "_", "date", "_", "alpha", "_", "counter"}));

    // CLIENT from its well's recents.
    ui::renamer::JobWell* well = r.view()->wells()->client();
    well->refreshRecents();
    ASSERT_FALSE(well->recentsButton()->isHidden());
    const auto items = well->recentsButton()->menu()->actions();
    ASSERT_GE(items.size(), 2);
    ASSERT_EQ(items[1]->text(), QStringLiteral("ACME"));
    items[1]->trigger();
    EXPECT_EQ(r.model().client(), QStringLiteral("ACME"));
    settle(200);
    EXPECT_TRUE(a.app->window().grab().save(sheet(QStringLiteral("renamer-sentence-built.png"))));

    ASSERT_TRUE(a.seat(card, {d1, d2}));
    ui::WellView* wellView = a.app->panels().well();
    ASSERT_TRUE(spinUntil([&] { return wellView->marks().plannedNames.size() == 3; }, 20));
    QStringList planned = wellView->marks().plannedNames.values();
    planned.sort();
    const QString date = r.model().formattedDate();
    for (const QString& name : planned)
        EXPECT_TRUE(name.startsWith(QStringLiteral("ACME_") + date + QStringLiteral("_A_"))) << qPrintable(name);

    auto* knob = a.app->window().findChild<ui::GoKnobFace*>(QStringLiteral("goKnob"));
    ASSERT_TRUE(knob);
    click(knob);
    RootView& deck = a.deck();
    ASSERT_TRUE(spinUntil([&] { return deck.go.state() == GoState::done || deck.go.state() == GoState::error; }, 90));
    ASSERT_EQ(deck.go.state(), GoState::done);
    // The papers' pictures are drawn below the deck's priority: a machine
    // busy with other work files them as late as it leaves room to.
    ASSERT_TRUE(spinUntil([&] { return deck.run.papersFiled.get(); }, 180));
    EXPECT_TRUE(a.app->window().grab().save(sheet(QStringLiteral("renamer-run-done.png"))));

    // The launch remembered the run's client: first now.
    EXPECT_EQ(Recents::list(a.defaults, QStringLiteral("CLIENT")),
              (QStringList{QStringLiteral("ACME"), QStringLiteral("NORTHWIND")}));

    for (const QString& drive : {d1, d2}) {
        SCOPED_TRACE(qPrintable(drive));
        std::map<QString, QByteArray> delivered;
        QString receipts;
        QDirIterator it(drive, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = f.readAll();
            delivered[QFileInfo(path).fileName()] = bytes;
            if (path.endsWith(QStringLiteral(" Receipt.txt")))
                receipts += QString::fromUtf8(bytes);
        }
        ASSERT_FALSE(receipts.isEmpty()) << "no receipt on the drive";
        std::multiset<QByteArray> landed;
        for (const QString& name : planned) {
            ASSERT_TRUE(delivered.count(name)) << qPrintable(name) << " is not on the drive";
            landed.insert(delivered[name]);
            EXPECT_TRUE(receipts.contains(name)) << "the receipt does not name " << qPrintable(name);
        }
        for (const auto& [name, bytes] : cardFiles)
            EXPECT_EQ(landed.count(bytes), 1u) << qPrintable(name) << " did not land under its new name";
    }
}
