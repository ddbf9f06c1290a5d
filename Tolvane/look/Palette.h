#pragma once
#include <QColor>

// The one set of named colours every view draws with. Entries with a light
// and a dark value resolve to the dark one: the application always draws dark.
namespace tolvane::look {

struct DynamicColor {
    QColor light;
    QColor dark;
    QColor resolve(bool darkAppearance = true) const { return darkAppearance ? dark : light; }
    operator QColor() const { return dark; }
};

namespace Palette {
// appearance-driven
const DynamicColor& ink();
const DynamicColor& inkDim();
const DynamicColor& inkFaint();
const DynamicColor& inkLabel();
const DynamicColor& inkQuiet();
const DynamicColor& inkPrompt();
const DynamicColor& hair();
const DynamicColor& wash();
const DynamicColor& keyFaceTop();
const DynamicColor& keyFace();
const DynamicColor& keyFaceBottom();
const DynamicColor& keyGlint();
const DynamicColor& sheetGround();
const DynamicColor& buttonFace();
const DynamicColor& cardFace();
const DynamicColor& panelGround();
// fixed
QColor signalGreen();
QColor signalRed();
QColor signalOrange();
QColor signalMint();
QColor signalCyan();
QColor moss();
QColor gold();
QColor ember();
QColor brick();
QColor steelBlue();
QColor renameBlue();
QColor deckBlack();
QColor slate();
// The ink of text left of a two-ink switch: slate in both appearances.
QColor fillInk();
QColor graphite();
QColor brandGrey();
QColor runPink();
QColor readableYellow();
QColor readableBlue();
QColor readablePurple();
} // namespace Palette

// A tint as an ink that reads on the dark deck.
QColor readableInk(const QColor& tint);
// A linear blend in sRGB, fraction clamped to 0…1 (NaN counts as 0); opacity 1.
QColor mixColors(const QColor& from, const QColor& to, double fraction);
// Lightness shift and saturation factor in HSL, opacity kept.
QColor hslAdjusted(const QColor& color, double dL, double kS);

} // namespace tolvane::look
