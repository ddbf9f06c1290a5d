#include "app/run/RunLaunch.h"

#include "app/words/FolderBankWords.h"

#include "app/renamer/JobRecents.h"
#include "foundation/SettingsKeys.h"
#include "app/rewrap/RewrapEntry.h"
#include "app/rewrap/RewrapResume.h"

#include "app/run/DeckRules.h"
#include "app/run/FinishPapersInput.h"
#include "app/words/RunPhrases.h"
#include "app/run/RunNames.h"
#include "app/run/RunRecords.h"
#include "copy/LocalCopyEngine.h"
#include "foundation/HashKind.h"
#include "foundation/PathText.h"
#include "foundation/UserDefaults.h"
#include "naming/RenamerModel.h"
#include "papers/DeliveryReturn.h"
#include "papers/ManifestPlans.h"
#include "planner/OffloadPlanner.h"
#include "records/ResumeFromPapers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tolvane::app {

namespace {

// a equals b, or lies inside it, whole components compared.
bool within(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    const QString prefix = b == u"/" ? b : b + u'/';
    return a.startsWith(prefix);
}

} // namespace

struct RunLaunch::PlanWalk {
    QUuid pressID;
    QUuid cardID;
    QString root;
    bool clone = false;
    // RENAME is off: the files keep the card's names and layout, whether or
    // not UNWRAP makes movies of its takes. Such a plan mirrors the card and
    // takes a folder only when that folder holds nothing but its own files.
    bool keepsNames = false;
    // The movies an earlier run of this card made of its takes, which belong
    // in its folder beside their first parts; found by the walk's worker.
    std::function<OffloadPlanner::BesideFiles()> findBeside;
    OffloadPlanner::BesideFiles beside;
    bool includeImages = true;
    std::vector<EngineDestination> destinations;
    OffloadPlanner::Survey survey;
    QStringList cloneFolders;
    // Read with the walk, away from the deck: the folders as the drives
    // resolve them, and each drive's room and file system.
    QString resolvedRoot;
    std::vector<QString> resolvedDestinations; // by destination, "" without a volume
    RunLaunch::DriveFacts driveFacts;
};

// What the planning worker hands back to the deck.
struct RunLaunch::PlannedWalk {
    CopyJob job;
    QString suffix;
    bool resumed = false; // the stopped job's papers took over the plan
    // The letter, day and job the stopped run's names wear, when its papers
    // took over the whole plan: the run files everything under them.
    std::optional<ManifestWriter::Naming> keptNaming;
    QStringList journalLines;
    std::optional<QString> letter; // the card moved on to this letter
};

RunLaunch::RunLaunch(Ports ports, Deck deck, std::shared_ptr<CopyEngine> localEngine)
    : s_(ports),
      d_(deck),
      localEngine_(std::move(localEngine)),
      alive_(std::make_shared<RunLaunch*>(this))
{
    d_.road.stopPressed.connect([this] { callOffPlan(); });
}

RunLaunch::~RunLaunch()
{
    alive_.reset();
}

void RunLaunch::notice(const QString& line)
{
    s_.notices.post(line, Tone::amber(), RunPhrases::noticeSeconds);
}

// ---- run start -----------------------------------------------------------------

