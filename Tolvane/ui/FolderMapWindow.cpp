/*
 * Shows the folder map window and runs its builds. The choices in c_ and the destination are the
 * state behind the screen: the controls change them through setters, which redraw the preview and
 * first walk the disk again where the change affects which folder is looked at. MAP turns the
 * choices into a plan that a worker thread carries out, and the result returns to the GUI thread
 * as a queued call to finishBuild. A deck change can cut in on this: while an offload runs,
 * deckChanged raises the build's shared cancel flag and covers the window with a lock.
 */
#include "ui/FolderMapWindow.h"

#include "app/base/DeckState.h"
#include "foundation/UserDefaults.h"
#include "look/Glass.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "look/SpineButton.h"
#include "look/Text.h"
#include "naming/FolderTemplates.h"
#include "ui/Windows.h"
#include "ui/instruments/TransportKey.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tolvane::ui {
using namespace tolvane::look;
namespace FT = tolvane::FolderTemplates;
namespace FM = tolvane::FolderMapBuild;

// The settings key for the remembered location. The constructor reads it and chooseLocation writes
// it, so a new spelling would lose locations already stored.
const QString FolderMapWindow::locationKey = QStringLiteral("folderMap.location");

namespace {

const QColor countGreen(0x1F, 0x7A, 0x55);
const QColor labelGrey(0xBA, 0xBA, 0xBA);
const QColor dimInk(0x90, 0x90, 0x90);
const QColor midInk(0xA4, 0xA4, 0xA4);
const QColor ink(0xEB, 0xEB, 0xEB);

// The colour goes in twice because c.name() gives #rrggbb without alpha, while the disabled state
// needs separate channels to fade to 0.4. Each arg() fills the lowest placeholder still open, so
// the order of the calls must follow %1 to %5.
QString flatStyle(const QColor& c, int size)
{
    return QStringLiteral("QPushButton{border:none;background:transparent;color:%1;font-size:%2px}"
                          "QPushButton:disabled{color:rgba(%3,%4,%5,0.4)}")
        .arg(c.name())
        .arg(size)
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue());
}

// The minus / count / plus control: 128 × 42 on a recessed surface.
class DeckStepper final : public QWidget {
public:
    // Shows a fixed value and never updates itself. A click only runs the callback, and the window
    // answers by building new rows with new steppers.
    DeckStepper(qint64 value, std::function<void()> minus, std::function<void()> plus)
    {
        setFixedSize(128, 42);
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        auto* m = new QPushButton(QStringLiteral("\u2212"));
        m->setObjectName(QStringLiteral("minus"));
        m->setFixedSize(32, 42);
        // Zero is the floor for the minus key. At 0 the label shows a dot instead of a digit.
        m->setEnabled(value != 0);
        m->setStyleSheet(flatStyle(value == 0 ? dimInk : midInk, 16));
        QObject::connect(m, &QPushButton::clicked, this, [minus] { minus(); });
        auto* count = new QLabel(value == 0 ? QStringLiteral("\u00b7") : QString::number(value));
        count->setObjectName(QStringLiteral("count"));
        count->setAlignment(Qt::AlignCenter);
        count->setMinimumWidth(42);
        count->setFont(bundledFont(QStringLiteral("Archivo-Medium"), 13, true));
        QColor c = value < 1 ? dimInk : countGreen;
        if (value < 1)
            c.setAlphaF(0.5);
        // HexArgb keeps the alpha set above; the plain name() would drop it and show an empty
        // count at full strength. The stretch gives the label 128 - 32 - 32 = 64 pixels, above its
        // minimum of 42.
        count->setStyleSheet(QStringLiteral("color:%1;border-left:1px solid rgba(255,255,255,23);"
                                            "border-right:1px solid rgba(255,255,255,23)")
                                 .arg(c.name(QColor::HexArgb)));
        auto* p = new QPushButton(QStringLiteral("+"));
        p->setObjectName(QStringLiteral("plus"));
        p->setFixedSize(32, 42);
        p->setStyleSheet(flatStyle(midInk, 16));
        QObject::connect(p, &QPushButton::clicked, this, [plus] { plus(); });
        h->addWidget(m);
        h->addWidget(count, 1);
        h->addWidget(p);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Glass::recessFace(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8);
    }
};

