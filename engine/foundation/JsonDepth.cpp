#include "foundation/JsonDepth.h"

namespace tolvane::JsonDepth {

Parsed parse(const char* begin, const char* end, int limit)
{
    using Json = nlohmann::json;
    Parsed out;
    std::string topKey;
    const Json::parser_callback_t guard = [&](int depth, Json::parse_event_t event, Json& parsed) {
        // A key of the top-level object is met inside that one object.
        if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string())
            topKey = parsed.get<std::string>();
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
            && depth >= limit) {
            out.tooDeep = true;
            out.cutUnder.insert(topKey);
            return false;
        }
        return true;
    };
    out.value = Json::parse(begin, end, guard, false);
    return out;
}

} // namespace tolvane::JsonDepth
