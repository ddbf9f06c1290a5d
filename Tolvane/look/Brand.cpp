/*
 * Paints the brand line, the maker's plate and the milestone fanfare. The first two fix their size
 * from their own text, so the font has to be set or known before they are measured. The fanfare is
 * driven by its model: a change signal runs follow(), which aims three animations at new targets,
 * their steps ask for a repaint, and paintEvent() draws purely from the values they hold then.
 * sizeHint() and paintEvent() repeat the same margins and must be changed together.
 */
#include "look/Brand.h"
#include "app/shell/MilestoneFanfare.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tolvane::look {

BrandNameLine::BrandNameLine(QWidget* parent) : QLabel(QStringLiteral("TOLVANE MEDIA VERIFICATION SYSTEM"), parent) {
    setObjectName(QStringLiteral("brandNameLine"));
    QFont f = bundledFont(QStringLiteral("ArchivoExpanded-Medium"), 13);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColor(128, 130, 134));
    setPalette(pal);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Comes after the font and its letter spacing, because sizeHint() measures with them. As a
    // minimum it keeps a narrow layout from cutting the text.
    setMinimumSize(sizeHint());
}

TopNameLine::TopNameLine(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("topNameLine"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 9, 0, 0);
    auto* line = new BrandNameLine;
    line->setAccessibleName(QString());
    // The layout hands the line to this widget as its child, which then deletes it.
    l->addWidget(line, 0, Qt::AlignHCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Decoration only: nothing for a screen reader to announce.
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

MakerPlate::MakerPlate(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("makerPlate"));
    setToolTip(helpText());
    setFixedSize(sizeHint());
}

QString MakerPlate::helpText() { return QStringLiteral("Tolvane MK IV \u2014 the deck's design generation"); }

namespace {
QFont plateFont() {
    QFont f = bundledFont(QStringLiteral("Archivo-Medium"), 11);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 2.4);
    return f;
}
} // namespace

QSize MakerPlate::sizeHint() const {
    const QFontMetricsF m(plateFont());
    // Margin, emblem, gap, text and margin: 38 plus the text's width. A text of 41.2 gives 79.2,
    // rounded up to 80 so the last letter isn't cut. paintEvent() uses the same 9, 13 and 7.
    const double w = 9 + 13 + 7 + m.horizontalAdvance(QStringLiteral("MK IV")) + 9;
    const double h = 5 + std::max(13.0, m.height()) + 5;
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void MakerPlate::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QPainterPath plate;
    plate.addRoundedRect(r, 4, 4);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, QColor(42, 43, 46));
    fill.setColorAt(1, QColor(26, 27, 29));
    p.fillPath(plate, fill);
    QLinearGradient edge(r.topLeft(), r.bottomLeft());
    edge.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.22f));
    edge.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.04f));
    p.setPen(QPen(QBrush(edge), 1));
    // Moved in by half the pen's width, so the 1 pixel line falls inside the plate and isn't
    // clipped at the widget's edge. The radius shrinks by the same half, from 4 to 3.5.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);

    // Centred in height: a plate 23 high puts the emblem 5 from the top.
    const QRectF emblem(9, (r.height() - 13) / 2, 13, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(14, 15, 17));
    p.drawEllipse(emblem);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Palette::signalGreen(), 2));
    // A pen 2 wide on a circle moved in by 1 covers the outermost 2 pixels of the emblem and stays
    // within it.
    p.drawEllipse(emblem.adjusted(1, 1, -1, -1));
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.1f), 0.5));
    p.drawEllipse(emblem.adjusted(3.25, 3.25, -3.25, -3.25));

    p.setFont(plateFont());
    p.setPen(QColor(Palette::ink()));
    p.drawText(QRectF(emblem.right() + 7, 0, r.width(), r.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("MK IV"));
}

QColor fanfareGold() { return QColor(227, 190, 106); }
QColor fanfareDarkGold() { return QColor(185, 143, 62); }
QColor fanfarePaleGold() { return QColor(255, 233, 176); }

namespace {
constexpr double ringSide = 246.8;

QFont fanfareFont() {
    QFont f = bundledFont(QStringLiteral("Archivo-SemiBold"), 13);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 2.4);
    return f;
}

QVariantAnimation* animation(QObject* parent, QWidget* repaint) {
    auto* a = new QVariantAnimation(parent);
    // Both ends start at 0.0, so currentValue() is a valid number before the first run and
    // follow() can compare endValue() with its target.
    a->setStartValue(0.0);
    a->setEndValue(0.0);
    QObject::connect(a, &QVariantAnimation::valueChanged, repaint, [repaint] { repaint->update(); });
    return a;
}

void animateTo(QVariantAnimation* a, double target, int ms, QEasingCurve curve) {
    // Read before the values change, so a new target takes over from where the motion stands,
    // without a jump.
    const double from = a->currentValue().toDouble();
    a->stop();
    if (ms <= 0) {
        // For no motion, both ends are the target and the time is set to the end, so
        // currentValue() gives the target at once without the animation being started.
        a->setStartValue(target);
        a->setEndValue(target);
        a->setDuration(1);
        a->setCurrentTime(1);
        return;
    }
    a->setStartValue(from);
    a->setEndValue(target);
    a->setDuration(ms);
    a->setEasingCurve(curve);
    a->start();
}
} // namespace

