#pragma once

#include <QString>

// Whether a drive treats two names that differ only in letter case as one
// name. FAT and exFAT do; ext4, XFS and Btrfs keep them apart, so there
// A001C003.MOV and a001c003.mov are two files and one can never stand in for
// the other.
namespace tolvane::NameFolding {

// The rule for a file system as the kernel names it ("vfat", "exfat", "ntfs",
// "ext4" …), its mount options and, for ext4, F2FS and tmpfs, whether the
// folder carries the case-folding flag. Whatever is not known to fold counts
// as keeping names apart: a false "missing" is seen and checked, a false
// "found" hides a lost file.
bool foldsCase(const QString& fileSystem, const QString& mountOptions, bool folderFoldsCase);

// Reads the rule from the drive that holds folder: its file system, its mount
// options and the folder's own flag. A folder that cannot be looked at
// (a pulled drive) keeps names apart.
bool ofFolder(const QString& folder);

} // namespace tolvane::NameFolding
