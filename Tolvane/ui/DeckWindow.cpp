#include "ui/Windows.h"
#include "app/shell/HoverCards.h"
#include "app/settings/SettingsModel.h"
#include "app/run/DeckUndo.h"
#include "foundation/UserDefaults.h"
#include "app/shell/MilestoneFanfare.h"
#include "look/Brand.h"
#include "app/base/QtPorts.h"
#include "look/Glass.h"
#include "ui/WindowShaping.h"
#include "ui/DeckFit.h"
#include "ui/ArcPanel.h"
#include "ui/WindowKeeping.h"
#include "app/sync/MemoraNotes.h"
#include "app/shell/ArcMirror.h"
#include "look/DockTile.h"
#include <QTimer>
#include <QApplication>
#include <QPointer>
#include "look/HoverCardLayer.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "look/SpineButton.h"
#include "look/Text.h"
#include <QAction>
#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QStackedLayout>
#include <QVariantAnimation>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QVBoxLayout>
#include <algorithm>

namespace tolvane::ui {
using namespace tolvane::look;
using app::AppCommand;

DeckWindow::DeckWindow(app::DeckState& deck, Services services, QWidget* parent)
    : QWidget(parent), deck_(deck), s_(services) {
    // The deck is built in points at scale 1; once it knows its screen it
    // takes the scale that fits there.
    setDeckScale(1);
    setObjectName(QStringLiteral("deck"));
    setWindowTitle(QStringLiteral("Tolvane"));
    // The deck body is 1216 points across with 24 on each side.
    resize(1264, 780);
    // The deck stands on its glass and moves by any bare part of it.
    auto* ground = new DeckGlass(this);
    installWindowMove(ground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    buildMenus();
    outer->setMenuBar(static_cast<QMenuBar*>(menuBar_));
    ground_ = ground;
    auto* stack = new QVBoxLayout(ground);
    stack->setContentsMargins(24, 0, 24, 18);
    stack->setSpacing(14);
    outer->addWidget(ground, 1);
    // The brand line along the top edge; clicks fall through it.
    stack->addWidget(new TopNameLine, 0, Qt::AlignHCenter);

    // Header: brand, notice line.
    auto* header = new GlassPanel(GlassPanel::Kind::recess, 10);
    header->setFixedHeight(58);
    header_ = header;
    auto* h = new QHBoxLayout(header);
    headerRow_ = h;
    h->setContentsMargins(18, 0, 18, 0);
    h->addStretch();
    readyLine_ = QStringLiteral("READY \u00b7 DROP A CARD \u2014 THEN A DRIVE");
    notice_ = makeText(readyLine_, QStringLiteral("IBMPlexMono-Medium"), 13,
                       Palette::signalMint(), 1.2);
    notice_->setObjectName(QStringLiteral("notice"));
    h->addWidget(notice_);
    stack->addWidget(header);

    // The deck's places: the source well on the left, the lanes on the right,
    // the spine keys between them. Their panels are drawn by their own code.
    lower_ = new QWidget;
    auto* body = new QHBoxLayout(lower_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(14);
    auto* well = new GlassPanel(GlassPanel::Kind::recess, 12);
    auto* wl = new QVBoxLayout(well);
    wl->addStretch();
    wl->addWidget(makeText(QStringLiteral("DROP A CARD, A FOLDER OR FILES"), QStringLiteral("ArchivoNarrow-Medium"), 13,
                           Palette::inkPrompt(), 2), 0, Qt::AlignHCenter);
    wl->addStretch();
    body->addWidget(well, 5);
    auto* spine = new QVBoxLayout;
    spine->setSpacing(10);
    auto key = [&](const QString& title, const QString& help, AppCommand cmd) {
        auto* k = new SpineButton(title);
        k->setObjectName(title);
        k->setHelp(help);
        k->setFixedWidth(128);
        connect(k, &QAbstractButton::clicked, this, [this, cmd] { emit command(cmd); });
        spine->addWidget(k);
        return k;
    };
    key(QStringLiteral("EJECT"), QStringLiteral("Eject the card"), AppCommand::eject);
    auto* autoKey = key(QStringLiteral("AUTO"), QStringLiteral("Copy each card as it is seated"), AppCommand::autoAdvance);
    autoKey->setLedIndicator(true);
    auto* stop = key(QStringLiteral("CLEAR"), QStringLiteral("Take the card off the deck"), AppCommand::clear);
    stop->setBodyTint(Palette::ember());
    spine->addStretch();
    auto* go = key(QStringLiteral("GO"), QStringLiteral("Copy and verify"), AppCommand::go);
    go->setOpen(true);
    body->addLayout(spine);
    auto* lanes = new QVBoxLayout;
    lanes->setSpacing(10);
    for (const char* lane : {"COPY 1", "COPY 2", "COPY 3"}) {
        auto* l = new GlassPanel(GlassPanel::Kind::recess, 10);
        auto* ll = new QHBoxLayout(l);
        ll->setContentsMargins(16, 0, 16, 0);
        ll->addWidget(makeText(QString::fromLatin1(lane), QStringLiteral("ArchivoNarrow-Medium"), 12, Palette::inkLabel(), 2));
        ll->addStretch();
        ll->addWidget(makeText(QStringLiteral("DROP A DRIVE"), QStringLiteral("ArchivoNarrow-Regular"), 12, Palette::inkPrompt(), 2));
        lanes->addWidget(l, 1);
    }
    body->addLayout(lanes, 5);
    // The lower deck shares its place with the first-run intro, which
    // stands over it until answered and then dissolves into it.
    auto* lowerHost = new QWidget;
    lowerHost_ = lowerHost;
    lowerStack_ = new QStackedLayout(lowerHost);
    lowerStack_->setStackingMode(QStackedLayout::StackAll);
    lowerStack_->addWidget(lower_);
    stack->addWidget(lowerHost, 1);
    connect(&deck_, &app::DeckState::changed, this, &DeckWindow::refreshMenus);
    refreshMenus();
    // The deck's keys explain themselves in help cards drawn over the deck.
    HoverCardLayer::installOn(ground, app::HoverCards::shared());

    UserDefaults& defaults = s_.defaults ? *s_.defaults : UserDefaults::standard();
    arcScheduler_ = std::make_unique<app::QtScheduler>();
    sizeHands_ = std::make_unique<DeckWindows>(this, *arcScheduler_);
    sizer_ = std::make_unique<app::DeckSizer>(defaults, *sizeHands_);
    sizeHands_->attach(*sizer_);
    connect(sizer_.get(), &app::DeckSizer::sizeChanged, this, &DeckWindow::applySize);
    // The deck takes the scale that fits the screen it stands on.
    new DeckFit(this, *sizer_);
    // The settings window's keep-on-top switch takes effect at once.
    // Every new face of the floating knob takes a lamp off the task-bar tile.
    app::ArcMirror::shared().afterFaceSet = [] { DockTile::shared().reset(); };
    // Card-history notes: each stands 4 s in orange on the notice line.
    memoraEar_ = new app::MemoraNoteEar(app::MemoraNotes::shared(), [this](const QString& line) { showTimedNotice(line, 4000); }, this);
    // The deck comes back where it stood, at its full size; the mini band
    // and the floating arc keep their own places. Only in the store the
    // application names: a deck made without one keeps no place.
    if (s_.defaults)
        rememberFrame(this, *s_.defaults, [this] { return sizer_->size() == app::DeckSizer::Size::full; });
    keepOnTopWatch_ = defaults.observe(QStringLiteral("deckKeepOnTop"), [this](const QString&) {
        QMetaObject::invokeMethod(this, [this] { sizer_->applyLevels(); }, Qt::QueuedConnection);
    });
}

ArcPanel* DeckWindow::arcPanel() const { return sizeHands_->panel(); }

void DeckWindow::applySize(app::DeckSizer::Size size) {
    // Mini keeps the brand line, the header and the menus, and in place of
    // the deck body its band of two keys: the deck's voice and STOP stay in
    // sight in a strip that fits beside other work.
    const bool mini = size == app::DeckSizer::Size::mini;
    if (mini == lowerHost_->isHidden())
        return;
    if (mini) {
        fullSize_ = QWidget::size();
        lowerHost_->hide();
        if (mini_)
            mini_->show();
        layout()->activate();
        resize(mini_ ? width() : std::min(width(), 760), minimumSizeHint().height());
    } else {
        if (mini_)
            mini_->hide();
        lowerHost_->show();
        if (fullSize_.isValid())
            resize(fullSize_);
    }
}

void DeckWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        sizer_->deckBecameKey();
    } else if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        // The minimise button switches between the full and the mini deck.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        QMetaObject::invokeMethod(this, [this] { sizer_->step(); }, Qt::QueuedConnection);
    }
}

