#pragma once

#include "foundation/MediaClip.h"
#include "foundation/WalkedFile.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace tolvane {

// What kind of source a SourceCard describes; stored by its raw word.
enum class SourceShape {
    card,   // the scanned root is a mounted volume's root
    folder, // a folder inside a volume
    files,  // dropped files and folders
};

namespace SourceShapes {
QString raw(SourceShape shape);                          // "card", "folder", "files"
std::optional<SourceShape> fromRaw(const QString& raw); // exact match only
} // namespace SourceShapes

// How long a card scan took, in seconds.
struct ScanTiming {
    double walk = 0;   // walking the source and building the lists
    double camera = 0; // recognising the camera

    bool operator==(const ScanTiming&) const = default;
};

// One scanned source: a card, a folder or a drop of files. Built by the
// scans; read by the deck, the planner, the papers and the card history.
// Equality takes every field, the fresh id included.
struct SourceCard {
    SourceCard() = default;
    SourceCard(QString name, std::vector<MediaClip> clips, SourceShape shape);

    QUuid id = QUuid::createUuid();
    QString name;                          // display name, in capitals
    std::vector<MediaClip> clips;          // the video clips
    std::optional<QString> rootURL;        // the scanned card or folder; none for a drop
    // rootURL with its links followed, read by the scan. The deck tells
    // whether an unmount took the card from this text alone: asking a card
    // that hangs would hold the window with it.
    std::optional<QString> seatedRoot;
    std::optional<QStringList> sourceFiles; // a drop: every file to copy
    std::map<QString, QString> sourceRels; // a drop: file path (as given) -> path below the drop's parent folder
    std::vector<WalkedFile> walked;        // every regular file kept, in walk order
    std::optional<QString> dropParentName; // a drop: the folder that held the dropped items
    QStringList unreadableDrops;           // a drop: relative paths the walk could not read
    QStringList emptyFolderRels;           // a drop: empty folders met inside dropped folders
    std::optional<QString> cardID;         // the card volume's UUID
    QStringList identity;                  // words naming the medium ("64 GB card", "MS-DOS (FAT32)" …)
    SourceShape shape = SourceShape::card;
    bool isCameraMedia = true;
    std::optional<QString> cameraName;
    std::optional<ScanTiming> scanTiming;
    qint64 imageCount = 0;
    QStringList imageURLs;                 // the first 500 stills
    std::vector<MediaClip> imageClips;     // clip values of the first 500 stills
    double imageGB = 0;
    qint64 otherCount = 0;
    qint64 audioCount = 0;
    double audioGB = 0;
    std::vector<MediaClip> audioClips;     // the first 500 sound files
    double otherGB = 0;
    qint64 srtCount = 0;                   // "srt" subtitle files, any case

    // Sum of the clips' sizes (stills and sound not included).
    double totalGB() const;
    qint64 clipCount() const { return qint64(clips.size()); }

    // No camera card holds more files than this, sound files aside: a
    // source of more is a whole drive, and the deck asks before it takes one.
    static constexpr qint64 cardFileLimit = 5000;
    // The files that count against that limit.
    qint64 wholeDriveCount() const { return clipCount() + imageCount + otherCount; }
    // What the papers call the source: "CARD" for camera media, and for a
    // volume that holds footage and no more files than a card does (a card
    // the deck could not tell removable); "DRIVE" for any other volume;
    // "FOLDER" or "FILES" for a folder or a drop.
    QString sourceWord() const;

    // The source's folder name: the root's last component, else the drop's
    // parent folder name, else the folder of the first dropped file, else
    // the display name.
    QString folderName() const;

    // The top-level items the source consists of (the root, or each dropped
    // item), links resolved and standardised, in plain text order. A
    // destination inside one of them is refused.
    QStringList sourceRoots() const;

    bool operator==(const SourceCard&) const = default;
};

} // namespace tolvane
