#include "ui/DeckFeeds.h"

#include "app/settings/SettingsModel.h"
#include "app/compose/RootSnapshot.h"
#include "app/deck/HeaderFeed.h"
#include "clipcheck/ScreeningFacts.h"
#include "app/deck/SpeedSightings.h"
#include "app/intake/RunReadings.h"
#include "app/compose/DeckRoot.h"
#include "app/well/DropList.h"
#include "app/well/Lockups.h"
#include "app/well/MediaInfoRequest.h"
#include "foundation/HashKind.h"
#include "naming/RenamerModel.h"
#include "papers/ReportHeader.h"
#include "ui/DeckFeedWords.h"
#include "ui/LaneView.h"
#include "ui/WellView.h"
#include "ui/instruments/DeckHeader.h"

#include <QDir>
#include <QHash>
#include <QTimer>
#include <QUrl>

namespace tolvane::ui {

using namespace app;

namespace {

template <class F>
std::function<void()> whileAlive(const std::shared_ptr<DeckWidgetFeeds*>& alive, F&& work)
{
    return [weak = std::weak_ptr<DeckWidgetFeeds*>(alive), work = std::forward<F>(work)] {
        if (const auto self = weak.lock())
            work(**self);
    };
}

} // namespace

DeckWidgetFeeds::DeckWidgetFeeds(DeckRoot& root, Ports ports, Widgets widgets, QObject* parent)
    : QObject(parent)
    , root_(root)
    , p_(std::move(ports))
    , header_(widgets.header)
    , well_(widgets.well)
    , pills_(widgets.pills)
    , history_(p_.settings, p_.journal, p_.clock)
    , notes_(p_.clock, p_.scheduler, history_,
             {[&root](const QString& who, const std::optional<QUuid>& driveID) -> QString {
                  if (who == QStringLiteral("CARD"))
                      return root.deck.seats.card ? root.deck.seats.card->name : QString();
                  for (const auto& drive : root.deck.seats.copies) {
                      if (drive && driveID && drive->id == *driveID)
                          return drive->name;
                  }
                  return {};
              },
              [this](const deck::SpeedNotes::Sighting& sighting) { noteSighting(sighting); }})
    , healthCheck_({p_.main, p_.background, p_.scheduler, p_.journal, root.notices, p_.settings, board_,
                    p_.healthReading ? p_.healthReading : deck::DriveHealthCheck::systemReading(),
                    [&root] { return root.notices.notice.get().has_value(); }})
    , healthWatch_(healthCheck_, root.deck.seats.card, root.deck.seats.copies)
    , recents_(p_.settings, p_.volumeUuid ? p_.volumeUuid : lanes::RecentDestinations::systemVolumeUuid(),
               [this] {
                   // A change to the list makes every reading under way stale.
                   for (const auto& feed : recentsFeeds_) {
                       if (feed)
                           feed->listChanged();
                   }
               })
    , watch_(p_.volumes, p_.scheduler, p_.main, p_.background,
             [this](const lanes::DriveReading& reading) { driveRead(reading); }, p_.exists)
    , alive_(std::make_shared<DeckWidgetFeeds*>(this))
{
    for (LaneView* lane : widgets.lanes) {
        if (lanes_.size() < 3)
            lanes_.emplace_back(lane);
    }
    for (size_t slot = 0; slot < lanes_.size(); ++slot) {
        recentsFeeds_[slot] = std::make_unique<lanes::RecentsRefresh>(
            recents_, p_.main, p_.background, [this, slot](const std::vector<lanes::RecentOffer>& offers) {
                if (lanes_[slot])
                    lanes_[slot]->setRecentOffers(offers);
            });
    }
    if (header_) {
        connect(header_, &instruments::DeckHeader::showReceipt, this, [this] {
            const auto& report = root_.deck.run.reportURL.get();
            if (p_.opener && report && !report->isEmpty())
                p_.opener->open(QUrl::fromUserInput(*report));
        });
        connect(header_, &instruments::DeckHeader::appBecameActive, this, [this] { watch_.readNow(); });
        header_->setClock([this] { return p_.clock.now(); });
        headerBeat_.setInterval(125);
        connect(&headerBeat_, &QTimer::timeout, this, [this] { feedHeaderNow(); });
        headerBeat_.start();
    }

    // The models outlive the feeds: what the feeds leave on them checks first.
    const auto soon = whileAlive(alive_, [](DeckWidgetFeeds& self) { self.refreshSoon(); });
    root_.deck.go.observe(soon);
    root_.undo.observe(soon);
    root_.notices.notice.observe(soon);
    root_.view.scanning.observe(soon);
    root_.view.scanCount.observe(soon);
    root_.deck.run.verdict.observe(soon);
    root_.deck.run.result.observe(soon);
    root_.deck.run.laneVerified.observe(soon);
    root_.deck.run.laneWritten.observe(soon);
    root_.deck.run.copiedFileIDs.observe(soon);
    root_.deck.run.laneFull.observe(soon);
    root_.deck.run.laneFlagged.observe(soon);
    root_.deck.run.standingNotice.observe(soon);
    root_.deck.owedDrives.changes.observe(soon);
    root_.deck.run.verifiedFileIDs.observe(soon);
    root_.deck.run.flaggedFileIDs.observe(soon);
    root_.deck.run.refusedFileIDs.observe(soon);
    root_.deck.run.papersFiled.observe(soon);
    root_.deck.run.reportURL.observe(soon);
    root_.deck.run.liveMBs.observe(soon);
    notes_.note.observe(soon);
    notes_.holdUntil.observe(soon);
    // The third card copied turns the lockups compact while they are on screen.
    if (p_.odometer)
        connect(p_.odometer, &OdometerStore::changed, this, [this] { refreshSoon(); });
    // The widgets show the deck as it is from the start: the empty lanes
    // read their remembered drives as soon as they appear.
    refreshSoon();
}

DeckWidgetFeeds::~DeckWidgetFeeds() = default;

void DeckWidgetFeeds::refreshSoon()
{
    if (pending_)
        return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_)
            refresh();
    });
}

