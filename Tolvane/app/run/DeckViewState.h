#pragma once
#include "app/base/Observed.h"
#include "foundation/SourceCard.h"

#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace tolvane {
class UserDefaults;
}

namespace tolvane::app {

// The cancel token of one background walk of the deck (a scan, the card
// history check, a deep check of a drive). The walk reads it from its own
// thread; the deck sets it. A new walk gets a new flag, so cancelling an old
// walk never touches a new one. Each value has its own lock.
class ScanFlag {
public:
    explicit ScanFlag(std::optional<QUuid> driveID = std::nullopt)
        : driveID_(driveID)
    {
    }
    // The keep-going test handed to a walk with its flag.
    bool shouldContinue() const { return !cancelled(); }
    bool cancelled() const
    {
        std::lock_guard guard(cancelLock_);
        return cancelled_;
    }
    bool byHand() const
    {
        std::lock_guard guard(handLock_);
        return byHand_;
    }
    void cancel()
    {
        std::lock_guard guard(cancelLock_);
        cancelled_ = true;
    }
    // Cancelled by the operator: the walk says so instead of a failure.
    void cancelByHand()
    {
        {
            std::lock_guard guard(handLock_);
            byHand_ = true;
        }
        cancel();
    }
    // The destination drive the walk concerns; none for the card's walks.
    const std::optional<QUuid>& driveID() const { return driveID_; }

private:
    mutable std::mutex cancelLock_;
    mutable std::mutex handLock_;
    bool cancelled_ = false;
    bool byHand_ = false;
    std::optional<QUuid> driveID_;
};

// The deck's standing switches in the settings store, each read afresh so a
// change made elsewhere (Settings, the menus) is seen at once.
class DeckSwitches {
public:
    explicit DeckSwitches(UserDefaults& settings) : settings_(settings) {}
    bool doubleCheckSource() const { return flag("doubleCheckSource"); }
    bool autoLoadCards() const { return flag("autoLoadCards"); }
    bool scanwise() const { return flag("scanwise"); }
    bool soundOn() const { return flag("soundOn"); }
    bool reportingOn() const { return flag("reportingOn"); }
    bool hasSeenWelcome() const { return flag("hasSeenWelcome"); }
    bool crashAskAnswered() const { return flag("crashAskAnswered"); }
    void set(const char* key, bool on);

private:
    bool flag(const char* key) const;
    UserDefaults& settings_;
};

// The deck's own readouts and switches beside the run road's state in
// RootView: what the card-side readouts, the source well, the whole-drive
// alert, the deep check of the drives and the start-up read and write. Deck
// thread only, except the ScanFlags, which walks read from their threads.
struct DeckViewState {
    // ---- source ------------------------------------------------------------
    Observed<bool> scanning{false};
    Observed<qint64> scanCount{0};
    std::shared_ptr<ScanFlag> scanFlag = std::make_shared<ScanFlag>();
    // A scanned source held back while the whole-drive alert asks.
    std::optional<SourceCard> pendingCard;
    std::optional<QString> driveWarningURL;
    qint64 driveWarningCount = 0;
    Observed<bool> showDriveWarning{false};
    // "Copy + Verify Anyway" pressed while the old scan still unwinds: the
    // rescan of this folder starts as soon as that scan has let go.
    std::optional<QString> wholeDriveRescanOwed;

    // ---- card presets for the next card -------------------------------------
    std::optional<QString> presetKind;
    QString presetWord;

    // ---- card-side readouts ----------------------------------------------------
    std::optional<QString> speedNote;
    std::optional<QString> cardIdentity;
    std::optional<QString> cardHistoryLine;
    std::map<QString, QString> topsSteppedAside;
    QString cardHistoryKey = QStringLiteral("COPIED");
    bool cardHistoryAlarm = false;
    std::optional<double> insertReadMBs;
    std::map<QString, QString> insertFingerprints;
    bool insertReadBenching = false;
    std::shared_ptr<ScanFlag> historyCheck = std::make_shared<ScanFlag>();

    // ---- deep check of the drives ----------------------------------------------
    std::shared_ptr<ScanFlag> deepCheckFlag = std::make_shared<ScanFlag>();
    std::optional<double> destDeepProgress;
    bool destReviewing = false;
    std::optional<qint64> destSampleCount;

    // ---- start-up ------------------------------------------------------------------
    // The deck has just come on screen: changes do not animate yet.
    Observed<bool> launching{true};
};

} // namespace tolvane::app
