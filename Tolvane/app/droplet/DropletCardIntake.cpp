// The droplet's hand-off to its deck: waiting until the deck has filled the
// bridge, seating the droplet's naming, reel, rewrap switch and drives, then
// taking one card (or dropped sources) and waiting until the deck has read it.
#include "app/droplet/DropletSession.h"

#include <QFileInfo>

namespace tolvane::app {

namespace {

bool holds(const QString& folder, const QString& volume)
{
    // A card at /media/u/CARD is not inside a drive at /media/u/CARD2: only a
    // prefix that ends at a separator counts.
    if (volume == QStringLiteral("/"))
        return true;
    return folder == volume || folder.startsWith(volume + u'/');
}

} // namespace

void DropletSession::waitForDeck(std::function<void()> then)
{
    poll_.reset();
    const QDateTime deadline = s_.clock->now().addMSecs(deckWaitMs);
    auto answered = [this] {
        const DropletBridge& b = bridge();
        return b.loadCard && b.seat && b.pressGo && b.goState && b.cardReady;
    };
    auto finish = [this, answered, then] {
        poll_.reset();
        const bool window = s_.deckWindowExists && s_.deckWindowExists();
        if (window && s_.hideDeckWindow)
            s_.hideDeckWindow();
        if (answered()) {
            then();
            return;
        }
        auto yes = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
        const DropletBridge& b = bridge();
        journal(QStringLiteral("DROPLET deck wait · window=") + yes(window) + QStringLiteral(" loadCard=") +
                yes(bool(b.loadCard)) + QStringLiteral(" seat=") + yes(bool(b.seat)) + QStringLiteral(" go=") +
                yes(bool(b.pressGo)) + QStringLiteral(" state=") + yes(bool(b.goState)) + QStringLiteral(" ready=") +
                yes(bool(b.cardReady)) + QStringLiteral(" · app windows=") +
                (s_.windowsText ? s_.windowsText() : QStringLiteral("[]")));
        stop(QStringLiteral("The deck never answered — quit Tolvane and open the droplet again."));
    };
    auto tick = [this, deadline, answered, finish] {
        if (s_.clock->now() >= deadline) {
            finish();
            return true;
        }
        if (s_.deckWindowExists && s_.deckWindowExists() && s_.hideDeckWindow)
            s_.hideDeckWindow();
        if (answered() && s_.deckWindowExists && s_.deckWindowExists()) {
            finish();
            return true;
        }
        return false;
    };
    // The first look is at once; then every 50 ms until the deadline.
    replacePoll(s_.scheduler->after(0, [this, tick] {
        if (tick())
            return;
        replacePoll(s_.scheduler->every(deckStepMs, [tick] { tick(); }));
    }));
}

void DropletSession::seatDeck()
{
    if (!droplet_ || located_.size() != droplet_->destinations.size() || located_.empty())
        return;
    // A drive pulled while the deck was awaited leaves its folder, or its
    // empty mount folder on the system's own disk: it is asked for again.
    if (dropLostFolder()) {
        locateDrives();
        return;
    }
    const DropletFile d = *droplet_;
    if (d.renamer && bridge().applyRenamer && !bridge().applyRenamer(*d.renamer)) {
        stop(QStringLiteral("The droplet's naming could not be read — make a new droplet from the deck."));
        return;
    }
    if (bridge().reel) {
        const DropletReel deck = bridge().reel();
        const auto [alpha, start] = memory_.reel(today(), deck.alpha, deck.start);
        if (bridge().setReel)
            bridge().setReel(alpha, start);
        reelInUse_ = DropletReel{alpha, start};
        reelOwn_ = alpha;
        // The deck names the letter its run gives once it has read the drives.
        reelKnown_ = false;
        emit changed();
        setNote(introNote(d));
    }
    if (bridge().setUnwrap)
        bridge().setUnwrap(d.unwrap);
    const auto asked = bridge().missingNames ? bridge().missingNames() : std::vector<DropletNaming::NameField>{};
    if (asked != askedNames_) {
        askedNames_ = asked;
        emit changed();
    }
    if (s_.fitWindow)
        s_.fitWindow();

    QStringList wanted;
    for (const auto& [index, folder] : located_)
        wanted << DropletLocate::standardized(folder);
    for (const auto& [index, folder] : located_)
        if (bridge().seat)
            bridge().seat(folder, DestinationRole{index + 1});
    const auto seated = bridge().seatedPaths ? bridge().seatedPaths() : std::vector<std::optional<QString>>{};
    bool all = seated.size() >= size_t(wanted.size());
    for (qsizetype k = 0; all && k < wanted.size(); ++k)
        all = seated[size_t(k)] && DropletLocate::standardized(*seated[size_t(k)]) == wanted[k];
    if (!all) {
        const auto glass = bridge().lastGlassNote ? bridge().lastGlassNote() : std::nullopt;
        stop(QStringLiteral("The deck could not seat ") +
             (wanted.size() == 1 ? QStringLiteral("the drive") : QStringLiteral("both drives")) + QStringLiteral(" (") +
             (glass ? *glass : QStringLiteral("see the deck's note")) +
             QStringLiteral(") · Tolvane runs a droplet only with every drive it names"));
        return;
    }
    // The project folders on the drives may hold the droplet's letter
    // already: the note names the one the run will deliver under.
    askReelAhead([] {});
    if (s_.watchMounts)
        watcher_ = s_.watchMounts([this](const QString& volume) { cardMounted(volume); });
    if (!pendingSources_.isEmpty()) {
        const QStringList take = pendingSources_;
        pendingSources_.clear();
        emit changed();
        dropSources(take);
        return;
    }
    const QStringList removable = s_.removableVolumes ? s_.removableVolumes() : QStringList{};
    for (const QString& v : removable) {
        if (v.startsWith(QStringLiteral("/System/Volumes/")))
            continue;
        cardMounted(v);
    }
}

void DropletSession::cardMounted(const QString& volume)
{
    if (phase_.kind != Phase::Kind::waitingForCard)
        return;
    const QString p = DropletLocate::standardized(volume);
    const QString name = QFileInfo(p).fileName().isEmpty() ? p : QFileInfo(p).fileName();
    for (const auto& [index, folder] : located_) {
        if (holds(DropletLocate::standardized(folder), p)) {
            // Say why nothing happens: the run still waits, for a camera card.
            setNote(name + QStringLiteral(" holds COPY %1 — still waiting for a camera card").arg(index + 1));
            return;
        }
    }
    const QString family = s_.cameraFamily ? s_.cameraFamily(p) : QStringLiteral("Unknown");
    if (family == QStringLiteral("Unknown")) {
        setNote(name + QStringLiteral(" isn't a camera card — still waiting for one, or drop its folder here"));
        return;
    }
    setPhase(Phase::of(Phase::Kind::readingCard));
    journal(QStringLiteral("DROPLET card · ") + name);
    if (bridge().loadCard)
        bridge().loadCard(p);
    waitForCardRead();
}

void DropletSession::dropSources(const QStringList& sources)
{
    if (phase_.kind != Phase::Kind::waitingForCard || sources.isEmpty())
        return;
    setPhase(Phase::of(Phase::Kind::readingCard));
    journal(QStringLiteral("DROPLET source · ") + (sources.size() == 1 ? QFileInfo(sources.front()).fileName()
                                                                      : QStringLiteral("%1 items").arg(sources.size())));
    if (bridge().loadSources)
        bridge().loadSources(sources);
    waitForCardRead();
}

void DropletSession::waitForCardRead()
{
    poll_.reset();
    const QDateTime deadline = s_.clock->now().addMSecs(cardReadMs);
    auto ready = [this] { return bridge().cardReady && bridge().cardReady(); };
    auto tick = [this, deadline, ready] {
        if (!ready() && s_.clock->now() < deadline)
            return false;
        poll_.reset();
        if (ready()) {
            // The card read, its own files may change the letter (its copies
            // from an earlier run): the deck's plan is asked again.
            askReelAhead([this] {
                if (phase_.kind != Phase::Kind::readingCard)
                    return;
                sample_ = bridge().cardSample ? bridge().cardSample() : std::nullopt;
                emit changed();
                setPhase(Phase::of(Phase::Kind::confirm));
            });
        } else {
            stop(QStringLiteral("The card never finished reading — try again."));
        }
        return true;
    };
    replacePoll(s_.scheduler->after(0, [this, tick] {
        if (tick())
            return;
        replacePoll(s_.scheduler->every(cardStepMs, [tick] { tick(); }));
    }));
}

} // namespace tolvane::app
