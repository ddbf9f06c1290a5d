/*
 * Builds the pills of the naming sentence and turns them into their stored JSON and back. The
 * variant in kind decides whether token() or separatorText() has a value, and both the hash and
 * toJson branch on that. Reading works down the same nested shape that toJson writes, checks each
 * level before entering it, and returns the first error instead of a partly filled pill. Pills
 * from the two factories get a new identifier, while one read from JSON keeps its stored one, so
 * it is still the same pill after a restore.
 */
#include "naming/SchemeItem.h"

#include "foundation/UuidText.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace tolvane {

using nlohmann::json;

// In each initializer the name in parentheses is the parameter, not the member it hides. The body
// must not read the kind or customText parameters, which have been moved from.
SchemeItem::SchemeItem(QUuid id, Kind kind, bool isOn, std::optional<QString> customText)
    : kind(std::move(kind))
    , isOn(isOn)
    , customText(std::move(customText))
    , m_id(id)
{
}

// Two pills made for the same token are not equal, because the identifier takes part in the
// comparison.
SchemeItem SchemeItem::makeToken(TokenKind token, bool isOn, std::optional<QString> customText)
{
    return SchemeItem(QUuid::createUuid(), Token{token}, isOn, std::move(customText));
}

SchemeItem SchemeItem::makeSeparator(QString text, bool isOn)
{
    return SchemeItem(QUuid::createUuid(), Separator{std::move(text)}, isOn);
}

std::optional<TokenKind> SchemeItem::token() const
{
    // get_if gives null for the other alternative, where std::get would throw.
    if (const auto* t = std::get_if<Token>(&kind))
        return t->token;
    return std::nullopt;
}

std::optional<QString> SchemeItem::separatorText() const
{
    if (const auto* s = std::get_if<Separator>(&kind))
        return s->text;
    return std::nullopt;
}

size_t qHash(const SchemeItem& item, size_t seed) noexcept
{
    // The kind hashes as its case together with its payload.
    const auto token = item.token();
    // Keeps a word pill apart from a separator whose text happens to spell the same word.
    const int kindCase = token ? 0 : 1;
    const QString payload = token ? TokenKinds::raw(*token) : item.separatorText().value_or(QString());
    // Covers the same four fields as operator==, so equal pills hash alike. Presence is hashed on
    // its own because a missing custom text and an empty one both supply an empty string to the
    // last argument.
    return qHashMulti(seed, item.id(), kindCase, payload, item.isOn, item.customText.has_value(),
                      item.customText.value_or(QString()));
}

namespace {

std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

Error missingKey(const char* key)
{
    return Error{QStringLiteral("No value associated with key \"%1\".").arg(QLatin1String(key))};
}

Error typeMismatch(const char* key, const char* expected)
{
    return Error{QStringLiteral("Expected to decode %1 for key \"%2\" but found another type.")
                     .arg(QLatin1String(expected), QLatin1String(key))};
}

// The 36-character form, in either letter case; nothing else (no braces).
std::optional<QUuid> parseUuid(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // The form is tested first because QUuid::fromString also takes braces and signals failure
    // only by a null identifier.
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

// Unwraps the inner object: {"_0": "capdate"} gives "capdate". kindKey serves only to name the
// place in the error.
Result<QString> payload(const json& object, const char* kindKey)
{
    if (!object.is_object())
        return std::unexpected(typeMismatch(kindKey, "Dictionary"));
    const auto it = object.find("_0");
    if (it == object.end())
        return std::unexpected(missingKey("_0"));
    if (!it->is_string())
        return std::unexpected(typeMismatch("_0", "String"));
    return fromUtf8(it->get<std::string>());
}

Result<SchemeItem::Kind> decodeKind(const json& object)
{
    if (!object.is_object())
        return std::unexpected(typeMismatch("kind", "Dictionary"));
    // The two flags are equal when both members are there or neither is, and both cases are
    // refused. Past that check exactly one exists, so the at() calls below cannot throw for a
    // missing key.
    const bool hasToken = object.contains("token");
    const bool hasSeparator = object.contains("separator");
    // Members other than the two kinds are not ours and do not count.
    if (hasToken == hasSeparator)
        return fail(QStringLiteral("Invalid number of keys found, expected one."));
    if (hasToken) {
        auto word = payload(object.at("token"), "token");
        if (!word)
            return std::unexpected(word.error());
        const auto token = TokenKinds::fromRaw(*word);
        if (!token)
            return fail(QStringLiteral("Cannot initialize TokenKind from invalid String value %1").arg(*word));
        return SchemeItem::Token{*token};
    }
    auto text = payload(object.at("separator"), "separator");
    if (!text)
        return std::unexpected(text.error());
    return SchemeItem::Separator{*text};
}

} // namespace

json SchemeItem::toJson() const
{
    json kindObject = json::object();
    // The doubled braces matter: nlohmann reads a list of pairs that start with a string as an
    // object, here one with the single member "_0".
    if (const auto t = token())
        kindObject["token"] = json{{"_0", utf8(TokenKinds::raw(*t))}};
    else
        kindObject["separator"] = json{{"_0", utf8(separatorText().value_or(QString()))}};

    json out = json::object();
    out["id"] = utf8(uuidText(m_id));
    out["kind"] = std::move(kindObject);
    out["isOn"] = isOn;
    // Leaving the member out keeps none apart from an empty text. restoreMain relies on this: it
    // drops a custom pill with none and keeps one with "".
    if (customText)
        out["customText"] = utf8(*customText);
    return out;
}

// The members are checked in the order id, kind, isOn, customText, and the first fault is the one
// reported. Members with other names are ignored.
Result<SchemeItem> SchemeItem::fromJson(const json& object)
{
    if (!object.is_object())
        return std::unexpected(typeMismatch("item", "Dictionary"));

    const auto idIt = object.find("id");
    if (idIt == object.end())
        return std::unexpected(missingKey("id"));
    if (!idIt->is_string())
        return std::unexpected(typeMismatch("id", "String"));
    const auto id = parseUuid(fromUtf8(idIt->get<std::string>()));
    if (!id)
        return fail(QStringLiteral("Attempted to decode UUID from invalid UUID string."));

    const auto kindIt = object.find("kind");
    if (kindIt == object.end())
        return std::unexpected(missingKey("kind"));
    auto kind = decodeKind(*kindIt);
    if (!kind)
        return std::unexpected(kind.error());

    const auto onIt = object.find("isOn");
    if (onIt == object.end())
        return std::unexpected(missingKey("isOn"));
    if (!onIt->is_boolean())
        return std::unexpected(typeMismatch("isOn", "Bool"));

    std::optional<QString> customText;
    const auto textIt = object.find("customText");
    if (textIt != object.end() && !textIt->is_null()) {
        if (!textIt->is_string())
            return std::unexpected(typeMismatch("customText", "String"));
        customText = fromUtf8(textIt->get<std::string>());
    }

    // Goes through the constructor, not makeToken or makeSeparator, which would give the pill a
    // new identifier.
    return SchemeItem(*id, std::move(*kind), onIt->get<bool>(), std::move(customText));
}

} // namespace tolvane
