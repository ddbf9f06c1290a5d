#pragma once

#include "history/MemoraSyncItem.h"
#include "sync/MemoraSyncStatus.h"
#include "sync/SyncTransport.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tolvane {

class FileLedger;

// Joins the card history's sync outbox to a transport: outbox entries become
// pending record saves, saved records leave the outbox, failed saves are read
// by their code, records the crew's other machines saved are opened, decoded
// and applied, arrivals that could not be used wait in the retry table, and
// the state (pending saves, the change token) is handed to the owner to keep.
//
// The work runs on one worker thread, one operation at a time; only stop()
// comes from elsewhere. The lock guards only the running flag and the
// failure word, and is never held across the transport or the card history.
class MemoraSyncDriver {
public:
    // How the driver reaches the controller that owns it. The calls come on
    // the driver's thread; the owner hops to its own.
    struct Owner {
        std::function<void(const MemoraSyncStatus&)> setStatus;
        std::function<void(qint64)> addReceived;
        // The shared place is not the one sync started with.
        std::function<void()> accountChanged;
        // The shared place's crew seals with another key than this
        // machine's: nothing it reads would open, nothing it sends would be
        // read.
        std::function<void()> keyMismatch;
        std::function<void(const QByteArray&)> saveState;
    };

    struct Setup {
        FileLedger* ledger = nullptr;
        SyncTransport* transport = nullptr;
        // The crew's key: every body is sealed with it and must open with it.
        QByteArray key;
        // This machine as records name it: the card history's install ID.
        QString installID;
        // What the transport answered for its identity when sync started.
        QString identity;
        // The state kept from the last run, when there is one.
        std::optional<QByteArray> savedState;
        Owner owner;
        std::function<void(const QString&)> journal;
        std::function<QDateTime()> now;
    };

    // Every value the driver needs to keep data safe is required here.
    explicit MemoraSyncDriver(Setup setup);

    void start();
    void queueOutbox();
    // Sends every pending save (what a sync engine does on its own after
    // changes are queued). False when the transport failed as a whole.
    bool sendPending();
    // Fetch, retry pass, status refresh.
    void fetchNow();
    // Send, then everything of fetchNow.
    void sendNow();
    // Drops the engine: every later call does nothing.
    void stop();
    bool running() const;

    std::vector<QString> pendingSaves() const { return pending_; }
    std::optional<QString> failureWord() const;

    static constexpr qint64 outboxBatch = 2000;
    static constexpr qint64 retryBatch = 50;
    static inline const QString recordType = QStringLiteral("MemoraItem");

    // "<kind>.<key with · as ~>".
    static QString recordName(MemoraSyncItem::Kind kind, const QString& key);
    // Kind and key of a record name; none for an unknown kind or empty key.
    static std::optional<std::pair<MemoraSyncItem::Kind, QString>> readRecordName(const QString& name);
    static QString failureWordFor(int code);

    // Whether key is the one the place's crew seals with. A place that
    // names no key yet is claimed for this one; when another machine claimed
    // it first, its key stands.
    static std::expected<bool, SyncError> keyIsThePlaces(SyncTransport& transport, const QByteArray& key);

    // The state as kept between runs.
    QByteArray stateBytes() const;

private:
    std::optional<SyncRecord> recordFor(const QString& name);
    void receive(const SyncChanges& changes);
    void notePassedOver(const std::vector<SyncPassedOver>& passedOver);
    void retryPass();
    void refreshStatus();
    void setStatus(const MemoraSyncStatus& s);
    void fail(const SyncError& e);
    void saveState();
    // The item inside a record: opened with the key, decoded. refused is set
    // when the seal did not open (forged, altered, or another crew's key).
    std::optional<MemoraSyncItem> open(const SyncRecord& record, bool& refused) const;
    bool identityHolds();
    bool keyHolds();

    Setup s_;
    mutable std::mutex lock_;
    bool running_ = false;
    std::optional<QString> failureWord_;

    // The engine's state; touched on the driver's thread only.
    std::vector<QString> pending_;
    bool zonePending_ = false;
    QByteArray token_;
    // Records waiting for a retry that did not open with the key.
    std::set<QString> refused_;
    // The other computers the last fetch could not read at all, with why.
    std::map<QString, QString> passedOver_;
};

} // namespace tolvane
