#pragma once
#include "app/AppCommand.h"
#include "app/intake/DriveIntake.h"
#include "app/QuitGuard.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tolvane {
class UserDefaults;
}

namespace tolvane::app {
class DeckRoot;
class IntakeWiring;
} // namespace tolvane::app

namespace tolvane::ui {

class DeckWindow;
class MainDeck;

// The whole application as a person meets it: the deck window with its
// menus, the deck's models over the real copy engine, card and drive intake
// seated from the window's wells, lanes and choosers, the copy activity, the
// first-run intro, the card-history check at launch and the quit guard. The
// program builds one; a test builds one too, on a support folder and
// settings of its own, and drives it through the window.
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
        // The card-history check at launch (off the main thread).
        bool launchChecks = true;
        // The seat-time write test of a drive; the standard one when none.
        std::optional<app::DriveIntake::Limits> driveLimits;
    };
    explicit DeckApplication(Options options, QObject* parent = nullptr);
    ~DeckApplication() override;

    // Shows the deck and starts the launch work.
    void start();
    // Asks the quit guard; quits at once when nothing holds it.
    app::QuitGuard::Answer requestQuit();
    // After the event loop ended: the launch work joined, the journal drained.
    void finish();

    DeckWindow& window();
    MainDeck& panels();
    app::DeckRoot& root();
    app::IntakeWiring& intake();

    // The intents the window hands on, also reachable from here.
    void loadSource(const QStringList& paths);
    void seatDestination(int slot, const QString& folder);
    void perform(app::AppCommand command);

private:
    struct Parts;
    void deckChanged();
    void watchIntake();
    std::unique_ptr<Parts> p_;
};

} // namespace tolvane::ui
