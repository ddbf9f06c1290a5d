/*
 * Builds labels and rules styled through their own font and palette; each widget is allocated here
 * and belongs to `parent`, or to the caller when that is null.
 */
#include "look/Text.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include <QPalette>

namespace tolvane::look {

QLabel* makeText(const QString& text, const QString& face, double size, const QColor& color, double tracking,
                 bool wrap, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = bundledFont(face, size);
    if (tracking != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    label->setWordWrap(wrap);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QWidget* makeHairline(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain QWidget paints no background by itself; this makes Qt fill it from the palette's
    // Window role, which is set below.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, Palette::hair());
    line->setPalette(pal);
    return line;
}

} // namespace tolvane::look
