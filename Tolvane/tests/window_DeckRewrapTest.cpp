// UNWRAP from the window: the GoPro-like card's chaptered takes (H.264 with
// AAC sound, as ffmpeg and cameras write it) staged, rewrapped and delivered
// as one editor-safe movie per take, pictured while the takes are rewrapped
// and at the end.
#include "ClipMaking.h"
#include "WindowTestSupport.h"
#include "look/SpineButton.h"
#include "rewrap/StructuralVerify.h"
#include "rewrap/UnwrapEngine.h"
#include "ui/DeckApplication.h"
#include "ui/MainDeck.h"
#include "ui/instruments/GoKnobFace.h"

#include <QAbstractButton>
#include <QDirIterator>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::windowtest;

namespace {

QStringList moviesBelow(const QString& folder, bool fullPaths = false)
{
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.mov")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found << (fullPaths ? path : QFileInfo(path).fileName());
    }
    return found;
}

TEST(UnwrapOnTheWindow, ChapteredTakesAreDeliveredAsMoviesWithTheDeckPicturedWhileTheyAreRewrapped)
{
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run to drive the real window";
    if (!testsupport::haveFFmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    DeckOnDisplay a;
    a.options.driveLimits = quickDriveLimits();
    a.defaults.set(QStringLiteral("reportMode"), QStringLiteral("both")); // the PDF and the HTML page
    const QString folder = a.folder(QStringLiteral("cards/GOPRO_W/DCIM/100GOPRO"));
    // The takes differ in length, so their movies differ too.
    ASSERT_TRUE(testsupport::makeGoProChapter(folder + QStringLiteral("/GX010001.MP4"), 3, QStringLiteral("640x360")));
    ASSERT_TRUE(testsupport::makeGoProChapter(folder + QStringLiteral("/GX020001.MP4"), 3, QStringLiteral("640x360")));
    ASSERT_TRUE(testsupport::makeGoProChapter(folder + QStringLiteral("/GX010002.MP4"), 2, QStringLiteral("640x360")));
    ASSERT_TRUE(testsupport::makeGoProChapter(folder + QStringLiteral("/GX020002.MP4"), 2, QStringLiteral("640x360")));
    const QString one = a.folder(QStringLiteral("drives/SHUTTLE"));
    const QString two = a.folder(QStringLiteral("drives/VAULT"));
    a.start();
    ASSERT_TRUE(a.shown());
    ASSERT_TRUE(a.seat(a.base + QStringLiteral("/cards/GOPRO_W"), {one, two}));

    a.app->panels().key(QStringLiteral("UNWRAP"))->click();
    ASSERT_TRUE(spinUntil([&] { return a.deck().unwrapOn; }, 5));

    bool pictured = false;
    a.deck().go.observe([&] {
        const QString word = a.deck().go.phaseWord();
        if (!pictured && word.startsWith(QStringLiteral("REWRAPPING"))) {
            pictured = true;
            a.app->panels().refresh();
            a.app->window().grab().save(sheet(QStringLiteral("unwrap-staging.png")));
        }
    });
    auto* knob = a.app->window().findChild<ui::GoKnobFace*>(QStringLiteral("goKnob"));
    ASSERT_TRUE(knob);
    click(knob);
    ASSERT_TRUE(spinUntil([&] { return a.deck().go.state() == GoState::done || a.deck().go.state() == GoState::error; },
                          180));
    // The papers' pictures are drawn below the deck's priority: a machine
    // busy with other work files them as late as it leaves room to.
    ASSERT_TRUE(spinUntil([&] { return a.deck().run.papersFiled.get(); }, 180));
    settle(500);
    a.app->panels().refresh();
    ASSERT_TRUE(a.app->window().grab().save(sheet(QStringLiteral("unwrap-finished.png"))));
    // The report a person opens, kept beside the pictures.
    QDirIterator reports(one, {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(reports.hasNext());
    const QString report = sheet(QStringLiteral("unwrap-report.pdf"));
    QFile::remove(report);
    EXPECT_TRUE(QFile::copy(reports.next(), report));
    QDirIterator pages(one, {QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(pages.hasNext());
    const QString page = sheet(QStringLiteral("unwrap-report.html"));
    QFile::remove(page);
    EXPECT_TRUE(QFile::copy(pages.next(), page));
    EXPECT_TRUE(pictured);
    EXPECT_EQ(a.deck().go.state(), GoState::done);
    EXPECT_EQ(moviesBelow(one).size(), 2) << moviesBelow(one).join(u' ').toStdString();
    EXPECT_EQ(moviesBelow(two).size(), 2) << moviesBelow(two).join(u' ').toStdString();
    // Each movie opens in an editor with its picture from the first frame.
    const auto engine = UnwrapEngine::make();
    ASSERT_TRUE(engine);
    for (const QString& drive : {one, two}) {
        for (const QString& movie : moviesBelow(drive, true)) {
            const StructuralVerify::Result structure = StructuralVerify::run(movie, engine->ffmpeg());
            EXPECT_TRUE(structure.isEditorSafe()) << movie.toStdString() << ": " << structure.headline().toStdString();
        }
    }
}

} // namespace
