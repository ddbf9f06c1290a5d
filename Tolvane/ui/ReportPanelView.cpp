/*
 * Shows the report settings as a row of lamp keys with a field for text recipients, and writes
 * presses and typing back through the model. The model holds the truth: a press goes to model_,
 * and refresh then redraws the keys and texts from it. Changes made elsewhere reach refresh
 * through an observer on the settings, folded into one redraw. While papers are filed, a timer
 * flips blinkDark_ and calls refresh, which in turn starts or stops that timer through
 * followBlink.
 */
#include "ui/ReportPanelView.h"

#include "app/base/Ports.h"
#include "foundation/UserDefaults.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "look/SpineButton.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane::ui {

using Cell = app::ReportPanel::Cell;
using look::SpineButton;

namespace {

QString helpFor(Cell cell)
{
    const QString paper = QStringLiteral(
        " report — lit = filed on each drive. Light PDF and HTML both for both papers.\nBoth dark = no report. The receipt is "
        "always written, in Reports/.");
    switch (cell) {
    case Cell::pdf: return QStringLiteral("PDF") + paper;
    case Cell::html: return QStringLiteral("HTML") + paper;
    case Cell::picons:
        return QStringLiteral("A picture of each clip on the report — press to step SMALL → LARGE → OFF.\nWith no paper lit, a "
                              "press lights PDF too.");
    case Cell::sheet:
        return QStringLiteral("The Digital Proof Sheet — every clip's picture on one page. Press to step OFF → SMALL → "
                              "LARGE.\nWith no paper lit, a press lights PDF too.");
    case Cell::signOff:
        return QStringLiteral("A signature line on the report for the person who receives the drives.\nWith no paper lit, a "
                              "press lights PDF too.");
    case Cell::text:
        return QStringLiteral("ON: when a run settles, the verdict is texted — your own phone, the boss, the client. Sent "
                              "as a text message by the phone paired with this computer in KDE Connect.");
    case Cell::spacer: break;
    }
    return {};
}

const QString fieldHelp = QStringLiteral("Phone numbers, separated by commas. Press Return to send a test text.");
const QString fieldPlaceholder = QStringLiteral("Enter phone # to message");

QString objectNameFor(Cell cell)
{
    switch (cell) {
    case Cell::pdf: return QStringLiteral("reportPdf");
    case Cell::html: return QStringLiteral("reportHtml");
    case Cell::picons: return QStringLiteral("reportPicons");
    case Cell::sheet: return QStringLiteral("reportSheet");
    case Cell::signOff: return QStringLiteral("reportSignOff");
    case Cell::text: return QStringLiteral("reportText");
    case Cell::spacer: return QStringLiteral("reportSpacer");
    }
    return {};
}

} // namespace

