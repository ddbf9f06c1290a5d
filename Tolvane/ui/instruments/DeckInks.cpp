/*
 * Resolves a tint through the palette for the light or dark look, and cancels the paint device's
 * dots per inch in font sizes.
 */
#include "ui/instruments/DeckInks.h"

#include "look/ShippedFonts.h"

#include <QPaintDevice>

namespace tolvane::ui::instruments {

QColor tintColor(const app::deck::Tint& tint, bool dark)
{
    const quint32 rgb = app::deck::tintRgb(tint, dark);
    QColor c(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    c.setAlphaF(float(std::clamp(tint.opacity, 0.0, 1.0)));
    return c;
}

QFont deckFont(const QString& face, double points, bool mono, double tracking, const QPaintDevice* device)
{
    QFont font = look::bundledFont(face, points, mono);
    const double dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 72.0;
    // Qt turns points into pixels by dpi / 72, so at 96 dpi and a deckScale of 1, 12 points are
    // set as 9.
    font.setPointSizeF(points * look::deckScale() * 72.0 / dpi);
    if (tracking != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

} // namespace tolvane::ui::instruments
