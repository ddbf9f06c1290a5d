/*
 * Exercises the deck header's painters and widgets in two ways: expectations on returned geometry,
 * sampled pixels and timer states, and PNG sheets written to a screenshots folder for a person to
 * look at. A test fills a HeaderBar, usually starting from one shared card, then either turns it
 * into a face with lcdStrip or statusColumn and paints that into a labelled sheet, or hands it to
 * a DeckHeader and renders the widget. Time comes from a fixed instant, a settable clock or a
 * virtual one, so countdowns, flashes and blinks land on the same frame in each run. Bars are
 * often changed step by step, so a later scene keeps what an earlier one set until the bar is
 * built afresh.
 */
#include "Fakes.h"
#include "app/deck/HeaderBar.h"
#include "app/words/ReadoutWords.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "ui/instruments/DeckHeader.h"
#include "ui/instruments/DeckInks.h"
#include "ui/instruments/HeaderPainters.h"
#include "ui/instruments/SurfaceTextures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::deck;
using namespace tolvane::ui::instruments;

namespace {

QString sheetDir()
{
    // build/screenshots, beside the folder the test program is built in.
    const QString dir = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    // QImage's save makes no folders, so the folder has to exist before a sheet is written. mkpath
    // also succeeds when it is already there, which lets each save call this again.
    QDir().mkpath(dir);
    return dir;
}

// The deck's ground behind the instruments, so a sheet shows them as the deck does.
QImage ground(QSize size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size and a format starts with undefined pixels. Without this fill,
    // sampled colours and image comparisons would depend on leftover memory.
    img.fill(QColor(0x2B, 0x2B, 0x2D));
    return img;
}

// Draws labelled cells of one painter into one sheet.
struct Sheet {
    // The image must stay declared above the painter: members are built in order, so the painter
    // opens on a finished image, and they go in reverse, so the painter is gone before its image.
    QImage image;
    QPainter p;
    double y = 0;
    Sheet(int width, int height) : image(ground({width, height})), p(&image)
    {
        p.setRenderHint(QPainter::Antialiasing);
    }
    // Hands out the next free band and moves y past it, so cells stack downwards in call order. A
    // cell takes its height plus 24: the label's baseline sits 12 down, the drawing starts at 16,
    // and 8 remain below. Four cells of 160 therefore need 4 × 184 = 736 points, which is how the
    // tests size their sheets; a cell too many would fall off the bottom unnoticed.
    QRectF cell(double h, const QString& label)
    {
        p.setPen(QColor(200, 200, 200));
        p.setFont(deckFont(QStringLiteral("Archivo-Regular"), 10, false, 0, &image));
        p.drawText(QPointF(6, y + 12), label);
        const QRectF r(0, y + 16, image.width(), h);
        y += h + 24;
        return r;
    }
    void save(const QString& name)
    {
        // The painter is closed before the image is written out. That makes save the last call on
        // a sheet, as a cell asked for afterwards would have no active painter.
        p.end();
        EXPECT_TRUE(image.save(sheetDir() + u'/' + name));
    }
};

// Coordinates are cut to whole pixels, not rounded, so 600.9 reads column 600. The point must lie
// inside the image, as pixelColor gives an invalid colour outside it.
QColor pixel(const QImage& img, double x, double y) { return img.pixelColor(int(x), int(y)); }

// Each channel is compared on its own and alpha is left out. With the default tolerance, colours
// 10 apart in red, green and blue at once still count as near.
bool near(const QColor& a, const QColor& b, int tolerance = 10)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Leaves the run state, the verdict and the drive counts at HeaderBar's defaults, so a test sets
// just what its scene is about. Assigning a fresh one also clears whatever the scene before had
// set.
HeaderBar cardBar()
{
    HeaderBar bar;
    bar.card = HeaderBar::CardFace{QStringLiteral("A001"), {QStringLiteral("64 GB card")}, 48.7};
    bar.cardSeq = QStringLiteral("A001");
    bar.totalFiles = 14;
    bar.stripText = QStringLiteral("READY · SONY XAVC · 14 CLIPS");
    bar.stripColor = Tint::of(TintToken::safeGreen);
    bar.stripRight = QStringLiteral("2 DRIVES · FITS");
    bar.stripRightColor = Tint::of(TintToken::readoutCyan);
    bar.stripMono = QStringLiteral("ONE PHYSICAL DRIVE");
    return bar;
}

// Serves both as the moment a countdown starts from and as the present time. With the two equal no
// time has passed, so the seconds given are the seconds left.
const QDateTime noon(QDate(2025, 4, 3), QTime(12, 0), Qt::UTC);

class HeaderInstruments : public ::testing::Test {
protected:
    // The sheet labels ask for a font by name, so the fonts are registered before any test body
    // draws.
    void SetUp() override { look::registerShippedFonts(); }
};

} // namespace

