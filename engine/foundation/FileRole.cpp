#include "foundation/FileRole.h"

#include <array>
#include <utility>

namespace tolvane::FileRoles {

namespace {
// The stored words; other modules write them into papers and databases, so
// they never change.
constexpr std::array<std::pair<FileRole, const char*>, 6> words{{
    {FileRole::video, "video"},
    {FileRole::image, "image"},
    {FileRole::audio, "audio"},
    {FileRole::sidecar, "sidecar"},
    {FileRole::metadata, "metadata"},
    {FileRole::other, "other"},
}};
} // namespace

QString raw(FileRole role)
{
    for (const auto& [r, word] : words) {
        if (r == role)
            return QString::fromLatin1(word);
    }
    return QStringLiteral("other");
}

std::optional<FileRole> fromRaw(const QString& raw)
{
    for (const auto& [r, word] : words) {
        if (raw == QLatin1StringView(word))
            return r;
    }
    return std::nullopt;
}

} // namespace tolvane::FileRoles
