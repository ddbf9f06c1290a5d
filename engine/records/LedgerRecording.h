#pragma once

#include "devices/ReadHealthTrend.h"
#include "devices/SmartReading.h"
#include "history/FormatProbe.h"
#include "history/Ledger.h"
#include "history/LedgerEntry.h"
#include "records/RunRecord.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tolvane {

struct SourceCard;
class VolumeFactsReader;

// Turns a finished run into its reliability entry, on the ledger's queue and
// never on the caller's thread: the entries stored before it, the medium's
// identity and formats (ffprobe), the health of each destination and then
// of the source (one SMART1 line each), the stored entry, the card's
// read-health trend (READHEALTH1) and the statistics outbox (OUTBOX1), in
// that order, one run at a time.
namespace LedgerRecording {

struct Tools {
    FormatProbeTools probe;
    std::function<SmartReading(const std::optional<QString>& deviceName)> smart;
    const VolumeFactsReader* volumes = nullptr; // none: this machine's
    std::function<QDateTime()> now;

    // ffprobe and exiv2, the SMART probe, this machine's volumes and clock.
    static Tools standard();
};

// Hands a run in: takes the pending verb and queues the work; returns at
// once.
void record(Ledger& ledger, const RunRecord& run, const SourceCard* source, const std::vector<CurvePoint>& curve);
void record(Ledger& ledger, const RunRecord& run, const SourceCard* source, const std::vector<CurvePoint>& curve,
            Tools tools);

// The entry of a run before its health readings, from the run record and
// the entries stored before it.
LedgerEntry buildEntry(const RunRecord& run, const SourceCard* source, const std::vector<CurvePoint>& curve,
                       const std::optional<QString>& verb, const std::vector<LedgerEntry>& earlier, const Tools& tools);

// What the read-health trend reads of a stored entry: its counts, the keys of
// its causes and of its medium's identity, and its read bench.
ReadHealthTrend::EntryFacts trendFacts(const LedgerEntry& entry);

// The record work itself, on the calling thread.
void work(const std::optional<QString>& folder, const RunRecord& run, const SourceCard* source,
          const std::vector<CurvePoint>& curve, const std::optional<QString>& verb, const Tools& tools);

} // namespace LedgerRecording

} // namespace tolvane
