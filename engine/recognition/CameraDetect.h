#pragma once

#include "recognition/CameraProfile.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Which kind of camera wrote a card, read from the names at its root and, for
// a few families, a handful of entries below it. Only reads; nothing throws,
// journals or keeps state; a folder that cannot be listed contributes
// nothing. Every deeper look is capped, so a whole drive costs no more than a
// card.
namespace tolvane::CameraDetect {

QString unknownLabel();   // "Unknown"
QString dcimCardLabel();  // "DCIM card"

// The family label (rules tried in a fixed order, first that holds wins) and,
// with readMakeModel, cardMakeModel of the root.
CameraProfile detect(const QString& root, bool readMakeModel);

// "PRIVATE/<name>" or else "CONTENTS/<name>" exists below the root.
bool clipFolderExists(const QString& root, const QString& name);
// A ".CRM" file within four levels of CONTENTS or CRM, among the first 300 entries.
bool hasCinemaRawFiles(const QString& root);
// A letter, three numbers, "R", three letters or numbers (A001R1AB).
bool isArriReelName(const QString& name);
inline bool isArriReelFolderName(const QString& name) { return isArriReelName(name); }
// A reel-named folder holding a clip of that reel among its first 400 entries.
bool isArriReelFolder(const QString& folder);
// The reel folders at the root, sorted by name (code points).
QStringList arriReelFolders(const QString& root);
// MISC holding GIS/IDX/THM, or a DJI_ name in one of the first eight DCIM folders.
bool isDJICard(const QString& root);

// The make and model of one still, or none.
std::optional<QString> imageMakeModel(const QString& imagePath);
// Agreed make and model of up to three stills among the first 200 entries.
std::optional<QString> cardMakeModel(const QString& root);

// The text rule both readings use: model alone when it already names the
// make (or the make's first word), else make and model.
std::optional<QString> joinMakeModel(const QString& make, const QString& model);

// --- the camera-card test (a destination must never be a camera card) -----------

// The removable flag of the volume that holds a path; none when unknown.
using RemovableProbe = std::function<std::optional<bool>(const QString& path)>;
// The flag as this machine's volume facts give it.
std::optional<bool> volumeIsRemovable(const QString& path);

// True for a recognised camera family; otherwise only on a removable volume,
// for a "DCIM card" always and for "Unknown" when it holds media files. A
// removable flag that cannot be read counts as fixed.
bool isCameraCard(const QString& root, std::optional<bool> hasMedia = std::nullopt,
                  const RemovableProbe& removable = volumeIsRemovable);
bool judgeCameraCard(const QString& label, bool removable, bool hasMedia);
// A video, still or sound file among the first 50 entries of each camera clip
// folder, or among the first 200 entries of the root and its direct children.
// Entries are looked at in Finder order, so the caps do not depend on the
// file system's directory order.
bool hasMediaFiles(const QString& root);

} // namespace tolvane::CameraDetect
