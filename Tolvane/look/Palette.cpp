/*
 * Builds named colours from hex values and derives new ones from colours passed in. The light and
 * dark pairs are created on first use and then kept, while the fixed colours are made afresh on
 * each call. readableInk answers with palette entries for some hue bands and searches by luminance
 * for the rest; mixColors and hslAdjusted work on their arguments alone.
 */
#include "look/Palette.h"
#include <algorithm>
#include <cmath>

namespace tolvane::look {

namespace {
// Takes 0xRRGGBB apart by shifts, so 0xFF8A2E gives 255, 138, 46; opacity comes only from `alpha`,
// never from the hex value.
QColor rgb(unsigned hex, double alpha = 1.0) {
    QColor c((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF);
    c.setAlphaF(float(alpha));
    return c;
}
} // namespace

// The function-local static is built once, even when threads race for the first call, and lives
// until the program exits, so callers may keep the reference.
#define TOLVANE_DYN(name, l, d)                                                                                    \
    const DynamicColor& Palette::name() {                                                                          \
        static const DynamicColor c{l, d};                                                                         \
        return c;                                                                                                  \
    }
TOLVANE_DYN(ink, rgb(0x313131), rgb(0xEBEBEB))
TOLVANE_DYN(inkDim, rgb(0x5E5E5E), rgb(0xA4A4A4))
TOLVANE_DYN(inkFaint, rgb(0x7F7F7F), rgb(0x909090))
TOLVANE_DYN(inkLabel, rgb(0x575757), rgb(0xBABABA))
TOLVANE_DYN(inkQuiet, rgb(0x5B5B5B), rgb(0x7B7B7B))
TOLVANE_DYN(inkPrompt, rgb(0x303030, 0.5), rgb(0xFFFFFF, 0.3))
TOLVANE_DYN(hair, rgb(0x323232, 0.14), rgb(0xFFFFFF, 0.09))
TOLVANE_DYN(wash, rgb(0x000000, 0.032), rgb(0xFFFFFF, 0.03))
TOLVANE_DYN(keyFaceTop, rgb(0xEFEFEF), rgb(0x333333))
TOLVANE_DYN(keyFace, rgb(0xEBEBEB), rgb(0x3D3D3D))
TOLVANE_DYN(keyFaceBottom, rgb(0xE6E6E6), rgb(0x2D2D2D))
TOLVANE_DYN(keyGlint, rgb(0xFFFFFF, 0.07), rgb(0x6E6E6E, 0.4))
TOLVANE_DYN(sheetGround, rgb(0x212121), rgb(0x0E0E0E))
TOLVANE_DYN(buttonFace, rgb(0xEEEEEE, 0.86), rgb(0x3A3A3A, 0.86))
TOLVANE_DYN(cardFace, rgb(0xFFFFFF, 0.55), rgb(0x414141, 0.81))
TOLVANE_DYN(panelGround, rgb(0xE3E3E3), rgb(0x2B2B2B))
#undef TOLVANE_DYN

QColor Palette::signalGreen() { return rgb(0x3DAE3A); }
QColor Palette::signalRed() { return rgb(0xE1000F); }
QColor Palette::signalOrange() { return rgb(0xFF8A2E); }
QColor Palette::signalMint() { return rgb(0x35C08A); }
QColor Palette::signalCyan() { return rgb(0x38B6D8); }
QColor Palette::moss() { return rgb(0x1F7A55); }
QColor Palette::gold() { return rgb(0xE2B636); }
QColor Palette::ember() { return rgb(0xEE7228); }
QColor Palette::brick() { return rgb(0xC9363B); }
QColor Palette::steelBlue() { return rgb(0x6E9FD8); }
QColor Palette::renameBlue() { return rgb(0x0AA6D6); }
QColor Palette::deckBlack() { return rgb(0x141415); }
QColor Palette::slate() { return rgb(0x16171A); }
QColor Palette::fillInk() { return slate(); }
QColor Palette::graphite() { return rgb(0x262627); }
QColor Palette::brandGrey() { return rgb(0x808286); }
QColor Palette::runPink() { return rgb(0xFF92CE); }
QColor Palette::readableYellow() { return rgb(0xFFD60A); }
QColor Palette::readableBlue() { return rgb(0x4D7CFF); }
QColor Palette::readablePurple() { return rgb(0xAF52DE); }

namespace {
double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
} // namespace

QColor readableInk(const QColor& tint) {
    const QColor c = tint.toRgb();
    float h, s, v, a;
    c.getHsvF(&h, &s, &v, &a);
    // Greys and near-greys leave here unchanged, opacity included, since their hue says too little
    // to choose a band.
    if (s <= 0.12f)
        return tint;
    const double deg = h < 0 ? 0 : h * 360.0;
    // Each band includes its lower bound and excludes its upper one. signalCyan, at a hue of about
    // 193 degrees, comes out as readableBlue.
    if (deg >= 35 && deg < 70) return Palette::readableYellow();
    if (deg >= 180 && deg < 235) return Palette::readableBlue();
    if (deg >= 235 && deg < 300) return Palette::readablePurple();
    if (deg >= 120 && deg < 180) return Palette::signalMint();
    // Other hues are redrawn at full brightness, desaturated until they are
    // light enough to read.
    double sat = 1.0;
    // Pure red starts at a luminance of 0.2126 and first passes 0.28 at a saturation of about
    // 0.66.
    while (true) {
        const QColor t = QColor::fromHsvF(float(h < 0 ? 0 : h), float(sat), 1.0f, 1.0f);
        const double lum = 0.2126 * linear(t.redF()) + 0.7152 * linear(t.greenF()) + 0.0722 * linear(t.blueF());
        if (lum >= 0.28)
            break;
        sat -= 0.02;
        // The floor ends the search for hues that stay too dark; the small margin absorbs rounding
        // from the repeated subtraction.
        if (sat <= 0.3 + 1e-9)
            break;
    }
    return QColor::fromHsvF(float(h < 0 ? 0 : h), float(sat), 1.0f, 1.0f);
}

QColor mixColors(const QColor& from, const QColor& to, double fraction) {
    // NaN needs its own test because it compares false with everything and would slip past both
    // limits.
    if (std::isnan(fraction) || fraction < 0) fraction = 0;
    if (fraction > 1) fraction = 1;
    // An invalid colour blends as white.
    const QColor a = from.isValid() ? from.toRgb() : QColor(Qt::white);
    const QColor b = to.isValid() ? to.toRgb() : QColor(Qt::white);
    return QColor::fromRgbF(float(a.redF() + fraction * (b.redF() - a.redF())),
                            float(a.greenF() + fraction * (b.greenF() - a.greenF())),
                            float(a.blueF() + fraction * (b.blueF() - a.blueF())), 1.0f);
}

QColor hslAdjusted(const QColor& color, double dL, double kS) {
    const QColor c = color.toRgb();
    float h, s, l, a;
    c.getHslF(&h, &s, &l, &a);
    // Clamped because fromHslF rejects values outside 0 to 1: a lightness of 0.98 raised by 0.05
    // stops at 1.
    const double nl = std::clamp(double(l) + dL, 0.0, 1.0);
    const double ns = std::clamp(double(s) * kS, 0.0, 1.0);
    // Greys report a hue of -1; 0 can stand in for it because their saturation is 0 and scaling
    // keeps it there.
    return QColor::fromHslF(h < 0 ? 0 : h, float(ns), float(nl), a);
}

} // namespace tolvane::look
