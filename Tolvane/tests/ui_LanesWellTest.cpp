/*
 * Tests lanes, the well's clip list and the preview window as a user meets them: through mouse and
 * key events, drops, rendered pixels and the callbacks that come back. LaneFixture holds one lane
 * on a virtual clock and counts what its callbacks report, while new state goes in through
 * setInputs(), often several times in a row because the lane reacts to the change between two
 * states. The well tests build large cards to check row limits, selection, the column divider and
 * scrolling. The last test reads stills from disk and steps through a preview by keyboard.
 */
#include "Fakes.h"
#include "foundation/UserDefaults.h"
#include "look/ShippedFonts.h"
#include "ui/LaneView.h"
#include "ui/WellView.h"

#include <QApplication>

#include <optional>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::ui;
using lanes::LaneInputs;

namespace {
DestinationDrive driveOf(double total, double free)
{
    DestinationDrive d;
    d.name = QStringLiteral("SHUTTLE");
    d.path = QStringLiteral("/media/crew/SHUTTLE/Day1");
    d.volumeURL = d.path;
    d.totalGB = total;
    d.freeGB = free;
    return d;
}

// The lane is built from time, so time must be declared above it. SetUp() fills in only some of
// the callbacks; a test that needs another sets its own.
struct LaneFixture : ::testing::Test {
    fakes::VirtualTime time;
    LaneView lane{DestinationRole::copy1(), time, time};
    int activations = 0;
    QList<QUrl> drops;
    QStringList journal;
    int retests = 0, stops = 0;
    void SetUp() override
    {
        look::registerShippedFonts();
        lane.resize(520, 112);
        LaneCallbacks cb;
        cb.activate = [this] { ++activations; };
        cb.dropURL = [this](const QUrl& u) { drops << u; };
        cb.journal = [this](const QString& l) { journal << l; };
        cb.retest = [this] { ++retests; };
        lane.setCallbacks(cb);
    }
    // Moves the clock on by five seconds before drawing, so it shows a settled lane. A test that
    // wants the lane at the very moment of a change has to render by itself.
    QImage picture()
    {
        time.advance(5000); // the fill has slid in
        QImage img(lane.size(), QImage::Format_ARGB32);
        img.fill(Qt::black);
        lane.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return img;
    }
    // A press and its release as the window system delivers them: to the
    // control under the pointer at the press, which keeps the release.
    void click(QPointF at, Qt::MouseButton b = Qt::LeftButton, std::optional<QPointF> releaseAt = {})
    {
        // childAt() gives null where no control lies, and then the lane itself takes the click.
        // Press and release both go to this one target, each mapped to its own coordinates, so a
        // release elsewhere arrives as a point outside the control.
        QWidget* target = lane.childAt(at.toPoint());
        if (!target)
            target = &lane;
        const QPointF down = target->mapFrom(&lane, at);
        const QPointF up = target->mapFrom(&lane, releaseAt.value_or(at));
        QMouseEvent press(QEvent::MouseButtonPress, down, target->mapToGlobal(down), b, b, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, up, target->mapToGlobal(up), b, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }
    // The double-click event sits between two full clicks and goes to the lane itself, whatever
    // control lies there. Events are processed at the end so that a call the lane has queued is
    // counted before the test looks.
    void doubleClick(QPointF at)
    {
        click(at);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, lane.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&lane, &dbl);
        click(at);
        QApplication::processEvents();
    }
};

// Mean of a vertical strip of the lane, away from the words.
QColor sample(const QImage& img, double fraction)
{
    // One column of 20 pixels. On a lane 520 wide, a fraction of 0.1 reads x 52 and 0.7 reads x
    // 364.
    const int x = int(img.width() * fraction);
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = 40; y < 60; ++y) {
        const QColor c = img.pixelColor(x, y);
        r += c.red();
        g += c.green();
        b += c.blue();
        ++n;
    }
    return QColor(int(r / n), int(g / n), int(b / n));
}
} // namespace

