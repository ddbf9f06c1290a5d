#pragma once
#include "app/base/Signal.h"

#include "app/base/Ports.h"
#include "app/intake/ScanFlag.h"
#include "app/run/GoKnob.h"
#include "app/base/RunPorts.h"
#include "app/seats/DeckSeats.h"
#include "foundation/DestinationDrive.h"
#include "foundation/SourceCard.h"

#include <array>
#include <functional>
#include <optional>

namespace tolvane::app {

// The deck fields the card road reads and writes (RootView's own).
struct CardDeck {
    DeckSeats& seats;
    GoKnob& go;
};

// The road by which a mounted volume becomes the source on the deck: the
// mount decision (a remount of the seated card, or AUTO with a camera
// family), one background scan at a time, the end of the scan (a run on the
// deck, a stale scan, the already-copied check, the whole-drive guard) and the
// refresh that arms the knob. Deck thread only.
class CardIntake {
public:
    struct Probes {
        // The volume's camera family label ("Unknown", "DCIM card", …).
        std::function<QString(const QString& volume)> cameraFamily;
        std::function<SourceCard(const QString& root, const std::function<void(qint64)>& progress,
                                 const std::function<bool()>& keepGoing)>
            scan;
        static Probes system();
    };
    static constexpr qint64 wholeDriveFiles = SourceCard::cardFileLimit;

    CardIntake(CardDeck deck, MainQueue& main, Background& background, GlassNotices& notices, Journal& journal);
    CardIntake(CardDeck deck, MainQueue& main, Background& background, GlassNotices& notices, Journal& journal,
               Probes probes);

    // Hooks into the main view.
    std::function<bool()> autoOn;
    std::function<bool()> stopRequested;        // a STOP of the run is under way
    std::function<void()> settleAfterRun;        // the finished run's knob and done card put away
    std::function<void()> startCardHistoryCheck; // the card on the deck changed or a drive came
    // A scanned card was just stored on the deck, before the deck is
    // refreshed: its kind is known by the time its history is checked.
    Signal<> cardSeated;
    // Runs on the scanning thread with each scanned card before it is sent to
    // the deck: work on the card's files that would otherwise be done on the
    // deck's thread when the card is seated. Set before the first scan.
    std::function<void(const SourceCard&)> scannedOffDeck;
    std::function<void(const QString&)> mountedWhileStopping;
    // The cardID values of the cards copied in this launch.
    std::function<bool(const QString&)> copiedThisLaunch;

    // Run control's STOP, CLEAR of the card and the stop cause the run records.
    std::function<void()> stopRun;
    std::function<void()> clearCard;
    std::function<void(const QString&)> setStopCause;

    void cardMounted(const QString& volume);
    // The watcher's unmount: during a run, losing the card or a drive stops
    // it with its cause and notice; at rest, losing the card clears it.
    void volumeUnmounted(const QString& volume);
    // Whether the unmounted volume `gone` (its links followed) took the card
    // or the drive, told from its path as seated: neither is asked again,
    // since either may be one that hangs.
    static bool liesOnVolume(const SourceCard& card, const QString& gone);
    static bool liesOnVolume(const DestinationDrive& drive, const QString& gone);
    static QString driveRemovedPhrase(const QString& name);
    // accept runs on the deck thread just before the card is seated.
    void beginScan(bool guard, std::function<bool(const SourceCard&)> accept, QString root);
    void refreshDeck();
    // AUTO's accept step: tells when the card was already copied this launch;
    // always seats it.
    bool alreadyCopiedCheck(const SourceCard& card);
    void releasePendingCard();
    // The whole-drive alert's "Copy + Verify Anyway".
    void seatPendingCard();
    // CLEAR during a scan.
    void cancelScan();

    // ---- sources chosen in the panel or dropped on the deck --------------
    // The walk of a source, run away from the deck thread with the scan's own
    // flag and its progress callback.
    using ScanClosure = std::function<SourceCard(const ScanFlagPtr& flag, const std::function<void(qint64)>& progress)>;
    // beginScan with any walk: ignored while a scan runs. root is the folder
    // it walks, when it walks one: a volume that goes away under it ends it.
    void beginScanWith(bool guard, std::function<bool(const SourceCard&)> accept, ScanClosure closure,
                       std::optional<QString> root = std::nullopt);

    static inline const QString sourcePanelTitle = QStringLiteral("Choose a source card, folder, or files");
    static inline const QString duringRunNotice = QStringLiteral("✕ CAN'T ADD DRIVES DURING A RUN");
    // Choose Source asked for: true when the panel may open; false, after
    // the notice, while the knob runs.
    bool sourceChoiceAllowed();
    // The paths chosen in the panel or dropped on the deck, in their order.
    // One folder becomes a fresh source, walked with the whole-drive watch;
    // any other set is added to the files already on the deck. Refused while
    // the knob runs, and when a path holds or lies inside a seated copy
    // folder; an empty list does nothing.
    void loadSource(const QStringList& paths);
    // The path a chosen or dropped item stands for: a symbolic link is
    // replaced by its target, anything else kept as it is.
    static QString resolveSourceItem(const QString& path);
    // The whole-drive alert's "Copy + Verify Anyway" for a folder whose walk
    // was stopped: walks it again without the guard and the watch. False when
    // a scan still runs; the rescan then starts when that scan ends.
    bool rescanUnguarded(const QString& folder);
    // The alert's "Cancel".
    void dismissDriveWarning();

    // A fresh folder's walk reached the whole-drive count: the folder and the
    // count reached, on the deck thread.
    std::function<void(const QString& folder, qint64 count)> wholeDriveWarned;
    // A finished walk of more than the whole-drive count is held in
    // pendingCard until the whole-drive alert is answered.
    std::function<void()> wholeDriveHeld;
    std::optional<QString> driveWarningURL;
    qint64 driveWarningCount = 0;

    static bool cardMatchesVolume(const SourceCard& card, const QString& oldRoot, const QString& volume);

    bool scanning = false;
    qint64 scanCount = 0;
    std::optional<SourceCard> pendingCard;
    bool showDriveWarning = false;

private:
    void scanFinished(SourceCard card, ScanFlagPtr flag, std::function<bool(const SourceCard&)> accept, bool guard,
                      double seconds, std::optional<QString> root, bool rootWentAway);
    void seat(SourceCard card);
    void startOwedRescan();
    std::optional<QString> rescanOwed_;

    CardDeck deck_;
    MainQueue& main_;
    Background& background_;
    GlassNotices& notices_;
    Journal& journal_;
    Probes probes_;
    ScanFlagPtr scanFlag_ = ::tolvane::ScanFlag::make();
    // The folder the running scan walks; none for a drop of loose items.
    std::optional<QString> scanRoot_;
    // The same with its links followed, read as the scan began.
    std::optional<QString> scanRootSeated_;
};

} // namespace tolvane::app
