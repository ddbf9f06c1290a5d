// The source census a job carries (what was on the card, what was left out
// and why), kept as JSON with the run.

#include "FuzzSupport.h"

#include "copy/SourceCensus.h"

#include <nlohmann/json.hpp>

#include <limits>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const auto census = SourceCensus::fromJson(bytes);
    if (!census)
        return 0;
    // No field holds a whole number beyond 64 bits: taking one in changes it.
    const auto json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    for (const char* key : {"filesSeen", "bytesSeen"})
        if (json.is_object() && json.contains(key) && json[key].is_number_unsigned()
            && json[key].get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            fuzz::broken("the census took in a count beyond 64 bits", QString::fromUtf8(bytes));
    census->reportableExclusions();
    const QByteArray again = census->toJson();
    const auto reread = SourceCensus::fromJson(again);
    if (!reread || !(*reread == *census))
        fuzz::broken("a census written from what was read reads back different", QString::fromUtf8(again));
    return 0;
}
