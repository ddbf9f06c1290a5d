#pragma once
#include "app/deck/DeckTint.h"

#include <QColor>
#include <QFont>
#include <QString>

class QPaintDevice;

// Turning the deck models' tints and type into what a painter draws with.
namespace tolvane::ui::instruments {

// The palette value of a tint, with its opacity.
QColor tintColor(const app::deck::Tint& tint, bool darkAppearance = true);

// A shipped face at a size in points, as the deck measures them (one point
// is one device-independent pixel whatever the screen's dots per inch), with
// letter tracking in points.
QFont deckFont(const QString& face, double points, bool monospacedDigits, double tracking, const QPaintDevice* device);

} // namespace tolvane::ui::instruments
