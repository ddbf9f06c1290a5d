#include "printed/PrintInk.h"

namespace tolvane {

namespace {
QColor rgb(quint32 value) { return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF); }
} // namespace

PrintInk PrintInk::forTheme(const ReportTheme& theme)
{
    // The report model owns the colour tokens; the papers only turn them
    // into colours, so the HTML page and the PDF can never drift apart.
    const ReportTheme::PrintTokens t = theme.printTokens();
    PrintInk ink;
    ink.paper = rgb(t.paper);
    ink.ink = rgb(t.ink);
    ink.dim = rgb(t.dim);
    ink.faint = rgb(t.dim);
    ink.hair = rgb(t.hair);
    ink.moss = rgb(t.moss);
    ink.mossBg = rgb(t.mossBg);
    ink.red = rgb(t.red);
    ink.redDeep = rgb(t.redDeep);
    ink.redBg = rgb(t.redBg);
    ink.redHair = rgb(t.redHair);
    ink.zebra = rgb(t.zebra);
    ink.accent = rgb(t.accent);
    ink.brand = rgb(theme.stripeColor());
    ink.safeBanner = rgb(t.safeBanner);
    return ink;
}

} // namespace tolvane