void DeckWidgetFeeds::noteSighting(const deck::SpeedNotes::Sighting& sighting)
{
    if (!p_.ledger)
        return;
    // The card history is read and written away from the deck; the machine
    // and the time are the deck's own, taken now.
    FileLedger* ledger = p_.ledger;
    Journal* journal = &p_.journal;
    const QString machine = ReportHeader::machineName();
    const QDateTime now = p_.clock.now();
    p_.background.start([ledger, journal, sighting, machine, now] {
        deck::noteSighting(*ledger, *journal, sighting.key, sighting.who, sighting.name, sighting.mbs, machine, now);
    });
}

std::optional<qint64> DeckWidgetFeeds::cardsCopied() const
{
    if (p_.odometer)
        return p_.odometer->cardsCopied();
    return std::nullopt;
}

void DeckWidgetFeeds::setReduceMotion(bool on)
{
    if (reduceMotion_ == on)
        return;
    reduceMotion_ = on;
    refresh();
}

bool DeckWidgetFeeds::requestMediaInfo(well::MediaInfoRequest& request) const
{
    return well_ && well_->requestMediaInfo(request, root_.deck.go.state() == GoState::running);
}

deck::DeckSnapshot DeckWidgetFeeds::snapshot()
{
    deck::DeckExtras extras;
    if (const auto& note = notes_.note.get()) {
        extras.speedNote = deck::SpeedNoteFacts{note->who, note->mbs, note->key, note->driveID};
        extras.speedNoteBand = history_.range(note->key);
    }
    extras.speedHoldUntil = notes_.holdUntil.get();
    extras.cardsCopied = cardsCopied().value_or(0);
    deck::DeckSnapshot s = deck::snapshotOf(root_, p_.renamer, p_.settings, p_.clock.now(), extras);
    if (p_.complete)
        p_.complete(s);
    return s;
}

