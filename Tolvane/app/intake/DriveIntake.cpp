#include "app/intake/DriveIntake.h"

#include "devices/DriveCheck.h"
#include "devices/DriveSpeedTest.h"
#include "foundation/DriveKind.h"
#include "foundation/PathText.h"
#include "recognition/CameraDetect.h"

#include <QStorageInfo>

#include <chrono>
#include <thread>

namespace tolvane::app {

namespace {
constexpr double kNoticeSeconds = 4.0;
}

DriveIntake::Probes DriveIntake::Probes::system()
{
    Probes p;
    p.volumeOf = [](const QString& path) {
        const QStorageInfo info(path);
        return info.isValid() && !info.rootPath().isEmpty() ? info.rootPath() : path;
    };
    p.isCameraCard = [](const QString& volume) { return CameraDetect::isCameraCard(volume); };
    p.identityOf = [](const QString& folder) { return DriveIdentity::ofFolder(folder); };
    p.seatedVolume = [](const QString& folder) { return DriveCheck::seatedVolume(folder); };
    p.writeSpeed = [](const QString& folder, qint64 minimumBytes, qint64 largestBytes, double seconds,
                      const std::function<void(qint64)>& progress, const std::function<bool()>& keepGoing) {
        return DriveSpeedTest::run(folder, minimumBytes, largestBytes, seconds, progress, keepGoing);
    };
    p.volumeFacts = [](const QString& folder) { return VolumeFactsReader::system().facts(folder); };
    return p;
}

DriveIntake::DriveIntake(IntakeDeck deck, MainQueue& main, Background& background, GlassNotices& notices,
                         Journal& journal)
    : DriveIntake(deck, main, background, notices, journal, Probes::system(), Limits())
{
}

DriveIntake::DriveIntake(IntakeDeck deck, MainQueue& main, Background& background, GlassNotices& notices,
                         Journal& journal, Probes probes, Limits limits)
    : deck_(deck), main_(main), background_(background), notices_(notices), journal_(journal),
      probes_(std::move(probes)), limits_(limits)
{
    const Probes machine = Probes::system();
    if (!probes_.identityOf)
        probes_.identityOf = machine.identityOf;
    if (!probes_.seatedVolume)
        probes_.seatedVolume = machine.seatedVolume;
    if (!probes_.writeSpeed)
        probes_.writeSpeed = machine.writeSpeed;
    if (!probes_.volumeFacts)
        probes_.volumeFacts = machine.volumeFacts;
}

QString DriveIntake::verdictWord(const DriveVerdict& verdict)
{
    return verdict.faultWord();
}

void DriveIntake::refuse(const QString& journalLine, const QString& notice)
{
    journal_.line(journalLine);
    notices_.post(notice, Tone::amber(), kNoticeSeconds);
}

void DriveIntake::seatDestination(DestinationDrive drive, int slot)
{
    drive.seatedPath.reset();
    if (drive.volumeURL) {
        const QString chosenURL = *drive.volumeURL;
        const QString destVolume = PathText::standardized(probes_.volumeOf(chosenURL));
        std::optional<QString> sourceVolume;
        if (deck_.seats.card && deck_.seats.card->rootURL)
            sourceVolume = PathText::standardized(probes_.volumeOf(*deck_.seats.card->rootURL));
        // Links resolved first: a folder reached through a link into the
        // source is the source.
        const QString chosen = PathText::resolvingSymlinks(chosenURL);
        const QStringList roots = deck_.seats.card ? deck_.seats.card->sourceRoots() : QStringList();
        for (const QString& root : roots) {
            const QString inside = root.endsWith(u'/') ? root : root + u'/';
            if (chosen == root || chosen.startsWith(inside)) {
                refuse(QStringLiteral("DEST refused · inside the source folder · ") + PathText::lastComponent(chosenURL),
                       QStringLiteral("THAT FOLDER IS INSIDE THE SOURCE — PICK ANOTHER"));
                return;
            }
        }
        const bool sameAsCard = deck_.seats.card && deck_.seats.card->isCameraMedia && sourceVolume && *sourceVolume == destVolume;
        if (sameAsCard || (probes_.isCameraCard && probes_.isCameraCard(destVolume))) {
            refuse(QStringLiteral("DEST refused · camera card · ") + PathText::lastComponent(destVolume),
                   QStringLiteral("THAT'S A CAMERA CARD — DROP IT ON SOURCE"));
            return;
        }
        drive.seatedPath = chosen;
    }
    drive.speedTesting = drive.volumeURL.has_value();
    // Whatever identity came with the drive belongs to an earlier seating;
    // this seat's worker reads the drive as it is now.
    drive.seatedAs.reset();
    drive.seatedOn.reset();
    drive.seatReading = drive.volumeURL.has_value();
    const int index = slot - 1;
    if (index < 0 || index >= int(deck_.seats.copies.size()))
        return;
    deck_.seats.copies[size_t(index)] = drive;
    if (deck_.seats.card && deck_.go.state() == GoState::rest && refreshDeck)
        refreshDeck();
    if (!drive.volumeURL)
        return;
    auto flag = ScanFlag::make(drive.id);
    benchFlags_.push_back(flag);
    const QString cardFolder = cardFolderName ? cardFolderName() : QString();
    benchSeatedDrive(*drive.volumeURL, cardFolder, index, drive, flag);
}

void DriveIntake::restoreDrives(const std::array<std::optional<DestinationDrive>, 3>& kept)
{
    for (size_t i = 0; i < kept.size(); ++i) {
        if (!kept[i])
            continue;
        DestinationDrive drive = *kept[i];
        drive.id = QUuid::createUuid();
        drive.verdict.reset();
        drive.seatedAs.reset();
        drive.seatedOn.reset();
        drive.speedTesting = false;
        seatDestination(std::move(drive), int(i) + 1);
    }
}

bool DriveIntake::slotHoldsDrive(int index, const QUuid& driveID) const
{
    return index >= 0 && index < int(deck_.seats.copies.size()) && deck_.seats.copies[size_t(index)]
        && deck_.seats.copies[size_t(index)]->id == driveID;
}

void DriveIntake::applyDriveVerdict(int index, const QUuid& driveID, const DriveVerdict& verdict)
{
    if (!slotHoldsDrive(index, driveID))
        return;
    deck_.seats.copies[size_t(index)].edit([&](DestinationDrive& drive) { drive.verdict = verdict; });
    const QString word = verdictWord(verdict);
    if (!word.isEmpty())
        notices_.post(QStringLiteral("✕ ") + word, Tone::amber(), kNoticeSeconds);
}

void DriveIntake::applySeatedIdentity(int index, const QUuid& driveID, const std::optional<DriveIdentity>& identity,
                                      const std::optional<DriveCheck::SeatedVolume>& volume)
{
    if (!slotHoldsDrive(index, driveID))
        return;
    deck_.seats.copies[size_t(index)].edit([&](DestinationDrive& drive) {
        drive.seatedAs = identity;
        drive.seatedOn = volume;
    });
    // A GO pressed before this reading waits for it by observing the seats.
    deck_.seats.laneRead(size_t(index));
}

void DriveIntake::benchSeatedDrive(QString folder, QString cardFolder, int index, DestinationDrive drive,
                                   ScanFlagPtr flag)
{
    const double pause = reduceMotion ? 0.0 : limits_.pauseSeconds;
    auto identityOf = probes_.identityOf;
    auto seatedVolume = probes_.seatedVolume;
    auto volumeFacts = probes_.volumeFacts;
    background_.start([this, folder, cardFolder, index, id = drive.id, key = speedKey(drive), flag, pause, identityOf,
                       seatedVolume, volumeFacts] {
        // First of all, while the drive is the one the user just chose: the
        // drive check below can take a while on a slow drive. The volume
        // holding it is read right after: a drive that left in between no
        // longer shows this identity, and GO refuses to start on it.
        const std::optional<DriveIdentity> identity = identityOf(folder);
        const std::optional<DriveCheck::SeatedVolume> volume =
            identity && seatedVolume ? seatedVolume(folder) : std::nullopt;
        main_.post([this, index, id, identity, volume] { applySeatedIdentity(index, id, identity, volume); });
        // What the volume reports of its disk: with the speed the drive
        // shows, it tells what the drive is, which the run reads in order
        // and plans its verification by. A drive whose device did not answer
        // its look is told so on its lane, and nothing more is asked of it: a
        // test write and a speed test would only wait on it too.
        const std::optional<tolvane::VolumeFacts> facts = volumeFacts(folder);
        if (facts && facts->notAnswering) {
            main_.post([this, index, id, flag] {
                applyDriveVerdict(index, id, DriveVerdict::notAnswering());
                dropBenchFlag(flag);
                if (slotHoldsDrive(index, id))
                    deck_.seats.copies[size_t(index)].edit([](DestinationDrive& drive) { drive.speedTesting = false; });
            });
            return;
        }
        const DriveVerdict verdict =
            DriveCheck::check(folder, cardFolder.isEmpty() ? std::nullopt : std::optional<QString>(cardFolder));
        main_.post([this, index, id, verdict] { applyDriveVerdict(index, id, verdict); });
        // The verdict stays up a moment before the speedometer wakes.
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(pause);
        while (std::chrono::steady_clock::now() < until && !flag->cancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        main_.post([this, folder, index, id, key, flag, facts] {
            const auto tellKind = [this, index, id, facts](qint64 measuredMBs) {
                if (slotHoldsDrive(index, id))
                    deck_.seats.copies[size_t(index)].edit([&](DestinationDrive& drive) {
                        drive.kind = DriveKinds::decide(facts, double(measuredMBs));
                    });
            };
            waitForGate(flag, [this, folder, index, id, key, flag, tellKind](bool took) {
                if (took) {
                    measure(folder, index, id, key, flag, Road::seatBench,
                            [this, folder, index, id, flag, tellKind](std::optional<qint64> result) {
                                tellKind(result.value_or(0));
                                if (!slotHoldsDrive(index, id) || flag->cancelled()
                                    || deck_.go.state() == GoState::running || !learnWalk)
                                    return;
                                QString volume = probes_.volumeOf ? probes_.volumeOf(folder) : QString();
                                if (volume.isEmpty())
                                    volume = folder;
                                learnWalk(volume, deck_.seats.copies[size_t(index)]->name);
                            });
                    return;
                }
                // Gave up waiting: no measurement, and the gate it never
                // took is left to the one holding it.
                dropBenchFlag(flag);
                if (slotHoldsDrive(index, id)) {
                    deck_.seats.copies[size_t(index)].edit([](DestinationDrive& drive) {
                        drive.writeSpeedMBs = 0;
                        drive.speedTesting = false;
                    });
                }
                tellKind(0);
            });
        });
    });
}

void DriveIntake::measure(QString folder, int index, QUuid driveID, QString key, ScanFlagPtr flag, Road road,
                          std::function<void(std::optional<qint64>)> done)
{
    const std::optional<qint64> before =
        slotHoldsDrive(index, driveID) ? std::optional<qint64>(deck_.seats.copies[size_t(index)]->writeSpeedMBs) : std::nullopt;
    // The speedometer wakes for this drive at once, giving way to a reading
    // still held from an earlier test.
    if (!flag->cancelled() && showSpeedNote)
        showSpeedNote(1, false, key, driveID);
    auto measuring = measuring_;
    auto most = mostAtOnceShared_;
    ++testsRun_;
    background_.start([this, folder, index, driveID, key, flag, road, before, measuring, most, done = std::move(done)] {
        const int now = ++*measuring;
        int seen = most->load();
        while (now > seen && !most->compare_exchange_weak(seen, now)) {
        }
        // Each reading of the running test reaches the speedometer, and the
        // lane under test with it, unless the test was stopped meanwhile.
        const auto reading = [this, flag, key, driveID](qint64 mbs) {
            main_.post([this, flag, key, driveID, mbs] {
                if (!flag->cancelled() && showSpeedNote)
                    showSpeedNote(mbs, false, key, driveID);
            });
        };
        const auto result = probes_.writeSpeed(folder, limits_.minimumBytes, limits_.largestBytes, limits_.seconds,
                                               reading, [flag] { return !flag->cancelled(); });
        --*measuring;
        main_.post([this, index, driveID, key, flag, road, before, result, done] {
            const bool seated = slotHoldsDrive(index, driveID);
            if (seated) {
                deck_.seats.copies[size_t(index)].edit([&](DestinationDrive& drive) {
                    if (result)
                        drive.writeSpeedMBs = *result;
                    else
                        drive.writeSpeedMBs = road != Road::seatBench && flag->byHand() && before ? *before : 0;
                    drive.speedTesting = false;
                });
            }
            // A bench's reading belongs to the drive it measured; an
            // on-demand test's is shown even when its drive has left.
            if (result && *result >= 1 && !flag->cancelled() && (seated || road != Road::seatBench) && showSpeedNote)
                showSpeedNote(*result, true, key, driveID);
            dropBenchFlag(flag);
            if (done)
                done(result);
            // Last: a waiting bench takes the gate in this same step.
            if (road != Road::allSpeeds)
                releaseGate();
        });
    });
}

QString DriveIntake::speedKey(const DestinationDrive& drive)
{
    return QStringLiteral("DRIVE:") + drive.volumeUUID.value_or(drive.volumeURL.value_or(drive.path));
}

void DriveIntake::waitForGate(const ScanFlagPtr& flag, std::function<void(bool took)> then)
{
    gateWaiters_.emplace_back(flag, std::move(then));
    serveGate();
}

// Waiters whose flag was cancelled leave without the gate; the first live
// waiter takes it in the same deck step in which it is found free.
void DriveIntake::serveGate()
{
    while (!gateWaiters_.empty()) {
        auto it = std::find_if(gateWaiters_.begin(), gateWaiters_.end(),
                               [](const GateWaiter& w) { return w.first->cancelled(); });
        if (it != gateWaiters_.end()) {
            auto then = std::move(it->second);
            gateWaiters_.erase(it);
            then(false);
            continue;
        }
        if (gateBusy_)
            return;
        auto then = std::move(gateWaiters_.front().second);
        gateWaiters_.pop_front();
        gateBusy_ = true;
        then(true);
    }
}

void DriveIntake::releaseGate()
{
    gateBusy_ = false;
    serveGate();
}

void DriveIntake::dropBenchFlag(const ScanFlagPtr& flag)
{
    std::erase(benchFlags_, flag);
}

void DriveIntake::retestDriveSpeed(int copyNumber)
{
    if (gateBusy_) {
        journal_.line(QStringLiteral("SPEED retest refused · another test running"));
        notices_.post(QStringLiteral("SPEED TEST ALREADY RUNNING"), Tone::amber(), 1.5);
        return;
    }
    if (deck_.go.state() == GoState::running)
        return;
    const int index = copyNumber - 1;
    if (index < 0 || index >= int(deck_.seats.copies.size()) || !deck_.seats.copies[size_t(index)])
        return;
    SeatedLane& lane = deck_.seats.copies[size_t(index)];
    // A drive with no volume has nothing to test and is left as it was.
    lane.edit([](DestinationDrive& drive) { drive.speedTesting = drive.volumeURL.has_value(); });
    if (!lane->volumeURL)
        return;
    const DestinationDrive& drive = *lane;
    gateBusy_ = true;
    auto flag = ScanFlag::make(drive.id);
    benchFlags_.push_back(flag);
    measure(*drive.volumeURL, index, drive.id, speedKey(drive), flag, Road::retest);
}

bool DriveIntake::takeGate()
{
    if (gateBusy_)
        return false;
    gateBusy_ = true;
    return true;
}

void DriveIntake::giveGateBack()
{
    releaseGate();
}

void DriveIntake::testDriveSpeed(int copyNumber, std::function<void()> done)
{
    const int index = copyNumber - 1;
    if (deck_.go.state() == GoState::running || index < 0 || index >= int(deck_.seats.copies.size())
        || !deck_.seats.copies[size_t(index)] || !deck_.seats.copies[size_t(index)]->volumeURL) {
        if (done)
            done();
        return;
    }
    SeatedLane& lane = deck_.seats.copies[size_t(index)];
    lane.edit([](DestinationDrive& drive) { drive.speedTesting = true; });
    const DestinationDrive& drive = *lane;
    auto flag = ScanFlag::make(drive.id);
    benchFlags_.push_back(flag);
    measure(*drive.volumeURL, index, drive.id, speedKey(drive), flag, Road::allSpeeds,
            [done = std::move(done)](std::optional<qint64>) {
                if (done)
                    done();
            });
}

void DriveIntake::stopDriveSpeedTest(const QUuid& driveID)
{
    for (const auto& flag : benchFlags_) {
        if (flag->driveID() == driveID) {
            flag->markByHand();
            flag->cancel();
        }
    }
    serveGate();
}

void DriveIntake::stopAllSpeedTests()
{
    for (const auto& flag : benchFlags_)
        flag->cancel();
    benchFlags_.clear();
    serveGate();
}

} // namespace tolvane::app
