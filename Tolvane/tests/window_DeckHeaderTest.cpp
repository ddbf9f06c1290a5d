// The deck header on a real display, on the program's own composition: a
// generated card large enough that the run is still going when it is looked
// at, two folders seated as drives, GO pressed on the knob, and the header
// counting down with the live copy speed beside it. Stopped once seen.
#include "WindowTestSupport.h"
#include "app/deck/HeaderBar.h"
#include "app/deck/HeaderInstruments.h"
#include "app/intake/IntakeWiring.h"
#include "app/compose/DeckRoot.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "ui/DeckApplication.h"
#include "ui/MainDeck.h"
#include "ui/Windows.h"
#include "ui/instruments/DeckHeader.h"
#include "ui/instruments/GoKnobFace.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::windowtest;

namespace {

// A card of clips whose bytes differ, written in large blocks.
void writeCard(const QString& card, int clips, qint64 bytes)
{
    const QString folder = card + QStringLiteral("/PRIVATE/M4ROOT/CLIP");
    QDir().mkpath(folder);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 1; i <= clips; ++i) {
        QFile f(folder + QStringLiteral("/C%1.MP4").arg(i, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (qint64 written = 0; written < bytes; written += block.size()) {
            for (qsizetype k = 0; k < block.size(); k += 4096)
                block[k] = char(i * 31 + written / block.size() + k);
            f.write(block);
        }
    }
}

TEST(DeckHeaderWindow, TheHeaderCountsDownMidRunWithTheLiveSpeed)
{
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run (or a desktop session) to drive the real window";

    QTemporaryDir home;
    const QString root = home.path();
    SupportFolder::setPath(root + QStringLiteral("/data/Tolvane"));
    UserDefaults defaults(root + QStringLiteral("/defaults.json"));
    defaults.set(QStringLiteral("hasSeenWelcome"), true);
    // Papers are not the matter here, and the stopped run files none.
    defaults.set(QStringLiteral("reportingOn"), false);

    const QString card = root + QStringLiteral("/cards/A001");
    writeCard(card, 8, 64 << 20);
    const QString d1 = root + QStringLiteral("/drives/SHUTTLE A");
    const QString d2 = root + QStringLiteral("/drives/SHUTTLE B");
    QDir().mkpath(d1);
    QDir().mkpath(d2);

    ui::DeckApplication::Options options = deckOptions(defaults, root);
    options.driveLimits = quickDriveLimits(64 << 20);
    ui::DeckApplication application(options);
    application.start();
    ui::DeckWindow& window = application.window();
    ASSERT_TRUE(shownOnScreen(window));
    RootView& deck = application.root().deck;
    auto& header = *application.panels().headerPane();

    application.loadSource({card});
    ASSERT_TRUE(spinUntil([&] { return deck.card.has_value() && !application.intake().card().scanning; }, 20));
    application.seatDestination(1, d1);
    application.seatDestination(2, d2);
    ASSERT_TRUE(spinUntil([&] {
        return deck.copies[0] && deck.copies[1] && deck.copies[0]->verdict && deck.copies[1]->verdict
            && !deck.copies[0]->speedTesting && !deck.copies[1]->speedTesting;
    }, 30));
    ASSERT_TRUE(spinUntil([&] { return deck.go.state() == GoState::armed; }, 5));
    // Before the run: the estimate in the header.
    ASSERT_TRUE(spinUntil([&] { return header.bar().estimateSeconds > 1; }, 5));
    EXPECT_EQ(deck::statusColumn(header.bar(), QDateTime::currentDateTimeUtc()).kind, deck::StatusColumn::Kind::estimate);

    auto* knob = window.findChild<ui::GoKnobFace*>(QStringLiteral("goKnob"));
    ASSERT_TRUE(knob);
    click(knob);
    // Mid-run: counting down, with the live speed beside it.
    const bool counting = spinUntil([&] {
        if (deck.go.state() != GoState::running || deck.go.fraction() < 0.15)
            return false;
        const auto column = deck::statusColumn(header.bar(), QDateTime::currentDateTimeUtc());
        return column.kind == deck::StatusColumn::Kind::live && !column.calculating && header.bar().speedLine
               && header.bar().speedLine->contains(QStringLiteral(" MB/s"));
    }, 60);
    const auto column = deck::statusColumn(header.bar(), QDateTime::currentDateTimeUtc());
    std::printf("[header] knob %.0f %% · big %s · speed %s · lines %s\n", deck.go.fraction() * 100,
                qPrintable(column.big), qPrintable(header.bar().speedLine.value_or(QStringLiteral("-"))),
                qPrintable(column.lines.empty() ? QString() : column.lines.front().text));
    header.repaint();
    const QWidget* top = application.panels().header();
    const QPoint at = top->mapTo(&window, QPoint(0, 0));
    EXPECT_TRUE(window.grab(QRect(at.x() - 24, at.y(), top->width() + 48, top->height() + 40))
                    .save(sheet(QStringLiteral("header-countdown.png"))));
    ASSERT_TRUE(counting) << "the header did not count down with a live speed";
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+:\\d\\d$")).match(column.big).hasMatch()) << column.big.toStdString();

    // Stopped: nothing more to wait for than the stop itself.
    application.perform(AppCommand::stop);
    ASSERT_TRUE(spinUntil([&] { return deck.go.state() != GoState::running && !deck.runTaskLive(); }, 30));
    application.finish();
    SupportFolder::setPath({});
}

} // namespace
