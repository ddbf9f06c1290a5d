/*
 * Moves outbox entries to the sync folder and other machines' records into the ledger. A send
 * turns each pending name back into an item, stamps, encodes, seals and saves it, then removes the
 * outbox entries answered as saved. A fetch opens, checks and applies what changed since the
 * token, then works through part of the retry table. Unfinished work stays in those two ledger
 * tables, so pending_ can be emptied without losing an entry. start must come first, because sends
 * and fetches do nothing while running_ is false, and it sends before it fetches so that the zone
 * exists.
 */
#include "sync/MemoraSyncDriver.h"

#include "foundation/JsonDepth.h"
#include "history/FileLedger.h"
#include "sync/MemoraPayload.h"
#include "sync/RecordSeal.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace tolvane {

using nlohmann::json;
using Kind = MemoraSyncItem::Kind;

namespace {
const QString prefix = QStringLiteral("MEMORA SYNC \u00b7 ");
} // namespace

// The clock and the journal get defaults here so the rest can call them unchecked. The owner's
// callbacks get none, so each call to one tests it first.
MemoraSyncDriver::MemoraSyncDriver(Setup setup) : s_(std::move(setup))
{
    if (!s_.now)
        s_.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!s_.journal)
        s_.journal = [](const QString&) {};
}

QString MemoraSyncDriver::recordName(Kind kind, const QString& key)
{
    QString k = key;
    k.replace(QChar(0x00B7), QLatin1Char('~'));
    return MemoraSyncItem::word(kind) + QLatin1Char('.') + k;
}

// Splits at the first dot, so a key may contain dots itself. The swap of ~ back to the middle dot
// mirrors recordName: key "a·b" travels as "a~b" and is looked up in the ledger as "a·b" again.
std::optional<std::pair<Kind, QString>> MemoraSyncDriver::readRecordName(const QString& name)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    const auto kind = MemoraSyncItem::kindFromWord(name.left(dot));
    QString key = name.mid(dot + 1);
    if (!kind || key.isEmpty())
        return std::nullopt;
    key.replace(QLatin1Char('~'), QChar(0x00B7));
    return std::make_pair(*kind, key);
}

// Codes not listed share the default words, so a new transport code still gives a usable status.
QString MemoraSyncDriver::failureWordFor(int code)
{
    switch (code) {
    case SyncErrorCode::networkUnavailable:
    case SyncErrorCode::networkFailure: return QStringLiteral("Offline \u00b7 will catch up");
    case SyncErrorCode::serviceUnavailable:
    case SyncErrorCode::requestRateLimited:
    case SyncErrorCode::zoneBusy: return QStringLiteral("Sync folder busy \u00b7 will retry");
    case SyncErrorCode::notAuthenticated: return QStringLiteral("Choose a sync folder \u203a");
    case SyncErrorCode::quotaExceeded: return QStringLiteral("Sync folder full \u00b7 local only");
    case SyncErrorCode::limitExceeded: return QStringLiteral("A run too large to sync \u00b7 see the journal");
    default: return QStringLiteral("Not reachable \u00b7 will retry");
    }
}

// Takes the lock itself, and std::mutex is not recursive: calling this with lock_ already held
// would deadlock.
bool MemoraSyncDriver::running() const
{
    std::lock_guard guard(lock_);
    return running_;
}

std::optional<QString> MemoraSyncDriver::failureWord() const
{
    std::lock_guard guard(lock_);
    return failureWord_;
}

// Only lowers the flag. An operation under way on the worker goes on until its next running()
// check, so this can return before it has ended.
void MemoraSyncDriver::stop()
{
    std::lock_guard guard(lock_);
    running_ = false;
}

// Statuses that come after stop() are dropped. The lock is released before the owner is called, so
// a callback that calls stop() does not deadlock.
void MemoraSyncDriver::setStatus(const MemoraSyncStatus& s)
{
    if (running() && s_.owner.setStatus)
        s_.owner.setStatus(s);
}

// Shows a failure of the transport as a whole. failureWord_ is left alone, so the next
// refreshStatus can replace this status.
void MemoraSyncDriver::fail(const SyncError& e)
{
    setStatus(MemoraSyncStatus::unavailable(failureWordFor(e.code)));
}

