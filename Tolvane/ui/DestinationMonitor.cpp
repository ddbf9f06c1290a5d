/*
 * Paints the preview panel from three pieces of state: the last inputs, the thumbnail and the
 * current opacity. setInputs stores the first two and hands the clip's name to the fade, which was
 * given visibilityChanged as its callback. That method aims the animation at 1 or 0, and each
 * animated value is copied into opacity_ and asks for a repaint. paintEvent then draws back to
 * front: dark ground, picture or placeholder, caption band, frame.
 */
#include "ui/DestinationMonitor.h"

#include "look/Palette.h"
#include "look/ShippedFonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace tolvane::ui {

using namespace app::lanes;

namespace {
QFont captionFont(double tracking, bool digits = false)
{
    QFont f = look::bundledFont(QStringLiteral("Archivo-Medium"), 13, digits);
    f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

// Draws around the centre c and stays within 17 above and below it, which is the 34-high slot
// paintEvent reserves. The save and restore keep the cleared pen and the brush from leaking into
// the caller's text drawing.
void paintSymbol(QPainter& p, MonitorSymbol symbol, const QPointF& c, const QColor& ink)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    switch (symbol) {
    case MonitorSymbol::waveform: {
        const double heights[] = {8, 16, 26, 14, 22, 30, 18, 10, 20, 12, 6};
        const int n = int(std::size(heights));
        for (int i = 0; i < n; ++i) {
            // Bars stand 4 apart with the middle one on the centre: of 11 bars, the first sits at
            // -20, the sixth at 0 and the last at +20.
            const double x = c.x() + (i - (n - 1) / 2.0) * 4;
            p.drawRoundedRect(QRectF(x - 1.2, c.y() - heights[i] / 2, 2.4, heights[i]), 1.2, 1.2);
        }
        break;
    }
    case MonitorSymbol::clapperboard: {
        const QRectF body(c.x() - 16, c.y() - 6, 32, 20);
        p.drawRoundedRect(body, 2.5, 2.5);
        QPainterPath stick;
        stick.moveTo(c.x() - 16, c.y() - 9);
        stick.lineTo(c.x() + 14, c.y() - 15);
        stick.lineTo(c.x() + 15, c.y() - 10);
        stick.lineTo(c.x() - 15, c.y() - 4);
        stick.closeSubpath();
        p.drawPath(stick);
        p.setBrush(QColor(0, 0, 0, 150));
        for (int i = 0; i < 3; ++i) {
            QPainterPath stripe;
            const double x = c.x() - 9 + i * 9;
            stripe.moveTo(x, c.y() - 6);
            stripe.lineTo(x + 4, c.y() - 6);
            stripe.lineTo(x + 1, c.y() - 1);
            stripe.lineTo(x - 3, c.y() - 1);
            stripe.closeSubpath();
            p.drawPath(stripe);
        }
        break;
    }
    case MonitorSymbol::camera: {
        QPainterPath body;
        body.addRoundedRect(QRectF(c.x() - 17, c.y() - 9, 34, 23), 4, 4);
        body.addRoundedRect(QRectF(c.x() - 7, c.y() - 14, 14, 7), 2, 2);
        QPainterPath lens;
        lens.addEllipse(c + QPointF(0, 2.5), 7, 7);
        // The lens is cut out of the body rather than painted over it, so the panel's ground shows
        // through as a ring between radius 7 and the 4.2 disc drawn next.
        p.drawPath(body.subtracted(lens));
        p.drawEllipse(c + QPointF(0, 2.5), 4.2, 4.2);
        break;
    }
    }
    p.restore();
}
} // namespace

DestinationMonitor::DestinationMonitor(app::Scheduler& scheduler, QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    fade_ = std::make_unique<MonitorFade>(scheduler, [this] { visibilityChanged(); });
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        opacity_ = v.toDouble();
        update();
    });
}

void DestinationMonitor::setInputs(const MonitorInputs& in, const QImage& thumb)
{
    in_ = in;
    // The flag is derived from the image itself, overwriting what the caller put there, so the
    // placeholder and caption rules agree with what paintEvent can draw.
    in_.hasThumb = !thumb.isNull();
    thumb_ = thumb;
    fade_->setName(in_.name);
    // Needed even when the fade does not change state, as when one clip follows another while the
    // panel is already shown.
    update();
}

