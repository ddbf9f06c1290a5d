/*
 * Tests the small painted pieces and widgets around a lane and its well. Painting is checked by
 * drawing into a QImage and reading pixels, or by looking up points in a path; input is checked by
 * sending events straight to a widget through press(). Timed behaviour runs on fakes::VirtualTime,
 * which moves only when a test advances it, so delays and pulses are met at exact moments. The
 * DropWell fixture builds one dropped folder for the two drop list tests, and its rowPoint() turns
 * a row's index into a point to press.
 */
#include "Fakes.h"
#include "PictureCompare.h"
#include "RunFakes.h"
#include "app/well/MediaInfoRequest.h"
#include "foundation/UserDefaults.h"
#include "look/LaidDown.h"
#include "look/ShippedFonts.h"
#include "ui/DestinationMonitor.h"
#include "ui/FirstClick.h"
#include "ui/LaneHatch.h"
#include "ui/LaneView.h"
#include "ui/Lockups.h"
#include "ui/SpeedTestDot.h"
#include "ui/WellView.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::ui;

namespace {
// Looks through the path's raw elements, so a curve's control points count as well as its corners.
// The tolerance of 1e-6 takes up rounding in sums such as 15 - 3.9.
bool hasPoint(const QPainterPath& path, QPointF want)
{
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        if (std::abs(e.x - want.x()) < 1e-6 && std::abs(e.y - want.y()) < 1e-6)
            return true;
    }
    return false;
}

// Sends the event directly, with no hit test on the way, so the point may lie outside the widget.
// FirstClickTest uses this for a release at x 60 on a catcher 32 wide.
void press(QWidget& w, QPointF at, QEvent::Type type, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Qt's buttons() holds what is still down after the event, so a release carries none.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w.mapToGlobal(at), Qt::LeftButton, held, mods);
    QApplication::sendEvent(&w, &e);
}

// DrawChildren alone leaves out the window background, so a pixel the widget does not paint stays
// pure black. The monitor test relies on that for its hidden state.
QImage picture(QWidget& w)
{
    QImage img(w.size(), QImage::Format_ARGB32);
    img.fill(Qt::black);
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}
} // namespace

