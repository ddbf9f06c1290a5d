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
// A drop of folders and loose files during a run: items open and closed,
// marks by path, the flagged banner, and the RENAMED names with renaming on.
QWidget* makeWellDrops(UserDefaults& defaults);
// The lockups full and compact (the well's title mid-glint), the speed-test
// dots idle and testing, and the destination monitor in its states.
QWidget* makeLanePieces(UserDefaults& defaults);

} // namespace tolvane::ui