TEST_F(LaneFixture, PaintsTheUsedShareAndTheIncomingBand)
{
    LaneInputs in;
    in.drive = driveOf(1000, 500);
    in.incomingGB = 100; // used 0.5, incoming to 0.6
    lane.setInputs(in);
    QImage img = picture();
    // The band runs from 0.5 to 0.6 of the width, x 260 to 312, and 0.55 reads its middle at x
    // 286. The sample at 0.7 lies beyond both fills.
    const QColor used = sample(img, 0.1), band = sample(img, 0.55);
    EXPECT_GT(used.lightness(), sample(img, 0.7).lightness()) << "the used share is filled";
    EXPECT_GT(band.green(), band.red() + 20) << "the incoming band is green";

    // 600 GB against 500 free. The sample moves to 0.7, past the end of the smaller band, so it
    // also shows that the band has grown.
    in.incomingGB = 600; // does not fit
    lane.setInputs(in);
    img = picture();
    const QColor over = sample(img, 0.7);
    EXPECT_GT(over.red(), over.green() + 20) << "an overflowing band is red";

    in.incomingGB = 100;
    in.goState = GoState::running;
    lane.setInputs(in);
    img = picture();
    const QColor gone = sample(img, 0.55);
    EXPECT_LT(std::abs(gone.green() - gone.red()), 10) << "a started run shows no band";
}

TEST_F(LaneFixture, FinishedLanesWashGreenOrRed)
{
    LaneInputs in;
    in.drive = driveOf(1000, 500);
    lane.setInputs(in);
    // Lets the fill settle first. After this the clock stands still, so both washes are drawn at
    // the moment the run ends; picture() would draw them five seconds later.
    time.advance(5000);
    in.goState = GoState::running;
    lane.setInputs(in);
    in.goState = GoState::done;
    in.hasFlagged = true;
    lane.setInputs(in);
    QImage img(lane.size(), QImage::Format_ARGB32);
    img.fill(Qt::black);
    lane.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor red = sample(img, 0.7);
    EXPECT_GT(red.red(), red.green() + 30);

    in.hasFlagged = false;
    lane.setInputs(in);
    EXPECT_FALSE(lane.signalState().faultBlink());
    // The lane goes through a second run, so that the green is read after a change from running to
    // done and not just after a cleared flag.
    in.goState = GoState::running;
    lane.setInputs(in);
    in.goState = GoState::done;
    lane.setInputs(in);
    img.fill(Qt::black);
    lane.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor green = sample(img, 0.7);
    EXPECT_GT(green.green(), green.red() + 15);
}

TEST_F(LaneFixture, ClicksByState)
{
    click({100, 50});
    EXPECT_EQ(activations, 1) << "an empty lane takes one click";
    LaneInputs in;
    in.drive = driveOf(1000, 500);
    lane.setInputs(in);
    click({100, 50});
    // Runs anything queued, so a late activation would be counted too.
    QApplication::processEvents();
    EXPECT_EQ(activations, 1) << "a seated lane needs a double click";
    doubleClick({100, 50});
    // One more and not three: the two single clicks inside doubleClick() add nothing on a seated
    // lane.
    EXPECT_EQ(activations, 2);
    in.isCopying = true;
    lane.setInputs(in);
    doubleClick({100, 50});
    EXPECT_EQ(activations, 2) << "inert while copying";
    // Copying stops the double click but leaves the menu's entries listed; only the lane without a
    // drive, below, has none.
    EXPECT_EQ(lane.contextMenuItems(), (QStringList{"Change Drive…", "Re-Measure Write Speed", "", "Clear This Lane", "Eject Drive"}));
    lane.setInputs({});
    EXPECT_TRUE(lane.contextMenuItems().isEmpty());
}

TEST_F(LaneFixture, EjectIsHandedOffAndTheLaneSaysSo)
{
    int ejects = 0;
    LaneCallbacks cb;
    cb.ejectDrive = [&] { ++ejects; }; // the host starts the eject elsewhere and returns
    lane.setCallbacks(cb);
    LaneInputs in;
    in.drive = driveOf(1000, 500);
    in.isCopying = true;
    lane.setInputs(in);
    lane.requestEject();
    EXPECT_EQ(ejects, 0) << "not while copying";
    in.isCopying = false;
    lane.setInputs(in);
    lane.requestEject();
    // The first request is still open, since nothing has cleared the lane, so this one is dropped.
    lane.requestEject();
    EXPECT_EQ(ejects, 1) << "one eject at a time";
    EXPECT_TRUE(lane.ejecting());
    lane.setInputs({}); // the host clears the lane once the drive is gone
    EXPECT_FALSE(lane.ejecting());
}

