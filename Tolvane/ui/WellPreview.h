#pragma once
#include "app/well/PreviewBridge.h"

#include <QPointer>
#include <QStringList>

#include <functional>

class QWidget;

namespace tolvane {
class UserDefaults;
}

namespace tolvane::ui {

class PreviewWindow;

// The source well's side of its preview window. The well hands over, after
// every change of its list or selection, the files it can preview, the index
// of the selected one and its toggle counter; the bridge decides whether the
// window opens, closes or follows the selection. The window is made on its
// first opening, over the well's own window, and goes with the well.
class WellPreview {
public:
    explicit WellPreview(QWidget* well);
    ~WellPreview();
    WellPreview(const WellPreview&) = delete;
    WellPreview& operator=(const WellPreview&) = delete;

    // The arrow keys pressed in the window: +1 down, −1 up.
    std::function<void(int step)> onStep;
    // Where the window keeps its place between openings; none: it keeps none.
    UserDefaults* frames = nullptr;

    void follow(const QStringList& files, int index, int toggle);
    // The well's selection started again at this counter: the window closes
    // and the new counter opens nothing by itself.
    void restart(int toggle);
    // None until the window was first opened.
    PreviewWindow* window() const;

private:
    QWidget* well_;
    app::well::PreviewBridge bridge_;
    QPointer<PreviewWindow> window_;
};

} // namespace tolvane::ui