void DeckWidgetFeeds::feedHeaderNow()
{
    if (!header_ || !header_->isVisible())
        return;
    const deck::DeckSnapshot s = snapshot();
    feedHeader(s, feeds::snapshotWords(s));
}

void DeckWidgetFeeds::refresh()
{
    pending_ = false;
    const deck::DeckSnapshot s = snapshot();
    const feeds::SnapshotWords words = feeds::snapshotWords(s);

    // The run's launch: its drives go to the front of the remembered list.
    const GoState go = root_.deck.go.state();
    if (go == GoState::running && lastGo_ != GoState::running)
        lanes::rememberRunDestinations(recents_, root_.deck.seats.seatedCopies());
    lastGo_ = go;

    // A card or drive that newly came onto the deck gets its health check.
    healthWatch_.look();
    watchDrives();

    // A run's every file moves the header's counts, and the header's repaint
    // repaints the knob and the ground under it: while the run goes on, the
    // header takes them at most 25 times a second, and the beat (eight a
    // second) always hands it the last. Any change of the run's state shows
    // at once.
    const bool paced = go == GoState::running && headerFedGo_ == GoState::running && header_ && header_->isVisible()
        && headerFed_.isValid() && headerFed_.elapsed() < 40;
    if (!paced)
        feedHeader(s, words);
    feedLanes(s, words);
    feedWell(s);
}

void DeckWidgetFeeds::feedHeader(const deck::DeckSnapshot& s, const feeds::SnapshotWords& w)
{
    headerFed_.start();
    headerFedGo_ = root_.deck.go.state();
    if (!header_)
        return;
    deck::HeaderWords hw;
    hw.cardHeadline = w.cardHeadline.text;
    hw.cardHeadlineTint = w.cardHeadline.tint;
    hw.monoWords = w.monoWords;
    hw.recallLine = w.recallLine.text;
    hw.recallTint = w.recallLine.tint;
    hw.runStatusLine = w.runStatusLine.text;
    hw.runStatusTint = w.runStatusLine.tint;
    hw.sideReadLine = w.sideReadLine;
    hw.tailLine = w.tailLine;
    hw.idleEstimateSeconds = w.idleEstimateSeconds;
    hw.etaPhase = etaPhase();
    hw.laneHero = w.laneHero;
    hw.laneGood = w.laneGood;
    hw.cardSeq = !s.renameOn ? QString() : p_.cardLabel ? p_.cardLabel() : p_.renamer.cardLabel();
    hw.doubleCheckSource = s.doubleCheckSource;
    hw.scanwiseOn = s.scanwiseOn;
    hw.verifyAlgorithm = HashKinds::raw(deck::shownHashKind(s, p_.settings));
    if (w.speed)
        hw.speedReading = deck::SpeedLineReading{w.speed->word, w.speed->mbs, w.speed->tint};
    hw.liveSpeedReading = w.liveSpeed;
    hw.speedHoldUntil = s.speedHoldUntil;
    hw.verdictPending = s.verdictPending;
    hw.reduceMotion = reduceMotion_;
    hw.goRunColor = deck::Tint::value(runColorForProgress(s.progress) & 0xFFFFFF);
    deck::HeaderBar bar = deck::headerBarFrom(s, hw, s.now);
    // The card column names the card by its profile when its camera has no
    // name of its own, and carries the profile's emblem.
    if (bar.card) {
        bar.card->typeLabel = s.cardTypeLabel;
        bar.card->emblem = s.cardEmblem;
    }
    if (!(bar == header_->bar()))
        header_->setBar(bar);
    if (pills_) {
        const auto pills = root_.deck.enginePills();
        pills_->setPills(pills.hashWord, pills.cloneRun, pills.live, deck::Tint::of(deck::TintToken::readoutCyan));
    }
}

