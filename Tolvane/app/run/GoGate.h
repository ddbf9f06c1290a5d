#pragma once
#include "app/base/Ports.h"
#include "app/base/RunPorts.h"
#include "app/run/GoKnob.h"
#include "app/run/RoadHandoffs.h"
#include "app/run/RoadQuestions.h"
#include "app/run/RoadSignals.h"
#include "app/run/RunSession.h"
#include "app/seats/DeckSeats.h"
#include "foundation/DestinationDrive.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane::app {

// GO and its refusals: the press is answered at once where the deck can
// tell, and the drives' folders are resolved and looked at on a worker
// before the run starts; a press that finds a seat still reading its drive
// waits for it. Deck thread only.
class GoGate {
public:
    // The services the press reaches.
    struct Ports {
        MainQueue& main;
        Background& background;
        VolumeFacts& volumes;
        DriveReaders& readers;
        // The deck's notice line, where a refusal is said.
        GlassNotices& notices;
    };
    // The deck's state the press reads and moves, owned by the deck.
    struct Deck {
        const GoKnob& go;
        // The card and the lanes: a drive found gone is marked missing, and
        // the drives' room is read again before a run.
        DeckSeats& seats;
        // Whether a run is held that GO takes up again.
        const RunSession& run;
        // A press on the run the deck holds that a filled drive's room would
        // stop again: the words that say how much to free.
        RoadQuestions& questions;
        // STOP is heard there; the run's start is handed on by name.
        RoadSignals& road;
        GateHandoffs& handoffs;
    };

    GoGate(Ports ports, Deck deck);
    ~GoGate();
    GoGate(const GoGate&) = delete;
    GoGate& operator=(const GoGate&) = delete;

    void goPressed();
    // The rest of GO's refusals, once the drives' folders are resolved and
    // looked at (found: the file system holding each folder now, none when
    // it is no folder).
    void goFoldersResolved(const QUuid& press, const std::vector<QString>& seated, const QStringList& folders,
                           const std::vector<std::optional<DriveIdentity>>& found);
    // A seat's worker has read its drive: a press that waited for it goes on.
    void seatRead();

private:
    // STOP: a press still waiting on its drives' answers is called off.
    void callOff();
    void notice(const QString& line);

    Ports s_;
    Deck d_;
    // The press whose drive folders are being resolved, and that press,
    // its folders resolved, waiting for a seat still reading its drive.
    QUuid pressID_;
    std::function<void()> awaitingSeat_;
    // Lives as long as the gate; a worker's answer holds it weakly to find
    // out whether the gate is still there when it comes back.
    std::shared_ptr<GoGate*> alive_;
};

} // namespace tolvane::app
