#pragma once
// What the whole-application tests on a real display share: the program's own
// composition on folders of its own, the waits that let the window system
// answer, drops and clicks sent as a person makes them, and the folder the
// pictures go to. Every window_*.cpp is built into one program, so all of it
// is inline here rather than copied into each file.
#include "app/intake/DriveIntake.h"
#include "app/intake/IntakeWiring.h"
#include "app/compose/DeckRoot.h"
#include "app/run/GoKnob.h"
#include "app/run/RootView.h"
#include "foundation/ProcessRunner.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "ui/DeckApplication.h"
#include "ui/LaneView.h"
#include "ui/MainDeck.h"
#include "ui/WellView.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace tolvane::windowtest {

// A real display to drive; the offscreen and minimal platforms draw nowhere.
inline bool onDisplay()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen")
        && QGuiApplication::platformName() != QLatin1String("minimal");
}

// Where a picture of the run is saved, the folder made on first use.
inline QString sheet(const QString& name)
{
    QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR));
    return QStringLiteral(TOLVANE_SHEETS_DIR "/") + name;
}

// Events handled until the condition holds, or the seconds are up.
inline bool spinUntil(const std::function<bool()>& condition, int seconds = 5)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < seconds * 1000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition())
            return true;
    }
    return condition();
}

// Events handled for a while, for an animation or a placement to settle.
inline void settle(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// What another program reads from the clipboard (empty without xclip). It
// reads on a thread of its own, as the deck must keep serving the
// clipboard's contents meanwhile.
inline QString pastedByAnotherProgram()
{
    const auto xclip = ProcessRunner::findOnPath(QStringLiteral("xclip"));
    if (!xclip)
        return {};
    QString text;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        ProcessRequest paste;
        paste.program = *xclip;
        paste.arguments = {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")};
        paste.timeout = std::chrono::seconds(10);
        if (const auto r = ProcessRunner::run(paste); r && r->succeeded())
            text = QString::fromUtf8(r->standardOutput);
        done = true;
    });
    spinUntil([&] { return done.load(); }, 15);
    reader.join();
    return text;
}

// The window up and drawn on the screen.
inline bool shownOnScreen(QWidget& w, int seconds = 10)
{
    return spinUntil([&] { return w.isVisible() && w.windowHandle() && w.windowHandle()->isExposed(); }, seconds);
}

// Files or folders dropped on the middle of a widget, as a file manager drops them.
inline void drop(QWidget* target, const QStringList& paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    const QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
}

inline void drop(QWidget* target, const QString& path) { drop(target, QStringList{path}); }

inline void clickAt(QWidget* w, QPointF at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// A click a little above the middle: on the knob, its face rather than its label.
inline void click(QWidget* w) { clickAt(w, QPointF(w->width() / 2.0, w->height() / 2.0 - 10)); }

// A shown top-level window by its object name.
inline QWidget* shownTopLevel(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

// The card dropped on the well of the running application, and its scan over.
inline bool seatCard(ui::DeckApplication& application, const QString& card)
{
    drop(application.panels().well(), card);
    const app::RootView& deck = application.root().deck;
    // The scan and the drives' checks run on workers: a machine busy with
    // other tests gets the deck fixture's three minutes for them.
    return spinUntil([&] { return deck.card.has_value() && !application.intake().card().scanning; }, 180);
}

// A drive's speed test over in a moment, on a small file.
inline app::DriveIntake::Limits quickDriveLimits(qint64 largestBytes = 4 << 20)
{
    app::DriveIntake::Limits limits;
    limits.minimumBytes = 1 << 20;
    limits.largestBytes = largestBytes;
    limits.seconds = 0.05;
    limits.pauseSeconds = 0;
    return limits;
}

// The composition's options on the data and owed folders below base, with
// nobody at the deck to answer a first-run question.
inline ui::DeckApplication::Options deckOptions(UserDefaults& defaults, const QString& base)
{
    ui::DeckApplication::Options options;
    options.defaults = &defaults;
    options.dataRoot = base + QStringLiteral("/data");
    options.owedFolder = base + QStringLiteral("/owed");
    options.unattended = true;
    options.harnessRun = true;
    return options;
}

// The application on a support folder, settings and owed folder of its own:
// below a folder given, or a temporary one it keeps. The options can be
// changed until start().
class DeckOnDisplay {
public:
    DeckOnDisplay() : DeckOnDisplay(std::make_unique<QTemporaryDir>()) {}
    explicit DeckOnDisplay(const QString& folder) : DeckOnDisplay(nullptr, folder) {}
    DeckOnDisplay(const DeckOnDisplay&) = delete;
    DeckOnDisplay& operator=(const DeckOnDisplay&) = delete;
    ~DeckOnDisplay()
    {
        app.reset();
        SupportFolder::setPath({});
    }

    void start()
    {
        app = std::make_unique<ui::DeckApplication>(options);
        app->start();
    }
    app::RootView& deck() { return app->root().deck; }
    bool shown() { return shownOnScreen(app->window()); }
    // A folder below this application's own, made.
    QString folder(const QString& name)
    {
        const QString f = base + u'/' + name;
        QDir().mkpath(f);
        return f;
    }
    // The card dropped on the well, and its scan over.
    bool seatCard(const QString& card) { return windowtest::seatCard(*app, card); }
    // The card on the well and a drive on each lane from the first, each
    // drive's speed test over and GO armed.
    bool seat(const QString& card, const QStringList& drives)
    {
        if (!seatCard(card))
            return false;
        for (int i = 0; i < drives.size(); ++i)
            drop(app->panels().lane(i + 1), drives[i]);
        return spinUntil([&] {
            for (int i = 0; i < drives.size(); ++i) {
                const auto& c = deck().copies[size_t(i)];
                if (!c || !c->verdict || c->speedTesting)
                    return false;
            }
            return deck().go.state() == app::GoState::armed;
        }, 180);
    }

private:
    DeckOnDisplay(std::unique_ptr<QTemporaryDir> own, const QString& folder = {})
        : own_(std::move(own))
        , base(own_ ? own_->path() : folder)
        , defaults(base + QStringLiteral("/config/defaults.json"))
    {
        SupportFolder::setPath(base + QStringLiteral("/data/Tolvane"));
        defaults.set(QStringLiteral("hasSeenWelcome"), true);
        options = deckOptions(defaults, base);
        options.launchChecks = false;
    }
    std::unique_ptr<QTemporaryDir> own_;

public:
    QString base;
    UserDefaults defaults;
    ui::DeckApplication::Options options;
    std::unique_ptr<ui::DeckApplication> app;
};

} // namespace tolvane::windowtest
