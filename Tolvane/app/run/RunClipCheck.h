#pragma once
#include "app/base/RunPorts.h"

#include <chrono>
#include <mutex>

namespace tolvane::app {

// The clip check of delivered copies through the FFmpeg programs found on
// this machine (looked up again for every check, so installing them later
// needs no restart) and, for everyday formats, the FFmpeg libraries in this
// process. Decodes are software decodes; their width is the setting
// "scanwiseDecodeThreads" (0 or absent: half the machine's cores for each of
// the two decodes that run at once, so a copy beside them keeps a share).
class ScreeningClipCheck final : public ClipCheck {
public:
    // `awake`, when given, keeps the machine from idle sleep while any
    // check reads ("Checking clips").
    ScreeningClipCheck(ScanwiseActivity& activity, UserDefaults& settings, SleepInhibitor* awake = nullptr);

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
    void holdAwake(bool hold);
    ScanwiseActivity& activity_;
    UserDefaults& settings_;
    SleepInhibitor* awake_;
    std::mutex awakeLock_;
    int reading_ = 0;
};

} // namespace tolvane::app
