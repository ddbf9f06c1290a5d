#pragma once

#include "foundation/Error.h"
#include "recognition/CardFingerprint.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <nlohmann/json.hpp>

// A diagnostic bundle of one card for the study of a camera format the
// system does not know: its fingerprint, a listing of every visible file,
// whole copies of its small metadata files and head/tail samples of one file
// per folder-and-extension class, all within byte limits. Only regular files
// inside the card enter the bundle: links are not followed, FIFOs and
// devices are never opened, so nothing outside the card can be sent away
// with it. Format word "CARDCAP1".
namespace tolvane::CardCapture {

struct Caps {
    qint64 metadataFileMax = 25165824;   // 24 MiB
    qint64 metadataTotalMax = 104857600; // 100 MiB
    qint64 excerptHead = 8388608;        // 8 MiB
    qint64 excerptTail = 4194304;        // 4 MiB
    qint64 wholeFileBelow = 12582912;    // 12 MiB
    qint64 totalMax = 419430400;         // 400 MiB
};

struct Manifest {
    QString captureVersion = QStringLiteral("CARDCAP1");
    QUuid fingerprintID;
    qint64 listingEntries = 0;
    qint64 metadataFiles = 0;
    qint64 metadataBytes = 0;
    qint64 excerptClasses = 0;
    qint64 excerptBytes = 0;
    QStringList truncatedBy; // "walk", "metadataFile", "metadataTotal", "excerptUnreadable", "total"

    bool operator==(const Manifest&) const = default;
    nlohmann::json toJson() const;
    static Result<Manifest> fromJson(const nlohmann::json& document);
};

struct Bundle {
    QString folder; // where the bundle was written
    Manifest manifest;
};

const QStringList& metadataExtensions(); // copied whole, up to the limits
const QStringList& listOnlyExtensions(); // listed, never copied or sampled

// Writes the bundle into `bundleFolder`; when that folder already holds a
// bundle, into a fresh "<name> 2", "<name> 3" … beside it, so a second
// capture of a card never mixes with (or fails on) the first one's files.
Result<Bundle> capture(const QString& cardRoot, const QString& bundleFolder, const CardFingerprint& fingerprint,
                       const Caps& caps = {});

} // namespace tolvane::CardCapture
