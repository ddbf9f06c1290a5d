#pragma once

#include "foundation/Error.h"
#include "naming/TokenKind.h"

#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <variant>

namespace tolvane {

// One pill of the naming sentence: a word (a naming token) or a separator.
// A pill that is off stays in the sentence and is skipped by the name
// builders. Only `custom` token pills carry text of their own.
class SchemeItem {
public:
    struct Token {
        TokenKind token = TokenKind::alpha;
        bool operator==(const Token&) const = default;
    };
    struct Separator {
        QString text;
        bool operator==(const Separator&) const = default;
    };
    using Kind = std::variant<Token, Separator>;

    SchemeItem(QUuid id, Kind kind, bool isOn, std::optional<QString> customText = std::nullopt);

    // Pills with a fresh identifier.
    static SchemeItem makeToken(TokenKind token, bool isOn, std::optional<QString> customText = std::nullopt);
    static SchemeItem makeSeparator(QString text, bool isOn = true);

    // The identity the editing operations and drag and drop find a pill by;
    // fixed when the pill is made.
    const QUuid& id() const { return m_id; }

    Kind kind;
    bool isOn = false;
    std::optional<QString> customText;

    bool isSeparator() const { return std::holds_alternative<Separator>(kind); }
    // The token of a word pill; none for a separator.
    std::optional<TokenKind> token() const;
    bool isToken(TokenKind t) const { return token() == t; }
    // The text of a separator pill; none for a word pill.
    std::optional<QString> separatorText() const;

    // All four fields, custom text presence included.
    bool operator==(const SchemeItem&) const = default;

    // The stored form: {"id": "…", "kind": {"token": {"_0": "capdate"}},
    // "isOn": true, "customText": "…"}; "customText" only when there is one.
    nlohmann::json toJson() const;
    // Any damage (a missing member, a wrong type, an unknown token word, a
    // kind object without exactly one member) fails the whole item.
    static Result<SchemeItem> fromJson(const nlohmann::json& json);

private:
    QUuid m_id;
};

size_t qHash(const SchemeItem& item, size_t seed = 0) noexcept;

} // namespace tolvane
