#include "ui/ReportPanelView.h"
#include "ui/MainDeck.h"

#include "app/base/QtPorts.h"
#include "app/compose/RootSnapshot.h"
#include "app/deck/DeckWords.h"
#include "app/intake/CardWords.h"
#include "app/run/DeckPreviews.h"
#include "app/compose/DeckRoot.h"
#include "app/base/QtRunPorts.h"
#include "foundation/UserDefaults.h"
#include "look/Glass.h"
#include "look/Switch.h"
#include "naming/RenamerModel.h"
#include "papers/RunVerdictWords.h"
#include "recognition/CardKind.h"
#include "ui/DeckPopover.h"
#include "ui/DestinationMonitor.h"
#include "ui/LaneList.h"
#include "ui/LaneView.h"
#include "foundation/FileClassifier.h"
#include "ui/instruments/DeckHeader.h"
#include "ui/instruments/GoKnobFace.h"
#include "app/shell/ArcMirror.h"
#include "app/deck/KnobController.h"
#include "ui/WellView.h"
#include "foundation/TPLog.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "look/SpineButton.h"
#include "ui/Windows.h"
#include "ui/intake/CardPickers.h"
#include "ui/intake/SourcePanel.h"
#include "ui/renamer/RenamerView.h"

#include <QDir>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QUrl>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace tolvane::ui {
using namespace tolvane::look;
using app::GoState;

namespace {


// Tracked capitals in a shipped face.
QFont face(const QString& name, double size, double tracking = 0)
{
    QFont f = bundledFont(name, size);
    if (tracking != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

} // namespace

// ---- the deck's places -------------------------------------------------------------------

namespace {

// The STOP / CLEAR legend laid over its key: "CLEAR", "/" and "STOP", the
// live word lit. Presses go through to the key.
class StopClearLegend : public QWidget {
public:
    explicit StopClearLegend(QWidget* key)
        : QWidget(key)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("stopClearLegend"));
    }
    void setStopMode(bool stop)
    {
        if (stop == stop_)
            return;
        stop_ = stop;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QFont f = SpineButton::labelFont();
        p.setFont(f);
        const QFontMetricsF m(f);
        const QString clear = QStringLiteral("CLEAR"), slash = QStringLiteral("/"), stop = QStringLiteral("STOP");
        const double gap = pt(5);
        const double total = m.horizontalAdvance(clear) + m.horizontalAdvance(slash) + m.horizontalAdvance(stop) + 2 * gap;
        double x = (width() - total) / 2;
        const double y = (height() + m.ascent() - m.descent()) / 2;
        const QColor ink = Palette::ink();
        p.setPen(stop_ ? ink : QColor(238, 114, 40));
        p.drawText(QPointF(x, y), clear);
        x += m.horizontalAdvance(clear) + gap;
        p.setPen(QColor(0x90, 0x90, 0x90));
        p.drawText(QPointF(x, y), slash);
        x += m.horizontalAdvance(slash) + gap;
        p.setPen(stop_ ? QColor(201, 54, 59) : ink);
        p.drawText(QPointF(x, y), stop);
    }
    void resizeEvent(QResizeEvent*) override {}

private:
    bool stop_ = false;
};

// A shaded band behind a deck panel with its hairline pairs; it runs past
// the panel's sides as far as the deck's margins.
class PanelBand : public QWidget {
public:
    PanelBand(double shade, bool bottomHairlines, QWidget* parent = nullptr)
        : QWidget(parent)
        , shade_(shade)
        , bottom_(bottomHairlines)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRectF r(rect());
        if (shade_ != 0)
            surfaceShade(p, r, shade_);
        auto hairlines = [&p, &r](double y) {
            p.fillRect(QRectF(r.left(), y, r.width(), 1), QColor(0, 0, 0, 115));
            p.fillRect(QRectF(r.left(), y + 1, r.width(), 1), QColor(255, 255, 255, 18));
        };
        hairlines(r.top());
        if (bottom_)
            hairlines(r.bottom() - 1);
    }

private:
    double shade_;
    bool bottom_;
};

QLabel* panelWord(const QString& text)
{
    auto* l = new QLabel(text);
    l->setFont(face(QStringLiteral("ArchivoNarrow-Medium"), 11, 2.2));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Palette::inkLabel());
    l->setPalette(pal);
    return l;
}

bool sameInputs(const app::lanes::LaneInputs& a, const app::lanes::LaneInputs& b)
{
    return a.drive == b.drive && a.incomingGB == b.incomingGB && a.resumeWord == b.resumeWord
        && a.isCopying == b.isCopying && a.goState == b.goState && a.written == b.written && a.verified == b.verified
        && a.totalFiles == b.totalFiles && a.isFull == b.isFull && a.hasFlagged == b.hasFlagged
        && a.checkedThroughDriver == b.checkedThroughDriver && a.liveTestMBs == b.liveTestMBs;
}

QString localPath(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : (url.scheme().isEmpty() ? url.path() : QString());
}

} // namespace