// The token is raw bytes, which a JSON string cannot carry in general, hence base64. zonePending
// is written too, but start sets it to true without reading it.
QByteArray MemoraSyncDriver::stateBytes() const
{
    json j = json::object();
    json pending = json::array();
    for (const QString& n : pending_)
        pending.push_back(n.toStdString());
    j["pending"] = pending;
    j["zonePending"] = zonePending_;
    j["token"] = token_.toBase64().toStdString();
    return QByteArray::fromStdString(j.dump());
}

void MemoraSyncDriver::saveState()
{
    if (running() && s_.owner.saveState)
        s_.owner.saveState(stateBytes());
}

// Restores the pending names and the token from the saved state. State that is not a JSON object,
// or a field of the wrong type, is passed over, which leaves an empty queue or an empty token.
void MemoraSyncDriver::start()
{
    pending_.clear();
    token_.clear();
    if (s_.savedState) {
        const json j = JsonDepth::parseWhole(*s_.savedState);
        if (j.is_object()) {
            if (j.contains("pending") && j["pending"].is_array())
                for (const json& n : j["pending"])
                    if (n.is_string())
                        pending_.push_back(QString::fromStdString(n.get<std::string>()));
            if (j.contains("token") && j["token"].is_string())
                token_ = QByteArray::fromBase64(QByteArray::fromStdString(j["token"].get<std::string>()));
        }
    }
    {
        std::lock_guard guard(lock_);
        // A null ledger or transport, or a key of the wrong length, leaves the driver stopped. The
        // ledger, transport and key are used unchecked further on, so this test is what guards
        // them.
        running_ = s_.ledger && s_.transport && s_.key.size() == RecordSeal::keyBytes;
    }
    if (!running())
        return;
    // The zone is made at every start, so one that went missing while the
    // program was closed comes back.
    zonePending_ = true;
    // Queued before the send, so entries written to the outbox since the last run go out with the
    // restored names.
    queueOutbox();
    s_.journal(prefix + QStringLiteral("started"));
    if (sendPending())
        fetchNow();
}

// Adds up to outboxBatch entries to the pending list without repeats: with A pending and A and B
// in the outbox, only B is appended. Entries stay in the outbox until a save is answered.
void MemoraSyncDriver::queueOutbox()
{
    if (!running())
        return;
    // One look per name however long the saved queue is.
    std::set<QString> already(pending_.begin(), pending_.end());
    bool added = false;
    for (const FileLedger::OutboxEntry& e : s_.ledger->outboxBatch(outboxBatch)) {
        const QString name = recordName(e.kind, e.uuid);
        if (!already.insert(name).second)
            continue;
        pending_.push_back(name);
        added = true;
    }
    if (added)
        saveState();
}

// Builds the record afresh from the ledger at each send, so the pending list needs to hold names
// only. An empty result at any step means there is nothing to send under that name.
std::optional<SyncRecord> MemoraSyncDriver::recordFor(const QString& name)
{
    const auto parsed = readRecordName(name);
    if (!parsed)
        return std::nullopt;
    const auto item = s_.ledger->outboxItem(parsed->first, parsed->second);
    if (!item)
        return std::nullopt;
    const MemoraSyncItem stamped = MemoraPayload::stampedForSend(*item, s_.installID);
    const auto bytes = MemoraPayload::encoded(stamped);
    if (!bytes)
        return std::nullopt;
    // The seal takes the record name as well as the body, and open() passes the name of the record
    // it received, so both sides must use the same name.
    const QByteArray sealed = RecordSeal::seal(s_.key, name, *bytes);
    if (sealed.isEmpty())
        return std::nullopt;
    return SyncRecord{name, recordType, MemoraSyncItem::word(parsed->first), 2, sealed};
}

