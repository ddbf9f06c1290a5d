#pragma once
#include "app/base/AppCommand.h"
#include "app/shell/DeckSizer.h"
#include "app/deck/DeckSpine.h"
#include "app/well/RunMarks.h"
#include "foundation/SourceCard.h"
#include "ui/TurnFold.h"
#include "ui/WellView.h"

#include <QList>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

namespace tolvane {
class RenamerModel;
class UserDefaults;
}

namespace tolvane::app {
class Clock;
class DeckPreviews;
class KnobController;
class DeckRoot;
class PoolBackground;
class QtMainQueue;
class GoKnob;
class GlassNoticeLine;
class RootView;
class Scheduler;
} // namespace tolvane::app

namespace tolvane::look {
class SpineButton;
}

namespace tolvane::app::deck {
struct DeckSnapshot;
}

namespace tolvane::ui::instruments {
class DeckHeader;
class EnginePillsView;
class ProgressSeam;
} // namespace tolvane::ui::instruments

namespace tolvane::ui {

class DestinationMonitor;
class GoKnobFace;
class LaneList;
class LaneView;
class WellView;
namespace renamer {
class RenamerView;
}

// What the deck's places hand on when a person seats, clears or switches
// something. The host (the application) fills them in with the intake and
// run models; an empty one does nothing.
struct DeckIntents {
    // Folders and files taken as the source, in the order given.
    std::function<void(const QStringList& paths)> loadSource;
    // A folder seated as the destination of a copy slot (1-based).
    std::function<void(int slot, const QString& folder)> seatDestination;
    std::function<void(int slot)> clearLane;
    std::function<void(int slot)> ejectLane;
    // The lane's drive is being ejected (the lane says so until the answer).
    std::function<bool(int slot)> laneEjecting;
    std::function<void(int slot)> retestLane;
    std::function<void(int slot)> stopLaneTest;
    // A remembered drive picked in an empty lane (1-based), forgotten, or all forgotten.
    std::function<void(int slot, const QString& path)> pickRecent;
    std::function<void(const QString& path)> forgetRecent;
    std::function<void()> clearRecents;
    std::function<void()> clearPreset;
    std::function<void(const QString& kind)> pickCardKind;
    std::function<void(const QString& word)> pickRoleWord;
    std::function<void()> toggleUnwrap;
    std::function<void()> toggleScanwise;
    // The ring's hold: the deck into its floating-arc size, and whether it is there.
    std::function<void()> openArc;
    std::function<bool()> arcShown;
};

// The deck's places over the root models. The header holds the knob and
// the notice line; the full deck body holds the instrument row (the card
// column with the source well, the lane column with the three lanes), the
// spine row of keys and the two panels (naming and papers); the mini deck
// holds only EJECT and STOP / CLEAR. They draw what the models hold and pass
// every press on as a command or an intent; nothing here changes a model.
class MainDeck : public QObject {
    Q_OBJECT
public:
    struct Hands {
        const app::Clock& clock;
        app::Scheduler& scheduler;
        UserDefaults& defaults;
        // The naming panel and the card-type and role keys read and show it.
        RenamerModel* renamer = nullptr;
    };
    MainDeck(app::DeckRoot& root, Hands hands, QObject* parent = nullptr);
    // On the machine's own clock, timers and settings.
    explicit MainDeck(app::DeckRoot& root, QObject* parent = nullptr);
    ~MainDeck() override;

    QWidget* header() const { return header_; }
    // The full deck body.
    QWidget* lower() const { return lower_; }
    // The mini deck's band.
    QWidget* mini() const { return mini_; }
    void setIntents(DeckIntents intents) { intents_ = std::move(intents); }
    // What the deck's words read beyond the root's own fields (the card's
    // profile and history check, the review of the seated drives): the host
    // fills them into every snapshot the places draw from.
    void setSnapshotFill(std::function<void(app::deck::DeckSnapshot&)> fill) { fill_ = std::move(fill); }
    // Where the deck's words read the deck from: the window's feed, which
    // also knows the speed note on show and what the card road adds. Until
    // one is given, the models alone.
    void setSnapshotSource(std::function<app::deck::DeckSnapshot()> source) { snapshotSource_ = std::move(source); }

    // Draw again after the deck's plain fields changed.
    void refresh();
    // The same for a change that may come in a burst: a refresh reads every
    // file of the card, so a burst is drawn at most twice per turn.
    void refreshFolded() { refreshFold_.ask(); }
    // Refreshes run so far (drawing is measured in refreshes, not time), and
    // how many of them the clock's look-again made rather than a change.
    qint64 refreshCount() const { return refreshCount_; }
    qint64 polledRefreshCount() const { return polledRefreshCount_; }

    // The deck's own intents, as its places call them (also the keyboard's).
    void chooseSource();
    void chooseDestination(int slot);
    void dropSources(const QList<QUrl>& urls);
    void dropDestination(int slot, const QUrl& url);
    void stopOrClearPressed();
    void stopOrClearHeld();