// Backing for the two scrolling panels: the recessed face with a thin outline on top.
class Recess final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Glass::recessFace(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
        p.setPen(QPen(QColor(255, 255, 255, 23), 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset centres the 1-pixel pen inside the edge pixels, so the outline
        // stays sharp and is not clipped by the widget's bounds.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

// Stacks a caption over a control. The layout makes the control a child of the returned widget,
// which itself has no parent until the caller adds it to a layout.
QWidget* groupOf(const QString& label, QWidget* control)
{
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(5);
    v->addWidget(makeText(label, QStringLiteral("Archivo-Regular"), 13, labelGrey, 1.04));
    v->addWidget(control);
    return w;
}

QLineEdit* field(const QString& placeholder, const QString& name)
{
    auto* f = new QLineEdit;
    f->setObjectName(name);
    f->setPlaceholderText(placeholder);
    f->setFixedSize(264, 42);
    f->setFont(bundledFont(QStringLiteral("Archivo-Medium"), 13));
    f->setTextMargins(13, 0, 13, 0);
    f->setStyleSheet(QStringLiteral("QLineEdit{background:rgba(0,0,0,90);border:1px solid rgba(255,255,255,22);"
                                    "border-radius:8px;color:#EBEBEB}"));
    return f;
}

// Wraps content in a fixed-width scroller and hands its ownership to the scroll area. Callers
// install the content's layout first and keep a pointer to that layout, since the rows are filled
// in later.
QScrollArea* panelScroll(QWidget* content)
{
    auto* scroll = new QScrollArea;
    scroll->setFixedWidth(468);
    // Lets the content stretch to the viewport, so the recess fills the panel even when there are
    // few rows.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The recess is drawn by the content; the scroll area and its viewport
    // lie on the deck's dark ground, never the desktop's light one.
    QPalette dark = scroll->palette();
    for (auto role : {QPalette::Window, QPalette::Base})
        dark.setColor(role, QColor(0x0E, 0x0E, 0x0E));
    dark.setColor(QPalette::WindowText, QColor(0xEB, 0xEB, 0xEB));
    scroll->setPalette(dark);
    scroll->viewport()->setPalette(dark);
    scroll->viewport()->setAutoFillBackground(true);
    content->setPalette(dark);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

} // namespace

FolderMapWindow::FolderMapWindow(UserDefaults& defaults, app::DeckState& deck, Names names,
                                 std::function<QString()> chooseFolder, QWidget* parent)
    : QWidget(parent), d_(defaults), deck_(deck), choose_(std::move(chooseFolder))
{
    setObjectName(QStringLiteral("qv-foldermap"));
    setWindowTitle(QStringLiteral("Folder Map"));
    c_.client = names.client;
    c_.project = names.project;
    c_.namingDate = names.namingDate;
    // The preset index and the counts are set as a pair here, as in pickPreset, so the template
    // button names the hand that was dealt.
    c_.presetIx = 0;
    c_.counts = FT::countsForPreset(0);
    c_.nested = true;
    // The remembered location, only while it still is a folder.
    const QString saved = d_.string(locationKey).value_or(QString());
    // If the folder is gone, destination_ stays empty but the stored setting is left alone, so a
    // volume that is only unmounted is found again at a later start.
    if (!saved.isEmpty() && QFileInfo(saved).isDir())
        destination_ = saved;

    QVBoxLayout* col = groundColumn(this);

    // Header band: the title, the CLEAR key and the MAKE MAP key.
    auto* band = makeHeaderBand(QColor(0x0E, 0x0E, 0x0E));
    band->setFixedHeight(142);
    auto* bl = new QHBoxLayout(band);
    bl->setContentsMargins(24, 0, 24, 0);
    // The two-argument arg() replaces both placeholders in one pass, so a family name is never
    // searched for placeholders itself.
    auto* title = new QLabel(QStringLiteral("<span style=\"font-family:'%1'\">FOLDER </span><span style=\"font-family:'%2'\">MAP</span>")
                                 .arg(bundledFont(QStringLiteral("Archivo-Light"), 26).family(),
                                      bundledFont(QStringLiteral("Archivo-Regular"), 26).family()));
    title->setStyleSheet(QStringLiteral("color:#A4A4A4;font-size:26px;letter-spacing:3.6px"));
    title->setFixedWidth(398);
    bl->addWidget(title);
    bl->addStretch(1);
    clearKey_ = new TransportKey(QStringLiteral("xmark"), QColor(0xFF, 0x8A, 0x2E));
    clearKey_->setObjectName(QStringLiteral("clear"));
    clearKey_->setFixedSize(56, 56);
    clearKey_->setToolTip(QStringLiteral("CLEAR — start fresh: blanks the names, re-deals the template. The location stays remembered."));
    clearKey_->setAccessibleName(QStringLiteral("Clear"));
    clearKey_->setAccessibleDescription(QStringLiteral("Blanks the names and re-deals the template"));
    connect(clearKey_, &QAbstractButton::clicked, this, [this] { clear(); });
    bl->addWidget(clearKey_);
    bl->addSpacing(24);
    makeKey_ = new QPushButton(QStringLiteral("MAP"));
    makeKey_->setObjectName(QStringLiteral("makeMap"));
    makeKey_->setAccessibleName(QStringLiteral("Make Map"));
    makeKey_->setFixedSize(112, 112);
    makeKey_->setToolTip(QStringLiteral("Build every folder in the preview — it asks where, then the folders appear in the file "
                                        "manager. Empty folders only, never touches existing files."));
    makeKey_->setStyleSheet(QStringLiteral("QPushButton{border-radius:56px;border:3px solid #17C7DE;background:#1A1A1B;color:#17C7DE;"
                                           "font-size:22px;letter-spacing:2px}QPushButton:pressed{background:#222}"
                                           "QPushButton:disabled{color:#556;border-color:#334}"));
    connect(makeKey_, &QPushButton::clicked, this, [this] {
        // With no location yet, the key asks for one first. A dismissed or refused choice leaves
        // destination_ empty, and the click ends there without a build.
        if (!destination_)
            chooseLocation();
        if (destination_)
            makeMap();
    });
    bl->addWidget(makeKey_);
    col->addWidget(band);
    auto* rule = new QWidget;
    rule->setFixedHeight(2);
    rule->setStyleSheet(QStringLiteral("background:rgba(255,255,255,23)"));
    col->addWidget(rule);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 24, 24, 24);
    body->setSpacing(14);
    auto* settings = new QHBoxLayout;
    settings->setSpacing(8);
    client_ = field(QStringLiteral("optional"), QStringLiteral("client"));
    client_->setText(c_.client);
    // textEdited fires for typing but not for setText() or clear(). Filling the field from code
    // therefore does not call the setter, which would redraw widgets that do not exist yet at this
    // point.
    connect(client_, &QLineEdit::textEdited, this, &FolderMapWindow::setClient);
    project_ = field(QStringLiteral("name"), QStringLiteral("project"));
    project_->setText(c_.project);
    connect(project_, &QLineEdit::textEdited, this, &FolderMapWindow::setProject);
    template_ = new QToolButton;
    template_->setObjectName(QStringLiteral("template"));
    template_->setFixedSize(128, 42);
    template_->setPopupMode(QToolButton::InstantPopup);
    template_->setToolTip(QStringLiteral("A starting hand — every folder stays adjustable below"));
    template_->setStyleSheet(QStringLiteral("QToolButton{background:#2A2A2B;border:1px solid rgba(255,255,255,23);border-radius:8px;"
                                            "color:#EBEBEB;font-size:13px;letter-spacing:1px}QToolButton::menu-indicator{image:none}"));
    // The button is given as parent because QToolButton::setMenu does not take ownership of the
    // menu.
    auto* menu = new QMenu(template_);
    for (int i = 0; i < int(FT::presets().size()); ++i)
        menu->addAction(FT::presets()[size_t(i)].name, this, [this, i] { pickPreset(i); });
    template_->setMenu(menu);
    structure_ = new SpineButton(QStringLiteral("NESTED"));
    structure_->setObjectName(QStringLiteral("structure"));
    structure_->setFixedSize(128, 42);
    structure_->setOnColor(QColor(0x3D, 0xAE, 0x3A));
    connect(structure_, &QAbstractButton::clicked, this, [this] { setNested(!c_.nested); });
    location_ = new QPushButton;
    location_->setObjectName(QStringLiteral("location"));
    location_->setFixedSize(400, 42);
    location_->setFont(bundledFont(QStringLiteral("IBMPlexMono-Regular"), 13));
    location_->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:0 13px;background:rgba(0,0,0,90);"
                                            "border:1px solid rgba(255,255,255,22);border-radius:8px;color:#EBEBEB}"));
    connect(location_, &QPushButton::clicked, this, [this] { chooseLocation(); });
    settings->addWidget(groupOf(QStringLiteral("CLIENT"), client_));
    settings->addWidget(groupOf(QStringLiteral("PROJECT"), project_));
    settings->addWidget(groupOf(QStringLiteral("TEMPLATE"), template_));
    settings->addWidget(groupOf(QStringLiteral("STRUCTURE"), structure_));
    settings->addWidget(groupOf(QStringLiteral("LOCATION"), location_));
    settings->addStretch(1);
    body->addLayout(settings);

    auto* panels = new QHBoxLayout;
    panels->setSpacing(8);
    auto* sections = new Recess;
    rows_ = new QVBoxLayout(sections);
    rows_->setContentsMargins(10, 10, 10, 10);
    rows_->setSpacing(10);
    auto* sectionScroll = panelScroll(sections);
    sectionScroll->setObjectName(QStringLiteral("sections"));
    auto* previewBox = new Recess;
    preview_ = new QVBoxLayout(previewBox);
    preview_->setContentsMargins(0, 8, 0, 8);
    preview_->setSpacing(0);
    auto* previewScroll = panelScroll(previewBox);
    previewScroll->setObjectName(QStringLiteral("preview"));
    panels->addWidget(sectionScroll);
    panels->addWidget(previewScroll);
    panels->addStretch(1);
    body->addLayout(panels, 1);
    noteLine_ = makeText(QString(), QStringLiteral("IBMPlexMono-Regular"), 13, countGreen);
    noteLine_->setObjectName(QStringLiteral("note"));
    body->addWidget(noteLine_);
    col->addLayout(body, 1);

    // The lock over everything while an offload runs.
    lock_ = new QLabel(QStringLiteral("OFFLOAD RUNNING\nFOLDER MAP WAITS FOR THE RUN AND ITS PAPERS"), this);
    lock_->setObjectName(QStringLiteral("lock"));
    static_cast<QLabel*>(lock_)->setAlignment(Qt::AlignCenter);
    lock_->setStyleSheet(QStringLiteral("background:rgba(0,0,0,140);color:#EBEBEB;font-size:13px;letter-spacing:1.6px"));
    lock_->hide();

    resize(1264, 860);
    // Connected only now because the handler touches the lock, the fields and the MAP key, which
    // must all exist. The direct call at the end applies the present state, so a window opened
    // during an offload starts locked.
    connect(&deck_, &app::DeckState::changed, this, &FolderMapWindow::deckChanged);
    rebuildRows();
    redraw();
    refreshBuilt();
    deckChanged();
}

