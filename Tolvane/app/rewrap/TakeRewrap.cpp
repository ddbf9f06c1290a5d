/*
 * Settles what a take needs before its thread starts, and words the pass's journal lines. A
 * spanned take is joined from its staged copies in a session folder, while a container take is
 * read from its own parts and made in COPY 1's delivery folder. Problems are not reported here but
 * left in the inputs, where rewrapTake turns them into a failed verdict.
 */
#include "app/rewrap/TakeRewrap.h"
#include "app/rewrap/MovieLanding.h"
#include "app/rewrap/RewrapStaging.h"

#include "foundation/PathText.h"

#include <unistd.h>

namespace tolvane::app {

namespace RewrapWords {

QString checkedLine(const QString& takeName, const QString& movieName, const QString& check, bool container)
{
    // One arg() call fills all three places at once, so a "%2" inside a take's name is left as it
    // is.
    QString line = QStringLiteral("REWRAP CHECKED · %1 → %2 · %3").arg(takeName, movieName, check);
    if (container)
        line += QStringLiteral(" · published on COPY 1");
    return line;
}

QString failedLine(const QString& takeName, const QString& cause)
{
    return QStringLiteral("REWRAP FAIL · %1 · %2 — its ORIGINAL is delivered instead").arg(takeName, cause);
}

QString rewrappingWord(qint64 done, qint64 total)
{
    return QStringLiteral("REWRAPPING %1/%2").arg(done).arg(total);
}

} // namespace RewrapWords

TakeInputs prepareTake(const RewrapPassPlan& plan, int idx)
{
    TakeInputs in;
    in.idx = idx;
    in.knobBase = plan.knobBase;
    // An index outside the plan gives inputs that carry little more than the index, with no movie
    // stem, which rewrapTake refuses.
    if (idx < 0 || size_t(idx) >= plan.takes.size())
        return in;
    in.take = plan.takes[size_t(idx)];
    in.isSpanned = in.take.isSpanned();
    for (const EngineDestination& d : plan.job.destinations)
        if (d.id == plan.copyOneID && d.volumeURL)
            in.drive = SeatedDrive(*d.volumeURL, d.seated);
    // One folder per index, such as rewrapped/3 for take 3, keeps takes running at the same time
    // apart.
    const QString session = PathText::appending(plan.sessionFolder, QStringLiteral("rewrapped/") + QString::number(idx));
    if (in.take.parts.isEmpty()) {
        in.allStaged = false;
        in.outDir = session;
        return in;
    }
    const std::optional<PlannedFile> planned = plan.plannedFor(in.take.parts.first());
    std::optional<QString> copyOneFolder;
    if (planned) {
        if (const auto out = planned->outputs.find(plan.copyOneID); out != planned->outputs.end())
            copyOneFolder = PathText::deletingLastComponent(out->second);
        in.movStem = RewrapPaths::movieStem(*planned);
    }
    if (in.isSpanned) {
        in.outDir = session;
        in.allStaged = true;
        for (const QString& part : in.take.parts) {
            const QString key = RewrapPaths::resolved(part);
            // A part without a copy is left out, which makes sources shorter than parts.
            // rewrapTake refuses that, because it pairs the two lists by position.
            if (const auto copy = plan.stagedCopies.find(key); copy != plan.stagedCopies.end())
                in.sources << copy->second;
            const auto id = plan.stagedPartIDs.find(key);
            // One part without a clean staging is enough to hold back the whole take.
            if (id == plan.stagedPartIDs.end() || !plan.stagedClean.contains(id->second))
                in.allStaged = false;
        }
    } else {
        // Falls back to the session folder when the first part has no planned place on COPY 1.
        in.outDir = copyOneFolder.value_or(session);
        in.sources = in.take.parts;
        in.allStaged = true;
        if (planned)
            in.nameHeld = heldBeforeItsRewrap(plan, *planned);
    }
    return in;
}

int rewrapWidthHere()
{
    // sysconf answers -1 when it can't tell; the width is then worked out for one processor.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return RewrapStage::groupWidth(online > 0 ? int(online) : 1);
}

} // namespace tolvane::app