MainDeck::MainDeck(app::DeckRoot& root, QObject* parent)
    : MainDeck(root, Hands{*new app::SystemClock, *new app::QtScheduler, UserDefaults::standard()}, parent)
{
    // The clock and timers made above belong to this deck.
    ownClock_.reset(const_cast<app::Clock*>(&clock_));
    ownScheduler_.reset(&scheduler_);
}

MainDeck::MainDeck(app::DeckRoot& root, Hands hands, QObject* parent)
    : QObject(parent)
    , root_(root)
    , clock_(hands.clock)
    , scheduler_(hands.scheduler)
    , defaults_(hands.defaults)
    , renamer_(hands.renamer)
    , stopClear_({})
{
    stopClear_ = app::StopClearKey({
        {},
        [this] { emit command(app::AppCommand::stop); },
        [this] { emit command(app::AppCommand::clear); },
        [this] {
            if (intents_.clearPreset)
                intents_.clearPreset();
        },
        [this] { emit clearAllRequested(); },
        [this] { return root_.clearAll.hasClearAllWork(); },
        [this](const QString& line) { root_.notices.post(line, app::Tone::amber(), 4.0); },
    });

    if (!renamer_) {
        ownRenamer_ = RenamerModel::makeBlank();
        renamer_ = ownRenamer_.get();
    }
    previewQueue_ = std::make_unique<app::QtMainQueue>(this);
    previewWork_ = std::make_unique<app::PoolBackground>();
    previews_ = std::make_unique<app::DeckPreviews>(root_.deck.seats, *renamer_, *renamer_, defaults_, *previewQueue_, *previewWork_);
    // The names are shown under the letter GO would give the card: the run
    // road works it out by its own rule.
    previews_->askLettersWith([this](std::vector<OffloadPlanner::SurveyEntry> entries, const QString& sourceName,
                                     std::function<void(const QString&)> answer) {
        root_.deck.letterAhead(std::move(entries), sourceName, std::move(answer));
    });
    header_ = new QWidget;
    header_->setObjectName(QStringLiteral("deckHeader"));
    // The header deck: the header pane with the card, the estimate or the
    // verdict and the LCD strip (where the deck's notices speak), the seam
    // of the run's progress under it, and the GO knob laid over its middle.
    auto* h = new QVBoxLayout(header_);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    auto* top = new instruments::HeaderDeck;
    top->setObjectName(QStringLiteral("headerDeck"));
    top->setFixedSize(app::DeckSpineGeometry::rowWidth, instruments::HeaderDeck::titleHeight
                                                            + instruments::HeaderDeck::paneHeight
                                                            + instruments::HeaderDeck::bandHeight);
    headerPane_ = new instruments::DeckHeader;
    headerPane_->setObjectName(QStringLiteral("headerPane"));
    headerPane_->setClock([this] { return clock_.now(); });
    seam_ = new instruments::ProgressSeam(scheduler_);
    seam_->setObjectName(QStringLiteral("progressSeam"));
    // The GO knob: its controller turns presses into GO (and the ring's
    // hold into the floating arc); the deck decides what GO means.
    knob_ = new app::KnobController(
        root_.deck.go, scheduler_, app::ArcMirror::shared(),
        app::KnobController::Intents{
            [this] { emit command(app::AppCommand::go); },
            [this] { emit command(app::AppCommand::stop); },
            [this] {
                if (intents_.openArc)
                    intents_.openArc();
            },
            [this] { return intents_.arcShown && intents_.arcShown(); },
            {},
            {}},
        this);
    knobFace_ = new GoKnobFace(nullptr, &scheduler_);
    knobFace_->setObjectName(QStringLiteral("goKnob"));
    knobFace_->setFixedSize(knobSize);
    GoKnobFace::connectTo(knobFace_, knob_);
    top->setPane(headerPane_);
    top->setBand(seam_);
    top->setWell(knobFace_);
    // The engine pills stand over the deck's top, 104 pt down from it and
    // leading-aligned; only as wide as two pills, so the pane beside them
    // keeps its clicks.
    enginePills_ = new instruments::EnginePillsView(top);
    enginePills_->setObjectName(QStringLiteral("enginePills"));
    enginePills_->setGeometry(0, 104, 2 * 128 + 8, 20);
    enginePills_->raise();
    h->addWidget(top, 0, Qt::AlignHCenter);

    lower_ = buildBody();
    mini_ = buildMini();

    // The run's counts move the lanes and the well at once; everything the
    // intake writes is seen by the poll.
    auto again = [self = QPointer<MainDeck>(this)] {
        if (self)
            self->refreshFolded();
    };
    root_.deck.go.observe(again);
    root_.deck.run.laneVerified.observe(again);
    root_.deck.run.laneFull.observe(again);
    root_.deck.run.verifiedFileIDs.observe(again);
    root_.deck.run.fileByID.observe(again);
    previews_->previewEntries.observe(again);
    previews_->plannedNamesMade.observe(again);
    root_.notices.notice.observe(again);
    root_.view.scanning.observe(again);
    poll_.setInterval(125);
    connect(&poll_, &QTimer::timeout, this, [this] {
        ++polledRefreshCount_;
        refresh();
    });
    poll_.start();
    if (renamer_)
        renamerWatch_ = renamer_->observe({}, [again](RenamerField) { again(); });

    // The whole-drive question, asked over the deck; the answer goes back to
    // the alert's model, which decides what is seated.
    root_.view.showDriveWarning.observe([self = QPointer<MainDeck>(this)] {
        if (self && self->root_.view.showDriveWarning.get())
            self->askWholeDrive();
    });
    refresh();
}

