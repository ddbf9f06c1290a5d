// The GO knob and its instruments drawn offscreen: measured checks of the
// geometry that matters (segments lit, glyph points, the knob's square),
// and sheets written under build/deck-sheets/ for a person to look at.
#include "app/ArcMirror.h"
#include "app/deck/KnobController.h"
#include "app/run/GoKnob.h"
#include "look/ShippedFonts.h"
#include "ui/instruments/GoKnobFace.h"
#include "ui/instruments/InstrumentPaint.h"
#include "ui/instruments/KnobBezel.h"

#include <QCoreApplication>
#include <QDir>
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

using namespace tolvane;
using namespace tolvane::ui;
using app::GoState;
using app::KnobFaceValues;
using app::VerdictMark;

namespace {

QString sheetDir()
{
    const QString dir = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../deck-sheets"));
    QDir().mkpath(dir);
    return dir;
}

// A sheet of cells drawn at 2x on the deck's dark ground, each with a caption.
struct Sheet {
    int columns;
    QSizeF cell;
    QImage image;
    QPainter p;
    int drawn = 0;
    Sheet(int columns, int rows, QSizeF cell)
        : columns(columns)
        , cell(cell)
        , image(QSize(int(columns * cell.width() * 2), int(rows * (cell.height() + 20) * 2)), QImage::Format_ARGB32_Premultiplied)
    {
        image.setDevicePixelRatio(2);
        image.fill(QColor(24, 24, 26));
        p.begin(&image);
        p.setRenderHint(QPainter::Antialiasing);
    }
    void add(const QString& caption, const std::function<void(QPainter&, const QRectF&)>& draw)
    {
        const int col = drawn % columns, row = drawn / columns;
        ++drawn;
        const QRectF r(col * cell.width(), row * (cell.height() + 20), cell.width(), cell.height());
        p.save();
        draw(p, r);
        p.restore();
        p.setPen(QColor(170, 170, 170));
        p.setFont(look::bundledFont(QStringLiteral("Archivo-Regular"), 10));
        p.drawText(QRectF(r.left(), r.bottom(), r.width(), 20), Qt::AlignCenter, caption);
    }
    bool save(const QString& name)
    {
        p.end();
        return image.save(QDir(sheetDir()).absoluteFilePath(name));
    }
};

KnobFaceValues faceOf(GoState state, double progress = 0, const QString& label = QStringLiteral("GO"),
                      std::optional<VerdictMark> mark = std::nullopt)
{
    KnobFaceValues f;
    f.state = state;
    f.progress = progress;
    f.runColor = app::knobColorForProgress(progress);
    f.label = label;
    f.verdictMark = mark;
    return f;
}

QImage render(const KnobFaceValues& face, const KnobMotion& motion, double side = 228.8)
{
    QImage img(QSize(int(std::ceil(side)), int(std::ceil(side))), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    paintGoKnob(p, QRectF(0, 0, side, side), face, motion);
    return img;
}

void mouse(QWidget* w, QEvent::Type type, QPoint at)
{
    const QPointF p(at);
    QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void key(QWidget* w, int k)
{
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST(KnobFace, GeometryFollowsTheOfferedSpace)
{
    const QRectF sq = knobSquare(QRectF(0, 0, 300, 200));
    EXPECT_EQ(sq, QRectF(50, 0, 200, 200));
    const KnobGeometry g(200);
    EXPECT_DOUBLE_EQ(g.d, 144);
    EXPECT_NEAR(g.f, 89.28, 1e-9);
}

TEST(KnobFace, SegmentsReadoutAndLabelSizes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double progress;
        int segments, percent;
    } running[] = {{0.5, 36, 50}, {0.0139, 1, 1}, {0.01, 0, 1}, {1.2, 72, 100}, {-0.3, 0, 0}, {nan, 0, 0}};
    for (const auto& c : running) {
        EXPECT_EQ(litSegments(GoState::running, c.progress), c.segments) << c.progress;
        EXPECT_EQ(readoutPercent(c.progress), c.percent) << c.progress;
    }
    EXPECT_EQ(litSegments(GoState::running, std::numeric_limits<double>::infinity()), 72);
    EXPECT_EQ(litSegments(GoState::rest, 0.5), 0);
    EXPECT_EQ(litSegments(GoState::done, 0), 72);
    EXPECT_EQ(labelPointSize(QStringLiteral("GO")), 30);
    EXPECT_EQ(labelPointSize(QStringLiteral("PLANNING")), 24);
    EXPECT_EQ(labelPointSize(QStringLiteral("RE\nSUME")), 24);

    EXPECT_EQ(knobCentre(faceOf(GoState::error, 0, QString())).text, QStringLiteral("ERROR"));
    EXPECT_EQ(knobCentre(faceOf(GoState::error, 0, QString(), VerdictMark::fault)).kind, KnobCentre::Kind::glyph);
    EXPECT_EQ(knobCentre(faceOf(GoState::done)).text, QStringLiteral("DONE"));
    EXPECT_EQ(knobCentre(faceOf(GoState::running, 0.5)).text, QStringLiteral("50%"));
    KnobFaceValues noScale = faceOf(GoState::rest);
    EXPECT_EQ(knobLayerCount(noScale), 7);
    noScale.showsScale = false;
    EXPECT_EQ(knobLayerCount(noScale), 6);
}

TEST(KnobFace, VerdictGlyphAndWellMeasures)
{
    const QPainterPath check = verdictGlyphPath({0, 0}, 100, VerdictMark::proof);
    ASSERT_EQ(check.elementCount(), 3);
    EXPECT_NEAR(check.elementAt(0).x, -28.188, 1e-9);
    EXPECT_NEAR(check.elementAt(0).y, 0.972, 1e-9);
    EXPECT_NEAR(check.elementAt(1).x, -8.748, 1e-9);
    EXPECT_NEAR(check.elementAt(1).y, 20.412, 1e-9);
    EXPECT_NEAR(check.elementAt(2).x, 30.132, 1e-9);
    EXPECT_NEAR(check.elementAt(2).y, -22.356, 1e-9);
    EXPECT_NEAR(verdictGlyphLineWidth(100), 9.517824, 1e-9);
    const QPainterPath cross = verdictGlyphPath({0, 0}, 100, VerdictMark::fault);
    EXPECT_NEAR(cross.boundingRect().width(), 2 * 20.412, 1e-9);

    const WellGeometry w = wellGeometry(100);
    EXPECT_DOUBLE_EQ(w.well, 62);
    EXPECT_DOUBLE_EQ(w.lipSquare, 65);
    EXPECT_DOUBLE_EQ(w.lipWidth, 1.5);
    EXPECT_NEAR(w.innerWidth, 3.1, 1e-9);

    EXPECT_EQ(arcFinishNamed(QStringLiteral("cinema")), ArcFinish::cinema);
    EXPECT_FALSE(arcFinishNamed(QStringLiteral("Cinema")));
    EXPECT_EQ(arcFinishes().size(), 7u);
    EXPECT_EQ(arcFinishName(arcFinishes().front()), QStringLiteral("chrome"));
    EXPECT_EQ(defaultArcFinish, ArcFinish::cinema);
    EXPECT_EQ(metalStops({0.1, 0.2, 0.3}, {0, 1}).size(), 2);
}

// Probes on the drawn knob: the lit ring where the run has got to, the flood
// only on a finished knob, nothing lit at rest or armed.
TEST(KnobFace, DrawnRingAndFloodFollowTheState)
{
    const double side = 228.8;
    const KnobGeometry g(side);
    const QPointF c(side / 2, side / 2);
    auto at = [&](double deg) {
        const double a = deg * M_PI / 180;
        return QPoint(int(std::lround(c.x() + g.markRadius * std::sin(a))), int(std::lround(c.y() - g.markRadius * std::cos(a))));
    };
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
    EXPECT_EQ(doneImg.pixelColor(at(270)), QColor(61, 174, 58));
    const QColor flood = doneImg.pixelColor(int(c.x() + g.f * 0.3), int(c.y() - g.f * 0.3));
    EXPECT_GT(flood.green(), 120) << "the finished face floods green";
    const KnobFaceValues rest = faceOf(GoState::rest);
    const QColor well = render(rest, KnobMotion::settled(rest)).pixelColor(int(c.x() + g.f * 0.3), int(c.y() - g.f * 0.3));
    EXPECT_LT(well.green(), 40) << "a resting face is the dark well";
}

TEST(KnobFace, WidgetReportsPressesInTheKnobsOwnSquareAndTheKeyboard)
{
    GoKnobFace face;
    face.setAnimated(false);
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
    EXPECT_EQ(activations, 2);
}

TEST(KnobFace, WidgetDrivesTheControllerAndFollowsTheRun)
{
    struct Now final : app::Scheduler {
        Token after(int, std::function<void()>) override { return std::make_shared<int>(0); }
        Token every(int, std::function<void()>) override { return std::make_shared<int>(0); }
    } timers;
    app::GoKnob go;
    app::ArcMirror mirror;
    int presses = 0;
    app::KnobController controller(go, timers, mirror, {[&] { ++presses; }, {}, {}, {}, {}, {}});
    GoKnobFace face(nullptr, &timers);
    face.setAnimated(false);
    face.resize(229, 229);
    GoKnobFace::connectTo(&face, &controller);
    face.show();
    go.arm();
    EXPECT_EQ(face.face().state, GoState::armed);
    mouse(&face, QEvent::MouseButtonPress, QPoint(114, 114));
    EXPECT_TRUE(face.face().pressed);
    mouse(&face, QEvent::MouseButtonRelease, QPoint(114, 120));
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(face.face().commitFlash);
    go.beginRun();
    go.tick(0.42);
    EXPECT_EQ(face.face().progress, 0.42);
    EXPECT_EQ(face.accessibleName(), QStringLiteral("GO, 42 percent"));
}

TEST(KnobSheets, KnobInEveryState)
{
    struct Cell {
        QString caption;
        KnobFaceValues face;
        std::function<void(KnobMotion&)> motion;
    };
    auto dim = [](KnobMotion& m) { m.blinkOpacity = 0.1; };
    KnobFaceValues gold = faceOf(GoState::rest);
    gold.serviceGold = true;
    KnobFaceValues pressed = faceOf(GoState::armed);
    pressed.pressed = true;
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
    Sheet sheet(5, 4, QSizeF(240, 240));
    KnobLayerCache cache;
    for (const Cell& cell : cells) {
        KnobMotion m = KnobMotion::settled(cell.face);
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
