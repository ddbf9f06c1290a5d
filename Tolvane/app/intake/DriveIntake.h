#pragma once

#include "app/seats/DeckSeats.h"
#include "app/base/Ports.h"
#include "app/intake/ScanFlag.h"
#include "app/run/GoKnob.h"
#include "app/base/RunPorts.h"
#include "foundation/DestinationDrive.h"
#include "foundation/SourceCard.h"
#include "foundation/VolumeFacts.h"

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace tolvane::app {

// The deck fields destination intake reads and writes; the main view hands
// in its own (RootView's public fields).
struct IntakeDeck {
    DeckSeats& seats;
    GoKnob& go;
};

// Seating destinations and judging them: the inside-the-source and camera
// card refusals, the seat-time bench (drive check and its verdict word at
// once, then one write-speed test at a time behind the speed gate, which
// with the volume's facts tells the drive's kind) and the on-demand re-test.
// Deck thread only; the checks and measurements run on Background and come
// back through MainQueue.
class DriveIntake {
public:
    struct Probes {
        // The mount point holding path; the path itself when it cannot be told.
        std::function<QString(const QString&)> volumeOf;
        std::function<bool(const QString&)> isCameraCard;
        // The file system holding the folder now; none when it is no folder.
        // Read on the seat's worker. Unset: the machine's own.
        std::function<std::optional<DriveIdentity>(const QString&)> identityOf;
        // The volume holding the folder now: its mount point, device and
        // file system UUID. Read on the seat's worker, by the same facts
        // that later tell whether an owed drive is back. Unset: the
        // machine's own.
        std::function<std::optional<DriveCheck::SeatedVolume>(const QString&)> seatedVolume;
        // The write speed of the drive holding the folder, in MB/s, with its
        // readings as it goes (DriveSpeedTest::run). Unset: the machine's own.
        std::function<std::optional<qint64>(const QString& folder, qint64 minimumBytes, qint64 largestBytes,
                                            double seconds, const std::function<void(qint64)>& progress,
                                            const std::function<bool()>& keepGoing)>
            writeSpeed;
        // What the system knows of the volume holding the folder, which with
        // the measured speed tells the drive's kind. Unset: the machine's own.
        std::function<std::optional<tolvane::VolumeFacts>(const QString&)> volumeFacts;
        static Probes system();
    };
    struct Limits {
        qint64 minimumBytes = 134217728;   // 128 MiB
        qint64 largestBytes = 6442450944;  // 6 GiB
        double seconds = 5.0;
        double pauseSeconds = 4.15;        // after the verdict, unless motion is reduced
    };

    DriveIntake(IntakeDeck deck, MainQueue& main, Background& background, GlassNotices& notices, Journal& journal);
    DriveIntake(IntakeDeck deck, MainQueue& main, Background& background, GlassNotices& notices, Journal& journal,
                Probes probes, Limits limits);

    // Called when a seating wants the deck refreshed (the card history check
    // restarted, the knob armed).
    std::function<void()> refreshDeck;
    // The renamer's card folder name, for the drive check.
    std::function<QString()> cardFolderName;
    // The speedometer: a drive's write speed in MB/s (1 as a test starts,
    // then its live readings), whether it is the test's final result (held),
    // the key the drive's speeds are remembered under and the drive.
    std::function<void(qint64 mbs, bool hold, const QString& key, const QUuid& driveID)> showSpeedNote;
    bool reduceMotion = false;
    // A seat-time bench ended with its drive still seated, not stopped, and
    // no run going: the learn walk of the papers on the drive's volume, with
    // the drive's name as its label.
    std::function<void(const QString& volume, const QString& label)> learnWalk;

    // Seats drive in slot (1-based) or refuses it with its words.
    void seatDestination(DestinationDrive drive, int slot);
    // Undo of CLEAR ALL: the kept drives come back as newly seated ones, under
    // a new identity and without their old verdict or test state, so a bench
    // of the cleared deck can never write into them, and each is checked again.
    void restoreDrives(const std::array<std::optional<DestinationDrive>, 3>& kept);
    void applyDriveVerdict(int index, const QUuid& driveID, const DriveVerdict& verdict);
    // The drive's identity as its seat's worker read it, and the volume
    // holding it then.
    void applySeatedIdentity(int index, const QUuid& driveID, const std::optional<DriveIdentity>& identity,
                             const std::optional<DriveCheck::SeatedVolume>& volume = std::nullopt);
    bool slotHoldsDrive(int index, const QUuid& driveID) const;

    // The lane's re-test: refused while the gate is held.
    void retestDriveSpeed(int copyNumber);
    // The lane's stop: by hand, for every measurement of that drive.
    void stopDriveSpeedTest(const QUuid& driveID);
    // Every measurement stops, none writes back.
    void stopAllSpeedTests();

    // Test All Speeds holds the speed gate across several measurements: it
    // takes the gate when it is free (false when it is not) and gives it back
    // at the end; testDriveSpeed measures one slot's drive under that gate
    // and calls done on the deck thread once the reading is written back
    // (at once when there is nothing to measure).
    bool takeGate();
    void giveGateBack();
    void testDriveSpeed(int copyNumber, std::function<void()> done);

    bool gateBusy() const { return gateBusy_; }
    const std::vector<ScanFlagPtr>& benchFlags() const { return benchFlags_; }
    // Speed tests that ran at the same time, at most (always 1 when the gate works).
    int mostAtOnce() const { return mostAtOnceShared_->load(); }
    int testsRun() const { return testsRun_; }

    // Words of the verdicts that have one.
    static QString verdictWord(const DriveVerdict& verdict);
    // "DRIVE:" and the volume's UUID, else the path it was chosen by.
    static QString speedKey(const DestinationDrive& drive);

private:
    // Which measurement a write test is: the seat-time bench holds the gate
    // and tells the drive's kind, a lane's re-test holds the gate, and a
    // drive of Test All Speeds measures under the gate the sequence holds.
    // Both on-demand tests keep the former reading after a stop by hand.
    enum class Road { seatBench, retest, allSpeeds };
    using GateWaiter = std::pair<ScanFlagPtr, std::function<void(bool took)>>;
    void waitForGate(const ScanFlagPtr& flag, std::function<void(bool took)> then);
    void serveGate();
    void releaseGate();
    void dropBenchFlag(const ScanFlagPtr& flag);
    void benchSeatedDrive(QString folder, QString cardFolder, int index, DestinationDrive drive, ScanFlagPtr flag);
    // done is told the result once it is written back.
    void measure(QString folder, int index, QUuid driveID, QString key, ScanFlagPtr flag, Road road,
                 std::function<void(std::optional<qint64> result)> done = {});
    void refuse(const QString& journalLine, const QString& notice);

    IntakeDeck deck_;
    MainQueue& main_;
    Background& background_;
    GlassNotices& notices_;
    Journal& journal_;
    Probes probes_;
    Limits limits_;
    bool gateBusy_ = false;
    std::deque<GateWaiter> gateWaiters_;
    std::vector<ScanFlagPtr> benchFlags_;
    std::shared_ptr<std::atomic<int>> measuring_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> mostAtOnceShared_ = std::make_shared<std::atomic<int>>(0);
    int testsRun_ = 0;
};

} // namespace tolvane::app