WellView* MainDeck::well() const { return well_; }
LaneView* MainDeck::lane(int slot) const { return lanes_[size_t(slot - 1)]; }
LaneList* MainDeck::laneList() const { return laneList_; }
std::optional<QString> MainDeck::folderMapTag() const { return previews_ ? previews_->folderMapTag() : std::nullopt; }
DestinationMonitor* MainDeck::monitor() const { return monitor_; }

MainDeck::~MainDeck()
{
    poll_.stop();
    renamerWatch_.reset();
    // The widgets may outlive this object inside their window, or go before
    // it when the window deletes its children; those still there are told
    // their callbacks reach it no more.
    if (well_)
        well_->setCallbacks({});
    for (LaneView* lane : lanes_)
        if (lane)
            lane->setCallbacks({});
}

QWidget* MainDeck::buildBody()
{
    using namespace app::DeckSpineGeometry;
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("deckBody"));
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 8, 0, 0);
    v->setSpacing(0);

    // The instrument row: the card column on the left, the lane column on
    // the right, nothing between them and nothing over them.
    auto* instruments = new QWidget;
    instruments->setObjectName(QStringLiteral("instrumentRow"));
    instruments->setFixedSize(rowWidth, rowHeight);
    auto* row = new QHBoxLayout(instruments);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(gap);

    auto* cardColumn = new QWidget;
    cardColumn->setObjectName(QStringLiteral("cardColumn"));
    cardColumn->setFixedSize(columnWidth, rowHeight);
    auto* cc = new QVBoxLayout(cardColumn);
    cc->setContentsMargins(0, 0, 0, 0);
    well_ = new WellView(defaults_, clock_);
    well_->setObjectName(QStringLiteral("sourceWell"));
    well_->setFixedSize(columnWidth, rowHeight);
    cc->addWidget(well_, 0, Qt::AlignTop);
    WellCallbacks wc;
    wc.activate = [this] { chooseSource(); };
    wc.dropURLs = [this](const QList<QUrl>& urls) { dropSources(urls); };
    // The clip under the pointer, or just selected, goes to the preview monitor.
    wc.hoverClip = [this](const std::optional<MediaClip>& clip) {
        hoverClip_ = clip;
        root_.picons.hover(clip);
        refreshMonitor();
    };
    well_->setCallbacks(std::move(wc));
    row->addWidget(cardColumn, 0, Qt::AlignTop);

    // The lane column: the lanes 142 high, 8 apart; two stand in the
    // column, the third is a scroll away. The preview monitor lies over it.
    std::array<LaneView*, 3> laneViews{};
    const std::array<DestinationRole, 3> roles{DestinationRole::copy1(), DestinationRole::copy2(),
                                               DestinationRole::copy3()};
    for (int i = 0; i < 3; ++i) {
        auto* lane = new LaneView(roles[size_t(i)], scheduler_, clock_);
        lane->setObjectName(QStringLiteral("lane%1").arg(i + 1));
        lane->setFixedSize(columnWidth, laneHeight);
        const int slot = i + 1;
        LaneCallbacks lc;
        lc.activate = [this, slot] { chooseDestination(slot); };
        lc.dropURL = [this, slot](const QUrl& url) { dropDestination(slot, url); };
        lc.retest = [this, slot] {
            if (intents_.retestLane)
                intents_.retestLane(slot);
        };
        lc.journal = [](const QString& line) { TPLog::journal(line); };
        lc.stopTest = [this, slot] {
            if (intents_.stopLaneTest)
                intents_.stopLaneTest(slot);
        };
        lc.clearLane = [this, slot] {
            if (!refuseDuringRun() && intents_.clearLane)
                intents_.clearLane(slot);
        };
        lc.ejectDrive = [this, slot] {
            if (!refuseDuringRun() && intents_.ejectLane)
                intents_.ejectLane(slot);
        };
        // The remembered drives of an empty bay: seat one, forget one, forget all.
        lc.pickRecent = [this, slot](const QString& path) {
            if (intents_.pickRecent)
                intents_.pickRecent(slot, path);
        };
        lc.forgetRecent = [this](const QString& path) {
            if (intents_.forgetRecent)
                intents_.forgetRecent(path);
        };
        lc.clearRecents = [this] {
            if (intents_.clearRecents)
                intents_.clearRecents();
        };
        lane->setCallbacks(std::move(lc));
        lanes_[size_t(i)] = lane;
        laneViews[size_t(i)] = lane;
    }
    monitor_ = new DestinationMonitor(scheduler_);
    monitor_->setObjectName(QStringLiteral("destinationMonitor"));
    // A picon or hover lines that arrive redraw the monitor.
    {
        QPointer<MainDeck> self(this);
        const auto redraw = [self] {
            if (self)
                self->refreshMonitor();
        };
        root_.picons.pipeline.revision.observe(redraw);
        root_.picons.hoverInfo.revision.observe(redraw);
    }
    auto* laneColumn = new LaneList(laneViews, monitor_, QSize(columnWidth, rowHeight));
    laneList_ = laneColumn;
    row->addWidget(laneColumn, 0, Qt::AlignTop);

    v->addWidget(instruments, 0, Qt::AlignLeft);
    v->addSpacing(16);
    v->addWidget(buildSpine(false), 0, Qt::AlignLeft);
    v->addSpacing(16);
    v->addWidget(buildPanels(), 0, Qt::AlignLeft);
    v->addStretch(1);
    return body;
}

