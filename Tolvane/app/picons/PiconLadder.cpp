#include "app/picons/PiconLadder.h"

#include <QFileInfo>

namespace tolvane::app {

PiconLadder::Answer ToolLadder::run(Rung rung, const QString& path, const PiconRungs::Stop& stop)
{
    using namespace PiconRungs;
    switch (rung) {
    case Rung::imagePreview: return {imagePreview(path, previewSize, tools_, stop), {}};
    case Rung::thumbnailCache: return {cachedThumbnail(path, cacheWidth, cacheHeight, tools_), {}};
    case Rung::platformFrame: return {platformFrame(path, previewSize, tools_, stop), {}};
    case Rung::ffmpegFrame: return {ffmpegFrame(path, ffmpegWidth, tools_, stop), {}};
    case Rung::stillTool: return {stillToolFrame(path, tools_, stop), {}};
    case Rung::redPreview: return {redPreview(path, previewSize, tools_, stop), {}};
    case Rung::twin:
        for (const QString& candidate : twinCandidates(path)) {
            if (stop && stop())
                break;
            if (auto image = still(candidate, twinWidth, tools_, stop))
                return {std::move(image), candidate};
        }
        return {};
    }
    return {};
}

} // namespace tolvane::app