FolderMapWindow::~FolderMapWindow()
{
    // The window going away stops a build under way; the thread finishes on its own.
    if (cancel_)
        cancel_->store(true);
    // The flag has to go up before this wait, or closing the window would block for the rest of
    // the build. The wait cannot deadlock, because the thread posts its result as a queued call
    // and does not wait for the GUI. That call arrives after the window is gone and finds its
    // QPointer null.
    if (worker_)
        worker_->wait();
}

// Brings the window in line with the deck. It runs on deck changes and also when a build starts or
// ends, because the MAP key depends on both.
void FolderMapWindow::deckChanged()
{
    const bool running = deck_.running();
    // Raising the flag only asks the build to stop. building_ stays true until finishBuild runs.
    if (running && cancel_)
        cancel_->store(true);
    lock_->setGeometry(rect());
    lock_->setVisible(running);
    // Raised above its siblings, because a child widget is otherwise stacked in order of creation.
    lock_->raise();
    // A running offload disables all six controls; a build disables only the MAP key. The names
    // can be edited during a build because the worker has its own copy of the plan.
    for (QWidget* w : {static_cast<QWidget*>(client_), static_cast<QWidget*>(project_), static_cast<QWidget*>(template_),
                       static_cast<QWidget*>(structure_), static_cast<QWidget*>(location_), static_cast<QWidget*>(makeKey_)})
        w->setEnabled(!running && (w != makeKey_ || !building_));
}

