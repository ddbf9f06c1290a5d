#pragma once
#include "app/base/Ports.h"
#include "app/run/DeckViewState.h"
#include "app/base/Observed.h"
#include "app/base/RunPorts.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <set>

// The deck's model of the patrol: a re-check, one drive at a time, of the
// files earlier runs delivered to a seated drive, against the sizes and
// xxHash64 their papers recorded. The drive is read by a worker; what it
// found comes back to the deck's thread.
namespace tolvane::app {

class PatrolController {
public:
    // Where one drive's patrol stands, by drive key (its volume UUID).
    struct Standing {
        qint64 checked = 0; // files re-read by the last patrol
        qint64 known = 0;   // files its papers name
        qint64 changed = 0; // files changed, missing or unreadable
        std::optional<QDateTime> lastAt;
        bool operator==(const Standing&) const = default;
    };
    // The running patrol's progress.
    struct Progress {
        qint64 checks = 0;
        qint64 bytesRead = 0;
        bool operator==(const Progress&) const = default;
    };
    // Budgets of one patrol: how long it may read and how many bytes.
    struct Limits {
        double seconds = 600;
        qint64 maxBytes = qint64(200) * 1000 * 1000 * 1000;
        int maxDepth = 5;
        int maxDeliveries = 40;
    };

    PatrolController(Clock& clock, MainQueue& main, Background& background);
    PatrolController(Clock& clock, MainQueue& main, Background& background, Limits limits);
    ~PatrolController();
    PatrolController(const PatrolController&) = delete;
    PatrolController& operator=(const PatrolController&) = delete;

    Observed<std::map<QString, Standing>> standing;
    Observed<std::map<QString, QStringList>> problems; // "<path> · changed", by drive key
    Observed<std::optional<QString>> running;
    Observed<std::shared_ptr<ScanFlag>> token;
    Observed<std::set<QString>> done;
    Observed<std::set<QString>> shown;
    Observed<std::optional<Progress>> progress;

    // Starts the patrol of the drive folder under its key; a patrol already
    // running is cancelled first. False (nothing starts) without a key.
    bool start(const QString& key, const QString& root);
    // Stops the running patrol; idle stays idle.
    void cancel();
    // The drive left the deck: it counts as never patrolled and never shown
    // (its standing stays).
    void forgetDrive(const QString& key);

    // The drive's outcome in the deck's words: "PATROLLED · 12 FILES MATCH",
    // "2 OF 12 CHANGED", "PATROLLING · 3 OF 12"; none before a patrol.
    std::optional<QString> word(const QString& key) const;

private:
    void finished(const QString& key, const std::shared_ptr<ScanFlag>& flag, qint64 known, qint64 checked,
                  qint64 changed, const QStringList& lines, const std::map<QString, QDateTime>& checkedAt);

    Clock& clock_;
    MainQueue& main_;
    Background& background_;
    Limits limits_;
    std::map<QString, qint64> knownNow_; // files known to the running patrol
    std::map<QString, std::map<QString, QDateTime>> lastChecked_; // by key, by path
    std::shared_ptr<PatrolController*> alive_;
};

} // namespace tolvane::app