deck::HeaderBar::EtaPhase DeckWidgetFeeds::etaPhase() const
{
    // The knob's own remaining time: seeded from the estimate at launch,
    // then kept to the pace the run shows.
    const EtaPhase& knob = root_.deck.go.etaPhase();
    deck::HeaderBar::EtaPhase eta;
    if (root_.deck.go.state() != GoState::running)
        return eta;
    switch (knob.kind) {
    case EtaPhase::Kind::idle: eta.kind = deck::HeaderBar::EtaPhase::Kind::idle; break;
    case EtaPhase::Kind::estimating: eta.kind = deck::HeaderBar::EtaPhase::Kind::estimating; break;
    case EtaPhase::Kind::counting:
        eta.kind = deck::HeaderBar::EtaPhase::Kind::counting;
        eta.anchorEta = knob.anchorEta;
        eta.anchoredAt = knob.anchoredAt;
        eta.skew = knob.skew;
        break;
    }
    return eta;
}

void DeckWidgetFeeds::feedLanes(const deck::DeckSnapshot& s, const feeds::SnapshotWords& w)
{
    const auto copied = cardsCopied();
    for (size_t slot = 0; slot < lanes_.size(); ++slot) {
        LaneView* lane = lanes_[slot];
        if (!lane)
            continue;
        const auto& drive = s.copies[slot];
        lane->setInputs(w.lanes[slot]);
        lane->setAttention(w.laneAttention[slot]);
        lane->setHealthWord(drive ? board_.word(*drive) : std::nullopt);
        lane->setCardsCopied(copied);
        lane->setReduceMotion(reduceMotion_);
        // An empty bay offers the remembered drives, read afresh each time
        // the lane empties.
        const bool empty = !drive;
        if (empty && !laneWasEmpty_[slot] && recentsFeeds_[slot])
            recentsFeeds_[slot]->refresh();
        laneWasEmpty_[slot] = empty;
    }
}

void DeckWidgetFeeds::feedWell(const deck::DeckSnapshot& s)
{
    if (!well_)
        return;
    const auto& card = root_.deck.seats.card;
    // The deck's card compares deeply only once its count of changes moved.
    const bool sourceChanged = card.version() != wellCardVersion_ && !WellView::same(card, wellCard_);
    wellCardVersion_ = card.version();
    if (sourceChanged) {
        // One copy of the card, shared by the well and the worker below.
        wellCard_ = WellView::shared(card, well_->source());
        well_->setSource(wellCard_);
        well_->setDropGroups(std::nullopt);
        const quint64 generation = ++dropGeneration_;
        if (card && card->shape == SourceShape::files) {
            // Grouping the dropped files reads every file's place: away from the deck.
            p_.background.start([source = wellCard_, generation, weak = std::weak_ptr<DeckWidgetFeeds*>(alive_),
                                 &main = p_.main] {
                auto groups = well::dropGroupsOf(*source);
                main.post([weak, generation, groups = std::move(groups)]() mutable {
                    const auto self = weak.lock();
                    if (!self || (*self)->dropGeneration_ != generation || !(*self)->well_)
                        return;
                    (*self)->well_->setDropGroups(std::move(groups));
                });
            });
        }
    }
    well_->setCardsCopied(cardsCopied());
    well_->setReduceMotion(reduceMotion_);
    well_->setRenameOn(s.renameOn);
    well::DropNaming naming;
    naming.renameOn = s.renameOn;
    well_->setDropNaming(naming);
    // The empty well's word: the scan's count while a source is walked, else
    // what to seat; its glow and glint ask a new user for the first cards.
    const QString label =
        RunReadings::sourceHeading(root_.view.scanning.get(), root_.view.scanCount.get(), root_.deck.sessionCards);
    if (label != well_->dropLabel())
        well_->setDropLabel(label);
    const bool attention = well::wellAttention(card.has_value(), s.launchCount, cardsCopied().value_or(0));
    if (attention != well_->attention())
        well_->setAttention(attention);

    // The well lists its rows again on every new set of marks: only when they
    // differ from what it shows. The deck's panels give the same marks with
    // the names the run plans; those stay as they are.
    const bool marksMoved = runMarks_.update(root_.deck.run, card, sourceChanged);
    WellMarks marks = wellMarks();
    // Only a drop's rows read the marks by path. The well keeps what it is
    // handed, and a set shared with it is copied whole at the next file that
    // lands: a card's well is handed none.
    if (!card || card->shape != SourceShape::files) {
        marks.verifiedPaths.clear();
        marks.flaggedPaths.clear();
    }
    // With UNWRAP on, a row per take, marked and named by its movie.
    if (card && s.unwrapTakes)
        marks.showTakes(well::takeRows(*s.unwrapTakes, *card, root_.deck.run, root_.deck.unwrapOn, marks.refused));
    const WellMarks& shown = well_->marks();
    // The sets share their data with the marks shown, so an unmoved set
    // compares at once.
    const bool same = !marksMoved && shown.takeRows == marks.takeRows && shown.verified == marks.verified
                      && shown.flagged == marks.flagged
                      && shown.flaggedLoose == marks.flaggedLoose
                      && shown.reportFiled == marks.reportFiled && shown.refused == marks.refused
                      && shown.refusedTakes == marks.refusedTakes
                      && shown.verifiedPaths == marks.verifiedPaths && shown.flaggedPaths == marks.flaggedPaths
                      && shown.activeHighlight == marks.activeHighlight && shown.clipCheck == marks.clipCheck
                      && shown.clipCheckLine == marks.clipCheckLine && !sourceChanged;
    if (!same) {
        // The names the takes' movies went out as, beside those shown.
        QHash<QUuid, QString> names = shown.plannedNames;
        names.insert(marks.plannedNames);
        marks.plannedNames = std::move(names);
        well_->setMarks(std::move(marks));
    }
}

