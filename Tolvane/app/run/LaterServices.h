#pragma once
#include "app/base/RunPorts.h"

#include <QStringList>

#include <optional>

// The stand-ins for services whose subsystems come later, and the machine's
// own volume facts and card history behind the run road's ports.
namespace tolvane::app {

class QuietDriveReaders final : public DriveReaders {
public:
    void cancelLearnWalk() override {}
    void cancelPatrol() override {}
    void abandonProve() override {}
};

// A deck without the rewrap tool: UNWRAP refuses the run with its notice.
class NoRewrapStaging final : public RewrapStaging {
public:
    bool toolPresent() const override { return false; }
    bool wants(const LogicalClip&) const override { return false; }
    TakeVerdict rewrapTake(const TakeInputs& in,
                           const std::function<void(const QString&, double)>& progress) const override;
    void stopAll() override {}
    void resetStop() override {}
    bool isStopped() const override { return false; }
};

// The rewrap engine of this machine (its FFmpeg programs, its process-wide
// registry and stop).
class EngineRewrapStaging : public RewrapStaging {
public:
    bool toolPresent() const override;
    bool wants(const LogicalClip& take) const override;
    TakeVerdict rewrapTake(const TakeInputs& in,
                           const std::function<void(const QString&, double)>& progress) const override;
    void stopAll() override;
    void resetStop() override;
    bool isStopped() const override;
};

class NoClipCheck final : public ClipCheck {
public:
    bool checks() const override { return false; }
    bool canCheck(const QString&, FileRole) const override { return false; }
    ScreeningReport run(const ClipCheckOrder&) override { return {}; }
    ScreeningReport openOnly(const std::vector<ReportFile>&) override { return {}; }
    ScanwiseActivity& activity() override { return activity_; }
    void stopAll() override {}

private:
    ScanwiseActivity activity_;
};

class NoRunSync final : public RunSync {
public:
    void runRecorded(const QString&) override {}
};

// The disk service (udisks2) unmounts and ejects the card's device, away
// from the deck's thread; its refusal comes back in its own words.
class DiskServiceEject final : public CardEject {
public:
    explicit DiskServiceEject(Background& background);
    void eject(const QString& path, std::function<void(EjectOutcome outcome)> done) override;

private:
    Background& background_;
};

// statvfs, the mount table and the volume's UUID, through the engine.
class MachineVolumeFacts final : public VolumeFacts {
public:
    qint64 freeBytes(const QString& path) const override;
    std::optional<qint64> blockSize(const QString& path) const override;
    QString filesystemName(const QString& path) const override;
    std::optional<QString> deviceKey(const QString& path) const override;
    std::optional<QString> volumeUUID(const QString& path) const override;
};

// A card-history store file and the card index kept in it.
class LedgerRunHistory final : public RunHistory {
public:
    explicit LedgerRunHistory(FileLedger& store);
    void markRunOpen(const QString& jobID, const std::optional<QString>& mediaKey, const QString& label,
                     const std::vector<QString>& destinations, qint64 files) override;
    void closeRun(const QString& jobID, const std::optional<QString>& mediaKey) override;
    void recordVisit(const std::optional<QString>& mediaKey, const QString& label, const QString& kind,
                     const QString& jobID, const QDateTime& date, qint64 files, qint64 bytes, bool complete,
                     const QString& client, const QString& project, const std::vector<QString>& destinations,
                     const std::vector<CardIndex::DriveSeen>& drives, const QString& machine) override;
    void recordRunningCheckpoint(const QString& jobID, const QString& cardID,
                                 const std::vector<FileLedger::CheckpointEntry>& rows) override;
    void clearRunningCheckpoint(const QString& jobID, const std::optional<QString>& cardID) override;
    bool recordSession(const QString& cardID, const QString& jobID, const FileLedger::RunSummary& summary,
                       const std::vector<FileLedger::FileRow>& rows) override;
    bool recordRunSession(const QString& cardID, const FileLedger::RunSummary& summary,
                          const std::vector<FileLedger::FileRow>& rows, const MemoraRegister& reg) override;
    void attachQuickPrints(const QString& jobID, const QString& cardID,
                           const std::vector<FileLedger::FileRow>& rows) override;
    void attachStoppedRunPrints(const QString& cardID, const std::vector<FileLedger::FileRow>& rows) override;
    qint64 storeMediaRows(const QString& jobID, const std::vector<FileLedger::MediaRow>& rows,
                          const QDateTime& recordedAt) override;
    void recordClipCheck(const ScreeningReport& report, const QString& jobID) override;

    std::optional<FileLedger::LastDelivery> deliveredFile(const QString& cardID, const QString& relPath) override;

private:
    FileLedger& store_;
};

} // namespace tolvane::app