void FolderMapWindow::setNote(const QString& note)
{
    note_ = note;
    noteLine_->setText(note);
    // Repeated from redraw because some callers, such as a refusal in chooseLocation, set a note
    // and return without redrawing. A note alone is enough to light the CLEAR key.
    clearKey_->setLive(!c_.client.isEmpty() || !c_.project.isEmpty() || !note_.isEmpty());
}

// The client is part of what refreshBuilt looks up, so the walk comes before the redraw; otherwise
// the preview would mark folders found under the old name. The same order holds for the project
// and the destination.
void FolderMapWindow::setClient(const QString& client)
{
    c_.client = client;
    refreshBuilt();
    redraw();
}

void FolderMapWindow::setProject(const QString& project)
{
    c_.project = project;
    setNote(QString());
    refreshBuilt();
    redraw();
}

// Deals the preset's counts afresh, replacing hand-made changes. The index must be valid for
// FT::presets(), because redraw uses it there unchecked. The disk is not walked, since counts do
// not change which project folder is looked at.
void FolderMapWindow::pickPreset(int index)
{
    c_.presetIx = index;
    c_.counts = FT::countsForPreset(index);
    setNote(QString());
    rebuildRows();
    redraw();
}

void FolderMapWindow::setNested(bool nested)
{
    c_.nested = nested;
    setNote(QString());
    redraw();
}

