#include "ui/droplet/DropletRun.h"

#include "app/shell/ArcMirror.h"
#include "app/base/QtPorts.h"
#include "app/deck/HeaderBar.h"
#include "app/droplet/DropletNameRules.h"
#include "app/intake/IntakeWiring.h"
#include "app/run/DeckPreviews.h"
#include "app/compose/DeckRoot.h"
#include "devices/CardWatcher.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "foundation/VolumeFacts.h"
#include "history/MacIdentity.h"
#include "naming/RenamerModel.h"
#include "recognition/CameraDetect.h"
#include "recognition/CameraProfile.h"
#include "records/RunVerdicts.h"
#include "ui/DeckApplication.h"
#include "ui/MainDeck.h"
#include "ui/Windows.h"
#include "ui/droplet/DropletSaving.h"
#include "ui/droplet/DropletWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QWindow>

namespace tolvane::ui {

using app::DropletBridge;
using app::DropletSession;
using NameField = app::DropletNaming::NameField;

std::optional<QString> dropletArgument(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QStringLiteral("--droplet"))
            return i + 1 < arguments.size() ? std::optional(QFileInfo(arguments[i + 1]).absoluteFilePath())
                                             : std::optional(QString());
        if (a.startsWith(QStringLiteral("--droplet=")))
            return QFileInfo(a.mid(10)).absoluteFilePath();
        if (!a.startsWith(QStringLiteral("--")) &&
            QFileInfo(a).fileName().endsWith(QStringLiteral(".") + QLatin1String(app::DropletFile::bundleExtension)))
            return QFileInfo(a).absoluteFilePath();
    }
    return std::nullopt;
}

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

namespace {

bool isOn(const RenamerModel& naming, TokenKind kind)
{
    if (!naming.renameOn())
        return false;
    for (const SchemeItem& item : naming.scheme())
        if (item.isOn && item.isToken(kind))
            return true;
    return false;
}

// What the droplet shows of the card before GO: the card's first clip under
// the name the deck's own plan of the card delivers it, the counter the run
// numbers it with included, and how many files the card holds. Pending while
// that plan is still being made; none when the deck makes no plan before GO.
struct SampleLook {
    bool pending = false;
    std::optional<app::DropletCardSample> sample;
};

SampleLook sampleOf(DeckApplication& a)
{
    const auto& card = a.root().deck.seats.card;
    if (!card || card->clips.empty())
        return {};
    const MediaClip& clip = card->clips.front();
    const qint64 files = qint64(card->walked.size());
    if (!a.naming().renameOn())
        return {false, app::DropletCardSample{card->name, clip.name, clip.name, files}};
    const app::DeckPreviews& previews = a.panels().previews();
    if (!previews.plansNames())
        return {};
    const auto planned = previews.plannedClipNamesNow();
    if (!planned)
        return {true, std::nullopt};
    const auto name = planned->constFind(clip.id);
    const QString delivered = name == planned->constEnd() ? clip.name : name->section(u'/', -1);
    return {false, app::DropletCardSample{card->name, clip.name, delivered, files}};
}

} // namespace

