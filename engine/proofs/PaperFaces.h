#pragma once

#include "printed/PaperFonts.h"

#include <QFont>

// The paper faces with ligatures left unformed: Qt writes a ligature glyph
// ("fi") without the letters it stands for, so a reader's copy or search of
// "verified" would find "veri ed". Set letter by letter, every word on these
// papers reads back as it was written.
namespace tolvane::PaperFaces {

inline QFont plain(QFont font)
{
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

inline QFont archivo(PaperFonts::Weight weight, double size, double tracking = 0)
{
    return plain(PaperFonts::archivo(weight, size, tracking));
}

inline QFont plexMono(double size, bool medium = false)
{
    return plain(PaperFonts::plexMono(size, medium));
}

} // namespace tolvane::PaperFaces
