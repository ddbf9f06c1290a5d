/*
 * Builds the lasting ledger entry of a finished run and hands it to the stores that follow it. The
 * record overloads snapshot their inputs on the calling thread and queue work, which does the slow
 * part. There buildEntry assembles the entry from the run, work adds the health readings, and the
 * finished entry goes to the ledger, the trend log and the outbox. The entries read at the start
 * serve both media identification and the trend, so they must be loaded before the new one is
 * appended.
 */
#include "records/LedgerRecording.h"

#include "devices/SmartProbe.h"
#include "foundation/SourceCard.h"
#include "foundation/TPLog.h"
#include "foundation/VolumeFacts.h"
#include "records/Outbox.h"
#include "scan/SourceScan.h"

namespace tolvane::LedgerRecording {

namespace {

std::optional<QString> deviceName(const std::optional<DeviceObservation>& device)
{
    if (!device)
        return std::nullopt;
    return device->bsdName;
}

} // namespace

ReadHealthTrend::EntryFacts trendFacts(const LedgerEntry& entry)
{
    ReadHealthTrend::EntryFacts facts;
    facts.jobID = entry.jobID;
    facts.started = entry.started;
    facts.totalRetries = entry.totalRetries;
    facts.ioErrors = entry.ioErrors;
    facts.readHealthTier = entry.readHealthTier;
    facts.flagged = entry.flagged;
    // Only the key of each cause is kept; the value paired with it plays no part in the trend.
    for (const auto& cause : entry.causes)
        facts.causes << cause.first;
    facts.identityKeys = entry.media.identityKeys();
    facts.readBenchMBs = entry.media.readBenchMBs;
    facts.readBenchSustained = entry.media.readBenchSustained;
    return facts;
}

Tools Tools::standard()
{
    Tools t;
    t.probe = standardProbeTools();
    t.smart = [](const std::optional<QString>& name) { return SmartProbe::read(name); };
    t.volumes = &VolumeFactsReader::system();
    t.now = [] { return QDateTime::currentDateTimeUtc(); };
    return t;
}

LedgerEntry buildEntry(const RunRecord& run, const SourceCard* source, const std::vector<CurvePoint>& curve,
                       const std::optional<QString>& verb, const std::vector<LedgerEntry>& earlier, const Tools& tools)
{
    // Tools may be filled in partly: a null volumes pointer or an empty now function falls back to
    // the system's own reader and the UTC clock.
    const VolumeFactsReader& volumes = tools.volumes ? *tools.volumes : VolumeFactsReader::system();
    const QDateTime now = tools.now ? tools.now() : QDateTime::currentDateTimeUtc();

    LedgerEntry e;
    e.schemaVersion = 1;
    e.jobID = run.jobID;
    e.started = run.started;
    e.durationSecs = run.durationSec;
    e.machine = run.macModel;
    e.media = Ledger::mediaIdentity(source, run.cardKind.value_or(QString()), earlier, tools.probe, volumes, now);
    e.media.readBenchMBs = run.readBenchMBs;
    // The sustained figure qualifies the bench speed, so it is dropped when the run has no bench
    // speed.
    e.media.readBenchSustained = run.readBenchMBs ? run.readBenchSustained : std::nullopt;
    e.formats = FormatProbe::formatProfiles(source, tools.probe);
    e.speedCurve = curve;
    e.fileCount = run.fileCount;
    e.gbRead = double(run.totalBytes) / 1e9;
    e.verified = run.verified;
    e.flagged = run.flagged;
    e.skipped = run.skipped;
    e.totalRetries = run.totalRetries;
    // A run without read health is stored with 0 errors and tier 0, the same as one whose read
    // health reported zeros.
    e.ioErrors = run.readHealth ? run.readHealth->ioErrors : 0;
    e.readHealthTier = run.readHealth ? run.readHealth->tier : 0;
    e.causes = run.causes;
    e.avgMBs = run.avgMBs;
    e.peakMBs = run.peakMBs;
    for (const DestRecord& d : run.destinations) {
        LedgerDestination ld;
        ld.kind = d.kind;
        ld.filesystem = d.filesystem;
        ld.totalBytes = d.totalBytes;
        ld.benchMBs = d.writeSpeedMBs;
        // Speed and gigabytes written come from the run as a whole, so they are equal for each
        // destination; a run of 2,500,000,000 bytes gives 2.5 here, whatever d.totalBytes holds.
        ld.realMBs = run.avgMBs;
        ld.verified = d.verified;
        ld.total = d.total;
        ld.gbWritten = double(run.totalBytes) / 1e9;
        e.destinations.push_back(std::move(ld));
    }
    e.verb = verb;
    return e;
}

void work(const std::optional<QString>& folder, const RunRecord& run, const SourceCard* source,
          const std::vector<CurvePoint>& curve, const std::optional<QString>& verb, const Tools& tools)
{
    const std::vector<LedgerEntry> earlier = Ledger::entries(folder);
    LedgerEntry entry = buildEntry(run, source, curve, verb, earlier, tools);

    const auto readHealth = [&](const std::optional<QString>& name) {
        return tools.smart ? tools.smart(name) : SmartProbe::read(name);
    };
    // buildEntry pushes one ledger destination per run destination in the same order, so index i
    // names the same device in both lists. Reordering or filtering there would attach readings to
    // the wrong destination.
    for (size_t i = 0; i < entry.destinations.size() && i < run.destinations.size(); ++i) {
        const SmartReading reading = readHealth(deviceName(run.destinations[i].device));
        entry.destinations[i].smart = reading;
        TPLog::journal(reading.journalLine(entry.jobID, QStringLiteral("dest")));
    }
    const SmartReading sourceReading = readHealth(deviceName(run.sourceDevice));
    entry.media.smart = sourceReading;
    TPLog::journal(sourceReading.journalLine(entry.jobID, QStringLiteral("src")));

    // The append comes after the readings because they are written into entry, and the stored copy
    // has to contain them.
    Ledger::append(entry, folder);
    std::vector<ReadHealthTrend::EntryFacts> before;
    before.reserve(earlier.size());
    for (const LedgerEntry& e : earlier)
        before.push_back(trendFacts(e));
    // The list of earlier entries was taken before the append, so the current run is compared with
    // its predecessors and not with itself.
    ReadHealthTrend::logFromLedger(trendFacts(entry), before);
    Outbox::record(entry, run, folder);
}

void record(Ledger& ledger, const RunRecord& run, const SourceCard* source, const std::vector<CurvePoint>& curve)
{
    record(ledger, run, source, curve, Tools::standard());
}

void record(Ledger& ledger, const RunRecord& run, const SourceCard* source, const std::vector<CurvePoint>& curve,
            Tools tools)
{
    // Folder and verb are fetched here and not in the queued task, so the task needs no reference
    // to ledger, and a verb set after this call is left for a later run.
    const std::optional<QString> folder = ledger.directoryOverride();
    // A verb applies to exactly one recorded run.
    const std::optional<QString> verb = Ledger::takePendingVerb();
    // The source pointer belongs to the caller and may dangle by the time the queue gets to the
    // task, so the card itself is copied; a null source stays an empty optional and reaches work
    // as null again.
    std::optional<SourceCard> card;
    if (source)
        card = *source;
    Ledger::queue().async([folder, run, card = std::move(card), curve, verb, tools = std::move(tools)] {
        work(folder, run, card ? &*card : nullptr, curve, verb, tools);
    });
}

} // namespace tolvane::LedgerRecording
