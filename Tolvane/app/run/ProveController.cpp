/*
 * Re-reads one drive's files against its papers in the background and turns the result into a
 * verdict, a progress line and a word for the drive's lane. start() abandons whatever was running;
 * the worker then posts its totals, its progress and a final tally to the main queue, where
 * ended() takes the tally. token names the pass whose posts count. When stop() is told not to
 * abandon, the flag moves to verdictOwed, so the stopped pass can still give a verdict;
 * driveLeft() relies on this to say how far the pass got.
 */
#include "app/run/ProveController.h"
#include "foundation/SettingsKeys.h"

#include "foundation/UserDefaults.h"
#include "history/PatrolCheck.h"
#include "papers/ProveWorker.h"
#include "papers/SizeText.h"

#include <algorithm>
#include <cmath>

namespace tolvane::app {

bool signOffLinePreference(const UserDefaults& settings)
{
    return SettingsKeys::flag(settings, QStringLiteral("signOffLine"));
}

bool mhlManifestPreference(const UserDefaults& settings)
{
    return SettingsKeys::flag(settings, QStringLiteral("pref.mhlManifest"));
}

bool xmlBesideClipsPreference(const UserDefaults& settings)
{
    return SettingsKeys::flag(settings, QStringLiteral("pref.xmlBesideClips"));
}

ProveController::ProveController(Clock& clock, MainQueue& main, Background& background)
    : ProveController(clock, main, background, Limits{})
{
}

ProveController::ProveController(Clock& clock, MainQueue& main, Background& background, Limits limits)
    : clock_(clock), main_(main), background_(background), limits_(limits),
      alive_(std::make_shared<ProveController*>(this))
{
}

ProveController::~ProveController()
{
    if (const auto flag = token.get())
        flag->cancel();
}

bool ProveController::start(const DestinationDrive& drive, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    // Abandoned, not merely stopped, so the older pass can no longer put its verdict over the new
    // one's.
    stop(true);
    clearVerdict();
    leftDrive.set(std::nullopt);
    auto flag = std::make_shared<ScanFlag>(drive.id);
    token.set(flag);
    runningDriveID.set(drive.id);
    driveName.set(drive.name);
    startedAt.set(clock_.now());
    laneBad.mutate([&](auto& all) { all.erase(drive.id); });
    if (drive.writeSpeedMBs > 0)
        assumedMBs.set(double(drive.writeSpeedMBs));
    std::weak_ptr<ProveController*> weak = alive_;
    MainQueue* main = &main_;
    const Limits limits = limits_;
    const QUuid id = drive.id;
    const QString volumeKey = drive.volumeUUID.value_or(folder);
    background_.start([=] {
        const std::vector<ProveJob> jobs = ProveWorker::jobs(folder, std::nullopt, limits.maxDepth, limits.maxDeliveries);
        const KnownTable table = ProveWorker::mergedFiles(jobs);
        qint64 bytesTotal = 0;
        for (const auto& [path, line] : table)
            bytesTotal += line.size;
        const qint64 total = qint64(table.size());
        // The totals go out before the files are read, so the deck can show 0 OF 12 without
        // waiting for the first result.
        main->post([weak, flag, id, total, bytesTotal] {
            if (const auto self = weak.lock(); self && (*self)->token.get() == flag) {
                (*self)->progress.set(Progress{0, total, 0, bytesTotal});
                (*self)->laneProgress.mutate([&](auto& all) { all[id] = LaneCount{0, total}; });
            }
        });
        const PatrolOutcome outcome = ProveWorker::prove(
            folder, volumeKey, table, [flag] { return flag->shouldContinue(); },
            [main, weak, flag, id, total, bytesTotal](int checks, qint64 bytes) {
                main->post([weak, flag, id, total, bytesTotal, checks, bytes] {
                    if (const auto self = weak.lock(); self && (*self)->token.get() == flag) {
                        (*self)->progress.set(Progress{checks, total, bytes, bytesTotal});
                        (*self)->laneProgress.mutate([&](auto& all) { all[id] = LaneCount{checks, total}; });
                    }
                });
            });
        Tally tally;
        tally.total = total;
        tally.read = qint64(outcome.checks.size());
        for (const PatrolCheck& check : outcome.checks)
            tally.changed += check.result != PatrolCheck::Result::ok;
        tally.stopped = outcome.stopped;
        tally.sourceGone = outcome.sourceGone;
        main->post([weak, id, flag, tally] {
            if (const auto self = weak.lock())
                (*self)->ended(id, flag, tally);
        });
    });
    return true;
}

// The first case that fits wins. A changed file outranks the rest: 2 changed of 12 on a drive that
// then left still reads 2 OF 12 CHANGED. Stopping is tested before an empty total, so a stopped
// pass that found no files reads PROVE STOPPED · 0 OF 0 PROVED and not NO PAPERS TO PROVE.
ProveController::Verdict ProveController::verdictOf(const QString& drive, const Tally& tally,
                                                    const std::optional<QString>& left)
{
    const QString name = drive.toUpper();
    if (tally.changed > 0)
        return {QStringLiteral("%1 OF %2 CHANGED ON %3").arg(tally.changed).arg(tally.total).arg(name), Tone::evidence};
    if (left)
        return {QStringLiteral("%1 LEFT · %2 OF %3 PROVED").arg(left->toUpper()).arg(tally.read).arg(tally.total),
                Tone::note};
    if (tally.sourceGone)
        return {QStringLiteral("%1 WENT AWAY · %2 OF %3 PROVED").arg(name).arg(tally.read).arg(tally.total), Tone::note};
    if (tally.stopped || tally.read < tally.total)
        return {QStringLiteral("PROVE STOPPED · %1 OF %2 PROVED").arg(tally.read).arg(tally.total), Tone::note};
    if (tally.total == 0)
        return {QStringLiteral("NO PAPERS TO PROVE ON %1").arg(name), Tone::note};
    return {tally.total == 1 ? QStringLiteral("PROVED · 1 FILE MATCHES ITS PAPERS")
                             : QStringLiteral("PROVED · %1 FILES MATCH THEIR PAPERS").arg(tally.total),
            Tone::good};
}

void ProveController::ended(const QUuid& driveID, const std::shared_ptr<ScanFlag>& flag, const Tally& tally)
{
    if (token.get() == flag && !flag->cancelled()) {
        laneProgress.mutate([&](auto& all) { all[driveID] = LaneCount{tally.read, tally.total}; });
        laneBad.mutate([&](auto& all) { all[driveID] = tally.changed; });
        verdict.set(verdictOf(driveName.get(), tally, std::nullopt));
        token.set(nullptr);
        runningDriveID.set(std::nullopt);
        progress.set(std::nullopt);
        startedAt.set(std::nullopt);
        return;
    }
    // A pass stopped but not abandoned gives its verdict now, with what it
    // read; an abandoned one ends without a word.
    if (verdictOwed.get() == flag && flag) {
        if (tally.changed > 0)
            laneBad.mutate([&](auto& all) { all[driveID] = tally.changed; });
        // Marked as stopped even if the worker had just read the last file, so the verdict never
        // claims a full pass: 12 of 12 without changes reads PROVE STOPPED · 12 OF 12 PROVED, or
        // that the drive left.
        Tally stopped = tally;
        stopped.stopped = true;
        verdict.set(verdictOf(driveName.get(), stopped, leftDrive.get()));
        verdictOwed.set(nullptr);
    }
}

void ProveController::stop(bool abandon)
{
    const std::shared_ptr<ScanFlag> held = token.get();
    if (held)
        held->cancel();
    // held keeps the flag past the clearing of token, and ended() compares against it when the
    // tally arrives. With nothing running it is null and no verdict is owed.
    verdictOwed.set(abandon ? nullptr : held);
    token.set(nullptr);
    runningDriveID.set(std::nullopt);
    progress.set(std::nullopt);
    // The counts of all drives go, not just the running one's, so laneWord() says nothing until
    // the next pass posts its totals.
    laneProgress.set({});
    startedAt.set(std::nullopt);
}

void ProveController::clearVerdict()
{
    verdict.set(std::nullopt);
    verdictOwed.set(nullptr);
}

void ProveController::driveLeft()
{
    if (!isProving())
        return;
    // Kept for ended(), which names the drive in the verdict once the stopped pass reports;
    // start() clears it for the next pass.
    leftDrive.set(driveName.get());
    stop(false);
}

std::optional<double> ProveController::etaSeconds() const
{
    const auto& p = progress.get();
    if (!p)
        return std::nullopt;
    const qint64 remaining = p->bytesTotal - p->bytesDone;
    if (remaining <= 0)
        return 0.0;
    // The measured rate takes over once more than 50 million bytes are read; until then the
    // assumed speed serves. 1,000,000,000 bytes in 10 s make 100 MB/s, so 5,000,000,000 bytes left
    // give 50 s.
    if (startedAt.get() && p->bytesDone >= 50000001) {
        const double elapsed = double(startedAt.get()->msecsTo(clock_.now())) / 1000.0;
        // Less than a second elapsed counts as one full second, so a tiny or zero divisor cannot
        // inflate the rate.
        const double rate = elapsed >= 1 ? double(p->bytesDone) / elapsed : double(p->bytesDone);
        if (rate > 0)
            return double(remaining) / rate;
    }
    if (assumedMBs.get() > 0)
        return double(remaining) / (assumedMBs.get() * 1000000.0);
    return std::nullopt;
}

// Adds a tenth, then rounds minutes up: 40 s becomes 44 and reads A MINUTE, 100 s becomes 110 and
// reads 2 MIN. Three hours read 3.3 H; ten hours read 11 H, without a decimal.
QString ProveController::etaWords(double seconds)
{
    const double x = seconds * 1.1;
    if (x < 45)
        return QStringLiteral("A MINUTE");
    if (x < 3600)
        return QStringLiteral("%1 MIN").arg(qint64(std::ceil(x / 60)));
    const double h = x / 3600;
    if (h < 10)
        return QString::asprintf("%.1f H", h);
    return QStringLiteral("%1 H").arg(qint64(std::llround(h)));
}

std::optional<QString> ProveController::progressLine() const
{
    if (!isProving() || !progress.get())
        return std::nullopt;
    const Progress& p = *progress.get();
    QString line = QStringLiteral("PROVING · %1 OF %2 · ").arg(p.done).arg(p.total) + SizeText::text(p.bytesTotal).toUpper();
    // With no bytes left the estimate is 0 seconds, which still reads A MINUTE LEFT until the pass
    // ends.
    if (const auto eta = etaSeconds())
        line += QStringLiteral(" · ") + etaWords(*eta) + QStringLiteral(" LEFT");
    return line;
}

std::optional<QString> ProveController::laneWord(const std::optional<DestinationDrive>& drive) const
{
    if (!drive || laneProgress.get().empty())
        return std::nullopt;
    const auto entry = laneProgress.get().find(drive->id);
    if (entry == laneProgress.get().end())
        return std::nullopt;
    const LaneCount& count = entry->second;
    // Tested before the counts, so a drive whose last file was just read stays PROVING until
    // ended() clears the running id.
    if (runningDriveID.get() == drive->id)
        return QStringLiteral("PROVING · %1 OF %2").arg(count.done).arg(count.total);
    if (count.done < count.total || count.total < 1)
        return QStringLiteral("WAITING TO PROVE");
    const auto bad = laneBad.get().find(drive->id);
    // ended() also stores 0 for a pass without changes, so an entry alone does not mean that files
    // changed.
    if (bad != laneBad.get().end() && bad->second != 0)
        return QStringLiteral("%1 OF %2 CHANGED").arg(bad->second).arg(count.total);
    return QStringLiteral("PROVED · %1 FILE%2").arg(count.total).arg(count.total != 1 ? QStringLiteral("S") : QString());
}

} // namespace tolvane::app
