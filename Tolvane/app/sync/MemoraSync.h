#pragma once

#include "foundation/ManagedSettings.h"
#include "sync/MemoraSyncStatus.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <expected>
#include <functional>
#include <memory>

namespace tolvane {
class FileLedger;
class SerialQueue;
class SyncKeyStore;
class SyncTransport;
class UserDefaults;
} // namespace tolvane

namespace tolvane::app {

// The switch, schedule and status of the card history's sync between a
// crew's computers: once at launch, on every return of the application to
// the foreground, every 60 seconds while sync runs, when the switch is
// flipped and when the status line is clicked. It checks the sync folder
// (its identity stands for the account) and the crew's key before sync may
// start, starts and stops the driver, names the state file of the current
// generation and publishes the status Settings shows.
//
// Lives on the main thread. The driver and the transport work on one worker
// thread of their own and report back through queued calls.
class MemoraSync : public QObject {
    Q_OBJECT
public:
    struct Services {
        UserDefaults* defaults = nullptr;
        FileLedger* ledger = nullptr;
        // The support folder: the state files live there.
        QString supportFolder;
        // This install as records name it.
        QString installID;
        // The transport of a chosen folder; the folder transport when none.
        std::function<std::unique_ptr<SyncTransport>(const QString& folder)> transport;
        // The crew's key; the desktop keyring (or a private file when none
        // answers) when none.
        std::shared_ptr<SyncKeyStore> keys;
        std::function<void(const QString&)> journal;
        std::function<QDateTime()> now;
        // A build without a transport says so and never syncs.
        bool inThisBuild = true;
        // What the machine's administrator forces: a forced switch stands
        // where the administrator put it, whatever the user does.
        ManagedSettings managed;
    };

    explicit MemoraSync(Services services, QObject* parent = nullptr);
    ~MemoraSync() override;

    MemoraSyncStatus status() const { return status_; }
    qint64 receivedThisLaunch() const { return received_; }
    bool running() const { return session_ != nullptr; }
    bool inThisBuild() const { return s_.inThisBuild; }
    // The switch: the administrator's when forced, else the user's.
    bool enabled() const;
    // The administrator forces the switch; the user cannot change it.
    bool managed() const { return s_.managed.isForced(enabledKey); }
    // The chosen folder; empty when none was chosen.
    QString folder() const;

    void launch();
    void setEnabled(bool on);
    // The click on the status line.
    void syncNow();
    // The regular nudge: activation and the poll.
    void resume();
    void start();
    void stop();
    // The sync folder is not the one sync last ran with.
    void accountChanged();
    // Settings' folder chooser.
    void chooseFolder(const QString& path);
    // The phrase of this machine's key, to copy to the crew's other
    // computers; empty while there is no key.
    QString keyPhrase();
    // Takes the phrase another computer shows; the answer to show when it
    // cannot be taken (not a whole phrase, or no keyring to keep it in). A
    // different key makes everything in the folder read again.
    std::expected<void, QString> useKeyPhrase(const QString& phrase);

    QString stateFilePath() const;
    void saveState(const QByteArray& state) const;

    // Tests: waits until the worker is idle and its reports have landed.
    void settle();

    static constexpr int pollSeconds = 60;

    static inline const QString enabledKey = QStringLiteral("memoraSyncEnabled");
    static inline const QString accountKey = QStringLiteral("memoraSync.accountRecord");
    static inline const QString generationKey = QStringLiteral("memoraSync.stateGeneration");
    static inline const QString folderKey = QStringLiteral("memoraSync.folder");

signals:
    void statusChanged();
    void receivedChanged();
    // "Choose a sync folder ›" was clicked: Settings opens its chooser.
    void folderWanted();
    // A status that asks for the key phrase was clicked: Settings asks.
    void keyWanted();

private:
    struct Session;
    struct Check;
    void setStatus(const MemoraSyncStatus& s);
    void checkDone(std::shared_ptr<Check> check);
    // On the worker: the key this computer syncs with, made only when the
    // folder names none and holds nothing yet.
    static void settleKey(Check& check, SyncKeyStore& keys);
    // The folder's crew seals with another key than this computer's.
    void keyMismatch();
    // Runs work on the worker with the current session's driver.
    void onWorker(std::function<void(Session&)> work);
    void journal(const QString& line) const;
    std::shared_ptr<SyncKeyStore> keys();

    Services s_;
    std::unique_ptr<SerialQueue> worker_;
    std::shared_ptr<Session> session_;
    QTimer poll_;
    MemoraSyncStatus status_ = MemoraSyncStatus::off();
    qint64 received_ = 0;
    bool starting_ = false;
    bool launched_ = false;
    quint64 sessionNumber_ = 0;
};

} // namespace tolvane::app
