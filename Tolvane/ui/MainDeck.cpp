#include "ui/MainDeck.h"

#include "app/run/DeckRoot.h"
#include "look/Glass.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "look/SpineButton.h"
#include "ui/Windows.h"

#include <QDialog>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace tolvane::ui {
using namespace tolvane::look;
using app::GoState;

namespace {

QColor toneColor(const app::Tone& tone) { return QColor(tone.red, tone.green, tone.blue); }

// Tracked capitals in a shipped face.
QFont face(const QString& name, double size, double tracking = 0)
{
    QFont f = bundledFont(name, size);
    if (tracking != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

// A recessed glass well drawn straight onto a painter, so panels that draw
// their own content share the look of the deck's GlassPanels.
void drawRecess(QPainter& p, const QRectF& r, double radius)
{
    QPainterPath path;
    path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, QColor(8, 9, 10, 230));
    fill.setColorAt(1, QColor(22, 24, 26, 230));
    p.fillPath(path, fill);
    QLinearGradient rim(r.topLeft(), r.bottomLeft());
    rim.setColorAt(0, QColor(0, 0, 0, 160));
    rim.setColorAt(1, QColor(255, 255, 255, 36));
    p.setPen(QPen(QBrush(rim), 1));
    p.drawPath(path);
}

QString gbText(double gb)
{
    if (gb >= 1000)
        return QString::number(gb / 1000, 'f', 2) + QStringLiteral(" TB");
    if (gb >= 10)
        return QString::number(gb, 'f', 0) + QStringLiteral(" GB");
    return QString::number(gb, 'f', 1) + QStringLiteral(" GB");
}

} // namespace

// ---- GO knob --------------------------------------------------------------------

GoKnobView::GoKnobView(app::GoKnob& knob, QWidget* parent)
    : QWidget(parent)
    , knob_(knob)
{
    setObjectName(QStringLiteral("goKnob"));
    setCursor(Qt::PointingHandCursor);
    QPointer<GoKnobView> self(this);
    knob_.observe([self] {
        if (self)
            self->update();
    });
}

QString GoKnobView::faceWord() const
{
    switch (knob_.state()) {
    case GoState::rest:
    case GoState::armed:
        return QStringLiteral("GO");
    case GoState::running:
        return QString::number(int(std::floor(knob_.fraction() * 100))) + QStringLiteral("%");
    case GoState::done:
        return QStringLiteral("DONE");
    case GoState::error:
        return QStringLiteral("STOP");
    }
    return QStringLiteral("GO");
}

void GoKnobView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double d = std::min(width(), height() - 30) - 12.0;
    const QRectF disc((width() - d) / 2, 6, d, d);
    const QPointF c = disc.center();
    const GoState state = knob_.state();

    QColor accent = Palette::signalMint();
    if (state == GoState::armed)
        accent = Palette::signalOrange();
    else if (state == GoState::done)
        accent = Palette::signalGreen();
    else if (state == GoState::error)
        accent = Palette::signalRed();

    // The bezel and its well.
    QRadialGradient bezel(c, d / 2);
    bezel.setColorAt(0.82, QColor(34, 36, 39));
    bezel.setColorAt(0.95, QColor(14, 15, 16));
    bezel.setColorAt(1.0, QColor(58, 61, 66));
    p.setPen(Qt::NoPen);
    p.setBrush(bezel);
    p.drawEllipse(disc);

