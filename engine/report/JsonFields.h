#pragma once

#include "foundation/JsonNumber.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

// Small readers shared by the report's JSON coders. A member that is missing
// or null reads as "absent"; a member of the wrong type is damage and makes
// the whole record unreadable, so each reader reports the two apart.
namespace tolvane::JsonFields {

using nlohmann::json;

inline std::string utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

inline QString text(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

inline json strings(const std::vector<QString>& list)
{
    json out = json::array();
    for (const QString& s : list)
        out.push_back(utf8(s));
    return out;
}

// The member, or nullptr when it is missing or null.
inline const json* member(const json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Each reader: false on damage; `out` untouched when the member is absent.
inline bool readText(const json& o, const char* name, std::optional<QString>& out)
{
    const json* v = member(o, name);
    if (!v)
        return true;
    if (!v->is_string())
        return false;
    out = text(v->get<std::string>());
    return true;
}

inline bool readBool(const json& o, const char* name, std::optional<bool>& out)
{
    const json* v = member(o, name);
    if (!v)
        return true;
    if (!v->is_boolean())
        return false;
    out = v->get<bool>();
    return true;
}

inline bool readInt(const json& o, const char* name, std::optional<qint64>& out)
{
    const json* v = member(o, name);
    if (!v)
        return true;
    const auto n = JsonNumber::integer(*v);
    if (!n)
        return false;
    out = *n;
    return true;
}

inline bool readNumber(const json& o, const char* name, std::optional<double>& out)
{
    const json* v = member(o, name);
    if (!v)
        return true;
    if (!v->is_number())
        return false;
    out = v->get<double>();
    return std::isfinite(*out);
}

inline bool readStrings(const json& o, const char* name, std::optional<std::vector<QString>>& out)
{
    const json* v = member(o, name);
    if (!v)
        return true;
    if (!v->is_array())
        return false;
    std::vector<QString> list;
    for (const json& item : *v) {
        if (!item.is_string())
            return false;
        list.push_back(text(item.get<std::string>()));
    }
    out = std::move(list);
    return true;
}

} // namespace tolvane::JsonFields
