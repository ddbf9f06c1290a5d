#pragma once

#include "sync/SyncTransport.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace tolvane {

// A shared place held in memory, for the sync tests: several transports (one per
// install) over one MemoryZone, with failures that a test lines up.
class MemoryZone {
public:
    QString zone = QStringLiteral("MEMORY-ZONE");
    // The codes the next saves fail with, one per record, in order.
    std::deque<int> failSaves;
    // The code the next fetch of changes fails with.
    std::optional<int> failFetch;
    bool zoneMade = false;
    std::optional<QString> keyID;

    std::mutex lock;
    std::map<QString, SyncRecord> records;
    std::vector<std::pair<QString, QString>> log; // install, name
};

class MemoryTransport final : public SyncTransport {
public:
    MemoryTransport(std::shared_ptr<MemoryZone> zone, QString installID);

    std::expected<QString, SyncError> identity() override;
    std::expected<void, SyncError> ensureZone() override;
    std::expected<std::vector<SyncSaveResult>, SyncError> save(const std::vector<SyncRecord>& records) override;
    std::expected<SyncChanges, SyncError> fetchChanges(const QByteArray& token) override;
    std::expected<std::vector<std::optional<SyncRecord>>, SyncError> fetch(const std::vector<QString>& names) override;
    std::expected<std::optional<QString>, SyncError> crewKeyID() override;
    std::expected<QString, SyncError> claimCrewKey(const QString& keyID) override;

private:
    std::shared_ptr<MemoryZone> zone_;
    QString installID_;
};

} // namespace tolvane
