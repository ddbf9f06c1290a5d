#pragma once
#include "app/DeckState.h"
#include "app/Ports.h"
#include <QWidget>
#include <functional>

class QLabel;
class QMainWindow;

namespace tolvane::ui {

// The About sheet: dark header band with the mark, the brand line, the maker
// and the version; the story; links; CLOSE.
QWidget* makeAboutWindow(app::UrlOpener& opener, std::function<void()> showAcknowledgements);
// The welcome sheet: what the application does, three steps, promises, keys.
QWidget* makeWelcomeWindow(app::UrlOpener& opener, app::MailComposer& mail);
// The open-source notices.
QWidget* makeAcknowledgementsWindow();
// The guide with its pages as tabs.
QWidget* makeGuideWindow();
// "Tolvane · Version 0.1 · b—".
QString versionLine();
// Draws every window (and each deck-key look) into folder as PNG; 0 when all were written.
int writeScreenshots(const QString& folder);
QWidget* makeBrandLine(QWidget* parent = nullptr);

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
    };
    DeckWindow(app::DeckState& deck, Services services, QWidget* parent = nullptr);
    void showNotice(const QString& line);
    QString notice() const;
    QWidget* menuHost() const;

signals:
    void command(tolvane::app::AppCommand command);
    void quitRequested();

private:
    void buildMenus();
    void refreshMenus();
    void openSingle(QWidget*& slot, const std::function<QWidget*()>& make);
    app::DeckState& deck_;
    Services s_;
    QLabel* notice_ = nullptr;
    QWidget* menuBar_ = nullptr;
    QWidget* about_ = nullptr;
    QWidget* welcome_ = nullptr;
    QWidget* guide_ = nullptr;
    QWidget* ack_ = nullptr;
    QWidget* settings_ = nullptr;
    std::vector<std::pair<app::AppCommand, class QAction*>> commandActions_;
};

} // namespace tolvane::ui