TEST_F(LaneFixture, SpeedGlyphWritesItsClickToTheJournal)
{
    LaneInputs in;
    in.drive = driveOf(1000, 500);
    lane.setInputs(in);
    // This comes to (498, 92), near the bottom right corner of the 520 by 112 lane.
    const QPointF glyph(520 - 6 - 16, 112 - 4 - 16);
    click(glyph);
    in.isCopying = true;
    lane.setInputs(in);
    click(glyph);
    in.drive->speedTesting = true;
    lane.setInputs(in);
    // Copying is still on as well, and the journal says busy: a running test comes before copying
    // when the answer is chosen.
    click(glyph); // testing, no stop action
    // A press on the glyph released elsewhere does nothing.
    click(glyph, Qt::LeftButton, QPointF(50, 50));
    EXPECT_EQ(journal, (QStringList{"SPEED glyph click · test", "SPEED glyph click · disabled (copying)",
                                    "SPEED glyph click · busy"}));
    EXPECT_EQ(retests, 1);
}

TEST_F(LaneFixture, ADropSeatsOnlyTheFirstItemAndALinkItsTarget)
{
    QTemporaryDir tmp;
    QDir().mkpath(tmp.filePath("real"));
    QFile::link(tmp.filePath("real"), tmp.filePath("link"));
    auto drop = [&](const QList<QUrl>& urls) {
        lane.takeDrop(urls);
        QApplication::processEvents();
    };
    // None of these three exists on disk. The first is handed on as it was given, and the other
    // two are dropped.
    drop({QUrl::fromLocalFile(tmp.filePath("a")), QUrl::fromLocalFile(tmp.filePath("b")), QUrl::fromLocalFile(tmp.filePath("c"))});
    ASSERT_EQ(drops.size(), 1);
    EXPECT_EQ(drops[0].toLocalFile(), tmp.filePath("a"));
    drop({QUrl::fromLocalFile(tmp.filePath("link"))});
    ASSERT_EQ(drops.size(), 2);
    // The expected path is made canonical too, since the temporary directory may itself lie behind
    // a link.
    EXPECT_EQ(drops[1].toLocalFile(), QFileInfo(tmp.filePath("real")).canonicalFilePath());
    drop({});
    EXPECT_EQ(drops.size(), 2);
}

TEST(WellViewTest, AHugeCardPaintsAThousandRowsAndTakesShiftRanges)
{
    look::registerShippedFonts();
    QTemporaryDir tmp;
    UserDefaults defaults(tmp.filePath("d.json"));
    fakes::VirtualTime time;
    WellView well(defaults, time);
    well.resize(600, 292);
    SourceCard card;
    for (int i = 0; i < 2500; ++i) {
        MediaClip c;
        // Padding to four digits, as in C0007.MOV, keeps the order by name the same as the order
        // by number.
        c.name = QStringLiteral("C%1.MOV").arg(i, 4, 10, QLatin1Char('0'));
        c.sizeGB = 1;
        card.clips.push_back(c);
    }
    well.setSource(card);
    // The limit is on the rows listed; the listing still holds all 2500.
    EXPECT_EQ(well.listing().listedCount, 1000);
    EXPECT_EQ(well.listing().rows.size(), 2500u);
    std::vector<int> counts;
    WellCallbacks cb;
    cb.selectionChanged = [&](int n) { counts.push_back(n); };
    well.setCallbacks(cb);
    auto press = [&](int row, Qt::KeyboardModifiers mods) {
        const QPointF at(200, 30 + 6 + row * WellView::rowHeight + 5);
        QMouseEvent e(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, mods);
        QApplication::sendEvent(&well, &e);
    };
    press(1, Qt::NoModifier);
    press(4, Qt::ShiftModifier);
    EXPECT_EQ(well.selection().selected().size(), 4);
    // One report for each click, giving the size of the whole selection: first row 1 alone, then
    // rows 1 to 4.
    EXPECT_EQ(counts, (std::vector<int>{1, 4}));
    QImage img(well.size(), QImage::Format_ARGB32);
    img.fill(Qt::black);
    well.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    // 2.5 rows down is the middle of row 2, inside the selection; 6.5 is the middle of row 6,
    // outside it.
    EXPECT_GT(img.pixelColor(300, int(30 + 6 + 2.5 * WellView::rowHeight)).green(),
              img.pixelColor(300, int(30 + 6 + 6.5 * WellView::rowHeight)).green())
        << "selected rows are filled";

    // The SIZE divider's width persists; a double click resets it.
    const QPointF divider(600 - 8 - 40 - well.sizeWidth() + 3, 15);
    // The local point is the same in all three events and only the global x moves, from 500 to
    // 470. The drag is therefore measured on the global position, and 30 pixels to the left make
    // the column wider.
    QMouseEvent down(QEvent::MouseButtonPress, divider, QPointF(500, 15), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&well, &down);
    QMouseEvent move(QEvent::MouseMove, divider, QPointF(470, 15), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&well, &move);
    QMouseEvent up(QEvent::MouseButtonRelease, divider, QPointF(470, 15), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&well, &up);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("sourceWell.sizeColumnWidth")), 92.0);
}

