#pragma once
#include <QString>
#include <QtGlobal>

// The colours the deck's readouts are given in, as named tokens: the models
// decide a word's colour by name and the painters turn the name into the
// palette's value. A colour outside the palette (a run colour mixed between
// two palette colours) travels as its own sRGB value. Two tints are the same
// colour only when token, value and opacity are all equal: the LCD ink table
// relies on that exactness.
namespace tolvane::app::deck {

enum class TintToken {
    ink,          // #313131 light, #EBEBEB dark
    inkSoft,      // #5E5E5E light, #A4A4A4 dark
    inkDim,       // #7F7F7F light, #909090 dark
    doneGreen,    // #3DAE3A
    safeGreen,    // #35C08A
    deepGreen,    // #1F7A55
    alarmRed,     // #E1000F
    signalOrange, // #FF8A2E (the deck's amber)
    readoutCyan,  // #38B6D8
    fillInk,      // #16171A
    lavender,     // #C3AEFF
    // The inks printed on the grey LCD field.
    lcdMint,      // #003B2F
    lcdGrey,      // #2C2F2B
    lcdGreen,     // #083808
    lcdDeep,      // #0A3222
    lcdRed,       // #5C0006
    lcdAmber,     // #4E2200
    lcdCyan,      // #042F52
    lcdOther,     // #111312
    custom,       // the value in Tint::rgb
};

struct Tint {
    TintToken token = TintToken::ink;
    quint32 rgb = 0;      // 0xRRGGBB, only for custom
    double opacity = 1.0; // 0…1

    static constexpr Tint of(TintToken t) { return {t, 0, 1.0}; }
    static constexpr Tint value(quint32 rgb) { return {TintToken::custom, rgb & 0xFFFFFFu, 1.0}; }
    Tint withOpacity(double o) const { return {token, rgb, o}; }
    bool operator==(const Tint&) const = default;
};

// A colour given by value, as the palette token it equals when it is one of
// the fixed palette colours (so an exact palette colour keeps its LCD ink);
// any other value, the appearance-following greys included, stays a value.
Tint tintFromRgb(quint32 rgb, double opacity = 1.0);

// The sRGB value of a tint (opacity aside) in the light or dark appearance.
quint32 tintRgb(const Tint& tint, bool darkAppearance = true);
// "#RRGGBB" of the same, for tests and journals.
QString tintHex(const Tint& tint, bool darkAppearance = true);
// The token's name ("alarmRed"), or "#RRGGBB" for a custom value, with
// "@0.70" appended when it is not opaque.
QString tintName(const Tint& tint);

} // namespace tolvane::app::deck
