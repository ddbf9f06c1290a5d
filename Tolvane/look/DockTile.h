#pragma once
#include <QColor>
#include <QIcon>
#include <QPixmap>

// The application's tile in the task bar or dock, which on Linux is the
// window icon the desktop shows for the program. A lamp may light over the
// middle of the mark; reset() takes a shown lamp off again and puts the plain
// mark back. Nothing in the application lights the lamp today, so reset finds
// none and the desktop keeps the plain mark.
namespace tolvane::look {

// The mark with a round lamp over its centre: dark (strength 0) to the full
// colour (1), radius 0.245 of the width.
QPixmap dialTile(const QIcon& mark, QSize size, const QColor& color, double strength);

class DockTile {
public:
    static DockTile& shared();
    void showLamp(const QColor& color, double strength);
    void reset();
    bool lampShown() const { return !plain_.isNull(); }

private:
    QIcon plain_;
};

} // namespace tolvane::look
