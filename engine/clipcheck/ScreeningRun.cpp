/*
 * Drives a clip check from report lines to one sorted report. openPhase checks the delivered files
 * and notes which could not be checked; run then drops those and the faulty ones, times the
 * remaining video clips and decodes either all of them or one per folder. Each phase goes through
 * mapLimited, whose workers finish in any order, so results carry the clip key and the findings
 * are sorted at the end. An answer of none means the clip was not done and is not counted, while
 * an empty list means it was done without findings. chooseCopies stands apart and sets which copy
 * the lines point to.
 */
#include "clipcheck/ScreeningRun.h"

#include "clipcheck/ScreeningFacts.h"
#include "clipcheck/ScreeningSchedule.h"
#include "clipcheck/TimingCheck.h"
#include "foundation/SideBySide.h"

#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace tolvane::Screening {

namespace {

// Runs body on the items with at most `width` at once; the present results
// come back in completion order.
template <typename Item, typename Result>
std::vector<Result> mapLimited(const std::vector<Item>& items, int width,
                               const std::function<std::optional<Result>(const Item&)>& body)
{
    std::vector<Result> results;
    std::mutex mutex;
    sideBySide(items.size(), width, [&](std::size_t i) {
        // The body runs outside the lock, which covers just the append; holding it here would make
        // the checks run one after another.
        auto result = body(items[i]);
        if (result) {
            std::lock_guard lock(mutex);
            results.push_back(std::move(*result));
        }
    });
    return results;
}

// Needs `programs` to be set; callers test that first.
ProbeTool probeOf(const RunTools& tools)
{
    return ProbeTool(tools.programs->ffprobe, tools.probeTimeout);
}

std::optional<ProbeTool> probeIfAny(const RunTools& tools)
{
    if (!tools.programs)
        return std::nullopt;
    return probeOf(tools);
}

std::optional<DecodeTool> decoderIfAny(const RunTools& tools)
{
    // Without programs the decoder is none, yet system formats remain decode targets, so
    // fullDecode has to accept none.
    if (!tools.programs)
        return std::nullopt;
    return DecodeTool(tools.programs->ffmpeg, probeOf(tools), tools.decodeTimeout, tools.decodeThreads);
}

bool decodable(const ReportFile& line, const RunTools& tools)
{
    // The line must have a landing. The suffix is lowered so that "A001.MOV" matches a lower-case
    // entry in the extension sets.
    const QString extension = QFileInfo(*line.landedURL).suffix().toLower();
    return systemExtensions().contains(extension) || (engineExtensions().contains(extension) && tools.programs);
}

Clip clipOf(const ReportFile& line)
{
    return Clip{line.savedAs, clipKey(line), *line.landedURL, line.sourceURL};
}

using Answer = std::vector<ScreeningFinding>;

// (clips that gave an answer, their findings in completion order).
std::pair<qint64, std::vector<ScreeningFinding>> collect(const std::vector<Answer>& answers)
{
    std::vector<ScreeningFinding> findings;
    for (const auto& answer : answers)
        findings.insert(findings.end(), answer.begin(), answer.end());
    // The count is of answers, not findings: three clips with 2, 0 and 1 findings give a count of
    // 3 and 3 findings.
    return {static_cast<qint64>(answers.size()), std::move(findings)};
}

std::pair<qint64, std::vector<ScreeningFinding>> timingPhase(const std::vector<Clip>& clips, const ProbeTool& probe,
                                                             std::stop_token stop)
{
    const std::function<std::optional<Answer>(const Clip&)> body = [&](const Clip& clip) -> std::optional<Answer> {
        // The gate is waited on before each clip, so a hold keeps new probes from starting but
        // does not pause one already running.
        if (!waitWhileHeld(stop))
            return std::nullopt;
        return stampKey(timingCheck(clip.name, clip.path, probe, clip.source, stop), clip.key);
    };
    return collect(mapLimited<Clip, Answer>(clips, timingWidth, body));
}

std::pair<qint64, std::vector<ScreeningFinding>> decodePhase(const std::vector<Clip>& clips,
                                                             const std::optional<DecodeTool>& decoder, int threads,
                                                             const RunCallbacks& callbacks, std::stop_token stop)
{
    std::mutex counterLock;
    qint64 finished = 0;
    const auto total = static_cast<qint64>(clips.size());
    // Sent before any work, so a listener learns the total at once, even when it is zero.
    if (callbacks.progress)
        callbacks.progress(0, total);
    const std::function<std::optional<Answer>(const Clip&)> body = [&](const Clip& clip) -> std::optional<Answer> {
        if (stop.stop_requested())
            return std::nullopt;
        // A decode without an answer leaves before the counter and callbacks, so onClip never
        // hands out an unfinished clip as done.
        auto result = stampKey(fullDecode(clip.name, clip.path, decoder, clip.source, threads, stop), clip.key);
        if (!result)
            return std::nullopt;
        qint64 c = 0;
        {
            // The count is copied under the lock and reported outside it, so a slow callback does
            // not hold up the other worker. Two workers may therefore report 2 before 1.
            std::lock_guard lock(counterLock);
            c = ++finished;
        }
        if (callbacks.progress)
            callbacks.progress(c, total);
        if (callbacks.onClip)
            callbacks.onClip(clip.key, *result);
        return result;
    };
    return collect(mapLimited<Clip, Answer>(clips, decodeWidth, body));
}

} // namespace