DeckWindow::~DeckWindow()
{
    // The windows the deck opened answer to it: they go with it.
    for (QWidget* window : {ack_, about_, welcome_, guide_, settings_})
        delete window;
}

QWidget* DeckWindow::menuHost() const { return menuBar_; }

void DeckWindow::showIntro(QWidget* intro) {
    endIntroNow();
    intro_ = intro;
    lowerStack_->addWidget(intro_);
    lowerStack_->setCurrentWidget(intro_);
    auto* hidden = new QGraphicsOpacityEffect(lower_);
    hidden->setOpacity(0);
    lower_->setGraphicsEffect(hidden);
    lower_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void DeckWindow::dissolveIntro(int milliseconds) {
    if (!intro_ || dissolve_)
        return;
    auto* introFade = new QGraphicsOpacityEffect(intro_);
    intro_->setGraphicsEffect(introFade);
    intro_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    lower_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    dissolve_ = new QVariantAnimation(this);
    dissolve_->setStartValue(0.0);
    dissolve_->setEndValue(1.0);
    dissolve_->setDuration(milliseconds);
    dissolve_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(dissolve_, &QVariantAnimation::valueChanged, this, [this, introFade](const QVariant& v) {
        introFade->setOpacity(1 - v.toDouble());
        if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(lower_->graphicsEffect()))
            e->setOpacity(v.toDouble());
    });
    connect(dissolve_, &QVariantAnimation::finished, this, &DeckWindow::endIntroNow);
    dissolve_->start();
}

