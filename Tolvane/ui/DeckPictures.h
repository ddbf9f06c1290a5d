#pragma once
#include <QString>
#include <QWidget>

namespace tolvane {
class UserDefaults;
}

// Still pictures of the deck's lanes and source well in every state, for the
// screenshot gallery: each lane state side by side, and the well of a large
// card during a run with the active row followed.
namespace tolvane::ui {

QWidget* makeLaneGallery();
// The well of a 2,500-clip card, part-way through a run.
QWidget* makeWellDuringRun(UserDefaults& defaults);
QWidget* makeWellEmpty(UserDefaults& defaults, const QString& dropLabel);

} // namespace tolvane::ui