QWidget* MainDeck::buildMini()
{
    auto* band = new QWidget;
    band->setObjectName(QStringLiteral("miniDeck"));
    band->setFixedHeight(66);
    auto* v = new QVBoxLayout(band);
    v->setContentsMargins(0, 24, 0, 0);
    v->setSpacing(0);
    v->addWidget(buildSpine(true), 0, Qt::AlignHCenter | Qt::AlignTop);
    v->addStretch(1);
    return band;
}

QWidget* MainDeck::buildSpine(bool mini)
{
    using namespace app::DeckSpineGeometry;
    auto* row = new QWidget;
    row->setObjectName(mini ? QStringLiteral("miniSpine") : QStringLiteral("fullSpine"));
    row->setFixedSize(rowWidth, keyHeight);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(gap);
    const QString prefix = mini ? QStringLiteral("mini ") : QString();
    auto key = [&](const QString& name, const QString& title, const QString& symbol = QString()) {
        auto* k = new SpineButton(title);
        k->setObjectName(prefix + name);
        k->setFixedSize(keyWidth, keyHeight);
        k->setOnColor(QColor(61, 174, 58));
        k->setSymbol(symbol);
        h->addWidget(k);
        return k;
    };
    auto blank = [&] {
        auto* b = new QWidget;
        b->setFixedSize(keyWidth, keyHeight);
        h->addWidget(b);
    };

    auto* eject = key(QStringLiteral("EJECT"), QStringLiteral("EJECT"), QStringLiteral("eject.fill"));
    connect(eject, &QAbstractButton::clicked, this, [this] {
        if (!refuseDuringRun())
            emit command(app::AppCommand::eject);
    });
    if (mini) {
        h->addStretch(1);
    } else {
        auto* type = key(QStringLiteral("CARD TYPE"), QStringLiteral("CARD TYPE"), QStringLiteral("camera"));
        connect(type, &QAbstractButton::clicked, this, [this, type] { pickCardKind(type); });
        auto* role = key(QStringLiteral("ROLE"), QStringLiteral("ROLE"), QStringLiteral("person"));
        connect(role, &QAbstractButton::clicked, this, [this, role] { pickRoleWord(role); });
        blank();
        auto* autoKey = key(QStringLiteral("AUTO"), QStringLiteral("AUTO"), QStringLiteral("arrow.triangle.2.circlepath"));
        autoKey->setLedIndicator(true);
        autoKey->setOnColor(QColor(31, 122, 85));
        autoKey->setLampColor(QColor(31, 122, 85));
        autoKey->setLabelTint(QColor(53, 192, 138));
        connect(autoKey, &QAbstractButton::clicked, this, [this] { emit command(app::AppCommand::autoAdvance); });
        blank();
        auto* scanwise = key(QStringLiteral("SCANWISE"), QStringLiteral("SCANWISE"), QStringLiteral("film"));
        scanwise->setLedIndicator(true);
        scanwise->setOnColor(Qt::white);
        scanwise->setLabelTint(QColor(255, 146, 206));
        connect(scanwise, &QAbstractButton::clicked, this, [this] {
            if (intents_.toggleScanwise)
                intents_.toggleScanwise();
            refresh();
        });
        auto* unwrap = key(QStringLiteral("UNWRAP"), QStringLiteral("UNWRAP"), QStringLiteral("shippingbox"));
        unwrap->setLedIndicator(true);
        unwrap->setOnColor(Qt::white);
        unwrap->setLabelTint(QColor(226, 182, 54));
        unwrap->setBodyTint(QColor(226, 182, 54));
        connect(unwrap, &QAbstractButton::clicked, this, [this] {
            if (intents_.toggleUnwrap)
                intents_.toggleUnwrap();
            refresh();
        });
    }
    auto* stop = key(QStringLiteral("STOP / CLEAR"), QString());
    new StopClearLegend(stop);
    stopKeys_.push_back(stop);
    // The press acts on what the key showed; in CLEAR mode the key holds
    // for CLEAR ALL (refreshSpine gives it the hold), and the release after
    // a hold does nothing more.
    connect(stop, &QAbstractButton::clicked, this, [this] { stopOrClearPressed(); });
    return row;
}

