#pragma once
#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

// The small symbols keys and panels carry beside their words, asked for by
// the names the deck gives them ("eject.fill", "folder", "doc.viewfinder").
// Each is drawn here from lines and shapes of its own, in one ink, so it
// reads the same on every desktop.
namespace tolvane::look::Symbols {

enum class Stroke { thin, regular, medium };

// Whether a symbol of this name is drawn; an unknown name draws nothing.
bool has(const QString& name);
// The symbol's width at a point size (its height is the point size).
double width(const QString& name, double pointSize);
// The symbol at a point size, centred in box, in ink.
void paint(QPainter& p, const QString& name, const QRectF& box, double pointSize, const QColor& ink,
           Stroke stroke = Stroke::medium);

} // namespace tolvane::look::Symbols
