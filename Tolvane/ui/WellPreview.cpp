#include "ui/WellPreview.h"

#include "ui/PreviewWindow.h"
#include "ui/WindowKeeping.h"

namespace tolvane::ui {

using app::well::PreviewBridge;

WellPreview::WellPreview(QWidget* well) : well_(well) {}

WellPreview::~WellPreview()
{
    // The window lives under the deck's window and would outlive the well
    // whose selection its arrow keys step.
    delete window_;
}

void WellPreview::follow(const QStringList& files, int index, int toggle)
{
    const bool open = window_ && window_->isVisible();
    switch (bridge_.update(files, index, toggle, open)) {
    case PreviewBridge::Action::open:
        if (!window_) {
            window_ = new PreviewWindow(well_->window());
            if (frames)
                rememberFrame(window_, *frames);
            window_->setOnStep([this](int step) {
                if (onStep)
                    onStep(step);
            });
        }
        window_->show(bridge_.files(), bridge_.shownIndex().value_or(0));
        return;
    case PreviewBridge::Action::close:
        window_->hide();
        return;
    case PreviewBridge::Action::none:
        break;
    }
    // While it is open the picture follows the well's selection.
    if (open) {
        if (const auto shown = bridge_.shownIndex()) {
            if (bridge_.files().at(*shown) != window_->shownFile())
                window_->follow(bridge_.files(), *shown);
        }
    }
}

PreviewWindow* WellPreview::window() const
{
    return window_;
}

void WellPreview::restart(int toggle)
{
    bridge_ = PreviewBridge(toggle);
    if (window_)
        window_->hide();
}

} // namespace tolvane::ui