// The lane's hatch laid down from its picture looks as drawn stroke by
// stroke: over a busy ground, under the lens's rounded clip, at whole and
// part widths, and again from the picture already drawn.
TEST(LaneHatchTest, ThePictureLooksAsTheStrokesDo)
{
    const struct {
        QRectF used;
        double depth, opacity, painterOpacity;
        QPointF shift;
    } cases[] = {
        {QRectF(4, 3, 300, 40), 1, 1, 1, {}},
        {QRectF(4, 3, 187.37, 40), 1, 1, 1, {}},
        {QRectF(4.5, 3.25, 61.8, 39.5), 0.4, 0.7, 1, {}},
        {QRectF(4, 3, 300, 40), 0, 1, 1, {12, 7}},
        {QRectF(4, 3, 300, 40), 1, 1, 1, {0.5, 0.5}}, // a part-pixel shift: stroke by stroke
        {QRectF(4, 3, 1.5, 40), 1, 1, 1, {}},
        {QRectF(4, 3, 220, 40), 1, 1, 0.5, {}}, // a faded lane: stroke by stroke
    };
    // The channels change from pixel to pixel, so a hatch that is shifted or blended otherwise
    // shows up where a flat ground could hide it.
    const auto ground = [] {
        QImage img(340, 60, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixelColor(x, y, QColor((x * 7) % 256, (y * 11) % 256, (x + y) % 256));
        return img;
    };
    // Each call starts from a fresh ground with the same painter set-up, so two results can differ
    // only through paint() or draw().
    const auto drawn = [&](const auto& c, bool picture) {
        QImage img = ground();
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(c.shift);
        p.setOpacity(c.painterOpacity);
        QPainterPath lens;
        lens.addRoundedRect(QRectF(1, 1, 318, 46), 7, 7);
        p.setClipPath(lens);
        if (picture)
            LaneHatch::paint(p, c.used, c.depth, c.opacity);
        else
            LaneHatch::draw(p, c.used, c.depth, c.opacity);
        return img;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 wide, depth %2").arg(c.used.width()).arg(c.depth).toStdString());
        const QImage strokes = drawn(c, false);
        const QImage first = drawn(c, true);
        const QImage again = drawn(c, true);
        EXPECT_EQ(first, again) << "the picture drawn once is laid down the same each time";
        EXPECT_NE(strokes, ground()) << "the hatch drew something";
        int off = 0;
        const int worst = test::worstChannel(strokes, first, &off);
        // Rounding apart, only the part pixels along the hatch's edge may
        // blend a shade otherwise.
        EXPECT_LE(worst, 10);
        // The bound follows the hatch's outline, not its area: at 300 by 40 it is 2 * 340 + 4 =
        // 684, where the area is 12000.
        EXPECT_LE(off, 2 * int(c.used.width() + c.used.height()) + 4);
    }
}

TEST(SourceGlyphsTest, CardAndDriveGeometry)
{
    const QPainterPath card = sdCardGlyph(QRectF(0, 0, 15, 19));
    // The first two points lie 3.9 from the top right corner, one along each edge; the other five
    // are 1.725 apart in x, from 3 to 9.9.
    for (QPointF p : {QPointF(15 - 3.9, 0), QPointF(15, 3.9), QPointF(3, 1.9), QPointF(4.725, 1.9), QPointF(6.45, 5.13),
                      QPointF(8.175, 5.13), QPointF(9.9, 1.9)})
        EXPECT_TRUE(hasPoint(card, p)) << p.x() << "," << p.y();
    const QPainterPath drive = driveDropGlyph(QRectF(0, 0, 20, 19));
    for (QPointF p : {QPointF(10, 0), QPointF(10, 9.5), QPointF(6.6, 6.1), QPointF(13.4, 6.1)})
        EXPECT_TRUE(hasPoint(drive, p)) << p.x() << "," << p.y();
    // The body from y 11.4, 7.6 high; the light 1.33 across centred at (16.8, 15.2).
    EXPECT_TRUE(drive.contains(QPointF(1, 15)));
    EXPECT_FALSE(drive.contains(QPointF(1, 11)));
    EXPECT_NEAR(drive.boundingRect().bottom(), 19, 1e-6);
    // QPainterPath starts an ellipse at its rightmost point, so that point is an element of the
    // path: 16.8 + 0.665 = 17.465, at the centre's height.
    EXPECT_TRUE(hasPoint(drive, QPointF(16.8 + 1.33 / 2, 15.2)));
}

TEST(TwoInkTest, FillInkLeftOfTheSwitchAndInkRightOfIt)
{
    look::registerShippedFonts();
    QImage img(200, 40, QImage::Format_ARGB32);
    // Shipped faces are sized in screen pixels: the picture takes the screen's dots per inch.
    const int dpm = int(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 0.0254));
    // At 96 dots per inch this is 96 / 0.0254, rounded to 3780 per metre. It keeps widths measured
    // against the image in step with those measured against the screen further down, from which
    // the sample columns are taken.
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    const QFont font = look::bundledFont(QStringLiteral("Archivo-Bold"), 30);
    const QString blocks = QStringLiteral("██████");
    // The content is drawn in green, yet only red and white are expected: paintTwoInk keeps the
    // shape and opacity and replaces the colour.
    auto draw = [&](double edge, double opacity = 1, const QColor& drawnIn = Qt::green) {
        img.fill(Qt::black);
        QPainter p(&img);
        const double w = QFontMetricsF(font, &img).horizontalAdvance(blocks);
        // The key names everything the content is drawn from.
        const QByteArray key = look::LaidDown::keyOf(blocks, opacity, drawnIn);
        // The edge is left out of the key because the content does not depend on it. Opacity must
        // be in it: draw(0) and draw(0, 0.8) paint different content from the same text and
        // colour.
        paintTwoInk(p, QRectF(0, 0, w, 40), edge, Qt::red, Qt::white, key, [&](QPainter& q) {
            QColor ink = drawnIn;
            ink.setAlphaF(float(opacity));
            q.setFont(font);
            q.setPen(ink);
            q.drawText(QRectF(0, 0, 200, 40), Qt::AlignLeft | Qt::AlignVCenter, blocks);
        });
    };
    // The fullest ink in a column: edge pixels carry only part of it.
    auto inkAt = [&](int x) {
        QColor best(Qt::black);
        for (int y = 0; y < 40; ++y)
            if (const QColor c = img.pixelColor(x, y); c.red() + c.green() + c.blue() > best.red() + best.green() + best.blue())
                best = c;
        return best;
    };
    draw(0);
    EXPECT_EQ(inkAt(10), QColor(Qt::white));
    const double w = QFontMetricsF(look::bundledFont(QStringLiteral("Archivo-Bold"), 30)).horizontalAdvance(QStringLiteral("██████"));
    draw(w / 2);
    // Both columns fall in the middle of a block, away from the seams: w / 4 is one and a half
    // blocks in and 3w / 4 is four and a half, one on each side of the edge at three.
    EXPECT_EQ(inkAt(int(w / 4)), QColor(Qt::red));
    EXPECT_EQ(inkAt(int(w * 3 / 4)), QColor(Qt::white));
    draw(w + 10);
    EXPECT_EQ(inkAt(int(w * 3 / 4)), QColor(Qt::red));
    // Content drawn at 80 % keeps that opacity in the new ink.
    draw(0, 0.8);
    // White at 0.8 over black gives 0.8 * 255 = 204, and 7/12 of the width is three and a half
    // blocks in.
    EXPECT_NEAR(inkAt(int(w * 7 / 12)).red(), 204, 2); // the middle of a block
}

