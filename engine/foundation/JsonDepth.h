#pragma once

#include <nlohmann/json.hpp>

#include <set>
#include <string>

// JSON read from a file that may come from anywhere, with its nesting
// bounded. The parser keeps its own nesting on the heap, but every later
// pass over a value (writing it out, comparing it, decoding it) goes one
// call deeper for each level: a document nested thousands deep is damage (or
// malice) and would overflow the stack in the first such pass. Both readers
// are linear in the text, however many objects it holds and however deep it
// goes: one step per token, nothing built walked again.
namespace tolvane::JsonDepth {

// Arrays and objects nest at most this deep in what the application reads:
// its own records nest a few levels.
inline constexpr int limit = 256;

struct Parsed {
    // The document, discarded when the text is no JSON; every array or
    // object deeper than the limit is left out of it.
    nlohmann::json value;
    // Something was left out.
    bool tooDeep = false;
    // The keys of the top-level object under which something was left out
    // ("" when it lay elsewhere).
    std::set<std::string> cutUnder;
};

Parsed parse(const char* begin, const char* end, int limit = JsonDepth::limit);

// The document of a file this application keeps (an owed record, a store, a
// memory, a sync state), taken whole or not at all: discarded when the text
// is no JSON or anything in it nests deeper than the limit, for a record cut
// short is not the record that was written. Reads in one pass, stopping at
// the first value too deep, and no later pass over what it gives can go
// deeper than the limit.
nlohmann::json parseWhole(const char* begin, const char* end, int limit = JsonDepth::limit);
template <class Bytes>
nlohmann::json parseWhole(const Bytes& bytes, int limit = JsonDepth::limit)
{
    return parseWhole(bytes.data(), bytes.data() + bytes.size(), limit);
}

} // namespace tolvane::JsonDepth
