#include "app/run/RootView.h"

#include "app/words/FolderBankWords.h"

#include "app/renamer/JobRecents.h"
#include "foundation/SettingsKeys.h"
#include "recognition/CardProfile.h"
#include "app/rewrap/RewrapResume.h"
#include "app/rewrap/RewrapSession.h"
#include "app/rewrap/RewrittenJob.h"

#include "history/Ledger.h"
#include "sync/MemoraDeviceProbe.h"

#include "app/run/AfterRunCheck.h"
#include "app/run/DeckRules.h"
#include "app/run/FinishPapers.h"
#include "app/run/RunPump.h"
#include "app/words/RunPhrases.h"
#include "app/run/RunRecords.h"
#include "clipcheck/ScreeningFacts.h"
#include "clipcheck/TreeVerify.h"
#include "copy/LocalCopyEngine.h"
#include "foundation/FileRole.h"
#include "foundation/HashKind.h"
#include "foundation/PathText.h"
#include "foundation/UserDefaults.h"
#include "naming/RenamerModel.h"
#include "history/MacIdentity.h"
#include "papers/DeliveryReturn.h"
#include "papers/MHLRun.h"
#include "papers/ManifestPlans.h"
#include "papers/Receipt.h"
#include "papers/ReportHeader.h"
#include "papers/RunVerdictWords.h"
#include "records/ResumeFromPapers.h"
#include "records/RunVerdicts.h"
#include "recognition/CaptureTime.h"
#include "proofs/OwedPaperFiling.h"
#include "proofs/PendingPaper.h"
#include "report/ReportSeal.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace tolvane::app {