void DestinationMonitor::visibilityChanged()
{
    const bool on = fade_->visible();
    // A fade still running would go on writing opacity_ and undo the value the instant path sets
    // below.
    animation_.stop();
    if (instant_) {
        opacity_ = on ? 1 : 0;
        update();
        return;
    }
    // Starts from the opacity reached so far, so a reversal does not jump: a fade-in interrupted
    // at 0.4 fades out from 0.4, still over the full fade-out time.
    animation_.setStartValue(opacity_);
    animation_.setEndValue(on ? 1.0 : 0.0);
    animation_.setDuration(on ? MonitorFade::fadeInMs : MonitorFade::fadeOutMs);
    animation_.setEasingCurve(on ? QEasingCurve::InQuad : QEasingCurve::OutQuad);
    animation_.start();
}

void DestinationMonitor::paintEvent(QPaintEvent*)
{
    if (opacity_ <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(opacity_);
    const QRectF r = rect();
    QPainterPath shape;
    shape.addRoundedRect(r, 8, 8);
    p.setClipPath(shape);
    p.fillRect(r, QColor::fromRgbF(0, 0, 0, 0.62f));

    const QColor ink = look::Palette::ink(), second(0xA4, 0xA4, 0xA4), grey = look::Palette::inkDim();
    if (!thumb_.isNull()) {
        // Fits the whole picture without cropping. A 1920 by 1080 thumbnail in a 300 by 200 panel
        // becomes 300 by 168.75, leaving about 15.6 of the dark ground above and below.
        const QSizeF fitted = QSizeF(thumb_.size()).scaled(r.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(r.center().x() - fitted.width() / 2, r.center().y() - fitted.height() / 2,
                           fitted.width(), fitted.height()), thumb_);
    } else if (const auto ph = monitorPlaceholder(in_)) {
        const QFont word = captionFont(2.4);
        const QFontMetricsF wm(word);
        const QRectF textBox(r.left() + 12, 0, r.width() - 24, 0);
        const QRectF secondRect = ph->second ? wm.boundingRect(textBox.adjusted(0, 0, 0, 200), Qt::AlignHCenter | Qt::TextWordWrap, *ph->second)
                                             : QRectF();
        // Symbol, gap, word and the optional wrapped text are centred as one block. With a 16-high
        // word and no second text the total is 56, so in a 200-high panel the block starts at 72,
        // the symbol's centre is at 89 and the word's top at 112.
        const double total = 34 + 6 + wm.height() + (ph->second ? 6 + secondRect.height() : 0);
        double y = r.center().y() - total / 2;
        paintSymbol(p, ph->symbol, QPointF(r.center().x(), y + 17), grey);
        y += 34 + 6;
        p.setFont(word);
        p.setPen(grey);
        p.drawText(QRectF(textBox.left(), y, textBox.width(), wm.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                   wm.elidedText(ph->word, Qt::ElideRight, textBox.width()));
        y += wm.height() + 6;
        if (ph->second)
            p.drawText(QRectF(textBox.left(), y, textBox.width(), secondRect.height()),
                       Qt::AlignHCenter | Qt::TextWordWrap, *ph->second);
    }

    if (const auto caption = monitorCaption(in_)) {
        const QRectF band(r.left(), r.bottom() - 74, r.width(), 74);
        QLinearGradient g(band.topLeft(), band.bottomLeft());
        g.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0));
        g.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.72f));
        p.fillRect(band, g);
        const QFont first = captionFont(0.8), sec = captionFont(0.5, true);
        const QFontMetricsF fm(first), sm(sec);
        const double w = r.width() - 24;
        // The caption is laid out from the bottom up, so a lone first line drops into the lower
        // place. With 16-high lines in a 200-high panel, the second line's top is at 172 and the
        // first's at 154; without a second, the first is at 172.
        double y = r.bottom() - 12;
        if (caption->second) {
            y -= sm.height();
            p.setFont(sec);
            p.setPen(second);
            p.drawText(QRectF(12, y, w, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       sm.elidedText(*caption->second, Qt::ElideRight, w));
            y -= 2;
        }
        y -= fm.height();
        p.setFont(first);
        p.setPen(ink);
        p.drawText(QRectF(12, y, w, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(caption->first, Qt::ElideRight, w));
    }
    // The frame follows the same edge as the clip, which would otherwise cut into its stroke. The
    // half-pixel inset below centres the 1-wide pen inside the widget.
    p.setClipping(false);
    QPen frame(QColor::fromRgbF(1, 1, 1, 0.09f), 1);
    p.setPen(frame);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
}

} // namespace tolvane::ui
