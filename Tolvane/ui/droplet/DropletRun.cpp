/*
 * Picks the droplet and its source paths out of the command line, then assembles the session,
 * window and bridge that run the droplet. The DropletRun constructor fills the session's services,
 * preferring what the options supply over the machine's own, before it builds the session and then
 * the window that refers to it. With a deck, the bridge is wired to it last. Everything lives in
 * Parts on the heap, so the pointers and references handed to the session keep their addresses for
 * the life of the run.
 */
#include "ui/droplet/DropletRun.h"

#include "app/shell/ArcMirror.h"
#include "app/base/QtPorts.h"
#include "app/base/QtRunPorts.h"
#include "app/compose/DropletDeck.h"
#include "devices/CardWatcher.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "foundation/VolumeFacts.h"
#include "history/MacIdentity.h"
#include "recognition/CameraDetect.h"
#include "recognition/CameraProfile.h"
#include "ui/DeckApplication.h"
#include "ui/MainDeck.h"
#include "ui/Windows.h"
#include "ui/droplet/DropletWindow.h"

#include <QApplication>
#include <QMetaObject>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QWindow>

namespace tolvane::ui {

using app::DropletBridge;
using app::DropletSession;

// The first match in argument order wins, whether flag or bundle path. No droplet gives nullopt,
// while a trailing --droplet without a path gives an empty string, so callers can tell the two
// apart.
std::optional<QString> dropletArgument(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QStringLiteral("--droplet"))
            return i + 1 < arguments.size() ? std::optional(QFileInfo(arguments[i + 1]).absoluteFilePath())
                                             : std::optional(QString());
        // The prefix "--droplet=" is 10 characters long, so mid(10) is the path after it.
        if (a.startsWith(QStringLiteral("--droplet=")))
            return QFileInfo(a.mid(10)).absoluteFilePath();
        if (!a.startsWith(QStringLiteral("--")) &&
            QFileInfo(a).fileName().endsWith(QStringLiteral(".") + QLatin1String(app::DropletFile::bundleExtension)))
            return QFileInfo(a).absoluteFilePath();
    }
    return std::nullopt;
}

// Must skip exactly what dropletArgument took. For "--droplet A clip.mov" the flag and A are
// passed over and only clip.mov is returned, made absolute. A bundle named without the flag is
// left out by the path comparison; a second, different bundle would be listed as a source.
QStringList dropletSources(const QStringList& arguments)
{
    const auto droplet = dropletArgument(arguments);
    QStringList out;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QStringLiteral("--droplet")) {
            ++i;
            continue;
        }
        if (a.startsWith(QStringLiteral("--")))
            continue;
        const QString path = QFileInfo(a).absoluteFilePath();
        if (path != droplet)
            out << path;
    }
    return out;
}

void DropletRun::fillBridge(DropletBridge& b, DeckApplication& app,
                            std::function<std::optional<QString>(const QString&)> chooseFolder)
{
    // The callbacks keep this plain pointer, so the application must outlive every use of the
    // bridge.
    DeckApplication* a = &app;
    if (!chooseFolder)
        chooseFolder = [](const QString& prompt) -> std::optional<QString> {
            const QString folder = QFileDialog::getExistingDirectory(nullptr, prompt);
            // A cancelled dialog returns an empty string, which becomes nullopt here.
            return folder.isEmpty() ? std::nullopt : std::optional(folder);
        };
    app::DropletDeck::fillBridge(
        b, {app.root(), app.naming(), app.panels().previews(), app.intake(), app.defaults(),
            [a](const QStringList& sources) { a->loadSource(sources); },
            [a](int slot, const QString& folder) { a->seatDestination(slot, folder); },
            [a](app::AppCommand command) { a->perform(command); }, std::move(chooseFolder)});
}

struct DropletRun::Parts {
    Options o;
    app::SystemClock clock;
    app::QtScheduler scheduler;
    app::EngineJournal journal;
    // Where the droplet looks at the machine's volumes, away from its window.
    app::PoolBackground background;
    DropletBridge bridge;
    std::unique_ptr<DropletSession> session;
    std::unique_ptr<DropletWindow> window;
    std::vector<std::unique_ptr<CardWatcher>> watchers;
};