// Stores the count as given; the steppers pass theirs through FT::heldCount first. The rows must
// be rebuilt because their click handlers hold the old count by value.
void FolderMapWindow::setCount(const QString& key, qint64 count)
{
    c_.counts[key] = count;
    setNote(QString());
    rebuildRows();
    redraw();
}

void FolderMapWindow::chooseLocation()
{
    // Asked before the dialog with only the running state, so nobody picks a folder just to be
    // turned away.
    if (const auto words = FM::refusal(deck_.running(), std::nullopt, std::nullopt)) {
        setNote(*words);
        return;
    }
    // A missing chooser counts as a dismissal: the empty string leaves the old location and note
    // as they were.
    const QString picked = choose_ ? choose_() : QString();
    if (picked.isEmpty())
        return;
    const QString card = deck_.cardVolume();
    // Asked again with the card and the picked path, because the deck may have started while the
    // dialog was open. A refused pick is neither used nor stored.
    if (const auto words = FM::refusal(deck_.running(), card.isEmpty() ? std::nullopt : std::optional<QString>(card), picked)) {
        setNote(*words);
        return;
    }
    setDestination(picked);
    // Only a location picked here is remembered. setDestination alone changes the window but not
    // the setting.
    d_.set(locationKey, picked);
}

void FolderMapWindow::setDestination(const std::optional<QString>& path)
{
    destination_ = path;
    refreshBuilt();
    redraw();
}

// Leaves the location, its stored setting and the nested choice untouched. The fields are cleared
// by hand because nothing else copies c_ back into them.
void FolderMapWindow::clear()
{
    c_.client.clear();
    c_.project.clear();
    c_.counts.clear();
    client_->clear();
    project_->clear();
    setNote(QString());
    rebuildRows();
    refreshBuilt();
    redraw();
}

