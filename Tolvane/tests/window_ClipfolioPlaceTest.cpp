// Clipfolio on a real display, opened from the program's own composition:
// every opening stands it over the deck, wherever either was moved; its empty
// face asks for a file with a dashed outline and a symbol; and a small wheel
// turns beside the file's name while its facts are read. Pictures of it go
// beside the build.
#include "WindowTestSupport.h"
#include "ui/ClipfolioWindow.h"

#include <QFile>
#include <QScreen>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::windowtest;

namespace {

// Where a window stands over the deck: its middle on the deck's, kept
// inside the part of the deck's screen that windows may take.
QPoint overTheDeck(const QWidget& deck, const QWidget& window)
{
    const QSize size = window.frameGeometry().size();
    const QRect room = deck.screen()->availableGeometry();
    const QPoint middle = deck.frameGeometry().center() + QPoint(1, 1) - QPoint(size.width() / 2, size.height() / 2);
    return {std::clamp(middle.x(), room.left(), room.right() + 1 - size.width()),
            std::clamp(middle.y(), room.top(), room.bottom() + 1 - size.height())};
}

TEST(ClipfolioPlace, EveryOpeningStandsOverTheDeckAndTheEmptyWindowAsksForAFile)
{
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run to drive the real window";
    DeckOnDisplay a;
    a.start();
    ASSERT_TRUE(a.shown());
    ui::DeckWindow& deck = a.app->window();

    a.app->openClipfolio();
    ui::ClipfolioWindow* folio = a.app->clipfolio();
    ASSERT_TRUE(folio && shownOnScreen(*folio));
    EXPECT_TRUE(spinUntil([&] { return folio->frameGeometry().topLeft() == overTheDeck(deck, *folio); }))
        << "first opening";

    // Nothing shown: a dashed outline with the page-in-a-viewfinder symbol
    // over the words that ask for a file.
    QWidget* prompt = folio->findChild<QWidget*>(QStringLiteral("dropPrompt"));
    ASSERT_TRUE(prompt && prompt->isVisible());
    settle(100);
    const QImage face = folio->grab(QRect(prompt->mapTo(folio, QPoint(0, 0)), prompt->size())).toImage();
    folio->grab().save(sheet(QStringLiteral("clipfolio-empty.png")));
    int dashes = 0;
    bool inDash = false;
    for (int x = 20; x < face.width() - 20; ++x) {
        const bool lit = qGray(face.pixel(x, 0)) > qGray(face.pixel(x, 4)) + 8;
        dashes += lit && !inDash;
        inDash = lit;
    }
    EXPECT_GT(dashes, face.width() / 16) << "an outline of dashes 7 on and 5 off";
    int symbol = 0;
    const int middle = face.height() / 2;
    for (int y = middle - 40; y < middle - 8; ++y)
        for (int x = face.width() / 2 - 20; x < face.width() / 2 + 20; ++x)
            symbol += qGray(face.pixel(x, y)) > 120;
    EXPECT_GT(symbol, 20) << "the symbol above the words";

    // Moved away and closed, it opens over the deck again; and over the deck
    // where the deck now stands.
    folio->move(15, 12);
    ASSERT_TRUE(spinUntil([&] { return folio->pos() == QPoint(15, 12); }));
    folio->close();
    ASSERT_TRUE(spinUntil([&] { return !folio->isVisible(); }));
    deck.move(deck.pos() + QPoint(70, 40));
    ASSERT_TRUE(spinUntil([&] { return deck.frameGeometry().topLeft() != QPoint(); }));
    settle(100);
    a.app->openClipfolio();
    ASSERT_TRUE(shownOnScreen(*folio));
    EXPECT_TRUE(spinUntil([&] { return folio->frameGeometry().topLeft() == overTheDeck(deck, *folio); }))
        << "reopened at " << folio->x() << "," << folio->y();

    // A file dropped on it: the wheel turns while its facts are read.
    const QString file = a.folder(QStringLiteral("clips")) + QStringLiteral("/NOTE.MOV");
    QFile note(file);
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("not a movie");
    note.close();
    drop(folio, file);
    EXPECT_TRUE(folio->spinnerShown()) << "reading";
    folio->grab().save(sheet(QStringLiteral("clipfolio-reading.png")));
    EXPECT_TRUE(spinUntil([&] { return !folio->spinnerShown() && folio->fileShown() == file; }, 30)) << "read";
}

} // namespace
