/*
 * Runs card history sync through a chosen folder, with the state and status on the main thread and
 * the driver's work on a serial worker. start() has the worker check the folder's identity and
 * key, and checkDone() takes the result back on the main thread, where it either sets a status or
 * opens a session. Driver news returns through queued calls that carry the session's number. The
 * settings hold the switch, the folder, the account and a generation number that selects the state
 * file.
 */
#include "app/sync/MemoraSync.h"

#include "foundation/KeptFile.h"
#include "foundation/SerialQueue.h"
#include "foundation/TPLog.h"
#include "foundation/UserDefaults.h"
#include "history/FileLedger.h"
#include "sync/FolderTransport.h"
#include "sync/MemoraSyncDriver.h"
#include "sync/RecordSeal.h"
#include "sync/SyncKeyStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

#include <expected>

namespace tolvane::app {

namespace {
const QString prefix = QStringLiteral("MEMORA SYNC \u00b7 ");
// The key is kept only in the desktop keyring, never in a file.
const QString noKeyringWords = QStringLiteral("No keyring \u00b7 sync needs one");
} // namespace

// The driver uses the transport through a plain pointer, so it is declared after it and destroyed
// first.
struct MemoraSync::Session {
    quint64 number = 0;
    std::unique_ptr<SyncTransport> transport;
    std::unique_ptr<MemoraSyncDriver> driver;
};

// The worker fills this in and the main thread reads it only once the queued reply arrives, so it
// needs no lock.
struct MemoraSync::Check {
    QString folder;
    std::unique_ptr<SyncTransport> transport;
    std::expected<QString, SyncError> identity = std::unexpected(SyncError{});
    std::optional<QByteArray> key;
    // The folder could not be asked which key its crew uses.
    std::optional<SyncError> keyError;
    // The folder already belongs to a crew and this computer holds no key for it.
    bool needPhrase = false;
    // This computer holds a key, but not the folder's crew's.
    bool keyMismatch = false;
    // Set only after the folder has accepted the new key, so the journal does not announce a key
    // that was withdrawn.
    bool madeKey = false;
    bool noKeyring = false;
};

MemoraSync::MemoraSync(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services)), worker_(std::make_unique<SerialQueue>(QStringLiteral("memora-sync")))
{
    // Each service the caller left out gets its standard one; those given are kept.
    if (!s_.defaults)
        s_.defaults = &UserDefaults::standard();
    if (!s_.ledger)
        s_.ledger = &FileLedger::shared();
    if (!s_.transport)
        s_.transport = [id = s_.installID](const QString& folder) -> std::unique_ptr<SyncTransport> {
            return std::make_unique<FolderTransport>(folder, id);
        };
    if (!s_.journal)
        s_.journal = [](const QString& line) { TPLog::journal(line); };
    if (!s_.now)
        s_.now = [] { return QDateTime::currentDateTimeUtc(); };
    poll_.setInterval(pollSeconds * 1000);
    connect(&poll_, &QTimer::timeout, this, [this] { resume(); });
}

MemoraSync::~MemoraSync()
{
    // The driver is told to stop before the worker is joined. Queued work holds its own reference
    // to the session, so dropping it here does not pull it from under a running task.
    poll_.stop();
    if (session_)
        session_->driver->stop();
    session_.reset();
    worker_.reset(); // finishes what is under way, then joins
}

std::shared_ptr<SyncKeyStore> MemoraSync::keys()
{
    // Asked for only when sync needs the key: the keyring is not woken for
    // a build or a user that never syncs.
    if (!s_.keys)
        s_.keys = std::shared_ptr<SyncKeyStore>(SyncKeyStore::standard());
    return s_.keys;
}

void MemoraSync::journal(const QString& line) const
{
    s_.journal(line);
}

bool MemoraSync::enabled() const
{
    // A managed switch wins over the stored one in both directions.
    if (const auto forced = s_.managed.forcedSwitch(enabledKey))
        return *forced;
    return s_.defaults->boolValue(enabledKey).value_or(false);
}

QString MemoraSync::folder() const
{
    return s_.defaults->string(folderKey).value_or(QString());
}

void MemoraSync::setStatus(const MemoraSyncStatus& s)
{
    if (s == status_)
        return;
    status_ = s;
    emit statusChanged();
}

void MemoraSync::launch()
{
    if (launched_)
        return;
    launched_ = true;
    if (!s_.inThisBuild) {
        setStatus(MemoraSyncStatus::notInThisBuild());
        return;
    }
    if (enabled())
        start();
    else
        setStatus(MemoraSyncStatus::off());
}