RunLaunch::DriveFacts RunLaunch::readDriveFacts(const VolumeFacts& volumes,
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

void RunLaunch::launchWhenDrivesAllow(CopyJob job, bool checkFormat, std::function<void()> refused)
{
    // The room and file system of each drive are read by a worker: a hung
    // drive holds that worker, never the deck. The answer counts only for
    // the press that asked.
    const QUuid press = planPressID_;
    std::weak_ptr<RunLaunch*> weak = alive_;
    MainQueue* main = &s_.main;
    VolumeFacts* volumes = &s_.volumes;
    auto shared = std::make_shared<CopyJob>(std::move(job));
    s_.background.start([weak, main, volumes, shared, press, checkFormat, refused] {
        DriveFacts facts = readDriveFacts(*volumes, shared->destinations);
        main->post([weak, shared, press, checkFormat, refused, facts] {
            const auto view = weak.lock();
            if (!view || press.isNull() || (*view)->planPressID_ != press
                || (*view)->d_.go.state() == GoState::running)
                return;
            (*view)->launchPlanned(std::move(*shared), facts, checkFormat, refused);
        });
    });
}

void RunLaunch::planBankFolders(const std::vector<EngineDestination>& destinations)
{
    bankPlan_ = bankFolders(destinations);
}

RunLaunch::BankPlan RunLaunch::bankFolders(const std::vector<EngineDestination>& destinations)
{
    BankPlan bank;
    for (const EngineDestination& d : destinations) {
        if (!d.volumeURL)
            continue;
        if (auto delivery = d_.questions.bankDelivery(*d.volumeURL))
            bank.emplace_back(*d.volumeURL, std::move(*delivery));
    }
    return bank;
}

RunLaunch::WalkedPlan RunLaunch::walkedPlan(std::vector<EngineDestination> destinations, OffloadMode mode,
                                            QString sourceName, QStringList cloneFolders)
{
    WalkedPlan how;
    how.handling = ImageHandlings::fromSetting(s_.settings.string(QStringLiteral("imageHandling")));
    how.xmlBeside = SettingsKeys::flag(s_.settings, QStringLiteral("pref.xmlBesideClips"));
    how.mode = mode;
    how.sourceName = std::move(sourceName);
    how.cloneFolders = std::move(cloneFolders);
    how.bank = bankFolders(destinations);
    how.destinations = std::move(destinations);
    return how;
}

CopyJob RunLaunch::planWalked(const std::vector<OffloadPlanner::SurveyEntry>& entries, const RenamerModel& naming,
                              const WalkedPlan& how, const QString& suffix)
{
    return landInBank(OffloadPlanner::organize(entries, nullptr, false, how.destinations, naming, how.mode,
                                               how.handling, true, how.xmlBeside, how.sourceName, suffix,
                                               how.cloneFolders, std::nullopt),
                      how.bank);
}

CopyJob RunLaunch::landInBank(CopyJob job, const BankPlan& bankPlan)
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

void RunLaunch::launchPlanned(CopyJob job, const DriveFacts& facts, bool checkFormat,
                              const std::function<void()>& refused)
{
    if (DeckRules::startsFresh(d_.seats, d_.run) && jobLacksRoom(job, facts)) {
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
    d_.run.manifestPlan.assign({});
    // Takes waiting for UNWRAP change the job before it runs: the detour
    // writes the manifests of the job it hands back, and none is written
    // now for files that may never be copied as planned.
    const bool detour = takesDetour(job);
    if (planPressID_.isNull())
        planPressID_ = QUuid::createUuid();
    const QUuid press = planPressID_;
    const std::optional<QUuid> cardID = d_.seats.card ? std::optional(d_.seats.card->id) : std::nullopt;
    std::weak_ptr<RunLaunch*> weak = alive_;
    MainQueue* main = &s_.main;
    auto shared = std::make_shared<CopyJob>(std::move(job));
    // The folder bank's folders are made on each drive before anything is
    // copied, by the same worker that writes the live manifests.
    std::vector<std::pair<QString, QStringList>> bankFolders;
    for (const auto& [drive, delivery] : bankPlan_)
        if (!delivery.folders.isEmpty())
            bankFolders.emplace_back(drive, delivery.folders);
    Journal* journal = &s_.journal;
    s_.background.start([weak, main, makePlans, shared, press, cardID, bankFolders, journal, detour] {
        std::vector<ManifestWriter::Plan> plansNow = detour ? std::vector<ManifestWriter::Plan>() : makePlans(*shared);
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
        // A stopped job taken up again (or one cut off before it) left its
        // manifest under the name chosen: every file it proved stays told
        // as proven until this run settles that file anew, so a stop or a
        // pull before then leaves the marks the drive's copies earned.
        QHash<QString, QString> standing = ManifestWriter::standingStates(plansNow);
        const QStringList written = ManifestWriter::write(plansNow, standing);
        main->post([weak, shared, prepared, press, cardID, written, bankLines, journal, standing = std::move(standing),
                    plans = std::move(plansNow)]() mutable {
            const auto view = weak.lock();
            if (view)
                for (const QString& line : bankLines)
                    journal->line(line);
            const bool current = view && (*view)->planPressID_ == press
                                 && ((*view)->d_.seats.card ? std::optional((*view)->d_.seats.card->id) : std::nullopt) == cardID;
            if (!current) {
                for (const QString& path : written)
                    QFile::remove(path);
                return;
            }
            (*view)->d_.run.manifestPlan.assign(std::move(plans));
            (*view)->d_.run.manifestStates.set(std::move(standing));
            (*view)->d_.run.manifestURLs.set(std::vector<QString>(written.begin(), written.end()));
            (*view)->launchJob(std::move(*shared), (*view)->localEngine_, std::move(prepared));
        });
    });
}

bool RunLaunch::jobLacksRoom(const CopyJob& job, const DriveFacts& facts) const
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
        if (const auto stopped = d_.seats.seatedInterruptedJob();
            stopped && QDir::cleanPath(*d.volumeURL) == QDir::cleanPath(stopped->lane))
            need = std::max<qint64>(0, need - stopped->papers.presentBytes);
        const qint64 free = room->second.freeBytes;
        if (free > 0 && free < need)
            return true;
    }
    return false;
}