namespace {

QString resolvedPath(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// a equals b, or lies inside it, whole components compared.
bool within(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    const QString prefix = b == u"/" ? b : b + u'/';
    return a.startsWith(prefix);
}

QString driveKindWord(DriveKind kind)
{
    switch (kind) {
    case DriveKind::ssd: return QStringLiteral("SSD");
    case DriveKind::hdd: return QStringLiteral("HDD");
    case DriveKind::sd: return QStringLiteral("SD CARD");
    case DriveKind::network: return QStringLiteral("NETWORK");
    case DriveKind::generic: return QStringLiteral("DRIVE");
    }
    return QStringLiteral("DRIVE");
}

} // namespace

struct RootView::PlanWalk {
    QUuid pressID;
    QUuid cardID;
    QString root;
    bool clone = false;
    // RENAME is off: the files keep the card's names and layout, whether or
    // not UNWRAP makes movies of its takes. Such a plan mirrors the card and
    // takes a folder only when that folder holds nothing but its own files.
    bool keepsNames = false;
    // The movies an earlier run of this card made of its takes, which belong
    // in its folder beside their first parts.
    OffloadPlanner::BesideFiles beside;
    bool includeImages = true;
    std::vector<EngineDestination> destinations;
    OffloadPlanner::Survey survey;
    QStringList cloneFolders;
    // Read with the walk, away from the deck: the folders as the drives
    // resolve them, and each drive's room and file system.
    QString resolvedRoot;
    std::vector<QString> resolvedDestinations; // by destination, "" without a volume
    RootView::DriveFacts driveFacts;
};

// What the planning worker hands back to the deck.
struct RootView::PlannedWalk {
    CopyJob job;
    QString suffix;
    bool resumed = false; // the stopped job's papers took over the plan
    QStringList journalLines;
};

RootView::RootView(RunServices services, RenamerModel& renamer, std::shared_ptr<CopyEngine> localEngine,
                   RunLogger::Ports loggerPorts)
    : run(services.clock, services.background),
      s_(services),
      renamer_(renamer),
      localEngine_(std::move(localEngine)),
      runLogger_(std::move(loggerPorts)),
      alive_(std::make_shared<RootView*>(this))
{
    // The knob's remaining-time estimate runs on the deck's clock.
    go.setClock(&s_.clock);
    // A press waiting for a seat still reading its drive goes on once a
    // lane's seat has read it.
    seats.observeLaneReads([this] { seatRead(); });
    chain_ = std::make_unique<AutoChain>(
        AutoChainDeck{go, run, card, copiedCardIDs, awaitingReportBanner, autoChain, autoStartPending, autoLastCard,
                      runInChain, awaitingSessionEntry, sessionPending, ejectRetrying, sessionLog},
        AutoChainServices{s_.settings, s_.journal, s_.scheduler, s_.main, s_.background, s_.volumes, s_.eject,
                          s_.sessionReport, renamer_},
        AutoChainHands{
            .pressGo = [this] { goPressed(); },
            .seatedCopies = [this] { return seatedCopies(); },
            .notice = [this](const QString& line) { notice(line); },
            .clearDeck = [this](bool settle, bool forNextCard) { clearDeck(settle, forNextCard); },
        });
    pump_ = std::make_unique<RunPump>(
        RunPump::Ports{s_.clock, s_.scheduler, s_.journal, s_.main, s_.background, s_.notices, s_.volumes,
                       s_.history},
        RunPump::Deck{go, run, card, runLogger_, runCopyFrac, rewrapProgressFloor, copyPhaseEndedAt, stopCause,
                      unknownSentryPending, sentryUnfinished, runGeneration_},
        RunPump::Hands{
            .finished = [this](JobResult result) { handleFinished(std::move(result)); },
            .recordStopped = [this](const CopyJob& job) { finish_->recordStoppedRun(job); },
            .clearRewrapSession = [this] { clearRewrapSession(); },
            .releaseOwedPapers = [this] { releaseOwedPapers(liveOwedID_); },
            .stopped =
                [this] {
                    if (runStopped)
                        runStopped();
                },
            .seatedCopies = [this] { return seatedCopies(); },
        });
    finish_ = std::make_unique<RunFinish>(
        RunFinish::Ports{s_.clock, s_.journal, s_.main, s_.background, s_.volumes, s_.history, s_.notifier,
                         s_.settings, s_.clipCheck, s_.printedReport, s_.owedPapers},
        RunFinish::Deck{go, run, card, copies, cardKindWord, copyPhaseEndedAt, unwrapOn, renamer_, runLogger_,
                        liveOwedID_, launchVolumes_, launchRead_},
        RunFinish::Hands{
            .claimOwedPapers = [this] { claimOwedPapers(); },
            .releaseOwedPapers = [this](const QUuid& id) { releaseOwedPapers(id); },
            .seatedCopies = [this] { return seatedCopies(); },
            // Drive work never runs on the deck's thread: the close-off of the
            // live manifests, the hash lists and the receipts go to a worker,
            // which posts what it wrote back to the deck.
            .filePapers =
                [this](FinishPapersInput input) {
                    s_.background.start(
                        [input = std::move(input)]() mutable { FinishPapers::file(std::move(input)); });
                },
            .papersFiled =
                [this](const QUuid& token, PapersFiled filed) {
                    papersOwedTo(token, filed.owedTo);
                    // The record is left as it must stay: what is still owed is
                    // the filing's to take up when its drives are back. A check
                    // still to come keeps it until the check has ended.
                    if (!filed.checkFollows)
                        releaseOwedPapers(filed.owedPaperID);
                    papersFiled(token, filed.receipts, filed.firstPaper, filed.mhls, std::move(filed.line),
                                filed.sessionRun);
                },
            .checkEnded =
                [this](const QUuid& id, bool papersStillOwed) {
                    releaseOwedPapers(id);
                    if (papersStillOwed && owedPapersFreed)
                        owedPapersFreed();
                },
        });
    rewrapDetour_ = std::make_unique<RewrapDetour>(
        RewrapDetour::Services{s_.clock, s_.journal, s_.main, s_.background, s_.volumes, s_.history, s_.rewrap},
        RewrapDetour::Deck{go, run, card, pendingRewrap, rewrapActive, rewrapProgressFloor},
        RewrapDetour::Hands{
            [this](const QString& line) { postNotice(line); },
            [this] {
                if (runBegins)
                    runBegins();
            },
            [this] { return cardReadSpeed ? cardReadSpeed() : std::nullopt; },
            [this](const CopyJob& job, const std::vector<EngineFileResult>& results) {
                finish_->recordStoppedRun(job, results);
            },
            [this](const CopyJob& job) { return planLiveManifests(job); },
        },
        localEngine_);
}

RootView::~RootView()
{
    alive_.reset();
    pump_->close();
}

bool RootView::runTaskLive() const
{
    return pump_->live();
}

void RootView::notice(const QString& line)
{
    s_.notices.post(line, Tone::amber(), RunPhrases::noticeSeconds);
}

// ---- GO ----------------------------------------------------------------------

bool RootView::startsFresh() const
{
    return seats.startsFresh(bool(run.result.get()), run.job().has_value(), run.jobCardID.get());
}

void RootView::refreshSeatedFreeSpace()
{
    seats.refreshSeatedFreeSpace(s_.volumes, s_.main, s_.background);
}

void RootView::goPressed()
{
    s_.readers.cancelLearnWalk();
    s_.readers.cancelPatrol();
    s_.readers.abandonProve();

    if (go.state() == GoState::running)
        return;
    if (go.state() == GoState::done) {
        notice(QStringLiteral("✓ ALREADY VERIFIED"));
        return;
    }
    // Every copy with a folder counts here; one whose seat has not read its
    // drive yet is refused below, with the others' verdicts.
    const size_t destinations = size_t(std::count_if(copies.begin(), copies.end(), [](const auto& drive) {
        return drive && drive->volumeURL;
    }));
    if (!hasSource()) {
        notice(destinations == 0 ? QStringLiteral("DROP A CARD AND A DRIVE") : QStringLiteral("DROP A CARD FIRST"));
        return;
    }
    if (destinations == 0) {
        notice(QStringLiteral("ADD A DESTINATION DRIVE"));
        return;
    }
    // Each drive's folder is resolved through its links on a worker: a hung
    // drive must never hold the deck. The answer counts only for this press
    // and these very drives.
    std::vector<QString> seated;
    for (const DestinationDrive& drive : seatedCopies()) {
        if (drive.volumeURL)
            seated.push_back(*drive.volumeURL);
    }
    const QUuid press = QUuid::createUuid();
    goPressID = press;
    std::weak_ptr<RootView*> weak = alive_;
    MainQueue* main = &s_.main;
    const VolumeFacts* volumes = &s_.volumes;
    s_.background.start([weak, main, press, seated, volumes] {
        QStringList folders;
        std::vector<std::optional<DriveIdentity>> found;
        for (const QString& volume : seated) {
            folders.append(resolvedPath(volume));
            found.push_back(volumes->folderIdentity(volume));
        }
        main->post([weak, press, seated, folders, found] {
            if (const auto view = weak.lock())
                (*view)->goFoldersResolved(press, seated, folders, found);
        });
    });
}

void RootView::goFoldersResolved(const QUuid& press, const std::vector<QString>& seated, const QStringList& folders,
                                 const std::vector<std::optional<DriveIdentity>>& found)
{
    if (press != goPressID || go.state() == GoState::running || go.state() == GoState::done)
        return;
    // A drive seated a moment ago may not have been read by its seat yet;
    // refusing it as missing would call a drive that is there gone.
    const bool seatStillReading = std::any_of(copies.begin(), copies.end(), [](const auto& drive) {
        return drive && drive->volumeURL && drive->seatReading;
    });
    if (seatStillReading) {
        goAwaitingSeat = [this, press, seated, folders, found] { goFoldersResolved(press, seated, folders, found); };
        return;
    }
    goAwaitingSeat = nullptr;
    goPressID = QUuid();
    std::vector<QString> now;
    for (const DestinationDrive& drive : seatedCopies()) {
        if (drive.volumeURL)
            now.push_back(*drive.volumeURL);
    }
    // The drives changed while their folders were read: this press is
    // over, and the next one reads the drives as they are.
    if (now != seated || !hasSource() || seated.empty())
        return;
    // One folder reached twice, or one copy's folder inside another's: the
    // copies would not stand apart, and each would hold the other's papers.
    const auto inside = [](const QString& folder, const QString& outer) {
        return folder.startsWith(outer.endsWith(u'/') ? outer : outer + u'/');
    };
    bool shared = QSet<QString>(folders.begin(), folders.end()).size() < folders.size();
    for (const QString& a : folders)
        for (const QString& b : folders)
            shared = shared || inside(a, b);
    if (shared) {
        notice(QStringLiteral("EACH COPY NEEDS ITS OWN FOLDER"));
        return;
    }
    size_t looked = 0; // the copies with a folder, as `seated` and `found` hold them
    for (auto& drive : copies) {
        if (!drive)
            continue;
        if (drive->volumeURL) {
            // A drive pulled since it was seated: its folder is gone, or is
            // what its mount point left on the disk beneath. A copy whose
            // seat never read its drive cannot be told from that either.
            const auto& there = found[looked++];
            const bool gone = drive->seatedAs && (!there || *there != *drive->seatedAs);
            if (gone)
                drive->verdict = DriveVerdict::missing();
            if (gone || !drive->seatedAs) {
                notice(QStringLiteral("✕ ") + RunPhrases::refusalWord(DriveVerdict::Case::missing));
                return;
            }
        }
        if (!drive->verdict)
            continue;
        const QString word = RunPhrases::refusalWord(drive->verdict->kase);
        if (!word.isEmpty()) {
            notice(QStringLiteral("✕ ") + word);
            return;
        }
    }
    refreshSeatedFreeSpace();
    if (startsFresh()) {
        if (const auto roomless = roomlessDestination()) {
            notice(RunPhrases::notEnoughRoom(roomless->name));
            return;
        }
    }
    startRun();
}

void RootView::seatRead()
{
    if (!goAwaitingSeat)
        return;
    // The press goes on only if it is still the last one: goFoldersResolved
    // checks that, and that the same drives are seated.
    const auto press = std::move(goAwaitingSeat);
    goAwaitingSeat = nullptr;
    press();
}

// ---- run start -----------------------------------------------------------------

QString RootView::runCardName() const
{
    return card ? card->name : renamer_.alpha() + QStringLiteral("001");
}

bool RootView::jobNamesOn() const
{
    // A copy that keeps the card's names still lands in a folder named by
    // the naming sentence when the sentence makes one: the papers then name
    // the job as its folder does.
    return renamer_.renameOn() || unwrapOn || !renamer_.schemeFolderName({}).isEmpty();
}

QString RootView::jobClient() const
{
    return jobNamesOn() ? renamer_.client() : QString();
}

QString RootView::jobProject() const
{
    return jobNamesOn() ? renamer_.project() : QString();
}

RootView::DriveFacts RootView::readDriveFacts(const VolumeFacts& volumes,
                                              const std::vector<EngineDestination>& destinations)
{
    DriveFacts facts;
    for (const EngineDestination& d : destinations) {
        if (!d.volumeURL || facts.count(*d.volumeURL))
            continue;
        DriveRoom room;
        room.freeBytes = volumes.freeBytes(*d.volumeURL);
        room.blockSize = volumes.blockSize(*d.volumeURL);
        room.filesystem = volumes.filesystemName(*d.volumeURL);
        facts.emplace(*d.volumeURL, room);
    }
    return facts;
}

void RootView::launchWhenDrivesAllow(CopyJob job, bool checkFormat, std::function<void()> refused)
{
    // The room and file system of each drive are read by a worker: a hung
    // drive holds that worker, never the deck. The answer counts only for
    // the press that asked.
    const QUuid press = planPressID;
    std::weak_ptr<RootView*> weak = alive_;
    MainQueue* main = &s_.main;
    VolumeFacts* volumes = &s_.volumes;
    auto shared = std::make_shared<CopyJob>(std::move(job));
    s_.background.start([weak, main, volumes, shared, press, checkFormat, refused] {
        DriveFacts facts = readDriveFacts(*volumes, shared->destinations);
        main->post([weak, shared, press, checkFormat, refused, facts] {
            const auto view = weak.lock();
            if (!view || press.isNull() || (*view)->planPressID != press || (*view)->go.state() == GoState::running)
                return;
            (*view)->launchPlanned(std::move(*shared), facts, checkFormat, refused);
        });
    });
}

void RootView::planBankFolders(const std::vector<EngineDestination>& destinations)
{
    bankPlan_.clear();
    if (!bankDelivery)
        return;
    for (const EngineDestination& d : destinations) {
        if (!d.volumeURL)
            continue;
        if (auto delivery = bankDelivery(*d.volumeURL))
            bankPlan_.emplace_back(*d.volumeURL, std::move(*delivery));
    }
}

CopyJob RootView::landInBank(CopyJob job, const BankPlan& bankPlan)
{
    const auto moved = [](const QString& path, const QString& drive, const BankDelivery& bank) {
        const QString top = drive.endsWith(u'/') ? drive : drive + u'/';
        if (path != drive && !path.startsWith(top))
            return path;
        QString rel = path == drive ? QString() : path.mid(top.size());
        if (!bank.base.isEmpty() && (rel + u'/' == bank.base || rel.startsWith(bank.base)))
            rel = rel.mid(std::min(rel.size(), bank.base.size()));
        return PathText::appending(drive, rel.isEmpty() ? bank.landing : bank.landing + u'/' + rel);
    };
    for (const EngineDestination& d : job.destinations) {
        if (!d.volumeURL)
            continue;
        const auto bank = std::find_if(bankPlan.begin(), bankPlan.end(),
                                       [&](const auto& entry) { return entry.first == *d.volumeURL; });
        if (bank == bankPlan.end() || bank->second.landing.isEmpty())
            continue;
        for (PlannedFile& file : job.files)
            if (auto out = file.outputs.find(d.id); out != file.outputs.end())
                out->second = moved(out->second, *d.volumeURL, bank->second);
        if (auto papers = job.papersRoot.find(d.id); papers != job.papersRoot.end())
            papers->second = moved(papers->second, *d.volumeURL, bank->second);
        if (auto folders = job.folders.find(d.id); folders != job.folders.end())
            for (QString& folder : folders->second)
                folder = moved(folder, *d.volumeURL, bank->second);
    }
    return job;
}

void RootView::launchPlanned(CopyJob job, const DriveFacts& facts, bool checkFormat,
                             const std::function<void()>& refused)
{
    if (startsFresh() && jobLacksRoom(job, facts)) {
        if (refused)
            refused();
        notice(QStringLiteral("NOT ENOUGH ROOM"));
        return;
    }
    if (checkFormat) {
        if (const auto refusal = fat32Refusal(job, facts)) {
            if (refused)
                refused();
            notice(*refusal);
            return;
        }
    }
    job.doubleCheck = SettingsKeys::flag(s_.settings, QStringLiteral("doubleCheckSource"));
    job.deliveryHash = HashKinds::chosen(s_.settings);
    job.mhlManifest = SettingsKeys::flag(s_.settings, QStringLiteral("pref.mhlManifest"));
    job.ascManifest = SettingsKeys::flag(s_.settings, QStringLiteral("ascManifest"));
    if (RunRecords::strayOutput(job)) {
        launchJob(std::move(job), localEngine_);
        return;
    }
    // The live manifests are written by a worker: a drive that hangs at GO
    // holds that worker, never the deck. The launch goes on only for the
    // press that asked, with the same card on the deck.
    // The restart of the live manifests is the deck's; their plans (a line
    // per file and drive) are made by the worker that writes them, and come
    // back with the launch.
    const auto makePlans = restartLiveManifests();
    run.manifestPlan.assign({});
    if (planPressID.isNull())
        planPressID = QUuid::createUuid();
    const QUuid press = planPressID;
    const std::optional<QUuid> cardID = card ? std::optional(card->id) : std::nullopt;
    std::weak_ptr<RootView*> weak = alive_;
    MainQueue* main = &s_.main;
    auto shared = std::make_shared<CopyJob>(std::move(job));
    // The folder bank's folders are made on each drive before anything is
    // copied, by the same worker that writes the live manifests.
    std::vector<std::pair<QString, QStringList>> bankFolders;
    for (const auto& [drive, delivery] : bankPlan_)
        if (!delivery.folders.isEmpty())
            bankFolders.emplace_back(drive, delivery.folders);
    Journal* journal = &s_.journal;
    s_.background.start([weak, main, makePlans, shared, press, cardID, bankFolders, journal] {
        std::vector<ManifestWriter::Plan> plansNow = makePlans(*shared);
        auto prepared = std::make_shared<RunSession::PreparedJob>(RunSession::prepare(*shared));
        QStringList bankLines;
        for (const auto& [drive, folders] : bankFolders) {
            const QStringList failed = makeBankFolders(drive, folders);
            bankLines << QStringLiteral("FOLDER BANK · %1 of %2 folder(s) stand on %3")
                             .arg(folders.size() - failed.size())
                             .arg(folders.size())
                             .arg(drive);
            for (const QString& line : failed)
                bankLines << QStringLiteral("FOLDER BANK · not made · ") + line;
        }
        const QStringList written = ManifestWriter::write(plansNow, {});
        main->post([weak, shared, prepared, press, cardID, written, bankLines, journal,
                    plans = std::move(plansNow)]() mutable {
            const auto view = weak.lock();
            if (view)
                for (const QString& line : bankLines)
                    journal->line(line);
            const bool current = view && (*view)->planPressID == press
                                 && ((*view)->card ? std::optional((*view)->card->id) : std::nullopt) == cardID;
            if (!current) {
                for (const QString& path : written)
                    QFile::remove(path);
                return;
            }
            (*view)->run.manifestPlan.assign(std::move(plans));
            (*view)->run.manifestURLs.set(std::vector<QString>(written.begin(), written.end()));
            (*view)->launchJob(std::move(*shared), (*view)->localEngine_, std::move(prepared));
        });
    });
}

bool RootView::jobLacksRoom(const CopyJob& job, const DriveFacts& facts) const
{
    std::vector<qint64> sizes;
    for (const PlannedFile& file : job.files)
        sizes.push_back(file.sizeBytes);
    for (const EngineDestination& d : job.destinations) {
        if (!d.volumeURL)
            continue;
        const auto room = facts.find(*d.volumeURL);
        if (room == facts.end())
            continue;
        qint64 need = DriveCheck::bytesOnDisk(sizes, room->second.blockSize);
        if (const auto stopped = seatedInterruptedJob();
            stopped && QDir::cleanPath(*d.volumeURL) == QDir::cleanPath(stopped->lane))
            need = std::max<qint64>(0, need - stopped->papers.presentBytes);
        const qint64 free = room->second.freeBytes;
        if (free > 0 && free < need)
            return true;
    }
    return false;
}

std::optional<QString> RootView::fat32Refusal(const CopyJob& job, const DriveFacts& facts)
{
    qint64 big = 0;
    for (const PlannedFile& file : job.files)
        big += file.sizeBytes > 4294967295LL ? 1 : 0;
    if (big == 0)
        return std::nullopt;
    for (const EngineDestination& d : job.destinations) {
        const auto room = d.volumeURL ? facts.find(*d.volumeURL) : facts.end();
        if (room != facts.end() && room->second.filesystem == u"msdos") {
            s_.journal.line(QStringLiteral("GO refused · FAT32 · %1 · %2 file(s) over 4 GB").arg(d.name).arg(big));
            return RunPhrases::fat32(big);
        }
    }
    return std::nullopt;
}

void RootView::startRun()
{
    if (go.state() == GoState::running)
        return;
    if (runBegins)
        runBegins();
    run.result.assign(std::nullopt);
    const std::vector<EngineDestination> destinations = engineDestinations();
    if (destinations.empty())
        return;
    const bool keepsNames = !renamer_.renameOn();
    const bool clone = keepsNames && !unwrapOn;
    // With UNWRAP on, the card's takes wait to be rewrapped before the copy;
    // without the rewrap tool the run does not start.
    if (unwrapOn && card) {
        if (!preflightRewrap())
            return;
    } else {
        pendingRewrap.reset();
    }

    if (!card || !card->rootURL || card->sourceFiles) {
        // Loose files: planned here, at once.
        if (!card || !card->sourceFiles || card->sourceFiles->isEmpty())
            return;
        const ImageHandling handling = ImageHandlings::fromSetting(s_.settings.string(QStringLiteral("imageHandling")));
        std::map<QString, QString> rels(card->sourceRels.begin(), card->sourceRels.end());
        planBankFolders(destinations);
        CopyJob job = landInBank(OffloadPlanner::planFiles(*card->sourceFiles, destinations, renamer_,
                                                           keepsNames ? OffloadMode::mirror : OffloadMode::organize,
                                                           handling, imagesOn, keepsNames,
                                                           keepsNames ? card->name : QString(), nullptr, true,
                                                           keepsNames ? card->emptyFolderRels : QStringList(), rels,
                                                           card->unreadableDrops),
                                 bankPlan_);
        noteFolderSteppedAside(job, job.cardFolderSuffix);
        planPressID = QUuid::createUuid();
        launchWhenDrivesAllow(std::move(job), false, nullptr);
        return;
    }

    go.setState(GoState::running);
    go.setPhaseWord(QStringLiteral("PLANNING"));
    planPressID = QUuid::createUuid();
    auto walk = std::make_shared<PlanWalk>();
    walk->pressID = planPressID;
    walk->cardID = card->id;
    walk->root = *card->rootURL;
    walk->clone = clone;
    walk->keepsNames = keepsNames;
    if (pendingRewrap)
        walk->beside = RewrapResume::deliveredMovies(pendingRewrap->clips, RewrapEntry::cardWord(card),
                                                     RewrapResume::historyLookup(s_.history));
    walk->includeImages = imagesOn || clone;
    walk->destinations = destinations;
    std::weak_ptr<RootView*> weak = alive_;
    MainQueue* main = &s_.main;
    VolumeFacts* volumes = &s_.volumes;
    s_.background.start([walk, weak, main, volumes] {
        walk->resolvedRoot = resolvedPath(walk->root);
        for (const EngineDestination& d : walk->destinations)
            walk->resolvedDestinations.push_back(d.volumeURL ? resolvedPath(*d.volumeURL) : QString());
        walk->survey = OffloadPlanner::survey(walk->root, walk->includeImages, walk->keepsNames);
        if (walk->keepsNames)
            walk->cloneFolders = OffloadPlanner::clonePlan(walk->root, walk->survey.entries, true);
        walk->driveFacts = readDriveFacts(*volumes, walk->destinations);
        main->post([walk, weak] {
            if (const auto view = weak.lock())
                (*view)->planContinuation(walk);
        });
    });
}

bool RootView::walkStillCurrent(const PlanWalk& walk) const
{
    return go.state() == GoState::running && go.phaseWord() == u"PLANNING" && card && card->id == walk.cardID
           && planPressID == walk.pressID;
}

void RootView::planContinuation(std::shared_ptr<PlanWalk> walk)
{
    // Only the start that is still current may use its walk.
    if (!walkStillCurrent(*walk))
        return;

    const QString root = walk->resolvedRoot;
    for (size_t i = 0; i < walk->destinations.size(); ++i) {
        const EngineDestination& d = walk->destinations[i];
        if (!d.volumeURL)
            continue;
        const QString path = walk->resolvedDestinations[i];
        if (within(path, root) || within(root, path)) {
            go.reset();
            s_.journal.line(QStringLiteral("GO refused · destination %1 is the source's own folder tree").arg(d.name));
            notice(RunPhrases::holdsSource(d.name));
            return;
        }
    }

    const ImageHandling handling = ImageHandlings::fromSetting(s_.settings.string(QStringLiteral("imageHandling")));
    const bool xmlBeside = SettingsKeys::flag(s_.settings, QStringLiteral("pref.xmlBesideClips"));
    const QString sourceName = walk->clone ? PathText::lastComponent(walk->root)
                                           : (card->rootURL ? PathText::lastComponent(*card->rootURL) : card->name);
    const OffloadMode mode = walk->keepsNames ? OffloadMode::mirror : OffloadMode::organize;
    // The bank's folder is where the card goes: every attempt is planned
    // there, so a clash is met where the files would land.
    planBankFolders(walk->destinations);
    // A big card's plan takes the worker a while and reads the drives for
    // clashes, earlier deliveries and a stopped job's papers: the deck hands
    // it the names as they are now and goes on answering.
    std::shared_ptr<const RenamerModel> naming = renamer_.detachedCopy();
    const QString cardLabel = renamer_.cardLabel();
    const std::optional<StoppedJobSeen> stopped = walk->clone ? std::nullopt : seatedInterruptedJob();
    std::weak_ptr<RootView*> weak = alive_;
    MainQueue* main = &s_.main;
    s_.background.start([walk, weak, main, naming, cardLabel, stopped, bank = bankPlan_, handling, xmlBeside,
                         sourceName, mode] {
        PlannedWalk out;
        OffloadPlanner::SuffixedJob planned = OffloadPlanner::retryFolderSuffix(
            walk->keepsNames,
            [&](const QString& suffix) {
                return landInBank(OffloadPlanner::organize(walk->survey.entries, nullptr, false, walk->destinations,
                                                           *naming, mode, handling, true, xmlBeside, sourceName,
                                                           suffix, walk->cloneFolders, std::nullopt),
                                  bank);
            },
            walk->beside);
        out.job = std::move(planned.job);
        out.suffix = planned.suffix;
        if (!walk->clone) {
            // A card that comes back to a drive it was delivered to before
            // joins that delivery's folders.
            DeliveryReturn::Retargeted returned = DeliveryReturn::findEarlierDelivery(out.job, cardLabel);
            out.job = std::move(returned.job);
            for (const auto& [key, value] : returned.joins)
                out.journalLines << QStringLiteral("RETURN · this card's earlier delivery found by its files — ") + key
                                        + QStringLiteral(" joins ") + value;
        }
        // A job stopped on a seated drive finishes the way it started.
        if (stopped && QFileInfo(stopped->papers.manifest).isFile()) {
            const qint64 count = qint64(out.job.files.size());
            ResumeFromPapers::Rebuilt resumed = ResumeFromPapers::rebuild(out.job, stopped->papers, stopped->lane);
            if (resumed.taken > 0) {
                out.job = std::move(resumed.job);
                out.resumed = true;
                out.journalLines << QStringLiteral("RESUME · the stopped job on %1 finishes the way it started — %2 of "
                                                   "%3 files take the paths its papers name (%4 already proven there)")
                                        .arg(stopped->drive)
                                        .arg(resumed.taken)
                                        .arg(count)
                                        .arg(stopped->present);
            } else if (!resumed.refusal) {
                out.journalLines << QStringLiteral("RESUME · %1's papers name none of this plan's files — an ordinary "
                                                   "run")
                                        .arg(stopped->drive);
            }
        }
        out.job.census = walk->survey.census;
        main->post([walk, weak, out = std::move(out)]() mutable {
            if (const auto view = weak.lock())
                (*view)->launchPlannedWalk(walk, std::move(out));
        });
    });
}

void RootView::launchPlannedWalk(const std::shared_ptr<PlanWalk>& walk, PlannedWalk planned)
{
    // A STOP, a card pulled or a new press while the worker planned: this
    // plan was made for a run that no longer stands and never launches.
    if (!walkStillCurrent(*walk))
        return;
    noteFolderSteppedAside(planned.job, planned.suffix);
    if (planned.resumed && planned.job.cardFolderSuffix.isEmpty())
        clearFolderSteppedAside();
    for (const QString& line : planned.journalLines)
        s_.journal.line(line);
    launchPlanned(std::move(planned.job), walk->driveFacts, true, [this] { go.reset(); });
}

std::function<std::vector<ManifestWriter::Plan>(const CopyJob&)> RootView::restartLiveManifests()
{
    ManifestRewriteGate::shared().raise();
    run.manifestStates.set({});
    run.verifiedAt.set({});
    run.manifestRewriteAt.set(RunSession::distantPast());
    const bool cameraMedia = card ? card->isCameraMedia : true;
    return [cardName = runCardName(), kind = cardKindWord, client = jobClient(), project = jobProject(), cameraMedia,
            now = s_.clock.now()](const CopyJob& job) {
        return ManifestWriter::makePlans(job, cardName, kind, client, project, cameraMedia, now);
    };
}

std::vector<ManifestWriter::Plan> RootView::planLiveManifests(const CopyJob& job)
{
    run.manifestPlan.assign(restartLiveManifests()(job));
    return run.manifestPlan.get();
}

// ---- launch ------------------------------------------------------------------------

void RootView::launchJob(CopyJob job, std::shared_ptr<CopyEngine> engine,
                         std::shared_ptr<RunSession::PreparedJob> prepared)
{
    // Every output must land on its own drive; a path that leaves it is never
    // handed to the engine.
    if (const auto stray = RunRecords::strayOutput(job)) {
        s_.journal.line(QStringLiteral("GO refused · a planned copy lies outside its destination %1 · %2")
                            .arg(stray->destination, stray->output));
        if (go.state() == GoState::running)
            go.reset();
        notice(RunPhrases::fitPhrase(QStringLiteral("✕ PLAN LEAVES "), stray->destination, {}));
        return;
    }

    // Takes waiting for UNWRAP take the detour first; whatever it hands back
    // comes through here again, on the ordinary road.
    if (pendingRewrap) {
        prepared.reset(); // made for the job before the detour
        PendingRewrap pending = std::move(*pendingRewrap);
        pendingRewrap.reset();
        const bool onDrives = std::any_of(job.destinations.begin(), job.destinations.end(),
                                          [](const EngineDestination& d) { return d.volumeURL.has_value(); });
        if (onDrives) {
            stageRewrap(std::move(pending), std::move(job),
                        [this, engine](CopyJob rewritten) { launchJob(std::move(rewritten), engine); });
            return;
        }
    }
    if (runBegins)
        runBegins();
    // The CLIENT and PROJECT wells, and the text-message recipients, offer
    // this run's words again next time.
    if (std::any_of(job.destinations.begin(), job.destinations.end(),
                    [](const EngineDestination& d) { return d.volumeURL.has_value(); }))
        renamer::JobRecents::rememberLaunch(s_.settings, renamer_);
    // The knob's sweep is shared between the copy and the read-back as the
    // estimate expects them to take, and its count-down ends with the papers.
    const LaunchEstimate estimate = launchEstimate ? launchEstimate() : LaunchEstimate{};
    const double sweep = estimate.copySeconds + estimate.verifySeconds;
    runCopyFrac = sweep > 0 ? estimate.copySeconds / sweep : 0.5;
    go.beginRun();
    go.seedEstimate(sweep + estimate.filingSeconds, estimate.filingSeconds);
    if (autoOn()) {
        if (!autoChain) {
            sessionLog.clear();
            sessionPending = false;
        }
        autoChain = true;
    }
    runInChain = autoOn();
    awaitingSessionEntry = runInChain;
    autoLastCard = false;
    // The run before leaves nothing behind: no live result, verified drive or
    // pending checkpoint of another card can be recorded with this run.
    run.clearForLaunch();
    // The lookups made beside the job count only for this very job.
    if (prepared && prepared->job.files.size() == job.files.size()
        && prepared->job.destinations == job.destinations)
        run.setJob(std::move(*prepared));
    else
        run.setJob(job);
    prepared.reset();
    run.jobCardID.set(card ? std::optional<QUuid>(card->id) : std::nullopt);
    run.startedAt.set(s_.clock.now());
    copyPhaseEndedAt.reset();

    runLogger_.start(job);
    const QString jobID = runLogger_.jobID();
    if (mediaKey && !mediaKey->isEmpty())
        s_.settings.set(QStringLiteral("resume.namingDate.") + *mediaKey, renamer_.date());
    {
        std::vector<QString> names;
        for (const EngineDestination& d : job.destinations)
            names.push_back(d.name);
        RunHistory* history = &s_.history;
        const std::optional<QString> key = mediaKey;
        const QString label = card ? card->name : QString();
        const qint64 files = qint64(job.files.size());
        s_.background.start([history, jobID, key, label, names, files] {
            history->markRunOpen(jobID, key, label, names, files);
        });
    }

    // The run before, if any, is stopped and let go: its stream's end belongs
    // to a run that is over.
    pump_->letGo();
    if (localEngine_)
        localEngine_->cancel();
    stopCause.reset();
    sentryUnfinished = false;
    run.stopRequested = false;
    run.stopKeepsLanded = dynamic_cast<LocalCopyEngine*>(engine.get()) != nullptr;

    // The owed-paper record this run will keep is its own from now on, and
    // the volumes its drives are on are taken while they are surely seated.
    claimOwedPapers();
    const std::vector<EngineDestination> destinations = job.destinations;

    pump_->launch(++runGeneration_, engine, std::move(job));
    readLaunchVolumes(destinations);
}

HashKind RootView::engineHashKind() const
{
    const bool resting = go.state() != GoState::running && !run.result.get();
    if (!resting && run.job())
        return run.job()->deliveryHash;
    return HashKinds::chosen(s_.settings);
}

RootView::EnginePillValues RootView::enginePills() const
{
    EnginePillValues pills;
    pills.hashWord = HashKinds::label(engineHashKind());
    pills.cloneRun = !renamer_.renameOn() && !unwrapOn;
    pills.live = card.has_value() || run.result.get().has_value();
    return pills;
}

void RootView::claimOwedPapers()
{
    liveOwedID_ = QUuid::createUuid();
    claimedOwed_.insert(liveOwedID_);
    if (s_.owedFiling)
        s_.owedFiling->claim(liveOwedID_);
}

void RootView::releaseOwedPapers(const QUuid& id)
{
    if (id.isNull())
        return;
    if (id == liveOwedID_)
        liveOwedID_ = QUuid();
    if (claimedOwed_.erase(id) && s_.owedFiling)
        s_.owedFiling->release(id);
}

void RootView::readLaunchVolumes(const std::vector<EngineDestination>& destinations)
{
    // The mount table is read by a worker; the answer counts only for the
    // run that asked.
    launchVolumes_.clear();
    auto read = std::make_shared<LaunchRead>();
    launchRead_ = read;
    std::weak_ptr<RootView*> weak = alive_;
    MainQueue* main = &s_.main;
    VolumeFacts* facts = &s_.volumes;
    const qint64 asked = runGeneration_;
    s_.background.start([weak, main, facts, destinations, asked, read] {
        std::map<QUuid, DriveCheck::SeatedVolume> seen;
        for (const EngineDestination& d : destinations) {
            if (!d.volumeURL)
                continue;
            if (const auto volume = facts->seatedVolume(*d.volumeURL))
                seen.emplace(d.id, *volume);
        }
        {
            std::lock_guard guard(read->lock);
            read->seen = seen;
        }
        read->done.notify_all();
        main->post([weak, seen, asked] {
            if (const auto view = weak.lock(); view && (*view)->runGeneration_ == asked)
                (*view)->launchVolumes_ = seen;
        });
    });
}

void RootView::handleFinished(JobResult result)
{
    FinishContext context;
    context.card = card;
    context.cardKind = cardKindWord;
    context.reportingOn = SettingsKeys::flag(s_.settings, QStringLiteral("reportingOn"));
    context.jobNamesOn = jobNamesOn();
    context.copyClone = !renamer_.renameOn() && !unwrapOn && card && !card->isCameraMedia;
    if (unknownFormatNote)
        context.unknownFormatNote = *unknownFormatNote;
    else if (sentryUnfinished)
        context.unknownFormatNote = QStringLiteral(
            "The format check didn't finish before the copy did — Tolvane can't confirm it recognized every file");
    doneRunWasCopyClone = context.copyClone;
    doneCardName = card ? card->name : doneCardName;

    // The results go on to the finish's workers whole (a big card's are
    // tens of thousands); what the deck still reads of them is taken first.
    const bool clean = result.isClean();
    const bool sourceUnstable = result.sourceUnstable;
    const qint64 unreadableFolders = qint64(result.unreadableSource.size());
    const bool copyClone = context.copyClone;
    const FinishOutcome outcome = finish_->finish(std::move(result), std::move(context));
    // The movies a rewrap pass left in its session on COPY 1 were this
    // run's sources; every delivered copy stays where it is.
    clearRewrapSession();
    rewrapProgressFloor.reset();
    go.setState(sourceUnstable || !clean ? GoState::error : GoState::done);
    // A good run is announced once its papers are filed; a failed one at once.
    if (go.state() == GoState::done) {
        awaitingReportBanner = true;
        // The chain looks at the card a while after the knob reached done.
        std::weak_ptr<RootView*> weak = alive_;
        oneShots_.push_back(s_.scheduler.after(6000, [weak] {
            if (const auto view = weak.lock(); view && (*view)->go.state() == GoState::done)
                (*view)->chain_->autoAfterRun(0);
        }));
    } else {
        finish_->announceRunFinish();
        autoLastCard = false;
        if (autoChain) {
            autoChain = false;
            fileSessionReportWhenReady();
            s_.journal.line(QStringLiteral("AUTO · chain ended — the run did not verify; the card stays, GO is needed again"));
        }
    }
    if (clean && !sourceUnstable && !copyClone)
        renamer_.markReelUsed();
    if (clean && !sourceUnstable)
        go.setPhaseWord(QStringLiteral("COMPLETE"));
    if (unreadableFolders > 0)
        notice(RunPhrases::countPhrase(unreadableFolders, QStringLiteral("SOURCE FOLDER"))
               + QStringLiteral(" UNREADABLE · KEEP THE CARD"));
    if (runCounted) {
        const auto verdict = run.verdict.get();
        runCounted({verdict == RunVerdict::safeToFormat || verdict == RunVerdict::verifiedCopy,
                    clean && !sourceUnstable, outcome.verifiedFiles, outcome.verifiedBytes});
    }
    if (outcome.report) {
        if (clean && outcome.cardID)
            copiedCardIDs.insert(*outcome.cardID);
        if (clean && mediaKey && !mediaKey->isEmpty())
            s_.settings.remove(QStringLiteral("resume.namingDate.") + *mediaKey);
        // The card's visit and the close of its open run go to the card
        // history away from the deck's thread.
        std::vector<QString> names;
        std::vector<CardIndex::DriveSeen> drives;
        for (const DestinationDrive& drive : seatedCopies()) {
            names.push_back(drive.name);
            CardIndex::DriveSeen seen;
            seen.label = drive.name;
            seen.uuid = drive.volumeUUID;
            seen.capacityGB = drive.totalGB;
            seen.kind = driveKindWord(drive.kind);
            drives.push_back(seen);
        }
        std::vector<std::optional<QString>> volumeURLs;
        for (const DestinationDrive& drive : seatedCopies())
            volumeURLs.push_back(drive.volumeURL);
        VolumeFacts* volumes = &s_.volumes;
        RunHistory* history = &s_.history;
        const std::optional<QString> key = mediaKey;
        const QString label = card ? card->name : doneCardName;
        const QString kind = cardKindWord;
        const QString jobID = runLogger_.jobID();
        const QDateTime date = s_.clock.now();
        const qint64 files = run.job() ? qint64(run.job()->files.size()) : 0;
        const qint64 bytes = run.totalBytes.get();
        const QString client = jobClient();
        const QString project = jobProject();
        const QString machine = MacIdentity::machineLabel();
        s_.background.start([=]() mutable {
            // The drives' file systems are read here: a drive that hangs
            // never holds up the deck.
            for (size_t i = 0; i < drives.size() && i < volumeURLs.size(); ++i) {
                if (volumeURLs[i])
                    drives[i].filesystem = volumes->filesystemName(*volumeURLs[i]);
            }
            history->recordVisit(key, label, kind, jobID, date, files, bytes, clean, client, project, names, drives,
                                 machine);
            history->closeRun(jobID, key);
        });
    }
}

bool RootView::preflightRewrap()
{
    return rewrapDetour_->preflightRewrap();
}

void RootView::stageRewrap(PendingRewrap pending, CopyJob job, std::function<void(CopyJob)> launch)
{
    rewrapDetour_->stageRewrap(std::move(pending), std::move(job), std::move(launch));
}

void RootView::clearRewrapSession()
{
    rewrapDetour_->clearRewrapSession();
}

std::optional<QString> RootView::rewrapSessionFolder() const
{
    return rewrapDetour_->rewrapSessionFolder();
}

void RootView::postNotice(const QString& line, Tone tone, double seconds)
{
    s_.notices.post(line, tone, seconds);
}

void RootView::papersOwedTo(const QUuid& token, const std::vector<QString>& drives)
{
    if (token != run.finishToken.get() || drives.empty())
        return;
    run.papersOwedTo.set(drives);
    // The verdict stands, but a drive without its papers is said out loud:
    // they are filed when it is mounted again.
    for (const QString& name : drives) {
        s_.journal.line(QStringLiteral("REPORT owed · ") + name
                        + QStringLiteral(" missed its papers — filed when it is mounted again"));
        s_.notices.post(RunPhrases::fitPhrase(QStringLiteral("PAPERS OWED TO "), name, QStringLiteral(" — REMOUNT IT")),
                        Tone::alarm(), 8.0);
    }
}

void RootView::papersFiled(const QUuid& token, const std::vector<QString>& receipts,
                           const std::optional<QString>& firstPaper, const std::vector<QString>& mhls,
                           RunAnnouncements::PapersLine line, const SessionRun& sessionRun)
{
    // Papers of a run that is no longer the session's own change nothing.
    if (token != run.finishToken.get())
        return;
    run.receiptURLs.set(receipts);
    run.mhlURLs.set(mhls);
    // The run's report is the first paper filed (the Verification Report on
    // the first drive, PDF or HTML page as the report mode asks); with
    // reporting off, the receipt stands for it.
    if (!run.reportURL.get()) {
        if (firstPaper)
            run.reportURL.set(firstPaper);
        else if (!receipts.empty())
            run.reportURL.set(receipts.front());
    }
    run.papersFiled.set(true);

    if (awaitingReportBanner) {
        awaitingReportBanner = false;
        finish_->announce(RunAnnouncements::fromPapers(line), run.reportURL.get());
    }
    const bool textOn = SettingsKeys::flag(s_.settings, QStringLiteral("textNotifyOn"));
    const QStringList recipients =
        RunAnnouncements::recipients(SettingsKeys::word(s_.settings, QStringLiteral("textNotifyNumbers")));
    if (!textOn) {
        s_.journal.line(QStringLiteral("TEXT NOTIFY · ") + line.reportNo + QStringLiteral(" · skipped — NOTIFY is off"));
    } else if (recipients.isEmpty()) {
        s_.journal.line(QStringLiteral("TEXT NOTIFY · ") + line.reportNo
                        + QStringLiteral(" · skipped — no recipients in the field"));
    } else {
        s_.journal.line(QStringLiteral("TEXT NOTIFY · ") + line.reportNo + QStringLiteral(" · sending"));
        s_.text.send(recipients, RunAnnouncements::messageBody(line, s_.clock.now()));
    }
    chain_->noteSessionRun(sessionRun);
}

// ---- STOP --------------------------------------------------------------------------------

void RootView::cancelEngineRun()
{
    pump_->hardStop();
    if (localEngine_)
        localEngine_->cancel();
}

void RootView::stopRun()
{
    // A start still waiting on its drives' answers is called off.
    planPressID = QUuid();
    goPressID = QUuid();
    goAwaitingSeat = nullptr;
    autoLastCard = false;
    // Between runs STOP also ends the clip checks still reading the drives;
    // each one still files what it got through.
    if (go.state() != GoState::running && s_.clipCheck.activity().count() > 0) {
        s_.clipCheck.activity().cancelAll();
        s_.notices.post(QString::fromUtf16(ScreeningWords::deepWord) + QStringLiteral(" STOPPED"), Tone::amber(), 4.0);
        s_.journal.line(QStringLiteral("SCANWISE · stopped by STOP"));
    }
    if (autoChain) {
        autoChain = false;
        fileSessionReportWhenReady();
        s_.journal.line(QStringLiteral("AUTO · chain ended by STOP"));
        if (go.state() != GoState::running) {
            s_.notices.post(QStringLiteral("AUTO STOPPED"), Tone::amber(), 1.5);
            return;
        }
    }
    if (go.state() == GoState::running && go.phaseWord() == u"PLANNING") {
        go.reset();
        if (card)
            go.arm();
        return;
    }
    // A rewrap pass ends at once: its staging copy, its rewraps and its
    // landings stop, and what already lies on the drives is recorded.
    rewrapDetour_->cancelRewrap();
    const bool hard =
        go.state() != GoState::running || !run.stopKeepsLanded || run.stopRequested || rewrapActive;
    if (hard) {
        cancelEngineRun();
    } else {
        run.stopRequested = true;
        if (auto* local = dynamic_cast<LocalCopyEngine*>(localEngine_.get()))
            local->softStop();
    }
    s_.rewrap.stopAll();
    switch (go.state()) {
    case GoState::error: break;
    case GoState::done: settleAfterRun(); break;
    case GoState::running: go.setPhaseWord(QStringLiteral("STOPPING")); break;
    case GoState::rest:
    case GoState::armed: go.reset(); break;
    }
}

// ---- AUTO ------------------------------------------------------------------------------

bool RootView::autoOn() const
{
    return chain_->autoOn();
}

void RootView::toggleAuto()
{
    chain_->toggleAuto();
}

void RootView::cardArmed()
{
    chain_->cardArmed();
}

void RootView::scheduleAutoStart()
{
    chain_->scheduleAutoStart();
}

void RootView::fileSessionReportWhenReady()
{
    chain_->fileSessionReportWhenReady();
}

void RootView::fileSessionReport(qint64 minimum, bool keep)
{
    chain_->fileSessionReport(minimum, keep);
}

// ---- eject and clear -------------------------------------------------------------------

void RootView::ejectCard()
{
    chain_->ejectCard();
}

void RootView::ejectCard(EjectRequest request)
{
    chain_->ejectCard(std::move(request));
}

void RootView::clearDeck(bool settle, bool forNextCard)
{
    if (forNextCard) {
        // The chain clears the deck for the next card: the card leaves, the
        // naming moves on and the knob rests.
        card.reset();
        renamer_.advanceCard();
        ++sessionCards;
        go.reset();
        return;
    }
    if (!settle) {
        doneCardName.clear();
        run.reset();
        clearFolderSteppedAside();
        card.reset();
        go.reset();
        return;
    }
    if (card)
        doneCardName = card->name;
    card.reset();
}

void RootView::noteFolderSteppedAside(const CopyJob& job, const QString& suffix)
{
    folderSteppedAside = suffix;
    folderLandsAs = OffloadPlanner::steppedAsideFolder(job, suffix).value_or(QString());
}

void RootView::clearFolderSteppedAside()
{
    folderSteppedAside.clear();
    folderLandsAs.clear();
}

void RootView::settleAfterRun()
{
    if (go.state() == GoState::done) {
        if (!doneRunWasCopyClone) {
            renamer_.advanceCard();
            ++sessionCards;
        }
        doneRunWasCopyClone = false;
        go.reset();
    } else if (go.state() == GoState::error) {
        run.reset();
        clearFolderSteppedAside();
        go.reset();
    }
}

void RootView::clearCard()
{
    if (go.state() == GoState::running) {
        s_.notices.post(QStringLiteral("STOP FIRST"), Tone::amber(), 1.5);
        return;
    }
    settleAfterRun();
    run.reset();
    clearFolderSteppedAside();
    doneCardName.clear();
    card.reset();
    go.reset();
}

} // namespace tolvane::app