    // The places, for tests and pictures.
    WellView* well() const;
    LaneView* lane(int slot) const;
    LaneList* laneList() const;
    // The report panel of the full deck.
    class ReportPanelView* reportPanel() const { return reportKeys_; }
    // The folder bank's tag: the project and naming date while "folderTagged" is on.
    std::optional<QString> folderMapTag() const;
    // The names the clip list shows before a run: the plan of the card.
    const app::DeckPreviews& previews() const { return *previews_; }
    DestinationMonitor* monitor() const;
    renamer::RenamerView* renamerView() const { return renamerView_; }
    look::SpineButton* key(const QString& name) const;
    app::SpineFaces faces() const { return app::spineFaces(spineInputs()); }

    // Deck geometry in points.
    static constexpr int columnWidth = 604;
    static constexpr int rowHeight = 292;
    static constexpr int laneHeight = 142;
    static constexpr QSize knobSize{229, 229};
    // The header pane: drawn by the window's feed from the live deck.
    instruments::DeckHeader* headerPane() const { return headerPane_; }
    // The engine pills laid over the header, fed with it.
    instruments::EnginePillsView* enginePills() const { return enginePills_; }
    GoKnobFace* knobFace() const { return knobFace_; }
    app::KnobController* knob() const { return knob_; }

signals:
    void command(tolvane::app::AppCommand command);
    // CLEAR ALL asked for by the STOP / CLEAR key (second press or hold).
    void clearAllRequested();

private:
    QWidget* buildBody();
    QWidget* buildMini();
    QWidget* buildSpine(bool mini);
    QWidget* buildPanels();
    void pickCardKind(look::SpineButton* key);
    void pickRoleWord(look::SpineButton* key);
    app::SpineInputs spineInputs() const;
    // Each drawn from the one snapshot of a refresh.
    void refreshWell(const app::deck::DeckSnapshot& s);
    void refreshLanes(const app::deck::DeckSnapshot& s);
    void refreshMonitor();
    void refreshSpine(const app::deck::DeckSnapshot& s);
    void refreshHeader(const app::deck::DeckSnapshot& s);
    app::deck::DeckSnapshot snapshot() const;
    void askWholeDrive();
    bool refuseDuringRun();

    app::DeckRoot& root_;
    std::unique_ptr<app::Clock> ownClock_;
    std::unique_ptr<app::Scheduler> ownScheduler_;
    const app::Clock& clock_;
    app::Scheduler& scheduler_;
    UserDefaults& defaults_;
    RenamerModel* renamer_ = nullptr;
    std::unique_ptr<RenamerModel> ownRenamer_;
    instruments::DeckHeader* headerPane_ = nullptr;
    instruments::ProgressSeam* seam_ = nullptr;
    instruments::EnginePillsView* enginePills_ = nullptr;
    class ReportPanelView* reportKeys_ = nullptr;
    std::function<app::deck::DeckSnapshot()> snapshotSource_;
    GoKnobFace* knobFace_ = nullptr;
    app::KnobController* knob_ = nullptr;
    DeckIntents intents_;
    std::function<void(app::deck::DeckSnapshot&)> fill_;
    app::StopClearKey stopClear_;
    QPointer<QWidget> asking_;
    QWidget* header_ = nullptr;
    QWidget* lower_ = nullptr;
    QWidget* mini_ = nullptr;
    QPointer<WellView> well_;
    std::array<QPointer<LaneView>, 3> lanes_{};
    QPointer<LaneList> laneList_;
    QPointer<DestinationMonitor> monitor_;
    renamer::RenamerView* renamerView_ = nullptr;
    std::optional<MediaClip> hoverClip_;
    qint64 monitorThumbKey_ = 0;
    // The STOP / CLEAR keys (full and mini) with what they showed when drawn.
    std::vector<look::SpineButton*> stopKeys_;
    bool stopDrawn_ = false;
    bool proveDrawn_ = false;
    // The intake models write the deck's plain fields without telling
    // anyone; the deck looks again a few times a second.
    QTimer poll_;
    TurnFold refreshFold_{this, [this] { refresh(); }};
    qint64 refreshCount_ = 0;
    qint64 polledRefreshCount_ = 0;
    std::shared_ptr<const SourceCard> shownCard_;
    unsigned long long shownCardVersion_ = ~0ULL; // the deck's card count when last looked at
    // The run's marks, moved on by the files that landed since the last look.
    app::well::RunMarks runMarks_{app::well::RunMarks::ClipRule::everyClipAtPath};
    // The names the run's plan saves each clip under, read once per plan.
    QHash<QUuid, QString> plannedNames_;
    unsigned long long plannedNamesOf_ = ~0ULL;
    // The walk of the seated card for the names its clips will be delivered
    // under, started again whenever its identity changes.
    std::unique_ptr<app::QtMainQueue> previewQueue_;
    std::unique_ptr<app::PoolBackground> previewWork_;
    std::unique_ptr<app::DeckPreviews> previews_;
    QString previewKey_;
    std::shared_ptr<void> renamerWatch_;
};

} // namespace tolvane::ui
