#pragma once
#include "foundation/SeatedDrive.h"

#include "app/rewrap/RewrapPassPlan.h"
#include "app/rewrap/TakeVerdict.h"

#include "rewrap/LogicalClip.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tolvane::app {

// What one take's task is given, fixed when the task is made.
struct TakeInputs {
    int idx = 0;
    LogicalClip take;
    bool isSpanned = false;
    // A spanned take: every part has a staged copy that verified. Always
    // true for a container take, which is rewrapped from the card.
    bool allStaged = true;
    // The files to rewrap from: the staged copies of a spanned take, the
    // card's own part of a container take.
    QStringList sources;
    // The movie's name without ".mov"; none when the first part is not planned.
    std::optional<QString> movStem;
    // Where the engine writes the movie: the pass's "rewrapped/<idx>" for a
    // spanned take; COPY 1's delivery folder for a container take.
    QString outDir;
    // COPY 1's drive as it was seated, which outDir lies on: the movie and
    // its folder go there or nowhere. Without one nothing is written.
    SeatedDrive drive{QString(), DriveIdentity{}};
    double knobBase = 0;
    // A container take whose movie would be published on COPY 1 while
    // another drive already holds a file by its name: why it is not
    // rewrapped (two drives would hold other bytes under one name).
    std::optional<QString> nameHeld;

    bool operator==(const TakeInputs&) const = default;
};

TakeInputs prepareTake(const RewrapPassPlan& plan, int idx);

// What a take's rewrap reports as it goes: the engine's phase word and the
// take's fraction done.
using TakeProgress = std::function<void(const QString& phase, double fraction)>;

namespace RewrapWords {
inline const QString notStaged = QStringLiteral("its originals did not stage cleanly");
inline const QString stoppedByUser = QStringLiteral("stopped by user");
QString checkedLine(const QString& takeName, const QString& movieName, const QString& check, bool container);
QString failedLine(const QString& takeName, const QString& cause);
QString rewrappingWord(qint64 done, qint64 total);
} // namespace RewrapWords

// How many takes are rewrapped at once on this machine
// (RewrapStage::groupWidth of its active processors).
int rewrapWidthHere();

} // namespace tolvane::app