OpenPhase openPhase(const std::vector<ReportFile>& files, const RunTools& tools)
{
    std::vector<OpenItem> items;
    for (const auto& line : files)
        if (line.ok && line.landedURL)
            items.push_back(OpenItem{line.savedAs, clipKey(line), line.role, *line.landedURL, line.sourceURL});

    OpenPhase phase;
    // Lines that are not ok or have no landing count as skipped: 12 lines with 10 usable ones give
    // 2.
    phase.report.skipped = static_cast<qint64>(files.size() - items.size());

    qint64 unopenable = 0;
    std::vector<OpenItem> checkable;
    for (const auto& item : items) {
        const bool clipOrSound = item.role == FileRole::video || item.role == FileRole::audio;
        // The opener is asked for video and audio alone; stills, sidecars and other files go on to
        // checkItem, which routes them by role.
        if (clipOrSound && opener(item.path, item.role, tools.programs) == Opener::none)
            ++unopenable;
        else
            checkable.push_back(item);
    }
    // What the summary counts: clips and stills the check opened; sidecars
    // and other files are passed without a look.
    phase.report.clips = 0;
    // Both counts are set to zero here because the loop below increments through them, which needs
    // a value to be present.
    phase.report.stills = 0;
    if (checkable.empty()) {
        if (unopenable > 0)
            phase.report.notChecked = unopenable;
        return phase;
    }

    using Keyed = std::pair<QString, Outcome>;
    const auto probe = probeIfAny(tools);
    // No stop here: every open check is short, bounded by its time-out, and
    // the report needs them all.
    const std::function<std::optional<Keyed>(const OpenItem&)> body = [&](const OpenItem& item) {
        // This body always returns a value, so each checkable item has an outcome and its key is
        // found in `roles` below.
        return std::optional<Keyed>(Keyed{item.key, checkItem(item, probe)});
    };
    const auto outcomes = mapLimited<OpenItem, Keyed>(checkable, openWidth, body);

    std::map<QString, FileRole> roles;
    for (const auto& item : checkable)
        roles.emplace(item.key, item.role);
    std::vector<QString> opened;
    for (const auto& [key, outcome] : outcomes) {
        if (std::holds_alternative<NotChecked>(outcome)) {
            phase.notCheckedKeys.insert(key);
            continue;
        }
        opened.push_back(key);
        const FileRole role = roles.at(key);
        if (role == FileRole::video || role == FileRole::audio)
            ++*phase.report.clips;
        else if (role == FileRole::image)
            ++*phase.report.stills;
        if (const auto* finding = std::get_if<ScreeningFinding>(&outcome)) {
            ScreeningFinding stamped = *finding;
            // The key is set here because checkItem is also given the bare name, which two files
            // may share; without it run could not match a fault to its clip.
            stamped.key = key;
            phase.report.findings.push_back(std::move(stamped));
        }
    }
    const auto v = static_cast<qint64>(phase.notCheckedKeys.size());
    // With 10 checkable items, 2 of them answering not checked, and 1 unopenable clip, checked is
    // 8 and notChecked is 3.
    phase.report.checked = static_cast<qint64>(checkable.size()) - v;
    if (unopenable + v > 0)
        phase.report.notChecked = unopenable + v;
    ScreeningFacts::sortFindings(phase.report.findings);
    // Outcomes arrive in completion order, which differs from run to run; sorting gives the same
    // list for the same files.
    std::sort(opened.begin(), opened.end());
    phase.report.opened = std::move(opened);
    return phase;
}

ScreeningReport openOnly(const std::vector<ReportFile>& files, const RunTools& tools)
{
    return openPhase(files, tools).report;
}

