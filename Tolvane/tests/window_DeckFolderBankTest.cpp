// The deck with a folder bank set, on a real display: a run to its verdict,
// and the picture of the deck beside the folders the run made on the first
// drive.
#include "WindowTestSupport.h"
#include "app/compose/DeckRoot.h"
#include "foundation/UserDefaults.h"
#include "naming/RenamerModel.h"
#include "ui/DeckApplication.h"
#include "ui/MainDeck.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::windowtest;

namespace {

// Runs a whole offload on the real window with a folder bank preset, then checks the folders it
// leaves on the first of two drives. The bank goes into the defaults and the names into the naming
// model before the card is seated, and GO follows. The checks wait for both the verdict and the
// filed papers. The second drive takes part in the run, but its folders are not inspected. The
// saved picture joins the deck and the folder list.
TEST(DeckFolderBank, TheDeckDeliversIntoTheBanksFolders)
{
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run to see the real window";
    DeckOnDisplay a;
    // Set before the start so the deck comes up with the bank in place. A count of 2 is expected
    // to give lettered folders, Camera A and Camera B, while a count of 1 gives plain Drone; the
    // custom Notes has no count.
    a.defaults.set(QStringLiteral("folderBank"),
                   QByteArray(R"({"armed":["Camera","Drone"],"custom":["Notes"],"counts":{"Camera":2,"Drone":1}})"));
    // This is the clip folder deep inside the card; the seat call below is given the card's root,
    // cards/A001.
    const QString card = a.folder(QStringLiteral("cards/A001/PRIVATE/M4ROOT/CLIP"));
    // The fixed seed gives the same clip bytes on each run.
    QRandomGenerator random(7);
    for (int i = 1; i <= 3; ++i) {
        QFile f(card + QStringLiteral("/C%1.MP4").arg(i, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes(30000 + 1000 * i, Qt::Uninitialized);
        for (char& b : bytes)
            b = char(random.bounded(256));
        f.write(bytes);
    }
    const QString first = a.folder(QStringLiteral("drives/SHUTTLE A"));
    const QString second = a.folder(QStringLiteral("drives/SHUTTLE B"));
    a.options.driveLimits = quickDriveLimits();
    a.start();
    ASSERT_TRUE(a.shown());
    ui::DeckApplication& application = *a.app;
    application.naming().setClient(QStringLiteral("Acme"));
    application.naming().setProject(QStringLiteral("Gala"));
    ASSERT_TRUE(a.seat(a.base + QStringLiteral("/cards/A001"), {first, second}));
    application.perform(AppCommand::go);
    RootView& deck = a.deck();
    // An error also ends this wait, so a failed run is not held to the full limit; the check for
    // done below tells the two apart.
    ASSERT_TRUE(spinUntil([&] { return deck.go.state() == GoState::done || deck.go.state() == GoState::error; }, 60));
    // The papers' pictures are drawn below the deck's priority: a machine
    // busy with other work files them as late as it leaves room to.
    ASSERT_TRUE(spinUntil([&] { return deck.run.papersFiled.get(); }, 180));
    EXPECT_EQ(deck.go.state(), GoState::done);
    application.panels().refresh();
    // The condition never holds, so this simply spins for the full limit before the grab.
    spinUntil([] { return false; }, 1);
    const QImage deckPicture = application.window().grab().toImage();

    // The folders on the first drive, as a file manager would list them.
    QStringList tree;
    QDirIterator it(first, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        tree << QDir(first).relativeFilePath(it.next());
    // QDirIterator promises no order, so sorting keeps the drawn list steady.
    tree.sort();
    const QString base = application.folderNaming().cardFolderName(QStringLiteral("A001"), false);
    // Entries are compared as whole paths relative to the drive, so a match nested under some
    // other folder does not count.
    for (const QString& f : {QStringLiteral("Camera A"), QStringLiteral("Camera B"), QStringLiteral("Drone"),
                             QStringLiteral("Notes")})
        EXPECT_TRUE(tree.contains(base + f)) << (base + f).toStdString();
    EXPECT_TRUE(QFile::exists(first + u'/' + base + QStringLiteral("Camera A")));

    const int lineHeight = 20;
    // One row more than the folders leaves room for the heading: six folders add 24 + 20 * 7 = 164
    // pixels, with the last baseline at 144.
    QImage sheet(deckPicture.width(), deckPicture.height() + 24 + lineHeight * (int(tree.size()) + 1),
                 QImage::Format_RGB32);
    sheet.fill(QColor(40, 40, 42));
    QPainter painter(&sheet);
    painter.drawImage(0, 0, deckPicture);
    painter.setPen(QColor(235, 235, 235));
    QFont font = QApplication::font();
    font.setPixelSize(14);
    painter.setFont(font);
    int y = deckPicture.height() + 24;
    painter.drawText(16, y, QStringLiteral("SHUTTLE A — folders after the run:"));
    for (const QString& line : tree)
        painter.drawText(32, y += lineHeight, line);
    painter.end();
    // The local image hides the helper of the same name, hence the qualified call.
    EXPECT_TRUE(sheet.save(windowtest::sheet(QStringLiteral("deck-folder-bank.png"))));
}

} // namespace
