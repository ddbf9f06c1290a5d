#pragma once

#include <QFont>
#include <QString>

// The faces every paper is set in: Archivo for words, IBM Plex Mono for
// tabular values. They are compiled into the library and registered once
// per process, so a paper never depends on what the machine has installed.
namespace tolvane::PaperFonts {

enum class Weight { thin, light, regular, medium, semibold, bold };

// Registers the faces; false when there is no font system (no
// QGuiApplication) or a face did not register. Safe from any thread.
bool ready();

// "Archivo-SemiBold" and so on: the face a weight is drawn in.
QString archivoFaceName(Weight weight);

// Archivo at a weight and a size in points, with tracking in points.
QFont archivo(Weight weight, double size, double tracking = 0);
// The upright face's italic cut, regular weight.
QFont archivoItalic(double size);
// IBM Plex Mono Regular, or Medium when asked.
QFont plexMono(double size, bool medium = false);

// The family of the face shipped for every character Archivo and Plex Mono
// lack (DejaVu Sans under a name of its own). Every font above names it as
// its one fallback.
QString fallbackFamily();

// The text as a paper prints it in a font made above: each character the
// font's own face or the fallback face draws stays as it is; any other is
// written as its code point ("U+1F3AC"), so it is seen on the page and found
// in the PDF's text, and no glyph is ever taken from the machine's own fonts.
QString printable(const QString& text, const QFont& font);

} // namespace tolvane::PaperFonts
