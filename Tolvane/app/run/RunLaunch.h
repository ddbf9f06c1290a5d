#pragma once
#include "app/base/Ports.h"
#include "app/base/RunPorts.h"
#include "app/run/GoKnob.h"
#include "app/run/RoadHandoffs.h"
#include "app/run/RoadQuestions.h"
#include "app/run/RoadSignals.h"
#include "app/run/RunRoad.h"
#include "app/run/RunSession.h"
#include "app/seats/DeckSeats.h"
#include "copy/CopyEngine.h"
#include "copy/CopyJob.h"
#include "foundation/DriveCheck.h"
#include "foundation/HashKind.h"
#include "papers/ManifestWriter.h"
#include "planner/OffloadPlanner.h"
#include "records/RunLogger.h"
#include "report/SessionReport.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tolvane {
class RenamerModel;
class UserDefaults;
} // namespace tolvane

namespace tolvane::app {


// A run's planning and launch: the card walked and planned away from the
// deck, the folder bank's folders, the drives' room and file systems read
// before anything is copied, the live manifests written, the owed-paper
// record claimed, and the job handed to the run's event loop through the
// deck. Deck thread only; drive work runs on Background and comes back
// through MainQueue.
class RunLaunch {
public:
    // The room and file system of a drive, read away from the deck.
    struct DriveRoom {
        qint64 freeBytes = 0; // 0 when unknown
        std::optional<qint64> blockSize;
        QString filesystem;
    };
    using DriveFacts = std::map<QString, DriveRoom>; // by volume

    // How long the run about to launch should take, and the folder bank's
    // delivery on a drive: the questions the launch asks of the deck.
    using LaunchEstimate = ::tolvane::app::LaunchEstimate;
    using BankDelivery = ::tolvane::app::BankDelivery;

    struct EnginePillValues {
        QString hashWord;      // "xxHash64", "MD5", "SHA-256"
        bool cloneRun = false; // no renaming and no rewrapping
        bool live = false;     // a card is on the deck or a result is held
        bool operator==(const EnginePillValues&) const = default;
    };

    // The services the launch reaches.
    struct Ports {
        Clock& clock;
        Journal& journal;
        MainQueue& main;
        Background& background;
        VolumeFacts& volumes;
        RunHistory& history;
        UserDefaults& settings;
        // The deck's notice line, where a refusal or a moved letter is said.
        GlassNotices& notices;
    };
    // The deck's state the launch reads and moves, owned by the deck.
    struct Deck {
        GoKnob& go;
        RunSession& run;
        // The card, its switches and its key in the card history.
        const DeckSeats& seats;
        RunLogger& runLogger;
        RenamerModel& renamer;
        // The road's events (a run begins, a job launched), the questions
        // the launch asks the deck (its estimate, the bank's folders), and the
        // rewrap detour and the run's event loop it hands the job on to.
        RoadSignals& road;
        RoadQuestions& questions;
        LaunchHandoffs& handoffs;
    };
    RunLaunch(Ports ports, Deck deck, std::shared_ptr<CopyEngine> localEngine);
    ~RunLaunch();
    RunLaunch(const RunLaunch&) = delete;
    RunLaunch& operator=(const RunLaunch&) = delete;

    void startRun();
    // The letter GO would deliver the seated card under, worked out now by
    // the plan's own rule, on a worker, as GO's plan is: `entries` are the
    // card's files as a walk found them (none: a card not seated yet, which
    // a clip stands in for) and `sourceName` the name of its folder. The
    // naming's own letter when GO keeps it (names kept, a run taken up
    // again). `answer` comes on the deck thread, never once the launch is gone.
    void letterAhead(std::optional<std::vector<OffloadPlanner::SurveyEntry>> entries, const QString& sourceName,
                     std::function<void(const QString& letter)> answer);
    // A seat has read its drive: the letters asked while it was reading are
    // worked out now.
    void seatRead();
    static DriveFacts readDriveFacts(const VolumeFacts& volumes, const std::vector<EngineDestination>& destinations);
    bool jobLacksRoom(const CopyJob& job, const DriveFacts& facts) const;
    std::optional<QString> fat32Refusal(const CopyJob& job, const DriveFacts& facts);
    // `prepared`, when given, is this job with its lookups made by a worker.
    void launchJob(CopyJob job, std::shared_ptr<CopyEngine> engine,
                   std::shared_ptr<RunSession::PreparedJob> prepared = nullptr);
    // The hash the pills name: the chosen one ("verify.algorithm") while the
    // knob rests with no result held; otherwise the run's own job's.
    HashKind engineHashKind() const;
    EnginePillValues enginePills() const;
    // The run's live manifests as planned (its state set); written by the launch.
    std::vector<ManifestWriter::Plan> planLiveManifests(const CopyJob& job);

private:
    // STOP: a start still waiting on its drives' answers is called off.
    void callOffPlan() { planPressID_ = QUuid(); }
    struct PlanWalk;
    void notice(const QString& line);