QWidget* MainDeck::buildPanels()
{
    using namespace app::DeckSpineGeometry;
    auto* panels = new QWidget;
    panels->setObjectName(QStringLiteral("deckPanels"));
    panels->setFixedWidth(rowWidth);
    auto* v = new QVBoxLayout(panels);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // The renamer: how the card's files are named, on the deck's shaded band.
    auto* renamerBand = new PanelBand(-0.26, true);
    renamerBand->setObjectName(QStringLiteral("renamerPanel"));
    auto* rh = new QHBoxLayout(renamerBand);
    rh->setContentsMargins(0, 0, 0, 0);
    rh->setSpacing(0);
    renamerView_ = new renamer::RenamerView({*renamer_, defaults_, scheduler_, [this] { return clock_.now(); }});
    rh->addWidget(renamerView_);
    auto showNaming = [this] {
        const app::RootView& deck = root_.deck;
        const app::DeckSeats& seats = deck.seats;
        renamerView_->setSourceIsCard(!seats.card || seats.card->isCameraMedia);
        renamerView_->setRunning(deck.go.state() == app::GoState::running);
        // Before GO the header and the names wear the letter the run will
        // take; the REEL stepper says it beside the letter it sets.
        renamerView_->setLetterRuns(seats.card && previews_ ? previews_->shownNaming().alpha() : QString());
    };
    connect(&poll_, &QTimer::timeout, renamerBand, showNaming);
    showNaming();
    v->addWidget(renamerBand);

    // The report panel: which papers a run files and whether its verdict is
    // texted, every choice a setting written the moment it changes. Locked
    // while the knob runs (refreshSpine follows the knob).
    auto* reportBand = new PanelBand(0, false);
    reportBand->setObjectName(QStringLiteral("reportPanel"));
    auto* ph = new QHBoxLayout(reportBand);
    ph->setContentsMargins(16, 16, 16, 8);
    ph->setSpacing(0);
    reportKeys_ = new ReportPanelView(defaults_, root_.journal(), root_.textSender());
    reportKeys_->setScheduler(&scheduler_);
    ph->addWidget(reportKeys_);
    v->addWidget(reportBand);
    return panels;
}

look::SpineButton* MainDeck::key(const QString& name) const
{
    if (auto* k = lower_->findChild<SpineButton*>(name))
        return k;
    return mini_->findChild<SpineButton*>(name);
}

app::SpineInputs MainDeck::spineInputs() const
{
    return app::spineInputsOf(snapshot());
}

void MainDeck::refresh()
{
    ++refreshCount_;
    const app::deck::DeckSnapshot s = snapshot();
    refreshWell(s);
    refreshLanes(s);
    refreshSpine(s);
    refreshHeader(s);
}

namespace {
std::optional<quint32> rgbOf(const app::deck::DeckWord& word)
{
    if (word.ink == app::deck::DeckInk::notice)
        return quint32(word.tone.red) << 16 | quint32(word.tone.green) << 8 | quint32(word.tone.blue);
    if (const auto tone = app::deck::toneOf(word.ink))
        return quint32(tone->red) << 16 | quint32(tone->green) << 8 | quint32(tone->blue);
    return std::nullopt;
}
} // namespace

app::deck::DeckSnapshot MainDeck::snapshot() const
{
    if (snapshotSource_)
        return snapshotSource_();
    app::deck::DeckSnapshot s = app::deck::snapshotOf(root_, *renamer_, defaults_, clock_.now());
    if (fill_)
        fill_(s);
    return s;
}

void MainDeck::refreshHeader(const app::deck::DeckSnapshot& s)
{
    using namespace app::deck;
    // The header pane's words are the window's feed's; here the knob and
    // the seam.
    // What the deck tells the knob beyond the run's own state.
    app::KnobInputs knob;
    knob.label = knobWord(s);
    knob.mark = verdictMark(s);
    knob.serviceGold = serviceGold(s);
    knob.ringFullScale = int(ringFullScale(s));
    if (const auto ring = ringReading(s)) {
        app::KnobRingReading r;
        r.mbs = int(ring->mbs);
        r.color = 0xFF000000u | rgbOf(DeckWord{QString(), ring->ink}).value_or(0x35C08A);
        if (ring->band)
            r.range = std::make_pair(int(ring->band->first), int(ring->band->second));
        r.live = ring->live;
        knob.ring = r;
    }
    if (!(knob == knob_->inputs()))
        knob_->setInputs(knob);
    // The seam: the run's progress and each seated lane's verified share.
    std::vector<double> fills;
    if (s.goState == GoState::running && s.jobFileCount > 0)
        for (const DestinationDrive& drive : s.seatedCopies()) {
            const auto it = s.laneVerified.find(drive.id);
            fills.push_back(double(it == s.laneVerified.end() ? 0 : it->second) / double(s.jobFileCount));
        }
    seam_->setSeam(s.goState, s.goState == GoState::running ? s.progress : 0, fills, s.runSafe());
}

