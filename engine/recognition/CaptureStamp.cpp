/*
 * Turns a capture source into its stored word and back. The switch in raw is the one table of
 * words: fromRaw compares against its output, and decode turns a missing match into an error.
 */
#include "recognition/CaptureStamp.h"

namespace tolvane::CaptureSources {

QString raw(CaptureSource source)
{
    switch (source) {
    case CaptureSource::exif: return QStringLiteral("EXIF");
    case CaptureSource::clipXML: return QStringLiteral("clip XML");
    case CaptureSource::container: return QStringLiteral("container");
    case CaptureSource::bext: return QStringLiteral("BWF");
    case CaptureSource::fileTime: return QStringLiteral("file time");
    }
    return QStringLiteral("file time");
}

std::optional<CaptureSource> fromRaw(const QString& raw)
{
    // A new source must join this list as well as the switch in raw, or its stored word would not
    // read back.
    for (auto source : {CaptureSource::exif, CaptureSource::clipXML, CaptureSource::container,
                        CaptureSource::bext, CaptureSource::fileTime}) {
        if (CaptureSources::raw(source) == raw)
            return source;
    }
    return std::nullopt;
}

Result<CaptureSource> decode(const QString& raw)
{
    if (auto source = fromRaw(raw))
        return *source;
    return fail(QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
}

} // namespace tolvane::CaptureSources
