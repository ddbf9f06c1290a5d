/*
 * Converts tints to sRGB numbers and text, and numbers back to palette tokens. tintRgb holds the
 * palette values; tintFromRgb and tintHex both go through it, so a changed colour is changed there
 * alone.
 */
#include "app/deck/DeckTint.h"

namespace tolvane::app::deck {

quint32 tintRgb(const Tint& tint, bool dark)
{
    switch (tint.token) {
    case TintToken::ink: return dark ? 0xEBEBEB : 0x313131;
    case TintToken::inkSoft: return dark ? 0xA4A4A4 : 0x5E5E5E;
    case TintToken::inkDim: return dark ? 0x909090 : 0x7F7F7F;
    case TintToken::doneGreen: return 0x3DAE3A;
    case TintToken::safeGreen: return 0x35C08A;
    case TintToken::deepGreen: return 0x1F7A55;
    case TintToken::alarmRed: return 0xE1000F;
    case TintToken::signalOrange: return 0xFF8A2E;
    case TintToken::readoutCyan: return 0x38B6D8;
    case TintToken::fillInk: return 0x16171A;
    case TintToken::lavender: return 0xC3AEFF;
    case TintToken::lcdMint: return 0x003B2F;
    case TintToken::lcdGrey: return 0x2C2F2B;
    case TintToken::lcdGreen: return 0x083808;
    case TintToken::lcdDeep: return 0x0A3222;
    case TintToken::lcdRed: return 0x5C0006;
    case TintToken::lcdAmber: return 0x4E2200;
    case TintToken::lcdCyan: return 0x042F52;
    case TintToken::lcdOther: return 0x111312;
    // Masked again because rgb is a public field and may carry bits above the low 24.
    case TintToken::custom: return tint.rgb & 0xFFFFFFu;
    }
    return 0;
}

Tint tintFromRgb(quint32 rgb, double opacity)
{
    rgb &= 0xFFFFFFu;
    // The greys and LCD inks are left out on purpose of the match: 0x083808 stays a custom value,
    // while 0xFFE1000F is masked to 0xE1000F and becomes alarmRed.
    for (TintToken t : {TintToken::doneGreen, TintToken::safeGreen, TintToken::deepGreen, TintToken::alarmRed,
                        TintToken::signalOrange, TintToken::readoutCyan, TintToken::fillInk, TintToken::lavender})
        if (tintRgb(Tint::of(t)) == rgb)
            return Tint::of(t).withOpacity(opacity);
    return Tint::value(rgb).withOpacity(opacity);
}

QString tintHex(const Tint& tint, bool dark)
{
    return QStringLiteral("#%1").arg(tintRgb(tint, dark), 6, 16, QLatin1Char('0')).toUpper();
}

QString tintName(const Tint& tint)
{
    // Indexed by the token's number, so the order must follow TintToken exactly. custom has no
    // entry and is handled before the lookup.
    static const char* const names[] = {"ink",     "inkSoft", "inkDim",   "doneGreen", "safeGreen", "deepGreen", "alarmRed",
                                        "signalOrange", "readoutCyan", "fillInk", "lavender", "lcdMint", "lcdGrey",
                                        "lcdGreen", "lcdDeep", "lcdRed", "lcdAmber", "lcdCyan", "lcdOther"};
    QString name = tint.token == TintToken::custom ? tintHex(tint) : QString::fromLatin1(names[int(tint.token)]);
    // An exact comparison: 0.999 is not opaque and prints as "@1.00".
    if (tint.opacity != 1.0)
        name += QStringLiteral("@%1").arg(tint.opacity, 0, 'f', 2);
    return name;
}

} // namespace tolvane::app::deck