bool MemoraSyncDriver::sendPending()
{
    if (!running())
        return false;
    // With the zone in place and nothing queued this counts as success, so sendNow still goes on
    // to fetch.
    if (!zonePending_ && pending_.empty())
        return true;
    // Nothing is sealed for a folder whose crew would not open it.
    if (!keyHolds())
        return false;
    setStatus(MemoraSyncStatus::syncing());
    // Must come before the save, which needs the zone. On failure zonePending_ stays true and the
    // next send tries again.
    if (zonePending_) {
        const auto made = s_.transport->ensureZone();
        if (!made) {
            fail(made.error());
            return false;
        }
        zonePending_ = false;
    }
    // The records the pending saves name; a save whose item can no longer be
    // built is dropped here and its outbox entry stays for the next queueing.
    std::vector<SyncRecord> records;
    std::vector<QString> kept;
    for (const QString& name : pending_) {
        if (auto r = recordFor(name)) {
            records.push_back(std::move(*r));
            kept.push_back(name);
        }
    }
    pending_ = kept;
    // Reached at a start with an empty outbox, where making the zone was the only work. The
    // shortened list is saved so dropped names do not return with the next run.
    if (records.empty()) {
        saveState();
        refreshStatus();
        return true;
    }
    const auto results = s_.transport->save(records);
    // No record was answered for, so pending_ keeps its names and the next send offers them again.
    if (!results) {
        saveState();
        fail(results.error());
        return false;
    }
    qint64 saved = 0;
    bool zoneGone = false;
    std::vector<QString> again;
    const auto deleteEntry = [&](const QString& name) {
        if (const auto parsed = readRecordName(name))
            s_.ledger->deleteOutbox(parsed->first, parsed->second);
    };
    for (const SyncSaveResult& r : *results) {
        if (!r.errorCode) {
            ++saved;
            deleteEntry(r.name);
        }
    }
    for (const SyncSaveResult& r : *results) {
        if (!r.errorCode)
            continue;
        switch (*r.errorCode) {
        // The folder already holds a record by this name, so the entry is removed as if sent, and
        // no failure word is shown for it.
        case SyncErrorCode::serverRecordChanged: deleteEntry(r.name); break;
        case SyncErrorCode::zoneNotFound:
        case SyncErrorCode::userDeletedZone:
            // The name stays pending and the zone is marked to be made, so the next send creates
            // the zone before it saves the record again.
            zoneGone = true;
            again.push_back(r.name);
            break;
        default: break;
        }
    }
    // Every answered save leaves the pending list; the outbox still holds
    // the failed ones, which the next queueing offers again.
    pending_.clear();
    if (zoneGone)
        zonePending_ = true;
    pending_ = again;
    // The first failure that the cases above did not settle supplies the word. When there is none,
    // word stays empty and clears the one left by an earlier send.
    std::optional<QString> word;
    for (const SyncSaveResult& r : *results) {
        if (r.errorCode && *r.errorCode != SyncErrorCode::serverRecordChanged && *r.errorCode != SyncErrorCode::zoneNotFound
            && *r.errorCode != SyncErrorCode::userDeletedZone) {
            word = failureWordFor(*r.errorCode);
            break;
        }
    }
    {
        std::lock_guard guard(lock_);
        failureWord_ = word;
    }
    if (word)
        setStatus(MemoraSyncStatus::unavailable(*word));
    if (saved >= 1)
        s_.journal(prefix + QStringLiteral("sent %1 to the sync folder").arg(saved));
    saveState();
    refreshStatus();
    // True even when single records failed: the transport did answer, so the caller may go on to
    // fetch.
    return true;
}

// An error means the place could not be asked; false means its key is another one. The claim
// answers with the ID that stands afterwards, so if this machine offers A but B was claimed first,
// B comes back and the result is false.
std::expected<bool, SyncError> MemoraSyncDriver::keyIsThePlaces(SyncTransport& transport, const QByteArray& key)
{
    const QString mine = RecordSeal::keyID(key);
    if (mine.isEmpty())
        return false;
    const auto named = transport.crewKeyID();
    if (!named)
        return std::unexpected(named.error());
    if (*named)
        return **named == mine;
    const auto standing = transport.claimCrewKey(mine);
    if (!standing)
        return std::unexpected(standing.error());
    return *standing == mine;
}

// Keeps the two bad outcomes apart: a transport error becomes a status and may pass, while another
// key is reported to the owner through keyMismatch.
bool MemoraSyncDriver::keyHolds()
{
    const auto holds = keyIsThePlaces(*s_.transport, s_.key);
    if (!holds) {
        fail(holds.error());
        return false;
    }
    if (!*holds) {
        if (running() && s_.owner.keyMismatch)
            s_.owner.keyMismatch();
        return false;
    }
    return true;
}