void MainDeck::refreshWell(const app::deck::DeckSnapshot& s)
{
    const app::RootView& deck = root_.deck;
    const app::DeckSeats& seats = deck.seats;
    bool cardChanged = false;
    // An unmoved count is the card drawn; a moved one may still hold the
    // same card (seated again), which the deep look tells.
    if (seats.card.version() != shownCardVersion_) {
        shownCardVersion_ = seats.card.version();
        if (!WellView::same(seats.card, shownCard_)) {
            shownCard_ = WellView::shared(seats.card, well_->source());
            well_->setSource(shownCard_);
            cardChanged = true;
        }
    }
    // The marks of the run: a clip is verified or flagged through the file
    // planned from it.
    WellMarks marks;
    marks.activeHighlight = deck.go.state() == GoState::running;
    marks.reportFiled = deck.run.reportURL.get().has_value();
    const auto& files = deck.run.fileByID.get();
    const bool marksMoved = runMarks_.update(deck.run, seats.card, cardChanged);
    if (seats.card && !files.empty()) {
        marks.verified = runMarks_.verifiedClips();
        marks.flagged = runMarks_.flaggedClips();
        if (seats.card->shape != SourceShape::files) {
            marks.flaggedLoose = runMarks_.flaggedLoose(deck.run);
            for (const MediaClip& row : marks.flaggedLoose)
                marks.flagged.insert(row.id);
        }
        // The rows of a drop are marked by their file's path. A card's list
        // never reads them, and a set held here too would be copied whole at
        // the next file that lands.
        if (seats.card->shape == SourceShape::files) {
            marks.verifiedPaths = runMarks_.verifiedPaths();
            marks.flaggedPaths = runMarks_.flaggedPaths();
        }
        // The run's plan names every file it delivers: the names it is saved
        // under fill the well's renamed column.
        if (cardChanged || plannedNamesOf_ != deck.run.fileByID.version()) {
            plannedNamesOf_ = deck.run.fileByID.version();
            // The well lists a few hundred clips of a card of thousands of
            // files: the plan is read for the listed paths only, the last
            // file at a path naming it as before.
            const qsizetype clipCount =
                qsizetype(seats.card->clips.size() + seats.card->imageClips.size() + seats.card->audioClips.size());
            // Sized once: a card of 20,000 stills grew both tables through
            // every doubling at the moment the run starts.
            QHash<QString, std::optional<QString>> savedAs;
            savedAs.reserve(clipCount);
            for (const auto* list : {&seats.card->clips, &seats.card->imageClips, &seats.card->audioClips})
                for (const MediaClip& clip : *list)
                    if (clip.sourceURL)
                        savedAs.insert(*clip.sourceURL, std::nullopt);
            for (const auto& [id, file] : files)
                if (file.sourceURL && !file.savedAs.isEmpty())
                    if (const auto it = savedAs.find(*file.sourceURL); it != savedAs.end())
                        *it = file.savedAs.section(u'/', -1);
            plannedNames_.clear();
            plannedNames_.reserve(clipCount);
            for (const auto* list : {&seats.card->clips, &seats.card->imageClips, &seats.card->audioClips})
                for (const MediaClip& clip : *list) {
                    if (!clip.sourceURL)
                        continue;
                    if (const auto it = savedAs.constFind(*clip.sourceURL);
                        it != savedAs.constEnd() && *it && **it != clip.name)
                        plannedNames_.insert(clip.id, **it);
                }
        }
        marks.plannedNames = plannedNames_;
        // A take the rewrap refused was delivered as the originals and
        // verified, yet it is why the card is held: its rows carry the flag.
        app::well::RefusedMarks refused = app::well::refusedMarks(deck.run, seats.card);
        marks.refused = std::move(refused.clips);
        marks.refusedTakes = refused.takes;
    } else {
        plannedNamesOf_ = ~0ULL;
    }
    // Before the run has a plan of its own, the names come from the walk of
    // the card the well starts whenever the card, IMAGES or renaming change.
    if (const QString key = previews_->namePreviewKey(); key != previewKey_) {
        previewKey_ = key;
        previews_->loadPreviewEntries();
    }
    if (files.empty()) {
        const QHash<QUuid, QString> planned = previews_->plannedClipNames();
        for (auto it = planned.cbegin(); it != planned.cend(); ++it)
            marks.plannedNames.insert(it.key(), it.value().section(u'/', -1));
    }
    // With UNWRAP on, a row per take, marked and named by its movie.
    if (seats.card && s.unwrapTakes)
        marks.showTakes(app::well::takeRows(*s.unwrapTakes, *seats.card, deck.run, deck.unwrapOn, marks.refused));
    // The sets share their data with the marks shown, so an unmoved set
    // compares at once.
    // Measured against what the well shows now, not what this panel last
    // handed it: the deck's feeds hand the well marks too.
    const WellMarks& shown = well_->marks();
    const bool changed = marksMoved || marks.takeRows != shown.takeRows || marks.verified != shown.verified
        || marks.flagged != shown.flagged
        || marks.flaggedLoose != shown.flaggedLoose || marks.reportFiled != shown.reportFiled
        || marks.refused != shown.refused || marks.refusedTakes != shown.refusedTakes
        || marks.activeHighlight != shown.activeHighlight || marks.plannedNames != shown.plannedNames
        || marks.verifiedPaths != shown.verifiedPaths || marks.flaggedPaths != shown.flaggedPaths;
    if (changed) {
        // The clip check's marks are the feeds' to set: a new run mark
        // (the report filed after the check) must not wipe them.
        marks.clipCheck = well_->marks().clipCheck;
        marks.clipCheckLine = well_->marks().clipCheckLine;
        well_->setMarks(std::move(marks));
    }
    if (renamer_ && well_->property("renameOn").toBool() != renamer_->renameOn()) {
        well_->setProperty("renameOn", renamer_->renameOn());
        well_->setRenameOn(renamer_->renameOn());
    }
}

