#pragma once

#include "recognition/CardFingerprint.h"

#include <QString>

#include <optional>

// Walks a card (or any folder) and builds its redacted fingerprint. Reads
// only file-system facts and, per class, the first 4096 bytes of one regular
// file. Links are not followed and only regular files are classified: a FIFO,
// device or link on the card is never opened. Never fails.
namespace tolvane::CardFingerprinter {

inline constexpr qint64 maxEntries = 100000;
const QStringList& factoryLabels();
bool isFactoryLabel(const QString& label);

// The volume facts the fingerprint starts from (this machine's, unless a
// caller hands its own).
struct VolumeInput {
    std::optional<QString> formatDescription;
    std::optional<qint64> totalBytes;
    std::optional<QString> name;
    std::optional<qint64> clusterBytes;
};
VolumeInput volumeOf(const QString& root);
qint64 sizeBucketGB(std::optional<qint64> totalBytes);
CardFingerprint::Volume volume(const VolumeInput& input);
// A path component a person made rather than a camera.
bool isNonFactoryPath(const QString& path);

CardFingerprint fingerprint(const QString& root, const QString& claimedCamera, const QString& notes,
                            const QString& appBuild, const std::optional<CardFingerprint::Reader>& reader,
                            const std::optional<VolumeInput>& volumeFacts = std::nullopt,
                            qint64 entryLimit = maxEntries);

} // namespace tolvane::CardFingerprinter
