#pragma once

#include "foundation/FileRole.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

// Decides the role of every file a source holds, from its extension and two
// folder rules camera cards need. Looks only at the path text, never at the
// file. Every set is built once and never changes, so any thread may call in.
namespace tolvane::FileClassifier {

// Lower-case extensions without the dot, matched exactly.
const QSet<QString>& videoExtensions();    // 36
const QSet<QString>& rawImageExtensions(); // 24
const QSet<QString>& imageExtensions();    // 32: the RAW set plus common stills
const QSet<QString>& audioExtensions();    // 11
const QSet<QString>& sidecarExtensions();  // 12
const QSet<QString>& metadataExtensions(); // 17
// Raw and camera-original formats that a rewrap must never touch: a take
// with a part of one of these kinds is copied as it is (lower case).
const QSet<QString>& neverRewrapExtensions();

// RAW extension -> maker word ("cr3" -> "Canon RAW"); "raw" has none.
const QHash<QString, QString>& rawMakers();

FileRole classify(const QString& path);

// The path lies in an XDCAM or XAVC card's thumbnail folder (any depth, any
// case).
bool isThumbnailPath(const QString& path);

// The short kind word of a still ("CANON RAW · CR3", "JPEG IMAGE"); none for
// anything that is not a still.
std::optional<QString> imageKindWord(const QString& path);

} // namespace tolvane::FileClassifier