void FolderMapWindow::makeMap()
{
    // One build at a time: the flag drops only in finishBuild, so a second call before then does
    // nothing.
    if (building_)
        return;
    const QString card = deck_.cardVolume();
    // Checked again at build time, since the deck or the card may have changed after the location
    // was chosen. An empty card name is passed as no card.
    if (const auto words =
            FM::refusal(deck_.running(), card.isEmpty() ? std::nullopt : std::optional<QString>(card), destination_)) {
        setNote(*words);
        return;
    }
    if (!destination_)
        return;
    // The folder can vanish between choosing and building. Only the destination in memory is
    // dropped, so the next MAP click asks for a new one while the stored setting stays.
    if (!QFileInfo(*destination_).isDir()) {
        setNote(QStringLiteral("✕ that location is gone — choose it again"));
        destination_.reset();
        redraw();
        return;
    }
    const FM::BuildPlan plan = FM::makePlan(*destination_, c_, QDateTime::currentDateTimeUtc());
    // Set before deckChanged so that call disables the MAP key.
    building_ = true;
    setNote(QString());
    deckChanged();
    // Each build gets its own flag, so one raised for an earlier build cannot stop this one.
    // Shared ownership keeps it valid for the thread whatever happens to the window.
    auto cancel = std::make_shared<std::atomic_bool>(false);
    cancel_ = cancel;
    QPointer<FolderMapWindow> self(this);
    // The thread works on copies of the plan and the flag and does not touch the window's members.
    // createFolders polls the flag through the callback it is given.
    worker_ = QThread::create([self, plan, cancel] {
        const FM::Result r = FM::createFolders(plan, [cancel] { return cancel->load(); });
        // Posted to qApp so that the lambda runs on the GUI thread. The window is destroyed there
        // too, so testing self and then using it cannot race with its deletion. The flag is read
        // at that moment, so an offload that starts just after the last folder still counts as a
        // cancel.
        QMetaObject::invokeMethod(qApp, [self, r, root = plan.root, cancel] {
            if (self)
                self->finishBuild(r.created, r.words, root, cancel->load());
        }, Qt::QueuedConnection);
    });
    // The QThread object belongs to the GUI thread, so its deletion goes through that event loop.
    // The destroyed handler clears worker_, which the destructor tests before it waits.
    connect(worker_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &QObject::destroyed, this, [this] { worker_ = nullptr; });
    worker_->start(QThread::HighPriority);
}

// Ends a build on the GUI thread. building_ falls first so that deckChanged can enable the MAP key
// again. The folder is revealed only if something was created, and built() comes last, when the
// window already shows the result.
void FolderMapWindow::finishBuild(int created, const QString& words, const QString& root, bool cancelled)
{
    building_ = false;
    setNote(FM::finishWords(cancelled, words));
    refreshBuilt();
    redraw();
    deckChanged();
    if (created > 0 && reveal)
        reveal(root);
    emit built();
}

void FolderMapWindow::waitForBuild()
{
    // finishBuild arrives as a queued event, so the loop must process events; sleeping alone would
    // never see building_ fall. Call it on the GUI thread.
    while (building_) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

void FolderMapWindow::refreshBuilt()
{
    // During an offload the disk is left alone and the marks from the last walk stay.
    if (deck_.running())
        return;
    // Without a location nothing can be built, so old marks must not linger in the preview.
    if (!destination_) {
        builtPaths_.clear();
        return;
    }
    // Small trees: walked here; the walk stops at 4,001 folders.
    builtPaths_ = FM::walkBuilt(*destination_, c_.client, FM::projectFolderName(c_.project, c_.namingDate));
}

// Computed anew on each call from the choices and the last walk, so a change on disk shows only
// after refreshBuilt.
std::vector<FM::PreviewLine> FolderMapWindow::previewLines() const { return FM::previewLines(c_, builtPaths_); }

// Throws away the section rows and builds them again from c_.counts, which keeps the counts held
// by the click handlers current.
void FolderMapWindow::rebuildRows()
{
    // takeAt gives up the layout item but not its widget, so both are freed. The widget goes by
    // deleteLater because this often runs inside a click from one of these rows, and deleting the
    // sender at once would pull it away in mid-signal. The stretch at the end has no widget, hence
    // the test.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    for (const FT::Section& section : FT::sections()) {
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("section ") + section.label);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        auto* heading = makeText(section.label.toUpper(), QStringLiteral("Archivo-SemiBold"), 12, QColor(0, 0, 0, 219), 1.6);
        heading->setStyleSheet(QStringLiteral("background:rgba(235,235,235,224);border-radius:4px;padding:5px 10px;color:rgba(0,0,0,219)"));
        v->addWidget(heading);
        v->addSpacing(3);
        int index = 0;
        for (const QString& key : section.keys) {
            const auto it = c_.counts.find(key);
            // A key with no entry counts as 0. find() is used so that drawing does not add entries
            // to the map.
            const qint64 count = it == c_.counts.end() ? 0 : it->second;
            auto* rowW = new QWidget;
            rowW->setObjectName(QStringLiteral("row ") + key);
            rowW->setAttribute(Qt::WA_StyledBackground);
            // The index restarts in each section, so a section's first row is unstriped. A count
            // of 1 or more replaces the stripe with a tint: 19 on odd rows, 11 on even ones.
            QString bg = index % 2 == 1 ? QStringLiteral("rgba(255,255,255,8)") : QStringLiteral("transparent");
            if (count >= 1)
                bg = QStringLiteral("rgba(235,235,235,%1)").arg(index % 2 == 1 ? 19 : 11);
            // A space would end the # selector, so the name takes underscores in both places: the
            // key a_b gives row_a_b. Selecting by name keeps the background on the row and off the
            // button and stepper inside it.
            rowW->setStyleSheet(QStringLiteral("QWidget#%1{background:%2}").arg(rowW->objectName().replace(u' ', u'_'), bg));
            rowW->setObjectName(rowW->objectName().replace(u' ', u'_'));
            auto* h = new QHBoxLayout(rowW);
            h->setContentsMargins(6, 3, 6, 3);
            h->setSpacing(8);
            QString spaced = key;
            spaced.replace(u'_', u' ');
            auto* label = new QPushButton(spaced);
            label->setObjectName(QStringLiteral("label"));
            label->setFont(bundledFont(QStringLiteral("Archivo-Medium"), 13));
            label->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;text-align:left;color:%1}")
                                     .arg((count >= 1 ? ink : dimInk).name()));
            // The label works as a switch: a count of 0 becomes 1, while 3 goes straight to 0. The
            // next click then gives 1, not the old 3.
            connect(label, &QPushButton::clicked, this, [this, key, count] { setCount(key, count < 1 ? 1 : 0); });
            h->addWidget(label, 1);
            h->addWidget(new DeckStepper(
                count, [this, key, count] { setCount(key, FT::heldCount(count - 1)); },
                [this, key, count] { setCount(key, FT::heldCount(count + 1)); }));
            v->addWidget(rowW);
            ++index;
        }
        rows_->addWidget(box);
    }
    rows_->addStretch(1);
}

