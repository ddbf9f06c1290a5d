#pragma once

class QWidget;

namespace tolvane::app {
class MemoraSync;
}

namespace tolvane::ui {

// Settings' card-history sync block: the switch, the status line (a click
// syncs now, or asks for a folder when none is chosen, or for the key phrase
// when sync needs it), the sync folder and this computer's key phrase. Without a sync in this build: the switch off
// and "Not in this build".
QWidget* makeSyncSettings(app::MemoraSync* sync);

} // namespace tolvane::ui
