#pragma once
#include "app/droplet/DropletSession.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tolvane {
class UserDefaults;
}

namespace tolvane::ui {

class DeckApplication;
class DropletWindow;

// What a process started for a droplet runs: its window, the droplet
// session, and the hidden deck of the same process operated through the
// bridge. Without a deck (another Tolvane holds this machine) the window
// only says so.
class DropletRun : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The deck of this process; none when another instance runs.
        DeckApplication* deck = nullptr;
        bool otherInstanceRunning = false;
        // The settings of this process (the deck's); overrides for the life of
        // the process land there.
        UserDefaults* defaults = nullptr;
        // The droplet memories; the support folder's "Droplets" when empty.
        QString memoryFolder;
        // The user's home; the system's when empty.
        QString home;
        // The deck's folder chooser; a desktop folder dialog when empty.
        std::function<std::optional<QString>(const QString& prompt)> chooseFolder;
        // The mounted volumes a droplet sees; this machine's when empty.
        std::function<std::vector<app::DropletVolume>()> volumes;
        // The machine's card slots: the removable volumes seated now, and a
        // watch that hears each volume mounted later; this machine's own when
        // empty.
        std::function<QStringList()> removableVolumes;
        std::function<app::Scheduler::Token(std::function<void(const QString&)>)> watchMounts;
        // The volume's camera family ("Unknown" for none); the recogniser when empty.
        std::function<QString(const QString& volume)> cameraFamily;
        // Time; the machine's own when empty (both or neither).
        app::Clock* clock = nullptr;
        app::Scheduler* scheduler = nullptr;
        // Ends the program with status 0.
        std::function<void()> quit;
        // Starts the full application (a new process); an error text when it could not.
        std::function<std::optional<QString>()> openMainApplication;
    };
    explicit DropletRun(Options options, QObject* parent = nullptr);
    ~DropletRun() override;

    void open(const QString& droplet);
    app::DropletSession& session();
    DropletWindow& window();
    app::DropletBridge& bridge();

    // The deck's side of the bridge: every slot filled from the deck's models
    // (app::DropletDeck); an empty chooser asks with a desktop folder dialog.
    static void fillBridge(app::DropletBridge& bridge, DeckApplication& deck,
                           std::function<std::optional<QString>(const QString&)> chooseFolder);

private:
    struct Parts;
    std::unique_ptr<Parts> p_;
};

// Whether a command line opens a droplet, and which: "--droplet PATH", or a
// path to a "*.tolvanedroplet" bundle (what a desktop hands a program for a
// bundle dropped on it).
std::optional<QString> dropletArgument(const QStringList& arguments);
// The other paths on that command line: the card, folders or files to run.
QStringList dropletSources(const QStringList& arguments);

} // namespace tolvane::ui
