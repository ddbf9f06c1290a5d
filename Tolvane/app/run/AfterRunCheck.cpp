#include "app/run/AfterRunCheck.h"

#include "clipcheck/Screening.h"
#include "clipcheck/ScreeningFacts.h"
#include "clipcheck/ScreeningRun.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <map>

namespace tolvane::app {

namespace {

QString driveWord(const std::optional<bool>& solid)
{
    if (!solid)
        return QStringLiteral("type unknown");
    return *solid ? QStringLiteral("SSD") : QStringLiteral("spinning/SD");
}

// A finding as the journal names it: by the clip's path on the card, and,
// when it was delivered under another name, by that name after an arrow.
// The card's folders are never put before a delivered name: that path is
// on neither the card nor the drives.
QString findingJournalText(const ScreeningFinding& finding, const std::vector<ReportFile>& media)
{
    if (finding.key) {
        for (const ReportFile& file : media) {
            if (Screening::clipKey(file) != *finding.key)
                continue;
            const QString cardName = file.original.section(QLatin1Char('/'), -1);
            const QString delivered = finding.name.section(QLatin1Char('/'), -1);
            QString text = file.original;
            if (!file.original.isEmpty() && delivered != cardName)
                text += QStringLiteral(" \u2192 ") + finding.name;
            if (!text.isEmpty())
                return text + QStringLiteral(": ") + finding.note;
            break;
        }
    }
    return finding.name + QStringLiteral(": ") + finding.note;
}

} // namespace

AfterRunCheck::AfterRunCheck(Services services, Facts facts, Deck deck, std::stop_token stop)
    : s_(services), f_(std::move(facts)), deck_(std::move(deck)), stop_(std::move(stop))
{
}

QString AfterRunCheck::summaryLine(const ScreeningReport& report, double seconds, bool deep,
                                   const ReportData& working)
{
    QString line = QStringLiteral("QC · ") + report.summaryLine() + QStringLiteral(" · ")
                   + QString::number(seconds, 'f', 1) + QStringLiteral(" s · 4-wide · last ")
                   + QString::number(report.lastClipsDecoded) + QStringLiteral(" decoded");
    if (deep)
        line += QStringLiteral(" · Scanwise ") + report.decodeLine().value_or(QString()) + QStringLiteral(" 2-wide");
    if (!report.findings.empty()) {
        const std::vector<ReportFile> media = working.mediaFiles();
        QStringList texts;
        for (const ScreeningFinding& finding : report.findings)
            texts << findingJournalText(finding, media);
        line += QStringLiteral(" · ") + texts.join(QStringLiteral(" · "));
    }
    return line;
}

QString AfterRunCheck::closingWords(bool reportingOn)
{
    return QStringLiteral("CLIP REPORT ")
           + (reportingOn ? QStringLiteral("off — SCANWISE was not lit") : QStringLiteral("off with REPORTS"))
           + QStringLiteral(" — the journal and the Memora carry QC's findings");
}

QString AfterRunCheck::nothingReadLine()
{
    return QStringLiteral("QC · NOT CHECKED — NO COPY COULD BE READ · every drive that holds one is away");
}

ScreeningReport AfterRunCheck::run(ReportData& working, PendingPaper record, const Away& away)
{
    const auto started = std::chrono::steady_clock::now();

    // From here the record says a check is under way, and it gains every
    // clip's findings as the clip is done: a quit part way loses none.
    record.data = working;
    record.data.qcDeferred = false;
    record.decode = f_.deep;
    record.done.clear();
    record.papersOwed = f_.reportingOn && f_.deep;
    record.qcOwed = true;
    auto owed = std::make_shared<std::pair<std::mutex, PendingPaper>>();
    owed->second = record;
    (void)s_.owed.save(record);

    const std::vector<ReportFile> media = working.mediaFiles();
    // Which destination each planned copy is on, to tell the drive a clip is
    // read from.
    std::map<QString, QUuid> copyOn;
    if (f_.job)
        for (const PlannedFile& file : f_.job->files)
            for (const auto& [destination, output] : file.outputs)
                copyOn.emplace(output, destination);
    const auto driveOf = [&](const ReportFile& file) -> std::optional<QUuid> {
        if (!file.landedURL)
            return std::nullopt;
        const auto on = copyOn.find(*file.landedURL);
        return on == copyOn.end() ? std::nullopt : std::make_optional(on->second);
    };
    std::set<QUuid> leftOut = away ? away() : std::set<QUuid>{};

    ClipCheck* check = &s_.check;
    const QUuid id = f_.id;
    bool registered = false;
    bool nothingRead = false;
    ScreeningReport report;
    for (;;) {
        std::vector<ScreeningSchedule::Drive> drives;
        for (const ScreenRead& read : f_.plan)
            if (!leftOut.contains(read.drive.id))
                drives.push_back(read.drive);
        std::vector<ReportFile> files = media;
        const bool choose = f_.job && f_.result && !drives.empty();
        if (choose)
            files = Screening::chooseCopies(std::move(files), *f_.job, *f_.result, drives);
        // A clip held only by drives that are away is read by their own
        // papers when they are back: reading their empty mount folders would
        // call every clip a stub.
        std::erase_if(files, [&](const ReportFile& file) {
            const auto on = driveOf(file);
            return on && leftOut.contains(*on);
        });

        qint64 targets = 0;
        for (const ReportFile& file : files)
            targets += file.ok && file.role == FileRole::video && file.landedURL
                       && s_.check.canCheck(*file.landedURL, file.role);
        const qint64 total = f_.deep ? targets : qint64(files.size());

        if (!registered) {
            registered = true;
            std::optional<ScreenRead> shown;
            if (choose) {
                const auto order = ScreeningSchedule::readOrder(drives);
                for (const ScreenRead& read : f_.plan)
                    if (!order.empty() && read.drive.id == order.front().id)
                        shown = read;
            }
            // The read is registered on the deck's thread, where the copy
            // guard may hold it while a new copy writes the drive it reads.
            ScanwiseActivity::LiveRead live;
            live.card = f_.cardLabel;
            live.deep = f_.deep;
            if (shown) {
                live.volume = shown->volume;
                live.drive = ReadDrive{shown->drive.id, shown->drive.solid, shown->drive.mbs};
                live.name = shown->name;
            }
            s_.main.post([check, id, live, total] { check->activity().startRead(id, live, total); });
            if (f_.deep && shown)
                s_.journal.line(QStringLiteral("SCANWISE reads ") + shown->name + QStringLiteral(" · ")
                                + driveWord(shown->drive.solid) + QStringLiteral(" · ")
                                + QString::number(shown->drive.mbs) + QStringLiteral(" MB/s"));
        }

        ClipCheckOrder order;
        order.files = files;
        order.deep = f_.deep;
        order.stop = stop_;
        MainQueue* main = &s_.main;
        const auto progress = deck_.progress;
        order.progress = [main, check, id, progress](qint64 done, qint64 all) {
            main->post([check, id, progress, done, all] {
                check->activity().tick(id, done, all);
                if (progress)
                    progress(done, all);
            });
        };
        PendingStore* store = &s_.owed;
        order.onClip = [owed, store](const QString& key, const std::vector<ScreeningFinding>& findings) {
            // Held across the save, so two clips never write the record at once.
            std::lock_guard guard(owed->first);
            owed->second.done[key] = findings;
            (void)store->save(owed->second);
        };
        // Every copy lies on a drive that is away: there is nothing to read,
        // and a check of nothing would read as one that found no issues.
        if (files.empty() && !media.empty()) {
            nothingRead = true;
            report = ScreeningReport{};
            break;
        }
        report = s_.check.run(order);

        // A drive that left while its clips were read answered for a drive
        // that was not there: those clips are read again from the others.
        if (!away || stop_.stop_requested())
            break;
        const std::set<QUuid> now = away();
        QStringList lost;
        for (const ScreenRead& read : f_.plan)
            if (now.contains(read.drive.id) && !leftOut.contains(read.drive.id)
                && std::any_of(files.begin(), files.end(),
                               [&](const ReportFile& file) { return driveOf(file) == read.drive.id; }))
                lost << read.name;
        if (lost.isEmpty())
            break;
        leftOut.insert(now.begin(), now.end());
        s_.journal.line(QStringLiteral("QC · ") + lost.join(QStringLiteral(", "))
                        + QStringLiteral(" left while its clips were read — they are read again from the drives still seated"));
        std::lock_guard guard(owed->first);
        owed->second.done.clear();
        (void)s_.owed.save(owed->second);
    }

    working.screening = report;
    // The card history keeps checks that read something: the drives' own
    // papers read their copies when they are back.
    if (!nothingRead)
        s_.history.recordClipCheck(report, f_.jobID);
    if (deck_.ended) {
        const auto ended = deck_.ended;
        s_.main.post([ended, report] { ended(report); });
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    s_.journal.line(nothingRead ? nothingReadLine() : summaryLine(report, seconds, f_.deep, working));
    return report;
}

} // namespace tolvane::app
