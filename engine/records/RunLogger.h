#pragma once

#include "devices/DeviceObservation.h"
#include "foundation/DestinationDrive.h"
#include "history/LedgerEntry.h"
#include "records/RunRecord.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace tolvane {

struct CopyJob;
struct JobResult;
struct SourceCard;

// Follows one offload from GO to its end: gives the run its job ID, turns the
// copy engine's progress into a peak speed and a thinned speed curve, and at
// the finish builds the run record, writes the RUN lines to the system log,
// teaches the destinations' copy speed, stores the record in the card history
// and hands the run to the reliability ledger.
//
// Owned by the deck's main view and called on its thread, one call at a
// time; it has no lock of its own. Every time span it measures comes from a
// monotonic clock, so a wall-clock step during a run never bends a speed or
// a duration; the wall clock only dates the record.
class RunLogger {
public:
    using Instant = std::chrono::steady_clock::time_point;

    // What the logger reaches outside itself; tests put stand-ins in place.
    struct Ports {
        std::function<Instant()> monotonic;
        std::function<QDateTime()> wall;
        // The device facts of the volume holding a path.
        std::function<std::optional<DeviceObservation>(const QString& path)> observe;
        // The name of the format of the volume holding a path ("ext4",
        // "ExFAT" …); "" when unknown.
        std::function<QString(const QString& path)> formatName;
        // The UUID of the volume holding a path.
        std::function<std::optional<QString>(const QString& path)> volumeUUID;
        // A system-log line of the "run" category; error lines are the
        // RUN CAUSES line.
        std::function<void(const QString& line, bool error)> log;
        // Hands the finished run to the reliability ledger.
        std::function<void(const RunRecord& record, const SourceCard* source, const std::vector<CurvePoint>& curve)>
            ledger;
        // Learns one observed copy speed.
        std::function<void(const QString& measure, const std::optional<QString>& volumeUUID, const QString& cardKind,
                           double mbs)>
            learnSpeed;

        // The machine's own: steady and system clocks, this machine's volume
        // facts, the system log, Ledger::shared() and its speed fingerprints.
        static Ports standard();
    };

    RunLogger();
    explicit RunLogger(Ports ports);

    void start(const CopyJob& job);
    void progress(double fraction);
    // drives: the deck's lanes in order, an empty place where none is seated.
    void finish(const CopyJob& job, const JobResult& result, const SourceCard* source, const QString& cardKind,
                const std::vector<std::optional<DestinationDrive>>& drives, std::optional<double> benchMBs,
                bool benchSustained);

    // Stores a record in the card history (run_records), replacing one of
    // the same job; failures are silent (the store journals its own).
    static void save(const RunRecord& record);
    // The stored record of a job, else a readable old file runs/<job>.json
    // in the support folder. Only a job ID in the form of a UUID is looked
    // up as a file: it becomes part of a path.
    static std::optional<RunRecord> load(const QString& jobID);

    const QString& jobID() const { return jobID_; }
    const std::optional<RunRecord>& lastRecord() const { return lastRecord_; }
    const std::vector<CurvePoint>& curve() const { return curve_; }
    double peakMBs() const { return peakMBs_; }
    double curveInterval() const { return curveInterval_; }

    // The RUN START, RUN DONE, RUN CAUSES and RUN READHEALTH texts.
    static QString startLine(const QString& jobID, qint64 files, qint64 totalBytes, qint64 destinations);
    static QString doneLine(const RunRecord& record);
    static std::optional<QString> causesLine(const RunRecord& record);
    static std::optional<QString> readHealthLine(const RunRecord& record);

    // "CARD" without a source or for camera media, else DRIVE, FOLDER or
    // FILES by the source's shape.
    static QString sourceWordOf(const SourceCard* source);

private:
    Ports ports_;
    QString jobID_;
    std::optional<QDateTime> started_;
    std::optional<Instant> startedAt_;
    qint64 totalBytes_ = 0;
    double peakMBs_ = 0;
    std::optional<Instant> lastAt_;
    qint64 lastBytes_ = 0;
    std::optional<RunRecord> lastRecord_;
    std::vector<CurvePoint> curve_;
    double curveInterval_ = 2;
    std::optional<Instant> lastCurveAt_;
};

} // namespace tolvane
