#pragma once

#include "app/intake/DriveIntake.h"
#include "app/intake/ScanFlag.h"
#include "app/base/RunPorts.h"
#include "devices/CardReadBench.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tolvane::app {

struct DeckViewState;

// The card's read speed measured again on demand (the source well's re-test)
// and Test All Speeds: the card, then every seated copy in slot order, one
// measurement after another under the one speed gate that the drives' own
// benches and re-tests share. Every refusal here is silent. Deck thread; the
// readings run on Background.
class SpeedRetests {
public:
    struct Limits {
        qint64 byteCap = 268435456; // 256 MiB; the bench reads further when timed
        double seconds = 6.0;
    };
    // The card read bench; the engine's by default.
    using Measure = std::function<std::optional<CardReadBench::Reading>(
        const QStringList& files, qint64 byteCap, double seconds, const std::function<bool()>& keepGoing,
        const std::function<void(qint64)>& progress)>;

    SpeedRetests(IntakeDeck deck, DeckViewState& view, DriveIntake& drives, MainQueue& main, Background& background,
                 Journal& journal);
    SpeedRetests(IntakeDeck deck, DeckViewState& view, DriveIntake& drives, MainQueue& main, Background& background,
                 Journal& journal, Limits limits, Measure measure);
    ~SpeedRetests();
    SpeedRetests(const SpeedRetests&) = delete;
    SpeedRetests& operator=(const SpeedRetests&) = delete;

    // The speedometer: a reading in MB/s, whether it holds, and the key it
    // speaks for ("CARD:" and the card's id or name).
    std::function<void(qint64 mbs, bool hold, const QString& key)> showSpeedNote;
    // Called whenever the readouts moved.
    std::function<void()> changed;

    void retestCardSpeed();
    void testAllSpeeds();
    // The card's test stopped by hand: the drives of Test All Speeds still follow.
    void stopCardSpeedTest();
    // Every measurement stops; Test All Speeds ends before its next drive.
    void stopAllSpeedTests();

    // The card's files, largest first (equal sizes keep their order): clips,
    // then stills, then sound, each with a place on the card.
    static QStringList cardFilesLargestFirst(const SourceCard& card);
    static QString cardSpeedKey(const SourceCard& card);

    const ScanFlagPtr& speedTestFlag() const { return speedTestFlag_; }
    bool sequenceRunning() const { return sequence_; }

private:
    void testCardSpeed(std::function<void()> done);
    void walkDrives(int copyNumber);

    DeckSeats& seats_;
    GoKnob& go_;
    DeckViewState& view_;
    DriveIntake& drives_;
    MainQueue& main_;
    Background& background_;
    Journal& journal_;
    Limits limits_;
    Measure measure_;
    ScanFlagPtr speedTestFlag_ = tolvane::ScanFlag::make();
    bool sequence_ = false;
    std::shared_ptr<SpeedRetests*> alive_;
};

} // namespace tolvane::app
