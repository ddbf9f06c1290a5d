/*
 * Takes one droplet from its opening to the end of its run. open() reads the file and has the
 * mounted drives looked at, perhaps on another thread; placeDrives() then seats each destination
 * on its own drive or a remembered pick, keyed by destination index. start() presses GO through
 * the bridge, and a poll watches the deck until the run ends and the reel can move on. The deck is
 * reached through optional callbacks, so nearly every call tests for one first. Counters (looks_,
 * reelAsks_) mark answers that come back too late, and changed() tells listeners to read the state
 * again.
 */
#include "app/droplet/DropletSession.h"

#include "foundation/DriveIdentity.h"

#include <QFileInfo>
#include <QPointer>
#include <QLocale>

#include <algorithm>
#include <memory>

namespace tolvane::app {

using NameField = DropletNaming::NameField;

DropletSession::DropletSession(Services services, QObject* parent) : QObject(parent), s_(std::move(services))
{
    // Fills in the three services that later code uses without a test. The scheduler gets no
    // default here and has to be set before the first poll starts.
    if (!s_.bridge)
        s_.bridge = &DropletBridge::shared();
    if (!s_.exists)
        s_.exists = [](const QString& path) { return QFileInfo::exists(path); };
    if (!s_.onSystemRoot)
        s_.onSystemRoot = [](const QString& folder) { return DriveIdentity::onSystemRoot(folder); };
}

DropletSession::~DropletSession()
{
    // Scheduled ticks hold a plain this, so their tokens are dropped first, while the members
    // those ticks read still exist.
    poll_.reset();
    watcher_.reset();
}

void DropletSession::setPhase(Phase p)
{
    if (p == phase_)
        return;
    phase_ = std::move(p);
    emit changed();
}

void DropletSession::setNote(const QString& n)
{
    if (n == note_)
        return;
    note_ = n;
    emit changed();
}

void DropletSession::journal(const QString& line) const
{
    if (s_.journal)
        s_.journal->line(line);
}

void DropletSession::stop(const QString& text)
{
    journal(QStringLiteral("DROPLET stop · ") + text);
    // The poll goes before the phase changes, so no tick goes on working on a stopped session.
    // stop() does not end its caller, which has to return by itself.
    poll_.reset();
    setPhase(Phase::stopped(text));
}

void DropletSession::replacePoll(Scheduler::Token token)
{
    // There is one poll slot: storing a new token lets go of the old one, so the GO check, the run
    // watch and the wait for a sample replace one another and do not run side by side.
    poll_ = std::move(token);
    emit changed();
}

QString DropletSession::today() const
{
    // The day is counted in local time, so a remembered reel changes its day at local midnight and
    // not at UTC's.
    const QDateTime now = s_.clock ? s_.clock->now() : QDateTime::currentDateTime();
    return DropletLocalMemory::dayStamp(now.toLocalTime().date());
}

bool DropletSession::foreign() const
{
    // A droplet that does not say where it was made counts as foreign, the same as one naming
    // another machine.
    return droplet_ && (droplet_->madeOn.isEmpty() || droplet_->madeOn != s_.thisMachine);
}

// ---- opening -----------------------------------------------------------------

void DropletSession::open(const QString& location)
{
    // A look an earlier opening began is dropped when it comes back.
    ++looks_;
    looking_ = false;
    sourceURL_ = location;
    emit changed();
    if (s_.showWindow)
        s_.showWindow();
    // The two missing callbacks are read differently: without sealedForDroplet the session counts
    // as not sealed and the opening stops, while without otherInstanceRunning no other instance is
    // assumed.
    const bool sealed = s_.sealedForDroplet && s_.sealedForDroplet();
    const bool other = s_.otherInstanceRunning && s_.otherInstanceRunning();
    if (!sealed || other) {
        stop(QStringLiteral("Tolvane is already open on this computer · quit it, then open the droplet again — a droplet "
                            "never runs on top of your deck."));
        return;
    }
    auto read = DropletFile::read(location);
    if (!read) {
        stop(read.error().message());
        return;
    }
    const DropletFile& d = *read;
    // One cloud destination stops the whole droplet, even when it has drives as well. This comes
    // before droplet_ is set, so nothing of the refused file is kept.
    if (!d.remote.empty()) {
        const auto& r = d.remote.front();
        const QString n = r.label.isEmpty() ? r.bucket : r.label;
        stop(QStringLiteral("This droplet also delivers to the cloud (") + n +
             QStringLiteral(") · cloud delivery isn't switched on in this Tolvane yet — nothing was copied."));
        return;
    }
    droplet_ = d;
    // The identity names the memory file, so it has to be set before the load here and before the
    // later saves. Without a journal the memory starts empty, and the saves are skipped too.
    identity_ = DropletLocalMemory::identity(d.name, d.createdAt);
    memory_ = s_.journal ? DropletLocalMemory::load(s_.memoryFolder, identity_, *s_.journal) : DropletLocalMemory{};
    emit changed();
    applyReportSettings(d);

    // These are keyed by destination index, which means something else in the next droplet, so
    // entries from an earlier opening must not survive.
    located_.clear();
    substitutes_.clear();
    foundNames_.clear();
    notAnswering_.clear();
    // The window shows the droplet while its drives are looked for; what
    // the look finds arrives back on this thread, for this opening only.
    const qint64 look = looks_;
    looking_ = true;
    emit changed();
    // The work fills this list and the finish reads it. Both share ownership, so it outlives
    // open(), and the finish may only run once the work is done.
    auto seen = std::make_shared<std::vector<DropletVolume>>();
    // Copied so that the work does not touch the session, which may be gone by the time it runs.
    const auto lookAt = s_.volumes;
    auto found = [self = QPointer<DropletSession>(this), look, seen, opened = QFileInfo(location).fileName()] {
        if (!self || look != self->looks_)
            return;
        self->looking_ = false;
        self->placeDrives(*seen, opened);
    };
    auto work = [seen, lookAt] {
        if (lookAt)
            *seen = lookAt();
    };
    // Without a way to run work elsewhere, both steps run right here and the drives are placed
    // before open() returns.
    if (s_.away) {
        s_.away(std::move(work), std::move(found));
        return;
    }
    work();
    found();
}

bool DropletSession::onSilentVolume(const QString& path, const std::vector<DropletVolume>& volumes)
{
    // The root is the longest listed mount point that holds the path. With /mnt/A listed and not
    // answering, /mnt/A/day1 gives /mnt/A and the result is true; a path under no listed mount
    // gives "/" and matches no drive.
    const QString root = DropletLocate::splitPath(path, volumes).first;
    return std::any_of(volumes.begin(), volumes.end(),
                       [&](const DropletVolume& v) { return v.mountPath == root && !v.answering; });
}

void DropletSession::placeDrives(const std::vector<DropletVolume>& volumes, const QString& opened)
{
    if (!droplet_)
        return;
    // Each destination tries its own drive first, then the remembered pick. One that finds neither
    // stays out of located_, which is what lacksDrive() reports.
    const DropletFile& d = *droplet_;
    // The drive a folder was found on, by the name it goes by now.
    const auto nameOfDriveAt = [&](const QString& path) -> std::optional<QString> {
        const DropletVolume* drive = DropletLocate::volumeHolding(path, volumes);
        return drive && !drive->name.isEmpty() ? std::optional(drive->name) : std::nullopt;
    };
    QStringList found; // what the look found, told after the opening line
    for (int i = 0; i < int(d.destinations.size()); ++i) {
        const auto& dest = d.destinations[size_t(i)];
        // A path here means that the drive is mounted, not that the folder exists on it.
        if (const auto path = DropletLocate::resolvedPath(dest, volumes, s_.exists)) {
            // Its drive is there and does not answer: nothing is seated on
            // it, and the window says why the droplet asks for a drive.
            if (onSilentVolume(*path, volumes)) {
                notAnswering_.insert(i);
                // Skips the remembered pick too: a drive that is present but silent is not quietly
                // replaced by another one.
                continue;
            }
            if (s_.places.allows(*path)) {
                located_[i] = *path;
                if (const auto name = nameOfDriveAt(*path))
                    foundNames_[i] = *name;
                continue;
            }
            // A droplet names where it writes; a place outside the drives
            // and the home folder is never one of them.
            found << QStringLiteral("DROPLET · COPY %1 · ").arg(i + 1) + *path +
                         QStringLiteral(" is outside the drives and the home folder — not used");
        }
        // Reached when the destination's own drive is not mounted or its folder is not allowed.
        // The pick has to pass the same tests as the destination itself, for it may be gone,
        // silent or out of bounds by now.
        if (const auto pick = memory_.pick(i)) {
            if (const auto path = DropletLocate::resolvedPath(
                    DropletLocate::Sought{pick->name, pick->path, pick->volumeUUID, pick->relativePath}, volumes, s_.exists);
                path && s_.places.allows(*path) && !onSilentVolume(*path, volumes)) {
                located_[i] = *path;
                // A drive renamed since the pick shows its present name; the remembered name
                // serves only when the drive has none.
                substitutes_[i] = nameOfDriveAt(*path).value_or(pick->name);
                found << QStringLiteral("DROPLET · COPY %1 · ").arg(i + 1) + dest.name +
                             QStringLiteral(" not here — this computer remembers ") + substitutes_[i] +
                             QStringLiteral(" for it");
            }
        }
    }
    QStringList names;
    // Runs after the loop above because ownName() prefers the names found there.
    for (int i = 0; i < int(d.destinations.size()); ++i)
        names << ownName(i);
    journal(QStringLiteral("DROPLET open · “") + d.name + QStringLiteral("” · ") + names.join(QStringLiteral(" + ")) +
            QStringLiteral(" · ") + opened);
    for (const QString& line : found)
        journal(line);
    emit changed();
    setNote(introNote(d));
    locateDrives();
}

void DropletSession::applyReportSettings(const DropletFile& d)
{
    // These go in as overrides of the settings. The last two do not come from the droplet:
    // reporting is on and automatic loading of cards is off whatever it says.
    if (!s_.overrideSetting)
        return;
    s_.overrideSetting(QStringLiteral("reportMode"), d.report.mode);
    s_.overrideSetting(QStringLiteral("reportPiconMode"), d.report.picons);
    // The picons switch follows from their mode: "off" gives false, any other text gives true.
    s_.overrideSetting(QStringLiteral("reportPicons"), d.report.picons != QStringLiteral("off"));
    s_.overrideSetting(QStringLiteral("ascManifest"), d.report.ascMHL);
    s_.overrideSetting(QStringLiteral("pref.mhlManifest"), d.report.mhl);
    s_.overrideSetting(QStringLiteral("reportingOn"), true);
    s_.overrideSetting(QStringLiteral("autoLoadCards"), false);
}

// ---- texts -------------------------------------------------------------------

QString DropletSession::ownName(int index) const
{
    if (!droplet_ || index < 0 || index >= int(droplet_->destinations.size()))
        return {};
    // The name the drive goes by now wins over the one written in the droplet.
    if (const auto it = foundNames_.find(index); it != foundNames_.end())
        return it->second;
    return droplet_->destinations[size_t(index)].name;
}

QString DropletSession::destinationLabel(int index) const
{
    if (!droplet_ || index < 0 || index >= int(droplet_->destinations.size()))
        return {};
    const QString own = ownName(index);
    // With B standing in for A the label reads "B · in place of A"; when the droplet gives no name
    // it is just "B".
    if (const auto it = substitutes_.find(index); it != substitutes_.end())
        return own.isEmpty() ? it->second : it->second + QStringLiteral(" · in place of ") + own;
    return own;
}

bool DropletSession::lacksDrive(int index) const
{
    if (!droplet_ || index < 0 || index >= int(droplet_->destinations.size()))
        return false;
    // A destination on a silent volume counts as lacking its drive, since it is not in located_. A
    // bad index has already returned false.
    return !located_.contains(index);
}

bool DropletSession::namesComplete() const
{
    for (NameField f : askedNames_) {
        const auto it = answers_.find(f);
        // An answer of spaces alone counts as missing. When no names are asked for, the loop does
        // not run and the names are complete.
        if (it == answers_.end() || it->second.trimmed().isEmpty())
            return false;
    }
    return true;
}

bool DropletSession::canOpenMain() const
{
    // The full application is offered where the droplet cannot go on by itself: stopped, waiting
    // for a drive, finished without a safe verdict, or back at confirm after GO was refused.
    // During a run the answer is no.
    switch (phase_.kind) {
    case Phase::Kind::stopped:
    case Phase::Kind::needsDrive:
        return true;
    case Phase::Kind::finished: {
        const auto safe = bridge().verdictSafe ? bridge().verdictSafe() : std::nullopt;
        // A missing verdict counts as not safe, so only an explicit true withholds the offer.
        return !(safe && *safe);
    }
    case Phase::Kind::confirm:
        return goRefused_;
    default:
        return false;
    }
}

std::optional<DropletSession::Header> DropletSession::header() const
{
    if (phase_.kind == Phase::Kind::idle || !droplet_)
        return std::nullopt;
    return Header{droplet_->name, summary(*droplet_)};
}

QString DropletSession::introNote(const DropletFile& d) const
{
    QStringList lines;
    // The letter is named only once the reel question is answered, since until then it may still
    // change.
    if (reelInUse_ && reelKnown_)
        lines << QStringLiteral("This card becomes reel ") + reelInUse_->alpha;
    if (d.destinations.size() == 1)
        lines << QStringLiteral("ONE COPY — this droplet was made with one drive");
    if (d.sessionMode == DropletFile::SessionMode::autoAdvance)
        lines << QStringLiteral("AUTO is not built yet — this droplet runs one card");
    return lines.join(QStringLiteral(" · "));
}

QString DropletSession::summary(const DropletFile& d) const
{
    QStringList parts;
    QStringList dests;
    // Drives come in droplet order: A and B, with C in place of B, give "A + C (in place of B)". A
    // droplet with a single destination A gives "A (one drive)".
    for (int i = 0; i < int(d.destinations.size()); ++i) {
        const QString own = ownName(i);
        if (const auto it = substitutes_.find(i); it != substitutes_.end())
            dests << (own.isEmpty() ? it->second : it->second + QStringLiteral(" (in place of ") + own + u')');
        else
            dests << own;
    }
    QString first = dests.join(QStringLiteral(" + "));
    if (d.destinations.size() == 1)
        first += QStringLiteral(" (one drive)");
    parts << first;
    parts << (d.unwrap ? QStringLiteral("UNWRAP on") : QStringLiteral("UNWRAP off"));
    parts << QStringLiteral("report ") + d.report.mode + (d.report.ascMHL ? QStringLiteral(" + ASC MHL") : QString());
    parts << (d.renamer ? QStringLiteral("baked naming") : QStringLiteral("deck naming"));
    parts << (d.sessionMode == DropletFile::SessionMode::autoAdvance ? QStringLiteral("auto (ran single-use)")
                                                                     : QStringLiteral("single-use"));
    if (d.createdAt) {
        // The C locale keeps the month name in English on any machine, while the day itself is the
        // local one.
        QString made = QStringLiteral("made ") +
                       QLocale::c().toString(d.createdAt->toLocalTime(), QStringLiteral("MMM d yyyy"));
        if (!d.createdBy.isEmpty())
            made += QStringLiteral(" by ") + d.createdBy;
        parts << made;
    }
    return parts.join(QStringLiteral(" · "));
}

// ---- answers and the run ---------------------------------------------------------

void DropletSession::answer(NameField field, const QString& text)
{
    // Kept before the deck is asked, so the typed text is shown even when the deck refuses it and
    // the droplet stops.
    answers_[field] = text;
    emit changed();
    if (bridge().answerName && !bridge().answerName(field, text)) {
        stop(QStringLiteral("The name could not be set — quit and open the droplet again."));
        return;
    }
    // The names choose the project's folders, and those may already hold the
    // card's letter: before the run, the reel and the sample are asked again.
    const Phase::Kind kind = phase_.kind;
    if (kind == Phase::Kind::waitingForCard || kind == Phase::Kind::readingCard || kind == Phase::Kind::confirm)
        askReelAhead([this] { showSampleOncePlanned(); });
}

void DropletSession::showSampleOncePlanned()
{
    // The deck plans the card's names again for the names typed: the sample
    // waits for that plan, as at the card's reading.
    const auto tick = [this] {
        // True means there is nothing left to wait for. Outside confirm no sample is shown, and
        // poll_ is left alone because it may belong to another step by now.
        if (phase_.kind != Phase::Kind::confirm)
            return true;
        if (!bridge().cardReady || !bridge().cardReady())
            return false;
        // Also drops a wait left over from an earlier answer when the plan is ready at the first
        // try.
        poll_.reset();
        sample_ = bridge().cardSample ? bridge().cardSample() : std::nullopt;
        emit changed();
        return true;
    };
    // Tried once at once, so the timer starts only when the plan is not ready yet.
    if (tick())
        return;
    replacePoll(s_.scheduler->every(cardStepMs, [tick] { tick(); }));
}

void DropletSession::start()
{
    // A second press finds the phase already at running and does nothing.
    if (phase_.kind != Phase::Kind::confirm || !namesComplete())
        return;
    goRefused_ = false;
    // From GO on, the deck's plan says which letter the card takes: an answer
    // still awaited for the names as they were is dropped.
    ++reelAsks_;
    reelAsking_ = false;
    reelThens_.clear();
    emit changed();
    if (const auto h = header())
        journal(QStringLiteral("DROPLET run · “") + h->name + QStringLiteral("” · ") + h->summary);
    // Counted before GO is pressed, so that a run which starts and ends before the check below
    // still shows: 3 before and 4 after means it was launched.
    launchedBeforeGo_ = bridge().runsLaunched ? bridge().runsLaunched() : 0;
    if (bridge().pressGo)
        bridge().pressGo();
    setPhase(Phase::of(Phase::Kind::running));
    replacePoll(s_.scheduler->after(goCheckMs, [this] {
        const auto state = bridge().goState ? std::optional<GoState>(bridge().goState()) : std::nullopt;
        const bool launched = bridge().runsLaunched && bridge().runsLaunched() > launchedBeforeGo_;
        // GO counts as refused only when no new run was counted and the knob shows none of
        // running, done or error. The session then goes back to confirm, where it can be pressed
        // again.
        if (!launched
            && (!state || !(*state == GoState::running || *state == GoState::done || *state == GoState::error))) {
            setPhase(Phase::of(Phase::Kind::confirm));
            goRefused_ = true;
            const auto glass = bridge().lastGlassNote ? bridge().lastGlassNote() : std::nullopt;
            setNote(glass ? *glass : QStringLiteral("The deck did not start — see its note"));
            poll_.reset();
            // setPhase() signalled before goRefused_ was set, and setNote() stays quiet when the
            // text is the same, so without this signal listeners could miss that canOpenMain() has
            // changed.
            emit changed();
            return;
        }
        replacePoll(s_.scheduler->every(runStepMs, [this] { runWatchTick(); }));
    }));
}

void DropletSession::runWatchTick()
{
    if (!bridge().goState)
        return;
    const GoState state = bridge().goState();
    if (state == GoState::running) {
        followReel();
        return;
    }
    // The run has ended, whatever the knob says now: a run a pulled drive
    // stopped leaves it armed again at once, to offer RESUME on the deck.
    const auto line = bridge().verdictLine ? bridge().verdictLine() : std::nullopt;
    // The deck's own verdict line comes first; without one, the knob at done gives DONE and any
    // other state gives STOPPED.
    const QString verdict = line ? *line : state == GoState::done ? QStringLiteral("DONE") : QStringLiteral("STOPPED");
    poll_.reset();
    setPhase(Phase::finished(verdict));
    journal(QStringLiteral("DROPLET finished · finished(\"") + verdict + QStringLiteral("\")"));
    // Whatever the verdict, and however soon the run ended, the card wears
    // the letter its files went out under.
    if (const auto worn = bridge().reelWorn ? bridge().reelWorn() : std::nullopt)
        wearReel(*worn);
    // Has to follow the reel update above, because it compares the deck's letter with the one this
    // card wore.
    carryReelOn();
    emit changed();
}

void DropletSession::followReel()
{
    // The deck's naming wears the droplet's own letter until the deck's plan
    // moves the card on: while the run is still being planned it says
    // nothing of the letter the run delivers under.
    if (!reelInUse_ || !bridge().reel)
        return;
    if (const QString deck = bridge().reel().alpha; deck != reelOwn_)
        wearReel(deck);
}

// The deck moves a card off a letter the project already holds on the
// drives: the card wears the letter the run delivers it under.
void DropletSession::wearReel(const QString& alpha)
{
    // An unchanged letter returns here, so the ticks of a long run write one journal line per
    // change and not one per tick.
    if (!reelInUse_ || !droplet_ || alpha == reelInUse_->alpha)
        return;
    // Back to its own letter: the drives hold this card's own copies there.
    journal(alpha == reelOwn_ ? QStringLiteral("DROPLET reel · the drives hold this card's own copies as reel ") + alpha
                              : QStringLiteral("DROPLET reel · ") + reelInUse_->alpha
                                    + QStringLiteral(" is taken in this project · this card becomes reel ") + alpha);
    // reelOwn_ stays as it is, so that a later return to the card's own letter can still be told
    // apart.
    reelInUse_->alpha = alpha;
    setNote(introNote(*droplet_));
    emit changed();
}

void DropletSession::askReelAhead(std::function<void()> then)
{
    // A question asked again (the names typed while the card was read) takes
    // over the ones before it, and what waited on them waits on it.
    reelThens_.push_back(std::move(then));
    const auto goOn = [this] {
        // The list is emptied before the calls, so a step that asks again queues on a fresh list
        // and not on the one being walked.
        for (const auto& next : std::exchange(reelThens_, {}))
            next();
    };
    // With no reel in use, or nobody to ask, the reel counts as known and the waiting steps run
    // before this returns.
    if (!reelInUse_ || !bridge().reelAhead) {
        reelKnown_ = true;
        if (droplet_)
            setNote(introNote(*droplet_));
        goOn();
        return;
    }
    const qint64 ask = ++reelAsks_;
    reelAsking_ = true;
    emit changed();
    // The answer may come after the session is gone. goOn holds a plain this, so it may run only
    // after the test of self.
    bridge().reelAhead([self = QPointer<DropletSession>(this), ask, goOn](const QString& alpha) {
        // Only the last question of a session still there counts.
        if (!self || ask != self->reelAsks_)
            return;
        // The letter is settled before the waiting steps run, so they see the new one.
        self->reelAnswered(alpha);
        goOn();
    });
}

void DropletSession::reelAnswered(const QString& alpha)
{
    reelAsking_ = false;
    reelKnown_ = true;
    wearReel(alpha);
    // Needed even when the letter stays the same: for own letter A and answer A, wearReel()
    // returns early, yet the note may name the reel only now that it is known.
    if (droplet_)
        setNote(introNote(*droplet_));
    emit changed();
}

void DropletSession::carryReelOn()
{
    const auto safe = bridge().verdictSafe ? bridge().verdictSafe() : std::nullopt;
    // Without a safe verdict the reel is not moved on and the remembered one stays as it was.
    if (!safe || !*safe || !reelInUse_ || !bridge().reel)
        return;
    // Advances only while the deck still shows the card's letter. If the card wore A and the deck
    // already shows B, B is kept, as another step would skip it.
    if (bridge().reel().alpha == reelInUse_->alpha && bridge().advanceReel)
        bridge().advanceReel();
    const DropletReel next = bridge().reel();
    // Stored with today's day, so that a later opening can tell whether the reel belongs to the
    // same day.
    memory_.rememberReel(next.alpha, next.start, today());
    if (s_.journal)
        DropletLocalMemory::save(memory_, s_.memoryFolder, identity_, *s_.journal);
    journal(QStringLiteral("DROPLET reel · card wore ") + reelInUse_->alpha + QStringLiteral(" · next card ") +
            next.alpha + QStringLiteral(" (remembered on this computer)"));
}

void DropletSession::openMain()
{
    if (!canOpenMain())
        return;
    // A missing launcher is treated as a failure, so the droplet does not quit with nothing opened
    // in its place.
    const auto failure = s_.openMainApplication ? s_.openMainApplication()
                                                : std::optional<QString>(QStringLiteral("no way to start it"));
    // Quits only after a start without a reported failure; otherwise the session stays in its
    // phase and can try again.
    if (!failure) {
        if (s_.terminate)
            s_.terminate();
        return;
    }
    journal(QStringLiteral("DROPLET open Tolvane failed · ") + *failure);
    setNote(QStringLiteral("Tolvane could not be opened from here · open it from Applications"));
}

void DropletSession::takeLater(const QStringList& sources)
{
    if (sources == pendingSources_)
        return;
    // The new list replaces the one held before; sources are not added up.
    pendingSources_ = sources;
    emit changed();
}

// ---- a droplet made on another machine ------------------------------------------

QStringList DropletSession::placesToCheck() const
{
    QStringList lines;
    for (const auto& [index, path] : located_)
        lines << QStringLiteral("COPY %1 → ").arg(index + 1) + path;
    return lines;
}

void DropletSession::acceptPlaces()
{
    if (phase_.kind != Phase::Kind::checkPlaces)
        return;
    // The agreement is replaced and not added to, so it covers just the folders seated now.
    memory_.acceptedPaths.clear();
    for (const auto& [index, path] : located_)
        memory_.acceptedPaths.push_back(path);
    emit changed();
    if (s_.journal)
        DropletLocalMemory::save(memory_, s_.memoryFolder, identity_, *s_.journal);
    journal(QStringLiteral("DROPLET places accepted · ") + placesToCheck().join(QStringLiteral(" · ")));
    if (droplet_)
        setNote(introNote(*droplet_));
    // Placing goes on from here with the accepted folders already in memory, so they have to be
    // stored before this call.
    locateDrives();
}

} // namespace tolvane::app
