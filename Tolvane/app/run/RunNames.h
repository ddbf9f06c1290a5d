#pragma once
#include <QString>

namespace tolvane {
class RenamerModel;
}

namespace tolvane::app {

class DeckSeats;

// The names a run goes out under, read from the seats and the naming as
// they stand now: every station that names a run (its launch, its live
// manifests, its finish and papers) asks here, so they never tell the run
// by two names.
namespace RunNames {

// The card's name, else the card letter followed by "001".
QString runCardName(const DeckSeats& seats, const RenamerModel& renamer);
// The client, project and card letter go on the papers: the files are
// renamed, rewrapped, or land in a folder the naming sentence names.
bool jobNamesOn(const DeckSeats& seats, const RenamerModel& renamer);
QString jobClient(const DeckSeats& seats, const RenamerModel& renamer);
QString jobProject(const DeckSeats& seats, const RenamerModel& renamer);

} // namespace RunNames

} // namespace tolvane::app
