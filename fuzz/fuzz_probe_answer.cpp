// ffprobe's JSON answer about a card's clip: container tags and stream facts
// carry whatever the clip's writer put there.

#include "FuzzSupport.h"

#include "history/FormatProbe.h"

#include <nlohmann/json.hpp>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto answer = nlohmann::json::parse(data, data + size, nullptr, false);
    if (answer.is_discarded())
        return 0;
    FormatProbe::formatTags(answer);
    FormatProbe::videoFacts(answer);
    return 0;
}
