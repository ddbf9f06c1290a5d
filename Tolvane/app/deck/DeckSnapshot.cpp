/*
 * Copies the state of the root, its seats and run, the view, the renamer and the extras into one
 * DeckSnapshot, and answers the few questions that combine several of its fields. snapshotOf fills
 * the fields in groups, some of which read fields set earlier in the same call. The member
 * functions then work on the copied values alone, leaving the seat and safety decisions to
 * DeckRules. The profile's label, emblem, headline and joined takes stay at their defaults here
 * until DeckCardSide::fill adds them.
 */
#include "app/deck/DeckSnapshot.h"
#include "app/run/DeckRules.h"
#include "app/run/DeckViewState.h"
#include "app/run/RootView.h"
#include "naming/RenamerModel.h"

#include <QDir>

namespace tolvane::app::deck {

std::vector<DestinationDrive> DeckSnapshot::seatedCopies() const
{
    return DeckRules::seatedCopies(copies);
}

bool DeckSnapshot::holdsInterruptedJob(const std::optional<DestinationDrive>& drive) const
{
    // The job is matched by its lane, the folder it was found in, not by the drive's display name.
    // Without a job the test stops before the lane is read.
    return interruptedJob && DeckRules::holdsStoppedJob(drive, interruptedJob->lane);
}

std::optional<InterruptedJob> DeckSnapshot::seatedInterruptedJob() const
{
    // The job may have been found on a drive that is in none of the three slots; it is then held
    // back here, though interruptedJob itself stays set.
    if (!interruptedJob || !DeckRules::seatsStoppedJob(copies, interruptedJob->lane))
        return std::nullopt;
    return interruptedJob;
}

qint64 DeckSnapshot::totalFiles() const
{
    // A job's count wins even when it is 0. Without a job, a card with 120 clips and 30 stills
    // gives 150; audio and other files are not counted, and no card gives 0.
    if (jobPresent)
        return jobFileCount;
    return card ? card->clipCount + card->imageCount : 0;
}

bool DeckSnapshot::runSafe() const
{
    // resultClean is also false before there is a result, so resultPresent must go along to tell a
    // run without a result from an unclean one.
    return DeckRules::runSafe(goState, resultPresent, resultClean);
}

CardFacts cardFactsOf(const SourceCard& card)
{
    CardFacts f;
    f.id = card.id;
    f.cardID = card.cardID;
    f.name = card.name;
    f.identity = card.identity;
    f.folderName = card.folderName();
    f.isCameraMedia = card.isCameraMedia;
    f.clipCount = card.clipCount();
    f.imageCount = card.imageCount;
    f.clipsGB = card.totalGB();
    f.imageGB = card.imageGB;
    f.audioGB = card.audioGB;
    f.otherGB = card.otherGB;
    return f;
}

DeckSnapshot snapshotOf(const RootView& root, const DeckViewState& view, const RenamerModel& renamer,
                        const QDateTime& now, const DeckExtras& extras)
{
    DeckSnapshot s;
    s.now = now;

    s.goState = root.go.state();
    s.progress = root.go.fraction();
    s.phaseWord = root.go.phaseWord();
    s.rewrapActive = root.rewrapActive;

    if (root.seats.card)
        s.card = cardFactsOf(*root.seats.card);
    s.copies = root.seats.copies.drives();
    s.cardKind = extras.cardKind;
    // The kind given in the extras wins; the seats' word is only the fallback.
    if (!s.cardKind)
        s.cardKind = cardKindFromText(root.seats.cardKindWord);
    s.cardKindWord = root.seats.cardKindWord;
    s.namingKindWord = renamer.cardKindWord();
    s.namingRoleWord = renamer.cardRoleWord();
    s.presetKind = view.presetKind;
    s.presetWord = view.presetWord;
    s.scanning = view.scanning.get();
    s.unknownFormat = root.seats.unknownFormatNote.has_value();

    // The run session: only what the words read, so the snapshot stays small
    // for jobs of many thousands of files.
    const RunSession& run = root.run;
    if (const auto& job = run.job()) {
        s.jobPresent = true;
        for (const EngineDestination& d : job->destinations)
            s.jobDestinations.push_back(d.id);
        // Only the number of files is kept; the destinations above are reduced to their ids in the
        // same way.
        s.jobFileCount = qint64(job->files.size());
        s.jobDeliveryHash = job->deliveryHash;
    }
    s.totalBytes = run.totalBytes.get();
    if (const auto& result = run.result.get()) {
        s.resultPresent = true;
        s.resultClean = result->deliveredClean();
        s.resultDestinationCount = qint64(result->destinations.size());
        s.refusedTakes = result->refusedTakesHolding();
        for (const EngineDestinationResult& d : result->destinations) {
            if (d.readBackThroughDriver)
                s.laneThroughDriver.insert(d.destinationID);
        }
        for (const EngineFileResult& f : result->files) {
            // Entries are per file and destination: one file that fails on two drives gives two
            // entries here, but a single size below, because the sizes are keyed by file id alone.
            if (f.status != FileStatus::verified)
                s.unverified.push_back({f.fileID, f.destinationID, f.status, f.reason});
        }
        if (!s.unverified.empty()) {
            const auto& byID = run.fileByID.get();
            for (const UnverifiedFile& u : s.unverified) {
                const auto it = byID.find(u.fileID);
                // A file id absent from the run's index gets no size, so a reader of
                // unverifiedSizes must be ready for a missing entry.
                if (it != byID.end())
                    s.unverifiedSizes[u.fileID] = it->second.sizeBytes;
            }
        }
    }
    s.verifiedCount = run.verifiedCount();
    // Counted over every file, so only while the knob rests.
    if (s.jobPresent && s.idle())
        s.jobProvenCount = run.provenOfJob();
    s.copiedCount = qint64(run.copiedFileIDs.get().size());
    s.verdict = run.verdict.get();
    s.lastDoubleChecked = run.lastDoubleChecked.get();
    s.flaggedCount = qint64(run.flaggedFileIDs.get().size());
    s.finishedAt = run.finishedAt.get();
    s.liveMBs = run.liveMBs.get();
    s.onePhysicalDrive = run.onePhysicalDrive.get();
    s.laneWritten = run.laneWritten.get();
    s.laneVerified = run.laneVerified.get();
    s.laneFull = run.laneFull.get();
    s.laneFlagged = run.laneFlagged.get();
    s.startsFresh = root.startsFresh();
    s.failureCause = run.failureCause(root.go.state() == GoState::error);
    s.reportFiled = run.reportURL.get().has_value();
    s.runCopyFrac = root.runCopyFrac;
    // Without a clip check the field stays empty, which differs from a check that has done 0
    // files.
    if (const auto& check = run.scanwiseProgress.get())
        s.scanwiseProgress = Count{check->first, check->second};

    s.glassNotice = extras.glassNotice;
    s.glassNoticeTone = extras.glassNoticeTone;
    s.stateNotice = root.run.standingNotice.get();
    s.papersOwedTo = root.owedDrives.names();

    s.autoOn = root.autoOn();
    s.autoChain = root.autoChain;
    s.autoStartPending = root.autoStartPending;
    s.copiedCardIDs = root.seats.copiedCardIDs;

    s.closeOutReadout = extras.closeOutReadout;
    s.syncSourceID = extras.syncSourceID;
    // These history fields come from the view state; a later DeckCardSide::fill replaces them with
    // the history check's own values.
    s.cardHistoryKey = view.cardHistoryKey;
    s.cardHistoryLine = view.cardHistoryLine;
    s.cardHistoryAlarm = view.cardHistoryAlarm;
    s.cardRewrapStory = extras.cardRewrapStory;
    s.destDeepProgress = extras.destDeepProgressCount;
    s.destSampleCount = view.destSampleCount;
    s.destReviewing = view.destReviewing;
    s.destRecall = extras.destRecall;
    s.ledgerMatch = extras.ledgerMatch;
    s.topsSteppedAside = view.topsSteppedAside;
    s.folderSteppedAside = root.folderSteppedAside;
    s.folderLandsAs = root.folderLandsAs;
    if (root.seats.destInterrupted) {
        const auto& j = *root.seats.destInterrupted;
        // The values are matched to the fields by position. drive and lane are both strings, so
        // swapping them would still compile, but the seat checks would then compare the drive's
        // name instead of its folder.
        s.interruptedJob = InterruptedJob{j.present, j.total, j.drive, j.lane, j.papers.presentBytes};
    }

    // DeckCardSide::fill words the card's headline by this switch, so it must be set before fill
    // runs.
    s.unwrapOn = root.seats.unwrap.on();
    s.unwrapComing = root.seats.unwrap.lit(false);
    s.unwrapTakesGB = extras.unwrapTakesGB;
    s.renameOn = renamer.renameOn();
    s.client = renamer.client();
    s.project = renamer.project();
    s.awaitingReportBanner = root.awaitingReportBanner;
    s.scanwiseOn = extras.scanwiseOn;
    s.doubleCheckSource = extras.doubleCheckSource;
    s.reportingOn = extras.reportingOn;
    s.launchCount = extras.launchCount;
    s.cardsCopied = extras.cardsCopied;
    s.screenshotMode = extras.screenshotMode;

    s.insertReadMBs = view.insertReadMBs;
    s.insertReadBenching = view.insertReadBenching;
    s.speedNote = extras.speedNote;
    s.speedHoldUntil = extras.speedHoldUntil;
    s.speedNoteBand = extras.speedNoteBand;

    s.scanwise = extras.scanwise;
    s.prove = extras.prove;
    return s;
}

} // namespace tolvane::app::deck