// With no second argument tintColor gives the dark scheme's colour, and false picks the light one,
// which is why the table reads the dark half of each paired palette ink.
TEST_F(HeaderInstruments, TintsAreThePaletteColours)
{
    const std::pair<TintToken, QColor> shared[] = {
        {TintToken::ink, look::Palette::ink().dark},          {TintToken::inkSoft, look::Palette::inkDim().dark},
        {TintToken::inkDim, look::Palette::inkFaint().dark},  {TintToken::doneGreen, look::Palette::signalGreen()},
        {TintToken::safeGreen, look::Palette::signalMint()},  {TintToken::deepGreen, look::Palette::moss()},
        {TintToken::alarmRed, look::Palette::signalRed()},    {TintToken::signalOrange, look::Palette::signalOrange()},
        {TintToken::readoutCyan, look::Palette::signalCyan()}, {TintToken::fillInk, look::Palette::slate()},
    };
    for (const auto& [token, colour] : shared)
        EXPECT_EQ(tintColor(Tint::of(token)), colour) << tintName(Tint::of(token)).toStdString();
    EXPECT_EQ(tintColor(Tint::of(TintToken::inkSoft), false), look::Palette::inkDim().light);
    // The tolerance leaves room for alpha kept in 8 bits: 0.7 × 255 is 178.5, and 178 / 255 is
    // 0.698, just under 0.002 away.
    EXPECT_NEAR(tintColor(Tint::of(TintToken::alarmRed).withOpacity(0.7)).alphaF(), 0.7, 0.002);
}

TEST_F(HeaderInstruments, HoneycombRefusesANonPositiveCellOrAspect)
{
    // Run where a hang shows as a failure instead of a stuck test program.
    auto finishes = [](double cell, double aspect) {
        // The promise is shared with the thread, and the sizes are copied into it, because a walk
        // that never ends outlives this call. A future taken from a promise does not block when
        // destroyed, as one from std::async would, so the wait really stops after two seconds. The
        // answer has three values: nothing for no end, false for refused, true for a path.
        auto done = std::make_shared<std::promise<bool>>();
        auto answer = done->get_future();
        std::thread([done, cell, aspect] { done->set_value(honeycombPath(300, 200, cell, aspect).has_value()); }).detach();
        return answer.wait_for(std::chrono::seconds(2)) == std::future_status::ready ? std::optional<bool>(answer.get())
                                                                                   : std::nullopt;
    };
    // Being above zero is not enough to be accepted. The cell is a hexagon's height, so 1e-6 would
    // mean some 200 million rows in a view 200 tall, and an infinite or NaN size gives the walk no
    // usable step.
    for (const auto& [cell, aspect] : std::initializer_list<std::pair<double, double>>{
             {0, 2}, {18, 0}, {-18, 2}, {18, -1}, {std::nan(""), 2}, {18, std::nan("")},
             {std::numeric_limits<double>::infinity(), 2}, {1e-6, 2}}) {
        const auto drawn = finishes(cell, aspect);
        // Stops at the first walk that does not end, so that further cases do not each leave
        // another busy thread behind.
        ASSERT_TRUE(drawn.has_value()) << "the honeycomb walk did not end for cell " << cell << ", aspect " << aspect;
        EXPECT_FALSE(*drawn) << cell << ", " << aspect;
    }
    // The painter draws the sheen and no grid for a refused spec, and returns.
    QImage img = ground({120, 80});
    QPainter p(&img);
    // The plain painter gets a zero cell and the cached one a zero aspect, so both ways in meet a
    // refused spec. Nothing is compared here; getting to the end of the test is the check.
    paintHexGrain(p, QRectF(0, 0, 120, 80), GrainSpec{0, 2, false, true});
    drawHexGrainCached(p, QRectF(0, 0, 120, 80), GrainSpec{18, 0, false, true}, 1.0);
}

