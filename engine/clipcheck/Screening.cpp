/*
 * Holds the helpers the clip checks have in common: building clip keys and stamping them on
 * findings, printing positions, waiting on the hold gate, picking one clip per folder, and running
 * the probe program. The key made by clipKey is the thread through them, since it ties a finding
 * back to its report line after checks have finished in any order. No state is kept here; a stop
 * travels as a token that the wait and the probe both poll.
 */
#include "clipcheck/Screening.h"

#include "clipcheck/ScreeningSchedule.h"
#include "foundation/MediaInput.h"
#include "foundation/ProcessRunner.h"
#include "foundation/TextRules.h"
#include "foundation/WholeNumber.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <thread>

namespace tolvane::Screening {

QString clipKey(const ReportFile& line)
{
    // The separator keeps the three parts apart: without it "a" + "bc" and "ab" + "c" would give
    // the same key.
    return line.original + QChar(0x1F) + line.savedAs + QChar(0x1F) + line.landedName;
}

std::optional<std::vector<ScreeningFinding>> stampKey(std::optional<std::vector<ScreeningFinding>> findings,
                                                      const QString& key)
{
    // None stays none, so a caller can still tell a check without an answer from one that found
    // nothing (an empty list).
    if (findings)
        for (auto& f : *findings)
            f.key = key;
    return findings;
}

QString clockText(double seconds)
{
    // An infinite or NaN position prints as 00:00. 125.9 becomes 125 and prints 02:05; 3725 prints
    // 62:05, as there is no hour field.
    const qint64 whole = std::isfinite(seconds) ? WholeNumber::from(seconds, WholeNumber::Rounding::down) : 0;
    return QString::asprintf("%02lld:%02lld", (long long)(whole / 60), (long long)(whole % 60));
}

bool waitWhileHeld(std::stop_token stop)
{
    for (;;) {
        // The stop is tested before the gate, so a stop wins even when the gate is free.
        if (stop.stop_requested())
            return false;
        if (!ScreeningGate::isHeld())
            return true;
        // Look again every half second; a stop is seen within 50 ms.
        for (int i = 0; i < 10 && !stop.stop_requested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

namespace {
QString folderOf(const QString& original)
{
    const qsizetype slash = original.lastIndexOf(u'/');
    // The slash stays in the folder, so a file at "/" has folder "/" while a bare name has an
    // empty one.
    return slash < 0 ? QString() : original.left(slash + 1);
}
QString lastComponent(const QString& original)
{
    const qsizetype slash = original.lastIndexOf(u'/');
    return slash < 0 ? original : original.mid(slash + 1);
}
} // namespace

std::vector<Clip> lastClipPerFolder(const std::vector<ReportFile>& lines)
{
    std::vector<QString> folderOrder;
    std::map<QString, const ReportFile*> chosen;
    for (const ReportFile& line : lines) {
        const QString folder = folderOf(line.original);
        auto it = chosen.find(folder);
        if (it == chosen.end()) {
            chosen.emplace(folder, &line);
            folderOrder.push_back(folder);
        } else if (TextRules::finderCompare(lastComponent(it->second->original), lastComponent(line.original)) < 0) {
            // Only a strictly later name replaces the choice, so on a tie the earlier line stays.
            // The map points into `lines`, which must not change meanwhile.
            it->second = &line;
        }
    }
    std::vector<Clip> clips;
    for (const QString& folder : folderOrder) {
        const ReportFile& line = *chosen.at(folder);
        // The test comes after the choice: a folder whose last file has no landing gives no clip,
        // and no earlier file takes its place.
        if (!line.landedURL)
            continue;
        clips.push_back(Clip{line.savedAs, clipKey(line), *line.landedURL, line.sourceURL});
    }
    std::sort(clips.begin(), clips.end(), [](const Clip& a, const Clip& b) {
        if (a.name != b.name)
            return a.name < b.name;
        return a.key < b.key;
    });
    return clips;
}

const QString& containerFormats()
{
    return MediaInput::containerFormats();
}

QStringList inputArguments(const QString& path)
{
    return MediaInput::fileArguments(path);
}

ProbeAnswer runProbe(const QString& program, const QStringList& arguments, std::chrono::milliseconds timeout,
                     std::stop_token stop)
{
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.timeout = timeout;
    request.shouldStop = [stop] { return stop.stop_requested(); };
    request.outputLimit = 256LL << 20; // one line per packet of a long clip
    const auto result = ProcessRunner::run(request);
    ProbeAnswer answer;
    if (!result) {
        answer.ending = ProbeAnswer::Ending::notStarted;
        return answer;
    }
    // The time-out is tested before the stop, so a run that timed out is told as such even when a
    // stop was also asked.
    if (result->timedOut) {
        answer.ending = ProbeAnswer::Ending::timedOut;
        return answer;
    }
    // The token is asked again because a stop can arrive just as the child ends; its output is
    // then dropped.
    if (result->stopped || stop.stop_requested()) {
        answer.ending = ProbeAnswer::Ending::stopped;
        return answer;
    }
    answer.ending = ProbeAnswer::Ending::finished;
    answer.output = QString::fromUtf8(result->standardOutput);
    return answer;
}

} // namespace tolvane::Screening