void MainDeck::refreshLanes(const app::deck::DeckSnapshot& s)
{
    for (size_t i = 0; i < lanes_.size(); ++i) {
        const app::lanes::LaneInputs in = app::deck::laneInputs(s, int(i));
        if (!sameInputs(in, lanes_[i]->inputs()))
            lanes_[i]->setInputs(in);
        if (intents_.laneEjecting) {
            const bool ejecting = intents_.laneEjecting(int(i) + 1);
            if (ejecting != lanes_[i]->ejecting())
                lanes_[i]->setEjecting(ejecting);
        }
    }
    if (laneList_)
        laneList_->setLanes(app::deck::shownLaneCount(s), app::deck::alarmLanes(s));
    refreshMonitor();
}

void MainDeck::refreshMonitor()
{
    if (!monitor_)
        return;
    app::lanes::MonitorInputs in;
    QImage thumb;
    if (hoverClip_) {
        in.name = hoverClip_->name;
        in.sizeGB = hoverClip_->sizeGB;
        if (hoverClip_->sourceURL) {
            const FileRole role = FileClassifier::classify(*hoverClip_->sourceURL);
            in.video = role == FileRole::video;
            in.audio = role == FileRole::audio;
        }
        const app::DeckPicons::Face face = root_.picons.face(hoverClip_);
        if (face.image) {
            in.hasThumb = true;
            thumb = *face.image;
        }
        in.unavailable = face.unavailable;
        in.tech = face.lines;
        in.recorder = face.recorder;
    }
    in.running = root_.deck.go.state() == app::GoState::running;
    const auto& now = monitor_->inputs();
    if (in.name != now.name || in.sizeGB != now.sizeGB || in.video != now.video || in.audio != now.audio
        || in.running != now.running || in.hasThumb != now.hasThumb || in.unavailable != now.unavailable
        || in.tech != now.tech || in.recorder != now.recorder || thumb.cacheKey() != monitorThumbKey_) {
        monitorThumbKey_ = thumb.cacheKey();
        monitor_->setInputs(in, thumb);
    }
}

void MainDeck::refreshSpine(const app::deck::DeckSnapshot& s)
{
    const app::SpineInputs in = app::spineInputsOf(s);
    if (reportKeys_) {
        reportKeys_->setLocked(in.running);
        reportKeys_->setFiling(s.awaitingReportBanner);
    }
    const app::SpineFaces f = app::spineFaces(in);
    auto dress = [](SpineButton* k, const app::SpineKey& face) {
        if (!k)
            return;
        if (!face.title.isEmpty() && k->text() != face.title)
            k->setText(face.title);
        if (k->help() != face.help)
            k->setHelp(face.help);
        if (k->isEnabled() != face.enabled)
            k->setEnabled(face.enabled);
        if (k->isOn() != face.on)
            k->setOn(face.on);
    };
    for (const QString& prefix : {QString(), QStringLiteral("mini ")}) {
        dress(key(prefix + QStringLiteral("EJECT")), f.eject);
        dress(key(prefix + QStringLiteral("STOP / CLEAR")), f.stopClear);
    }
    dress(key(QStringLiteral("CARD TYPE")), f.cardType);
    dress(key(QStringLiteral("ROLE")), f.role);
    dress(key(QStringLiteral("AUTO")), f.autoKey);
    dress(key(QStringLiteral("SCANWISE")), f.scanwise);
    dress(key(QStringLiteral("UNWRAP")), f.unwrap);
    if (auto* t = key(QStringLiteral("CARD TYPE")))
        t->setLabelTint(in.shownKind ? std::optional<QColor>(Palette::ink()) : std::nullopt);
    if (auto* r = key(QStringLiteral("ROLE")))
        r->setLabelTint(in.shownWord.isEmpty() ? std::nullopt : std::optional<QColor>(Palette::ink()));
    for (SpineButton* k : stopKeys_) {
        k->setAccessibleName(f.stopClearLabel);
        // Held in CLEAR mode it asks for CLEAR ALL; in STOP mode a plain key.
        if (k->holds() == f.stopMode)
            k->setOnHold(f.stopMode ? std::function<void()>() : [this] { stopOrClearHeld(); }, &scheduler_);
        if (auto* legend = k->findChild<QWidget*>(QStringLiteral("stopClearLegend"))) {
            legend->setGeometry(k->rect());
            static_cast<StopClearLegend*>(legend)->setStopMode(f.stopMode);
        }
    }
    stopDrawn_ = f.stopMode;
    proveDrawn_ = in.proving;
    // What the menus read: whether STOP / CLEAR stands in STOP mode.
    app::DeckState::shared().setStopLive(f.stopMode);
}

