#pragma once

#include "app/picons/PiconRungs.h"

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

// The rungs of the picon ladder as the pipeline calls them: one blocking call
// per rung, away from the deck. The program's ladder runs the real rungs with
// the machine's tools; tests script the answers.
namespace tolvane::app {

class PiconLadder {
public:
    enum class Rung { imagePreview, thumbnailCache, platformFrame, ffmpegFrame, stillTool, redPreview, twin };
    struct Answer {
        std::optional<QImage> image;
        QString source; // the twin movie that gave the picture
    };
    virtual ~PiconLadder() = default;
    // stop answers true once the pipeline gave the file up (a yield or a
    // reset): the rung's child is killed and the rung gives none.
    virtual Answer run(Rung rung, const QString& path, const PiconRungs::Stop& stop) = 0;
    // The first rung of several stills, in the order given: one answer each,
    // the one run(Rung::imagePreview, …) gives that still alone.
    virtual std::vector<Answer> previews(const QStringList& paths, const PiconRungs::Stop& stop);
};

class ToolLadder final : public PiconLadder {
public:
    explicit ToolLadder(PiconTools tools) : tools_(std::move(tools)) {}
    Answer run(Rung rung, const QString& path, const PiconRungs::Stop& stop) override;
    // One picture child decodes the stills together.
    std::vector<Answer> previews(const QStringList& paths, const PiconRungs::Stop& stop) override;
    const PiconTools& tools() const { return tools_; }

    // The sizes of the picon's rungs.
    static constexpr int previewSize = 500;
    static constexpr int cacheWidth = 492; // 246 x 138 points at twice the pixels
    static constexpr int cacheHeight = 276;
    static constexpr int ffmpegWidth = 500;
    static constexpr int twinWidth = 480;

private:
    PiconTools tools_;
};

} // namespace tolvane::app