// Refreshes the key captions, the location and the preview from the present state. It does not
// walk the disk, so callers that need new marks run refreshBuilt first.
void FolderMapWindow::redraw()
{
    clearKey_->setLive(!c_.client.isEmpty() || !c_.project.isEmpty() || !note_.isEmpty());
    template_->setText(FT::presets()[size_t(c_.presetIx)].name.toUpper() + QStringLiteral("  \u2304"));
    structure_->setText(c_.nested ? QStringLiteral("NESTED") : QStringLiteral("FLAT"));
    structure_->setHelp(c_.nested ? QStringLiteral("Category folders hold the items — click for FLAT")
                                  : QStringLiteral("Every folder at the top level — click for NESTED"));
    location_->setText((destination_ ? QStringLiteral("▣  ") + *destination_ : QStringLiteral("▢  choose where it builds")));
    location_->setToolTip(destination_ ? *destination_ : QStringLiteral("Where MAKE MAP builds — remembered between launches"));
    while (QLayoutItem* item = preview_->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    int i = 0;
    for (const FM::PreviewLine& line : previewLines()) {
        // The label shows rich text, so names are escaped: a project called A<B would otherwise be
        // read as markup. The three-argument arg() fills all placeholders in one pass, so a %1
        // typed into a name stays as typed.
        auto* l = new QLabel(QStringLiteral("<span style=\"color:%1\">%2</span>&nbsp;&nbsp;%3")
                                 .arg((line.built ? countGreen : dimInk).name(), line.built ? QStringLiteral("■") : QStringLiteral("□"),
                                      line.name.toHtmlEscaped()));
        l->setObjectName(QStringLiteral("line"));
        l->setFont(bundledFont(QStringLiteral("Archivo-SemiBold"), 13));
        // Depth becomes left padding, 22 pixels a level: depth 0 starts at 10 and depth 2 at 10 +
        // 44 = 54.
        l->setStyleSheet(QStringLiteral("color:#EBEBEB;padding:4px 10px 4px %1px;background:%2")
                             .arg(10 + 22 * line.depth)
                             .arg(i % 2 == 1 ? QStringLiteral("rgba(255,255,255,8)") : QStringLiteral("transparent")));
        preview_->addWidget(l);
        ++i;
    }
    // Takes up the spare height, so a short tree stays at the top instead of spreading over the
    // panel.
    preview_->addStretch(1);
}

} // namespace tolvane::ui
