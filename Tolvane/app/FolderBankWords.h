#pragma once

#include "naming/FolderTemplates.h"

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

} // namespace tolvane::app
