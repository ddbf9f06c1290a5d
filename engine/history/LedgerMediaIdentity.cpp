/*
 * Works out which physical medium a run read from, so that later runs can recognise it. Volume
 * facts and camera body IDs are gathered from the source and folded into one key with a tier
 * number. That key, with a few alternatives, is then looked up in the stored history to date the
 * first sighting. The shorter overload supplies the system's volume reader and the current UTC
 * time to the longer one.
 */
#include "history/Ledger.h"

#include "foundation/PathText.h"
#include "foundation/SourceCard.h"
#include "foundation/VolumeFacts.h"
#include "recognition/CameraDetect.h"

#include <algorithm>

namespace tolvane {

namespace {

struct VolumeIdentity {
    std::optional<QString> uuid;
    std::optional<qint64> capacity;
    std::optional<QString> filesystem;
};

// The facts of the volume a source was read from: taken for a whole mounted
// volume, and for a folder only when its volume is itself a camera card, so a
// folder of footage on a desktop drive is not mistaken for that drive.
VolumeIdentity volumeIdentity(const SourceCard* card, const VolumeFactsReader& reader)
{
    VolumeIdentity out;
    if (!card || !card->rootURL)
        return out;
    const std::optional<VolumeFacts> facts = reader.facts(*card->rootURL);
    if (!facts || facts->mountPoint().isEmpty())
        return out;
    // Both paths are resolved and standardized before they are compared, so a card reached through
    // a symlink still counts as the whole volume.
    const QString root = PathText::standardized(PathText::resolvingSymlinks(*card->rootURL));
    const QString volume = PathText::standardized(PathText::resolvingSymlinks(facts->mountPoint()));
    if (root != volume && CameraDetect::detect(volume, false).label == CameraDetect::unknownLabel())
        return out;
    // An empty UUID stays absent; otherwise mediaKey would build the same bare "vol:" key for
    // every such volume.
    if (facts->uuid && !facts->uuid->isEmpty())
        out.uuid = facts->uuid;
    out.capacity = facts->totalBytes;
    if (!facts->formatName.isEmpty())
        out.filesystem = facts->formatName;
    return out;
}

} // namespace

std::pair<QString, qint64> Ledger::mediaKey(QStringList bodyIDs, const std::optional<QString>& volumeUUID,
                                            const std::optional<QString>& volumeName,
                                            const std::optional<qint64>& capacityBytes)
{
    // Sorted so that the key does not depend on the order in which the cameras were found; the
    // list is a copy, so the caller's keeps its order.
    std::sort(bodyIDs.begin(), bodyIDs.end());
    // The first rule that fits wins. One body "A1" with 64000 bytes gives "cam:A1:64000" at tier
    // 2; two bodies fall through to the volume UUID, and without one to the first body in sorted
    // order, with 0 for an unknown capacity.
    if (bodyIDs.size() == 1 && capacityBytes && *capacityBytes >= 1)
        return {QStringLiteral("cam:%1:%2").arg(bodyIDs.front()).arg(*capacityBytes), 2};
    if (volumeUUID)
        return {QStringLiteral("vol:") + *volumeUUID, 3};
    if (!bodyIDs.isEmpty())
        return {QStringLiteral("cam:%1:%2").arg(bodyIDs.front()).arg(capacityBytes.value_or(0)), 3};
    return {QStringLiteral("name:%1:%2").arg(volumeName.value_or(QStringLiteral("—"))).arg(capacityBytes.value_or(0)),
            4};
}

LedgerMediaIdentity Ledger::mediaIdentity(const SourceCard* card, const QString& cardKind,
                                          const std::vector<LedgerEntry>& history, const FormatProbeTools& tools)
{
    return mediaIdentity(card, cardKind, history, tools, VolumeFactsReader::system(),
                         QDateTime::currentDateTimeUtc());
}

LedgerMediaIdentity Ledger::mediaIdentity(const SourceCard* card, const QString& cardKind,
                                          const std::vector<LedgerEntry>& history, const FormatProbeTools& tools,
                                          const VolumeFactsReader& reader, const QDateTime& now)
{
    const VolumeIdentity volume = volumeIdentity(card, reader);

    LedgerMediaIdentity m;
    m.cardKind = cardKind;
    m.volumeUUID = volume.uuid;
    if (card)
        m.volumeName = card->name;
    m.capacityBytes = volume.capacity;
    m.filesystem = volume.filesystem;
    if (card)
        m.cameras = FormatProbe::cameras(card, tools);

    QStringList bodyIDs;
    for (const CameraIdentity& camera : m.cameras)
        if (camera.bodyID)
            bodyIDs << *camera.bodyID;
    std::tie(m.mediaKey, m.mediaKeyTier) = mediaKey(bodyIDs, m.volumeUUID, m.volumeName, m.capacityBytes);

    // The earliest stored run of the same medium dates its first sighting.
    QStringList matches{m.mediaKey};
    if (m.volumeUUID)
        matches << QStringLiteral("vol:") + *m.volumeUUID;
    // Matches a run stored under any of the bodies, not just the one in the key: with bodies B7
    // and A1 and no UUID the key names A1, yet an entry under B7 with the same capacity matches
    // too.
    for (const QString& id : bodyIDs)
        matches << QStringLiteral("cam:%1:%2").arg(id).arg(m.capacityBytes.value_or(0));
    m.firstSeen = now;
    for (const LedgerEntry& earlier : history) {
        // The search stops at the first match, so the history has to come oldest first for this to
        // be the earliest date; without a match, now stands.
        if (matches.contains(earlier.media.mediaKey)) {
            m.firstSeen = earlier.media.firstSeen;
            break;
        }
    }
    return m;
}

} // namespace tolvane
