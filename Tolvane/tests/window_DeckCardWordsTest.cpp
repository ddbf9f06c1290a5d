// The card's words on a real display: a generated Sony XDCAM-like card and a
// drive dropped on the running application's well and lane, and the header
// saying what the card is and what GO will do with it.
#include "app/intake/IntakeWiring.h"
#include "app/run/DeckRoot.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "ui/DeckApplication.h"
#include "ui/LaneView.h"
#include "ui/MainDeck.h"
#include "ui/WellView.h"
#include "ui/Windows.h"
#include "ui/instruments/DeckHeader.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;

namespace {

QString sheetPath(const QString& name)
{
    QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR));
    return QStringLiteral(TOLVANE_SHEETS_DIR "/") + name;
}

bool waitFor(const std::function<bool()>& condition, int seconds)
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

void dropOn(QWidget* target, const QString& path)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
}

// Three MXF clips under PRIVATE/XDROOT/Clip with their camera sidecars, and
// twelve stills under DCIM, as a Sony XDCAM camera writes them.
void writeXdcamCard(const QString& card)
{
    QDir().mkpath(card + QStringLiteral("/PRIVATE/XDROOT/Clip"));
    QDir().mkpath(card + QStringLiteral("/DCIM/100MSDCF"));
    QRandomGenerator random(20261214);
    auto write = [&](const QString& path, int bytes) {
        QByteArray block(bytes, Qt::Uninitialized);
        for (char& b : block)
            b = char(random.bounded(256));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(block);
    };
    for (int i = 1; i <= 3; ++i) {
        const QString clip = card + QStringLiteral("/PRIVATE/XDROOT/Clip/C%1").arg(i, 4, 10, QChar(u'0'));
        write(clip + QStringLiteral(".MXF"), 96 * 1024 + i * 4099);
        QFile xml(clip + QStringLiteral("M01.XML"));
        ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
        xml.write("<?xml version=\"1.0\"?><NonRealTimeMeta><Device manufacturer=\"Sony\" modelName=\"ILME-FX6\" "
                  "serialNo=\"0012345\"/></NonRealTimeMeta>");
    }
    for (int i = 1; i <= 12; ++i)
        write(card + QStringLiteral("/DCIM/100MSDCF/DSC%1.JPG").arg(i, 5, 10, QChar(u'0')), 6000 + i * 97);
}

TEST(WholeApplicationCardWords, ACameraCardOnTheDeckIsNamedWithWhatGoWillDo)
{
    if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString root = base.path();
    SupportFolder::setPath(root + QStringLiteral("/data/Tolvane"));
    UserDefaults defaults(root + QStringLiteral("/config/defaults.json"));
    defaults.set(QStringLiteral("hasSeenWelcome"), true);
    const QString card = root + QStringLiteral("/cards/XDCAM_A001");
    writeXdcamCard(card);
    const QString drive = root + QStringLiteral("/drives/SHUTTLE A");
    QDir().mkpath(drive);
    {
        ui::DeckApplication::Options options;
        options.defaults = &defaults;
        options.dataRoot = root + QStringLiteral("/data");
        options.owedFolder = root + QStringLiteral("/owed");
        options.unattended = true;
        options.launchChecks = false;
        DriveIntake::Limits limits;
        limits.minimumBytes = 1 << 20;
        limits.largestBytes = 4 << 20;
        limits.seconds = 0.05;
        limits.pauseSeconds = 0;
        options.driveLimits = limits;
        ui::DeckApplication application(options);
        application.start();
        ui::DeckWindow& window = application.window();
        ASSERT_TRUE(waitFor([&] { return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed(); }, 10));
        RootView& deck = application.root().deck;

        dropOn(application.panels().well(), card);
        ASSERT_TRUE(waitFor([&] { return deck.card.has_value() && !application.intake().card().scanning; }, 30));
        dropOn(application.panels().lane(1), drive);
        ASSERT_TRUE(waitFor([&] { return deck.copies[0] && deck.copies[0]->verdict && !deck.copies[0]->speedTesting; }, 30));
        ASSERT_TRUE(waitFor([&] { return deck.go.state() == GoState::armed; }, 10));
        // The strip says what the card is and what GO will do with it once
        // the drive's words have had their moment.
        const QString headline = QStringLiteral("SONY XDCAM · 3 CLIPS → UNWRAP + 12 PHOTOS");
        auto* header = application.panels().headerPane();
        EXPECT_TRUE(waitFor([&] { return header->bar().stripText == headline; }, 15)) << header->bar().stripText.toStdString();
        ASSERT_TRUE(header->bar().card);
        EXPECT_EQ(header->bar().card->emblem, QStringLiteral("cinema"));
        EXPECT_EQ(cardColumn(header->bar())->words, QStringLiteral("SONY ILME-FX6  ·  REEL A")) << cardColumn(header->bar())->words.toStdString();
        waitFor([] { return false; }, 1); // the header settles
        EXPECT_TRUE(window.grab().save(sheetPath(QStringLiteral("card-headline.png"))));
    }
    SupportFolder::setPath({});
}

} // namespace
