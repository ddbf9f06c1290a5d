#pragma once
#include <functional>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QStringList>

#include <optional>

// The lockups of an empty source well and an empty lane, and the line glyphs
// they are drawn with: a memory card with its contacts, a drive with an arrow
// dropping into it, and the glint that sweeps the well's title. The glyphs are
// paths that scale to any frame; the lockups stroke them in fixed frames.
namespace tolvane::ui {

QPainterPath sdCardGlyph(const QRectF& r);
QPainterPath driveDropGlyph(const QRectF& r);

struct DropLockupLook {
    QString title;
    QStringList nouns;
    bool compact = false;
    // The glint's eased progress 0…1; none draws no glint (reduced motion, or
    // no attention asked). The compact form never glints.
    std::optional<double> glint;
};
// Drawn centred in the rectangle; returns the tooltip the form carries.
QString paintDropLockup(QPainter& p, const QRectF& r, const DropLockupLook& look);

struct BayLockupLook {
    QString word;                 // "COPY 2"
    std::optional<QString> hint;  // "CLICK OR DROP A DRIVE"
    bool compact = false;
};
QString paintBayLockup(QPainter& p, const QRectF& r, const BayLockupLook& look);

// Content drawn in two inks that meet in a hard switch at lane x-position
// `edge`: fill ink left of the switch, ink right of it. Whatever inks the
// content is drawn in are replaced, each glyph keeping its own opacity.
// `content` is where the content lies in the lane's coordinates (the
// painter's), its left the row's leading edge; `key` names what `draw`
// draws there, for the picture made of it once.
void paintTwoInk(QPainter& p, const QRectF& content, double edge, const QColor& fillInk, const QColor& ink,
                 const QByteArray& key, const std::function<void(QPainter&)>& draw);

} // namespace tolvane::ui
