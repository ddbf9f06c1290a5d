#pragma once
#include <QStringList>

#include <optional>

// The link between the source well and its preview window: the well hands
// over the files it can preview, the index of the one to show and a toggle
// counter; every change of the counter opens or closes the window, and while
// it is open its picture follows the index. A bridge made anew starts from
// the counter it is given and never opens the window for it.
namespace tolvane::app::well {

class PreviewBridge {
public:
    enum class Action { none, open, close };

    explicit PreviewBridge(int toggle = 0) : lastToggle_(toggle) {}

    // isOpen: whether the window is showing now.
    Action update(const QStringList& files, int index, int toggle, bool isOpen);
    const QStringList& files() const { return files_; }
    // The item the window shows: the index held to the list; none when empty.
    std::optional<int> shownIndex() const;

private:
    int lastToggle_;
    QStringList files_;
    int index_ = 0;
};

// Arrow keys in the preview: down steps +1, up −1, anything else is left to the window.
std::optional<int> previewStepForKey(int qtKey);

} // namespace tolvane::app::well