    // The ring: a faint track, the sweep of the run's progress over it.
    const double ringInset = 9;
    const QRectF ring = disc.adjusted(ringInset, ringInset, -ringInset, -ringInset);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 22), 5, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(ring);
    double sweep = 0;
    if (state == GoState::running)
        sweep = knob_.fraction();
    else if (state == GoState::done || state == GoState::armed || state == GoState::error)
        sweep = 1;
    if (sweep > 0) {
        QColor glow = accent;
        glow.setAlpha(state == GoState::armed ? 110 : 70);
        p.setPen(QPen(glow, 11, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(ring, 90 * 16, -int(std::round(sweep * 360 * 16)));
        p.setPen(QPen(accent, 4.5, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(ring, 90 * 16, -int(std::round(sweep * 360 * 16)));
    }

    // The face: a domed black cap.
    const double capInset = 22;
    const QRectF cap = disc.adjusted(capInset, capInset, -capInset, -capInset);
    QRadialGradient dome(cap.center() - QPointF(0, cap.height() * 0.3), cap.width() * 0.8);
    dome.setColorAt(0, QColor(60, 63, 68));
    dome.setColorAt(0.55, QColor(28, 29, 31));
    dome.setColorAt(1, QColor(12, 12, 13));
    p.setPen(QPen(QColor(0, 0, 0, 200), 1));
    p.setBrush(dome);
    p.drawEllipse(cap);

    const QString word = faceWord();
    p.setPen(state == GoState::rest ? QColor(Palette::inkLabel()) : accent);
    p.setFont(face(QStringLiteral("Archivo-Bold"), word.size() > 3 ? 17 : 24, 1.5));
    p.drawText(cap, Qt::AlignCenter, word);

    // The phase word under the knob.
    const QString phase = knob_.phaseWord().isEmpty()
                              ? (state == GoState::armed ? QStringLiteral("READY") : QString())
                              : knob_.phaseWord();
    if (!phase.isEmpty()) {
        p.setPen(state == GoState::rest ? QColor(Palette::inkQuiet()) : accent);
        p.setFont(face(QStringLiteral("IBMPlexMono-Medium"), 11, 2));
        p.drawText(QRectF(0, disc.bottom() + 6, width(), 20), Qt::AlignHCenter | Qt::AlignTop, phase);
    }
}

void GoKnobView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit pressed();
}

// ---- notice line ------------------------------------------------------------------

NoticeLineView::NoticeLineView(app::GlassNoticeLine& line, std::function<QString()> standing, QWidget* parent)
    : QWidget(parent)
    , line_(line)
    , standing_(std::move(standing))
{
    setObjectName(QStringLiteral("noticeLine"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QPointer<NoticeLineView> self(this);
    line_.notice.observe([self] {
        if (self)
            self->update();
    });
}

QString NoticeLineView::shownText() const
{
    if (const auto& shown = line_.notice.get())
        return *shown;
    return standing_ ? standing_() : QString();
}

void NoticeLineView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawRecess(p, QRectF(rect()), 8);
    const bool live = line_.notice.get().has_value();
    const QColor ink = live ? toneColor(line_.tone()) : Palette::signalMint();
    // A lamp at the left: lit while a line is on show.
    const QPointF lamp(18, height() / 2.0);
    QColor lampColor = ink;
    lampColor.setAlpha(live ? 255 : 90);
    p.setPen(Qt::NoPen);
    p.setBrush(lampColor);
    p.drawEllipse(lamp, 3.5, 3.5);
    p.setPen(ink);
    p.setFont(face(QStringLiteral("IBMPlexMono-Medium"), 13, 1.2));
    const QRectF text = QRectF(rect()).adjusted(34, 0, -16, 0);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(shownText(), Qt::ElideRight, int(text.width())));
}

// ---- source well ---------------------------------------------------------------------

SourceWellView::SourceWellView(app::RootView& deck, QWidget* parent)
    : QWidget(parent)
    , deck_(deck)
{
    setObjectName(QStringLiteral("sourceWell"));
    setMinimumSize(360, 240);
}

void SourceWellView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    drawRecess(p, r, 12);
    p.setPen(QColor(Palette::inkLabel()));
    p.setFont(face(QStringLiteral("ArchivoNarrow-Medium"), 11, 2.5));
    p.drawText(r.adjusted(20, 16, -20, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("SOURCE"));
    if (!deck_.card) {
        // Dashed drop target.
        const QRectF target = r.adjusted(28, 48, -28, -28);
        QPen dash(QColor(255, 255, 255, 40), 1.2, Qt::DashLine);
        dash.setDashPattern({6, 5});
        p.setPen(dash);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(target, 10, 10);
        p.setPen(QColor(Palette::inkPrompt()));
        p.setFont(face(QStringLiteral("ArchivoNarrow-Medium"), 13, 2));
        p.drawText(target, Qt::AlignCenter, QStringLiteral("DROP A CARD, A FOLDER OR FILES"));
        return;
    }
    const SourceCard& card = *deck_.card;
    const QRectF body = r.adjusted(24, 44, -24, -20);
    p.setPen(QColor(Palette::ink()));
    p.setFont(face(QStringLiteral("Archivo-Bold"), 30, 1));
    p.drawText(body, Qt::AlignLeft | Qt::AlignTop, card.name);
    QStringList facts;
    facts << QStringLiteral("%1 CLIP%2").arg(card.clipCount()).arg(card.clipCount() == 1 ? "" : "S");
    if (card.imageCount > 0)
        facts << QStringLiteral("%1 STILL%2").arg(card.imageCount).arg(card.imageCount == 1 ? "" : "S");
    if (card.audioCount > 0)
        facts << QStringLiteral("%1 SOUND").arg(card.audioCount);
    facts << gbText(card.totalGB() + card.imageGB + card.audioGB + card.otherGB);
    p.setPen(Palette::signalMint());
    p.setFont(face(QStringLiteral("IBMPlexMono-Medium"), 12, 1.2));
    p.drawText(body.adjusted(0, 50, 0, 0), Qt::AlignLeft | Qt::AlignTop, facts.join(QStringLiteral("  ·  ")));
    if (card.cameraName || !card.identity.isEmpty()) {
        p.setPen(QColor(Palette::inkQuiet()));
        p.setFont(face(QStringLiteral("ArchivoNarrow-Regular"), 12, 1.5));
        QStringList words;
        if (card.cameraName)
            words << card.cameraName->toUpper();
        for (const QString& w : card.identity)
            words << w.toUpper();
        p.drawText(body.adjusted(0, 76, 0, 0), Qt::AlignLeft | Qt::AlignTop, words.join(QStringLiteral(" · ")));
    }
    // The first clips, one per row.
    p.setFont(face(QStringLiteral("IBMPlexMono-Regular"), 11));
    double y = body.top() + 112;
    for (const MediaClip& clip : card.clips) {
        if (y > body.bottom() - 14)
            break;
        p.setPen(QColor(Palette::inkDim()));
        p.drawText(QRectF(body.left(), y, body.width() - 90, 18), Qt::AlignLeft | Qt::AlignVCenter, clip.name);
        p.setPen(QColor(Palette::inkQuiet()));
        p.drawText(QRectF(body.left(), y, body.width(), 18), Qt::AlignRight | Qt::AlignVCenter, gbText(clip.sizeGB));
        y += 20;
    }
}

// ---- lanes ------------------------------------------------------------------------------

DeckLaneStrip::DeckLaneStrip(app::RootView& deck, int slot, QWidget* parent)
    : QWidget(parent)
    , deck_(deck)
    , slot_(slot)
{
    setObjectName(QStringLiteral("lane%1").arg(slot + 1));
    setMinimumHeight(72);
}

void DeckLaneStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    drawRecess(p, r, 10);
    const auto& drive = deck_.copies[size_t(slot_)];
    const QRectF body = r.adjusted(18, 0, -18, 0);
    p.setPen(QColor(drive ? Palette::ink() : Palette::inkLabel()));
    p.setFont(face(QStringLiteral("ArchivoNarrow-Medium"), 12, 2));
    p.drawText(body.adjusted(0, 12, 0, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("COPY %1").arg(slot_ + 1));
    if (!drive) {
        p.setPen(QColor(Palette::inkPrompt()));
        p.setFont(face(QStringLiteral("ArchivoNarrow-Regular"), 12, 2));
        p.drawText(body, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("DROP A DRIVE"));
        return;
    }
    p.setPen(QColor(Palette::ink()));
    p.setFont(face(QStringLiteral("Archivo-SemiBold"), 17, 0.6));
    p.drawText(body.adjusted(0, 32, 0, 0), Qt::AlignLeft | Qt::AlignTop, drive->name.toUpper());
    p.setPen(QColor(Palette::inkQuiet()));
    p.setFont(face(QStringLiteral("IBMPlexMono-Regular"), 11, 0.8));
    const QString room = drive->totalGB > 0 ? drive->freeText() + QStringLiteral(" FREE OF ") + drive->capacityText()
                                            : QStringLiteral("ROOM UNKNOWN");
    p.drawText(body.adjusted(0, 12, 0, 0), Qt::AlignRight | Qt::AlignTop, room.toUpper());

    // How far the drive is: a bar of its verified share while a run is on.
    const auto& verified = deck_.run.laneVerified.get();
    const auto& full = deck_.run.laneFull.get();
    const qint64 total = qint64(deck_.run.fileByID.get().size());
    const auto it = verified.find(drive->id);
    const qint64 done = it == verified.end() ? 0 : it->second;
    const QRectF bar(body.left(), r.bottom() - 16, body.width(), 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 18));
    p.drawRoundedRect(bar, 2, 2);
    if (full.count(drive->id)) {
        p.setPen(Palette::signalRed());
        p.setFont(face(QStringLiteral("IBMPlexMono-Medium"), 11, 1));
        p.drawText(body.adjusted(0, 0, 0, -24), Qt::AlignRight | Qt::AlignBottom,
                   QStringLiteral("COPY %1 FULL").arg(slot_ + 1));
    } else if (total > 0) {
        p.setBrush(Palette::signalGreen());
        p.drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * double(done) / double(total), bar.height()), 2, 2);
        p.setPen(Palette::signalGreen());
        p.setFont(face(QStringLiteral("IBMPlexMono-Medium"), 11, 1));
        p.drawText(body.adjusted(0, 0, 0, -24), Qt::AlignRight | Qt::AlignBottom,
                   QStringLiteral("%1 / %2 VERIFIED").arg(done).arg(total));
    }
}

