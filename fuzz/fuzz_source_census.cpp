// The source census a job carries (what was on the card, what was left out
// and why), kept as JSON with the run.

#include "FuzzSupport.h"

#include "copy/SourceCensus.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto census = SourceCensus::fromJson(fuzz::bytesOf(data, size));
    if (!census)
        return 0;
    census->reportableExclusions();
    const QByteArray again = census->toJson();
    const auto reread = SourceCensus::fromJson(again);
    if (!reread || !(*reread == *census))
        fuzz::broken("a census written from what was read reads back different", QString::fromUtf8(again));
    return 0;
}
