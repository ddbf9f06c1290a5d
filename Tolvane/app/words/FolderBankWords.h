#pragma once

#include "naming/FolderTemplates.h"
#include "recognition/CardKind.h"

#include <optional>

namespace tolvane {
class UserDefaults;
}

namespace tolvane::app {

// The folder-word bank as stored ("folderBank": {"armed", "custom",
// "counts"}), read afresh; an unreadable snapshot is an empty bank.
FolderTemplates::BankWords loadFolderBank(const UserDefaults& defaults);

// The delivery folders the bank asks for, with the folder map's standing
// choices ("folderNested"; the tag only while "folderTagged" is on).
std::vector<FolderTemplates::BankEntry> plannedBankFolders(const UserDefaults& defaults,
                                                           const std::optional<QString>& tag);

// The bank's delivery on one drive: the folders a run makes there and the
// one the card's delivery goes into, both relative to the drive. A card the
// bank has no folder for lands in the base itself (empty for the drive's top).
struct BankDelivery {
    QStringList folders;
    QString landing;
    QString base; // the card's folder the folders stand in, "" or ending in "/"
    bool operator==(const BankDelivery&) const = default;
};

// base is the card's folder on the drive ("" or ending in "/"). The card's
// folder is the bank's folder for its kind: cameras in "Camera" (the one of
// the card's letter when there are several), drones in "Drone", sound cards
// in "Audio Recorder", multitrack cards in "Multitrack Audio"; the first
// folder of the key when it has several. Paths that would climb out of the
// drive are left out.
BankDelivery bankDelivery(const std::vector<FolderTemplates::BankEntry>& plan, const QString& base, CardKind kind,
                          const QString& letter);

// Makes each folder below the drive, one level at a time, never through a
// link and never outside the drive; a folder already there is left as it
// is. Answers each folder it could not make with the system's words.
QStringList makeBankFolders(const QString& drive, const QStringList& folders);

} // namespace tolvane::app
