// The deck on the screen it stands on: the whole application on a real
// display, its window fitted to that screen's free area. CTest runs these
// cases on three displays: 1400 x 1100, 1920 x 1200 at a scale factor of 2
// (960 x 600 device-independent pixels) and 1366 x 768.
#include "WindowTestSupport.h"
#include "app/shell/DeckSizer.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "look/ShippedFonts.h"
#include "look/SpineButton.h"
#include "ui/DeckApplication.h"
#include "ui/LaneView.h"
#include "ui/MainDeck.h"
#include "ui/WellView.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tolvane;
using namespace tolvane::windowtest;

namespace {

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// The picture's name says which display it was taken on.
QString displaySheet(const QString& stem)
{
    const QSize screen = QGuiApplication::primaryScreen()->size() * QGuiApplication::primaryScreen()->devicePixelRatio();
    const QString where = qgetenv("QT_SCALE_FACTOR") == "2" ? QStringLiteral("scale2")
                                                             : QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
    return sheet(stem + QLatin1Char('-') + where + QStringLiteral(".png"));
}

struct ScaleApp : DeckOnDisplay {
    explicit ScaleApp(bool firstRun)
    {
        // The first-run intro shows only to a person at the deck.
        options.unattended = !firstRun;
        options.terminate = [] {};
        start();
    }
};

QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// Every key and lane of the deck, and the well, on the screen's free area.
void expectOnScreen(QWidget& window, const QList<QWidget*>& places)
{
    const QRect free = window.screen()->availableGeometry();
    ASSERT_FALSE(places.isEmpty());
    for (QWidget* w : places) {
        if (!w->isVisibleTo(&window))
            continue;
        const QRect r = globalRect(w);
        EXPECT_TRUE(free.contains(r)) << qPrintable(w->objectName()) << " at " << r.x() << "," << r.y() << " "
                                      << r.width() << "x" << r.height() << " is not inside the screen's free area "
                                      << free.x() << "," << free.y() << " " << free.width() << "x" << free.height();
    }
}

TEST(DeckScale, EveryKeyAndLaneOfTheDeckStandsOnItsScreenAndEveryLabelFitsItsKey)
{
    if (!onX11())
        GTEST_SKIP() << "no display: run under xvfb-run";
    ScaleApp a(false);
    ASSERT_TRUE(a.shown());
    ui::DeckWindow& window = a.app->window();
    spinUntil([] { return false; }, 1); // the window manager's placement and the fit settle
    std::printf("[scale] screen %dx%d free, deck %dx%d at %.3f\n", window.screen()->availableGeometry().width(),
                window.screen()->availableGeometry().height(), window.width(), window.height(),
                look::deckScale());
    ASSERT_TRUE(window.grab().save(displaySheet(QStringLiteral("deck"))));

    QList<QWidget*> places;
    for (auto* k : window.findChildren<look::SpineButton*>())
        places << k;
    for (int slot = 1; slot <= 3; ++slot)
        places << a.app->panels().lane(slot);
    places << a.app->panels().well();
    expectOnScreen(window, places);

    // The first two lanes stand in the lane column; the third is a scroll away.
    for (int slot = 1; slot <= 2; ++slot)
        EXPECT_TRUE(window.screen()->availableGeometry().contains(globalRect(a.app->panels().lane(slot))));

    // Every key's label within the key, in the face the key draws it with.
    for (auto* k : window.findChildren<look::SpineButton*>()) {
        if (!k->isVisibleTo(&window))
            continue;
        const QString label = k->text().isEmpty() ? QStringLiteral("CLEAR / STOP") : k->text().toUpper();
        const double width = QFontMetricsF(look::SpineButton::labelFont()).horizontalAdvance(label);
        EXPECT_LE(width, k->width()) << qPrintable(label) << " is wider than its key";
    }
}

TEST(DeckScale, TheMiniDeckStandsOnItsScreen)
{
    if (!onX11())
        GTEST_SKIP() << "no display: run under xvfb-run";
    ScaleApp a(false);
    ASSERT_TRUE(a.shown());
    ui::DeckWindow& window = a.app->window();
    // A deck opened again in the same session measures itself anew: the
    // full deck stands wholly on the screen before it is made small.
    spinUntil([] { return false; }, 1);
    const QRect whole = window.frameGeometry();
    EXPECT_TRUE(window.screen()->availableGeometry().contains(whole))
        << "the full deck stands at " << whole.x() << "," << whole.y() << " " << whole.width() << "x" << whole.height();
    window.sizer().setSize(app::DeckSizer::Size::mini);
    QList<QWidget*> keys;
    for (auto* k : a.app->panels().mini()->findChildren<look::SpineButton*>())
        keys << k;
    // The window manager's move of the shrunk window lands when it lands: on
    // a busy machine a second was not always enough.
    const QRect free = window.screen()->availableGeometry();
    const auto shown = [&](QWidget* k) { return k->isVisibleTo(&window); };
    spinUntil([&] {
        return std::any_of(keys.begin(), keys.end(), shown) &&
               std::all_of(keys.begin(), keys.end(),
                           [&](QWidget* k) { return !shown(k) || free.contains(globalRect(k)); });
    }, 10);
    ASSERT_TRUE(std::any_of(keys.begin(), keys.end(), shown)) << "the mini deck shows no key";
    ASSERT_TRUE(window.grab().save(displaySheet(QStringLiteral("mini"))));
    // A strip beside other work, at any scale: not the full deck's height.
    EXPECT_LT(window.height(), whole.height() / 2) << "the mini deck is " << window.height() << " high";
    expectOnScreen(window, keys);
}

TEST(DeckScale, TheFirstRunIntroGivesBothColumnsTheirShareAndStandsOnItsScreen)
{
    if (!onX11())
        GTEST_SKIP() << "no display: run under xvfb-run";
    ScaleApp a(true);
    ASSERT_TRUE(a.shown());
    ui::DeckWindow& window = a.app->window();
    spinUntil([] { return false; }, 1);
    QWidget* intro = window.findChild<QWidget*>(QStringLiteral("qv-intro"));
    ASSERT_TRUE(intro);
    ASSERT_TRUE(window.grab().save(displaySheet(QStringLiteral("intro"))));
    auto* go = intro->findChild<look::SpineButton*>(QStringLiteral("LET'S GO"));
    ASSERT_TRUE(go);
    expectOnScreen(window, {go});
    // The right column starts halfway across the intro, give or take the gap.
    const int rightEdge = intro->mapFromGlobal(go->mapToGlobal(QPoint(0, 0))).x();
    EXPECT_LE(std::abs(rightEdge - intro->width() / 2), intro->width() / 10)
        << "the right column starts at " << rightEdge << " of " << intro->width();
}

} // namespace
