/*
 * Writes and reads one patrol check as a JSON object. The static pair toJson() and fromJson()
 * wraps the encode and decode of PatrolCheckJson, which work on JSON values so that a larger
 * document can embed checks. decode() reports damage by throwing, and fromJson() turns that into
 * "none"; other callers of decode() must catch it themselves.
 */
#include "history/PatrolCheck.h"

#include "foundation/JsonDepth.h"
#include "history/MemoraJson.h"
#include "history/PatrolCheckJson.h"

namespace tolvane {

QString PatrolCheck::word(Result result)
{
    switch (result) {
    case Result::ok: return QStringLiteral("ok");
    case Result::changed: return QStringLiteral("changed");
    case Result::missing: return QStringLiteral("missing");
    case Result::unreadable: return QStringLiteral("unreadable");
    }
    // Reached only by a value outside the enum, which is then reported as unreadable and not as
    // ok.
    return QStringLiteral("unreadable");
}

// Compares against word(), so the spelling lives in one place. A new result must be added to this
// list as well, or it could be written but not read.
std::optional<PatrolCheck::Result> PatrolCheck::resultFromWord(const QString& word)
{
    for (Result r : {Result::ok, Result::changed, Result::missing, Result::unreadable})
        if (PatrolCheck::word(r) == word)
            return r;
    return std::nullopt;
}

QByteArray PatrolCheck::toJson() const
{
    return QByteArray::fromStdString(PatrolCheckJson::encode(*this).dump());
}

std::optional<PatrolCheck> PatrolCheck::fromJson(const QByteArray& json)
{
    const auto parsed = JsonDepth::parseWhole(json);
    // Only failed parsing is tested here; a non-object is caught by the first required reader in
    // decode().
    if (parsed.is_discarded())
        return std::nullopt;
    try {
        return PatrolCheckJson::decode(parsed);
    } catch (const MemoraJson::Malformed&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

namespace PatrolCheckJson {

nlohmann::json encode(const PatrolCheck& check)
{
    nlohmann::json j = nlohmann::json::object();
    j["at"] = MemoraJson::date(check.at);
    j["volumeUUID"] = MemoraJson::text(check.volumeUUID);
    j["relPath"] = MemoraJson::text(check.relPath);
    j["size"] = check.size;
    j["expected"] = MemoraJson::text(check.expected);
    j["result"] = MemoraJson::text(PatrolCheck::word(check.result));
    return j;
}

PatrolCheck decode(const nlohmann::json& j)
{
    PatrolCheck c;
    c.at = MemoraJson::requiredDate(j, "at");
    c.volumeUUID = MemoraJson::requiredText(j, "volumeUUID");
    c.relPath = MemoraJson::requiredText(j, "relPath");
    c.size = MemoraJson::requiredInteger(j, "size");
    c.expected = MemoraJson::requiredText(j, "expected");
    const auto result = PatrolCheck::resultFromWord(MemoraJson::requiredText(j, "result"));
    // An unknown word must not fall back to the default result, which is ok.
    if (!result)
        throw MemoraJson::Malformed{};
    c.result = *result;
    return c;
}

} // namespace PatrolCheckJson

} // namespace tolvane
