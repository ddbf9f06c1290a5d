#pragma once

#include "copy/CopyEvent.h"
#include "copy/CopyJob.h"
#include "foundation/EventChannel.h"

namespace tolvane {

// How the application runs a copy job and stops it. The stream never drops an
// event and always ends with exactly one Finished; dropping it hard-stops the run.
class CopyEngine {
public:
    virtual ~CopyEngine() = default;
    virtual EventStream<CopyEvent> run(CopyJob job) = 0;
    virtual void cancel() = 0;
};

} // namespace tolvane
