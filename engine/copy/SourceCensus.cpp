/*
 * Writes a source census as one JSON object and reads it back, and picks out the exclusions worth
 * reporting. Reading is all or nothing: a missing key, a wrong type or a bad list entry gives the
 * same failure, never a half-filled census. Both directions spell the keys out, so a key renamed
 * in one must be renamed in the other, and records already stored under the old name will no
 * longer load.
 */
#include "copy/SourceCensus.h"

#include "foundation/JsonDepth.h"
#include "foundation/JsonNumber.h"

#include <nlohmann/json.hpp>

namespace tolvane {

namespace {

using nlohmann::json;

std::string utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // The length is passed along, so a zero character inside the text does not cut it short.
    return std::string(bytes.constData(), size_t(bytes.size()));
}

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool isWhole(const json& value)
{
    return JsonNumber::integer(value).has_value();
}

// One item that is not a string rejects the whole list; an empty array is valid and gives an empty
// list, which differs from nullopt.
std::optional<std::vector<QString>> stringList(const json& value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<QString> out;
    for (const json& item : value) {
        if (!item.is_string())
            return std::nullopt;
        out.push_back(fromUtf8(item.get<std::string>()));
    }
    return out;
}

} // namespace

std::vector<SourceCensus::Excluded> SourceCensus::reportableExclusions() const
{
    std::vector<Excluded> out;
    for (const Excluded& e : excluded) {
        if (e.reason != systemFileReason())
            out.push_back(e);
    }
    return out;
}

QByteArray SourceCensus::toJson() const
{
    json root = json::object();
    root["filesSeen"] = filesSeen;
    root["bytesSeen"] = bytesSeen;
    json list = json::array();
    for (const Excluded& e : excluded) {
        json item = json::object();
        item["rel"] = utf8(e.rel);
        item["reason"] = utf8(e.reason);
        item["sizeBytes"] = e.sizeBytes;
        item["groupKey"] = utf8(e.groupKey);
        list.push_back(std::move(item));
    }
    root["excluded"] = std::move(list);
    json unread = json::array();
    for (const QString& s : unreadable)
        unread.push_back(utf8(s));
    root["unreadable"] = std::move(unread);
    json failed = json::array();
    for (const QString& s : rewrapFailed)
        failed.push_back(utf8(s));
    root["rewrapFailed"] = std::move(failed);
    // dump() throws on invalid UTF-8 by default, which is why every text above goes in through
    // utf8().
    const std::string text = root.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

Result<SourceCensus> SourceCensus::fromJson(const QByteArray& bytes)
{
    const auto bad = [] { return fail(QStringLiteral("The source census record is damaged")); };
    const json root = JsonDepth::parseWhole(bytes);
    if (root.is_discarded() || !root.is_object())
        return bad();
    // root is const, and operator[] on a const object must not be given a key it lacks, so
    // presence is settled before any value is read.
    for (const char* key : {"filesSeen", "bytesSeen", "excluded", "unreadable", "rewrapFailed"}) {
        if (!root.contains(key))
            return bad();
    }
    // The two lists of plain strings are not checked here because stringList() tests them below.
    // The whole-number test is what allows the optionals to be dereferenced unchecked.
    if (!isWhole(root["filesSeen"]) || !isWhole(root["bytesSeen"]) || !root["excluded"].is_array())
        return bad();
    SourceCensus census;
    census.filesSeen = *JsonNumber::integer(root["filesSeen"]);
    census.bytesSeen = *JsonNumber::integer(root["bytesSeen"]);
    for (const json& item : root["excluded"]) {
        if (!item.is_object())
            return bad();
        for (const char* key : {"rel", "reason", "sizeBytes", "groupKey"}) {
            if (!item.contains(key))
                return bad();
        }
        if (!item["rel"].is_string() || !item["reason"].is_string() || !isWhole(item["sizeBytes"])
            || !item["groupKey"].is_string())
            return bad();
        // Values are placed by position: swapping two of the texts would still compile.
        census.excluded.push_back({fromUtf8(item["rel"].get<std::string>()),
                                   fromUtf8(item["reason"].get<std::string>()),
                                   *JsonNumber::integer(item["sizeBytes"]),
                                   fromUtf8(item["groupKey"].get<std::string>())});
    }
    auto unread = stringList(root["unreadable"]);
    auto failed = stringList(root["rewrapFailed"]);
    if (!unread || !failed)
        return bad();
    census.unreadable = std::move(*unread);
    census.rewrapFailed = std::move(*failed);
    return census;
}

} // namespace tolvane