TEST_F(HeaderInstruments, HoneycombAndCarbonGeometry)
{
    // A view of no size still holds two columns of two hexagons, none inside it.
    const auto empty = honeycombPath(0, 0, 18, 2);
    ASSERT_TRUE(empty);
    // A closed hexagon takes seven path elements: a move to its first corner, five lines to the
    // others and one line back. Four hexagons make 28 elements, and 28 / 7 = 4.
    EXPECT_EQ(empty->elementCount() / 7, 4);
    EXPECT_TRUE(carbonPaths(0, 0).dark.isEmpty());
    // Regular hexagons with 2/√3: as wide as 2 × cell / √3; aspect 2: twice as wide as tall.
    const auto regular = honeycombPath(0, 0, 18, 2 / std::sqrt(3.0));
    // Elements 0 to 5 are the first hexagon's corners, and the seventh only returns to the start.
    // The height is the cell and the width is cell × aspect: 18 × 2/√3 is about 20.78, the same as
    // 36/√3.
    const QRectF first = QPolygonF({regular->elementAt(0), regular->elementAt(1), regular->elementAt(2), regular->elementAt(3),
                                    regular->elementAt(4), regular->elementAt(5)})
                             .boundingRect();
    EXPECT_NEAR(first.width(), 36 / std::sqrt(3.0), 1e-9);
    EXPECT_NEAR(first.height(), 18, 1e-9);
    const auto wide = honeycombPath(0, 0, 18, 2);
    // Corners 0 and 3 face each other across the hexagon, so the two alone give its full width: 18
    // × 2 = 36.
    EXPECT_NEAR(QPolygonF({wide->elementAt(0), wide->elementAt(3)}).boundingRect().width(), 36, 1e-9);
    // Carbon lines 8 pt apart, the dark one 1 pt left of its light partner.
    const CarbonPaths carbon = carbonPaths(80, 40);
    EXPECT_EQ(carbon.dark.elementCount(), carbon.light.elementCount());
    EXPECT_DOUBLE_EQ(carbon.light.elementAt(0).x - carbon.dark.elementAt(0).x, 1.0);
    // A carbon line is a move and a line, two elements, so element 2 is where the second line
    // starts.
    EXPECT_DOUBLE_EQ(carbon.light.elementAt(2).x - carbon.light.elementAt(0).x, 8.0);
}

