#include "foundation/JsonDepth.h"

#include "foundation/PlainFile.h"

namespace tolvane::JsonDepth {

namespace {

// The parser takes a cut value out of the array or object that held it,
// except an array under an object's key: that key is left holding a
// "discarded" value, which is no JSON and would be written out as
// "<discarded>". Such keys are taken out here. The value is no deeper than the limit,
// so neither is this pass.
void dropCutValues(nlohmann::json& value)
{
    if (!value.is_structured())
        return;
    for (auto it = value.begin(); it != value.end();) {
        if (it->is_discarded()) {
            it = value.erase(it);
            continue;
        }
        dropCutValues(*it);
        ++it;
    }
}

} // namespace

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
    if (out.tooDeep && !out.value.is_discarded())
        dropCutValues(out.value);
    return out;
}

nlohmann::json parseWhole(const char* begin, const char* end, int limit)
{
    bool tooDeep = false;
    const nlohmann::json::parser_callback_t guard = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start)
            && depth >= limit)
            tooDeep = true;
        return !tooDeep;
    };
    nlohmann::json value = nlohmann::json::parse(begin, end, guard, false);
    if (tooDeep)
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return value;
}

std::optional<QByteArray> readFile(const QString& path, qint64 largest, bool* tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    // One byte more than allowed is asked for, which tells a file past the
    // bound (one that grew since it was looked at too).
    std::optional<QByteArray> bytes = PlainFile::readHead(path, largest + 1);
    if (bytes && bytes->size() > largest) {
        if (tooLarge)
            *tooLarge = true;
        return std::nullopt;
    }
    return bytes;
}

} // namespace tolvane::JsonDepth
