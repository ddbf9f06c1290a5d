#pragma once
#include <QFont>
#include <QString>

// The faces shipped with the application (Archivo, Archivo Narrow, IBM Plex
// Mono; SIL Open Font License 1.1), asked for by PostScript name.
namespace tolvane::look {

enum class Weight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

// Registers every .ttf in the shipped fonts folder for this process; returns
// how many registered. Safe to call more than once.
int registerShippedFonts();
// A font for a face name ("Archivo-Regular"), a size in points and
// monospaced digits. Cached per combination. A face that does not ship falls
// back to the nearest shipped family and is logged once.
// The deck is laid out in points of one device-independent pixel each, scaled
// by the deck's scale; the font is sized in those same units (size x scale
// pixels), never in typographic points, so text keeps its place in the layout.
QFont bundledFont(const QString& face, double size, bool monospacedDigits = false);
// The scale the deck is drawn at (1 at launch; below 1 where the screen is too
// small for the full deck). Every font asked for afterwards follows it.
double deckScale();
void setDeckScale(double scale);
// Pixels of a length given in points at the deck's scale.
inline double pt(double points) { return points * deckScale(); }
bool faceShipped(const QString& face);
QString archivoFaceName(Weight weight);
QString archivoNarrowFaceName(Weight weight);
QFont plexMonoFont(double size, Weight weight);
// The cache key of a request: "Archivo-Regular|13.0|false".
QString fontCacheKey(const QString& face, double size, bool monospacedDigits);

} // namespace tolvane::look
