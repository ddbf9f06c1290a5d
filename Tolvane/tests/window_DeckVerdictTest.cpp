// The verdict chip on the real window: after a finished run, a click on the
// header's chip opens the run's report (the HTML page on the first drive)
// with the desktop's opener. The opener is the one outside service swapped
// here; it keeps the address it was asked to open, and the page at that
// address is drawn with a headless browser for the picture.
#include "WindowTestSupport.h"
#include "app/base/Ports.h"
#include "app/compose/DeckRoot.h"
#include "app/intake/IntakeWiring.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "ui/DeckApplication.h"
#include "ui/MainDeck.h"
#include "ui/WellView.h"
#include "ui/LaneView.h"
#include "ui/Windows.h"
#include "ui/instruments/DeckHeader.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::windowtest;

namespace {

// The desktop's opener as a test sees it: every address asked for, nothing opened.
class KeptUrls final : public UrlOpener {
public:
    bool open(const QUrl& url) override
    {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

// The page drawn by a headless browser; a null image when none is installed.
QImage browserPicture(const QUrl& url, const QString& png)
{
    QString browser;
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"})
        if (browser = QStandardPaths::findExecutable(QString::fromLatin1(name)); !browser.isEmpty())
            break;
    if (browser.isEmpty())
        return {};
    QProcess p;
    p.start(browser, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                      QStringLiteral("--hide-scrollbars"), QStringLiteral("--window-size=1100,1400"),
                      QStringLiteral("--screenshot=") + png, url.toString(QUrl::FullyEncoded)});
    if (!p.waitForFinished(60000))
        p.kill();
    return QImage(png);
}

TEST(DeckVerdict, TheVerdictChipOpensTheRunsReportOnTheFirstDrive)
{
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run to click the real window";
    KeptUrls urls;
    DeckOnDisplay a;
    const QString root = a.base;
    // The report as a page the desktop's browser shows.
    a.defaults.set(QStringLiteral("reportMode"), QStringLiteral("html"));

    const QString card = root + QStringLiteral("/cards/A001");
    QDir().mkpath(card + QStringLiteral("/PRIVATE/M4ROOT/CLIP"));
    QRandomGenerator random(29);
    for (int i = 1; i <= 4; ++i) {
        QFile f(card + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C%1.MP4").arg(i, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes(40000 + 1000 * i, Qt::Uninitialized);
        for (char& b : bytes)
            b = char(random.bounded(256));
        f.write(bytes);
    }
    const QString first = root + QStringLiteral("/drives/SHUTTLE A");
    const QString second = root + QStringLiteral("/drives/SHUTTLE B");
    QDir().mkpath(first);
    QDir().mkpath(second);

    a.options.opener = &urls;
    a.options.driveLimits = quickDriveLimits();
    a.start();
    ASSERT_TRUE(a.shown());
    ui::DeckApplication& application = *a.app;
    ui::DeckWindow& window = application.window();
    RootView& deck = a.deck();
    ASSERT_TRUE(a.seat(card, {first, second}));
    application.perform(AppCommand::go);
    ASSERT_TRUE(spinUntil([&] { return deck.go.state() == GoState::done || deck.go.state() == GoState::error; }, 60));
    // The papers' pictures are drawn below the deck's priority: a machine
    // busy with other work files them as late as it leaves room to.
    ASSERT_TRUE(spinUntil([&] { return deck.run.papersFiled.get(); }, 180));
    application.panels().refresh();
    ui::instruments::DeckHeader* header = application.panels().headerPane();
    ASSERT_TRUE(spinUntil([&] { return !header->chipRect().isEmpty(); }, 5)) << "no verdict chip after the run";
    spinUntil([] { return false; }, 1); // the header settles
    const QImage deckPicture = window.grab().toImage();

    // Nothing opens before the click; the click opens the run's report.
    EXPECT_TRUE(urls.opened.isEmpty());
    clickAt(header, header->chipRect().center());
    ASSERT_EQ(urls.opened.size(), 1);
    const QUrl opened = urls.opened.front();
    ASSERT_TRUE(opened.isLocalFile());
    const QString page = opened.toLocalFile();
    EXPECT_TRUE(page.startsWith(first + QStringLiteral("/"))) << qPrintable(page);
    EXPECT_TRUE(page.endsWith(QStringLiteral(".html"))) << qPrintable(page);
    EXPECT_TRUE(page.contains(QStringLiteral("/Reports/TP-"))) << qPrintable(page);
    ASSERT_TRUE(QFile::exists(page));
    QFile html(page);
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    EXPECT_TRUE(html.readAll().contains("VERIFIED"));
    // A click beside the chip opens nothing more.
    clickAt(header, QPointF(8, 8));
    EXPECT_EQ(urls.opened.size(), 1);

    // The picture: the deck with its chip above, the opened report below.
    const QImage report = browserPicture(opened, root + QStringLiteral("/report.png"));
    const int width = std::max(deckPicture.width(), report.isNull() ? 0 : report.width());
    QImage sheet(width, deckPicture.height() + (report.isNull() ? 0 : report.height() + 12), QImage::Format_RGB32);
    sheet.fill(QColor(40, 40, 42));
    QPainter painter(&sheet);
    painter.drawImage(0, 0, deckPicture);
    painter.setPen(QPen(QColor(255, 138, 46), 3));
    painter.drawRect(header->mapTo(&window, header->chipRect().topLeft().toPoint()).x(),
                     header->mapTo(&window, header->chipRect().topLeft().toPoint()).y(),
                     int(header->chipRect().width()), int(header->chipRect().height()));
    if (!report.isNull())
        painter.drawImage(0, deckPicture.height() + 12, report);
    painter.end();
    EXPECT_TRUE(sheet.save(windowtest::sheet(QStringLiteral("verdict-report-open.png"))));
    std::printf("[verdict] the chip opened %s\n", qPrintable(opened.toString()));
}

} // namespace
