/*
 * Decides whether COPY 1 has room for a rewrap pass, plans the copy of the spanned takes' files
 * into the session folder and runs that copy. start() goes from the byte figures to the room test,
 * the sweep, a new session and the plan. run() feeds the plan's job to the engine; the plan's two
 * maps, keyed by resolved card path, lead from a card file to its staged copy and to the id under
 * which run() reports it. With no spanned take the job is empty and run() returns at once,
 * unfinished.
 */
#include "app/rewrap/RewrapStaging.h"

#include "app/base/Ports.h"
#include "app/base/RunPorts.h"
#include "foundation/PathText.h"
#include "rewrap/MoviePublish.h"

#include <QFileInfo>

#include <cstdio>
#include <type_traits>

namespace tolvane::app::RewrapStage {

namespace {

qint64 plannedBytes(const LogicalClip& take, const RewrapEntry::PlannedLookup& plan)
{
    qint64 sum = 0;
    for (const QString& part : take.parts) {
        if (const PlannedFile* p = plan.fileFor(part))
            sum += p->sizeBytes;
    }
    return sum;
}

// One decimal, a point whatever the user's locale.
QString gigabytes(qint64 bytes)
{
    // Counts in units of 1,000,000,000 bytes: 2,560,000,000 gives "2.6".
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", double(bytes) / 1e9);
    return QString::fromLatin1(text).replace(u',', u'.');
}

} // namespace

Bytes bytes(const std::vector<LogicalClip>& takes, const RewrapEntry::PlannedLookup& plan, const CopyJob& job,
            const QUuid& copyOneID, const std::vector<BypassNote>& bypassed)
{
    Bytes b;
    for (const LogicalClip& take : takes) {
        const qint64 sum = plannedBytes(take, plan);
        b.takes += sum;
        if (take.isSpanned())
            b.spanned += sum;
    }
    for (const PlannedFile& file : job.files) {
        if (file.outputs.count(copyOneID))
            b.copyOneJob += file.sizeBytes;
    }
    for (const BypassNote& note : bypassed)
        b.bypassed += note.size;
    return b;
}

// The two branches meet without a jump: 4,096,000,000 / 8 is exactly 512,000,000.
qint64 margin(qint64 spanned) { return spanned < 4096000000 ? 512000000 : spanned / 8; }

// Staged originals lie on COPY 1 beside the job's own output, so a spanned part can count once in
// each. The subtraction expects a job that still holds the bypassed parts. With 8 GB spanned, 10
// GB of job files and 2 GB bypassed, the sum is 8 + (10 - 2) + 1 = 17 GB.
qint64 roomNeeded(const Bytes& b) { return b.spanned + (b.copyOneJob - b.bypassed) + margin(b.spanned); }

// Room that is exactly enough passes. The words name the shortage, not the total: 17 GB needed
// with 15.5 GB free gives "1.5".
std::optional<QString> roomRefusal(qint64 needed, qint64 free)
{
    if (free >= needed)
        return std::nullopt;
    return QStringLiteral("COPY 1 NEEDS %1 GB MORE FOR UNWRAP").arg(gigabytes(needed - free));
}

// With 6 GB spanned out of 9 GB and no known card speed, this gives 40 s of staging, 30 s of
// rewrapping and 3 GB / 120 MB/s = 25 s for container takes, 95 s together.
double estimateSeconds(const Bytes& b, std::optional<double> insertReadMBs)
{
    const double cardRate = insertReadMBs ? std::max(*insertReadMBs, 80.0) * 1e6 : 120e6;
    const double s = double(b.spanned);
    return s / 150e6 + s / 200e6 + double(b.takes - b.spanned) / cardRate;
}

// Integer division gives 2 for 6 to 8 cores and 3 for 9 to 11, so the width climbs from 2 to 4 one
// step at a time.
int groupWidth(int cores)
{
    if (cores <= 5)
        return 2;
    if (cores <= 11)
        return cores / 3;
    return 4;
}

Plan plan(const std::vector<LogicalClip>& takes, const RewrapEntry::PlannedLookup& lookup,
          const std::optional<QString>& cardRootPath, const EngineDestination& copyOne,
          const RewrapSession& session, const SidecarsOf& sidecarsOf)
{
    Plan p;
    std::vector<PlannedFile> files;
    for (const LogicalClip& take : takes) {
        if (!take.isSpanned()) {
            ++p.containerTakes;
            continue;
        }
        ++p.spannedTakes;
        QStringList list = take.parts;
        list += sidecarsOf ? sidecarsOf(take) : MoviePublish::sidecars(take);
        for (const QString& source : list) {
            // The resolved path is the key, so a file reached by two spellings, or shared by two
            // takes, is staged once; the plan is still asked with the path as listed.
            const QString resolved = PathText::resolvingSymlinks(source);
            if (p.stagedPartIDs.count(resolved))
                continue;
            const PlannedFile* planned = lookup.fileFor(source);
            // The slash added to the root keeps a sibling such as /Volumes/CARD2 from passing as
            // part of /Volumes/CARD, and the +1 skips it: /Volumes/CARD/CLIP/a.mov becomes
            // CLIP/a.mov. The root must be spelled as the resolved path spells it, or just the
            // file name is left.
            QString rel;
            if (planned)
                rel = planned->original;
            else if (cardRootPath && resolved.startsWith(*cardRootPath + u'/'))
                rel = resolved.mid(cardRootPath->size() + 1);
            else
                rel = PathText::lastComponent(resolved);
            // A file that is neither planned nor present counts 0 bytes and still goes into the
            // job.
            qint64 size = 0;
            if (planned) {
                size = planned->sizeBytes;
            } else {
                const QFileInfo info(source);
                size = info.exists() ? info.size() : 0;
            }
            PlannedFile staged;
            staged.id = QUuid::createUuid();
            staged.original = rel;
            staged.savedAs = PathText::lastComponent(rel);
            staged.sizeBytes = size;
            staged.sourceURL = source;
            staged.outputs.emplace(copyOne.id, session.originalPath(rel));
            staged.role = FileRole::video;
            // Both maps are filled before staged is moved into the list, after which its fields
            // can no longer be relied on.
            p.stagedCopies.emplace(resolved, staged.outputs.at(copyOne.id));
            p.stagedPartIDs.emplace(resolved, staged.id);
            files.push_back(std::move(staged));
        }
    }
    p.job = CopyJob(std::move(files), {copyOne}, false);
    return p;
}

QString journalLine(const Plan& p, qint64 spannedBytes)
{
    QString line = QStringLiteral("REWRAP · %1 container take(s) direct from the card").arg(p.containerTakes);
    if (p.spannedTakes > 0)
        line += QStringLiteral(" · staging %1 spanned take(s) (%2 GB) to COPY 1")
                    .arg(p.spannedTakes)
                    .arg(gigabytes(spannedBytes));
    return line;
}

std::variant<Refused, RewrapEntry::CopyAsIs, Started> start(const StartInputs& in, const VolumeFacts& volumes,
                                                            Journal& journal)
{
    const EngineDestination& one = in.launch.copyOne;
    const QString volume = one.volumeURL.value_or(QString());
    const Bytes figures = bytes(in.takes, in.launch.plan, in.job, one.id, in.bypassed);
    // Tested before the sweep and the new folder, so a refusal leaves the volume as it was.
    if (const auto refusal = roomRefusal(roomNeeded(figures), volumes.freeBytes(volume)))
        return Refused{*refusal};
    RewrapSession::sweep(volume, journal);
    std::unique_ptr<RewrapSession> session = RewrapSession::open(SeatedDrive(volume, one.seated));
    if (!session)
        return RewrapEntry::CopyAsIs{RewrapEntry::couldntStartWords};
    // The session has to exist by now, since the staged paths lie in its folder.
    Plan staging = plan(in.takes, in.launch.plan, in.launch.cardRootPath, one, *session, in.sidecarsOf);
    journal.line(journalLine(staging, figures.spanned));
    return Started{std::move(session), std::move(staging), figures, estimateSeconds(figures, in.insertReadMBs)};
}

Outcome run(CopyEngine& engine, const Plan& p, const std::function<void(double knob)>& tick,
            const std::function<std::chrono::steady_clock::time_point()>& now)
{
    Outcome out;
    if (p.job.files.empty())
        return out;
    const auto clock = now ? now : [] { return std::chrono::steady_clock::now(); };
    const double base = p.knobBase();
    // Set a second back, so the first progress event is already past the 100 ms limit.
    auto mark = clock() - std::chrono::seconds(1);
    std::optional<JobResult> kept;
    EventStream<CopyEvent> stream = engine.run(p.job);
    while (std::optional<CopyEvent> event = stream.next()) {
        if (const auto* progress = std::get_if<CopyEvents::Progress>(&*event)) {
            const auto t = clock();
            if (t - mark >= std::chrono::milliseconds(100)) {
                mark = t;
                // With a base of 0.3, an engine fraction of 0.5 reaches the knob as 0.15.
                if (tick)
                    tick(progress->fraction * base);
            }
        } else if (const auto* finished = std::get_if<CopyEvents::Finished>(&*event)) {
            kept = finished->result;
        }
    }
    // A stream that ends without Finished proves nothing here: the outcome stays empty, even if
    // files were copied by then.
    if (!kept)
        return out;
    out.finished = true;
    // A staged file counts only when every copy of it verified (there is one
    // destination, but a later result for the same file replaces an earlier).
    std::map<QUuid, bool> verified;
    for (const EngineFileResult& r : kept->files) {
        const bool ok = r.status == FileStatus::verified;
        const auto [it, fresh] = verified.emplace(r.fileID, ok);
        // Results for one file are joined with "and": one verified and one failed result make it
        // unclean in either order.
        if (!fresh)
            it->second = it->second && ok;
        if (ok)
            out.hashes[r.fileID] = r.hash;
    }
    // A hash may have been noted from a verified result of a file that also has a failed one; it
    // is dropped here, so hashes ends up with clean files only.
    for (const auto& [id, ok] : verified) {
        if (ok)
            out.clean.insert(id);
        else
            out.hashes.erase(id);
    }
    return out;
}

} // namespace tolvane::app::RewrapStage