void MemoraSync::start()
{
    if (!s_.inThisBuild) {
        setStatus(MemoraSyncStatus::notInThisBuild());
        return;
    }
    // Starting again while a session is open only sends and fetches.
    if (session_) {
        resume();
        return;
    }
    if (starting_)
        return;
    const QString chosen = folder();
    if (chosen.isEmpty()) {
        setStatus(MemoraSyncStatus::noFolder());
        return;
    }
    // Holds back a second check while this one is under way. Every way out of checkDone() must
    // clear it, or sync could not start again.
    starting_ = true;
    setStatus(MemoraSyncStatus::syncing());
    auto check = std::make_shared<Check>();
    check->folder = chosen;
    check->transport = s_.transport(chosen);
    QPointer<MemoraSync> self(this);
    // keys() is evaluated here on the main thread, so the worker receives a finished store and
    // never touches s_.keys. The worker may use this because the destructor joins it first.
    worker_->async([this, self, check, keys = keys()] {
        check->identity = check->transport->identity();
        if (check->identity)
            settleKey(*check, *keys);
        QMetaObject::invokeMethod(
            this, [this, check] { checkDone(check); }, Qt::QueuedConnection);
    });
}

// Runs on the worker. A key already held is only compared with the folder's; without one, a new
// key is made only after the folder has shown neither a named key nor any records.
void MemoraSync::settleKey(Check& check, SyncKeyStore& keys)
{
    SyncTransport& place = *check.transport;
    check.key = keys.load();
    if (check.key) {
        // On a mismatch check.key stays filled, so checkDone() has to look at keyMismatch before
        // it trusts the key.
        const auto holds = MemoraSyncDriver::keyIsThePlaces(place, *check.key);
        if (!holds)
            check.keyError = holds.error();
        else
            check.keyMismatch = !*holds;
        return;
    }
    // The first computer of a crew makes the key; any later one must be
    // given it, or it could read nothing the others wrote and they nothing
    // of its. The folder names the key's fingerprint once one was made; a
    // folder whose crew began before it did says so by holding records.
    const auto named = place.crewKeyID();
    // A failed question is not the same as no key named: making a key on a failure could split a
    // crew between two keys.
    if (!named) {
        check.keyError = named.error();
        return;
    }
    if (*named) {
        check.needPhrase = true;
        return;
    }
    const auto there = place.fetchChanges(QByteArray());
    if (!there) {
        check.keyError = there.error();
        return;
    }
    // Even a single unreadable record, with nothing else there, counts as an existing crew.
    if (!there->modified.empty() || !there->missing.empty() || there->unreadable > 0) {
        check.needPhrase = true;
        return;
    }
    const QByteArray made = RecordSeal::newKey();
    // The key is stored before it is tried against the folder, so a computer that cannot keep a
    // key never offers one.
    if (!keys.store(made)) {
        check.noKeyring = true;
        return;
    }
    const auto holds = MemoraSyncDriver::keyIsThePlaces(place, made);
    if (holds && *holds) {
        check.key = made;
        check.madeKey = true;
        return;
    }
    // Another computer named its key first: that one stands, and this one
    // goes before anything was sealed with it.
    keys.forget();
    check.key.reset();
    if (!holds)
        check.keyError = holds.error();
    else
        check.needPhrase = true;
}

