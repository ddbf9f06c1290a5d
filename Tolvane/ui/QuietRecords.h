/*
 * Answers the drive and run-history ports with fixed values and empty bodies, so code that needs
 * them can be built with no drive and no record store behind it. The struct holds no data, so its
 * calls may come in any order and none affects the answer of another.
 */
#pragma once
#include "app/base/RunPorts.h"

namespace tolvane::ui {

// Volume facts and a card history that know nothing and keep nothing: a
// deck drawn for a picture, or for a test of its panels, reads no drive and
// writes no record.
struct QuietRecords : app::VolumeFacts, app::RunHistory {
    qint64 freeBytes(const QString&) const override { return 0; }
    // Nullopt tells a caller that the block size is unknown, which it can keep apart from a real
    // size. freeBytes has no such form: its 0 reads as a full drive to code that compares it with
    // a need.
    std::optional<qint64> blockSize(const QString&) const override { return std::nullopt; }
    QString filesystemName(const QString&) const override { return {}; }
    std::optional<QString> deviceKey(const QString&) const override { return std::nullopt; }
    std::optional<QString> volumeUUID(const QString&) const override { return std::nullopt; }
    void markRunOpen(const QString&, const std::optional<QString>&, const QString&, const std::vector<QString>&,
                     qint64) override {}
    void closeRun(const QString&, const std::optional<QString>&) override {}
    void recordVisit(const std::optional<QString>&, const QString&, const QString&, const QString&, const QDateTime&,
                     qint64, qint64, bool, const QString&, const QString&, const std::vector<QString>&,
                     const std::vector<CardIndex::DriveSeen>&, const QString&) override {}
    void recordRunningCheckpoint(const QString&, const QString&, const std::vector<FileLedger::CheckpointEntry>&) override {}
    void clearRunningCheckpoint(const QString&, const std::optional<QString>&) override {}
    // Answers false, as storeMediaRows answers 0, because nothing handed in is kept.
    bool recordSession(const QString&, const QString&, const FileLedger::RunSummary&,
                       const std::vector<FileLedger::FileRow>&) override { return false; }
    void attachQuickPrints(const QString&, const QString&, const std::vector<FileLedger::FileRow>&) override {}
    void attachStoppedRunPrints(const QString&, const std::vector<FileLedger::FileRow>&) override {}
    qint64 storeMediaRows(const QString&, const std::vector<FileLedger::MediaRow>&, const QDateTime&) override { return 0; }
};

} // namespace tolvane::ui
