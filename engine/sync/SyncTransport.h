#pragma once

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

namespace tolvane {

// The numbers the sync driver reads failures by. They keep the values of the
// cloud service the card history first synced through, so the driver's table
// of status words holds for every transport.
namespace SyncErrorCode {
inline constexpr int networkUnavailable = 3;
inline constexpr int networkFailure = 4;
inline constexpr int serviceUnavailable = 6;
inline constexpr int requestRateLimited = 7;
inline constexpr int notAuthenticated = 9;
inline constexpr int serverRecordChanged = 14; // a record of that name is already there
inline constexpr int zoneBusy = 23;
inline constexpr int quotaExceeded = 25;
inline constexpr int zoneNotFound = 26;
inline constexpr int limitExceeded = 27;
inline constexpr int userDeletedZone = 28;
// Not one of the service's: anything else that went wrong.
inline constexpr int other = 1;
} // namespace SyncErrorCode

struct SyncError {
    int code = SyncErrorCode::other;
    QString text; // for the journal
    bool operator==(const SyncError&) const = default;
};

// One synced record as a transport carries it. The body is sealed by the
// driver before it is handed over; a transport never reads it.
struct SyncRecord {
    QString name;
    QString type; // "MemoraItem"
    QString kind;
    qint64 format = 0;
    QByteArray body;
    bool operator==(const SyncRecord&) const = default;
};

// The answer for one record of a save: saved, or the code it failed with.
struct SyncSaveResult {
    QString name;
    std::optional<int> errorCode;
    bool operator==(const SyncSaveResult&) const = default;
};

// Another computer whose records a fetch could not reach, and why.
struct SyncPassedOver {
    QString install;
    QString why; // for the journal
    bool operator==(const SyncPassedOver&) const = default;
};

// What arrived since the token, and the token to ask with next time.
struct SyncChanges {
    std::vector<SyncRecord> modified;
    // Records the place names that could not be read now (not there yet, or
    // not a plain readable file): passed over, so what follows them still
    // arrives, and named so they can be asked for again.
    std::vector<QString> missing;
    // Entries that could not even be read as records (a foreign file, a
    // name that is no record name, one too large); counted, never applied.
    qint64 unreadable = 0;
    // Other computers whose place could not be read at all (a link, or not
    // a folder, where its folder or log should be): nothing of theirs is
    // read, and they are named at every fetch for as long as that lasts.
    std::vector<SyncPassedOver> passedOver;
    QByteArray token;
};

// Where the card history's records travel between a crew's machines. A
// transport holds no state of the driver's: the change token is handed in
// and out, and everything it writes is this install's own.
class SyncTransport {
public:
    virtual ~SyncTransport() = default;

    // The identity of the shared place (the account the records live in);
    // a different answer later means the place was changed or made anew.
    virtual std::expected<QString, SyncError> identity() = 0;
    // Makes the zone the records live in, when it is missing.
    virtual std::expected<void, SyncError> ensureZone() = 0;
    // Saves each record; a name already saved fails with
    // serverRecordChanged. The whole call fails only when nothing could be
    // tried.
    virtual std::expected<std::vector<SyncSaveResult>, SyncError> save(const std::vector<SyncRecord>& records) = 0;
    // Records the other installs saved since token (empty: from the start).
    virtual std::expected<SyncChanges, SyncError> fetchChanges(const QByteArray& token) = 0;
    // The records of these names as they are now; absent where a record
    // cannot be found.
    virtual std::expected<std::vector<std::optional<SyncRecord>>, SyncError> fetch(const std::vector<QString>& names) = 0;

    // The crew key's public fingerprint the place holds, when a key was
    // claimed for it; never the key itself. A machine without the key learns
    // from it that it must be given the phrase rather than make a key.
    virtual std::expected<std::optional<QString>, SyncError> crewKeyID() = 0;
    // Claims the place for the key of this fingerprint unless one was
    // claimed already; answers the fingerprint that stands.
    virtual std::expected<QString, SyncError> claimCrewKey(const QString& keyID) = 0;
};

} // namespace tolvane
