#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <optional>

// The few values the format probe takes from the XML that cameras leave
// beside their clips. A sidecar is outside input: any file with the right name
// is read, up to a few megabytes. Each search below gives what its pattern
// (written beside it, in the usual regular-expression form, case-sensitive,
// "\s" being ASCII white space) would give as its first capture, but walks the
// text forward once, so its cost stays in proportion to the text however the
// text is shaped. A backtracking matcher could spend minutes on a few
// crafted megabytes.
namespace tolvane::SidecarText {

// name="([^"]+)"   with the attribute name given (e.g. serialNo).
std::optional<QString> quotedAttribute(QStringView text, QLatin1StringView name);

// <infoSource[^>]*isrol:origcont[^>]*>\s*<name>([^<]+)</name>
// The source name of a Canon NewsML clip file.
std::optional<QString> newsMLSourceName(QStringView text);

// Device_([0-9A-Za-z]+)
std::optional<QString> deviceWord(QStringView text);

// <Tag>\s*([^<]+?)\s*</Tag>   with the tag given (e.g. ModelName).
std::optional<QString> elementText(QStringView text, QLatin1StringView tag);

} // namespace tolvane::SidecarText
