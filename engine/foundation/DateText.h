#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace tolvane::DateText {

// "2025-03-14T09:26:53Z": UTC, whole seconds, always 20 characters.
QString iso8601(const QDateTime& moment);
QString iso8601Now();

// Reads the 20-character form, and also fractions and numeric offsets
// ("2025-03-14T10:26:53.250+01:00"). None when the text does not parse.
std::optional<QDateTime> parseIso8601(const QString& text);

// A Unicode date pattern ("yyyy-MM-dd HH:mm:ss") rendered in a fixed POSIX
// locale in the given zone, so output never depends on the user's settings.
QString format(const QDateTime& moment, const QString& pattern, const QTimeZone& zone = QTimeZone::utc());

// The reverse: a text in the pattern read as a time in the zone; none when it
// does not parse.
std::optional<QDateTime> parse(const QString& text, const QString& pattern, const QTimeZone& zone = QTimeZone::utc());

} // namespace tolvane::DateText
