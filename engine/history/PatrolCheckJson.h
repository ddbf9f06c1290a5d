#pragma once

#include "history/PatrolCheck.h"

#include <nlohmann/json.hpp>

// The JSON object of a patrol check, for the documents that embed it.
namespace tolvane::PatrolCheckJson {

nlohmann::json encode(const PatrolCheck& check);
// Throws MemoraJson::Malformed when a key is missing or of the wrong type.
PatrolCheck decode(const nlohmann::json& object);

} // namespace tolvane::PatrolCheckJson