DropletRun::DropletRun(Options options, QObject* parent) : QObject(parent), p_(std::make_unique<Parts>())
{
    Parts& p = *p_;
    p.o = std::move(options);
    const Options& o = p.o;
    DropletSession::Services s;
    // The fallback clock and scheduler belong to Parts; ones passed in the options are only
    // borrowed and must outlive the session.
    s.clock = o.clock ? o.clock : &p.clock;
    s.scheduler = o.scheduler ? o.scheduler : &p.scheduler;
    s.journal = &p.journal;
    s.bridge = &p.bridge;
    s.memoryFolder = o.memoryFolder.isEmpty() ? SupportFolder::path() + QStringLiteral("/Droplets") : o.memoryFolder;
    s.places = app::DropletPlaces{o.home.isEmpty() ? QDir::homePath() : o.home};
    if (o.defaults)
        s.thisMachine = MacIdentity::installID(*o.defaults);
    s.volumes = o.volumes ? o.volumes : [] { return app::DropletVolume::mounted(VolumeFactsReader::system()); };
    // What the look found comes back through the application's own queue:
    // the run may be gone by then, and the session's own guard drops it.
    s.away = [&background = p.background](std::function<void()> work, std::function<void()> done) {
        // work runs on the background; done is queued to the application's thread, where touching
        // widgets is allowed. Without an application object, done is dropped.
        background.start([work = std::move(work), done = std::move(done)]() mutable {
            work();
            if (QCoreApplication* application = QCoreApplication::instance())
                QMetaObject::invokeMethod(application, std::move(done), Qt::QueuedConnection);
        });
    };
    s.cameraFamily = o.cameraFamily ? o.cameraFamily
                                    : [](const QString& volume) { return CameraDetect::detect(volume, false).label; };
    s.removableVolumes = o.removableVolumes ? o.removableVolumes : [] {
        QStringList out;
        const VolumeFactsReader& reader = VolumeFactsReader::system();
        for (const MountEntry& m : reader.mounts()) {
            if (!CardWatcher::isVolume(m, CardWatcher::defaultWatchedFolders()))
                continue;
            // A volume whose facts can't be read, or don't say whether it is removable, is left
            // out.
            if (const auto facts = reader.facts(m.mountPoint); facts && facts->removable.value_or(false))
                out << m.mountPoint;
        }
        return out;
    };
    s.volumeOf = [](const QString& folder) {
        const auto facts = VolumeFactsReader::system().facts(folder);
        // Name and identifier, in that order; unknown ones are empty strings.
        if (!facts)
            return std::pair<QString, QString>{};
        return std::pair<QString, QString>{facts->volumeName().value_or(QString()), facts->uuid.value_or(QString())};
    };
    s.watchMounts = o.watchMounts ? o.watchMounts : [this](std::function<void(const QString&)> heard) -> app::Scheduler::Token {
        auto watcher = std::make_unique<CardWatcher>();
        watcher->onMount = heard;
        if (!watcher->start())
            return {};
        // The watcher itself stays in Parts, and the token only stops it when released. So the
        // watchers must outlive every token given out. An empty token means watching could not
        // start.
        CardWatcher* raw = watcher.get();
        p_->watchers.push_back(std::move(watcher));
        return app::Scheduler::Token(raw, [](void* w) { static_cast<CardWatcher*>(w)->stop(); });
    };
    s.sealedForDroplet = [] { return true; };
    // Having no deck counts as another instance running, whatever the option says.
    const bool other = o.otherInstanceRunning || !o.deck;
    s.otherInstanceRunning = [other] { return other; };
    s.overrideSetting = [d = o.defaults](const QString& key, const QVariant& value) {
        if (d)
            d->set(key, value);
    };
    // The window doesn't exist yet when this is set, so it is looked up through p_ at call time.
    // The session must not call it from its own constructor.
    s.showWindow = [this] { p_->window->showForward(); };
    s.fitWindow = [this] { p_->window->fit(); };
    DeckApplication* deck = o.deck;
    s.deckWindowExists = [deck] { return deck != nullptr; };
    s.hideDeckWindow = [deck] {
        if (!deck)
            return;
        QWidget& w = deck->window();
        // Opacity stays at 0 after hiding, so showing the deck again also needs its opacity
        // raised.
        if (w.windowOpacity() > 0)
            w.setWindowOpacity(0);
        if (w.isVisible())
            w.hide();
    };
    s.windowsText = [] {
        QStringList texts;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isWindow())
                texts << QStringLiteral("\"%1x%2 vis=%3\"")
                             .arg(w->frameGeometry().width())
                             .arg(w->frameGeometry().height())
                             .arg(w->isVisible() ? QStringLiteral("true") : QStringLiteral("false"));
        // Two windows read as ["640x480 vis=true", "300x200 vis=false"], sizes including the
        // frame.
        return u'[' + texts.join(QStringLiteral(", ")) + u']';
    };
    s.openMainApplication = o.openMainApplication;
    s.terminate = o.quit;
    p.session = std::make_unique<DropletSession>(std::move(s), this);
    p.window = std::make_unique<DropletWindow>(*p.session, app::ArcMirror::shared(), o.quit);
    // The session already holds the bridge's address, so filling it now still reaches the session.
    // Without a deck the bridge keeps its default state.
    if (o.deck)
        fillBridge(p.bridge, *o.deck, o.chooseFolder);
}

DropletRun::~DropletRun()
{
    // The session goes first, while the watchers, bridge, clock and scheduler still stand. Left to
    // reverse member order, the watchers would be destroyed before it, and a mount token it
    // released afterwards would call stop on a watcher already gone.
    p_->session.reset();
    p_->window.reset();
}

void DropletRun::open(const QString& droplet) { p_->session->open(droplet); }
DropletSession& DropletRun::session() { return *p_->session; }
DropletWindow& DropletRun::window() { return *p_->window; }
DropletBridge& DropletRun::bridge() { return p_->bridge; }

} // namespace tolvane::ui
