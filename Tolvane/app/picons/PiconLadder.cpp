/*
 * Maps a rung to the PiconRungs function that makes its picture, with the tools and sizes
 * ToolLadder holds. The base class answers several stills by one run() after another, while
 * ToolLadder hands the whole list to a single call. Only the twin rung fills in a source; the
 * others leave it empty.
 */
#include "app/picons/PiconLadder.h"

#include <QFileInfo>

namespace tolvane::app {

std::vector<PiconLadder::Answer> PiconLadder::previews(const QStringList& paths, const PiconRungs::Stop& stop)
{
    std::vector<Answer> answers;
    answers.reserve(size_t(paths.size()));
    for (const QString& path : paths)
        answers.push_back(run(Rung::imagePreview, path, stop));
    return answers;
}

std::vector<PiconLadder::Answer> ToolLadder::previews(const QStringList& paths, const PiconRungs::Stop& stop)
{
    std::vector<Answer> answers;
    answers.reserve(size_t(paths.size()));
    for (std::optional<QImage>& image : PiconRungs::imagePreviews(paths, previewSize, tools_, stop))
        answers.push_back({std::move(image), {}});
    return answers;
}

PiconLadder::Answer ToolLadder::run(Rung rung, const QString& path, const PiconRungs::Stop& stop)
{
    using namespace PiconRungs;
    switch (rung) {
    case Rung::imagePreview: return {imagePreview(path, previewSize, tools_, stop), {}};
    // Takes no stop, so a file given up meanwhile does not cut this rung short.
    case Rung::thumbnailCache: return {cachedThumbnail(path, cacheWidth, cacheHeight, tools_), {}};
    case Rung::platformFrame: return {platformFrame(path, previewSize, tools_, stop), {}};
    case Rung::ffmpegFrame: return {ffmpegFrame(path, ffmpegWidth, tools_, stop), {}};
    case Rung::stillTool: return {stillToolFrame(path, tools_, stop), {}};
    case Rung::redPreview: return {redPreview(path, previewSize, tools_, stop), {}};
    case Rung::twin:
        // The first candidate that decodes wins; stop is asked before each one and may be an empty
        // function.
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