TEST(FirstClickTest, RunsOnlyForAPressReleasedInsideAndTracksHover)
{
    FirstClick catcher;
    catcher.resize(32, 32);
    int runs = 0;
    std::vector<bool> hover;
    catcher.setAction([&] { ++runs; });
    catcher.setHoverChanged([&](bool on) { hover.push_back(on); });
    press(catcher, QPointF(10, 10), QEvent::MouseButtonPress);
    press(catcher, QPointF(60, 10), QEvent::MouseButtonRelease);
    EXPECT_EQ(runs, 0);
    // Had the release outside left the catcher pressed, this one would run the action.
    press(catcher, QPointF(10, 10), QEvent::MouseButtonRelease); // no press of its own
    EXPECT_EQ(runs, 0);
    press(catcher, QPointF(10, 10), QEvent::MouseButtonPress);
    press(catcher, QPointF(20, 20), QEvent::MouseButtonRelease);
    EXPECT_EQ(runs, 1);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&catcher, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&catcher, &leave);
    EXPECT_EQ(hover, (std::vector<bool>{true, false}));
}

TEST(SpeedTestDotTest, ClicksStartOnlyAnIdleEnabledDotAndTheRingGoesWhileTesting)
{
    fakes::VirtualTime time;
    SpeedTestDot dot(time);
    int started = 0;
    dot.setAction([&] { ++started; });
    dot.setTesting(false);
    auto clickIt = [&] {
        // The dot takes its clicks through a FirstClick child, so the events have to go to that
        // child and not to the dot.
        auto* catcher = dot.findChild<FirstClick*>();
        press(*catcher, QPointF(10, 10), QEvent::MouseButtonPress);
        press(*catcher, QPointF(10, 10), QEvent::MouseButtonRelease);
    };
    clickIt();
    EXPECT_EQ(started, 1);
    dot.setTesting(true);
    clickIt();
    EXPECT_EQ(started, 1) << "the dot cannot stop a test";
    EXPECT_EQ(dot.accessibleName(), QStringLiteral("Measuring speed"));
    dot.setColor(QColor(0x38, 0xB6, 0xD8));
    // The colour's blue is 0xD8 = 216, so the bound of 180 below leaves some room for blending.
    time.advance(500);
    const QImage lit = picture(dot);
    EXPECT_GT(lit.pixelColor(10, 10).blue(), 180) << "filled with its colour at the pulse's peak";
    dot.setTesting(false);
    // In Qt a disabled widget disables its children too, so the catcher goes with the dot.
    dot.setDisabled(true);
    clickIt();
    EXPECT_EQ(started, 1);
    const QImage idle = picture(dot);
    EXPECT_LT(idle.pixelColor(10, 10).blue(), 40);
}

