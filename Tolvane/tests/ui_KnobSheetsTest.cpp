// The GO knob and its instruments drawn offscreen: measured checks of the
// geometry that matters (segments lit, glyph points, the knob's square),
// and sheets written under build/screenshots/ for a person to look at.
#include "Fakes.h"
#include "app/shell/ArcMirror.h"
#include "app/shell/DeckSizer.h"
#include "app/base/QtPorts.h"
#include "foundation/UserDefaults.h"
#include "ui/ArcPanel.h"
#include "app/deck/KnobController.h"
#include "app/run/GoKnob.h"
#include "look/LaidDown.h"
#include "look/ShippedFonts.h"
#include "ui/instruments/AutoDial.h"
#include "ui/instruments/AutoSlice.h"
#include "ui/instruments/GoKnobFace.h"
#include "ui/instruments/SpeedDish.h"
#include "ui/instruments/SpeedRing.h"
#include "ui/instruments/TransportKey.h"
#include "ui/instruments/InstrumentPaint.h"
#include "ui/instruments/KnobBezel.h"
#include "PoolHeld.h"

#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>


#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace tolvane;
using namespace tolvane::ui;
using app::GoState;
using app::KnobFaceValues;
using app::VerdictMark;

namespace {

// Gives the folder beside the test binary's own folder, so the sheets land in the same place
// whatever directory the tests are started from. The result of mkpath is not looked at here; a
// folder that could not be made shows up when Sheet::save returns false.
QString sheetDir()
{
    const QString dir = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
    QDir().mkpath(dir);
    return dir;
}

// A sheet of cells drawn at 2x on the deck's dark ground, each with a caption.
struct Sheet {
    // add fills the grid row by row and save ends it, so a sheet takes no more cells once it is
    // saved. The number of rows is not kept: it only sizes the image, and a cell added past the
    // last row is drawn outside the image and lost without a word.
    int columns;
    QSizeF cell;
    // Declared before the painter on purpose: members are destroyed in reverse order, so the
    // painter goes before the image it paints on.
    QImage image;
    QPainter p;
    int drawn = 0;
    // The parameters hide the members of the same names, so the image is sized from the arguments.
    // Each row is 20 units higher than its cell to hold the caption: 5 by 4 cells of 240 by 240
    // give 2400 by 2080 pixels at 2x.
    Sheet(int columns, int rows, QSizeF cell)
        : columns(columns)
        , cell(cell)
        , image(QSize(int(columns * cell.width() * 2), int(rows * (cell.height() + 20) * 2)), QImage::Format_ARGB32_Premultiplied)
    {
        // Set before the painter begins, so that the painter works in logical units. From here on
        // the cells are laid out in their plain sizes, and the doubling is left to Qt.
        image.setDevicePixelRatio(2);
        image.fill(QColor(24, 24, 26));
        p.begin(&image);
        p.setRenderHint(QPainter::Antialiasing);
    }
    // Runs draw at once, before returning, which is why the callers below may capture loop
    // variables and locals by reference. The rectangle handed over is the cell without its caption
    // strip, and nothing clips the drawing to it.
    void add(const QString& caption, const std::function<void(QPainter&, const QRectF&)>& draw)
    {
        // With 5 columns the sixth cell finds drawn at 5, so it goes to column 0 of row 1, whose
        // top is at 260 for cells 240 high.
        const int col = drawn % columns, row = drawn / columns;
        ++drawn;
        const QRectF r(col * cell.width(), row * (cell.height() + 20), cell.width(), cell.height());
        // Whatever pen, transform or clip the drawing leaves behind is undone here, so it cannot
        // reach the caption or the next cell.
        p.save();
        draw(p, r);
        p.restore();
        p.setPen(QColor(170, 170, 170));
        p.setFont(look::bundledFont(QStringLiteral("Archivo-Regular"), 10));
        p.drawText(QRectF(r.left(), r.bottom(), r.width(), 20), Qt::AlignCenter, caption);
    }
    bool save(const QString& name)
    {
        // The painter has to finish before the image is written. The return value is false when
        // the file could not be saved, and the tests assert on it.
        p.end();
        return image.save(QDir(sheetDir()).absoluteFilePath(name));
    }
};

// Builds a face with the run colour worked out from the same progress, so the two agree. Fields
// not set here, such as pressed, commitFlash and showsScale, keep their defaults, and tests change
// them afterwards.
KnobFaceValues faceOf(GoState state, double progress = 0, const QString& label = QStringLiteral("GO"),
                      VerdictMark mark = VerdictMark::none)
{
    KnobFaceValues f;
    f.state = state;
    f.progress = progress;
    f.runColor = app::knobColorForProgress(progress);
    f.label = label;
    f.verdictMark = mark;
    return f;
}

// Draws one knob on black at one pixel per unit, so a position worked out from KnobGeometry is
// also a pixel position. The side of 228.8 is rounded up to an image of 229 pixels, while the knob
// itself is still painted at 228.8.
QImage render(const KnobFaceValues& face, const KnobMotion& motion, double side = 228.8)
{
    QImage img(QSize(int(std::ceil(side)), int(std::ceil(side))), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the knob need not cover its corners, so the ground
    // is filled first.
    img.fill(Qt::black);
    QPainter p(&img);
    paintGoKnob(p, QRectF(0, 0, side, side), face, motion);
    return img;
}

// Delivers the event synchronously: its effects can be checked on the next line without running an
// event loop. The position is in the widget's own coordinates.
void mouse(QWidget* w, QEvent::Type type, QPoint at)
{
    const QPointF p(at);
    // The last button argument is the state after the event, so a release reports no button held
    // while a press reports the left one.
    QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Sends the press without a release, so a test that counts on this helper expects the widget to
// act on the key going down.
void key(QWidget* w, int k)
{
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST(KnobFace, GeometryFollowsTheOfferedSpace)
{
    // The shorter side wins and the square is centred in what is left over: 300 by 200 gives a
    // side of 200 and a left edge at (300 - 200) / 2 = 50.
    const QRectF sq = knobSquare(QRectF(0, 0, 300, 200));
    EXPECT_EQ(sq, QRectF(50, 0, 200, 200));
    const KnobGeometry g(200);
    // Both measures scale with the side: d is 0.72 of it, 144 of 200, and f is 0.62 of d, 89.28.
    // Other checks here lean on these two ratios.
    EXPECT_DOUBLE_EQ(g.d, 144);
    EXPECT_NEAR(g.f, 89.28, 1e-9);
}

TEST(KnobFace, SegmentsReadoutAndLabelSizes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The ring has 72 segments and a segment lights when it is completed: 0.0139 * 72 is just over
    // 1 and lights one, 0.01 * 72 is 0.72 and lights none, though the readout already says 1.
    // Progress outside 0 to 1 is clamped, and NaN counts as 0.
    const struct {
        double progress;
        int segments, percent;
    } running[] = {{0.5, 36, 50}, {0.0139, 1, 1}, {0.01, 0, 1}, {1.2, 72, 100}, {-0.3, 0, 0}, {nan, 0, 0}};
    for (const auto& c : running) {
        EXPECT_EQ(litSegments(GoState::running, c.progress), c.segments) << c.progress;
        EXPECT_EQ(readoutPercent(c.progress), c.percent) << c.progress;
    }
    // Infinity is clamped like any progress above 1, unlike NaN. At rest the progress is ignored
    // and nothing is lit; a finished run lights the whole ring even when its progress says 0.
    EXPECT_EQ(litSegments(GoState::running, std::numeric_limits<double>::infinity()), 72);
    EXPECT_EQ(litSegments(GoState::rest, 0.5), 0);
    EXPECT_EQ(litSegments(GoState::done, 0), 72);
    // Longer labels get the smaller size so that they fit the face, and so does a label broken
    // over two lines.
    EXPECT_EQ(labelPointSize(QStringLiteral("GO")), 30);
    EXPECT_EQ(labelPointSize(QStringLiteral("PLANNING")), 24);
    EXPECT_EQ(labelPointSize(QStringLiteral("RE\nSUME")), 24);

    // With neither label nor mark a failed knob still says something, the word ERROR. A verdict
    // mark takes the place of the words, as the next check shows.
    EXPECT_EQ(knobCentre(faceOf(GoState::error, 0, QString())).text, QStringLiteral("ERROR"));
    EXPECT_EQ(knobCentre(faceOf(GoState::error, 0, QString(), VerdictMark::fault)).kind, KnobCentre::Kind::glyph);
    // The face passed in still carries the label GO, so this also checks that a finished knob
    // without a mark shows its own word rather than the label. While running, the percentage
    // stands there instead.
    EXPECT_EQ(knobCentre(faceOf(GoState::done)).text, QStringLiteral("DONE"));
    EXPECT_EQ(knobCentre(faceOf(GoState::running, 0.5)).text, QStringLiteral("50%"));
    KnobFaceValues noScale = faceOf(GoState::rest);
    EXPECT_EQ(knobLayerCount(noScale), 7);
    // Hiding the scale takes away exactly one layer; the others are still painted.
    noScale.showsScale = false;
    EXPECT_EQ(knobLayerCount(noScale), 6);
}

TEST(KnobFace, VerdictGlyphAndWellMeasures)
{
    // The coordinates are offsets from the given centre with y growing downwards: a start at the
    // left, a low corner, then the long stroke up to the right. They are fractions of 97.2 for a
    // size of 100, for example 0.29 * 97.2 = 28.188 and 0.21 * 97.2 = 20.412.
    const QPainterPath check = verdictGlyphPath({0, 0}, 100, VerdictMark::proof);
    // Asserted rather than expected, because the element reads below would go past the end of a
    // shorter path.
    ASSERT_EQ(check.elementCount(), 3);
    EXPECT_NEAR(check.elementAt(0).x, -28.188, 1e-9);
    EXPECT_NEAR(check.elementAt(0).y, 0.972, 1e-9);
    EXPECT_NEAR(check.elementAt(1).x, -8.748, 1e-9);
    EXPECT_NEAR(check.elementAt(1).y, 20.412, 1e-9);
    EXPECT_NEAR(check.elementAt(2).x, 30.132, 1e-9);
    EXPECT_NEAR(check.elementAt(2).y, -22.356, 1e-9);
    EXPECT_NEAR(verdictGlyphLineWidth(100), 9.517824, 1e-9);
    // The cross reaches 20.412 to either side of the centre, as far as the tick's corner reaches
    // down, so the two marks sit in the face at a like size.
    const QPainterPath cross = verdictGlyphPath({0, 0}, 100, VerdictMark::fault);
    EXPECT_NEAR(cross.boundingRect().width(), 2 * 20.412, 1e-9);

    // For an outer size of 100 the well is 62. The lip's square is 65, which is the well plus one
    // lip width of 1.5 on either side, and the inner line is a twentieth of the well, 3.1.
    const WellGeometry w = wellGeometry(100);
    EXPECT_DOUBLE_EQ(w.well, 62);
    EXPECT_DOUBLE_EQ(w.lipSquare, 65);
    EXPECT_DOUBLE_EQ(w.lipWidth, 1.5);
    EXPECT_NEAR(w.innerWidth, 3.1, 1e-9);

    EXPECT_EQ(arcFinishNamed(QStringLiteral("cinema")), ArcFinish::cinema);
    // Names are matched with their case, and an unknown name gives an empty optional, not the
    // default finish.
    EXPECT_FALSE(arcFinishNamed(QStringLiteral("Cinema")));
    // The count matters to the finishes sheet below, which has seven columns and one row. The list
    // starts with chrome although the default is cinema, so the first entry must not be taken for
    // the default.
    EXPECT_EQ(arcFinishes().size(), 7u);
    EXPECT_EQ(arcFinishName(arcFinishes().front()), QStringLiteral("chrome"));
    EXPECT_EQ(defaultArcFinish, ArcFinish::cinema);
    // Three values against two give two stops: the shorter list decides the length.
    EXPECT_EQ(metalStops({0.1, 0.2, 0.3}, {0, 1}).size(), 2);
}

// Probes on the drawn knob: the lit ring where the run has got to, the flood
// only on a finished knob, nothing lit at rest or armed.
TEST(KnobFace, DrawnRingAndFloodFollowTheState)
{
    const double side = 228.8;
    const KnobGeometry g(side);
    const QPointF c(side / 2, side / 2);
    // Turns an angle, clockwise from twelve o'clock, into the pixel on the middle of the ring's
    // marks. Since y grows downwards the cosine is subtracted: 90 lands on the right of the knob
    // and 270 on the left.
    auto at = [&](double deg) {
        const double a = deg * M_PI / 180;
        return QPoint(int(std::lround(c.x() + g.markRadius * std::sin(a))), int(std::lround(c.y() - g.markRadius * std::cos(a))));
    };
    // Each of the 72 segments covers 5 degrees, so half a run lights those up to 180 degrees. The
    // probe at 90 falls well inside the sweep and the one at 270, at segment 54, well outside it.
    const KnobFaceValues half = faceOf(GoState::running, 0.5);
    const QImage running = render(half, KnobMotion::settled(half));
    const QColor teal = running.pixelColor(at(90));   // segment 18 of 36: lit, in the violet of 0.5
    const QColor dark = running.pixelColor(at(270));  // past the sweep
    EXPECT_EQ(teal, QColor(157, 123, 255));
    EXPECT_NE(dark, QColor(157, 123, 255));

    const KnobFaceValues armed = faceOf(GoState::armed);
    const QImage armedImg = render(armed, KnobMotion::settled(armed));
    EXPECT_NE(armedImg.pixelColor(at(90)), QColor(31, 122, 85)) << "an armed knob lights no segment";

    const KnobFaceValues done = faceOf(GoState::done, 1, QStringLiteral("GO"), VerdictMark::proof);
    KnobMotion lit = KnobMotion::settled(done);
    const QImage doneImg = render(done, lit);
    // The same spot on the left that stayed unlit at half progress is lit once the run is done,
    // now in the finished green.
    EXPECT_EQ(doneImg.pixelColor(at(270)), QColor(61, 174, 58));
    // At this size f is about 102, so the probe lies some 31 pixels right of and above the centre,
    // about 43 away in all and inside the face's radius of 51. The resting face is read at the
    // same pixel, which makes the two thresholds comparable.
    const QColor flood = doneImg.pixelColor(int(c.x() + g.f * 0.3), int(c.y() - g.f * 0.3));
    EXPECT_GT(flood.green(), 120) << "the finished face floods green";
    const KnobFaceValues rest = faceOf(GoState::rest);
    const QColor well = render(rest, KnobMotion::settled(rest)).pixelColor(int(c.x() + g.f * 0.3), int(c.y() - g.f * 0.3));
    EXPECT_LT(well.green(), 40) << "a resting face is the dark well";
}

// The armed ring fades out as GO starts the copy, when every core is busy:
// no frame of the fade waits for Qt's pool, however busy its threads are,
// and the ring lands faded as stroked faded.
TEST(KnobFace, TheArmedRingFadesWithoutWaitingOnQtsPool)
{
    const KnobFaceValues face = faceOf(GoState::running, 0.02);
    // Changes nothing but the armed ring on a settled motion, so a difference between two frames
    // comes from the fade alone.
    const auto frame = [&](double ring) {
        KnobMotion m = KnobMotion::settled(face);
        m.armedRing = ring;
        return m;
    };
    // Shared by the frames below, so that the later ones can reuse the layers the first one made.
    KnobLayerCache cache;
    const auto paint = [&](double ring) {
        QImage img(229, 229, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        QPainter p(&img);
        paintGoKnob(p, QRectF(0, 0, 228.8, 228.8), face, frame(ring), {}, &cache);
        p.end();
        return img;
    };
    // The knob's layers and the ring's picture, made while the pool is free.
    const QImage before = paint(0.9);
    // Read after the first frame, which may make its pictures; from here on the counter must stand
    // still.
    const int made = look::LaidDown::picturesMade();

    std::vector<QImage> frames;
    // Asserted because the pixel reads below index three frames. If the painting did not come
    // through, the vector may be empty.
    ASSERT_TRUE(test::paintsWithoutQtsPool([&] { frames = {paint(0.6), paint(0.25), paint(0)}; }))
        << "a frame of the armed ring's fade waited for Qt's pool";
    EXPECT_EQ(look::LaidDown::picturesMade(), made) << "every frame of the fade lays the one picture down";

    // For 228.8 the probe's height works out as 114.4 - (102.136 + 3) / 2 + 1, about 62.83, which
    // rounds to row 63. The 1 moves it inwards, onto the stroke rather than its outer edge.
    const KnobGeometry g(228.8);
    // On the ring's stroke, straight above the centre: it dims as it fades.
    const QPoint onRing(114, int(std::lround(114.4 - (g.f + 3) / 2 + 1)));
    // Taken at ring strengths 0.9, 0.6, 0.25 and 0. Strict steps are asked for, so a fade that
    // jumped straight to its end, or held one picture at one strength, would fail.
    const int green[] = {before.pixelColor(onRing).green(), frames[0].pixelColor(onRing).green(),
                         frames[1].pixelColor(onRing).green(), frames[2].pixelColor(onRing).green()};
    EXPECT_GT(green[0], green[1]);
    EXPECT_GT(green[1], green[2]);
    EXPECT_GT(green[2], green[3]);
}

TEST(KnobFace, WidgetReportsPressesInTheKnobsOwnSquareAndTheKeyboard)
{
    GoKnobFace face;
    face.setAnimated(false);
    // The signals report points in the knob's 228.8 square whatever the widget's size. The factor
    // is 228.8 / 458, so x 229 becomes 114.4, y 60 becomes 29.97 and y 400 becomes 199.8; the
    // tolerance of 0.3 covers the rounding to 30 and 200.
    face.resize(458, 458); // twice the deck's size
    std::vector<QPointF> began, ended;
    int activations = 0;
    QObject::connect(&face, &GoKnobFace::pressBegan, [&](QPointF p) { began.push_back(p); });
    QObject::connect(&face, &GoKnobFace::pressEnded, [&](QPointF p) { ended.push_back(p); });
    QObject::connect(&face, &GoKnobFace::activated, [&] { ++activations; });
    face.show();
    mouse(&face, QEvent::MouseButtonPress, QPoint(229, 60));
    mouse(&face, QEvent::MouseButtonRelease, QPoint(229, 400));
    ASSERT_EQ(began.size(), 1u);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_NEAR(began[0].x(), 114.4, 0.3);
    EXPECT_NEAR(began[0].y(), 30, 0.3);
    EXPECT_NEAR(ended[0].y(), 200, 0.3);
    key(&face, Qt::Key_Space);
    key(&face, Qt::Key_Return);
    // The count is for the whole test: the mouse press and release above added nothing to it, and
    // Space and Return added one each.
    EXPECT_EQ(activations, 2);
}

TEST(KnobFace, WidgetDrivesTheControllerAndFollowsTheRun)
{
    // Despite its name this scheduler runs nothing: it drops the callback and hands back a token
    // that is not null. Timed changes therefore never come, and what a press sets off, such as the
    // commit flash, is still there when it is checked.
    struct Now final : app::Scheduler {
        Token after(int, std::function<void()>) override { return std::make_shared<int>(0); }
        Token every(int, std::function<void()>) override { return std::make_shared<int>(0); }
    } timers;
    app::GoKnob go;
    app::ArcMirror mirror;
    int presses = 0;
    // The first callback counts presses and the other five are left empty. The knob, timers and
    // mirror are declared earlier because the controller and the face refer to them and must be
    // destroyed first.
    app::KnobController controller(go, timers, mirror, {[&] { ++presses; }, {}, {}, {}, {}, {}});
    GoKnobFace face(nullptr, &timers);
    face.setAnimated(false);
    face.resize(229, 229);
    GoKnobFace::connectTo(&face, &controller);
    face.show();
    // No event loop runs in this test, so the face has to follow the knob directly, within the
    // call.
    go.arm();
    EXPECT_EQ(face.face().state, GoState::armed);
    mouse(&face, QEvent::MouseButtonPress, QPoint(114, 114));
    EXPECT_TRUE(face.face().pressed);
    mouse(&face, QEvent::MouseButtonRelease, QPoint(114, 120));
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(face.face().commitFlash);
    go.beginRun();
    go.tick(0.42);
    // Compared exactly: the progress reaches the face unrounded, and rounding to a whole percent
    // happens only in the words of the accessible name.
    EXPECT_EQ(face.face().progress, 0.42);
    EXPECT_EQ(face.accessibleName(), QStringLiteral("GO, 42 percent"));

    // The deck's ring reading reaches the ring over the face.
    app::KnobInputs in;
    in.ring = app::KnobRingReading{150, 0xFF38B6D8, std::nullopt, true};
    in.ringFullScale = 250;
    controller.setInputs(in);
    // The ring is reached through a pointer that is read in the lines below, so a missing one has
    // to end the test here.
    ASSERT_TRUE(face.speedRing());
    EXPECT_EQ(face.speedRing()->values().mbs, 150);
    EXPECT_EQ(face.speedRing()->values().fullScale, 250);
    EXPECT_TRUE(face.speedRing()->values().live);
    EXPECT_EQ(face.speedRing()->geometry(), face.rect());
}

TEST(KnobSheets, KnobInEveryState)
{
    struct Cell {
        QString caption;
        KnobFaceValues face;
        // An optional change to the settled motion, for moments a resting state cannot show, such
        // as the dim half of a blink.
        std::function<void(KnobMotion&)> motion;
    };
    auto dim = [](KnobMotion& m) { m.blinkOpacity = 0.1; };
    KnobFaceValues gold = faceOf(GoState::rest);
    gold.serviceGold = true;
    KnobFaceValues pressed = faceOf(GoState::armed);
    pressed.pressed = true;
    // The face says 0.12 while its cell moves the motion on to 0.25, and the cell without a scale
    // does the same with 0.75 and 0.8. The captions name the motion's progress, not the face's.
    KnobFaceValues flash = faceOf(GoState::running, 0.12, QStringLiteral("GO"));
    flash.commitFlash = true;
    KnobFaceValues noScale = faceOf(GoState::running, 0.75);
    noScale.showsScale = false;
    const std::vector<Cell> cells = {
        {QStringLiteral("rest"), faceOf(GoState::rest), {}},
        {QStringLiteral("armed GO"), faceOf(GoState::armed), {}},
        {QStringLiteral("armed RESUME"), faceOf(GoState::armed, 0, QStringLiteral("RESUME")), {}},
        {QStringLiteral("pressed"), pressed, {}},
        {QStringLiteral("running 1%"), faceOf(GoState::running, 0.0139), {}},
        {QStringLiteral("running 25% flash"), flash, [](KnobMotion& m) { m.progress = 0.25; }},
        {QStringLiteral("running 50%"), faceOf(GoState::running, 0.5), {}},
        {QStringLiteral("running 80%"), faceOf(GoState::running, 0.8), {}},
        {QStringLiteral("running 97.5%"), faceOf(GoState::running, 0.975), {}},
        {QStringLiteral("running 80% no scale"), noScale, [](KnobMotion& m) { m.progress = 0.8; }},
        {QStringLiteral("PLANNING (label)"), [] { auto f = faceOf(GoState::running, 0, QStringLiteral("PLANNING")); f.showsReadout = false; return f; }(), {}},
        {QStringLiteral("stopping"), [] { auto f = faceOf(GoState::running, 0.6, QStringLiteral("STOPPING")); f.showsReadout = false; return f; }(), {}},
        {QStringLiteral("done clean (proof)"), faceOf(GoState::done, 1, QStringLiteral("GO"), VerdictMark::proof), {}},
        {QStringLiteral("done, blink dim"), faceOf(GoState::done, 1, QStringLiteral("GO"), VerdictMark::proof),
         [](KnobMotion& m) { m.blinkOpacity = 0.1; m.ringJoinsBlink = true; }},
        {QStringLiteral("done flagged (caution)"), faceOf(GoState::done, 1, QStringLiteral("GO"), VerdictMark::caution), {}},
        {QStringLiteral("done, no mark"), faceOf(GoState::done, 1), {}},
        {QStringLiteral("failed (fault)"), faceOf(GoState::error, 0.4, QStringLiteral("STOPPED"), VerdictMark::fault), {}},
        {QStringLiteral("failed dim"), faceOf(GoState::error, 0.4, QStringLiteral("STOPPED"), VerdictMark::fault), dim},
        {QStringLiteral("error, word"), faceOf(GoState::error, 0.4, QStringLiteral("STOPPED")), {}},
        {QStringLiteral("gold edge"), gold, {}},
    };
    // Twenty cells fill this grid exactly. Another state needs another row, or it is drawn off the
    // sheet.
    Sheet sheet(5, 4, QSizeF(240, 240));
    // One cache serves all the cells, which are painted at one size, 228 by 228, in different
    // states. A layer wrongly reused between states would show up on the sheet.
    KnobLayerCache cache;
    for (const Cell& cell : cells) {
        KnobMotion m = KnobMotion::settled(cell.face);
        // Calling an empty std::function throws, and most cells leave theirs empty.
        if (cell.motion)
            cell.motion(m);
        sheet.add(cell.caption, [&](QPainter& p, const QRectF& r) { paintGoKnob(p, r.adjusted(6, 6, -6, -6), cell.face, m, {}, &cache); });
    }
    EXPECT_GT(cache.size(), 0);
    ASSERT_TRUE(sheet.save(QStringLiteral("knob-states.png")));

    Sheet finishes(7, 1, QSizeF(170, 170));
    for (ArcFinish f : arcFinishes()) {
        const KnobFaceValues face = faceOf(GoState::armed);
        finishes.add(arcFinishName(f), [&](QPainter& p, const QRectF& r) {
            paintGoKnob(p, r.adjusted(4, 4, -4, -4), face, KnobMotion::settled(face), {f, true});
        });
    }
    ASSERT_TRUE(finishes.save(QStringLiteral("knob-finishes.png")));
}

TEST(SpeedRingTest, FractionOnLinearAndLogarithmicScales)
{
    EXPECT_DOUBLE_EQ(speedRingFraction(150, 250), 0.6);
    // The log10(300) below the line is the span of the scale, 3000 / 10, and only happens to match
    // the reading. Were it the reading, 5000 would give 0.73 instead of the 1 expected below.
    EXPECT_NEAR(speedRingFraction(300, std::nullopt), (std::log10(300.0) - 1) / std::log10(300.0), 1e-12);
    EXPECT_NEAR(speedRingFraction(300, std::nullopt), 0.596, 0.001);
    // The logarithmic scale starts at 10, so slower readings show an empty ring. Zero and negative
    // speeds, which have no logarithm, end up there too.
    EXPECT_EQ(speedRingFraction(10, std::nullopt), 0);
    EXPECT_EQ(speedRingFraction(1, std::nullopt), 0);
    EXPECT_EQ(speedRingFraction(0, std::nullopt), 0);
    EXPECT_EQ(speedRingFraction(-5, std::nullopt), 0);
    EXPECT_EQ(speedRingFraction(5000, std::nullopt), 1);
    EXPECT_EQ(speedRingFraction(std::nullopt, 250), 0);
    EXPECT_NEAR(speedRingFraction(300, 0), speedRingFraction(300, std::nullopt), 1e-12) << "a full scale of 0 is logarithmic";
    EXPECT_EQ(speedRingFraction(900, 250), 1);
    EXPECT_NEAR(speedRingLineWidth(228.8), 3.5, 1e-12);
    // The diameter is that of the stroke's middle line. With one line width added, the outer edge
    // falls on 0.72 of the side, the same measure as d in KnobGeometry.
    EXPECT_NEAR(speedRingDiameter(228.8) + speedRingLineWidth(228.8), 0.72 * 228.8, 1e-9);
}

TEST(SpeedRingTest, LastShownFollowsTheSpeedAndLiveHidesTheArc)
{
    SpeedRing ring;
    // Without animation the opacity and the fraction take their final values inside setValues, so
    // they can be read straight away.
    ring.setAnimated(false);
    EXPECT_FALSE(ring.lastShown());
    SpeedRingValues v;
    v.mbs = 150;
    v.fullScale = 250;
    v.color = QColor(56, 182, 216);
    ring.setValues(v);
    // The speed is remembered although nothing is drawn yet: lastShown follows the reading, while
    // the opacity follows live.
    EXPECT_EQ(ring.lastShown(), 150);
    EXPECT_EQ(ring.shownOpacity(), 0) << "a reading that is not live shows no arc";
    v.live = true;
    ring.setValues(v);
    EXPECT_EQ(ring.shownOpacity(), 1);
    EXPECT_DOUBLE_EQ(ring.shownFraction(), 0.6);
    v.range = std::pair{1, 99999};
    ring.setValues(v);
    EXPECT_DOUBLE_EQ(ring.shownFraction(), 0.6) << "the band changes nothing drawn";
    // Live stays true here, so this shows that a missing speed alone is enough to hide the arc and
    // forget the last value.
    v.mbs.reset();
    ring.setValues(v);
    EXPECT_FALSE(ring.lastShown());
    EXPECT_EQ(ring.shownOpacity(), 0);
}

TEST(SpeedDishTest, TicksNeedleAndTint)
{
    using namespace speed_dish;
    // The needle sweeps from -130 to 130 degrees on the logarithmic scale from 10 to 3000. For 100
    // the fraction is 1 / 2.477 = 0.404, and 0.404 * 260 - 130 is about -25; of 21 ticks that is
    // 8.48, so 8. Any of the moving speeds tried lights at least one tick, and 9000 stays at the
    // end.
    const struct {
        int mbs, ticks;
        double needle;
    } cases[] = {{0, 0, -130}, {1, 1, -130}, {10, 1, -130}, {100, 8, -25.0}, {1000, 17, 80.0}, {3000, 21, 130}, {9000, 21, 130}};
    for (const auto& c : cases) {
        EXPECT_EQ(litTicks(c.mbs), c.ticks) << c.mbs;
        EXPECT_NEAR(needleAngle(c.mbs), c.needle, 1.5) << c.mbs;
    }
    // The two inputs differ by one step of blue and get quite different tints, so the colour is
    // matched exactly and not by nearness. A caller that alters its colour even slightly gets the
    // other tint.
    EXPECT_EQ(tint(QColor(56, 182, 216)), QColor(90, 169, 224));
    EXPECT_EQ(tint(QColor(56, 182, 217)), QColor(63, 180, 135));
    EXPECT_EQ(accessibleLabel(std::nullopt), QStringLiteral("Speedometer dark"));
    EXPECT_EQ(accessibleLabel(SpeedDishReading{QStringLiteral("CARD"), 312, Qt::red}),
              QStringLiteral("CARD speed 312 megabytes per second"));
}

TEST(AutoSliceTest, SegmentWordAndClicks)
{
    const QRectF sq(0, 0, AutoSlice::dial, AutoSlice::dial);
    const QRectF box = AutoSlice::segment().path(sq).boundingRect();
    // Offsets from the dial's centre, positive downwards: the slice is 25 high and lies wholly in
    // the lower half.
    EXPECT_NEAR(box.bottom() - sq.center().y(), 47.06816, 0.01);
    EXPECT_NEAR(box.top() - sq.center().y(), 22.06816, 0.01);
    // A half disc when the height equals the radius; nothing between the chord ends at 0.
    const QRectF half = DialSegment{0, 50, 0}.path(QRectF(0, 0, 100, 100)).boundingRect();
    EXPECT_NEAR(half.top(), 50, 1e-6);
    EXPECT_NEAR(half.width(), 100, 0.01);

    const CurvedWord empty{QString(), 10, 0, 13, 1, Qt::white};
    EXPECT_TRUE(empty.layout().empty());
    const auto glyphs = AutoSlice::word(Qt::white).layout();
    // One glyph for each letter of AUTO. Asserted because the first and fourth are indexed below.
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_LT(glyphs[0].offset.x(), 0);
    EXPECT_GT(glyphs[0].angle, 0) << "the first letter turns clockwise, the word bends up at its ends";
    EXPECT_LT(glyphs[0].offset.y(), 35.56816);
    // The first and last letters lean by equal and opposite angles, which is what centres the word
    // on the slice.
    EXPECT_NEAR(glyphs[0].angle, -glyphs[3].angle, 0.05);

    AutoSlice slice;
    int clicks = 0;
    slice.action = [&] { ++clicks; };
    slice.show();
    mouse(&slice, QEvent::MouseButtonPress, QPoint(51, 90));
    mouse(&slice, QEvent::MouseButtonRelease, QPoint(51, 90));
    mouse(&slice, QEvent::MouseButtonPress, QPoint(51, 20)); // above the slice: passes through
    mouse(&slice, QEvent::MouseButtonRelease, QPoint(51, 20));
    EXPECT_EQ(clicks, 1);
    // The counter is not reset, so the same point that was clicked before must leave it at 1 now.
    slice.setDisabledSlice(true);
    mouse(&slice, QEvent::MouseButtonPress, QPoint(51, 90));
    mouse(&slice, QEvent::MouseButtonRelease, QPoint(51, 90));
    EXPECT_EQ(clicks, 1);
    // The values are on, disabled and hovered, in that order. The disabled grey wins over
    // hovering, and a slice that is on keeps its dark word while hovered.
    EXPECT_EQ(AutoSlice::wordColor({false, true, true}), QColor(0x90, 0x90, 0x90));
    EXPECT_EQ(AutoSlice::wordColor({true, false, true}), QColor(22, 23, 26));
}

TEST(AutoDialTest, PressesBandsAndLabels)
{
    // Makes the protected drop handler callable, so a drop can be delivered without a real drag
    // over the window.
    struct DropSite : AutoDial {
        using AutoDial::dropEvent;
    } dial;
    int presses = 0;
    dial.action = [&] { ++presses; };
    dial.show();
    dial.click();
    EXPECT_EQ(presses, 1);
    dial.setDisabledDial(true);
    dial.click();
    EXPECT_EQ(presses, 1);
    // The dial is still disabled at this point: that blocks presses, but the state and its
    // accessible name can still be changed from code.
    dial.setOn(true);
    EXPECT_EQ(dial.accessibleName(), QStringLiteral("AUTO is on"));
    EXPECT_EQ(AutoDial::bandNamed(QStringLiteral("double")), AutoDial::Band::doubleBand);

    // Drops: refused without a receiver; with one, only the first file, with
    // its point, also while the dial is disabled.
    QMimeData files;
    // The drop events keep a plain pointer to this data and do not own it, so it has to outlive
    // both of them.
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/media/u/CARD/A001.MOV")), QUrl::fromLocalFile(QStringLiteral("/tmp/b"))});
    DropSite* site = &dial;
    QDropEvent refused(QPointF(60, 70), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    // Cleared beforehand, so an accepted event afterwards could only be the handler's doing.
    refused.setAccepted(false);
    site->dropEvent(&refused);
    EXPECT_FALSE(refused.isAccepted());
    std::vector<std::pair<QUrl, QPointF>> dropped;
    dial.onDropURL = [&](const QUrl& u, QPointF at) { dropped.push_back({u, at}); };
    QDropEvent drop(QPointF(60, 70), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    site->dropEvent(&drop);
    EXPECT_TRUE(drop.isAccepted());
    // Two files were offered, so a count of one shows that the second was left out. It also guards
    // the reads of the first entry.
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].first.toLocalFile(), QStringLiteral("/media/u/CARD/A001.MOV"));
    EXPECT_EQ(dropped[0].second, QPointF(60, 70));
    // Band names are matched with their case, like the finish names, and an unknown one gives no
    // band.
    EXPECT_FALSE(AutoDial::bandNamed(QStringLiteral("RIM")));
}

TEST(TransportKeyTest, PressFollowsTheButtonAndOnlyTheDiscTakesClicks)
{
    // The local variable hides the key helper above, so keyboard events cannot be sent with it
    // inside this test.
    TransportKey key(QStringLiteral("xmark"), QColor(225, 0, 15));
    key.setAnimated(false);
    int clicks = 0;
    QObject::connect(&key, &QAbstractButton::clicked, [&] { ++clicks; });
    key.show();
    EXPECT_FALSE(key.values().pressed);
    mouse(&key, QEvent::MouseButtonPress, QPoint(28, 28));
    EXPECT_TRUE(key.values().pressed);
    mouse(&key, QEvent::MouseButtonRelease, QPoint(28, 28));
    EXPECT_FALSE(key.values().pressed);
    // A press in the corner is inside the widget's rectangle but must not count: clicks stays at
    // the 1 from the press at the centre.
    mouse(&key, QEvent::MouseButtonPress, QPoint(1, 1)); // the corner, outside the disc
    mouse(&key, QEvent::MouseButtonRelease, QPoint(1, 1));
    EXPECT_EQ(clicks, 1);
    key.setLive(true);
    EXPECT_TRUE(key.values().live);
    EXPECT_TRUE(deckSymbol(QStringLiteral("xmark"), 18).path.elementCount() > 0);
    // An unknown symbol gives an empty path rather than an error, so a misspelt name shows as a
    // key without a picture.
    EXPECT_TRUE(deckSymbol(QStringLiteral("no.such.symbol"), 18).path.isEmpty());
}

TEST(KnobSheets, RingKeyDishDialAndSlice)
{
    Sheet rings(4, 2, QSizeF(240, 240));
    const struct {
        const char* caption;
        std::optional<int> mbs;
        std::optional<int> full;
        QColor color;
        bool knob, gold;
    } ringCases[] = {
        {"150 of 250 MB/s", 150, 250, QColor(56, 182, 216), false, false},
        {"300 MB/s, log", 300, std::nullopt, QColor(53, 192, 138), false, false},
        {"2400 of 2000 (full)", 2400, 2000, QColor(255, 79, 176), false, false},
        {"10 MB/s, log (empty)", 10, std::nullopt, QColor(56, 182, 216), false, false},
        {"knob + 210 of 250", 210, 250, QColor(56, 182, 216), true, false},
        {"knob gold + 900 log", 900, std::nullopt, QColor(53, 192, 138), true, true},
        {"knob, no reading", std::nullopt, std::nullopt, Qt::transparent, true, false},
    };
    // The seven cases exercise both scales and their ends: 2400 of 2000 is clamped to a full ring,
    // and 10 on the logarithmic scale is an empty one. Live is set throughout, so the last case is
    // dark for want of a speed.
    for (const auto& c : ringCases) {
        SpeedRingValues v;
        v.mbs = c.mbs;
        v.fullScale = c.full;
        v.color = c.color;
        v.knob = c.knob;
        v.gold = c.gold;
        v.live = true;
        rings.add(QString::fromUtf8(c.caption), [&](QPainter& p, const QRectF& r) {
            paintSpeedRing(p, r.adjusted(6, 6, -6, -6), v, speedRingFraction(v.mbs, v.fullScale), 1);
        });
    }
    ASSERT_TRUE(rings.save(QStringLiteral("speed-ring.png")));

    Sheet keys(4, 2, QSizeF(90, 80));
    const QColor red(225, 0, 15), mint(53, 192, 138);
    const struct {
        const char* caption;
        const char* symbol;
        QColor color;
        bool live, pressed;
    } keyCases[] = {
        {"xmark unlit", "xmark", red, false, false},   {"xmark live", "xmark", red, true, false},
        {"xmark live pressed", "xmark", red, true, true}, {"play live", "play.fill", mint, true, false},
        {"stop live", "stop.fill", red, true, false}, {"eject unlit", "eject.fill", mint, false, false},
        {"checkmark live", "checkmark", mint, true, false}, {"folder pressed", "folder.fill", mint, false, true},
    };
    // The painter takes how far the press and the light have moved, from 0 to 1, besides the
    // values themselves. The sheet passes the two ends, which draws each key as it looks once its
    // animation is over.
    for (const auto& c : keyCases) {
        const TransportKeyValues v{QString::fromUtf8(c.symbol), c.color, c.live, c.pressed};
        keys.add(QString::fromUtf8(c.caption),
                 [&](QPainter& p, const QRectF& r) { paintTransportKey(p, r, v, c.pressed ? 1 : 0, c.live ? 1 : 0); });
    }
    ASSERT_TRUE(keys.save(QStringLiteral("transport-key.png")));

    Sheet dishes(4, 1, QSizeF(130, 130));
    dishes.add(QStringLiteral("no reading"), [](QPainter& p, const QRectF& r) { paintSpeedDish(p, r, std::nullopt); });
    // The three readings sit low, high and past the end of the dish's scale; 3200 must show the
    // needle at its stop.
    const SpeedDishReading readings[] = {{QStringLiteral("CARD"), 100, QColor(56, 182, 216)},
                                         {QStringLiteral("VERIFY"), 1000, QColor(53, 192, 138)},
                                         {QStringLiteral("C2"), 3200, QColor(255, 0, 0)}};
    for (const auto& rd : readings)
        dishes.add(rd.word + QStringLiteral(" ") + QString::number(rd.mbs),
                   [&](QPainter& p, const QRectF& r) { paintSpeedDish(p, r, rd); });
    ASSERT_TRUE(dishes.save(QStringLiteral("speed-dish.png")));

    // The face values are on, hovered, band and pressed, and the two numbers after them are the
    // animated amounts of on and pressed. Both have to be given in agreement: a dial that is on
    // but has the amount 0 would be drawn in mid-change.
    Sheet dials(4, 2, QSizeF(140, 140));
    for (AutoDial::Band band : {AutoDial::Band::none, AutoDial::Band::rim, AutoDial::Band::lip, AutoDial::Band::doubleBand})
        dials.add(AutoDial::bandName(band) + QStringLiteral(" off"),
                  [&](QPainter& p, const QRectF& r) { AutoDial::paintFace(p, r, {false, false, band, false}, 0, 0); });
    dials.add(QStringLiteral("double on"),
              [](QPainter& p, const QRectF& r) { AutoDial::paintFace(p, r, {true, false, AutoDial::Band::doubleBand, false}, 1, 0); });
    dials.add(QStringLiteral("lip hover"),
              [](QPainter& p, const QRectF& r) { AutoDial::paintFace(p, r, {false, true, AutoDial::Band::lip, false}, 0, 0); });
    dials.add(QStringLiteral("rim on pressed"),
              [](QPainter& p, const QRectF& r) { AutoDial::paintFace(p, r, {true, false, AutoDial::Band::rim, true}, 1, 1); });
    ASSERT_TRUE(dials.save(QStringLiteral("auto-dial.png")));

    Sheet slices(4, 1, QSizeF(130, 130));
    const struct {
        const char* caption;
        AutoSlice::FaceValues v;
    } sliceCases[] = {{"off", {false, false, false}}, {"off hover", {false, false, true}}, {"on", {true, false, false}},
                      {"disabled", {false, true, true}}};
    for (const auto& c : sliceCases)
        slices.add(QString::fromUtf8(c.caption), [&](QPainter& p, const QRectF& r) {
            // Over the knob's well, where the deck keeps its place.
            paintDialWell(p, r.center(), AutoSlice::dial / 0.62);
            // The slice is centred on the same point as the well. Dividing the dial by 0.62 above
            // undoes the well's share of the outer size, so the well comes out as wide as the
            // dial.
            AutoSlice::paintFace(p, QRectF(r.center() - QPointF(AutoSlice::dial / 2, AutoSlice::dial / 2),
                                           QSizeF(AutoSlice::dial, AutoSlice::dial)),
                                 c.v);
        });
    ASSERT_TRUE(slices.save(QStringLiteral("auto-slice.png")));

    Sheet large(1, 1, QSizeF(460, 460));
    const KnobFaceValues eighty = faceOf(GoState::running, 0.8);
    large.add(QStringLiteral("running 80% at twice the deck's size"),
              [&](QPainter& p, const QRectF& r) { paintGoKnob(p, r, eighty, KnobMotion::settled(eighty)); });
    ASSERT_TRUE(large.save(QStringLiteral("knob-large.png")));
}

// The floating arc draws the deck's own face and ring from the mirror.
TEST(KnobSheets, FloatingArcShowsTheMirroredFace)
{
    // Tells the sizer that there is neither a deck nor an arc window and ignores what it asks for,
    // so the panel can be built without the rest of the application.
    struct NoWindows final : app::DeckSizer::Windows {
        bool hasDeck() const override { return false; }
        bool hasArcPanel() const override { return false; }
        void setDeckFloating(bool) override {}
        void setArcPanelFloating(bool) override {}
        void showArcPanel() override {}
        void hideArcPanel() override {}
    } windows;
    QTemporaryDir tmp;
    // The settings live in a temporary folder, so the test neither reads nor changes those of the
    // person running it. The folder is declared first and is therefore removed last.
    UserDefaults defaults(tmp.filePath(QStringLiteral("d.json")));
    app::DeckSizer sizer(defaults, windows);
    app::QtScheduler timers;
    app::ArcMirror mirror;
    ArcPanel panel(mirror, timers, sizer);
    Sheet sheet(3, 1, QSizeF(260, 260));
    const struct {
        const char* caption;
        GoState state;
        double progress;
        std::optional<QString> mark;
        std::optional<int> mbs;
    } faces[] = {{"armed", GoState::armed, 0, std::nullopt, std::nullopt},
                 {"running 62% at 480 MB/s", GoState::running, 0.62, std::nullopt, 480},
                 {"done, caution", GoState::done, 1, QStringLiteral("caution"), std::nullopt}};
    for (const auto& f : faces) {
        // A fresh face for each case, so the speed or mark of the one before cannot linger in the
        // mirror.
        app::ArcFace face;
        face.state = f.state;
        face.progress = f.progress;
        face.runColor = app::knobColorForProgress(f.progress);
        face.mark = f.mark;
        face.ringOn = true;
        face.ringMBs = f.mbs;
        face.ringColor = 0xFF35C08A;
        // The ring counts as live just when there is a speed. In the second case 480 of a full
        // scale of 1000 fills 0.48 of it.
        face.ringLive = f.mbs.has_value();
        face.ringFullScale = 1000;
        // One panel serves all three cases, so each grab also checks that the panel takes up a new
        // face from the mirror without being built again.
        mirror.setFace(face);
        const QImage shot = panel.grab().toImage();
        sheet.add(QString::fromUtf8(f.caption), [&](QPainter& p, const QRectF& r) { p.drawImage(r.topLeft(), shot); });
    }
    ASSERT_TRUE(sheet.save(QStringLiteral("floating-arc.png")));
}

// A finished run announces itself on the widget: the flood flashes with the
// blink and a change of state puts the face back at once.
TEST(KnobFace, WidgetFlashesTheFloodAfterARunAndStopsOnTheNextState)
{
    // Time moves only when advance is called, so the blink can be stopped at a chosen moment and
    // the test does not depend on the machine's speed.
    app::fakes::VirtualTime time;
    GoKnobFace face(nullptr, &time);
    face.setAnimated(false);
    face.resize(229, 229);
    face.show();
    const QPoint probe(114 + 25, 114 - 25); // on the face, off the glyph
    face.setFace(faceOf(GoState::done, 1, QStringLiteral("GO"), VerdictMark::proof));
    // The sequence opens with its dim phase at once, before any time has passed; 110 ms later the
    // flood is bright.
    EXPECT_EQ(face.motion().blinkOpacity, app::KnobBlink::dim);
    const QColor dim = face.grab().toImage().pixelColor(probe);
    time.advance(110);
    EXPECT_EQ(face.motion().blinkOpacity, 1);
    const QColor lit = face.grab().toImage().pixelColor(probe);
    EXPECT_GT(lit.green(), dim.green() + 60) << "the flood is bright between flashes and faint during them";
    // Moves further into the sequence, so the change of state that follows interrupts a blink that
    // is still under way.
    time.advance(100);
    face.setFace(faceOf(GoState::armed));
    EXPECT_EQ(face.motion().blinkOpacity, 1);
    EXPECT_FALSE(face.blink().sequenceRunning());
    // A timer left running would dim the armed face later on, so the sequence has to give up its
    // timers and not just its opacity.
    EXPECT_EQ(time.liveTimers(), 0);
    // Set before the new state arrives, because the blink is decided when a face is set: the
    // finished face above went dim at that moment, and this failed one must not.
    face.setReduceMotion(true);
    face.setFace(faceOf(GoState::error, 0.3, QStringLiteral("STOPPED"), VerdictMark::fault));
    EXPECT_EQ(face.motion().blinkOpacity, 1) << "reduce motion floods steadily";
}
