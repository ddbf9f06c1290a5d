#pragma once

#include <QHash>
#include <QString>

#include <array>
#include <optional>
#include <set>

namespace tolvane {

// The words a naming sentence is made of. The declaration order is the order
// every list of tokens follows (the pill palette, the tokens appended to an
// older scheme), so new cases only ever go at the end.
enum class TokenKind {
    alpha,   // the card letter
    counter, // running number
    date,    // the naming date
    client,
    project,
    cam,     // camera word of the card
    reel,    // "R" and the card letter
    orig,    // the file's own name without extension
    scene,   // fixed "SC01"
    take,    // fixed "T01"
    custom,  // the pill's own text
    capdate, // capture date of the file
    captime, // capture time of the file
};

namespace TokenKinds {

// The thirteen tokens in declaration order.
const std::array<TokenKind, 13>& allCases();
// The same as a set (the folder model narrows it).
std::set<TokenKind> all();

// The stored word: "alpha", "counter", … "captime".
QString raw(TokenKind token);
// Exact and case-sensitive: "Capdate" is no token.
std::optional<TokenKind> fromRaw(const QString& raw);

// A plain display word ("Alpha", "Shot Date", …).
QString title(TokenKind token);

} // namespace TokenKinds

// Hashing a token hashes its stored word.
inline size_t qHash(TokenKind token, size_t seed = 0) noexcept
{
    return ::qHash(TokenKinds::raw(token), seed);
}

} // namespace tolvane