// Runs on the main thread. The tests go from the folder to the account to the key, and the first
// that fails decides the status; a session is opened only when all pass.
void MemoraSync::checkDone(std::shared_ptr<Check> check)
{
    // The user may have switched sync off or chosen another folder while the worker was busy; a
    // result for the earlier choice is dropped.
    if (!enabled() || session_ || folder() != check->folder) {
        starting_ = false;
        return;
    }
    if (!check->identity) {
        starting_ = false;
        setStatus(MemoraSyncStatus::unavailable(MemoraSyncDriver::failureWordFor(check->identity.error().code)));
        return;
    }
    // The first identity seen is remembered. If "A" is stored and the folder now answers "B", sync
    // is switched off instead of mixing two histories.
    const QString stored = s_.defaults->string(accountKey).value_or(QString());
    if (!stored.isEmpty() && stored != *check->identity) {
        starting_ = false;
        accountChanged();
        return;
    }
    // Recorded before the key is judged, so a folder still waiting for its key phrase already
    // counts as the known account.
    s_.defaults->set(accountKey, *check->identity);
    if (check->keyError) {
        starting_ = false;
        setStatus(MemoraSyncStatus::unavailable(MemoraSyncDriver::failureWordFor(check->keyError->code)));
        return;
    }
    if (check->noKeyring) {
        starting_ = false;
        setStatus(MemoraSyncStatus::unavailable(noKeyringWords));
        return;
    }
    if (check->keyMismatch) {
        starting_ = false;
        keyMismatch();
        return;
    }
    if (check->needPhrase || !check->key) {
        starting_ = false;
        setStatus(MemoraSyncStatus::needKey(false));
        return;
    }
    if (check->madeKey)
        journal(prefix + QStringLiteral("a new sync key was made in ") + keys()->where()
                + QStringLiteral(" \u2014 copy its key phrase from Settings to your other computers"));

    auto session = std::make_shared<Session>();
    session->number = ++sessionNumber_;
    session->transport = std::move(check->transport);
    MemoraSyncDriver::Setup setup;
    setup.ledger = s_.ledger;
    setup.transport = session->transport.get();
    setup.key = *check->key;
    setup.installID = s_.installID;
    setup.identity = *check->identity;
    setup.savedState = KeptFile::read(stateFilePath(), {prefix + QStringLiteral("sync state"), QStringLiteral("sync state")},
                                      KeptFile::largestFile, [this](const QString& line) { journal(line); })
                           .bytes;
    // Callbacks carry the number, not the session: a shared pointer held by the driver's own
    // callbacks would keep the session alive for good. A late status from session 1 is dropped
    // once session 2 is open, because 1 no longer matches.
    const quint64 number = session->number;
    const auto onMain = [this, number](std::function<void()> body) {
        QMetaObject::invokeMethod(
            this,
            [this, number, body] {
                if (session_ && session_->number == number)
                    body();
            },
            Qt::QueuedConnection);
    };
    setup.owner.setStatus = [this, onMain](const MemoraSyncStatus& st) { onMain([this, st] { setStatus(st); }); };
    setup.owner.addReceived = [this, onMain](qint64 n) {
        onMain([this, n] {
            received_ += n;
            emit receivedChanged();
        });
    };
    setup.owner.accountChanged = [this, onMain] { onMain([this] { accountChanged(); }); };
    setup.owner.keyMismatch = [this, onMain] { onMain([this] { keyMismatch(); }); };
    setup.owner.saveState = [this](const QByteArray& bytes) { saveState(bytes); };
    setup.journal = s_.journal;
    setup.now = s_.now;
    session->driver = std::make_unique<MemoraSyncDriver>(std::move(setup));
    session_ = session;
    // Queued before the event loop runs again, so work from a later poll or click lands behind the
    // driver's start.
    worker_->async([session] { session->driver->start(); });
    poll_.start();
    starting_ = false;
}

// Reached from checkDone() with no session yet, or from a running driver, whose session is then
// closed. The enabled switch stays on, so sync can start once the right phrase is entered.
void MemoraSync::keyMismatch()
{
    if (session_) {
        poll_.stop();
        session_->driver->stop();
        session_.reset();
    }
    // Said once, not at every activation that finds it still so.
    if (status_ == MemoraSyncStatus::needKey(true))
        return;
    journal(prefix + QStringLiteral("the sync folder's crew seals with another key than this computer's \u2014 enter the "
                                    "key phrase another computer shows"));
    setStatus(MemoraSyncStatus::needKey(true));
}

// The task keeps its own reference, so the session lives until its last queued task is done, even
// if session_ is dropped meanwhile.
void MemoraSync::onWorker(std::function<void(Session&)> work)
{
    if (!session_)
        return;
    worker_->async([session = session_, work] { work(*session); });
}

// With a session this queues one round: gather the outbox, send it, then fetch. Without one it
// tries a full start, which is how a folder that was unavailable gets another chance.
void MemoraSync::resume()
{
    if (session_) {
        onWorker([](Session& s) {
            s.driver->queueOutbox();
            s.driver->sendPending();
            s.driver->fetchNow();
        });
        return;
    }
    if (enabled() && s_.inThisBuild && !starting_)
        start();
}

// A check under way is not cancelled here; checkDone() drops its result when it finds sync
// switched off.
void MemoraSync::stop()
{
    poll_.stop();
    if (session_) {
        session_->driver->stop();
        journal(prefix + QStringLiteral("stopped"));
    }
    session_.reset();
    setStatus(MemoraSyncStatus::off());
}

void MemoraSync::setEnabled(bool on)
{
    if (managed())
        return;
    // Stored before start() or stop() runs, because checkDone() reads the switch again when the
    // check returns.
    s_.defaults->set(enabledKey, on);
    journal(prefix + QStringLiteral("switched ") + (on ? QStringLiteral("ON") : QStringLiteral("OFF")));
    if (on)
        start();
    else
        stop();
}

