#pragma once
#include "app/run/RunPorts.h"

#include <chrono>

namespace tolvane::app {

// The clip check of delivered copies through the FFmpeg programs found on
// this machine (looked up again for every check, so installing them later
// needs no restart) and, for everyday formats, the FFmpeg libraries in this
// process. Decodes are software decodes; their width is the setting
// "scanwiseDecodeThreads" (0 or absent: half the machine's cores for each of
// the two decodes that run at once, so a copy beside them keeps a share).
class ScreeningClipCheck final : public ClipCheck {
public:
    ScreeningClipCheck(ScanwiseActivity& activity, UserDefaults& settings);

    bool checks() const override { return true; }
    bool canCheck(const QString& path, FileRole role) const override;
    ScreeningReport run(const ClipCheckOrder& order) override;
    ScreeningReport openOnly(const std::vector<ReportFile>& files) override;
    ScanwiseActivity& activity() override { return activity_; }
    void stopAll() override;

    // A header read that does not end in two minutes is a clip that hangs
    // ffprobe; a full decode is given hours, since a long clip on a slow
    // drive legitimately takes a long time.
    static constexpr std::chrono::minutes probeTimeout{2};
    static constexpr std::chrono::hours decodeTimeout{6};

    int decodeThreads() const;

private:
    ScanwiseActivity& activity_;
    UserDefaults& settings_;
};

} // namespace tolvane::app