// ---- the panels together ----------------------------------------------------------------

MainDeck::MainDeck(app::DeckRoot& root, QObject* parent)
    : QObject(parent)
    , root_(root)
{
    app::RootView& deck = root_.deck;
    header_ = new QWidget;
    header_->setObjectName(QStringLiteral("deckHeader"));
    // The knob stands in the middle of the header; the notice line runs the
    // whole width under it.
    auto* h = new QVBoxLayout(header_);
    h->setContentsMargins(0, 2, 0, 2);
    h->setSpacing(8);
    auto* notice = new NoticeLineView(root_.notices, [&deck] {
        if (deck.stateNotice)
            return *deck.stateNotice;
        if (deck.go.state() == GoState::running)
            return QStringLiteral("COPYING · STOP HOLDS THE VERIFIED COPIES");
        if (!deck.card)
            return QStringLiteral("READY · DROP A CARD — THEN A DRIVE");
        if (deck.seatedCopies().empty())
            return QStringLiteral("CARD SEATED · DROP A DRIVE");
        return QStringLiteral("READY · PRESS GO");
    });
    notice->setFixedHeight(34);
    auto* knob = new GoKnobView(deck.go);
    knob->setFixedSize(knob->sizeHint());
    connect(knob, &GoKnobView::pressed, this, [this, &deck] {
        emit command(deck.go.state() == GoState::running ? app::AppCommand::stop : app::AppCommand::go);
    });
    h->addWidget(knob, 0, Qt::AlignHCenter);
    h->addWidget(notice);
    drawn_ = {notice, knob};

    lower_ = new QWidget;
    lower_->setObjectName(QStringLiteral("lowerDeck"));
    auto* body = new QHBoxLayout(lower_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(14);
    auto* well = new SourceWellView(deck);
    body->addWidget(well, 5);
    drawn_.push_back(well);

    auto* spine = new QVBoxLayout;
    spine->setSpacing(10);
    auto key = [&](const QString& title, const QString& help, app::AppCommand cmd) {
        auto* k = new SpineButton(title);
        k->setObjectName(title);
        k->setHelp(help);
        k->setFixedWidth(128);
        connect(k, &QAbstractButton::clicked, this, [this, cmd] { emit command(cmd); });
        spine->addWidget(k);
        return k;
    };
    key(QStringLiteral("EJECT"), QStringLiteral("Eject the card"), app::AppCommand::eject);
    auto* autoKey = key(QStringLiteral("AUTO"), QStringLiteral("Copy each card as it is seated"),
                        app::AppCommand::autoAdvance);
    autoKey->setLedIndicator(true);
    autoKey->setOn(deck.autoOn());
    auto* clearKey = key(QStringLiteral("CLEAR"), QStringLiteral("Take the card off the deck · hold for CLEAR ALL"),
                         app::AppCommand::clear);
    clearKey->setBodyTint(Palette::ember());
    // Holding CLEAR asks for CLEAR ALL; the press itself still takes the card off.
    auto* hold = new QTimer(clearKey);
    hold->setSingleShot(true);
    hold->setInterval(700);
    connect(clearKey, &QAbstractButton::pressed, hold, qOverload<>(&QTimer::start));
    connect(clearKey, &QAbstractButton::released, hold, &QTimer::stop);
    connect(hold, &QTimer::timeout, this, &MainDeck::clearAllRequested);
    spine->addStretch();
    auto* stop = key(QStringLiteral("STOP"), QStringLiteral("Stop the copy; verified copies stay"),
                     app::AppCommand::stop);
    stop->setOnColor(Palette::brick());
    body->addLayout(spine);

    auto* lanes = new QVBoxLayout;
    lanes->setSpacing(10);
    for (int slot = 0; slot < 3; ++slot) {
        auto* lane = new DeckLaneStrip(deck, slot);
        lanes->addWidget(lane, 1);
        drawn_.push_back(lane);
    }
    body->addLayout(lanes, 5);

    // The run's counts move the lanes; the knob and notice draw themselves.
    auto again = [self = QPointer<MainDeck>(this)] {
        if (self)
            self->refresh();
    };
    deck.go.observe(again);
    deck.run.laneVerified.observe(again);
    deck.run.laneFull.observe(again);
    deck.run.fileByID.observe(again);
    root_.notices.notice.observe(again);

    // The whole-drive question, asked over the deck; the answer goes back to
    // the alert's model, which decides what is seated.
    root_.view.showDriveWarning.observe([self = QPointer<MainDeck>(this)] {
        if (self && self->root_.view.showDriveWarning.get())
            self->askWholeDrive();
    });
    refresh();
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

void MainDeck::refresh()
{
    for (QWidget* w : drawn_)
        w->update();
    if (auto* autoKey = lower_->findChild<SpineButton*>(QStringLiteral("AUTO")))
        autoKey->setOn(root_.deck.autoOn());
    if (auto* stop = lower_->findChild<SpineButton*>(QStringLiteral("STOP")))
        stop->setOn(root_.deck.go.state() == GoState::running);
}

} // namespace tolvane::ui