bool MainDeck::refuseDuringRun()
{
    if (root_.deck.go.state() != GoState::running)
        return false;
    root_.notices.post(app::cantAddDuringRun, app::Tone::amber(), 4.0);
    return true;
}

void MainDeck::stopOrClearPressed()
{
    stopClear_.pressed(proveDrawn_, stopDrawn_, spineInputs(), clock_.now().toMSecsSinceEpoch());
    refresh();
}

void MainDeck::stopOrClearHeld()
{
    stopClear_.held(spineInputs());
    refresh();
}

void MainDeck::chooseSource()
{
    if (refuseDuringRun())
        return;
    if (QApplication::activeModalWidget())
        return;
    const QStringList chosen = SourcePanel::choose(lower_->window());
    if (!chosen.isEmpty() && intents_.loadSource)
        intents_.loadSource(chosen);
    refresh();
}

void MainDeck::chooseDestination(int slot)
{
    if (refuseDuringRun())
        return;
    if (QApplication::activeModalWidget())
        return;
    QFileDialog dialog(lower_->window(), QStringLiteral("Choose a destination drive/folder"));
    dialog.setObjectName(QStringLiteral("qv-choose-destination"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    for (const QString& place : {QStringLiteral("/run/media"), QStringLiteral("/media")})
        if (QDir(place).exists()) {
            dialog.setDirectory(place);
            break;
        }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    if (intents_.seatDestination)
        intents_.seatDestination(slot, dialog.selectedFiles().constFirst());
    refresh();
}

void MainDeck::dropSources(const QList<QUrl>& urls)
{
    if (refuseDuringRun())
        return;
    QMimeData dropped;
    dropped.setUrls(urls);
    const QStringList paths = SourcePanel::droppedPaths(&dropped);
    if (!paths.isEmpty() && intents_.loadSource)
        intents_.loadSource(paths);
    refresh();
}

void MainDeck::dropDestination(int slot, const QUrl& url)
{
    if (refuseDuringRun())
        return;
    const QString path = localPath(url);
    if (!path.isEmpty() && intents_.seatDestination)
        intents_.seatDestination(slot, path);
    refresh();
}

namespace {
// The kind a spine key shows ("AUDIO", "Audio"), none for a word no kind has.
std::optional<CardKind> kindNamed(const std::optional<QString>& word)
{
    if (!word)
        return std::nullopt;
    for (CardKind kind : CardKinds::all())
        if (CardKinds::raw(kind).compare(*word, Qt::CaseInsensitive) == 0)
            return kind;
    return std::nullopt;
}
} // namespace

void MainDeck::pickCardKind(SpineButton* at)
{
    auto* popover = new DeckPopover(at);
    popover->setObjectName(QStringLiteral("cardTypePicker"));
    QPointer<DeckPopover> open(popover);
    popover->setContent(new CardTypePicker(kindNamed(spineInputs().shownKind), [this, open](CardKind kind) {
        if (intents_.pickCardKind)
            intents_.pickCardKind(CardKinds::raw(kind));
        if (open)
            open->close();
        refresh();
    }));
    popover->open();
}

void MainDeck::pickRoleWord(SpineButton* at)
{
    const auto in = spineInputs();
    // Words belong to a kind: without one shown there is nothing to offer.
    const auto kind = kindNamed(in.shownKind);
    if (!kind)
        return;
    auto* popover = new DeckPopover(at);
    popover->setObjectName(QStringLiteral("rolePicker"));
    QPointer<DeckPopover> open(popover);
    popover->setContent(new CardLabelPicker(*kind, in.shownWord, defaults_, [this, open](const QString& word) {
        // The deck's choice records the word's use (that is how a typed
        // word joins the kind's list) and journals it.
        if (intents_.pickRoleWord)
            intents_.pickRoleWord(word);
        if (open)
            open->close();
        refresh();
    }));
    popover->open();
}

void MainDeck::askWholeDrive()
{
    if (asking_)
        return;
    auto* alert = makeWholeDriveAlert(root_.wholeDrive.message(), lower_->window());
    asking_ = alert;
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QDialog::finished, this, [this](int answer) {
        asking_ = nullptr;
        if (answer == 1)
            root_.wholeDrive.copyAnyway();
        else
            root_.wholeDrive.cancel();
        refresh();
    });
    alert->open();
}

} // namespace tolvane::ui