void DeckWindow::endIntroNow() {
    if (dissolve_) {
        dissolve_->disconnect(this);
        dissolve_->stop();
        dissolve_->deleteLater();
        dissolve_ = nullptr;
    }
    if (intro_) {
        lowerStack_->removeWidget(intro_);
        intro_->deleteLater();
        intro_ = nullptr;
    }
    lower_->setGraphicsEffect(nullptr);
    lower_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void DeckWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!configurator_) {
        scheduler_ = std::make_unique<app::QtScheduler>();
        shape_ = std::make_unique<WidgetWindow>(this);
        configurator_ = std::make_unique<app::WindowConfigurator>(*shape_, *scheduler_);
        deckWindow() = this;
        // One per application: a click outside a text field ends its editing in every window.
        static QPointer<ClickEndsEditing> clicks;
        if (!clicks) {
            clicks = new ClickEndsEditing(qApp);
            qApp->installEventFilter(clicks);
        }
        configurator_->mount();
    }
    configurator_->configure(app::deckFitHeight());
}

void DeckWindow::fitToDeck() {
    if (configurator_ && isVisible())
        configurator_->configure(app::deckFitHeight());
}

void DeckWindow::mousePressEvent(QMouseEvent* event) {
    // A tap on the deck while the intro dissolves finishes it at once.
    if (dissolve_)
        endIntroNow();
    QWidget::mousePressEvent(event);
}
QString DeckWindow::notice() const { return notice_->text(); }
QWidget* DeckWindow::celebrate(int count, app::Scheduler& scheduler, bool reduceMotion) {
    auto* model = new app::MilestoneFanfare(count, reduceMotion, scheduler, this);
    auto* overlay = new FanfareOverlay(*model, ground_);
    overlay->move((ground_->width() - overlay->width()) / 2, 12);
    overlay->show();
    overlay->raise();
    connect(model, &app::MilestoneFanfare::done, this, [model, overlay] {
        overlay->deleteLater();
        model->deleteLater();
    });
    model->start();
    return overlay;
}

