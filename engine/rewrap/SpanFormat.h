#pragma once

#include <QString>

#include <optional>

namespace tolvane {

// The camera family's rule that grouped a take's files; single for a file
// taken on its own. The raw word is the case name.
enum class SpanFormat { single, goPro, avchd, canonXF, sonyXDCAM };

namespace SpanFormats {
QString raw(SpanFormat format);
std::optional<SpanFormat> fromRaw(const QString& raw); // exact words only
} // namespace SpanFormats

} // namespace tolvane