WellMarks DeckWidgetFeeds::wellMarks() const
{
    // The run knows its files; the well lists the card's clips. A clip is
    // the file at its source path, so the two meet there.
    WellMarks marks;
    const auto& run = root_.deck.run;
    runMarks_.update(run, root_.deck.seats.card, false);
    marks.verified = runMarks_.verifiedClips();
    marks.flagged = runMarks_.flaggedClips();
    marks.verifiedPaths = runMarks_.verifiedPaths();
    marks.flaggedPaths = runMarks_.flaggedPaths();
    if (root_.deck.seats.card && root_.deck.seats.card->shape != SourceShape::files) {
        marks.flaggedLoose = runMarks_.flaggedLoose(run);
        for (const MediaClip& row : marks.flaggedLoose)
            marks.flagged.insert(row.id);
    }
    app::well::RefusedMarks refused = app::well::refusedMarks(run, root_.deck.seats.card);
    marks.refused = std::move(refused.clips);
    marks.refusedTakes = refused.takes;
    marks.reportFiled = run.reportURL.get().has_value();
    marks.activeHighlight = root_.deck.go.state() == GoState::running;
    // The clip check's marks: the clips of the card whose delivered copy
    // it found fault with, and its one line while any clip is flagged.
    if (const auto& report = run.screening.get()) {
        for (const QUuid& id : deck::qcFlaggedClipIDs(report, root_.deck.seats.card))
            marks.clipCheck.insert(id);
        marks.clipCheckLine = ScreeningFacts::deckLine(*report, run.screeningFindingsIn.get());
    }
    return marks;
}

void DeckWidgetFeeds::watchDrives()
{
    std::vector<lanes::WatchedDrive> drives;
    for (const auto& drive : root_.deck.seats.copies) {
        if (drive)
            drives.push_back({drive->id, drive->path, drive->volumeUUID, drive->seatedAs});
    }
    // A new set reads at once; the same set keeps its rhythm.
    if (drives == watched_)
        return;
    watched_ = drives;
    watch_.setDrives(std::move(drives));
}

void DeckWidgetFeeds::driveRead(const lanes::DriveReading& reading)
{
    if (root_.driveRead(reading))
        refreshSoon();
}

} // namespace tolvane::ui