ReportPanelView::ReportPanelView(UserDefaults& defaults, app::Journal& journal, app::TextSender& sender, Placement placement,
                                 QWidget* parent)
    : QWidget(parent), model_(defaults, journal, sender), defaults_(defaults)
{
    // Each placement has its own name, so a lookup by object name can tell the two panels apart
    // when both exist.
    setObjectName(placement == Placement::deck ? QStringLiteral("reportKeys") : QStringLiteral("reportKeysSettings"));
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    rows->addLayout(row);
    for (const auto& face : model_.faces()) {
        // In Settings the TEXT cell opens a second line. The stretch packs the first line to the
        // left, and row now points at the new line, so the recipients field added after the loop
        // lands beside TEXT.
        if (placement == Placement::settings && face.cell == Cell::text) {
            row->addStretch(1);
            row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            rows->addLayout(row);
        }
        if (face.cell == Cell::spacer) {
            // The gap only matters in the deck's single row. Settings skips it, so cells_ there
            // has no spacer entry.
            if (placement == Placement::settings)
                continue;
            auto* gap = new QWidget;
            gap->setObjectName(objectNameFor(face.cell));
            gap->setFixedSize(128, 42);
            gap->setAttribute(Qt::WA_TransparentForMouseEvents);
            cells_.emplace_back(face.cell, gap);
            row->addWidget(gap, 0, Qt::AlignTop);
            continue;
        }
        auto* key = new SpineButton(face.title);
        key->setObjectName(objectNameFor(face.cell));
        key->setFixedSize(128, 42);
        key->setKeyHeight(42);
        key->setLedIndicator(true);
        key->setOnColor(QColor(31, 122, 85));
        if (face.cell == Cell::text) {
            key->setLampColor(QColor(10, 132, 255));
            key->setFaceColor(QColor(10, 132, 255));
        } else {
            key->setLampColor(QColor(226, 182, 54));
        }
        key->setHelp(helpFor(face.cell));
        // The lambda outlives this loop, so it captures a copy of the cell and not the loop's
        // face.
        const Cell cell = face.cell;
        // The refresh here shows the press at once, ahead of the queued redraw from the settings
        // observer.
        connect(key, &QAbstractButton::clicked, this, [this, cell] {
            model_.press(cell);
            refresh();
        });
        cells_.emplace_back(face.cell, key);
        row->addWidget(key, 0, Qt::AlignTop);
    }

    // The recipients field with its recents menu over its trailing edge.
    auto* column = new QWidget;
    column->setFixedSize(264, 42);
    field_ = new QLineEdit(column);
    field_->setObjectName(QStringLiteral("textNotifyNumbers"));
    field_->setGeometry(0, 0, 264, 42);
    field_->setPlaceholderText(fieldPlaceholder);
    field_->setFont(look::bundledFont(QStringLiteral("Archivo-Medium"), 13));
    // The right margin of 30 ends the text at x = 234, which is where the recents button begins
    // (264 - 4 - 26).
    field_->setTextMargins(9, 0, 30, 0);
    field_->setToolTip(fieldHelp);
    field_->setStyleSheet(QStringLiteral("QLineEdit{background:rgba(0,0,0,90);border:1px solid rgba(255,255,255,22);"
                                         "border-radius:8px;color:%1;}")
                              .arg(QColor(look::Palette::ink()).name()));
    field_->setText(model_.recipientsText());
    // textEdited fires for typing but not for setText, so text that refresh puts in the field is
    // not written back to the model.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setRecipientsText(text); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { model_.returnPressed(); });
    recents_ = new QToolButton(column);
    recents_->setObjectName(QStringLiteral("textNotifyRecents"));
    recents_->setText(QStringLiteral("⌄"));
    recents_->setGeometry(264 - 4 - 26, 0, 26, 42);
    recents_->setAutoRaise(true);
    recents_->setPopupMode(QToolButton::InstantPopup);
    recents_->setStyleSheet(QStringLiteral("QToolButton{border:none;color:%1;font-size:12px}QToolButton::menu-indicator{image:none}")
                                .arg(QColor(look::Palette::inkFaint()).name()));
    recents_->setToolTip(QStringLiteral("Recent recipients — from past runs"));
    recents_->setMenu(new QMenu(recents_));
    // The menu is filled each time it opens, so it lists the recents of that moment.
    connect(recents_->menu(), &QMenu::aboutToShow, this, [this] { fillRecents(); });
    row->addWidget(column, 0, Qt::AlignTop);
    row->addStretch(1);

    // Any change of the settings (this panel's, the other placement's, a
    // menu's) redraws the keys on the next turn of the event loop.
    QPointer<ReportPanelView> self(this);
    // Two queued hops lead to the redraw. The first runs on the application's thread, so self and
    // refreshPosted_ are touched there whichever thread reports the change. The second does the
    // drawing: five changes in a row make five first hops, but the flag lets one refresh through.
    // The flag is cleared before refresh, so a change that arrives during the redraw posts
    // another.
    watch_ = defaults_.observe({}, [self](const QString&) {
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (self && !self->refreshPosted_) {
                    self->refreshPosted_ = true;
                    QMetaObject::invokeMethod(self, [self] {
                        if (self) {
                            self->refreshPosted_ = false;
                            self->refresh();
                        }
                    }, Qt::QueuedConnection);
                }
            },
            Qt::QueuedConnection);
    });
    refresh();
}

// Lets go of the watch before the members its callback leads to are destroyed. A hop already
// queued finds self null and does nothing.
ReportPanelView::~ReportPanelView() { watch_.reset(); }

// Finds the key by a walk through cells_. The result is null for a cell that was not built and for
// the spacer, whose plain QWidget fails the cast, so callers test it.
SpineButton* ReportPanelView::key(Cell cell) const
{
    for (const auto& [c, w] : cells_)
        if (c == cell)
            return qobject_cast<SpineButton*>(w);
    return nullptr;
}