    struct PlannedWalk;

    void planContinuation(std::shared_ptr<PlanWalk> walk);
    // The walk's answer may still be used: the same press, planning, for the
    // card on the deck.
    bool walkStillCurrent(const PlanWalk& walk) const;
    // The plan made away from the deck comes back to launch.
    void launchPlannedWalk(const std::shared_ptr<PlanWalk>& walk, PlannedWalk planned);
    // The deck's naming follows the letter the plan moved the card on to,
    // and the deck says so.
    void takeLetter(const QString& letter);
    // A stopped job taken up whole: the deck's naming takes the letter, day
    // and job its papers tell, and the journal says what changed.
    void takeUpStoppedNames(const ManifestWriter::Naming& names);
    // GO takes the run of this card up again and keeps the letter its
    // copies wear: the stopped job on a seated drive, a run the deck still
    // holds, or the last launch's card under the same letter.
    bool keepsLetter(const std::optional<StoppedJobSeen>& stopped) const;
    // Reads the drives' room on a worker, then refuses or launches.
    void launchWhenDrivesAllow(CopyJob job, bool checkFormat, std::function<void()> refused);
    // The bank's folders of a run, by drive.
    using BankPlan = std::vector<std::pair<QString, BankDelivery>>;
    // Asks the folder bank for its delivery on each of the run's drives.
    void planBankFolders(const std::vector<EngineDestination>& destinations);
    BankPlan bankFolders(const std::vector<EngineDestination>& destinations);
    // How a walked card is planned onto its drives.
    struct WalkedPlan {
        std::vector<EngineDestination> destinations;
        OffloadMode mode = OffloadMode::organize;
        ImageHandling handling = ImageHandling::separate;
        bool xmlBeside = false;
        QString sourceName;
        QStringList cloneFolders;
        BankPlan bank;
    };
    WalkedPlan walkedPlan(std::vector<EngineDestination> destinations, OffloadMode mode, QString sourceName,
                          QStringList cloneFolders);
    // A walked card's plan as GO makes it, on any thread: its files
    // organised or mirrored onto the drives, then moved into the bank's
    // folder on each.
    static CopyJob planWalked(const std::vector<OffloadPlanner::SurveyEntry>& entries, const RenamerModel& naming,
                              const WalkedPlan& how, const QString& suffix);
    // The job's copies and papers moved into the bank's folder on each drive.
    static CopyJob landInBank(CopyJob job, const BankPlan& bank);
    // The bank's folders of the run being planned, by drive.
    BankPlan bankPlan_;
    void launchPlanned(CopyJob job, const DriveFacts& facts, bool checkFormat, const std::function<void()>& refused);
    // Takes wait for UNWRAP and the job has a drive: its launch takes the
    // rewrap detour first.
    bool takesDetour(const CopyJob& job) const;
    // A new plan's live manifests start from no state; the maker plans them
    // from the deck's names as they are now, on any thread, since a big
    // card's plan takes a while.
    std::function<std::vector<ManifestWriter::Plan>(const CopyJob&)> restartLiveManifests();
    // The movies an earlier UNWRAP run made of the seated card's takes, as
    // its plan counts them among its own; the closure reads the card (a
    // folder's word is read off its files): call it away from the deck.
    std::function<OffloadPlanner::BesideFiles()> besideMovies() const;
    void takeLaunchVolumes(const std::vector<EngineDestination>& destinations);

    Ports s_;
    Deck d_;
    std::shared_ptr<CopyEngine> localEngine_;
    // The press whose plan is being made; a plan made for another is let go.
    QUuid planPressID_;
    // Lives as long as the launch; background work holds it weakly to find
    // out whether the launch is still there when its answer comes back.
    // The card the last launch went out for and the letter it wore: GO on it
    // again under that letter takes its run up rather than starting a card.
    bool takesUpLastLaunch() const;
    void noteLetterWorn();
    std::optional<QUuid> wornBy_;
    QString worn_;
    // Letters asked while a seat was still reading its drive.
    std::vector<std::function<void()>> lettersAwaitingSeat_;
    std::shared_ptr<RunLaunch*> alive_;
};

} // namespace tolvane::app