// What a click does follows from the status: a missing folder or key phrase is asked for by
// signal, an open session sends at once, and anything else that is enabled goes through resume().
void MemoraSync::syncNow()
{
    if (status_.kind == MemoraSyncStatus::Kind::off || status_.kind == MemoraSyncStatus::Kind::notInThisBuild)
        return;
    if (status_.kind == MemoraSyncStatus::Kind::noFolder) {
        emit folderWanted();
        return;
    }
    if (status_.wantsKeyPhrase()) {
        emit keyWanted();
        return;
    }
    if (!enabled())
        return;
    if (session_) {
        journal(prefix + QStringLiteral("sync now (clicked)"));
        setStatus(MemoraSyncStatus::syncing());
        onWorker([](Session& s) {
            s.driver->queueOutbox();
            s.driver->sendNow();
        });
        return;
    }
    resume();
}

// Removing the stored account lets the next start accept whatever identity the folder then has.
// Raising the generation gives that start a fresh state file, so positions from the old folder are
// not applied to the new one.
void MemoraSync::accountChanged()
{
    s_.defaults->set(enabledKey, false);
    stop();
    s_.defaults->remove(accountKey);
    s_.defaults->set(generationKey, s_.defaults->integer(generationKey).value_or(0) + 1);
    journal(prefix + QStringLiteral("the sync folder changed \u2014 sync switched OFF until you turn it on again"));
}

void MemoraSync::chooseFolder(const QString& path)
{
    if (path.isEmpty() || path == folder())
        return;
    s_.defaults->set(folderKey, path);
    journal(prefix + QStringLiteral("sync folder chosen \u00b7 ") + path);
    if (session_) {
        // The account check of the new folder decides whether it is the
        // same zone or another.
        poll_.stop();
        session_->driver->stop();
        session_.reset();
        start();
    } else if (enabled()) {
        start();
    }
}

QString MemoraSync::keyPhrase()
{
    const auto key = keys()->load();
    return key ? RecordSeal::keyPhrase(*key) : QString();
}

std::expected<void, QString> MemoraSync::useKeyPhrase(const QString& phrase)
{
    const auto key = RecordSeal::keyFromPhrase(phrase);
    if (!key)
        return std::unexpected(QStringLiteral("That key phrase is not whole, or has a typo."));
    // Entering the key already held changes nothing: the session runs on and the folder is not
    // read again.
    if (keys()->load() == key)
        return {};
    if (!keys()->store(*key))
        return std::unexpected(QStringLiteral("This computer has no keyring to keep the key phrase in. Sync needs a "
                                              "desktop keyring (GNOME Keyring or KWallet)."));
    // What was read under the old key is read again under this one: a fresh
    // state file, its token from the start.
    s_.defaults->set(generationKey, s_.defaults->integer(generationKey).value_or(0) + 1);
    journal(prefix + QStringLiteral("key phrase entered \u2014 the sync folder is read again from the start"));
    // Noted before the session is dropped, since session_ can no longer tell afterwards.
    const bool wasRunning = session_ != nullptr;
    if (session_) {
        poll_.stop();
        session_->driver->stop();
        session_.reset();
    }
    if (wasRunning || enabled()) {
        setStatus(MemoraSyncStatus::off());
        start();
    }
    return {};
}

// Generation 0 gives memora-sync-state.json and generation 2 gives memora-sync-state-2.json.
// Raising the number leaves the earlier file in place but no longer read.
QString MemoraSync::stateFilePath() const
{
    const qint64 generation = s_.defaults->integer(generationKey).value_or(0);
    return s_.supportFolder
           + (generation == 0 ? QStringLiteral("/memora-sync-state.json")
                              : QStringLiteral("/memora-sync-state-%1.json").arg(generation));
}

// Mode 0600 lets only the owner read or write the file. A failed write is journaled and sync goes
// on.
void MemoraSync::saveState(const QByteArray& state) const
{
    const auto written = KeptFile::write(stateFilePath(), state, 0600);
    if (!written)
        journal(prefix + QStringLiteral("sync state not saved (") + written.error().message
                + QStringLiteral(") \u2014 it will catch up next launch"));
}

// Call on the main thread. One round is not enough, because each side queues work for the other:
// the first runs the check and delivers checkDone(), the second runs the driver's start and
// delivers its status. The fixed count keeps steady traffic from holding the caller forever.
void MemoraSync::settle()
{
    for (int i = 0; i < 20; ++i) {
        worker_->drain();
        QCoreApplication::sendPostedEvents(this);
        QCoreApplication::processEvents();
    }
}

} // namespace tolvane::app
