// The rewrap detour of the run road: with UNWRAP on, the card's takes are
// turned into one movie each before the copy, and the copy delivers the
// movies in place of their parts.
#include "app/run/RewrapDetour.h"

#include "app/rewrap/MovieLanding.h"
#include "app/rewrap/RewrapEntry.h"
#include "app/rewrap/RewrapPassPlan.h"
#include "app/rewrap/RewrapResume.h"
#include "app/rewrap/RewrapSession.h"
#include "app/rewrap/RewrapStaging.h"
#include "app/rewrap/RewrittenJob.h"
#include "app/rewrap/TakeOnEngine.h"
#include "copy/LocalCopyEngine.h"
#include "foundation/PathText.h"
#include "papers/ManifestWriter.h"

#include <QFile>
#include <QSet>

#include <atomic>

namespace tolvane::app {

RewrapDetour::RewrapDetour(Services services, Deck deck, std::shared_ptr<CopyEngine> localEngine)
    : s_(services),
      go(deck.go),
      run(deck.run),
      card(deck.card),
      road_(deck.road),
      questions_(deck.questions),
      handoffs_(deck.handoffs),
      localEngine_(std::move(localEngine)),
      alive_(std::make_shared<RewrapDetour*>(this))
{
    // A run's copy is over: the movies this detour made in its session on
    // COPY 1 were its sources, and the knob needs no floor any more.
    road_.runEnded.connect([this] {
        clearRewrapSession();
        run.rewrapFloor(std::nullopt);
    });
}

RewrapDetour::~RewrapDetour()
{
    alive_.reset();
}

void RewrapDetour::postNotice(const QString& line)
{
    s_.notices.post(line, Tone::amber(), 4.0);
}

// One pass of the detour: what the launch decided, and the flag STOP sets
// for the workers that carry the pass.
struct RewrapDetour::RewrapPass {
    RewrapEntry::Launch launch;
    CopyJob job;
    std::function<void(CopyJob)> launchJob;
    std::atomic<bool> cancelled{false};
    // The word the card history knows this source's movies by (the card's
    // own, or its takes' for a folder), once the check has read it.
    QString sourceWord;
    // The seated source, whose clips name a folder.
    RewrapResume::SourceFiles source;
};

bool RewrapDetour::preflightRewrap()
{
    if (!s_.rewrap.toolPresent()) {
        postNotice(RewrapEntry::toolMissingWords);
        return false;
    }
    std::vector<LogicalClip> takes =
        RewrapEntry::pendingTakes(card, [this](const LogicalClip& take) { return s_.rewrap.wants(take); });
    if (takes.empty())
        pendingRewrap.reset();
    else
        pendingRewrap = PendingRewrap{std::move(takes)};
    return true;
}

void RewrapDetour::stageRewrap(PendingRewrap pending, CopyJob job, std::function<void(CopyJob)> launch)
{
    auto decision = RewrapEntry::begin(pending.clips, job, card, s_.rewrap.toolPresent());
    if (const auto* asIs = std::get_if<RewrapEntry::CopyAsIs>(&decision)) {
        postNotice(asIs->words);
        handBack(std::move(job), std::move(launch));
        return;
    }
    auto pass = std::make_shared<RewrapPass>(std::get<RewrapEntry::Launch>(std::move(decision)));
    pass->job = std::move(job);
    pass->launchJob = std::move(launch);
    pass->source = RewrapResume::sourceFilesOf(card);

    rewrapActive = true;
    run.rewrapFloor(std::nullopt);
    go.beginRun();
    go.setPhaseWord(RewrapEntry::checkingPhase);
    road_.runBegan.tell();
    if (rewrapPass_)
        rewrapPass_->cancelled = true;
    rewrapPass_ = pass;

    std::weak_ptr<RewrapDetour*> weak = alive_;
    MainQueue* main = &s_.main;
    RunHistory* history = &s_.history;
    Journal* journal = &s_.journal;
    s_.background.start([pass, weak, main, history, journal] {
        const QString word = RewrapResume::sourceWord(pass->source);
        const auto cancelled = [pass] { return pass->cancelled.load(); };
        // A movie the first attempt left on some drives only is copied from
        // one that holds it to the others, never made again.
        const MovieLanding landing{[] { return LocalCopyEngine::create(); }, *journal, cancelled};
        const auto land = [&](const RewrapEntry::Candidate& c, int from, const std::vector<int>& to,
                              const RewrapResume::Delivered& recorded) {
            std::vector<EngineDestination> targets;
            std::map<QUuid, QString> finals;
            for (int i : to) {
                if (i < 0 || size_t(i) >= pass->job.destinations.size() || i >= c.finals.size())
                    return false;
                targets.push_back(pass->job.destinations[size_t(i)]);
                finals[targets.back().id] = c.finals[i];
            }
            return landing.copy(c.finals[from], c.partRels.value(0), targets, finals, recorded.hash, QString()).clean;
        };
        auto delivered = std::make_shared<RewrapResume::EarlierDelivery>(RewrapResume::checkEarlierDelivery(
            pass->launch.candidates, word, pass->launch.takes, pass->job, RewrapResume::historyLookup(*history),
            *journal, cancelled, land));
        main->post([weak, pass, delivered, word] {
            if (const auto view = weak.lock())
                (*view)->rewrapChecked(pass, *delivered, word);
        });
    });
}

void RewrapDetour::endRewrap(const std::shared_ptr<RewrapPass>& pass)
{
    if (rewrapPass_ == pass)
        rewrapPass_.reset();
    rewrapActive = false;
    run.rewrapFloor(std::nullopt);
}

void RewrapDetour::rewrapChecked(const std::shared_ptr<RewrapPass>& pass, const RewrapResume::EarlierDelivery& delivered,
                                 const QString& sourceWord)
{
    if (rewrapPass_ != pass)
        return;
    pass->sourceWord = sourceWord;
    if (delivered.cancelled || pass->cancelled) {
        endRewrap(pass);
        go.reset();
        postNotice(RewrapResume::stoppedNotice({}));
        return;
    }
    const std::vector<RewrapStage::BypassNote>& notes = delivered.notes;
    // What the job no longer writes to COPY 1: the parts of bypassed takes,
    // and those of takes whose movies it carries from the drives (each
    // part once).
    std::vector<RewrapStage::BypassNote> unwritten = notes;
    QSet<QString> noted;
    for (const RewrapStage::BypassNote& note : notes)
        noted.insert(note.rel);
    for (const KeptMovie& kept : delivered.kept)
        for (const QString& part : kept.take.parts)
            if (const PlannedFile* planned = pass->launch.plan.fileFor(part); planned && !noted.contains(planned->original))
                unwritten.push_back({planned->original, planned->sizeBytes, PathText::lastComponent(kept.movie)});
    auto started = RewrapStage::start(
        {delivered.remaining, unwritten, pass->job, pass->launch, questions_.cardReadSpeed(), {}}, s_.volumes, s_.journal);
    if (const auto* refused = std::get_if<RewrapStage::Refused>(&started)) {
        endRewrap(pass);
        go.reset();
        if (card)
            go.arm();
        postNotice(refused->words);
        return;
    }
    if (const auto* asIs = std::get_if<RewrapEntry::CopyAsIs>(&started)) {
        endRewrap(pass);
        postNotice(asIs->words);
        handBack(pass->job, pass->launchJob);
        return;
    }
    auto& s = std::get<RewrapStage::Started>(started);
    rewrapSession_ = std::move(s.session);
    go.beginRun();
    go.setPhaseWord(s.staging.phaseWord());
    if (s.etaSeconds > 1)
        go.setEtaPhase(EtaPhase::counting(s.etaSeconds, s_.clock.now(), 1));
    s_.rewrap.resetStop();

    // What the workers carry: the pass's plan is filled once the staging
    // copy has told which originals verified.
    auto plan = std::make_shared<RewrapPassPlan>();
    plan->job = pass->job;
    plan->takes = delivered.remaining;
    plan->plannedFileFor = [pass](const QString& path) -> std::optional<PlannedFile> {
        if (const PlannedFile* file = pass->launch.plan.fileFor(path))
            return *file;
        return std::nullopt;
    };
    plan->copyOneID = pass->launch.copyOne.id;
    plan->sessionFolder = rewrapSession_->folder();
    plan->stagedCopies = s.staging.stagedCopies;
    plan->stagedPartIDs = s.staging.stagedPartIDs;
    plan->bypassedParts = delivered.bypassedParts;
    plan->bypassedNotes = notes;
    plan->keptMovies = delivered.kept;
    plan->knobBase = s.staging.knobBase();
    auto staging = std::make_shared<RewrapStage::Plan>(std::move(s.staging));

    std::weak_ptr<RewrapDetour*> weak = alive_;
    MainQueue* main = &s_.main;
    Journal* journal = &s_.journal;
    const Clock* clock = &s_.clock;
    const RewrapStaging* rewrap = &s_.rewrap;
    std::shared_ptr<CopyEngine> engine = localEngine_;
    const auto onDeck = [weak, main](std::function<void(RewrapDetour&)> work) {
        main->post([weak, work = std::move(work)] {
            if (const auto view = weak.lock())
                work(**view);
        });
    };
    const auto current = [pass](RewrapDetour& view) { return view.rewrapPass_ == pass && !pass->cancelled; };
    s_.background.start([pass, plan, staging, engine, journal, main, clock, rewrap, onDeck, current, weak] {
        const RewrapStage::Outcome outcome = RewrapStage::run(*engine, *staging, [onDeck, current](double knob) {
            onDeck([current, knob](RewrapDetour& view) {
                if (current(view))
                    view.go.tick(knob);
            });
        });
        plan->stagedClean = outcome.clean;
        plan->stagedHashes = outcome.hashes;
        // The pass calls these on the deck's thread already.
        const RewrapDeck deck{
            *journal,
            *main,
            *clock,
            [weak, current](const QString& word) {
                if (const auto view = weak.lock(); view && current(**view))
                    (*view)->go.setPhaseWord(word);
            },
            [weak, current](double fraction) {
                if (const auto view = weak.lock(); view && current(**view))
                    (*view)->go.tick(fraction);
            },
            [pass] { return pass->cancelled.load(); },
            [rewrap](const TakeInputs& in, const TakeProgress& progress) { return rewrap->rewrapTake(in, progress); },
        };
        auto book = std::make_shared<RewrapPassBook>(rewrapPassOnEngine(*plan, deck));
        onDeck([pass, plan, book](RewrapDetour& view) { view.rewrapPassEnded(pass, *plan, *book); });
    });
}

void RewrapDetour::rewrapPassEnded(const std::shared_ptr<RewrapPass>& pass, const RewrapPassPlan& plan,
                                   const RewrapPassBook& book)
{
    if (pass->cancelled || s_.rewrap.isStopped() || rewrapPass_ != pass) {
        // What already lies on drives is recorded, so the next pass finds it.
        const RewrapResume::StopRecord record = RewrapResume::stopRecord(
            {plan.takes, pass->launch.plan, plan.job, plan.copyOneID, book.outputs, book.outputHashes, book.checks,
             book.landed, book.landedOn, plan.stagedPartIDs, plan.stagedHashes});
        s_.journal.line(RewrapResume::stopLine(record));
        if (!record.job.files.empty())
            road_.runStoppedWith.tell(record.job, record.results, pass->sourceWord);
        clearRewrapSession();
        if (rewrapPass_ == pass) {
            endRewrap(pass);
            go.reset();
            if (card)
                go.arm();
            // The knob is back at GO: the deck says why, and what stayed.
            postNotice(RewrapResume::stoppedNotice(record));
        }
        return;
    }
    RewrittenJob rewritten = rewriteJob(plan, book);
    s_.journal.line(rewritten.journalLine);
    endRewrap(pass);
    run.rewrapFloor(0.9);
    handBack(std::move(rewritten.job), pass->launchJob, std::move(rewritten.refusedParts));
}

void RewrapDetour::handBack(CopyJob job, std::function<void(CopyJob)> launch, std::set<QUuid> refused)
{
    // The papers at GO are those of the job that now runs, whichever the
    // detour hands back: its live manifests are planned and written before
    // it launches. A STOP that ended the run meanwhile drops the launch.
    const std::vector<ManifestWriter::Plan> plans = handoffs_.planLiveManifests(job);
    const bool knobRan = go.state() == GoState::running;
    std::weak_ptr<RewrapDetour*> weak = alive_;
    MainQueue* main = &s_.main;
    auto shared = std::make_shared<CopyJob>(std::move(job));
    s_.background.start([weak, main, plans, shared, launch = std::move(launch), knobRan, refused = std::move(refused)] {
        // What an earlier run of this job told of its files stands until
        // this run settles them anew.
        QHash<QString, QString> standing = ManifestWriter::standingStates(plans);
        const QStringList written = ManifestWriter::write(plans, standing);
        main->post([weak, shared, launch, written, knobRan, refused, standing = std::move(standing)] {
            const auto view = weak.lock();
            if (!view || (knobRan && (*view)->go.state() != GoState::running)) {
                for (const QString& path : written)
                    QFile::remove(path);
                return;
            }
            (*view)->run.manifestStates.set(standing);
            (*view)->run.manifestURLs.set(std::vector<QString>(written.begin(), written.end()));
            launch(std::move(*shared));
            // The launch clears the last run's marks: the refused parts are
            // this run's, told once it stands.
            (*view)->run.refusedFileIDs.set(refused);
        });
    });
}

bool RewrapDetour::stopRewrap()
{
    if (rewrapPass_)
        rewrapPass_->cancelled = true;
    return rewrapActive;
}

void RewrapDetour::clearRewrapSession()
{
    if (!rewrapSession_)
        return;
    const std::vector<EngineFileResult> results = run.liveResults.get();
    const QStringList keep = run.job() ? RewrapResume::verifiedCopies(*run.job(), results) : QStringList();
    app::clearRewrapSession(rewrapSession_, s_.journal, keep);
}

std::optional<QString> RewrapDetour::rewrapSessionFolder() const
{
    if (!rewrapSession_)
        return std::nullopt;
    return rewrapSession_->folder();
}

} // namespace tolvane::app