TEST_F(HeaderInstruments, TexturesSheet)
{
    Sheet sheet(640, 4 * 184);
    const QRectF lens = sheet.cell(160, QStringLiteral("LensFace"));
    drawLensFaceCached(sheet.p, lens, 1.0);
    const QRectF honey = sheet.cell(160, QStringLiteral("HexGrain honeycomb, regular, dark"));
    // The spec reads cell, aspect, carbon, dark scheme. The carbon sheet below sets the third
    // value, and the light one clears the fourth.
    drawHexGrainCached(sheet.p, honey, GrainSpec{18, 2 / std::sqrt(3.0), false, true}, 1.0);
    const QRectF honeyLight = sheet.cell(160, QStringLiteral("HexGrain honeycomb, aspect 2, light scheme"));
    sheet.p.fillRect(honeyLight, QColor(0xD8, 0xD8, 0xD8));
    drawHexGrainCached(sheet.p, honeyLight, GrainSpec{18, 2, false, false}, 1.0);
    const QRectF carbon = sheet.cell(160, QStringLiteral("HexGrain carbon over the sheet backdrop"));
    sheet.p.fillRect(carbon, QColor(0x0E, 0x0E, 0x0E));
    drawHexGrainCached(sheet.p, carbon, GrainSpec{18, 2, true, true}, 1.0);
    // The grid is fainter at the middle than towards the edges.
    const QImage& img = sheet.image;
    // Gives the range of lightness within a patch. A flat patch gives 0, so anything above 0 over
    // the sheen at the honeycomb's left edge means that the grid's lines were drawn there.
    auto spread = [&](double x0, double x1, double y0, double y1) {
        int lo = 255, hi = 0;
        for (double x = x0; x < x1; ++x)
            for (double y = y0; y < y1; ++y) {
                const int v = pixel(img, x, y).lightness();
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        return hi - lo;
    };
    EXPECT_GT(spread(honey.left() + 2, honey.left() + 40, honey.top() + 60, honey.top() + 100), 0);
    sheet.save(QStringLiteral("header-textures.png"));
}

TEST_F(HeaderInstruments, LcdStripSheetAndInks)
{
    const QSizeF size(1216, 42);
    Sheet sheet(1216, 6 * 66);
    // One bar goes through the first five cells, so the tail, the right-hand note and the mono
    // note stay set while the headline, its tint and the recall change.
    HeaderBar bar = cardBar();
    // 1: the card headline and the status line with its notes.
    QRectF r = sheet.cell(42, QStringLiteral("headline + status · mono · tail"));
    bar.stripTail = QStringLiteral("Scanwise on");
    paintLcdStrip(sheet.p, r, lcdStrip(bar), true);
    const QImage& img = sheet.image;
    // The field is the LCD grey lightened by white at 17 %.
    const QColor field = pixel(img, 600, r.center().y());
    // The sample is taken halfway along the strip, where it has to miss the texts. A headline or
    // note long enough to reach x 600 would fail this check with the field itself unchanged.
    EXPECT_TRUE(near(field, QColor(0x91, 0x91, 0x90), 8)) << field.name().toStdString();
    // 2 and 3: the Memora line, head lit and dim.
    bar.stripText = ReadoutWords::memoraChecking(12, 40);
    bar.stripColor = Tint::of(TintToken::readoutCyan);
    r = sheet.cell(42, QStringLiteral("Memora line, head lit"));
    paintLcdStrip(sheet.p, r, lcdStrip(bar), true);
    r = sheet.cell(42, QStringLiteral("Memora line, head dim"));
    paintLcdStrip(sheet.p, r, lcdStrip(bar), false);
    // 4: a red recall phrase takes the right box.
    bar.stripText = QStringLiteral("COPIED BEFORE · APR 3");
    bar.stripColor = Tint::of(TintToken::signalOrange);
    bar.stripRecall = ReadoutWords::papersSay(QStringLiteral("a001"), 2, 40);
    bar.stripRecallColor = Tint::of(TintToken::alarmRed);
    r = sheet.cell(42, QStringLiteral("orange headline, red recall"));
    paintLcdStrip(sheet.p, r, lcdStrip(bar), true);
    // 5: a long headline is cut at its box.
    bar.stripText = QStringLiteral("DRIVE HOLDS 1200 OF 1400 · 200 NEW — COPY · AND SOME MORE WORDS TO CUT");
    bar.stripColor = Tint::value(0x123456);
    // Cleared so that the red phrase of the cell before does not carry over into this one.
    bar.stripRecall.clear();
    r = sheet.cell(42, QStringLiteral("long headline in an off-palette tint (#111312 ink)"));
    paintLcdStrip(sheet.p, r, lcdStrip(bar), true);
    // 6: empty.
    r = sheet.cell(42, QStringLiteral("empty strip"));
    // A default StripLine goes straight to the painter without lcdStrip, so the painter itself
    // must cope with a line that has no texts.
    paintLcdStrip(sheet.p, r, StripLine{}, true);
    sheet.save(QStringLiteral("header-lcd-strip.png"));
    (void)size;
}

TEST_F(HeaderInstruments, StatusColumnsSheet)
{
    struct Scene {
        QString label;
        HeaderBar bar;
        QDateTime at;
    };
    std::vector<Scene> scenes;
    HeaderBar b = cardBar();
    b.estimateSeconds = 600;
    b.seatedDrives = 2;
    b.speedLine = QStringLiteral("CARD READ · 1,240 MB/s");
    b.speedColor = Tint::of(TintToken::readoutCyan).withOpacity(0.7);
    scenes.push_back({QStringLiteral("estimate, two drives, a stale speed line"), b, noon});
    b = cardBar();
    b.goState = GoState::running;
    b.copiedCount = 3;
    b.gbTotal = 48.7;
    b.gbDone = 12.2;
    b.etaPhase.kind = HeaderBar::EtaPhase::Kind::estimating;
    scenes.push_back({QStringLiteral("running, calculating"), b, noon});
    // The phase holds the seconds left and the moment they were counted at: 754 is 12 × 60 + 34,
    // so the sheet should read 12:34 at noon.
    b.etaPhase = {HeaderBar::EtaPhase::Kind::counting, 754, noon, 1.0};
    b.goRunColor = Tint::value(0x7FC24B);
    scenes.push_back({QStringLiteral("running, 12:34 left"), b, noon});
    // A part second counts as a whole one: 59.2 goes up to 60 and is labelled 1:00.
    b.etaPhase = {HeaderBar::EtaPhase::Kind::counting, 59.2, noon, 1.0};
    scenes.push_back({QStringLiteral("running, under a minute (1:00)"), b, noon});
    b = cardBar();
    b.goState = GoState::done;
    b.runVerdict = RunVerdict::safeToFormat;
    b.driveCount = 1;
    scenes.push_back({QStringLiteral("CARD VERIFIED, one drive"), b, noon});
    b.driveCount = 2;
    scenes.push_back({QStringLiteral("CARD VERIFIED, two drives"), b, noon});
    b.runSafe = false;
    b.runVerdict = RunVerdict::driveFull;
    b.verifiedCount = 12;
    b.flaggedCount = 2;
    scenes.push_back({QStringLiteral("DRIVE FULL, 12 of 14, 2 flagged"), b, noon});
    // Set on top of the drive-full verdict while the state is still done, so this scene too has to
    // give back a chip.
    b.verdictPending = true;
    scenes.push_back({QStringLiteral("checking clips"), b, noon});

    Sheet sheet(640, int(scenes.size()) * 124);
    for (const Scene& s : scenes) {
        const QRectF r = sheet.cell(100, s.label);
        const QRectF box(r.right() - 480, r.top(), 470, 100);
        sheet.p.fillRect(box, QColor(0x33, 0x33, 0x36));
        // English and UTC are passed in, so the texts on the sheet do not change with the
        // machine's language or time zone.
        const QRectF chip = paintStatusColumn(sheet.p, box, statusColumn(s.bar, s.at, QLocale(QLocale::English), QTimeZone::utc()));
        if (s.bar.goState == GoState::done || s.bar.goState == GoState::error) {
            EXPECT_FALSE(chip.isEmpty()) << s.label.toStdString();
            // Inside the box but for the badge's glow room above it.
            EXPECT_TRUE(box.adjusted(-1, -12, 1, 1).contains(chip)) << s.label.toStdString();
        } else {
            EXPECT_TRUE(chip.isEmpty());
        }
    }
    sheet.save(QStringLiteral("header-status.png"));
}

TEST_F(HeaderInstruments, SeamRowsAndFlash)
{
    fakes::VirtualTime time;
    ProgressSeam seam(time);
    // The pixels are read straight after setSeam, so the fills must stand at their new values at
    // once and not glide there.
    seam.setAnimated(false);
    seam.resize(400, 8);
    seam.setSeam(GoState::running, 0.8, {0.5}, false);
    seam.show();
    QImage img = ground({400, 8});
    seam.render(&img);
    // On 400 points the lane's 0.5 ends at 200 and the run's 0.8 at 320, so x 100, 260 and 360
    // fall in the lane's fill, the run beyond it and the bare track.
    EXPECT_TRUE(near(pixel(img, 100, 4), look::Palette::signalGreen(), 12)); // lane fill
    EXPECT_TRUE(near(pixel(img, 260, 4), look::Palette::moss(), 12));        // run beyond it
    EXPECT_TRUE(near(pixel(img, 360, 4), QColor(0x3A, 0x3A, 0x3A), 6));      // track
    // Three lanes: three rows with gaps of a point between.
    seam.setSeam(GoState::running, 0.3, {1.4, -0.5, 0.6}, false);
    img = ground({400, 8});
    seam.render(&img);
    EXPECT_EQ(seam.shownRows().size(), 3u);
    EXPECT_TRUE(near(pixel(img, 395, 0), look::Palette::signalGreen(), 30));
    // A safe finish flashes twice, the running rows go at once.
    seam.setSeam(GoState::done, 1.0, {1.0}, true);
    EXPECT_TRUE(seam.blink());
    EXPECT_TRUE(seam.shownRows().empty());
    // The flash moves only with this clock: lit at 0, dark at 300 ms, lit again at 500 ms.
    time.advance(300);
    EXPECT_FALSE(seam.blink());
    time.advance(200);
    EXPECT_TRUE(seam.blink());
    seam.setSeam(GoState::armed, 0, {}, true); // mid-flash: out at once
    EXPECT_FALSE(seam.blink());
    EXPECT_EQ(seam.shownFlash(), 0.0);
    // The last argument says whether the finish was safe; a done state without it does not flash.
    seam.setSeam(GoState::done, 1, {}, false);
    EXPECT_FALSE(seam.blink());

    Sheet sheet(640, 4 * 32);
    // A row is the run first and the lane second. The next sheet has both lanes ahead of the run,
    // as 0.8 against 0.5, and behind it, as 0.2 against 0.5.
    std::vector<SeamRow> rows{{0.8, 0.5}};
    paintProgressSeam(sheet.p, sheet.cell(8, QStringLiteral("running: run 0.8, lane 0.5")), rows, 0);
    rows = {{0.5, 0.8}, {0.5, 0.2}, {0.5, 1.0}};
    paintProgressSeam(sheet.p, sheet.cell(8, QStringLiteral("running: three lanes")), rows, 0);
    paintProgressSeam(sheet.p, sheet.cell(8, QStringLiteral("safe flash on")), {}, 1.0);
    paintProgressSeam(sheet.p, sheet.cell(8, QStringLiteral("flash fading")), {}, 0.4);
    sheet.save(QStringLiteral("header-seam.png"));
}

TEST_F(HeaderInstruments, WholeHeaderInStates)
{
    DeckHeader header;
    header.resize(1216, 142);
    QDateTime at = noon;
    header.setClock([&at] { return at; });
    header.setFace(DeckHeader::Face::lens);
    struct State {
        QString name;
        HeaderBar bar;
    };
    std::vector<State> states;
    states.push_back({QStringLiteral("empty"), HeaderBar{}});
    HeaderBar b = cardBar();
    b.estimateSeconds = 412;
    b.seatedDrives = 2;
    b.speedLine = QStringLiteral("CARD READ · 1,240 MB/s");
    b.speedColor = Tint::of(TintToken::readoutCyan);
    states.push_back({QStringLiteral("estimate"), b});
    b = cardBar();
    b.goState = GoState::running;
    b.copiedCount = 6;
    b.gbTotal = 48.7;
    b.gbDone = 21.9;
    b.etaPhase = {HeaderBar::EtaPhase::Kind::counting, 754, noon, 1.0};
    b.goRunColor = Tint::value(0x7FC24B);
    b.stripText = ReadoutWords::memoraChecking(6, 14);
    b.stripColor = Tint::of(TintToken::readoutCyan);
    b.stripRight = ReadoutWords::verifiedLine(6, 14, {QStringLiteral("t7"), QStringLiteral("raid")}, std::nullopt, {});
    b.stripRightColor = Tint::of(TintToken::doneGreen);
    states.push_back({QStringLiteral("running"), b});
    b = cardBar();
    b.goState = GoState::done;
    b.runVerdict = RunVerdict::safeToFormat;
    b.driveCount = 2;
    b.verifiedCount = 14;
    b.stripText = QStringLiteral("VERIFIED · 14 OF 14 ON 2 DRIVES");
    b.stripRight = QStringLiteral("SAFE TO PULL");
    b.stripRightColor = Tint::of(TintToken::doneGreen);
    states.push_back({QStringLiteral("safe"), b});
    b.runSafe = false;
    b.runVerdict = RunVerdict::driveFull;
    b.verifiedCount = 12;
    b.flaggedCount = 2;
    b.stripText = QStringLiteral("FLAGGED · 2 FILES");
    b.stripColor = Tint::of(TintToken::alarmRed);
    b.stripRight = ReadoutWords::copyFull(2, 1);
    b.stripRightColor = Tint::of(TintToken::alarmRed);
    states.push_back({QStringLiteral("drive-full"), b});

    for (const State& s : states) {
        header.setBar(s.bar);
        QImage img = ground(header.size());
        // DrawChildren alone leaves out the widget's window background, which render would
        // otherwise paint over the deck's ground.
        header.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_TRUE(img.save(sheetDir() + QStringLiteral("/header-") + s.name + QStringLiteral(".png")));
        // The knob's place in the middle stays free of the columns.
        const QRectF card = DeckHeader::cardBox(header.size());
        const QRectF status = DeckHeader::statusBox(header.size());
        // The middle is at 608, so the card must end by 473.6 and the status start no earlier than
        // 742.4, which keeps 268.8 points free. The 0.01 allows for floating-point rounding.
        EXPECT_LE(card.right(), 1216 / 2.0 - 134.4 + 0.01);
        EXPECT_GE(status.left(), 1216 / 2.0 + 134.4 - 0.01);
    }
    // With the strip's bleed: the widget 48 pt wider, the columns where they were.
    EXPECT_EQ(DeckHeader::cardBox(QSizeF(1264, 142), 24).translated(-24, 0), DeckHeader::cardBox(QSizeF(1216, 142)));
    EXPECT_EQ(DeckHeader::statusBox(QSizeF(1264, 142), 24).translated(-24, 0), DeckHeader::statusBox(QSizeF(1216, 142)));
    header.resize(1264, 142);
    // The header still holds the last state's bar, drive-full, which is why the picture is saved
    // under that name.
    header.setStripBleed(24);
    QImage img = ground(header.size());
    header.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_TRUE(img.save(sheetDir() + QStringLiteral("/header-drive-full-bleed.png")));
}

TEST_F(HeaderInstruments, VerdictChipAsksForTheReport)
{
    DeckHeader header;
    header.resize(1216, 142);
    header.setClock([] { return noon; });
    HeaderBar b = cardBar();
    b.goState = GoState::done;
    b.runVerdict = RunVerdict::safeToFormat;
    b.driveCount = 2;
    header.setBar(b);
    QImage img = ground(header.size());
    header.render(&img);
    // Read after a render, as the chip's rectangle comes out of painting the status column. The
    // copy kept here also gives the last click its target once the chip is gone.
    const QRectF chip = header.chipRect();
    ASSERT_FALSE(chip.isEmpty());
    struct {
        int n = 0;
        int count() const { return n; }
    } asked;
    QObject::connect(&header, &DeckHeader::showReceipt, [&asked] { ++asked.n; });
    auto click = [&](QPointF at) {
        // Events go straight to the header, so it need not be shown for this. The press lists the
        // left button as held and the release lists none, as Qt reports a real click. The signal
        // arrives before sendEvent returns, so the count can be read at once.
        QMouseEvent press(QEvent::MouseButtonPress, at, header.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&header, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, header.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&header, &release);
    };
    click(chip.center());
    EXPECT_EQ(asked.count(), 1);
    click(QPointF(600, 40)); // the knob's place
    click(QPointF(40, 40));  // the card
    EXPECT_EQ(asked.count(), 1);
    // While running there is no chip to click.
    b.goState = GoState::running;
    header.setBar(b);
    header.render(&img);
    click(chip.center());
    EXPECT_EQ(asked.count(), 1);
}

TEST_F(HeaderInstruments, TimersRunOnlyWhileNeededAndShown)
{
    DeckHeader header;
    header.resize(1216, 142);
    HeaderBar b = cardBar();
    b.goState = GoState::running;
    b.stripText = ReadoutWords::memoraChecking(1, 4);
    header.setBar(b);
    EXPECT_FALSE(header.liveTicking()); // not shown yet
    header.show();
    EXPECT_TRUE(header.liveTicking());
    EXPECT_TRUE(header.blinkTicking());
    // Reduced motion is switched on while the header is shown and the strip still says checking,
    // so the setting alone must stop the blink.
    b.stripReduceMotion = true;
    header.setBar(b);
    EXPECT_FALSE(header.blinkTicking());
    header.hide();
    EXPECT_FALSE(header.liveTicking());
    // The state changes while the header is hidden. Showing it again must go by the new bar and
    // not restart the timer that hiding stopped.
    b.goState = GoState::done;
    header.setBar(b);
    header.show();
    EXPECT_FALSE(header.liveTicking());
}

TEST_F(HeaderInstruments, EnginePillsAndHeaderDeck)
{
    EnginePillsView pills;
    pills.resize(400, 20);
    pills.setPills(QStringLiteral("xxh64"), true, true, Tint::of(TintToken::readoutCyan));
    ASSERT_EQ(pills.pills().size(), 2u);
    Sheet sheet(400, 44);
    paintEnginePills(sheet.p, sheet.cell(20, QStringLiteral("engine pills: hash and CLONE")), pills.pills());
    sheet.save(QStringLiteral("header-pills.png"));

    fakes::VirtualTime time;
    HeaderDeck deck;
    deck.resize(1216, 178);
    auto* pane = new DeckHeader;
    auto* band = new ProgressSeam(time);
    auto* well = new QWidget;
    well->setFixedSize(228, 228);
    deck.setPane(pane);
    deck.setBand(band);
    deck.setWell(well);
    // The heights add up to the deck's: a title strip of 28, the pane's 142 and the seam's 8 make
    // 178. The well, 228 tall, must not stretch it.
    EXPECT_EQ(deck.height(), 178);
    EXPECT_EQ(pane->geometry(), QRect(0, 28, 1216, 142));
    EXPECT_EQ(band->geometry(), QRect(0, 170, 1216, 8));
    // A well 228 wide centred on 1216 covers columns 494 to 721, and QRect's centre rounds their
    // middle, 607.5, down to 607.
    EXPECT_EQ(well->geometry().center().x(), 1216 / 2 - 1);
    // The title strip takes clicks though it draws nothing.
    EXPECT_EQ(deck.childAt(10, 10), deck.titleStrip());
    // childAt passes over widgets that are transparent for mouse events, so that attribute would
    // also break the lookup above.
    EXPECT_FALSE(deck.titleStrip()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(HeaderInstruments, MemoraHeadDimsOnTheOffBeatUnlessMotionIsReduced)
{
    DeckHeader header;
    header.resize(1216, 142);
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // The beat is counted in half-seconds from this reference: 100 ms falls in the first, which is
    // lit, and 600 ms in the second, which is dim.
    QDateTime at = reference.addMSecs(100); // a lit half-second
    header.setClock([&at] { return at; });
    HeaderBar b;
    b.stripText = ReadoutWords::memoraChecking(12, 40);
    b.stripColor = Tint::of(TintToken::readoutCyan);
    header.setBar(b);
    // Only the head's patch is compared, so a change elsewhere in the header cannot pass for a
    // blink.
    auto shot = [&] {
        QImage img = ground(header.size());
        header.render(&img);
        // The head's place in the strip: after the engraving.
        return img.copy(QRect(120, 142 - 30, 100, 20));
    };
    const QImage lit = shot();
    at = reference.addMSecs(600);
    const QImage dim = shot();
    EXPECT_NE(lit, dim);
    b.stripReduceMotion = true;
    header.setBar(b);
    // The clock still stands at 600 ms, a dim half-second, so matching the lit picture shows that
    // reduced motion holds the head lit and does not freeze it as it was.
    EXPECT_EQ(shot(), lit);
}
