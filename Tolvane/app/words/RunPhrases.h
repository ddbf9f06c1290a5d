#pragma once
#include "foundation/DriveCheck.h"
#include "foundation/SourceCard.h"

#include <QString>

#include <optional>
#include <vector>

// The deck's words for the run road: notices, readout phrases and journal
// texts that more than one step uses.
namespace tolvane::app::RunPhrases {

// What the card holds, for the knob's "COPYING …" and "VERIFYING …":
// "CLIPS", "IMAGES" or "AUDIO" when the card holds only that, else "FILES".
QString mediaWord(const std::optional<SourceCard>& card);

// Glass notices of the run road stay this long.
inline constexpr double noticeSeconds = 4.0;

// "NOT ENOUGH ROOM ON " + the name in capitals, kept within 52 characters.
QString notEnoughRoom(const QString& driveName);
// "<NAME> HOLDS THE SOURCE — USE ANOTHER", kept within 52 characters.
QString holdsSource(const QString& driveName);
// The plan moved a renamed card off a letter the project already wears on
// the drives: "REEL A IS ON THE DRIVES — THIS CARD IS REEL C".
QString reelMoved(const QString& held, const QString& letter);
// "1 FILE OVER 4 GB — FAT32 DRIVE CAN'T TAKE IT" / "n FILES … THEM".
QString fat32(qint64 count);
// "COPY <lane> FULL — …": the lane is the destination's own copy slot.
QString driveFull(qint64 lane, qint64 otherDrives);
// "1 SOURCE FOLDER", "3 SOURCE FOLDERS".
QString countPhrase(qint64 count, const QString& noun);
// The words after "✕ " for a drive whose test refuses a run; empty for
// verdicts that let a run start.
QString refusalWord(DriveVerdict::Case verdict);

// "PAPERS OWED TO <NAME> — REMOUNT IT", the drives' names in capitals joined
// by " · ", kept within 52 characters.
QString papersOwed(const std::vector<QString>& driveNames);

// An eject refused for another reason than a busy volume: "✕ CAN'T EJECT — "
// and the system's words in capitals, the part before any ":" only (the rest
// is for the journal), kept within 52 characters.
QString ejectRefused(const QString& systemWords);

// Cuts name so that head + NAME + tail has at most 52 characters, keeping at
// least 3 characters of the name, and ends a cut name with "…".
QString fitPhrase(const QString& head, const QString& name, const QString& tail);

} // namespace tolvane::app::RunPhrases