void ReportPanelView::setLocked(bool locked)
{
    model_.setLocked(locked);
    // The keys are made transparent to the pointer and not disabled, so they keep their normal
    // look while locked. The spacer stays transparent after unlocking too.
    for (const auto& [cell, w] : cells_)
        w->setAttribute(Qt::WA_TransparentForMouseEvents, locked || cell == Cell::spacer);
}

void ReportPanelView::setFiling(bool filing)
{
    model_.setFiling(filing);
    refresh();
}

void ReportPanelView::refresh()
{
    bool blinking = false;
    for (const auto& face : model_.faces()) {
        blinking = blinking || face.blinking;
        if (SpineButton* k = key(face.cell)) {
            k->setText(face.title);
            // The dark half of the beat puts out just the keys that blink; a lit key that does not
            // blink stays lit, and an unlit one stays unlit.
            k->setOn(face.lit && !(face.blinking && blinkDark_));
        }
    }
    // Ending a blink can call refresh once more from inside this call. It goes no deeper, because
    // the inner pass finds the timer already stopped.
    followBlink(blinking);
    // Where texting is switched on, the panel says when this computer cannot
    // text at all (KDE Connect installed or removed while the deck is open
    // shows at the next drawing).
    if (const std::optional<QString> note = model_.textUnavailable(); note != textNote_) {
        textNote_ = note;
        if (SpineButton* k = key(Cell::text))
            k->setHelp(helpFor(Cell::text) + (note ? u'\n' + *note : QString()));
        field_->setPlaceholderText(note ? QStringLiteral("KDE Connect not installed — no texts") : fieldPlaceholder);
        field_->setToolTip(note ? fieldHelp + u'\n' + *note : fieldHelp);
    }
    const QString text = model_.recipientsText();
    // A focused field is left alone, so a redraw cannot move the cursor or replace text while the
    // user types. A later refresh without focus brings it into line with the model.
    if (field_->text() != text && !field_->hasFocus()) {
        QSignalBlocker quiet(field_);
        field_->setText(text);
    }
    recents_->setVisible(!model_.recents().isEmpty());
}

void ReportPanelView::followBlink(bool blinking)
{
    // Either source may be running: the scheduler's token or Qt's own timer.
    const bool ticking = blinkTick_ || (blinkTimer_ && blinkTimer_->isActive());
    // blinkStep calls refresh, which comes back here at each half beat. Without this return the
    // timer would be restarted every time.
    if (blinking == ticking)
        return;
    if (!blinking) {
        blinkTick_.reset();
        if (blinkTimer_)
            blinkTimer_->stop();
        // Resets the phase so the next blink begins with its lit half.
        if (blinkDark_) {
            blinkDark_ = false;
            refresh();
        }
        return;
    }
    constexpr int halfBeat = 500;
    if (scheduler_) {
        QPointer<ReportPanelView> self(this);
        // The tick lasts as long as its token is held in blinkTick_, and dropping the token above
        // ends it. The QPointer covers a tick that comes after the view is gone.
        blinkTick_ = scheduler_->every(halfBeat, [self] {
            if (self)
                self->blinkStep();
        });
        return;
    }
    // Made at the first blink without a scheduler, then kept and reused; the view owns it as
    // parent.
    if (!blinkTimer_) {
        blinkTimer_ = new QTimer(this);
        blinkTimer_->setInterval(halfBeat);
        connect(blinkTimer_, &QTimer::timeout, this, &ReportPanelView::blinkStep);
    }
    blinkTimer_->start();
}

void ReportPanelView::blinkStep()
{
    blinkDark_ = !blinkDark_;
    refresh();
}

// Rebuilds the menu from scratch out of one list of entries, used both for choosing and for
// forgetting. The actions capture each entry by value, since the list is gone by the time one is
// clicked. Each action changes the model first and then calls refresh, which also hides the button
// once no recents are left.
void ReportPanelView::fillRecents()
{
    QMenu* menu = recents_->menu();
    menu->clear();
    const QStringList entries = model_.recents();
    for (const QString& e : entries)
        menu->addAction(e, this, [this, e] {
            model_.chooseRecent(e);
            refresh();
        });
    menu->addSeparator();
    QMenu* forget = menu->addMenu(QStringLiteral("Forget one…"));
    for (const QString& e : entries)
        forget->addAction(e, this, [this, e] {
            model_.forgetRecent(e);
            refresh();
        });
    menu->addAction(QStringLiteral("Clear Recents"), this, [this] {
        model_.clearRecents();
        refresh();
    });
}

} // namespace tolvane::ui