void DropletRun::fillBridge(DropletBridge& b, DeckApplication& app,
                            std::function<std::optional<QString>(const QString&)> chooseFolder)
{
    DeckApplication* a = &app;
    b.loadCard = [a](const QString& volume) {
        // The deck's own card watch may have seated this card already.
        const auto& card = a->root().deck.seats.card;
        if (card && card->rootURL && QDir::cleanPath(*card->rootURL) == QDir::cleanPath(volume))
            return;
        a->loadSource({volume});
    };
    b.loadSources = [a](const QStringList& sources) { a->loadSource(sources); };
    b.missingNames = [a] {
        std::vector<NameField> out;
        const RenamerModel& naming = a->naming();
        if (isOn(naming, TokenKind::client) && naming.client().trimmed().isEmpty())
            out.push_back(NameField::client);
        if (isOn(naming, TokenKind::project) && naming.project().trimmed().isEmpty())
            out.push_back(NameField::project);
        return out;
    };
    b.answerName = [a](NameField field, const QString& text) {
        const QString clean = app::DropletNameRules::freeName(text);
        if (field == NameField::client)
            a->naming().setClient(clean);
        else
            a->naming().setProject(clean);
        return true;
    };
    b.seat = [a](const QString& folder, DestinationRole role) { a->seatDestination(role.number, folder); };
    b.seatedPaths = [a] {
        std::vector<std::optional<QString>> out;
        for (int i = 0; i < 2; ++i) {
            const auto& drive = a->root().deck.seats.copies[size_t(i)];
            out.push_back(drive ? std::optional(drive->path) : std::nullopt);
        }
        return out;
    };
    b.pressGo = [a] { a->perform(app::AppCommand::go); };
    b.goState = [a] { return a->root().deck.go.state(); };
    b.cardReady = [a] {
        const auto& deck = a->root().deck;
        if (!deck.seats.card || a->intake().card().scanning)
            return false;
        // GO is pressed only once every seated drive has been measured.
        for (const auto& drive : deck.seats.copies)
            if (drive && (!drive->verdict || drive->speedTesting))
                return false;
        // The sample shown is the name the run gives: its plan is back.
        return deck.go.state() == app::GoState::armed && !sampleOf(*a).pending;
    };
    b.cardSample = [a] { return sampleOf(*a).sample; };
    // The droplet's saved UNWRAP, for its card and any that follows: a
    // droplet saved with it off never rewraps.
    b.setUnwrap = [a](bool on) { a->root().deck.seats.unwrap.set(on); };
    b.applyRenamer = [a](const QByteArray& bytes) {
        const auto snapshot = RenamerModel::Snapshot::decode(bytes);
        if (!snapshot)
            return false;
        const RenamerModel::Snapshot s = app::DropletNameRules::cleaned(*snapshot);
        RenamerModel& n = a->naming();
        n.setScheme(s.scheme);
        n.setRenameOn(s.renameOn);
        n.setStartNumber(s.startNumber);
        n.setPad(s.pad);
        if (!s.alpha.isEmpty())
            n.setAlpha(s.alpha);
        n.setClient(s.client);
        n.setProject(s.project);
        n.setDateFormatIndex(s.dateFormatIndex);
        return true;
    };
    b.verdictLine = [a]() -> std::optional<QString> {
        const auto verdict = a->root().deck.run.verdict.get();
        if (!verdict)
            return std::nullopt;
        return app::deck::verdictHeadline(verdict);
    };
    b.verdictSafe = [a]() -> std::optional<bool> {
        const auto verdict = a->root().deck.run.verdict.get();
        if (!verdict)
            return std::nullopt;
        return RunVerdicts::isSafeToFormat(*verdict);
    };
    b.freeze = [a]() { return freezeDeck(*a); };
    // The last line the glass showed, kept after it has faded.
    auto lastNote = std::make_shared<std::optional<QString>>();
    a->root().notices.notice.observe([a, lastNote] {
        if (const auto& line = a->root().notices.notice.get())
            *lastNote = *line;
    });
    b.lastGlassNote = [lastNote] { return *lastNote; };
    b.chooseFolder = [chooseFolder](const QString& prompt) -> std::optional<QString> {
        if (chooseFolder)
            return chooseFolder(prompt);
        const QString folder = QFileDialog::getExistingDirectory(nullptr, prompt);
        return folder.isEmpty() ? std::nullopt : std::optional(folder);
    };
    b.reel = [a] { return app::DropletReel{a->naming().alpha(), a->naming().startNumber()}; };
    b.setReel = [a](const QString& alpha, qint64 start) {
        a->naming().setAlpha(alpha);
        a->naming().setStartNumber(start);
    };
    b.advanceReel = [a] { a->naming().advanceCard(); };
    b.reelWorn = [a] { return a->naming().reelUsed(); };
}

