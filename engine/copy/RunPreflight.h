#pragma once

#include "copy/CopyJob.h"
#include "copy/CopyPass.h"
#include "copy/RunClaims.h"

#include <memory>
#include <optional>
#include <vector>

namespace tolvane {

class RunContext;
class RunDrives;
class RunTally;

// What the run settles before the first file is copied: which destinations
// are still the drives that were seated, whether any copy would land on its
// own source, the job's folders, and the temporaries that runs now over left
// in the folders this run writes. Holds the claims on those folders until the
// run lets go of them.
class RunPreflight {
public:
    RunPreflight(RunContext& ctx, RunDrives& drives, RunTally& tally);
    RunPreflight(const RunPreflight&) = delete;
    RunPreflight& operator=(const RunPreflight&) = delete;

    // Records each destination's drive, or finds it gone before anything is written.
    void checkDestinations();
    // Some output is its own source: the run is refused.
    bool landsOnOwnSource();
    // Each source as the refusal test found it, by index in the job.
    std::vector<std::optional<SourceAttributes>> takeSourcesAsFound();
    void createJobFolders();
    // Claims the folders this run writes into and clears the temporaries
    // that runs now over left there.
    void clearLeftovers();
    // Nothing more is written: the folders are free for the next run to clear.
    void releaseClaims();

private:
    void checkDestinationAtStart(const EngineDestination& d);

    RunContext& ctx_;
    RunDrives& drives_;
    RunTally& tally_;
    std::vector<std::optional<SourceAttributes>> sourcesAsFound_;
    std::unique_ptr<RunClaims> claims_; // held until the run ends
};

} // namespace tolvane