std::optional<QString> RunLaunch::fat32Refusal(const CopyJob& job, const DriveFacts& facts)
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

void RunLaunch::startRun()
{
    if (d_.go.state() == GoState::running)
        return;
    d_.road.runBegan.tell();
    d_.run.result.assign(std::nullopt);
    const std::vector<EngineDestination> destinations = d_.seats.engineDestinations();
    if (destinations.empty())
        return;
    const bool keepsNames = !d_.renamer.renameOn();
    const bool clone = keepsNames && !d_.seats.unwrap.on();
    // With UNWRAP on, the card's takes wait to be rewrapped before the copy;
    // without the rewrap tool the run does not start.
    if (d_.seats.unwrap.on() && d_.seats.card) {
        if (!d_.handoffs.preflightRewrap())
            return;
    } else {
        d_.handoffs.letTakesGo();
    }

    if (!d_.seats.card || !d_.seats.card->rootURL || d_.seats.card->sourceFiles) {
        // Loose files: planned here, at once.
        if (!d_.seats.card || !d_.seats.card->sourceFiles || d_.seats.card->sourceFiles->isEmpty())
            return;
        const ImageHandling handling = ImageHandlings::fromSetting(s_.settings.string(QStringLiteral("imageHandling")));
        std::map<QString, QString> rels(d_.seats.card->sourceRels.begin(), d_.seats.card->sourceRels.end());
        planBankFolders(destinations);
        std::shared_ptr<RenamerModel> naming = d_.renamer.detachedCopy();
        const auto plan = [&] {
            return landInBank(OffloadPlanner::planFiles(*d_.seats.card->sourceFiles, destinations, *naming,
                                                        keepsNames ? OffloadMode::mirror : OffloadMode::organize,
                                                        handling, d_.seats.imagesOn, keepsNames,
                                                        keepsNames ? d_.seats.card->name : QString(), nullptr, true,
                                                        keepsNames ? d_.seats.card->emptyFolderRels : QStringList(), rels,
                                                        d_.seats.card->unreadableDrops),
                              bankPlan_);
        };
        CopyJob job;
        if (keepsNames || takesUpLastLaunch())
            job = plan();
        else
            takeLetter(OffloadPlanner::freeCardLetter(*naming, plan, job));
        noteLetterWorn();
        d_.run.steppedAside(job, job.cardFolderSuffix);
        planPressID_ = QUuid::createUuid();
        launchWhenDrivesAllow(std::move(job), false, nullptr);
        return;
    }

    d_.go.setState(GoState::running);
    d_.go.setPhaseWord(QStringLiteral("PLANNING"));
    planPressID_ = QUuid::createUuid();
    auto walk = std::make_shared<PlanWalk>();
    walk->pressID = planPressID_;
    walk->cardID = d_.seats.card->id;
    walk->root = *d_.seats.card->rootURL;
    walk->clone = clone;
    walk->keepsNames = keepsNames;
    // The source's word is read off its files (a folder's), away from the deck.
    if (d_.handoffs.pendingRewrap())
        walk->findBeside = besideMovies();
    walk->includeImages = d_.seats.imagesOn || clone;
    walk->destinations = destinations;
    std::weak_ptr<RunLaunch*> weak = alive_;
    MainQueue* main = &s_.main;
    VolumeFacts* volumes = &s_.volumes;
    s_.background.start([walk, weak, main, volumes] {
        walk->resolvedRoot = DeckRules::resolvedPath(walk->root);
        for (const EngineDestination& d : walk->destinations)
            walk->resolvedDestinations.push_back(d.volumeURL ? DeckRules::resolvedPath(*d.volumeURL) : QString());
        if (walk->findBeside)
            walk->beside = walk->findBeside();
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

bool RunLaunch::walkStillCurrent(const PlanWalk& walk) const
{
    return d_.go.state() == GoState::running && d_.go.phaseWord() == u"PLANNING" && d_.seats.card
           && d_.seats.card->id == walk.cardID && planPressID_ == walk.pressID;
}

void RunLaunch::planContinuation(std::shared_ptr<PlanWalk> walk)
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
            d_.go.reset();
            s_.journal.line(QStringLiteral("GO refused · destination %1 is the source's own folder tree").arg(d.name));
            notice(RunPhrases::holdsSource(d.name));
            return;
        }
    }

    const QString sourceName = walk->clone
                                   ? PathText::lastComponent(walk->root)
                                   : (d_.seats.card->rootURL ? PathText::lastComponent(*d_.seats.card->rootURL) : d_.seats.card->name);
    const OffloadMode mode = walk->keepsNames ? OffloadMode::mirror : OffloadMode::organize;
    // The bank's folder is where the card goes: every attempt is planned
    // there, so a clash is met where the files would land.
    const WalkedPlan how = walkedPlan(walk->destinations, mode, sourceName, walk->cloneFolders);
    bankPlan_ = how.bank;
    // A big card's plan takes the worker a while and reads the drives for
    // clashes, earlier deliveries and a stopped job's papers: the deck hands
    // it the names as they are now and goes on answering.
    std::shared_ptr<RenamerModel> naming = d_.renamer.detachedCopy();
    const std::optional<StoppedJobSeen> stopped = walk->clone ? std::nullopt : d_.seats.seatedInterruptedJob();
    // GO again on the card of the run the deck still holds (stopped or
    // flagged), or on the card the last launch went out for under the same
    // letter, takes that run up: it keeps the letter its copies wear.
    const bool takenUpAgain = keepsLetter(stopped);
    std::weak_ptr<RunLaunch*> weak = alive_;
    MainQueue* main = &s_.main;
    s_.background.start([walk, weak, main, naming, stopped, takenUpAgain, how] {
        PlannedWalk out;
        const auto plan = [&](const QString& suffix) { return planWalked(walk->survey.entries, *naming, how, suffix); };
        // A renamed card takes a letter the project's folders do not hold
        // yet; the plan made for that letter is the first of the retries. A
        // run of this card taken up again keeps its letter: its papers and
        // the movies that landed already wear it.
        std::optional<CopyJob> first;
        if (!walk->keepsNames && !takenUpAgain) {
            const QString before = naming->alpha();
            CopyJob planned;
            const QString letter =
                OffloadPlanner::freeCardLetter(*naming, [&] { return plan(QString()); }, planned, walk->beside);
            first = std::move(planned);
            if (letter != before)
                out.letter = letter;
        }
        const QString cardLabel = naming->cardLabel();
        OffloadPlanner::SuffixedJob planned = OffloadPlanner::retryFolderSuffix(
            walk->keepsNames,
            [&](const QString& suffix) {
                if (suffix.isEmpty() && first)
                    return *std::exchange(first, std::nullopt);
                return plan(suffix);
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
                if (resumed.taken == count)
                    out.keptNaming = stopped->papers.naming;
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

void RunLaunch::letterAhead(std::optional<std::vector<OffloadPlanner::SurveyEntry>> entries, const QString& sourceName,
                            std::function<void(const QString& letter)> answer)
{
    // A drive seated a moment ago is not one of the run's drives until its
    // seat has read it: the letter waits for that.
    const bool seatStillReading = std::any_of(d_.seats.copies.begin(), d_.seats.copies.end(), [](const auto& drive) {
        return drive && drive->volumeURL && drive->seatReading;
    });
    if (seatStillReading) {
        lettersAwaitingSeat_.push_back([this, entries = std::move(entries), sourceName, answer = std::move(answer)] {
            letterAhead(entries, sourceName, answer);
        });
        return;
    }
    std::weak_ptr<RunLaunch*> weak = alive_;
    MainQueue* main = &s_.main;
    const auto tell = [weak, main, answer = std::move(answer)](const QString& letter) {
        main->post([weak, answer, letter] {
            if (weak.lock())
                answer(letter);
        });
    };
    std::vector<EngineDestination> destinations = d_.seats.engineDestinations();
    const bool seated = entries.has_value();
    if (!d_.renamer.renameOn() || destinations.empty()
        || (seated && keepsLetter(d_.seats.seatedInterruptedJob()))) {
        tell(d_.renamer.alpha());
        return;
    }
    std::shared_ptr<RenamerModel> naming = d_.renamer.detachedCopy();
    const WalkedPlan how = walkedPlan(std::move(destinations), OffloadMode::organize, sourceName, {});
    // With UNWRAP on, the movies an earlier run made of the card's takes
    // are its own copies, as GO's plan counts them.
    std::function<OffloadPlanner::BesideFiles()> findBeside;
    if (seated && d_.seats.unwrap.on())
        findBeside = besideMovies();
    // The drives are read for the project's folders, away from the deck.
    s_.background.start([naming, how, entries = std::move(entries), tell, findBeside] {
        const auto plan = [&](const std::vector<OffloadPlanner::SurveyEntry>& files) {
            return planWalked(files, *naming, how, QString());
        };
        if (!entries) {
            tell(OffloadPlanner::freeLetterAhead(*naming, plan));
            return;
        }
        CopyJob planned;
        tell(OffloadPlanner::freeCardLetter(*naming, [&] { return plan(*entries); }, planned,
                                            findBeside ? findBeside() : OffloadPlanner::BesideFiles()));
    });
}

void RunLaunch::seatRead()
{
    for (const auto& ask : std::exchange(lettersAwaitingSeat_, {}))
        ask();
}

bool RunLaunch::keepsLetter(const std::optional<StoppedJobSeen>& stopped) const
{
    return bool(stopped) || !DeckRules::startsFresh(d_.seats, d_.run) || takesUpLastLaunch();
}

bool RunLaunch::takesUpLastLaunch() const
{
    return d_.seats.card && wornBy_ == d_.seats.card->id && worn_ == d_.renamer.alpha();
}

void RunLaunch::noteLetterWorn()
{
    wornBy_ = d_.seats.card ? std::optional(d_.seats.card->id) : std::nullopt;
    worn_ = d_.renamer.alpha();
}

void RunLaunch::takeLetter(const QString& letter)
{
    const QString held = d_.renamer.alpha();
    if (letter == held)
        return;
    d_.renamer.setAlpha(letter);
    s_.journal.line(QStringLiteral("NAMES · reel %1 is already delivered in this project — this card becomes reel %2")
                        .arg(held, letter));
    notice(RunPhrases::reelMoved(held, letter));
}

void RunLaunch::takeUpStoppedNames(const ManifestWriter::Naming& names)
{
    // Whatever the deck's names became since (a CLEAR ALL, another day,
    // words typed before GO), the job finishes under the letter, day and job
    // its copies wear.
    const ManifestWriter::Naming taken = ResumeFromPapers::takeUpNames(d_.renamer, names);
    if (taken != ManifestWriter::Naming{})
        s_.journal.line(QStringLiteral("RESUME · the stopped job's names are taken up again — ")
                        + ManifestWriter::namingText(taken));
}

void RunLaunch::launchPlannedWalk(const std::shared_ptr<PlanWalk>& walk, PlannedWalk planned)
{
    // A STOP, a card pulled or a new press while the worker planned: this
    // plan was made for a run that no longer stands and never launches.
    if (!walkStillCurrent(*walk))
        return;
    if (planned.letter)
        takeLetter(*planned.letter);
    if (planned.keptNaming)
        takeUpStoppedNames(*planned.keptNaming);
    noteLetterWorn();
    d_.run.steppedAside(planned.job, planned.suffix);
    if (planned.resumed && planned.job.cardFolderSuffix.isEmpty())
        d_.run.notSteppedAside();
    for (const QString& line : planned.journalLines)
        s_.journal.line(line);
    launchPlanned(std::move(planned.job), walk->driveFacts, true, [this] { d_.go.reset(); });
}

std::function<std::vector<ManifestWriter::Plan>(const CopyJob&)> RunLaunch::restartLiveManifests()
{
    ManifestRewriteGate::shared().raise();
    d_.run.manifestStates.set({});
    d_.run.verifiedAt.set({});
    d_.run.manifestRewriteAt.set(RunSession::distantPast());
    const bool cameraMedia = d_.seats.card ? d_.seats.card->isCameraMedia : true;
    // The letter, day and job the names wear go on the papers: a run
    // stopped before its end is taken up under them again. A run whose names
    // carry no job tells none.
    ManifestWriter::Naming naming{d_.renamer.alpha(), d_.renamer.namingDay(), std::nullopt, std::nullopt};
    if (RunNames::jobNamesOn(d_.seats, d_.renamer)) {
        naming.client = RunNames::jobClient(d_.seats, d_.renamer);
        naming.project = RunNames::jobProject(d_.seats, d_.renamer);
    }
    return [cardName = RunNames::runCardName(d_.seats, d_.renamer), kind = d_.seats.cardKindWord,
            client = RunNames::jobClient(d_.seats, d_.renamer), project = RunNames::jobProject(d_.seats, d_.renamer), cameraMedia,
            now = s_.clock.now(), naming](const CopyJob& job) {
        return ManifestWriter::makePlans(job, cardName, kind, client, project, cameraMedia, now, naming);
    };
}

std::function<OffloadPlanner::BesideFiles()> RunLaunch::besideMovies() const
{
    return [source = RewrapResume::sourceFilesOf(d_.seats.card), lookup = RewrapResume::historyLookup(s_.history)] {
        return RewrapResume::deliveredMoviesOf(source, lookup);
    };
}

std::vector<ManifestWriter::Plan> RunLaunch::planLiveManifests(const CopyJob& job)
{
    d_.run.manifestPlan.assign(restartLiveManifests()(job));
    return d_.run.manifestPlan.get();
}

// ---- launch ------------------------------------------------------------------------

bool RunLaunch::takesDetour(const CopyJob& job) const
{
    return d_.handoffs.pendingRewrap() && std::any_of(job.destinations.begin(), job.destinations.end(),
                                           [](const EngineDestination& d) { return d.volumeURL.has_value(); });
}

void RunLaunch::launchJob(CopyJob job, std::shared_ptr<CopyEngine> engine,
                          std::shared_ptr<RunSession::PreparedJob> prepared)
{
    // Every output must land on its own drive; a path that leaves it is never
    // handed to the engine.
    if (const auto stray = RunRecords::strayOutput(job)) {
        s_.journal.line(QStringLiteral("GO refused · a planned copy lies outside its destination %1 · %2")
                            .arg(stray->destination, stray->output));
        if (d_.go.state() == GoState::running)
            d_.go.reset();
        notice(RunPhrases::fitPhrase(QStringLiteral("✕ PLAN LEAVES "), stray->destination, {}));
        return;
    }

    // Takes waiting for UNWRAP take the detour first; whatever it hands back
    // comes through here again, on the ordinary road.
    if (d_.handoffs.pendingRewrap()) {
        prepared.reset(); // made for the job before the detour
        const bool detour = takesDetour(job);
        PendingRewrap pending = std::move(*d_.handoffs.takePendingRewrap());
        if (detour) {
            d_.handoffs.stageRewrap(std::move(pending), std::move(job),
                        [this, engine](CopyJob rewritten) { launchJob(std::move(rewritten), engine); });
            return;
        }
    }
    d_.road.runBegan.tell();
    // The CLIENT and PROJECT wells, and the text-message recipients, offer
    // this run's words again next time.
    if (std::any_of(job.destinations.begin(), job.destinations.end(),
                    [](const EngineDestination& d) { return d.volumeURL.has_value(); }))
        renamer::JobRecents::rememberLaunch(s_.settings, d_.renamer);
    // The knob's sweep is shared between the copy and the read-back as the
    // estimate expects them to take, and its count-down ends with the papers.
    const LaunchEstimate estimate = d_.questions.launchEstimate();
    const double sweep = estimate.copySeconds + estimate.verifySeconds;
    d_.run.shareSweep(sweep > 0 ? estimate.copySeconds / sweep : 0.5);
    d_.go.beginRun();
    d_.go.seedEstimate(sweep + estimate.filingSeconds, estimate.filingSeconds);
    d_.road.runLaunched.tell();
    // The run before leaves nothing behind: no live result, verified drive or
    // pending checkpoint of another card can be recorded with this run.
    d_.run.startOver(RunSession::Scope::launch);
    // The lookups made beside the job count only for this very job.
    if (prepared && prepared->job.files.size() == job.files.size()
        && prepared->job.destinations == job.destinations)
        d_.run.setJob(std::move(*prepared));
    else
        d_.run.setJob(job);
    prepared.reset();
    d_.run.jobCardID.set(d_.seats.card ? std::optional<QUuid>(d_.seats.card->id) : std::nullopt);
    d_.run.startedAt.set(s_.clock.now());

    d_.runLogger.start(job);
    const QString jobID = d_.runLogger.jobID();
    if (d_.seats.mediaKey && !d_.seats.mediaKey->isEmpty())
        s_.settings.set(QStringLiteral("resume.namingDate.") + *d_.seats.mediaKey, d_.renamer.date());
    {
        std::vector<QString> names;
        for (const EngineDestination& d : job.destinations)
            names.push_back(d.name);
        RunHistory* history = &s_.history;
        const std::optional<QString> key = d_.seats.mediaKey;
        const QString label = d_.seats.card ? d_.seats.card->name : QString();
        const qint64 files = qint64(job.files.size());
        s_.background.start([history, jobID, key, label, names, files] {
            history->markRunOpen(jobID, key, label, names, files);
        });
    }

    // The run before, if any, is stopped and let go: its stream's end belongs
    // to a run that is over.
    d_.handoffs.letGoRun();
    if (localEngine_)
        localEngine_->cancel();
    d_.run.launched(dynamic_cast<LocalCopyEngine*>(engine.get()) != nullptr);

    // The owed-paper record this run will keep is its own from now on, and
    // the volumes its drives are on are the ones their seats read them on.
    d_.run.claimOwedPapers();
    takeLaunchVolumes(job.destinations);

    d_.handoffs.pump(d_.run.countLaunch(), engine, std::move(job));
}

HashKind RunLaunch::engineHashKind() const
{
    const bool resting = d_.go.state() != GoState::running && !d_.run.result.get();
    if (!resting && d_.run.job())
        return d_.run.job()->deliveryHash;
    return HashKinds::chosen(s_.settings);
}

RunLaunch::EnginePillValues RunLaunch::enginePills() const
{
    EnginePillValues pills;
    pills.hashWord = HashKinds::label(engineHashKind());
    pills.cloneRun = !d_.renamer.renameOn() && !d_.seats.unwrap.on();
    pills.live = d_.seats.card.has_value() || d_.run.result.get().has_value();
    return pills;
}

void RunLaunch::takeLaunchVolumes(const std::vector<EngineDestination>& destinations)
{
    // Read by each drive's seat beside the mount it was seated on, which GO
    // proved it still is, before anything was copied: a drive pulled at any
    // moment of the run is owed its papers on that volume. No look is taken
    // after the launch, which on a loaded machine could come only once a
    // drive has left and find the disk beneath its mount point instead.
    std::map<QUuid, DriveCheck::SeatedVolume> seatedOn;
    for (const EngineDestination& d : destinations) {
        if (!d.volumeURL)
            continue;
        for (const auto& lane : d_.seats.copies)
            if (lane && lane->id == d.id && lane->seatedOn && lane->seatedAs && *lane->seatedAs == d.seated)
                seatedOn.emplace(d.id, *lane->seatedOn);
    }
    d_.run.launchedOn(std::move(seatedOn));
}

} // namespace tolvane::app
