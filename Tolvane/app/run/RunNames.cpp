#include "app/run/RunNames.h"

#include "app/seats/DeckSeats.h"
#include "naming/RenamerModel.h"

namespace tolvane::app::RunNames {

QString runCardName(const DeckSeats& seats, const RenamerModel& renamer)
{
    return seats.card ? seats.card->name : renamer.alpha() + QStringLiteral("001");
}

bool jobNamesOn(const DeckSeats& seats, const RenamerModel& renamer)
{
    // A copy that keeps the card's names still lands in a folder named by
    // the naming sentence when the sentence makes one: the papers then name
    // the job as its folder does.
    return renamer.renameOn() || seats.unwrap.on() || !renamer.schemeFolderName({}).isEmpty();
}

QString jobClient(const DeckSeats& seats, const RenamerModel& renamer)
{
    return jobNamesOn(seats, renamer) ? renamer.client() : QString();
}

QString jobProject(const DeckSeats& seats, const RenamerModel& renamer)
{
    return jobNamesOn(seats, renamer) ? renamer.project() : QString();
}

} // namespace tolvane::app::RunNames
