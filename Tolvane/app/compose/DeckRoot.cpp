#include "app/compose/DeckRoot.h"
#include "foundation/SettingsKeys.h"

#include "app/base/QtRunPorts.h"

#include "app/shell/WindowConfigurator.h"
#include "app/compose/RootSnapshot.h"
#include "app/deck/DeckWords.h"
#include "app/deck/RunTimeEstimate.h"
#include "app/intake/DriveIntake.h"
#include "app/lanes/DestinationWatch.h"
#include "foundation/UserDefaults.h"

namespace tolvane::app {

namespace {

// Owed papers are filed by the same writers as a run's finish, in the
// settings in force when they are filed.
OwedPaperFiling::Ports owedFilingPorts(PrintedReport& printed, UserDefaults& settings, VolumeFacts& volumes,
                                       ClipCheck& check, RunHistory& history)
{
    OwedPaperFiling::Ports ports;
    // A drive is back when the volume holding its folder now is the one its
    // run recorded, told by the same facts that recorded it.
    ports.isBack = [&volumes](const OwedVolume& v) { return OwedPaperFiling::isBackAs(v, volumes.seatedVolume(v.path)); };
    // A drive that is not back where it was may be back elsewhere: the
    // system mounts a returning drive at another folder when its own is taken.
    ports.mountedWith = [&volumes](const QString& uuid) { return volumes.mountedWithUUID(uuid); };
    ports.writeReports = [&printed, &settings](const ReportData& data, const std::vector<SeatedDrive>& vols, bool enabled,
                                               bool safeCopy, const std::optional<ScreeningReport>& check,
                                               const std::map<QString, ReportPapers>& owedOn) {
        AfterRunFacts facts;
        facts.reportNo = data.reportNo;
        facts.vols = vols;
        facts.reportingOn = enabled;
        facts.safeCopy = safeCopy;
        facts.screening = check;
        facts.reportMode = reportModeFrom(SettingsKeys::word(settings, QStringLiteral("reportMode")));
        facts.signOff = SettingsKeys::flag(settings, QStringLiteral("signOffLine"));
        facts.thumbnailSize = thumbnailSizeFrom(SettingsKeys::word(settings, QStringLiteral("reportPiconMode")),
                                                SettingsKeys::flag(settings, QStringLiteral("reportPicons")));
        facts.tearSheetSize = tearSheetSizeFrom(SettingsKeys::word(settings, QStringLiteral("tearSheetMode")));
        facts.owedOn = owedOn;
        const PapersWritten written = printed.write(data, facts);
        PaperOutcome outcome;
        outcome.pdfs = qint64(written.pdfs.size());
        outcome.filedOn = written.filedOn;
        outcome.stillOwed = written.stillOwed;
        return outcome;
    };
    // An owed check is the quick one: the drive is back for its papers, and
    // a full decode of every clip would hold them for as long again.
    ports.runCheck = [&check](const std::vector<ReportFile>& files) {
        ClipCheckOrder order;
        order.files = files;
        order.deep = false;
        return check.run(order);
    };
    ports.recordFindings = [&history](const ScreeningReport& report, const QString& jobID) {
        history.recordClipCheck(report, jobID);
    };
    return ports;
}

} // namespace

DeckRoot::DeckRoot(Machine m, RenamerModel& renamer, std::shared_ptr<CopyEngine> engine,
                   WholeDriveAlert::Intake intake)
    : notices(m.clock, m.scheduler)
    , patrol(m.clock, m.main, m.background)
    , prove(m.clock, m.main, m.background)
    , scheduler_(m.scheduler)
    , readers_(patrol, prove)
    , ownRewrap_(m.rewrap ? nullptr : std::make_unique<EngineRewrapStaging>())
    , rewrap_(m.rewrap ? *m.rewrap : *ownRewrap_)
    , ownClipCheck_(m.clipCheck ? nullptr : std::make_unique<ScreeningClipCheck>(ScanwiseActivity::shared(), m.settings))
    , clipCheck_(m.clipCheck ? *m.clipCheck : *ownClipCheck_)
    , printed_(m.journal)
    , sessionReport_([&clock = m.clock] { return clock.now(); })
    , owedPapers_(m.owedFolder)
    , answers_(*this, renamer, m.settings, m.clock)
    , journal_(m.journal)
    , text_(m.journal, m.texting)
    , owedFiling(owedPapers_, owedFilingPorts(printed_, m.settings, m.volumes, clipCheck_, m.history), owedActivity_)
    , deck(RunServices{m.clock, m.scheduler, m.journal, m.main, m.background, notices, m.volumes, m.history,
                       m.notifier, m.settings, readers_, rewrap_, clipCheck_, printed_, sync_, text_, m.eject,
                       sessionReport_, owedPapers_, &owedFiling},
           renamer, std::move(engine))
    , clearAll(ClearAll::Services{m.clock, m.main, notices, m.journal, m.drives},
               ClearAll::Deck{deck.go, deck.run, deck.seats, view, renamer, deck.road}, &undo, undoTarget())
    , wholeDrive(deck.seats, deck.go, view, std::move(intake))
    , ownPiconPool_(m.piconBackground ? nullptr : std::make_unique<PoolBackground>())
    , picons(deck.seats, deck.run, deck.go, m.main, m.piconBackground ? *m.piconBackground : *ownPiconPool_, m.journal,
             m.piconTools ? *m.piconTools : PiconTools::standard())
{
    // A run begins: the undo steps of its set-up are taken away.
    deck.road.runBegan.connect([this] { undo.removeAll(undoTarget()); });
    deck.answerWith(&answers_);
}

std::optional<double> DeckRoot::Answers::cardReadSpeed()
{
    return root_.view.insertReadMBs;
}

// The estimate the knob's sweep and count-down start from: the card's size,
// the drives' measured speeds and what the card history learned.
LaunchEstimate DeckRoot::Answers::launchEstimate()
{
    deck::DeckSnapshot s = deck::snapshotOf(root_, renamer_, settings_, clock_.now());
    if (root_.completeSnapshot_)
        root_.completeSnapshot_(s);
    const deck::RunEstimate e = deck::runTimeEstimate(s, deck::ledgerSpeeds());
    return LaunchEstimate{e.copySeconds, e.verifySeconds, e.filingSeconds};
}

// The lanes' own words for a drive that has not got its room back: a press
// is refused with what the deck shows.
std::optional<QString> DeckRoot::Answers::resumeRoomRefusal()
{
    return deck::resumeRoomRefusal(deck::snapshotOf(root_, renamer_, settings_, clock_.now()));
}

DeckRoot::~DeckRoot() = default;

bool DeckRoot::driveRead(const lanes::DriveReading& reading)
{
    return lanes::driveRead(deck.seats.copies, reading);
}

bool DeckRoot::perform(AppCommand command)
{
    switch (command) {
    case AppCommand::go:
        deck.goPressed();
        return true;
    case AppCommand::stop:
        // STOP ends a prove pass first; its verdict stays owed.
        if (prove.isProving())
            prove.stop(false);
        else
            deck.stopRun();
        return true;
    case AppCommand::clear:
        deck.clearCard();
        return true;
    case AppCommand::autoAdvance:
        deck.toggleAuto();
        return true;
    case AppCommand::eject:
        deck.ejectCard();
        return true;
    case AppCommand::newSession:
        clearAll.newSession();
        return true;
    case AppCommand::chooseSource:
    case AppCommand::chooseDest1:
    case AppCommand::chooseDest2:
        if (deck.go.state() == GoState::running) {
            notices.post(QStringLiteral("✕ CAN'T ADD DRIVES DURING A RUN"), Tone::amber(), 4.0);
            return true;
        }
        return false;
    case AppCommand::clearDest1:
    case AppCommand::clearDest2:
    case AppCommand::clearDests:
        if (deck.go.state() == GoState::running) {
            notices.post(QStringLiteral("✕ CAN'T ADD DRIVES DURING A RUN"), Tone::amber(), 4.0);
            return true;
        }
        clearDestinations(command == AppCommand::clearDest1   ? std::vector<int>{0}
                          : command == AppCommand::clearDest2 ? std::vector<int>{1}
                                                              : std::vector<int>{0, 1, 2});
        return true;
    case AppCommand::openReports:
        if (const auto report = deck.run.reportURL.get(); report && revealer_)
            revealer_->reveal(*report);
        return true;
    case AppCommand::testSpeeds:
        if (deck.go.state() != GoState::running)
            testAllSpeeds();
        return true;
    case AppCommand::saveSession:
        if (deck.sessionLog.empty())
            notices.post(QStringLiteral("NO SESSION YET"), Tone::amber(), 1.5);
        else
            deck.fileSessionReport(1, true);
        return true;
    case AppCommand::generateDroplet:
        return true;
    }
    return false;
}

void DeckRoot::clearDestinations(const std::vector<int>& slotIndexes)
{
    for (int slot : slotIndexes) {
        auto& lane = deck.seats.copies[size_t(slot)];
        if (!lane)
            continue;
        // A drive being measured is let go first: no test writes into a
        // slot that no longer holds it.
        if (driveIntake)
            driveIntake->stopDriveSpeedTest(lane->id);
        lane.reset();
    }
    if (slotIndexes.size() > 1) {
        speedQueue_.clear();
        speedRound_.reset();
        if (driveIntake)
            driveIntake->stopAllSpeedTests();
    }
}

void DeckRoot::testAllSpeeds()
{
    // One write-speed test at a time behind the speed gate: each seated
    // drive is measured in slot order once the gate is free.
    if (!driveIntake || driveIntake->gateBusy() || !speedQueue_.empty())
        return;
    for (int slot = 0; slot < 3; ++slot) {
        if (deck.seats.copies[size_t(slot)])
            speedQueue_.push_back(slot + 1);
    }
    if (speedQueue_.empty())
        return;
    speedRound_ = scheduler_.every(250, [this] {
        if (!driveIntake || driveIntake->gateBusy())
            return;
        if (speedQueue_.empty() || deck.go.state() == GoState::running) {
            speedQueue_.clear();
            speedRound_.reset();
            return;
        }
        const int copy = speedQueue_.front();
        speedQueue_.erase(speedQueue_.begin());
        if (deck.seats.copies[size_t(copy - 1)])
            driveIntake->retestDriveSpeed(copy);
    });
}

void DeckRoot::syncDeckState(DeckState& state,
                             const std::function<std::optional<QString>(const QString&)>& volumeOf)
{
    state.setRunning(deck.go.state() == GoState::running);
    state.setHasCard(deck.seats.card.has_value());
    std::optional<std::pair<QUuid, std::optional<QString>>> now;
    if (deck.seats.card)
        now = std::make_pair(deck.seats.card->id, deck.seats.card->rootURL);
    if (now == syncedCard_)
        return;
    syncedCard_ = now;
    if (!deck.seats.card || !deck.seats.card->rootURL) {
        state.setCardVolume(QString());
        return;
    }
    // The root itself when its volume cannot be read.
    state.setCardVolume(volumeOf(*deck.seats.card->rootURL).value_or(*deck.seats.card->rootURL));
}

void DeckRoot::deckMeasured(double height)
{
    if (height > 0 && deckFitHeight() != height)
        deckFitHeight() = height;
}

void DeckRoot::clearKeyHeld()
{
    if (deck.go.state() == GoState::running) {
        notices.post(QStringLiteral("✕ CAN'T ADD DRIVES DURING A RUN"), Tone::amber(), 4.0);
        return;
    }
    if (clearAll.hasClearAllWork())
        clearAll.clearAll();
}

} // namespace tolvane::app