// Checked before each fetch because token_ and the pending names only have meaning for the place
// they came from.
bool MemoraSyncDriver::identityHolds()
{
    const auto id = s_.transport->identity();
    if (!id) {
        fail(id.error());
        return false;
    }
    if (*id != s_.identity) {
        // Another folder, or the zone made anew: what this state knows
        // belongs to the old one.
        if (running() && s_.owner.accountChanged)
            s_.owner.accountChanged();
        return false;
    }
    return true;
}

void MemoraSyncDriver::fetchNow()
{
    if (!running())
        return;
    setStatus(MemoraSyncStatus::syncing());
    if (!identityHolds() || !keyHolds())
        return;
    const auto changes = s_.transport->fetchChanges(token_);
    if (!changes) {
        fail(changes.error());
        return;
    }
    receive(*changes);
    notePassedOver(changes->passedOver);
    // Moved on only after receive has put the arrivals worth another try in the retry table,
    // because the next fetch asks from the new token. If stop() cut receive short, saveState does
    // nothing and the kept state still has the old token.
    token_ = changes->token;
    saveState();
    retryPass();
    refreshStatus();
}

void MemoraSyncDriver::sendNow()
{
    if (!running())
        return;
    if (sendPending())
        fetchNow();
}

// Both failures return none. refused tells the caller whether the seal did not open or the opened
// body could not be decoded.
std::optional<MemoraSyncItem> MemoraSyncDriver::open(const SyncRecord& record, bool& refused) const
{
    refused = false;
    const auto plain = RecordSeal::open(s_.key, record.name, record.body);
    if (!plain) {
        refused = true;
        return std::nullopt;
    }
    return MemoraPayload::decode(*plain);
}

void MemoraSyncDriver::receive(const SyncChanges& changes)
{
    qint64 added = 0, already = 0, unusable = changes.unreadable, notRead = 0;
    // Named but not readable now: passed over, and asked for again by every
    // retry pass until they land.
    for (const QString& name : changes.missing) {
        if (!running())
            return;
        if (!readRecordName(name)) {
            ++unusable;
            continue;
        }
        s_.ledger->addRetry(name);
        ++notRead;
    }
    for (const SyncRecord& record : changes.modified) {
        if (!running())
            return;
        // Not put in the retry table, unlike the failures below: the type or name itself is
        // unusable, so fetching it again by name would not help.
        if (record.type != recordType || !readRecordName(record.name)) {
            ++unusable;
            continue;
        }
        bool refused = false;
        const auto item = open(record, refused);
        if (refused) {
            // Not sealed with this machine's key: written by someone else,
            // altered on the way, or this machine was given another key.
            // Nothing of it is read; it waits for a retry (the genuine file
            // may come back, or the right key be entered) and the status
            // says it did not open.
            s_.journal(prefix + QStringLiteral("refused a record that failed its seal check (altered, or sealed with "
                                               "another key) \u00b7 ")
                       + record.name);
            s_.ledger->addRetry(record.name);
            refused_.insert(record.name);
            ++unusable;
            continue;
        }
        if (!item) {
            s_.ledger->addRetry(record.name);
            ++unusable;
            continue;
        }
        // The item must be the one its record name claims. Otherwise a body could be applied as a
        // different item from the one the ledger tracks by that name.
        if (recordName(item->kind, item->uuid) != record.name) {
            ++unusable;
            continue;
        }
        switch (s_.ledger->applySyncItem(*item)) {
        case FileLedger::SyncApply::added: ++added; break;
        case FileLedger::SyncApply::alreadyKnown: ++already; break;
        case FileLedger::SyncApply::failed:
            s_.ledger->addRetry(record.name);
            ++unusable;
            break;
        }
        if (item->run && item->run->truncated.value_or(false))
            s_.journal(prefix
                       + QStringLiteral("a run from another computer arrived without its file list (too large to sync) \u00b7 ")
                       + item->run->label);
    }
    // A fetch that brought only items already here writes no line: 3 known and nothing else stays
    // silent, while 1 new and 3 known gives "1 new · 3 already here".
    if (added + unusable + notRead >= 1) {
        QString line =
            prefix + QStringLiteral("from your other computers: %1 new \u00b7 %2 already here").arg(added).arg(already);
        if (unusable >= 1)
            line += QStringLiteral(" \u00b7 %1 not readable by this build").arg(unusable);
        if (notRead >= 1)
            line += QStringLiteral(" \u00b7 %1 not readable in the sync folder yet").arg(notRead);
        s_.journal(line);
    }
    if (added >= 1 && s_.owner.addReceived && running())
        s_.owner.addReceived(added);
}

