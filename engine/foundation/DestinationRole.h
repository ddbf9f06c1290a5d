#pragma once

#include <QString>

namespace tolvane {

// The deck lane a destination sits in, counted from 1.
struct DestinationRole {
    qint64 number = 1;

    static constexpr DestinationRole copy1() { return {1}; }
    static constexpr DestinationRole copy2() { return {2}; }
    static constexpr DestinationRole copy3() { return {3}; }

    // "COPY 1" …, as the lane shows it.
    QString label() const { return QStringLiteral("COPY ") + QString::number(number); }

    bool operator==(const DestinationRole&) const = default;
};

} // namespace tolvane
