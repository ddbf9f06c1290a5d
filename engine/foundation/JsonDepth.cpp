#include "foundation/JsonDepth.h"

#include <vector>

namespace tolvane::JsonDepth {

namespace {

using Json = nlohmann::json;

// Builds the document from the parser's events, one step per event, and
// counts how deep it is as it goes: nothing it does walks what it has built
// already, so a document of a million objects costs a million steps. (The
// library's own filtering parser looks through a whole object's members each
// time an object inside it ends, which is quadratic in the objects a
// document holds.)
//
// A container with `limit` containers around it is too deep. Cutting, it is
// left out with everything inside it (and the key it stood under); whole, the
// parse ends at the first one.
class Builder {
public:
    Builder(int limit, bool whole) : limit_(limit), whole_(whole) {}

    Json root;
    bool tooDeep = false;
    std::set<std::string> cutUnder;

    bool null() { return value(Json(nullptr)); }
    bool boolean(bool v) { return value(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return value(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return value(Json(v)); }
    bool string(Json::string_t& v) { return value(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return value(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(Json::string_t& k)
    {
        if (skipping_ > 0)
            return true;
        key_ = std::move(k);
        if (open_.size() == 1)
            topKey_ = key_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // Where the next value goes: the root, the end of the open array, or
    // the open object under the last key.
    Json* place(Json&& v)
    {
        if (open_.empty()) {
            root = std::move(v);
            return &root;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            auto& items = parent.get_ref<Json::array_t&>();
            items.push_back(std::move(v));
            return &items.back();
        }
        Json& slot = parent.get_ref<Json::object_t&>()[key_];
        slot = std::move(v);
        return &slot;
    }

    bool value(Json&& v)
    {
        if (skipping_ == 0)
            place(std::move(v));
        return true;
    }

    bool open(Json::value_t type)
    {
        if (skipping_ > 0) {
            ++skipping_;
            return true;
        }
        if (int(open_.size()) >= limit_) {
            tooDeep = true;
            if (whole_)
                return false;
            const bool underTopObject = !open_.empty() && open_.front()->is_object();
            cutUnder.insert(underTopObject ? topKey_ : std::string());
            // Gone with its key, even one an earlier member of the same name
            // had filled.
            if (!open_.empty() && open_.back()->is_object())
                open_.back()->get_ref<Json::object_t&>().erase(key_);
            skipping_ = 1;
            return true;
        }
        // The container stays where it was put while it is open: nothing is
        // added beside it until it closes.
        open_.push_back(place(Json(type)));
        return true;
    }

    bool close()
    {
        if (skipping_ > 0)
            --skipping_;
        else
            open_.pop_back();
        return true;
    }

    const int limit_;
    const bool whole_;
    std::vector<Json*> open_;
    std::string key_;
    std::string topKey_;
    int skipping_ = 0; // levels into a value being left out
};

} // namespace

Parsed parse(const char* begin, const char* end, int limit)
{
    Builder builder(limit, false);
    const bool read = Json::sax_parse(begin, end, &builder);
    Parsed out;
    out.tooDeep = builder.tooDeep;
    out.cutUnder = std::move(builder.cutUnder);
    out.value = read ? std::move(builder.root) : Json(Json::value_t::discarded);
    return out;
}

nlohmann::json parseWhole(const char* begin, const char* end, int limit)
{
    Builder builder(limit, true);
    if (!Json::sax_parse(begin, end, &builder))
        return Json(Json::value_t::discarded);
    return std::move(builder.root);
}

} // namespace tolvane::JsonDepth
