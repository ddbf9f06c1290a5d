#pragma once
#include "app/base/Ports.h"
#include "app/run/DeckViewState.h"
#include "app/base/Observed.h"
#include "app/base/RunPorts.h"
#include "foundation/DestinationDrive.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>

// The deck's model of a prove pass: a delivered folder on one drive read
// back whole and proved against the papers of its deliveries. It keeps the
// drive being proved, its progress and time left, each lane's progress and
// changed files, and the verdict of the last pass, in the deck's words.
namespace tolvane::app {

// The report preferences the run start and the papers read, each read from
// the settings at every call; a value that is not a Boolean reads as absent.
bool signOffLinePreference(const UserDefaults& settings);   // "signOffLine", true
bool mhlManifestPreference(const UserDefaults& settings);   // "pref.mhlManifest", false
bool xmlBesideClipsPreference(const UserDefaults& settings); // "pref.xmlBesideClips", false

class ProveController {
public:
    struct Progress {
        qint64 done = 0;
        qint64 total = 0;
        qint64 bytesDone = 0;
        qint64 bytesTotal = 0;
        bool operator==(const Progress&) const = default;
    };
    enum class Tone { good, evidence, note };
    struct Verdict {
        QString text;
        Tone tone = Tone::note;
        bool operator==(const Verdict&) const = default;
    };
    struct LaneCount {
        qint64 done = 0;
        qint64 total = 0;
        bool operator==(const LaneCount&) const = default;
    };
    struct Limits {
        int maxDepth = 5;
        int maxDeliveries = 40;
    };

    ProveController(Clock& clock, MainQueue& main, Background& background);
    ProveController(Clock& clock, MainQueue& main, Background& background, Limits limits);
    ~ProveController();
    ProveController(const ProveController&) = delete;
    ProveController& operator=(const ProveController&) = delete;

    Observed<std::optional<QUuid>> runningDriveID;
    Observed<QString> driveName;
    Observed<std::optional<Progress>> progress;
    Observed<std::optional<QDateTime>> startedAt;
    Observed<std::map<QUuid, LaneCount>> laneProgress;
    Observed<std::optional<Verdict>> verdict;
    Observed<std::map<QUuid, qint64>> laneBad;
    Observed<double> assumedMBs{0.0};
    Observed<std::shared_ptr<ScanFlag>> token;
    Observed<std::shared_ptr<ScanFlag>> verdictOwed;
    Observed<std::optional<QString>> leftDrive;

    // Proves the delivered folder (a drive's folder holding papers) of the
    // drive; a pass already running is abandoned first. False when the
    // drive has no folder.
    bool start(const DestinationDrive& drive, const QString& folder);
    bool isProving() const { return runningDriveID.get().has_value(); }
    // Stops the pass. A pass stopped by STOP or by its drive leaving still
    // owes its verdict (it is given when the pass ends); one abandoned by GO
    // owes none.
    void stop(bool abandon);
    void clearVerdict();
    // The drive being proved left the deck: the pass stops, and the verdict
    // it still owes names the drive that left.
    void driveLeft();

    // "PROVING · 12 OF 340 · 1.2 TB · 4 MIN LEFT" while a pass runs.
    std::optional<QString> progressLine() const;
    std::optional<double> etaSeconds() const;
    static QString etaWords(double seconds);
    // The lane's word: proving, waiting, changed or proved; none without
    // an entry for the drive.
    std::optional<QString> laneWord(const std::optional<DestinationDrive>& drive) const;

private:
    struct Tally {
        qint64 read = 0;
        qint64 total = 0;
        qint64 changed = 0;
        bool stopped = false;
        bool sourceGone = false;
    };
    void ended(const QUuid& driveID, const std::shared_ptr<ScanFlag>& flag, const Tally& tally);
    static Verdict verdictOf(const QString& drive, const Tally& tally, const std::optional<QString>& left);

    Clock& clock_;
    MainQueue& main_;
    Background& background_;
    Limits limits_;
    std::shared_ptr<ProveController*> alive_;
};

} // namespace tolvane::app
