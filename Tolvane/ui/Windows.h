#pragma once
#include "app/base/DeckState.h"
#include "app/base/Ports.h"
#include "app/shell/DeckSizer.h"
#include "app/shell/QuitGuard.h"
#include "app/shell/WindowConfigurator.h"
#include <QDateTime>
#include <QWidget>

class QColor;
class QVBoxLayout;
#include <array>
#include <functional>
#include <memory>

class QAction;
class QDialog;
class QHBoxLayout;
class QStackedLayout;
class QVariantAnimation;
namespace tolvane {
class UserDefaults;
namespace UnknownFormatSentry {
struct Finding;
}
}
namespace tolvane::app {
class TextSender;
class DeckUndo;
class FirstRunIntro;
using UnknownFormatFinding = UnknownFormatSentry::Finding;
class OdometerStore;
class MemoraSync;
}
class QLabel;
class QMainWindow;

namespace tolvane::ui {
class ArcPanel;
class DeckWindows;

// What the program sends out, for the About sheet: whether it checks for
// updates itself and whether it has a crash-report service.
QString aboutPrivacyLine(bool updateChecks, bool crashNotes);
// The About sheet: dark header band with the mark, the brand line, the maker
// and the version; the story; links; CLOSE.
// privacy is the line that says what the program sends out (aboutPrivacyLine).
QWidget* makeAboutWindow(app::UrlOpener& opener, std::function<void()> showAcknowledgements,
                         const QString& privacy = aboutPrivacyLine(false, false));
// The welcome sheet: what the application does, three steps, promises, keys.
QWidget* makeWelcomeWindow(app::UrlOpener& opener, app::MailComposer& mail);
// The open-source notices. Each entry whose licence text ships inside the
// program offers LICENSE TEXT, which hands the text to opener (none: no
// such key). DONE, Return and Escape close it.
QWidget* makeAcknowledgementsWindow(app::UrlOpener* opener = nullptr);
// A licence text among the resources as a file the desktop can open (kept in
// the user's cache); empty when it cannot be written.
QString licenseTextFile(const QString& resource);
// The guide with its pages as tabs.
QWidget* makeGuideWindow();
// "Tolvane · Version 0.1 · b—".
QString versionLine();
// Draws every window (and each deck-key look) into folder as PNG; 0 when all were written.
int writeScreenshots(const QString& folder);
QWidget* makeBrandLine(QWidget* parent = nullptr);
// The application mark at a size.
QWidget* makeAppMark(int size, QWidget* parent = nullptr);
// A window's header band: a flat strip of one fill above the textured ground.
QWidget* makeHeaderBand(const QColor& fill);
// The textured ground filling a window edge to edge, and the column laid on it.
QVBoxLayout* groundColumn(QWidget* window);

// What the Settings window reads and reaches beyond the settings themselves.
struct SettingsServices {
    UserDefaults& defaults;
    app::OdometerStore& odometer;
    app::CrashReporter& crash;
    std::function<void()> applyCrashChoice;
    // The report panel's test text; without both the window shows no papers row.
    app::Journal* journal = nullptr;
    app::TextSender* textSender = nullptr;
    // The card history's totals of all the crew's computers; called away
    // from the window's thread (it may wait on the history's lock).
    std::function<std::array<qint64, 3>()> totals;
    // The moment consent is given or withdrawn.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    // Whether the knob runs now: the papers row is locked meanwhile.
    std::function<bool()> running;
    // The program's version and build number, "—" where unknown.
    QString version = {};
    QString build = {};
    // The card-history sync, none in a build without it.
    app::MemoraSync* sync = nullptr;
};
// Settings: the standing choices, each stored the moment it changes, the
// papers of the next run, this computer's counters, and the consent to share
// anonymous statistics (given on its sheet, withdrawn by its switch).
QWidget* makeSettingsWindow(const SettingsServices& services);
QWidget* makeSettingsWindow(UserDefaults& defaults, app::OdometerStore& odometer, app::CrashReporter& crash,
                            std::function<void()> applyCrashChoice);
// The consent sheet ("The Drennet"): onAgree runs on "Turn On Sharing",
// which only a chosen right-hand panel allows; Cancel and Escape write nothing.
QDialog* makeConsentSheet(std::function<void()> onAgree, bool alreadySharing, QWidget* parent = nullptr);

// The first-run intro: how the deck works, and the opt-in question(s).
// Without a crash-report service in this build the intro asks nothing about
// crash reports and says what the build does instead.
QWidget* makeFirstRunIntro(app::FirstRunIntro& model, QWidget* parent = nullptr, bool crashReportsInBuild = false);

// The quit guard's two questions on the deck's ground. The first key (the
// default, also on Return and Escape) keeps the work going; ask… returns true
// only for the second: "Quit Anyway" / "Stop and Quit".
QDialog* makeQuitDuringCopyAlert(QWidget* parent = nullptr);
// The Scanwise question of `checks` cards.
QDialog* makeQuitDuringClipChecksAlert(int checks, QWidget* parent = nullptr);
// The question naming the work under way.
QDialog* makeQuitDuringClipChecksAlert(const app::ClipCheckQuestion& question, QWidget* parent = nullptr);
// Closes as "Keep Copying" once `stands` says the copy it asks about is
// over, before anyone answered.
bool askQuitDuringCopy(QWidget* parent, const std::function<bool()>& stands);
// "That looks like a whole drive": finishes with 1 for "Copy + Verify Anyway",
// 0 for "Cancel" (also Return and Escape).
QDialog* makeWholeDriveAlert(const QString& message, QWidget* parent = nullptr);
bool askQuitDuringClipChecks(const app::ClipCheckQuestion& question, QWidget* parent);

// After a run, when the card held video in a format not known yet: keep the
// card, what was found, and the offer to send a sample. "Send Format Sample…"
// calls onSend then onClose; Continue (also Return) and closing call onClose.
QDialog* makeUnknownFormatSheet(const app::UnknownFormatFinding& finding, std::function<void()> onSend,
                                std::function<void()> onClose, QWidget* parent = nullptr);

// The deck window: the menus, the deck ground, the notice line. The deck's
// panels arrive in their own windows' code; this holds their place.
class DeckWindow : public QWidget {
    Q_OBJECT
public:
    struct Services {
        app::UrlOpener* opener = nullptr;
        app::MailComposer* mail = nullptr;
        app::Updater* updater = nullptr;
        app::CrashReporter* crash = nullptr;
        // "Send a Report…"; none leaves the item out.
        std::function<void()> sendReport;
        // What Settings shows and changes; the standard store when none.
        UserDefaults* defaults = nullptr;
        app::OdometerStore* odometer = nullptr;
        std::function<void()> applyCrashChoice;
        // The card-history sync Settings shows; none shows it not in this build.
        app::MemoraSync* sync = nullptr;
    };
    DeckWindow(app::DeckState& deck, Services services, QWidget* parent = nullptr);
    ~DeckWindow() override;
    void showNotice(const QString& line);
    // The deck's height changed: the window fits itself to it again (it
    // only ever shrinks to the deck).
    void fitToDeck();
    // An orange line that gives way to the ready line after milliseconds
    // (card-history notes stand 4 s).
    void showTimedNotice(const QString& line, int milliseconds);
    QString notice() const;
    QWidget* menuHost() const;
    // While set, closing the deck asks to quit (quitRequested) instead of
    // closing it: the quit guard decides.
    void setCloseAsksToQuit(bool on) { closeAsksToQuit_ = on; }
    // The intro stands over the lower deck (which is hidden and takes no
    // clicks) until dissolveIntro cross-fades the two; a click on the deck
    // meanwhile finishes the dissolve at once.
    void showIntro(QWidget* intro);
    void dissolveIntro(int milliseconds);
    bool introShown() const { return intro_ != nullptr; }
    // The milestone fanfare over the top of the deck; it goes away by itself
    // when its sequence ends. Returns the overlay.
    QWidget* celebrate(int count, app::Scheduler& scheduler, bool reduceMotion);
    // Full, mini or the floating arc. The window's minimise button steps
    // between full and mini instead of iconifying the deck.
    app::DeckSizer& sizer() { return *sizer_; }
    ArcPanel* arcPanel() const;
    // The deck's own panels take the places held until now: header (knob and
    // notice line) and lower deck (well, keys, lanes). Notices posted to the
    // deck go to postNotice from then on.
    // mini, when given, is the mini deck's band, shown in place of the
    // lower deck while the deck is mini.
    void hostPanels(QWidget* header, QWidget* lower, std::function<void(const QString&)> postNotice,
                    QWidget* mini = nullptr);
    // Edit ▸ Undo follows these steps.
    void setUndo(app::DeckUndo* undo);
    // What Settings reaches once the deck's run services stand: the papers'
    // text sender and journal, the history's totals, whether a run goes.
    void completeSettings(app::Journal* journal, app::TextSender* sender, std::function<std::array<qint64, 3>()> totals,
                          std::function<bool()> running, QString version = {}, QString build = {});
    QWidget* settingsWindow() const { return settings_; }

signals:
    void command(tolvane::app::AppCommand command);
    void quitRequested();
    // File ▸ Save Droplet…
    void saveDropletRequested();
    // Window ▸ Clipfolio… (Ctrl+I), with the deck brought forward.
    void clipfolioRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applySize(app::DeckSizer::Size size);
    void buildMenus();
    void refreshMenus();
    void openSingle(QWidget*& slot, const std::function<QWidget*()>& make);
    app::DeckState& deck_;
    Services s_;
    QLabel* notice_ = nullptr;
    QWidget* header_ = nullptr;
    QHBoxLayout* headerRow_ = nullptr;
    std::function<void(const QString&)> postNotice_;
    QAction* undoAction_ = nullptr;
    app::DeckUndo* undo_ = nullptr;
    void refreshUndo();
    QWidget* menuBar_ = nullptr;
    QWidget* about_ = nullptr;
    QWidget* welcome_ = nullptr;
    QWidget* guide_ = nullptr;
    QWidget* ack_ = nullptr;
    QWidget* settings_ = nullptr;
    std::vector<std::pair<app::AppCommand, class QAction*>> commandActions_;
    bool closeAsksToQuit_ = false;
    std::unique_ptr<app::OdometerStore> ownOdometer_;
    app::Journal* settingsJournal_ = nullptr;
    app::TextSender* settingsSender_ = nullptr;
    std::function<std::array<qint64, 3>()> settingsTotals_;
    std::function<bool()> settingsRunning_;
    QString settingsVersion_, settingsBuild_;
    QWidget* lower_ = nullptr;
    QWidget* ground_ = nullptr;
    // Declared in this order so the configurator's timers stop before its window goes.
    std::unique_ptr<app::Scheduler> scheduler_;
    std::unique_ptr<app::WindowConfigurator::Window> shape_;
    std::unique_ptr<app::WindowConfigurator> configurator_;
    QStackedLayout* lowerStack_ = nullptr;
    QWidget* lowerHost_ = nullptr;
    QWidget* mini_ = nullptr;
    QSize fullSize_;
    // In this order: the arc's timers outlive its panel, the panel its sizer.
    std::unique_ptr<app::Scheduler> arcScheduler_;
    std::unique_ptr<DeckWindows> sizeHands_;
    std::unique_ptr<app::DeckSizer> sizer_;
    std::shared_ptr<void> keepOnTopWatch_;
    QObject* memoraEar_ = nullptr;
    QString readyLine_;
    QColor readyInk_ = QColor(0x35, 0xC0, 0x8A);
    class QTimer* noticeTimer_ = nullptr;
    QWidget* intro_ = nullptr;
    QVariantAnimation* dissolve_ = nullptr;
    void endIntroNow();
};

} // namespace tolvane::ui