struct DropletRun::Parts {
    Options o;
    app::SystemClock clock;
    app::QtScheduler scheduler;
    app::EngineJournal journal;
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
    s.clock = o.clock ? o.clock : &p.clock;
    s.scheduler = o.scheduler ? o.scheduler : &p.scheduler;
    s.journal = &p.journal;
    s.bridge = &p.bridge;
    s.memoryFolder = o.memoryFolder.isEmpty() ? SupportFolder::path() + QStringLiteral("/Droplets") : o.memoryFolder;
    s.places = app::DropletPlaces{o.home.isEmpty() ? QDir::homePath() : o.home};
    if (o.defaults)
        s.thisMachine = MacIdentity::installID(*o.defaults);
    s.volumes = o.volumes ? o.volumes : [] { return app::DropletVolume::mounted(VolumeFactsReader::system()); };
    s.cameraFamily = o.cameraFamily ? o.cameraFamily
                                    : [](const QString& volume) { return CameraDetect::detect(volume, false).label; };
    s.removableVolumes = [] {
        QStringList out;
        const VolumeFactsReader& reader = VolumeFactsReader::system();
        for (const MountEntry& m : reader.mounts()) {
            if (!CardWatcher::isVolume(m, CardWatcher::defaultWatchedFolders()))
                continue;
            if (const auto facts = reader.facts(m.mountPoint); facts && facts->removable.value_or(false))
                out << m.mountPoint;
        }
        return out;
    };
    s.volumeOf = [](const QString& folder) {
        const auto facts = VolumeFactsReader::system().facts(folder);
        if (!facts)
            return std::pair<QString, QString>{};
        return std::pair<QString, QString>{facts->volumeName().value_or(QString()), facts->uuid.value_or(QString())};
    };
    s.watchMounts = [this](std::function<void(const QString&)> heard) -> app::Scheduler::Token {
        auto watcher = std::make_unique<CardWatcher>();
        watcher->onMount = heard;
        if (!watcher->start())
            return {};
        CardWatcher* raw = watcher.get();
        p_->watchers.push_back(std::move(watcher));
        return app::Scheduler::Token(raw, [](void* w) { static_cast<CardWatcher*>(w)->stop(); });
    };
    s.sealedForDroplet = [] { return true; };
    const bool other = o.otherInstanceRunning || !o.deck;
    s.otherInstanceRunning = [other] { return other; };
    s.overrideSetting = [d = o.defaults](const QString& key, const QVariant& value) {
        if (d)
            d->set(key, value);
    };
    s.showWindow = [this] { p_->window->showForward(); };
    s.fitWindow = [this] { p_->window->fit(); };
    DeckApplication* deck = o.deck;
    s.deckWindowExists = [deck] { return deck != nullptr; };
    s.hideDeckWindow = [deck] {
        if (!deck)
            return;
        QWidget& w = deck->window();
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
        return u'[' + texts.join(QStringLiteral(", ")) + u']';
    };
    s.openMainApplication = o.openMainApplication;
    s.terminate = o.quit;
    p.session = std::make_unique<DropletSession>(std::move(s), this);
    p.window = std::make_unique<DropletWindow>(*p.session, app::ArcMirror::shared(), o.quit);
    if (o.deck)
        fillBridge(p.bridge, *o.deck, o.chooseFolder);
}

DropletRun::~DropletRun()
{
    p_->session.reset();
    p_->window.reset();
}

void DropletRun::open(const QString& droplet) { p_->session->open(droplet); }
DropletSession& DropletRun::session() { return *p_->session; }
DropletWindow& DropletRun::window() { return *p_->window; }
DropletBridge& DropletRun::bridge() { return p_->bridge; }

} // namespace tolvane::ui
