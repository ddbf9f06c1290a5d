// The source well of the running application on a real display: loose files
// and a folder dropped on it are listed as the drop's items, and Space or a
// double-click on a row opens the preview window on that file. Clicks and
// keys go in through the window system, as a person's do.
#include "WindowTestSupport.h"
#include "app/well/DropList.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "app/compose/DeckRoot.h"
#include "app/intake/IntakeWiring.h"
#include "ui/DeckApplication.h"
#include "ui/MainDeck.h"
#include "ui/PreviewWindow.h"
#include "ui/WellView.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::windowtest;

namespace {

// A two-second clip of the test pattern; false when the media tools are missing.
bool writeMovie(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            QStringLiteral("testsrc=duration=2:size=640x360:rate=25"),
                                            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// A still of its own colours with the file's name written large on it.
void writePicture(const QString& path, int hue)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage picture(900, 600, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, QColor::fromHsv((hue + x / 10) % 360, 150, 70 + y * 150 / 600).rgb());
    QPainter p(&picture);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(70);
    p.setFont(f);
    p.drawText(picture.rect(), Qt::AlignCenter, QFileInfo(path).fileName());
    p.end();
    ASSERT_TRUE(picture.save(path, "JPG", 85));
}

struct WellApp : DeckOnDisplay {
    WellApp()
    {
        options.terminate = [] {};
        // The card's read bench is the machine's hardware: none here, so the
        // deck settles at once.
        CardHistoryCheck::Services check = CardHistoryCheck::Services::system();
        check.bench = [](const QStringList&, const std::function<bool()>&, const std::function<void(qint64)>&) {
            return std::optional<CardReadBench::Reading>{};
        };
        options.historyCheck = check;
        start();
    }
    bool shownAndActive()
    {
        auto& w = app->window();
        if (!shownOnScreen(w))
            return false;
        w.activateWindow();
        return spinUntil([&] { return w.isActiveWindow(); }, 5);
    }
    ui::WellView* well() { return app->panels().well(); }
    QWindow* deckWindow() { return app->window().windowHandle(); }
    // A point of the well in the deck window's coordinates.
    QPoint inDeck(QPointF at) { return well()->mapTo(&app->window(), at.toPoint()); }
    void dropOnWell(const QStringList& paths) { drop(well(), paths); }
    // The row of a dropped file, by its name; -1 when not listed.
    int fileRow(const QString& name)
    {
        const auto& rows = well()->dropRows();
        for (int i = 0; i < int(rows.size()); ++i)
            if (rows[size_t(i)].kind == well::DropRow::Kind::file && QFileInfo(rows[size_t(i)].file.path).fileName() == name)
                return i;
        return -1;
    }
    int headerRow(const QString& title)
    {
        for (int i = 0; i < int(well()->dropRows().size()); ++i)
            if (const auto head = well()->dropHeader(i); head && head->title == title)
                return i;
        return -1;
    }
};

TEST(WellOnTheDeck, DroppedFilesAndAFolderAreListedAsItemsAndSpaceOrADoubleClickPreviewsARow)
{
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";
    WellApp a;
    ASSERT_TRUE(a.shownAndActive());

    // A loose still, a loose clip and a folder of three stills, dropped together.
    const QString desk = a.folder(QStringLiteral("desk"));
    writePicture(desk + QStringLiteral("/HARBOUR.JPG"), 190);
    ASSERT_TRUE(writeMovie(desk + QStringLiteral("/BOAT.MP4"))) << "ffmpeg makes the clip";
    for (int i = 1; i <= 3; ++i)
        writePicture(desk + QStringLiteral("/ROLL02/R02_%1.JPG").arg(i, 4, 10, QLatin1Char('0')), 90 + i * 40);
    a.dropOnWell({desk + QStringLiteral("/HARBOUR.JPG"), desk + QStringLiteral("/BOAT.MP4"),
                  desk + QStringLiteral("/ROLL02")});
    ASSERT_TRUE(spinUntil([&] { return a.app->root().deck.card.has_value() && !a.app->intake().card().scanning; }, 30));
    ASSERT_EQ(a.app->root().deck.card->shape, SourceShape::files);
    ASSERT_TRUE(spinUntil([&] { return a.well()->showsDropList(); }, 10)) << "a drop is listed as its items";
    const int loose = a.headerRow(QStringLiteral("2 loose files"));
    const int folder = a.headerRow(QStringLiteral("ROLL02"));
    ASSERT_GE(loose, 0);
    ASSERT_GE(folder, 0);

    // The loose files' item open, by a click on its header when renaming has
    // not opened it already.
    if (a.fileRow(QStringLiteral("HARBOUR.JPG")) < 0)
        QTest::mouseClick(a.deckWindow(), Qt::LeftButton, {}, a.inDeck(a.well()->dropRowRect(loose).center()));
    ASSERT_TRUE(spinUntil([&] { return a.fileRow(QStringLiteral("HARBOUR.JPG")) >= 0; }, 5));
    // The picture once the card's first read is over, from the screen: the
    // well as it stands on the deck's ground.
    spinUntil([&] { return !a.app->snapshot().insertReadBenching && a.app->workersIdle(); }, 10);
    settle(300);
    const QPoint wellAt = a.well()->mapTo(&a.app->window(), QPoint(0, 0));
    const QPixmap wellShot = a.app->window().screen()->grabWindow(a.app->window().winId(), wellAt.x(), wellAt.y(),
                                                                  a.well()->width(), a.well()->height());
    EXPECT_TRUE(wellShot.save(sheet(QStringLiteral("well-drop-items.png"))));

    // A click on a dropped still selects it; Space opens the preview on it.
    const QRectF harbour = a.well()->dropRowRect(a.fileRow(QStringLiteral("HARBOUR.JPG")));
    ASSERT_FALSE(harbour.isEmpty());
    QTest::mouseClick(a.deckWindow(), Qt::LeftButton, {}, a.inDeck(harbour.center()));
    ASSERT_TRUE(spinUntil([&] { return a.well()->selection().selected().size() == 1; }, 5));
    EXPECT_EQ(QApplication::focusWidget(), a.well());
    QTest::keyClick(a.deckWindow(), Qt::Key_Space);
    QWidget* preview = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (preview = shownTopLevel(QStringLiteral("preview"))) != nullptr; }, 5))
        << "Space on a selected row opens the preview window";
    ui::PreviewWindow* window = a.well()->previewWindow();
    ASSERT_EQ(window, preview);
    EXPECT_EQ(QFileInfo(window->shownFile()).fileName(), QStringLiteral("HARBOUR.JPG"));
    EXPECT_TRUE(window->showsPicture());
    ASSERT_TRUE(spinUntil([&] { return preview->windowHandle() && preview->windowHandle()->isExposed(); }, 5));
    settle(500);
    EXPECT_TRUE(preview->grab().save(sheet(QStringLiteral("preview-window.png"))));
    // Space in the window closes it again.
    ASSERT_TRUE(spinUntil([&] { return QGuiApplication::focusWindow() == preview->windowHandle(); }, 5));
    QTest::keyClick(preview->windowHandle(), Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return !preview->isVisible(); }, 5));

    // Back on the deck, a double-click on the clip opens it there, on a
    // frame the media tools read.
    a.app->window().activateWindow();
    ASSERT_TRUE(spinUntil([&] { return a.app->window().isActiveWindow(); }, 5));
    const QRectF boat = a.well()->dropRowRect(a.fileRow(QStringLiteral("BOAT.MP4")));
    ASSERT_FALSE(boat.isEmpty());
    QTest::mouseDClick(a.deckWindow(), Qt::LeftButton, {}, a.inDeck(boat.center()));
    ASSERT_TRUE(spinUntil([&] { return preview->isVisible(); }, 5)) << "a double-click on a row opens the preview";
    EXPECT_EQ(QFileInfo(window->shownFile()).fileName(), QStringLiteral("BOAT.MP4"));
    ASSERT_TRUE(spinUntil([&] { return window->showsPicture(); }, 20)) << "the clip's frame";
    settle(300);
    EXPECT_TRUE(preview->grab().save(sheet(QStringLiteral("preview-window-clip.png"))));
    QTest::keyClick(preview->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !preview->isVisible(); }, 5));
}

} // namespace
