#pragma once
#include "app/base/AppCommand.h"
#include "app/sync/MemoraNotes.h"
#include "app/shell/QuitGuard.h"
#include "app/intake/CardHistoryCheck.h"
#include "app/intake/CardIntake.h"
#include "app/intake/DriveIntake.h"
#include "app/intake/MemoraLearner.h"
#include "app/deck/DeckSnapshot.h"
#include "devices/SmartReading.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tolvane {
class CardWatcher;
class RenamerModel;
class CopyEngine;
class FileLedger;
class RenamerModel;
class SyncKeyStore;
class SyncTransport;
class UserDefaults;
} // namespace tolvane

namespace tolvane::app {
class CardEject;
class ClipCheck;
class Clock;
class DeckRoot;
class DeckWiring;
class DrivePresence;
class IntakeWiring;
class MemoraSync;
class Notifier;
class RewrapStaging;
class RunHistory;
class Scheduler;
class SleepInhibitor;
class UrlOpener;
class VolumeFacts;
} // namespace tolvane::app

namespace tolvane::app::renamer {
class FolderBank;
}

namespace tolvane::ui {

class ClipfolioWindow;
class DeckWindow;
class MainDeck;

// The whole application as a person meets it, and its one composition: the
// deck window with its menus, the deck's models over the copy engine, card
// and drive intake seated from the window's wells, lanes and choosers and
// from the machine's mounts, the owed papers filed when their drives come
// back, the copy activity, the first-run intro, the card-history check at
// launch and the quit guard. The program builds one; a test builds the same
// one and swaps only the hardware, the clock and the outside services
// through Options.
class DeckApplication : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Settings; the user's own store when none.
        UserDefaults* defaults = nullptr;
        // Where the support folder lives (~/.local/share); the desktop's when empty.
        QString dataRoot;
        // Where owed-paper records are kept; the support folder's own when empty.
        QString owedFolder;
        // Launched unattended: no alerts wait for an answer.
        bool unattended = false;
        // Launched by a harness (an argument beginning with "--"): the
        // verdict text is withheld.
        bool harnessRun = false;
        // How long KDE Connect may take over one text before it is stopped.
        std::chrono::milliseconds textTimeout = std::chrono::seconds(30);
        // The card-history check at launch (off the main thread).
        bool launchChecks = true;