void DeckWindow::hostPanels(QWidget* header, QWidget* lower, std::function<void(const QString&)> postNotice,
                            QWidget* mini) {
    if (mini) {
        // The mini band stands under the header, hidden until the deck is mini.
        mini_ = mini;
        mini_->setParent(lowerHost_->parentWidget());
        if (auto* stack = qobject_cast<QVBoxLayout*>(lowerHost_->parentWidget()->layout()))
            stack->insertWidget(stack->indexOf(lowerHost_) + 1, mini_, 0, Qt::AlignHCenter);
        mini_->setVisible(lowerHost_->isHidden());
    }
    postNotice_ = std::move(postNotice);
    notice_->hide();
    // The deck's own header deck stands in the place held until now, on the
    // ground itself, centred over the deck body.
    if (auto* stack = qobject_cast<QVBoxLayout*>(header_->parentWidget()->layout())) {
        stack->insertWidget(stack->indexOf(header_), header, 0, Qt::AlignHCenter);
        header_->hide();
    } else {
        headerRow_->insertWidget(0, header, 1);
    }
    // The intro (when it shows) keeps standing over the new lower deck.
    const bool hidden = lower_->graphicsEffect() != nullptr;
    const int at = lowerStack_->indexOf(lower_);
    lowerStack_->removeWidget(lower_);
    // Gone at once, so its keys never answer beside the panels' own.
    delete lower_;
    lowerStack_->insertWidget(std::max(at, 0), lower);
    lower_ = lower;
    if (hidden) {
        auto* effect = new QGraphicsOpacityEffect(lower_);
        effect->setOpacity(0);
        lower_->setGraphicsEffect(effect);
        lower_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
    lowerStack_->setCurrentWidget(intro_ ? intro_ : lower_);
}

void DeckWindow::setUndo(app::DeckUndo* undo) {
    undo_ = undo;
    if (undo_)
        undo_->observe([self = QPointer<DeckWindow>(this)] {
            if (self)
                self->refreshUndo();
        });
    refreshUndo();
}

void DeckWindow::refreshUndo() {
    const bool can = undo_ && undo_->canUndo();
    undoAction_->setEnabled(can);
    undoAction_->setText(can ? QStringLiteral("Undo ") + undo_->undoName() : QStringLiteral("Undo"));
}

void DeckWindow::showTimedNotice(const QString& line, int milliseconds) {
    // Once the deck's panels are in, its notice line times every line itself.
    if (postNotice_) {
        postNotice_(line);
        return;
    }
    if (!noticeTimer_) {
        noticeTimer_ = new QTimer(this);
        noticeTimer_->setSingleShot(true);
        connect(noticeTimer_, &QTimer::timeout, this, [this] {
            notice_->setText(readyLine_);
            QPalette pal = notice_->palette();
            pal.setColor(QPalette::WindowText, readyInk_);
            notice_->setPalette(pal);
        });
    }
    const QString ready = readyLine_;
    const QColor ink = readyInk_;
    showNotice(line);
    readyLine_ = ready;
    readyInk_ = ink;
    noticeTimer_->start(milliseconds);
}

void DeckWindow::showNotice(const QString& line) {
    if (postNotice_) {
        postNotice_(line);
        return;
    }
    // A line that stays replaces whatever a timed one would have gone back to.
    readyLine_ = line;
    readyInk_ = Palette::signalOrange();
    if (noticeTimer_)
        noticeTimer_->stop();
    notice_->setText(line);
    QPalette pal = notice_->palette();
    pal.setColor(QPalette::WindowText, Palette::signalOrange());
    notice_->setPalette(pal);
}

void DeckWindow::closeEvent(QCloseEvent* event) {
    if (!closeAsksToQuit_) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    emit quitRequested();
}

void DeckWindow::completeSettings(app::Journal* journal, app::TextSender* sender,
                                  std::function<std::array<qint64, 3>()> totals, std::function<bool()> running,
                                  QString version, QString build)
{
    settingsVersion_ = std::move(version);
    settingsBuild_ = std::move(build);
    settingsJournal_ = journal;
    settingsSender_ = sender;
    settingsTotals_ = std::move(totals);
    settingsRunning_ = std::move(running);
}

void DeckWindow::openSingle(QWidget*& slot, const std::function<QWidget*()>& make) {
    if (!slot) {
        slot = make();
        slot->setAttribute(Qt::WA_DeleteOnClose);
        // Escape and Ctrl+W close it; it comes back where it was.
        keepSecondaryWindow(slot, s_.defaults);
        connect(slot, &QObject::destroyed, this, [&slot] { slot = nullptr; });
    }
    slot->show();
    slot->raise();
    slot->activateWindow();
}

void DeckWindow::buildMenus() {
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("menus"));
    // Where the desktop has no global menu bar the menus sit on the deck; they
    // take the deck's dark ground, not the system's light one.
    bar->setStyleSheet(QStringLiteral("QMenuBar{background:%1;color:%2}QMenuBar::item:selected{background:%3}"
                                      "QMenu{background:%4;color:%2}QMenu::item:selected{background:%5}QMenu::item:disabled{color:%6}")
                           .arg(Palette::deckBlack().name(), QColor(Palette::ink()).name(), Palette::graphite().name(),
                                Palette::slate().name(), Palette::moss().name(), QColor(Palette::inkQuiet()).name()));
    menuBar_ = bar;
    auto* appMenu = bar->addMenu(QStringLiteral("Tolvane"));
    appMenu->addAction(QStringLiteral("About Tolvane"), this, [this] {
        openSingle(about_, [this] {
            return makeAboutWindow(*s_.opener, [this] { openSingle(ack_, [this] { return makeAcknowledgementsWindow(s_.opener); }); },
                                   aboutPrivacyLine(s_.updater && s_.updater->available(), s_.crash && s_.crash->available()));
        });
    });
    appMenu->addAction(QStringLiteral("Check for Updates\u2026"), this, [this] {
        s_.updater->checkForUpdates();
        QMessageBox::information(this, QStringLiteral("Check for Updates"), s_.updater->statusText());
    });
    appMenu->addSeparator();
    appMenu->addAction(QStringLiteral("Settings\u2026"), QKeySequence(QStringLiteral("Ctrl+,")), this, [this] {
        openSingle(settings_, [this] {
            UserDefaults& d = s_.defaults ? *s_.defaults : UserDefaults::standard();
            if (!s_.odometer)
                ownOdometer_ = std::make_unique<app::OdometerStore>(d);
            SettingsServices services{d, s_.odometer ? *s_.odometer : *ownOdometer_, *s_.crash, s_.applyCrashChoice};
            services.journal = settingsJournal_;
            services.textSender = settingsSender_;
            services.totals = settingsTotals_;
            services.running = settingsRunning_;
            services.version = settingsVersion_;
            services.build = settingsBuild_;
            services.sync = s_.sync;
            return makeSettingsWindow(services);
        });
    });
    appMenu->addSeparator();
    appMenu->addAction(QStringLiteral("Quit Tolvane"), QKeySequence::Quit, this, [this] { emit quitRequested(); });

    auto* file = bar->addMenu(QStringLiteral("File"));
    auto addCommand = [this](QMenu* menu, AppCommand cmd) {
        QAction* a = menu->addAction(app::AppCommands::title(cmd));
        a->setShortcut(QKeySequence(app::AppCommands::shortcut(cmd)));
        connect(a, &QAction::triggered, this, [this, cmd] { emit command(cmd); });
        commandActions_.emplace_back(cmd, a);
    };
    addCommand(file, AppCommand::newSession);
    file->addSeparator();
    auto* saveDroplet = file->addAction(QStringLiteral("Save Droplet\u2026"));
    saveDroplet->setObjectName(QStringLiteral("saveDroplet"));
    connect(saveDroplet, &QAction::triggered, this, [this] { emit saveDropletRequested(); });
    auto* edit = bar->addMenu(QStringLiteral("Edit"));
    undoAction_ = edit->addAction(QStringLiteral("Undo"));
    undoAction_->setShortcut(QKeySequence::Undo);
    undoAction_->setEnabled(false);
    connect(undoAction_, &QAction::triggered, this, [this] {
        if (undo_)
            undo_->undo();
    });
    auto* controls = bar->addMenu(QStringLiteral("Controls"));
    for (AppCommand cmd : app::AppCommands::all())
        if (app::AppCommands::inControlsMenu(cmd))
            addCommand(controls, cmd);
    auto* window = bar->addMenu(QStringLiteral("Window"));
    window->addAction(QStringLiteral("Full Deck"), this, [this] { sizer_->setSize(app::DeckSizer::Size::full); });
    window->addAction(QStringLiteral("Mini Deck"), this, [this] { sizer_->setSize(app::DeckSizer::Size::mini); });
    window->addAction(QStringLiteral("Floating Arc"), this, [this] { sizer_->setSize(app::DeckSizer::Size::arc); });
    window->addSeparator();
    window->addAction(QStringLiteral("Clipfolio\u2026"), QKeySequence(QStringLiteral("Ctrl+I")), this, [this] {
        // The deck comes forward and answers: the window, and the well's
        // first selected clip in it.
        raise();
        activateWindow();
        emit clipfolioRequested();
    });
    auto* help = bar->addMenu(QStringLiteral("Help"));
    help->addAction(QStringLiteral("Tolvane Guide"), QKeySequence(QStringLiteral("Ctrl+Shift+/")), this,
                    [this] { openSingle(guide_, makeGuideWindow); });
    help->addSeparator();
    help->addAction(QStringLiteral("Welcome to Tolvane"), this,
                    [this] { openSingle(welcome_, [this] { return makeWelcomeWindow(*s_.opener, *s_.mail); }); });
    help->addSeparator();
    if (s_.sendReport) {
        // One report at a time: the sender ignores a second request itself.
        help->addAction(QStringLiteral("Send a Report\u2026"), this, [this] { s_.sendReport(); });
        help->addSeparator();
    }
    help->addAction(QStringLiteral("Uninstalling Tolvane\u2026"), this, [this] {
        QMessageBox box(this);
        box.setText(QStringLiteral("Uninstalling Tolvane"));
        box.setInformativeText(QStringLiteral(
            "Tolvane uninstalls the ordinary way: quit the app and remove its package or its folder.\n\nYour card history lives in one "
            "small folder \u2014 ~/.local/share/Tolvane, a few megabytes. Leave it there and Tolvane still remembers every card if you "
            "ever come back. Your settings live in ~/.config/Tolvane; nothing else is installed anywhere on this computer."));
        box.addButton(QMessageBox::Ok);
        box.exec();
    });
}

void DeckWindow::refreshMenus() {
    for (auto& [cmd, action] : commandActions_)
        action->setEnabled(deck_.isEnabled(cmd));
}

} // namespace tolvane::ui