ScreeningReport run(const std::vector<ReportFile>& files, bool deep, const RunTools& tools, const DoneDecodes& done,
                    const RunCallbacks& callbacks, std::stop_token stop)
{
    // The open phase must come first: its faults and unchecked keys decide what the later phases
    // read.
    auto [report, notCheckedKeys] = openPhase(files, tools);

    std::set<QString> faultKeys;
    // Only faults bar a clip. One with a mere note is still timed and decoded.
    for (const auto& finding : report.findings)
        if (finding.isFault)
            faultKeys.insert(ScreeningFacts::clipKey(finding));

    std::vector<ReportFile> targets;
    for (const auto& line : files) {
        if (!line.ok || line.role != FileRole::video || !line.landedURL)
            continue;
        const QString key = clipKey(line);
        if (faultKeys.contains(key) || notCheckedKeys.contains(key) || !decodable(line, tools))
            continue;
        targets.push_back(line);
    }
    std::vector<Clip> clips;
    for (const auto& line : targets)
        clips.push_back(clipOf(line));

    if (tools.programs) {
        // Timing findings do not shorten `clips`, so a clip with a timing fault is still decoded.
        auto [timed, findings] = timingPhase(clips, probeOf(tools), stop);
        report.timed = timed;
        report.findings.insert(report.findings.end(), findings.begin(), findings.end());
    }

    const auto decoder = decoderIfAny(tools);
    if (deep) {
        report.decodeTargets = static_cast<qint64>(clips.size());
        std::vector<Clip> remaining;
        std::vector<ScreeningFinding> earlier;
        for (const auto& clip : clips) {
            // An entry with an empty list also counts as done: the clip decoded cleanly before and
            // is not read again.
            if (const auto it = done.find(clip.key); it != done.end())
                earlier.insert(earlier.end(), it->second.begin(), it->second.end());
            else
                remaining.push_back(clip);
        }
        // A decode of an earlier run counts only for a clip this run would
        // decode: a clip that now fails to open, or is no longer delivered,
        // already has its own finding or none, and an old note would stand
        // beside it as stale or doubled.
        const auto offset = static_cast<qint64>(clips.size() - remaining.size());
        // Progress is shifted by the clips already done. With 10 clips and 3 done, decodePhase
        // reports (0, 7) and the caller sees (3, 10).
        RunCallbacks shifted = callbacks;
        if (callbacks.progress)
            shifted.progress = [&](qint64 n, qint64 m) { callbacks.progress(n + offset, m + offset); };
        auto [decodedNow, findings] = decodePhase(remaining, decoder, tools.decodeThreads, shifted, stop);
        report.decoded = decodedNow + offset;
        findings.insert(findings.end(), earlier.begin(), earlier.end());
        report.findings.insert(report.findings.end(), findings.begin(), findings.end());
        // Both conditions are needed: a stop that comes after the last decode leaves a complete
        // run, which must not be reported as cut off.
        if (stop.stop_requested() && *report.decoded < report.decodeTargets)
            report.stoppedAt = report.decoded;
    } else {
        // Chosen from the targets, not from all files, so when a folder's last clip failed to
        // open, the one before it is decoded instead.
        const auto last = lastClipPerFolder(targets);
        // Empty callbacks: a quick check sends neither progress nor clip results.
        auto [n, findings] = decodePhase(last, decoder, tools.decodeThreads, RunCallbacks{}, stop);
        report.lastClipsDecoded = n;
        report.findings.insert(report.findings.end(), findings.begin(), findings.end());
        // A quick check stopped before its last clips were decoded says how
        // far it came, as a stopped deep one does.
        if (stop.stop_requested() && n < static_cast<qint64>(last.size())) {
            // decodeTargets is set here only for a stopped quick check, to give the count reached
            // its total: 2 of 5 folders, for example.
            report.stoppedAt = n;
            report.decodeTargets = static_cast<qint64>(last.size());
        }
    }

    // Sorted again because the timing and decode findings were appended behind the already sorted
    // ones.
    ScreeningFacts::sortFindings(report.findings);
    return report;
}

std::vector<ReportFile> chooseCopies(std::vector<ReportFile> files, const CopyJob& job, const JobResult& result,
                                     const std::vector<ScreeningSchedule::Drive>& drives)
{
    const std::vector<ScreeningSchedule::Drive> order = ScreeningSchedule::readOrder(drives);
    std::map<QString, const PlannedFile*> planned;
    for (const PlannedFile& file : job.files)
        planned.emplace(file.savedAs, &file);
    std::set<std::pair<QUuid, QUuid>> goodCopies;
    // Keyed by file and destination together, since one file may be verified on one drive and not
    // on another.
    for (const EngineFileResult& r : result.files)
        if (r.status == FileStatus::verified)
            goodCopies.emplace(r.fileID, r.destinationID);
    for (ReportFile& line : files) {
        const auto it = planned.find(line.savedAs);
        if (it == planned.end())
            continue;
        const PlannedFile& file = *it->second;
        for (const ScreeningSchedule::Drive& drive : order) {
            const auto output = file.outputs.find(drive.id);
            // Both conditions must hold for the same drive. If the first drive has an output but
            // no verified copy and the second has both, the second one's path is taken.
            if (output != file.outputs.end() && goodCopies.contains({file.id, drive.id})) {
                line.landedURL = output->second;
                break;
            }
        }
    }
    return files;
}

void stopAll()
{
    // Takes no run or token, so it reaches beyond a single run; stopping one run is done through
    // its stop token.
    CheckProcesses::stopAll();
}

} // namespace tolvane::Screening
