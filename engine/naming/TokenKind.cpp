/*
 * One table ties each token to its stored word and its display title, and every function here
 * reads from it. Going from a token to its texts is an index by enum value; going from a word back
 * to a token is a scan of the rows.
 */
#include "naming/TokenKind.h"

namespace tolvane::TokenKinds {

namespace {

struct Row {
    TokenKind token;
    const char* raw;
    const char* title;
};

// Row n must describe the token whose enum value is n, because rowOf indexes without a check. A
// new token needs its row at the same place and a larger size here and in allCases.
constexpr std::array<Row, 13> rows{{
    {TokenKind::alpha, "alpha", "Alpha"},
    {TokenKind::counter, "counter", "Counter"},
    {TokenKind::date, "date", "Date"},
    {TokenKind::client, "client", "Client"},
    {TokenKind::project, "project", "Project"},
    {TokenKind::cam, "cam", "Camera"},
    {TokenKind::reel, "reel", "Reel"},
    {TokenKind::orig, "orig", "Original"},
    {TokenKind::scene, "scene", "Scene"},
    {TokenKind::take, "take", "Take"},
    {TokenKind::custom, "custom", "Custom"},
    {TokenKind::capdate, "capdate", "Shot Date"},
    {TokenKind::captime, "captime", "Shot Time"},
}};

const Row& rowOf(TokenKind token)
{
    return rows[static_cast<size_t>(token)];
}

} // namespace

const std::array<TokenKind, 13>& allCases()
{
    static const std::array<TokenKind, 13> cases = [] {
        std::array<TokenKind, 13> out{};
        for (size_t i = 0; i < rows.size(); ++i)
            out[i] = rows[i].token;
        return out;
    }();
    return cases;
}

std::set<TokenKind> all()
{
    const auto& cases = allCases();
    return {cases.begin(), cases.end()};
}

QString raw(TokenKind token)
{
    return QString::fromLatin1(rowOf(token).raw);
}

std::optional<TokenKind> fromRaw(const QString& raw)
{
    for (const Row& row : rows) {
        if (raw == QLatin1String(row.raw))
            return row.token;
    }
    return std::nullopt;
}

QString title(TokenKind token)
{
    return QString::fromLatin1(rowOf(token).title);
}

} // namespace tolvane::TokenKinds