void MemoraSyncDriver::notePassedOver(const std::vector<SyncPassedOver>& passedOver)
{
    // The transport names them at every fetch; the journal hears of each
    // once, when it is first found or its cause changes, and again when it
    // can be read.
    std::map<QString, QString> now;
    // Compares with the previous fetch: a computer listed with the same cause is silent, one with
    // a new cause is journaled again, and one no longer listed is reported as readable below.
    for (const SyncPassedOver& p : passedOver) {
        now[p.install] = p.why;
        const auto was = passedOver_.find(p.install);
        if (was == passedOver_.end() || was->second != p.why)
            s_.journal(prefix + QStringLiteral("skipped another computer's records: %1 \u00b7 %2").arg(p.why, p.install));
    }
    for (const auto& [install, why] : passedOver_)
        if (!now.contains(install))
            s_.journal(prefix + QStringLiteral("another computer's records are read again \u00b7 %1").arg(install));
    passedOver_ = std::move(now);
}

// Asks again for up to retryBatch waiting names. Names leave refused_ only here, so the status
// goes on counting a refused record until a retry opens it.
void MemoraSyncDriver::retryPass()
{
    if (!running())
        return;
    const std::vector<QString> names = s_.ledger->retryBatch(retryBatch);
    if (names.empty())
        return;
    // Answers are matched to names by position, and the loop stops at the shorter list. If the
    // whole fetch fails, the table keeps its order.
    const auto records = s_.transport->fetch(names);
    if (!records)
        return;
    qint64 count = 0;
    for (size_t i = 0; i < records->size() && i < names.size(); ++i) {
        const auto& record = (*records)[i];
        std::optional<MemoraSyncItem> item;
        if (record) {
            bool refused = false;
            item = open(*record, refused);
            if (refused)
                refused_.insert(names[i]);
            else
                refused_.erase(names[i]);
        }
        // A record that did not come, did not open or carries another name counts as failed and
        // goes to the back of the queue.
        const auto applied = item && recordName(item->kind, item->uuid) == names[i]
                                  ? s_.ledger->applySyncItem(*item)
                                  : FileLedger::SyncApply::failed;
        if (applied == FileLedger::SyncApply::added || applied == FileLedger::SyncApply::alreadyKnown) {
            s_.ledger->removeRetry(names[i]);
            refused_.erase(names[i]);
            ++count;
        } else {
            // Still not here: behind the others, so a name that never lands
            // does not hold up those that would.
            s_.ledger->retryLater(names[i]);
        }
    }
    if (count >= 1)
        s_.journal(prefix + QStringLiteral("%1 earlier arrival%2 landed on retry").arg(count).arg(count == 1 ? "" : "s"));
}

// The first condition that holds wins. With 2 refused records among 5 waiting, the status counts
// the 2 refused; the 5 would show only if none were refused and no computer was passed over.
void MemoraSyncDriver::refreshStatus()
{
    if (!running())
        return;
    if (const auto word = failureWord()) {
        setStatus(MemoraSyncStatus::unavailable(*word));
        return;
    }
    // Never "synced" while records the others sent have not arrived.
    // Those that did not open with this key are named first: the key phrase
    // is what would bring them.
    if (!refused_.empty()) {
        setStatus(MemoraSyncStatus::incomplete(static_cast<qint64>(refused_.size()), true));
        return;
    }
    // A computer whose place cannot be read sends nothing this one would
    // know was missing: it is counted on its own, until it can be read.
    if (!passedOver_.empty()) {
        setStatus(MemoraSyncStatus::passedOver(static_cast<qint64>(passedOver_.size())));
        return;
    }
    if (const qint64 waiting = s_.ledger->retryCount(); waiting > 0) {
        setStatus(MemoraSyncStatus::incomplete(waiting, false));
        return;
    }
    // Asking for one entry is enough to learn whether the outbox is empty. Anything left in it
    // keeps the status at syncing.
    if (s_.ledger->outboxBatch(1).empty())
        setStatus(MemoraSyncStatus::synced(s_.now()));
    else
        setStatus(MemoraSyncStatus::syncing());
}

} // namespace tolvane