        // ---- what stands in for the machine; the system's own when empty ----
        // Time: both or neither.
        app::Clock* clock = nullptr;
        app::Scheduler* scheduler = nullptr;
        app::VolumeFacts* volumes = nullptr;
        app::CardEject* eject = nullptr;
        app::Notifier* notifier = nullptr;
        app::SleepInhibitor* inhibitor = nullptr;
        // Opens a report or a link with the desktop's own program.
        app::UrlOpener* opener = nullptr;
        const app::DrivePresence* drivePresence = nullptr;
        // The card history: its store, and the run road's records in it.
        FileLedger* ledger = nullptr;
        app::RunHistory* runHistory = nullptr;
        std::shared_ptr<CopyEngine> engine;
        std::optional<app::CardIntake::Probes> cardProbes;
        std::optional<app::DriveIntake::Probes> driveProbes;
        // The seat-time write test of a drive.
        std::optional<app::DriveIntake::Limits> driveLimits;
        std::optional<app::CardHistoryCheck::Services> historyCheck;
        std::optional<app::MemoraLearner::Services> learner;
        // The card's unknown-format check (files, card root); the machine's
        // own (ffprobe) when empty.
        std::function<std::optional<app::UnknownFormatFinding>(const QStringList&, const std::optional<QString>&)>
            unknownFormats;
        // A volume's health reading (smartctl).
        std::function<SmartReading(const QString& volume)> healthReading;
        // The machine's mount table (the card watcher).
        std::function<std::unique_ptr<CardWatcher>()> cardWatcher;
        // The alert of a quit during a copy; true is "Quit Anyway".
        std::function<bool()> askQuitDuringCopy;
        // The alert of a quit while clip checks run; true is "Stop and Quit".
        std::function<bool(const app::ClipCheckQuestion& question)> askQuitDuringClipChecks;
        // The clip check of delivered copies (the FFmpeg programs and
        // libraries); none for this machine's own.
        app::ClipCheck* clipCheck = nullptr;
        // The rewrap of a card's takes (the FFmpeg programs, their
        // process-wide stop); none for this machine's own.
        app::RewrapStaging* rewrap = nullptr;
        // Ends the program once the quit guard lets it.
        std::function<void()> terminate;
        // Card-history sync between the crew's computers: the transport of
        // a chosen folder and where the crew's key is kept; the folder
        // transport and the desktop keyring when none.
        std::function<std::unique_ptr<SyncTransport>(const QString& folder)> syncTransport;
        std::shared_ptr<SyncKeyStore> syncKeys;
        // The administrator's forced settings; the system-wide file when empty.
        QString managedSettingsFile;
        // File ▸ Save Droplet…: where to save (a file dialog when empty); none
        // when the person cancels.
        std::function<std::optional<QString>()> chooseDropletPlace;
        // The program a droplet's launcher starts; this one when empty.
        QString dropletProgram;
    };
    explicit DeckApplication(Options options, QObject* parent = nullptr);
    ~DeckApplication() override;

    // Shows the deck and starts the launch work.
    void start();
    // Asks the quit guard; quits at once when nothing holds it.
    app::QuitGuard::Answer requestQuit();
    // The process is ending: no clip-check child outlives it and the
    // journal is on disk (run when the application is about to quit).
    void willTerminate();
    // After the event loop ended: the launch work joined, the papers of the
    // last run and the owed papers finished, the records and the journal
    // drained.
    void finish();

    DeckWindow& window();
    MainDeck& panels();
    app::DeckRoot& root();
    app::IntakeWiring& intake();
    // The words folders are made of, and the model that names folders.
    app::renamer::FolderBank& folderBank();
    RenamerModel& folderNaming();
    // For each folder the folder bank asks for, whether it stands in the
    // card's folder on every seated drive.
    const std::map<QString, bool>& mapRoomStatus() const;
    // The card-history sync: its switch, folder, key and status.
    app::MemoraSync& sync();
    // The deck's naming and settings (a droplet run operates them).
    RenamerModel& naming();
    UserDefaults& defaults();
    // File ▸ Save Droplet…: the deck's set-up saved as a droplet with a
    // launcher beside it; the glass says where, or why not.
    void saveDroplet();
    // Everything the deck's words read, as of now.
    app::deck::DeckSnapshot snapshot() const;
    // No work of the deck's runs away from its thread.
    bool workersIdle() const;

    // The intents the window hands on, also reachable from here.
    void loadSource(const QStringList& paths);
    void seatDestination(int slot, const QString& folder);
    void perform(app::AppCommand command);
    // The STOP / CLEAR key pressed twice or held: CLEAR ALL.
    void clearKeyHeld();
    // Window ▸ Clipfolio…: the window, shown or brought forward, with the
    // well's first selected clip read into it.
    void openClipfolio();
    // Files handed to the application (dropped on its launcher, opened with
    // it from the file manager): Clipfolio shows the first regular file among
    // them. False when none is one.
    bool openFiles(const QStringList& paths);
    // None until first opened.
    ClipfolioWindow* clipfolio() const;
    // The whole-drive alert's two answers.
    void wholeDriveAnyway();
    void wholeDriveCancel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Parts;
    // The constructor's steps, in order.
    void startMachine();
    void buildModels();
    void buildPanels();
    void feedSpeedsAndHistory();
    void hostPanels();
    void followDeck();
    void showIntroAndGuardQuit();
    // The one Clipfolio window, made on first use, shown and brought forward.
    void showClipfolio();
    void measureDeck();
    void deckChanged();
    void readDeckChange();
    void drawDeckChange();
    void followFormatCheck();
    // The sheet's send action: the format sample packed and checked away from
    // the deck, then the mail draft (or the archive shown when no mail
    // program takes it).
    void sendFormatSample(const app::UnknownFormatFinding& finding);
    void formatSampleDone(const UnknownFormatSentry::SampleOutcome& outcome);
    void watchIntake();
    void feedReadGlyph();
    void clearPresetThen(const std::function<void()>& clear);
    void fillSnapshot(app::deck::DeckSnapshot& s) const;
    std::unique_ptr<Parts> p_;
};

} // namespace tolvane::ui
