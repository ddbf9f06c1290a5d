#include "foundation/DestinationDrive.h"

#include "foundation/PathText.h"
#include "foundation/SizeText.h"
#include "foundation/VolumeFacts.h"

#include <charconv>
#include <cmath>

namespace tolvane {

namespace {

// "%.Nf" with the C library's rounding, but never the user's decimal comma.
QString fixed(double value, int decimals)
{
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return QStringLiteral("0");
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

DestinationDrive DestinationDrive::at(const QString& path, const VolumeFactsReader& reader)
{
    const auto facts = reader.facts(path);
    DestinationDrive drive;
    drive.path = withoutTrailingSlash(path);
    const std::optional<QString> volumeName = facts ? facts->volumeName() : std::nullopt;
    drive.name = volumeName ? *volumeName : PathText::lastComponent(drive.path);
    const qint64 capacity = facts && facts->totalBytes ? *facts->totalBytes : 0;
    drive.totalGB = double(capacity) / 1e9;
    drive.freeGB = double(DriveCheck::freeBytes(drive.path)) / 1e9;
    drive.volumeURL = drive.path;
    if (facts)
        drive.volumeUUID = facts->uuid;
    return drive;
}

std::optional<double> DestinationDrive::roomGB() const
{
    if (verdict == DriveVerdict::missing())
        return std::nullopt;
    return freeGB;
}

DestinationDrive DestinationDrive::at(const QString& path)
{
    return at(path, VolumeFactsReader::system());
}

namespace {

// A drive smaller than a gigabyte, or one with less than a gigabyte left, is
// worded as the papers word it ("420 MB"), never as "0 GB".
std::optional<QString> underAGigabyte(double gb)
{
    if (!(gb > 0) || gb >= 1)
        return std::nullopt;
    return SizeText::text(gb);
}

} // namespace

QString DestinationDrive::capacityText() const
{
    if (const auto small = underAGigabyte(totalGB))
        return *small;
    if (totalGB >= 1000)
        return fixed(totalGB / 1000, 0) + QStringLiteral(" TB");
    return fixed(totalGB, 0) + QStringLiteral(" GB");
}

QString DestinationDrive::freeText() const
{
    if (const auto small = underAGigabyte(freeGB))
        return *small;
    // A full drive smaller than a gigabyte keeps the unit its size is read in.
    if (!(freeGB > 0) && underAGigabyte(totalGB))
        return QStringLiteral("0 MB");
    if (freeGB >= 1000) {
        const double tb = freeGB / 1000;
        return fixed(tb, tb == std::round(tb) ? 0 : 1) + QStringLiteral(" TB");
    }
    return fixed(freeGB, 0) + QStringLiteral(" GB");
}

} // namespace tolvane
