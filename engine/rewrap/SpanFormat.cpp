/*
 * Maps each SpanFormat to its stored word and back, with raw holding the only copy of the words.
 */
#include "rewrap/SpanFormat.h"

namespace tolvane::SpanFormats {

QString raw(SpanFormat format)
{
    switch (format) {
    case SpanFormat::single: return QStringLiteral("single");
    case SpanFormat::goPro: return QStringLiteral("goPro");
    case SpanFormat::avchd: return QStringLiteral("avchd");
    case SpanFormat::canonXF: return QStringLiteral("canonXF");
    case SpanFormat::sonyXDCAM: return QStringLiteral("sonyXDCAM");
    }
    // Only a value outside the enum gets here.
    return QStringLiteral("single");
}

std::optional<SpanFormat> fromRaw(const QString& text)
{
    // A case missing from this list could be written by raw but never read back.
    for (SpanFormat f : {SpanFormat::single, SpanFormat::goPro, SpanFormat::avchd, SpanFormat::canonXF,
                         SpanFormat::sonyXDCAM})
        if (raw(f) == text)
            return f;
    return std::nullopt;
}

} // namespace tolvane::SpanFormats