TEST(DestinationMonitorTest, ShowsAfterAQuarterSecondWithThePictureOrThePlaceholder)
{
    look::registerShippedFonts();
    fakes::VirtualTime time;
    DestinationMonitor monitor(time);
    monitor.setInstant(true);
    monitor.resize(240, 150);
    lanes::MonitorInputs in;
    in.name = QStringLiteral("A001C003.MOV");
    in.video = true;
    monitor.setInputs(in);
    // Setting inputs only starts the wait: the clock has not moved yet, so the monitor stays
    // hidden until the 250 ms have passed.
    EXPECT_FALSE(monitor.shown());
    EXPECT_EQ(picture(monitor).pixelColor(120, 20), QColor(Qt::black)) << "nothing drawn while hidden";
    time.advance(250);
    EXPECT_TRUE(monitor.shown());
    QImage thumb(64, 36, QImage::Format_ARGB32);
    thumb.fill(QColor(0, 200, 0));
    monitor.setInputs(in, thumb);
    const QImage shown = picture(monitor);
    EXPECT_GT(shown.pixelColor(120, 40).green(), 150) << "the thumbnail, fitted";
    EXPECT_TRUE(monitor.testAttribute(Qt::WA_TransparentForMouseEvents));
    // Empty inputs hide the monitor at once, with no wait like the one before showing.
    monitor.setInputs({});
    EXPECT_FALSE(monitor.shown());
}

namespace {
// A well holding one dropped folder with three clips and a text file. Members are built in the
// order declared and destroyed in reverse: defaults needs the directory's path, and well is built
// from defaults and time, so those three must stay above it.
struct DropWell : ::testing::Test {
    QTemporaryDir tmp;
    UserDefaults defaults{tmp.filePath("d.json")};
    fakes::VirtualTime time;
    WellView well{defaults, time};
    SourceCard card;
    std::vector<DropGroup> groups;
    void SetUp() override
    {
        look::registerShippedFonts();
        well.resize(600, 292);
        card.shape = SourceShape::files;
        DropGroup folder;
        folder.id = QStringLiteral("DCIM");
        for (int i = 0; i < 3; ++i) {
            MediaClip c;
            c.name = QStringLiteral("C%1.MOV").arg(i + 1);
            // The clip and its file entry share this path and the name; nothing else set here ties
            // a row to its clip.
            c.sourceURL = QStringLiteral("/in/DCIM/") + c.name;
            card.clips.push_back(c);
            folder.files.push_back({*c.sourceURL, *c.sourceURL, c.name, 1000});
        }
        // Listed in the folder but not in card.clips, so its row has nothing to select.
        folder.files.push_back({QStringLiteral("/in/DCIM/notes.txt"), QStringLiteral("/in/DCIM/notes.txt"),
                                QStringLiteral("notes.txt"), 10});
        groups.push_back(folder);
        well.setSource(card);
        well.setDropGroups(groups);
    }
    // Walks the rows as they stand now, so a point is good only until the list opens or closes.
    // Rows start at y 36, a header takes 40 and a file rowHeight, and 5 more lands inside the row:
    // with the folder open, row 2 gives 36 + 40 + rowHeight + 5. Scrolling and the banner are not
    // counted.
    QPointF rowPoint(int index) const
    {
        double y = 30 + 6;
        for (int i = 0; i < index; ++i)
            y += well.dropRows()[size_t(i)].kind == app::well::DropRow::Kind::header ? 40 : WellView::rowHeight;
        return {200, y + 5};
    }
};
} // namespace

