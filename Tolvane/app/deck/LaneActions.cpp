/*
 * Acts on the three copy slots. The entry points that check the knob do so first, then either hand
 * a drive record to the seat hook or empty a slot through clearLane. Ejecting is the one path with
 * a wait in it: the drive's id is kept in ejecting_, the answer comes back through the main queue,
 * and that id decides whether the answer still counts. Changes made here to slots and marks end in
 * notify().
 */
#include "app/deck/LaneActions.h"

#include "app/words/RunPhrases.h"

#include "app/deck/DeckWords.h"

#include <QDir>
#include <QFileInfo>

namespace tolvane::app::deck {

LaneActions::LaneActions(Deck deck, Hooks hooks, GlassNotices& notices, CardEject& eject, MainQueue& main,
                         Journal& journal)
    : deck_(deck)
    , hooks_(std::move(hooks))
    , notices_(notices)
    , eject_(eject)
    , main_(main)
    , journal_(journal)
{
}

QString LaneActions::droppedFolder(const QString& path)
{
    // A link whose target cannot be resolved keeps its own path, is no folder, and so yields the
    // folder that holds the link.
    QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            info = QFileInfo(target);
    }
    if (info.isDir())
        return QDir::cleanPath(info.absoluteFilePath());
    return QDir::cleanPath(info.absolutePath());
}

// True means the notice has been posted and the caller must stop.
bool LaneActions::refusedDuringRun()
{
    if (deck_.go.state() != GoState::running)
        return false;
    notices_.post(duringRunRefusal, Tone::amber(), 4);
    return true;
}

void LaneActions::notify()
{
    if (changed)
        changed();
}

void LaneActions::dropDriveOnLane(const QString& path, int role)
{
    if (refusedDuringRun() || !hooks_.seat)
        return;
    hooks_.seat(hooks_.describe(droppedFolder(path)), role);
}

void LaneActions::seatRecentDestination(const QString& path, int role)
{
    if (refusedDuringRun() || !hooks_.seat)
        return;
    hooks_.seat(hooks_.describe(path), role);
}

void LaneActions::clearLaneByHand(int slot)
{
    if (refusedDuringRun())
        return;
    clearLane(slot);
}

void LaneActions::ejectLaneDrive(int slot)
{
    // A slot with an answer still pending is left alone, so one slot never has two ejects under
    // way.
    if (refusedDuringRun() || slot < 0 || slot > 2 || ejecting(slot))
        return;
    const auto& drive = deck_.copies[size_t(slot)];
    // Without a volume there is nothing to unmount, so the slot is just emptied.
    if (!drive || !drive->volumeURL) {
        clearLane(slot);
        return;
    }
    // Id and name are copied because drive refers into the slot, which may be emptied or hold
    // another drive by the time the answer comes.
    const QUuid driveID = drive->id;
    ejecting_[size_t(slot)] = driveID;
    notify();
    std::weak_ptr<bool> alive = alive_;
    const QString name = drive->name;
    eject_.eject(*drive->volumeURL, [this, alive, slot, driveID, name](EjectOutcome outcome) {
        main_.post([this, alive, slot, driveID, name, outcome] {
            // A mark that no longer names this drive makes the answer stale, and it is dropped
            // without a word.
            if (!alive.lock() || ejecting_[size_t(slot)] != driveID)
                return;
            ejecting_[size_t(slot)].reset();
            const auto& now = deck_.copies[size_t(slot)];
            if (!outcome.ejected()) {
                // Only a busy drive is mended by closing other applications;
                // any other refusal is said as the system said it.
                journal_.line(QStringLiteral("EJECT · ") + name + QStringLiteral(" refused — ") + outcome.refusal);
                notices_.post(outcome.inUse ? ejectStillInUse : RunPhrases::ejectRefused(outcome.refusal), Tone::amber(), 4);
            } else if (now && now->id == driveID) {
                // clearLane notifies by itself, hence the return. The mark is already gone, so
                // listeners see both changes in one call.
                clearLane(slot);
                return;
            }
            notify();
        });
    });
}

bool LaneActions::ejecting(int slot) const
{
    return slot >= 0 && slot <= 2 && ejecting_[size_t(slot)].has_value();
}

void LaneActions::stopLaneSpeedTest(int slot)
{
    if (slot < 0 || slot > 2 || !deck_.copies[size_t(slot)])
        return;
    const QUuid id = deck_.copies[size_t(slot)]->id;
    if (hooks_.stopDriveTests)
        hooks_.stopDriveTests(id);
    if (hooks_.dropSpeedNoteOf)
        hooks_.dropSpeedNoteOf(id);
}

// Does not ask the knob itself; clearLaneByHand adds that check.
void LaneActions::clearLane(int slot)
{
    if (slot < 0 || slot > 2)
        return;
    auto& drive = deck_.copies[size_t(slot)];
    // This must come before the reset, since the testing flag is read from the drive in the slot.
    if (drive && drive->speedTesting && hooks_.stopAllTests)
        hooks_.stopAllTests();
    drive.reset();
    notify();
}

void LaneActions::clearDestinations()
{
    // One stop call covers all the slots, and listeners are told once, after the last is empty.
    const bool testing = std::any_of(deck_.copies.begin(), deck_.copies.end(),
                                     [](const auto& d) { return d && d->speedTesting; });
    if (testing && hooks_.stopAllTests)
        hooks_.stopAllTests();
    for (auto& d : deck_.copies)
        d.reset();
    notify();
}

} // namespace tolvane::app::deck
