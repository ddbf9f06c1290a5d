#pragma once

#include <QString>

#include <expected>

namespace tolvane {

// A failure as the user will read it. `message` is in the product's own words
// (it reaches the deck and the papers unchanged); `code` keeps the errno or
// library code behind it for the journal, 0 when there is none.
struct Error {
    QString message;
    int code = 0;

    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(QString message, int code = 0)
{
    return std::unexpected(Error{std::move(message), code});
}

} // namespace tolvane
