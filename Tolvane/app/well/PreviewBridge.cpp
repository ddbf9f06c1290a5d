/*
 * Turns a toggle counter into open or close actions and keeps the latest files and index for the
 * window to read.
 */
#include "app/well/PreviewBridge.h"

#include <Qt>

#include <algorithm>

namespace tolvane::app::well {

PreviewBridge::Action PreviewBridge::update(const QStringList& files, int index, int toggle, bool isOpen)
{
    // Stored before the counter is compared, so an open window follows a new selection without a
    // toggle.
    files_ = files;
    index_ = index;
    if (toggle == lastToggle_)
        return Action::none;
    lastToggle_ = toggle;
    if (files_.isEmpty())
        return Action::none; // the request is used up without effect
    return isOpen ? Action::close : Action::open;
}

std::optional<int> PreviewBridge::shownIndex() const
{
    if (files_.isEmpty())
        return std::nullopt;
    // With three files, index 7 gives 2 and -1 gives 0. The empty list has to be ruled out first,
    // as clamp needs a valid range.
    return std::clamp(index_, 0, int(files_.size()) - 1);
}

std::optional<int> previewStepForKey(int qtKey)
{
    if (qtKey == Qt::Key_Down)
        return 1;
    if (qtKey == Qt::Key_Up)
        return -1;
    return std::nullopt;
}

} // namespace tolvane::app::well
