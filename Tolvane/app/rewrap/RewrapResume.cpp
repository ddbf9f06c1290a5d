/*
 * Finds takes an earlier run left on the drives as movies, so that the pass need not rewrap them,
 * and writes the record of a run stopped midway. A source is known by a word, from its card or
 * folded from its clips; that word and the movie's name lead through a DeliveredLookup to the
 * recorded size and hash. onDrives holds the drives' files against that record, and
 * checkEarlierDelivery sorts the takes into kept and remaining by the answer. On a stop,
 * stopRecord turns the movies that reached a drive into a job with verified results, which
 * stopLine and stoppedNotice then count.
 */
#include "app/rewrap/RewrapResume.h"
#include "app/rewrap/RewrapPassPlan.h"

#include "app/base/Ports.h"
#include "app/base/RunPorts.h"
#include "foundation/PathText.h"
#include "foundation/XXH64.h"
#include "history/FileLedger.h"
#include "records/RunVerdicts.h"
#include "rewrap/SpanDetector.h"
#include "rewrap/SpotCheck.h"

#include <QFileInfo>
#include <QSet>

#include <cerrno>

#include <sys/stat.h>

namespace tolvane::app::RewrapResume {

// Both historyPath and deliveredMovies ask through here, so that the proof and the plan look a
// movie up under the same path.
QString rewrappedRelPath(const QString& savedAs) { return savedAs; }

SourceFiles sourceFilesOf(const std::optional<SourceCard>& card)
{
    SourceFiles source;
    source.cardWord = RewrapEntry::cardWord(card);
    source.root = RewrapEntry::cardRootPath(card);
    if (card) {
        for (const MediaClip& clip : card->clips)
            if (clip.sourceURL)
                source.clips.append(*clip.sourceURL);
    }
    return source;
}

namespace {

// One clip's part of a folder's word: "<path>\t<size>\t<seconds>.<nanoseconds>\n".
// A path with no tab, line feed or NUL cannot run into the fields around
// it, and folds as it always has: the words of runs stopped by an earlier
// version still name their folders. A path holding one could make two
// folders read alike (a name "a\t1\t2.3\nb" reads as two clips), so it is
// folded after a NUL, which no other path starts with, and its length in
// bytes: every folder's clips read back one way only.
QByteArray foldedClip(const QByteArray& path, qint64 size, qint64 seconds, qint64 nanoseconds)
{
    QByteArray line;
    // The three-byte name "a\tb" is folded as a NUL, "3:", the name itself and then the usual
    // fields.
    if (path.contains('\t') || path.contains('\n') || path.contains('\0'))
        line = QByteArray(1, '\0') + QByteArray::number(path.size()) + ':';
    line += path + '\t' + QByteArray::number(size) + '\t' + QByteArray::number(seconds) + '.'
            + QByteArray::number(nanoseconds) + '\n';
    return line;
}

} // namespace

QString sourceWord(const SourceFiles& source)
{
    // A card's own word wins, and the clips are then not looked at.
    if (!source.cardWord.isEmpty())
        return source.cardWord;
    if (source.clips.isEmpty())
        return {};
    // The closing slash keeps a root of /v/card from claiming /v/card2/a.mxf.
    const QString within =
        source.root ? (source.root->endsWith(u'/') ? *source.root : *source.root + u'/') : QString();
    XXH64::Streaming fold;
    for (const QString& clip : source.clips) {
        const QString path = RewrapPaths::resolved(clip);
        struct stat st {};
        // One clip that is gone or is no regular file voids the whole word, since folding only the
        // others would name a different folder. With an empty word, checkEarlierDelivery and
        // deliveredMovies look nothing up.
        if (::stat(PathText::native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            return {};
        // Paths inside the root are folded relative to it, so the same clips with the same sizes
        // and times give the same word under another root. A clip outside it folds its full path.
        // The order of the clips counts too.
        const QString rel = !within.isEmpty() && path.startsWith(within) ? path.mid(within.size()) : path;
        const QByteArray line = foldedClip(rel.toUtf8(), qint64(st.st_size), qint64(st.st_mtim.tv_sec),
                                           qint64(st.st_mtim.tv_nsec));
        fold.update(line.constData(), line.size());
    }
    return QStringLiteral("FOLDER-") + XXH64::hex(fold.digest());
}

DeliveredLookup ledgerLookup(FileLedger& ledger)
{
    // The ledger is held by reference and must outlive the returned lookup.
    return [&ledger](const QString& cardWord, const QString& relPath) -> std::optional<Delivered> {
        const auto found = ledger.lastVerifiedDelivery(cardWord, relPath);
        if (!found)
            return std::nullopt;
        return Delivered{found->size, found->hash, found->verdict == StoppedRun::verdictWord};
    };
}

DeliveredLookup historyLookup(RunHistory& history)
{
    // The history is held by reference and must outlive the returned lookup. An empty word or path
    // is answered here, without asking it.
    return [&history](const QString& cardWord, const QString& relPath) -> std::optional<Delivered> {
        if (cardWord.isEmpty() || relPath.isEmpty())
            return std::nullopt;
        const auto found = history.deliveredFile(cardWord, relPath);
        if (!found)
            return std::nullopt;
        return Delivered{found->size, found->hash, found->verdict == StoppedRun::verdictWord};
    };
}

QString historyPath(const RewrapEntry::Candidate& c) { return rewrappedRelPath(c.movName); }

std::optional<OnDrives> onDrives(const RewrapEntry::Candidate& c, const QString& cardWord, const DeliveredLookup& lookup,
                                 const std::function<bool()>& keepGoing)
{
    if (c.finals.isEmpty() || !lookup)
        return std::nullopt;
    const std::optional<Delivered> recorded = lookup(cardWord, historyPath(c));
    // The recorded hash is the only proof of content, so without one the drives are not read.
    if (!recorded || recorded->hash.isEmpty())
        return std::nullopt;
    // An empty keepGoing means the reading is never asked to stop.
    const SpotCheck::KeepGoing going = [&] { return !keepGoing || keepGoing(); };
    OnDrives on{*recorded, {}, {}};
    for (qsizetype i = 0; i < c.finals.size(); ++i) {
        const QString& final = c.finals[i];
        struct stat st {};
        // lstat does not follow a link at the final path, so a link there fails the regular-file
        // test below instead of standing in for the movie.
        if (::lstat(PathText::native(final).constData(), &st) != 0) {
            // Only ENOENT counts as missing, which a landing may fill later. Any other error
            // leaves it unknown what the drive holds, and the whole candidate is given up.
            if (errno != ENOENT)
                return std::nullopt;
            on.missing.push_back(int(i));
            continue;
        }
        // The size is compared first because it costs no reading. One copy that differs rejects
        // the candidate even if the other drives match, as something else already holds the
        // movie's name there.
        if (!S_ISREG(st.st_mode) || qint64(st.st_size) != recorded->size)
            return std::nullopt;
        const std::optional<QString> hash = SpotCheck::hashText(final, going);
        if (!hash || *hash != recorded->hash)
            return std::nullopt;
        on.proven.push_back(int(i));
    }
    return on;
}

bool isReproven(const RewrapEntry::Candidate& c, const QString& cardWord, const DeliveredLookup& lookup,
                const std::function<bool()>& keepGoing)
{
    // Stricter than onDrives alone: a missing copy fails here, while checkEarlierDelivery may
    // still have it landed.
    const std::optional<OnDrives> on = onDrives(c, cardWord, lookup, keepGoing);
    return on && on->missing.empty() && qsizetype(on->proven.size()) == c.finals.size();
}

OffloadPlanner::BesideFiles deliveredMovies(const std::vector<LogicalClip>& takes, const QString& cardWord,
                                            const DeliveredLookup& lookup)
{
    if (cardWord.isEmpty() || !lookup)
        return {};
    // The returned function outlives this call and may be copied; the shared pointer keeps one set
    // alive for all its copies.
    auto firstParts = std::make_shared<QSet<QString>>();
    for (const LogicalClip& take : takes) {
        if (take.parts.isEmpty())
            continue;
        // Both spellings go in, so a planned path written the same way is found without resolving
        // its links, and one written through a link is found after resolving.
        firstParts->insert(take.parts.first());
        firstParts->insert(RewrapPaths::resolved(take.parts.first()));
    }
    if (firstParts->isEmpty())
        return {};
    return [firstParts, cardWord, lookup](const PlannedFile& file) -> std::vector<OffloadPlanner::BesideFile> {
        if (file.role != FileRole::video || !file.sourceURL)
            return {};
        // Only a take's first part brings a movie; the later parts of a spanned take add none, or
        // the same movie would be listed more than once.
        if (!firstParts->contains(*file.sourceURL) && !firstParts->contains(RewrapPaths::resolved(*file.sourceURL)))
            return {};
        const QString movie = RewrapPaths::movieName(file);
        // The size comes from the record alone; no drive is read here.
        const std::optional<Delivered> recorded = lookup(cardWord, rewrappedRelPath(movie));
        if (!recorded)
            return {};
        return {{movie, recorded->size}};
    };
}

OffloadPlanner::BesideFiles deliveredMoviesOf(const SourceFiles& source, const DeliveredLookup& lookup)
{
    return deliveredMovies(SpanDetector::detect(source.clips), sourceWord(source), lookup);
}

EarlierDelivery checkEarlierDelivery(const std::vector<RewrapEntry::Candidate>& candidates, const QString& cardWord,
                                     const std::vector<LogicalClip>& takes, const CopyJob& job,
                                     const DeliveredLookup& lookup, Journal& journal,
                                     const std::function<bool()>& cancelled, const LandCopies& land)
{
    EarlierDelivery out;
    const auto isCancelled = [&] { return cancelled && cancelled(); };
    // Without a source word no candidate is tried, and unless the check is cancelled all takes end
    // up in remaining.
    if (!cardWord.isEmpty()) {
        for (const RewrapEntry::Candidate& c : candidates) {
            if (isCancelled())
                break;
            const std::optional<OnDrives> on = onDrives(c, cardWord, lookup, [&] { return !isCancelled(); });
            // A movie on record but on no drive leaves nothing to land from, so its take is
            // rewrapped.
            if (!on || on->proven.empty())
                continue;
            // The first proven drive serves as the source for the missing ones. With three drives
            // and the second empty, proven is {0, 2} and missing is {1}, so land is given 0 and
            // {1}. If it fails, or there is no land, the take stays among those to rewrap.
            if (!on->missing.empty()
                && (!land || isCancelled() || !land(c, on->proven.front(), on->missing, on->recorded)))
                continue;
            out.bypassedTakes.insert(c.idx);
            if (c.idx >= 0 && size_t(c.idx) < takes.size()) {
                // Each final was either proven by hash or covered by a successful land by now, so
                // the first one can stand for the movie even if it was missing before.
                KeptMovie kept{takes[size_t(c.idx)], c.finals.first(), on->recorded.hash, {}, on->recorded.stoppedRun};
                // Positions in missing are positions in finals, which candidates filled with one
                // path per destination in job order, so the same index names the drive.
                for (int i : on->missing)
                    if (i >= 0 && size_t(i) < job.destinations.size())
                        kept.landedOn.insert(job.destinations[size_t(i)].id);
                out.kept.push_back(std::move(kept));
            }
            out.bypassedParts.insert(c.partIDs.begin(), c.partIDs.end());
            for (size_t i = 0; i < size_t(c.partRels.size()) && i < c.partSizes.size(); ++i)
                out.notes.push_back({c.partRels[qsizetype(i)], c.partSizes[i], c.movName});
            journal.line(QStringLiteral("REWRAP RESUME · %1 already delivered — re-proven on %2 drive(s), bypassed")
                             .arg(c.movName)
                             .arg(c.finals.size()));
        }
    }
    // The job carries the re-proven movies themselves, read back on every
    // drive, so that the run's papers list every take it delivers. With
    // every file bypassed nothing is left out besides: the job is never
    // emptied, and rewrapping those takes again would make other bytes than
    // the drives hold under the same names.
    if (out.bypassedParts.size() >= job.files.size()) {
        // bypassedTakes and kept stay filled, so these takes are still kept out of remaining; only
        // the leaving out of their parts is taken back.
        out.bypassedParts.clear();
        out.notes.clear();
    }
    out.cancelled = isCancelled();
    // After a cancel, remaining is empty whatever is left to do, so cancelled must be read before
    // an empty list is taken to mean that nothing needs rewrapping.
    if (!out.cancelled) {
        for (size_t i = 0; i < takes.size(); ++i) {
            if (!out.bypassedTakes.count(int(i)))
                out.remaining.push_back(takes[i]);
        }
    }
    return out;
}

SourceCensus::Excluded resumeExclusion(const RewrapStage::BypassNote& note)
{
    return {note.rel, QStringLiteral("already delivered as %1 — re-proven on every drive (resume)").arg(note.mov),
            note.size, QString()};
}

StopRecord stopRecord(const StopInputs& in)
{
    StopRecord record;
    std::vector<PlannedFile> files;
    std::map<QUuid, RewrapLineage> lineages;
    for (const auto& [idx, movie] : in.outputs) {
        if (idx < 0 || size_t(idx) >= in.takes.size())
            continue;
        const LogicalClip& take = in.takes[size_t(idx)];
        if (take.parts.isEmpty())
            continue;
        const PlannedFile* planned = in.plan.fileFor(take.parts.first());
        const auto hash = in.outputHashes.find(idx);
        // A movie is recorded only with its hash, because onDrives turns down a record without
        // one.
        if (!planned || hash == in.outputHashes.end() || hash->second.isEmpty())
            continue;
        std::vector<QUuid> drives;
        const auto landed = in.landed.find(idx);
        const auto landedOn = in.landedOn.find(idx);
        // With COPY 1 and a second drive and no landing yet, an unspanned take counts COPY 1
        // alone, while a spanned one counts no drive and is left out.
        for (const EngineDestination& d : in.job.destinations) {
            const bool everywhere = landed != in.landed.end() && landed->second;
            const bool verifiedThere = landedOn != in.landedOn.end() && landedOn->second.contains(d.id);
            const bool published = !take.isSpanned() && d.id == in.copyOneID; // the movie was written on COPY 1
            if (everywhere || verifiedThere || published)
                drives.push_back(d.id);
        }
        if (drives.empty())
            continue; // only in the session folder, which goes
        const QString name = PathText::lastComponent(movie);
        PlannedFile file;
        // The recorded file is the movie, not the planned part, so it gets an id of its own, which
        // ties the lineage and the results below to it.
        file.id = QUuid::createUuid();
        file.original = planned->original;
        file.savedAs = name;
        const QFileInfo info(movie);
        file.sizeBytes = info.exists() ? info.size() : 0;
        file.sourceURL = planned->sourceURL;
        // Each planned destination gets an output path, even one the movie never reached; only the
        // results say where it was verified.
        for (const auto& [dest, output] : planned->outputs)
            file.outputs.emplace(dest, PathText::appending(PathText::deletingLastComponent(output), name));
        file.role = FileRole::video;

        const auto check = in.checks.find(idx);
        RewrapLineage lineage = takeLineage(
            take,
            [&in](const QString& part) -> std::optional<PlannedFile> {
                if (const PlannedFile* p = in.plan.fileFor(part))
                    return *p;
                return std::nullopt;
            },
            in.stagedPartIDs, in.stagedHashes, hash->second,
            check == in.checks.end() ? QString() : check->second);
        lineages.emplace(file.id, std::move(lineage));

        for (const QUuid& drive : drives)
            record.results.push_back(EngineFileResult::make(file.id, drive, FileStatus::verified, hash->second,
                                                            QString(), QString(), 1, NameProof::unchecked, QString(),
                                                            false));
        files.push_back(std::move(file));
    }
    record.job = CopyJob(std::move(files), in.job.destinations, false);
    record.job.rewraps = std::move(lineages);
    return record;
}

QString stopLine(const StopRecord& record)
{
    // The job holds one file per movie, so a movie on three drives counts once.
    return QStringLiteral("REWRAP STOPPED while staging/rewrapping — %1 rewrap(s) already on the drives, recorded")
        .arg(record.job.files.size());
}

QString stoppedNotice(const StopRecord& record)
{
    const qsizetype n = record.job.files.size();
    if (n == 0)
        return QStringLiteral("UNWRAP STOPPED — NOTHING WAS COPIED");
    return QStringLiteral("UNWRAP STOPPED · %1 %2 ON THE DRIVES")
        .arg(n)
        .arg(n == 1 ? QStringLiteral("MOVIE") : QStringLiteral("MOVIES"));
}

QStringList verifiedCopies(const CopyJob& job, const std::vector<EngineFileResult>& results)
{
    // The map points into job.files, so it is good only while the job is unchanged.
    std::map<QUuid, const PlannedFile*> byID;
    for (const PlannedFile& file : job.files)
        byID.emplace(file.id, &file);
    QStringList copies;
    for (const EngineFileResult& r : results) {
        if (r.status != FileStatus::verified)
            continue;
        const auto file = byID.find(r.fileID);
        // A result whose file or destination the job does not know is skipped, as there is no path
        // to give for it.
        if (file == byID.end())
            continue;
        const auto output = file->second->outputs.find(r.destinationID);
        if (output == file->second->outputs.end())
            continue;
        // A landed name replaces the planned file name but keeps its folder: /v/A/x.mov landed as
        // y.mov gives /v/A/y.mov.
        copies.append(r.landedName.isEmpty()
                          ? output->second
                          : PathText::appending(PathText::deletingLastComponent(output->second), r.landedName));
    }
    return copies;
}

} // namespace tolvane::app::RewrapResume