TEST_F(DropWell, HeaderRowsOpenAndFileRowsSelectTheirClips)
{
    ASSERT_TRUE(well.showsDropList());
    ASSERT_EQ(well.dropRows().size(), 1u);
    // The press alone opens the folder, with no release sent. One row becomes five: the header,
    // three clips and notes.txt.
    press(well, rowPoint(0), QEvent::MouseButtonPress);
    ASSERT_EQ(well.dropRows().size(), 5u);
    EXPECT_EQ(well.dropRows()[1].file.inner, QStringLiteral("C1.MOV"));
    press(well, rowPoint(2), QEvent::MouseButtonPress);
    EXPECT_EQ(well.selection().selected(), (QSet<QUuid>{card.clips[1].id}));
    press(well, rowPoint(4), QEvent::MouseButtonPress); // notes.txt: no clip, no click
    EXPECT_EQ(well.selection().selected(), (QSet<QUuid>{card.clips[1].id}));
    press(well, rowPoint(3), QEvent::MouseButtonPress, Qt::ControlModifier);
    EXPECT_EQ(well.selection().selected().size(), 2);

    // Clipfolio reads the first selected clip in the list's order.
    fakes::ManualMainQueue main;
    fakes::HeldBackground background;
    std::vector<app::well::MediaInfoAnswer> answers;
    QStringList asked;
    app::well::MediaInfoRequest request(main, background,
                                        [&](const QString& path, const auto&) {
                                            asked << path;
                                            return std::vector<app::well::InfoSection>{};
                                        },
                                        [&](const auto& a) { answers.push_back(a); });
    EXPECT_TRUE(well.requestMediaInfo(request, false));
    background.tasks.at(0)();
    // C3.MOV was clicked last, but C2.MOV comes first in the list and is the one read.
    EXPECT_EQ(asked, QStringList{QStringLiteral("/in/DCIM/C2.MOV")});

    // Renaming opens every item; switching it off closes them.
    well.setRenameOn(true);
    EXPECT_TRUE(well.openItems().isOpen(QStringLiteral("DCIM")));
    // The folder was opened by hand at the start, and it closes all the same.
    well.setRenameOn(false);
    EXPECT_FALSE(well.openItems().isOpen(QStringLiteral("DCIM")));
}

TEST_F(DropWell, FlaggedFilesPutTheBannerOverTheList)
{
    WellMarks marks;
    marks.flaggedPaths = {QStringLiteral("/in/DCIM/C2.MOV")};
    marks.verifiedPaths = {QStringLiteral("/in/DCIM/C1.MOV")};
    well.setMarks(marks);
    // The folder is still closed here, so the red counted below does not come from a file row.
    const QImage img = picture(well);
    int red = 0;
    for (int x = 30; x < 400; ++x)
        for (int y = 32; y < 58; ++y)
            if (const QColor c = img.pixelColor(x, y); c.red() > 150 && c.green() < 60)
                ++red;
    EXPECT_GT(red, 100) << "the red banner line";
    // The header row moved down under the banner.
    press(well, rowPoint(0) + QPointF(0, 30), QEvent::MouseButtonPress);
    EXPECT_TRUE(well.openItems().isOpen(QStringLiteral("DCIM")));
}

TEST(LockupsTest, CompactFormsCarryTheirWordsInTooltips)
{
    look::registerShippedFonts();
    fakes::VirtualTime time;
    LaneView lane(DestinationRole::copy2(), time, time);
    lane.resize(520, 112);
    lane.setCardsCopied(3);
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 50), QPointF(100, 50), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&lane, &move);
    EXPECT_EQ(lane.toolTip(), QStringLiteral("Copy 2 — click or drop a drive"));

    QTemporaryDir tmp;
    UserDefaults defaults(tmp.filePath("d.json"));
    WellView well(defaults, time);
    well.resize(600, 292);
    well.setAttention(true);
    EXPECT_TRUE(well.glintProgress().has_value());
    well.setReduceMotion(true);
    EXPECT_FALSE(well.glintProgress().has_value()) << "no glint under reduced motion";
    // Put back before the count is set, so that only the compact form can be what stops the glint.
    // Attention stays on throughout.
    well.setReduceMotion(false);
    well.setCardsCopied(3);
    EXPECT_FALSE(well.glintProgress().has_value()) << "the compact form never glints";
    QApplication::sendEvent(&well, &move);
    EXPECT_EQ(well.toolTip(), QStringLiteral("Drop A Card — Click Or Drop A Card · Folder · Files"));
}