TEST(WellViewTest, TheActiveRowIsFollowedDuringARun)
{
    QTemporaryDir tmp;
    UserDefaults defaults(tmp.filePath("d.json"));
    fakes::VirtualTime time;
    WellView well(defaults, time);
    well.resize(600, 292);
    SourceCard card;
    for (int i = 0; i < 300; ++i) {
        MediaClip c;
        c.name = QStringLiteral("C%1.MOV").arg(i);
        card.clips.push_back(c);
    }
    well.setSource(card);
    WellMarks marks;
    marks.activeHighlight = true;
    for (int i = 0; i < 120; ++i)
        marks.verified.insert(card.clips[size_t(i)].id);
    well.setMarks(marks);
    // Clips 0 to 119 are verified, so the active one is the first that is not.
    EXPECT_EQ(well.listing().activeIndex, 120);
    const double first = well.scrollOffset();
    EXPECT_GT(first, 100 * WellView::rowHeight);
    marks.verified.insert(card.clips[120].id);
    well.setMarks(marks);
    EXPECT_EQ(well.scrollOffset(), first) << "a second move within a quarter second is not followed";
    // Past the quarter second, so only the hover can hold the list still in the next step.
    time.advance(300);
    well.setListHovered(true);
    marks.verified.insert(card.clips[121].id);
    well.setMarks(marks);
    EXPECT_EQ(well.scrollOffset(), first) << "never moves under the pointer";
    well.setListHovered(false);
    marks.verified.insert(card.clips[122].id);
    well.setMarks(marks);
    // The clock has not moved since the move held back by the hover, so that one did not start a
    // new quarter second.
    EXPECT_GT(well.scrollOffset(), first);
}

#include "ui/PreviewWindow.h"
#include <QKeyEvent>

TEST(PreviewWindowTest, StillsReadInProcessAndArrowsStep)
{
    QTemporaryDir tmp;
    QImage still(400, 200, QImage::Format_RGB32);
    still.fill(QColor(200, 40, 40));
    ASSERT_TRUE(still.save(tmp.filePath("A.PNG")));
    QFile bad(tmp.filePath("B.JPG"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // These are the bytes a JPEG opens with, followed by plain text, so the start looks right but
    // no picture can be read.
    bad.write("\xFF\xD8\xFF not really a picture");
    // Closing writes out what QFile has buffered; readStill() opens the file by its path.
    bad.close();

    QString why;
    const QImage big = PreviewWindow::readStill(tmp.filePath("A.PNG"), QSize(100, 100), &why);
    // 400 by 200 into 100 by 100: the width sets the scale of a quarter, which makes the height
    // 50.
    EXPECT_EQ(big.size(), QSize(100, 50)) << "scaled to the bound, proportions kept";
    EXPECT_TRUE(PreviewWindow::readStill(tmp.filePath("B.JPG"), QSize(100, 100), &why).isNull());
    EXPECT_TRUE(why.startsWith(QStringLiteral("No preview for this file")));

    PreviewWindow window;
    std::vector<int> steps;
    window.setOnStep([&](int d) { steps.push_back(d); });
    window.show({tmp.filePath("A.PNG"), tmp.filePath("B.JPG")}, 7);
    EXPECT_EQ(window.shownFile(), tmp.filePath("B.JPG")) << "an index past the end shows the last";
    for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Left}) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&window, &e);
    }
    // Down reports 1 and Up reports -1, while Left reports nothing.
    EXPECT_EQ(steps, (std::vector<int>{1, -1}));
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(&window, &space);
    EXPECT_FALSE(window.isVisible());
}
