#pragma once
#include "app/run/GoKnob.h"
#include "foundation/DestinationDrive.h"
#include "foundation/DestinationRole.h"

#include <QHash>
#include <QString>

#include <optional>

// What a destination lane shows, worked out from plain values: how full the
// drive is, what the coming copy adds, what has landed, and every word the
// lane says. Pure functions; the lane painter only draws their answers.
namespace tolvane::app::lanes {

// The inputs the lane list hands a lane on every update.
struct LaneInputs {
    std::optional<DestinationDrive> drive;
    double incomingGB = 0;              // what the coming copy writes here, 10^9 bytes
    std::optional<QString> resumeWord;  // resume offer for an interrupted job on the drive
    bool isCopying = false;             // a run writes to this lane
    GoState goState = GoState::rest;
    qint64 written = 0;                 // files written here in this run
    qint64 verified = 0;
    qint64 totalFiles = 0;              // files the run delivers
    bool isFull = false;                // the drive ran out of room during the run
    bool hasFlagged = false;
    bool checkedThroughDriver = false;  // the run read this drive's copies back through its software driver
    std::optional<qint64> liveTestMBs;  // live reading of a running write test
    bool operator==(const LaneInputs&) const = default;
};

// Two inputs the lane paints alike: the run's file counts show only through
// the landed cells, so a count that moves no cell changes nothing on screen
// (a run of thousands of stills moves its counts hundreds of times a second).
bool drawnAlike(const LaneInputs& a, const LaneInputs& b);

// Used share of the drive, 0…1; a quotient that is not a number counts as full.
double usedFraction(const DestinationDrive& drive);
// The share the coming copy adds, capped by the room; 0 once a run started.
double incomingFraction(const LaneInputs& in);
bool overflows(const LaneInputs& in);
// Landed cells of the 50 across the whole drive.
int landedCellCount(const LaneInputs& in);
// The drive's last test says it cannot be written (every verdict but ok and
// the FAT family).
bool hasWriteFault(const DestinationDrive& drive);

// The inks a word is drawn in; the painter maps them to the palette.
enum class WordInk { amber, alarmRed, green, ink, secondInk, grey };

struct LaneWord {
    QString text;
    WordInk ink = WordInk::amber;
    bool operator==(const LaneWord&) const = default;
};

// A drive-health word from the deck's drive-life checks.
struct HealthWord {
    QString text;
    bool critical = false;
    bool operator==(const HealthWord&) const = default;
};

// The drive-health words of the seated drives. Keyed by the volume's UUID
// where it has one, so a different drive mounted at the same place never
// inherits another drive's warning; by its standardised mount path only when
// the volume has no UUID.
class DriveHealthBoard {
public:
    static QString keyFor(const DestinationDrive& drive);
    void set(const DestinationDrive& drive, std::optional<HealthWord> word);
    std::optional<HealthWord> word(const DestinationDrive& drive) const;
    void clear() { words_.clear(); }
private:
    QHash<QString, HealthWord> words_;
};

// The word in the bottom row that warns about room (or carries a health or
// resume word, or, after a run, says the drive's copies were checked only
// through its software); none when all is well.
inline const QString throughDriverWord = QStringLiteral("CHECKED THROUGH DRIVER · NOT ON DEVICE");
std::optional<LaneWord> capacityWord(const LaneInputs& in, const std::optional<HealthWord>& health);
// The word across the lane for a drive that cannot be written; empty otherwise.
QString faultWord(const std::optional<DriveVerdict>& verdict);
// Free space, total and the live write speed, shown when no capacity word
// is and the drive has no write fault: "1.2 TB", "  OF 2 TB", "  ·  412 MB/s".
struct SpaceText {
    QString free;
    QString ofTotal;
    QString speed; // empty without a live reading
};
std::optional<SpaceText> spaceText(const LaneInputs& in, bool hasCapacityWord);

// The path line of a seated drive: the path below the volume, split after its
// last slash into a dimmed head and a bold tail.
struct PathLine {
    QString relative;
    QString head;
    QString tail;
    bool operator==(const PathLine&) const = default;
};
// The volume's part of the path is its mount point when known, else the
// drive's name under one of the places Linux mounts removable volumes
// (/media/<user>, /run/media/<user>, /media, /mnt). A path elsewhere, such
// as a folder on the system disk, is shown whole.
PathLine pathLine(const DestinationDrive& drive, const std::optional<QString>& mountPoint = std::nullopt);

// The lane word of an empty bay: "COPY 2".
QString laneWord(const DestinationRole& role);
inline const QString clickHint = QStringLiteral("CLICK OR DROP A DRIVE");
inline const QString clearHelp = QStringLiteral("Clear this lane — the drive stays mounted");

// The label of a remembered destination in the recents menu.
QString recentOfferLabel(const QString& name, const QString& path, bool mounted);

// The menu of a seated lane, in order; an empty string is the divider.
QStringList seatedMenuItems();

} // namespace tolvane::app::lanes