// The model is held by reference and must outlive the overlay. The text is taken once here, as
// sizeHint() needs it, and doesn't follow a later count.
FanfareOverlay::FanfareOverlay(app::MilestoneFanfare& model, QWidget* parent)
    : QWidget(parent), model_(model), text_(app::MilestoneFanfare::text(model.count())) {
    setObjectName(QStringLiteral("milestoneFanfare"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    sweep_ = animation(this, this);
    reveal_ = animation(this, this);
    fade_ = animation(this, this);
    connect(&model_, &app::MilestoneFanfare::changed, this, [this] { follow(); });
    resize(sizeHint());
    follow();
}

QSize FanfareOverlay::sizeHint() const {
    const QFontMetricsF m(fanfareFont());
    // With a text narrower than the ring, 246.8 + 48 = 294.8 gives a width of 295.
    const double w = std::max(ringSide, m.horizontalAdvance(text_)) + 2 * 24; // room for the glow
    return QSize(int(std::ceil(w)), int(std::ceil(24 + ringSide + 10 + m.height() + 24)));
}

void FanfareOverlay::follow() {
    animateTo(sweep_, model_.sweepTarget(), model_.sweepAnimationMs(), QEasingCurve::InOutQuad);
    // Only a changed target starts the reveal or the fade. The model may signal several times
    // during one, and each restart would begin the full duration again from the value reached.
    if (reveal_->endValue().toDouble() != (model_.hold() ? 1.0 : 0.0))
        animateTo(reveal_, model_.hold() ? 1 : 0, model_.reduceMotion() ? 0 : app::MilestoneFanfare::revealMs,
                  QEasingCurve::InQuad);
    if (fade_->endValue().toDouble() != (model_.faded() ? 1.0 : 0.0))
        animateTo(fade_, model_.faded() ? 1 : 0, app::MilestoneFanfare::fadeMs, QEasingCurve::OutQuad);
    update();
}

void FanfareOverlay::setStill(double sweep, bool hold, bool text) {
    animateTo(sweep_, sweep, 0, {});
    // The closed ring and the text are drawn together from one value, so asking for either shows
    // both.
    animateTo(reveal_, (hold || text) ? 1 : 0, 0, {});
    animateTo(fade_, 0, 0, {});
    update();
}

void FanfareOverlay::paintEvent(QPaintEvent*) {
    const double sweep = sweep_->currentValue().toDouble();
    const double shown = reveal_->currentValue().toDouble();
    const double opacity = 1 - fade_->currentValue().toDouble();
    if (opacity <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity);
    const QRectF ring((width() - ringSide) / 2, 24, ringSide, ringSide);
    const QPointF c = ring.center();
    const QColor gold = fanfareGold();
    auto glowStroke = [&](const QPainterPath& path, double width, const QBrush& brush, double glowRadius, double glowAlpha) {
        // A soft glow as a few wide, faint strokes under the line.
        for (int i = 3; i >= 1; --i) {
            // For the arc the three strokes are 27, 19 and 11 wide, each at about 0.12 alpha. They
            // overlap towards the line, which makes the glow stronger there, and the widest
            // reaches 13.5 to each side, within the margin of 24.
            QColor g = gold;
            g.setAlphaF(float(glowAlpha / 3.0));
            p.setPen(QPen(g, width + glowRadius * i / 1.5, Qt::SolidLine, Qt::RoundCap));
            p.drawPath(path);
        }
        p.setPen(QPen(brush, width, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(path);
    };
    if (sweep > 0) {
        QPainterPath arc;
        // From the top, clockwise.
        arc.arcMoveTo(ring, 90);
        // Qt counts angles anticlockwise from three o'clock, so 90 is the top and a negative
        // length runs clockwise. A sweep of 0.25 ends at three o'clock; above 1 it stays a full
        // circle.
        arc.arcTo(ring, 90, -360 * std::min(1.0, sweep));
        // The gradient starts at the top too. Its first and last stops are the same colour, so no
        // seam shows where the circle closes.
        QConicalGradient grad(c, 90);
        grad.setColorAt(0, fanfareDarkGold());
        grad.setColorAt(0.25, gold);
        grad.setColorAt(0.5, fanfarePaleGold());
        grad.setColorAt(0.75, gold);
        grad.setColorAt(1, fanfareDarkGold());
        glowStroke(arc, 3, QBrush(grad), 12, 0.35);
    }
    if (shown > 0) {
        QPainterPath full;
        full.addEllipse(ring);
        QColor g = gold;
        g.setAlphaF(float(0.9 * shown));
        p.save();
        // The painter's opacity also scales the glow and the text. The ring's line has shown in
        // its own alpha as well, so at 0.5 it stands at 0.45 × 0.5 = 0.225 and comes in later than
        // its glow.
        p.setOpacity(opacity * shown);
        glowStroke(full, 2, QBrush(g), 6, 0.6);
        p.setFont(fanfareFont());
        const QRectF textRect(0, ring.bottom() + 10, width(), QFontMetricsF(fanfareFont()).height());
        QColor halo = gold;
        halo.setAlphaF(0.25f);
        p.setPen(halo);
        // Four faint copies, each one pixel off, give the letters a soft edge. They go first so
        // the solid text lies on top.
        for (QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
            p.drawText(textRect.translated(d), Qt::AlignHCenter | Qt::AlignTop, text_);
        p.setPen(gold);
        p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop, text_);
        p.restore();
    }
}

} // namespace tolvane::look
