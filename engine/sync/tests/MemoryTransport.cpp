/*
 * Answers the transport calls from a MemoryZone that several transports can share, holding the
 * zone's lock for the whole call. save files a record under its name and logs that name with the
 * saving install; fetchChanges walks the log from the token on. The lock is not recursive, so a
 * method here must not call another while holding it.
 */
#include "MemoryTransport.h"

namespace tolvane {

MemoryTransport::MemoryTransport(std::shared_ptr<MemoryZone> zone, QString installID)
    : zone_(std::move(zone)), installID_(std::move(installID))
{
}

std::expected<QString, SyncError> MemoryTransport::identity()
{
    std::lock_guard guard(zone_->lock);
    return zone_->zone;
}

std::expected<void, SyncError> MemoryTransport::ensureZone()
{
    std::lock_guard guard(zone_->lock);
    zone_->zoneMade = true;
    return {};
}

std::expected<std::vector<SyncSaveResult>, SyncError> MemoryTransport::save(const std::vector<SyncRecord>& records)
{
    std::lock_guard guard(zone_->lock);
    std::vector<SyncSaveResult> out;
    for (const SyncRecord& r : records) {
        SyncSaveResult result{r.name, std::nullopt};
        // A lined-up code is used up by one record and goes before the real checks: with {14, 25}
        // and two records, the first gets 14, the second 25, and neither is stored.
        if (!zone_->failSaves.empty()) {
            result.errorCode = zone_->failSaves.front();
            zone_->failSaves.pop_front();
        } else if (!zone_->zoneMade) {
            result.errorCode = SyncErrorCode::zoneNotFound;
        } else if (zone_->records.contains(r.name)) {
            result.errorCode = SyncErrorCode::serverRecordChanged;
        } else {
            zone_->records.emplace(r.name, r);
            zone_->log.emplace_back(installID_, r.name);
        }
        out.push_back(result);
    }
    return out;
}

std::expected<SyncChanges, SyncError> MemoryTransport::fetchChanges(const QByteArray& token)
{
    std::lock_guard guard(zone_->lock);
    if (zone_->failFetch) {
        const int code = *zone_->failFetch;
        // Cleared as it is used, so it fails one fetch only. No token comes back with the error.
        zone_->failFetch.reset();
        return std::unexpected(SyncError{code, QStringLiteral("scripted failure")});
    }
    bool ok = false;
    // The token is the number of log entries already passed, this install's own included; empty or
    // unreadable text starts from 0. With five entries, token 3 reads those at index 3 and 4 and
    // hands back 5.
    size_t from = token.toULongLong(&ok);
    if (!ok)
        from = 0;
    SyncChanges changes;
    for (size_t i = from; i < zone_->log.size(); ++i) {
        const auto& [install, name] = zone_->log[i];
        if (install == installID_)
            continue;
        const auto it = zone_->records.find(name);
        if (it != zone_->records.end())
            changes.modified.push_back(it->second);
    }
    changes.token = QByteArray::number(static_cast<qulonglong>(zone_->log.size()));
    return changes;
}

std::expected<std::vector<std::optional<SyncRecord>>, SyncError> MemoryTransport::fetch(const std::vector<QString>& names)
{
    std::lock_guard guard(zone_->lock);
    std::vector<std::optional<SyncRecord>> out;
    for (const QString& name : names) {
        const auto it = zone_->records.find(name);
        out.push_back(it == zone_->records.end() ? std::nullopt : std::make_optional(it->second));
    }
    return out;
}

std::expected<std::optional<QString>, SyncError> MemoryTransport::crewKeyID()
{
    std::lock_guard guard(zone_->lock);
    return zone_->keyID;
}

std::expected<QString, SyncError> MemoryTransport::claimCrewKey(const QString& keyID)
{
    std::lock_guard guard(zone_->lock);
    // The first claim stands: a later one with another fingerprint changes nothing and is answered
    // with the first.
    if (!zone_->keyID)
        zone_->keyID = keyID;
    return *zone_->keyID;
}

} // namespace tolvane
