/*
 * Settles a volume's kind from its facts first and falls back on the measured write speed only
 * when they give no answer; both detect overloads end in decide.
 */
#include "foundation/DriveKind.h"

#include "foundation/VolumeFacts.h"

namespace tolvane::DriveKinds {

DriveKind decide(const std::optional<VolumeFacts>& facts, double measuredMBs)
{
    if (facts) {
        if (facts->isNetwork)
            return DriveKind::network;
        if (facts->sdCard)
            return DriveKind::sd;
        // The outer test asks whether there is an answer at all, *solid what it is: false means
        // hdd, while no answer goes on to the speed.
        if (const auto solid = facts->solidState())
            return *solid ? DriveKind::ssd : DriveKind::hdd;
    }
    if (!(measuredMBs >= 1)) // NaN counts as no measurement
        return DriveKind::generic;
    if (measuredMBs < 220)
        return DriveKind::hdd;
    return DriveKind::ssd;
}

DriveKind detect(const QString& path, double measuredMBs, const VolumeFactsReader& reader)
{
    return decide(reader.facts(path), measuredMBs);
}

DriveKind detect(const QString& path, double measuredMBs)
{
    return detect(path, measuredMBs, VolumeFactsReader::system());
}

} // namespace tolvane::DriveKinds
