// The card's words on a real display: a generated Sony XDCAM-like card and a
// drive dropped on the running application's well and lane, and the header
// saying what the card is and what GO will do with it.
#include "WindowTestSupport.h"
#include "app/intake/IntakeWiring.h"
#include "app/compose/DeckRoot.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "look/SpineButton.h"
#include "ui/DeckApplication.h"
#include "ui/LaneView.h"
#include "ui/MainDeck.h"
#include "ui/WellView.h"
#include "ui/Windows.h"
#include "ui/instruments/DeckHeader.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::windowtest;

namespace {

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
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";
    DeckOnDisplay a;
    ASSERT_FALSE(a.base.isEmpty());
    const QString root = a.base;
    const QString card = root + QStringLiteral("/cards/XDCAM_A001");
    writeXdcamCard(card);
    const QString drive = root + QStringLiteral("/drives/SHUTTLE A");
    QDir().mkpath(drive);
    a.options.driveLimits = quickDriveLimits();
    a.start();
    ASSERT_TRUE(a.shown());
    ui::DeckApplication& application = *a.app;
    ui::DeckWindow& window = application.window();
    ASSERT_TRUE(a.seat(card, {drive}));
    // UNWRAP on for this card: GO will unwrap its spanned clips.
    application.panels().key(QStringLiteral("UNWRAP"))->click();
    // The strip says what the card is and what GO will do with it once
    // the drive's words have had their moment.
    const QString headline = QStringLiteral("SONY XDCAM · 3 CLIPS → UNWRAP + 12 PHOTOS");
    auto* header = application.panels().headerPane();
    EXPECT_TRUE(spinUntil([&] { return header->bar().stripText == headline; }, 15)) << header->bar().stripText.toStdString();
    ASSERT_TRUE(header->bar().card);
    EXPECT_EQ(header->bar().card->emblem, QStringLiteral("cinema"));
    EXPECT_EQ(cardColumn(header->bar())->words, QStringLiteral("SONY ILME-FX6  ·  REEL A")) << cardColumn(header->bar())->words.toStdString();
    spinUntil([] { return false; }, 1); // the header settles
    EXPECT_TRUE(window.grab().save(sheet(QStringLiteral("card-headline.png"))));
}

} // namespace
