#pragma once

#include <QStringList>

class QMimeData;
class QWidget;

namespace tolvane::app {
class CardIntake;
}

namespace tolvane::ui {

// The Choose Source panel and the deck's source drops, handing their paths to
// CardIntake::loadSource.
namespace SourcePanel {

// Runs the panel modally: folders and files, several at once, no new folder.
// The chosen paths in their order; empty when cancelled.
QStringList choose(QWidget* parent);
// Choose Source: refused during a run (the intake posts the notice), nothing
// while another modal window is up; otherwise the panel, then loadSource.
void chooseSource(app::CardIntake& intake, QWidget* parent);
// The local paths of a drop, in their order; other URLs are left out.
QStringList droppedPaths(const QMimeData* mime);

} // namespace SourcePanel

} // namespace tolvane::ui
