/*
 * Renders the application's windows, sheets, alerts and decks to PNG files in one folder and
 * returns how many could not be saved. Each is built with ports that do nothing, then mostly
 * handed to shot, which shows, grabs and deletes it. The mini deck and the arc are grabbed by
 * hand, because they depend on a size change made after the deck is shown. One Quiet and one
 * DeckState serve the decks, so both must outlive them. It needs a running QApplication and must
 * be called on its thread.
 */
#include "ui/Windows.h"
#include "ui/DeckPictures.h"
#include "app/base/DeckState.h"
#include "app/shell/FirstRunIntro.h"
#include "app/settings/SettingsModel.h"
#include "foundation/UserDefaults.h"
#include "app/shell/HoverCards.h"
#include "app/compose/DeckRoot.h"
#include "app/compose/ShowcaseDeck.h"
#include "naming/RenamerModel.h"
#include "ui/MainDeck.h"
#include "ui/QuietRecords.h"
#include "look/Brand.h"
#include "app/shell/ArcMirror.h"
#include "app/sync/MemoraNotes.h"
#include "ui/ArcPanel.h"
#include <QPainter>
#include "look/Glass.h"
#include "look/HoverCardLayer.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "look/SpineButton.h"
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QVBoxLayout>
#include <QTabBar>
#include <QThread>
#include <QTimeZone>

namespace tolvane::ui {

namespace {
// The outside services of a pictured window. Opening a link or composing a mail answers true, so
// the caller takes its success path, yet nothing leaves the process.
struct Quiet final : app::UrlOpener, app::MailComposer, app::Updater, app::CrashReporter {
    bool open(const QUrl&) override { return true; }
    bool compose(const QString&, const QString&, const QString&, const QStringList&) override { return true; }
    void checkForUpdates() override {}
    void start() override {}
    void close() override {}
    QString statusText() const override { return QStringLiteral("This build sends nothing."); }
};

// Timers that never fire: a picture holds one still frame.
struct StillTime final : app::Scheduler {
    // The callback is dropped but the token is not null. Code that reads a held token as a running
    // timer, as ReportPanelView::followBlink does, would otherwise ask for a new one at each
    // redraw.
    Token after(int, std::function<void()>) override { return std::make_shared<int>(0); }
    Token every(int, std::function<void()>) override { return std::make_shared<int>(0); }
};

// The machine as a still picture sees it: nothing is read, written or sent.
struct StillMachine final : QuietRecords, app::Clock, app::Journal, app::MainQueue, app::Background, app::Notifier,
                            app::CardEject, app::DrivePresence, CopyEngine {
    // A fixed moment, so dates and times drawn from this clock are the same in every set of
    // pictures.
    QDateTime now() const override { return QDateTime(QDate(2026, 4, 3), QTime(9, 41), QTimeZone::utc()); }
    void line(const QString&) override {}
    void drain() override {}
    // Posted work is dropped and not run late, so a staged deck stays as it was staged. The same
    // goes for background work passed to start.
    void post(std::function<void()>) override {}
    void start(std::function<void()>) override {}
    void post(const Note&) override {}
    void eject(const QString&, std::function<void(app::EjectOutcome)>) override {}
    std::optional<QString> identity(const QString&) const override { return std::nullopt; }
    // The channel is made here and handed to nobody else, so no copy event is ever fed into the
    // stream.
    EventStream<CopyEvent> run(CopyJob) override { return EventStream<CopyEvent>(std::make_shared<EventChannel<CopyEvent>>()); }
    void cancel() override {}
};

// Shows the widget before measuring it, so that style and layout have been applied. The resize can
// only enlarge: a window of 1180 by 720 with a hint of 1000 by 760 becomes 1180 by 760. Several
// rounds of events follow because handling one event can queue others, such as a layout followed
// by a repaint. The result is false when the image cannot be written.
bool save(QWidget* w, const QString& path) {
    w->show();
    w->resize(w->size().expandedTo(w->sizeHint()));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    return w->grab().save(path);
}
} // namespace

int writeScreenshots(const QString& folder) {
    // Fonts come before the first widget, since widgets take the application font and measure
    // their text with it.
    look::registerShippedFonts();
    qApp->setFont(look::bundledFont(QStringLiteral("Archivo-Regular"), 13));
    // An existing folder is fine. One that cannot be made shows up as failed saves in the returned
    // count.
    QDir().mkpath(folder);
    Quiet q;
    int failures = 0;
    // Takes ownership of the widget and deletes it whether or not the save worked, so a caller
    // must not use the pointer afterwards.
    auto shot = [&](QWidget* w, const QString& name) {
        if (!save(w, folder + QLatin1Char('/') + name + QStringLiteral(".png")))
            ++failures;
        delete w;
    };
    app::DeckState state;
    auto* deck = new DeckWindow(state, {&q, &q, &q, &q, [] {}, nullptr, nullptr, {}});
    deck->resize(1180, 720);
    shot(deck, QStringLiteral("deck-empty"));
    {
        // A key's help card, as resting the pointer on GO brings it up.
        auto* carded = new DeckWindow(state, {&q, &q, &q, &q, [] {}, nullptr, nullptr, {}});
        carded->resize(1180, 720);
        // The deck is shown and laid out first, because the card is placed from the key's position
        // and size below.
        carded->show();
        QApplication::processEvents();
        // Without a key of this name the deck is still pictured, just without a card.
        if (auto* go = carded->findChild<look::SpineButton*>(QStringLiteral("GO"))) {
            QWidget* host = look::HoverCardLayer::hostOf(go);
            // The key's rectangle is translated into the coordinates of the host widget, not those
            // of the key's own parent.
            app::HoverCards::shared().show(go->text(), go->help(), QRectF(go->mapTo(host, QPoint(0, 0)), QSizeF(go->size())));
            QElapsedTimer waited;
            waited.start();
            // The card appears after a real delay, so this waits that long plus 400 ms. It keeps
            // processing events meanwhile, because a plain sleep would hold up the timers and
            // painting the card depends on.
            while (waited.elapsed() < app::HoverCards::showDelayMs + 400)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        shot(carded, QStringLiteral("deck-hover-card"));
        // The cards object is shared by the whole process; hiding it keeps this card out of the
        // pictures that follow.
        app::HoverCards::shared().hide();
    }
    {
        // The first launch: the intro over the deck.
        UserDefaults defaults(QDir(folder).filePath(QStringLiteral(".intro-defaults.json")));
        // intro is a local that the overlay is built from. shot deletes the window before the
        // block ends, so intro is still alive when the window goes.
        app::FirstRunIntro intro(defaults, true, [](bool, bool) {});
        auto* first = new DeckWindow(state, {&q, &q, &q, &q, [] {}, nullptr, nullptr, {}});
        first->resize(1180, 720);
        first->showIntro(makeFirstRunIntro(intro));
        shot(first, QStringLiteral("first-run-intro"));
        QFile::remove(QDir(folder).filePath(QStringLiteral(".intro-defaults.json")));
    }
    shot(makeAboutWindow(q, [] {}), QStringLiteral("about"));
    {
        // The destination lanes in every state, and the source well.
        UserDefaults defaults(QDir(folder).filePath(QStringLiteral(".well-defaults.json")));
        shot(makeLaneGallery(), QStringLiteral("lanes"));
        shot(makeWellEmpty(defaults, QStringLiteral("DROP A CARD")), QStringLiteral("well-empty"));
        shot(makeWellEmpty(defaults, QStringLiteral("SCANNING A014…")), QStringLiteral("well-scanning"));
        shot(makeWellDuringRun(defaults), QStringLiteral("well-run"));
        shot(makeWellDrops(defaults), QStringLiteral("well-drops"));
        shot(makeLanePieces(defaults), QStringLiteral("lane-pieces"));
        QFile::remove(QDir(folder).filePath(QStringLiteral(".well-defaults.json")));
    }
    {
        UserDefaults defaults(QDir(folder).filePath(QStringLiteral(".settings-defaults.json")));
        // The counters are stored before OdometerStore is made, so it finds them whether it reads
        // at construction or later. The byte count, 14.7 trillion, is far beyond a 32-bit integer,
        // hence the explicit qint64.
        defaults.set(QStringLiteral("odo.cardsCopied"), qint64(128));
        defaults.set(QStringLiteral("odo.filesVerified"), qint64(48213));
        defaults.set(QStringLiteral("odo.bytesCopied"), qint64(14'700'000'000'000));
        app::OdometerStore odometer(defaults);
        shot(makeSettingsWindow(defaults, odometer, q, [] {}), QStringLiteral("settings"));
        QFile::remove(QDir(folder).filePath(QStringLiteral(".settings-defaults.json")));
    }
    auto* welcome = makeWelcomeWindow(q, q);
    welcome->resize(720, 640);
    shot(welcome, QStringLiteral("welcome"));
    shot(makeAcknowledgementsWindow(&q), QStringLiteral("acknowledgements"));
    // Buttons are numbered from 0 and files from 1, so guideTab0 becomes guide-tab-1.png. Each tab
    // gets a new window because shot deletes the one it is given.
    for (int tab = 0; tab < 4; ++tab) {
        QWidget* guide = makeGuideWindow();
        guide->findChild<QAbstractButton*>(QStringLiteral("guideTab%1").arg(tab))->click();
        shot(guide, QStringLiteral("guide-tab-%1").arg(tab + 1));
    }
    shot(makeUnknownFormatSheet({QStringLiteral("2 clips \u00b7 .R3D \u00b7 RED R3D NE \u00b7 8K 17:9 \u00b7 4.1 GB"), {}}, {}, {}),
         QStringLiteral("sheet-unknown-format"));
    shot(makeQuitDuringCopyAlert(), QStringLiteral("alert-quit-copy"));
    shot(makeQuitDuringClipChecksAlert(3), QStringLiteral("alert-quit-clipcheck"));
    shot(makeWholeDriveAlert(QStringLiteral("More than 5,000 files and still counting \u2014 that's a whole drive, not a camera "
                                            "card. Tolvane can copy + verify it all, but it will take a while and the file "
                                            "list will be summarized.")),
         QStringLiteral("alert-whole-drive"));
    // Every look of the deck key on the deck ground.
    auto* keys = new look::AppBackground;
    keys->setObjectName(QStringLiteral("deck-keys"));
    auto* grid = new QGridLayout(keys);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(12);
    using look::SpineButton;
    // setup is a generic parameter, so each key can bring its own lambda of setters. The fixed
    // width keeps the columns even, and adding the key to the grid makes it a child of the sheet,
    // so shot frees the keys with it.
    auto add = [&](int r, int c, const QString& title, auto setup) {
        auto* k = new SpineButton(title);
        k->setFixedWidth(128);
        setup(*k);
        grid->addWidget(k, r, c);
    };
    add(0, 0, QStringLiteral("EJECT"), [](SpineButton&) {});
    add(0, 1, QStringLiteral("GO"), [](SpineButton& k) { k.setOpen(true); });
    add(0, 2, QStringLiteral("RENAME"), [](SpineButton& k) { k.setOn(true); k.setOnColor(look::Palette::renameBlue()); });
    add(1, 0, QStringLiteral("AUTO"), [](SpineButton& k) { k.setLedIndicator(true); k.setOn(true); });
    add(1, 1, QStringLiteral("MHL"), [](SpineButton& k) { k.setLedIndicator(true); k.setOn(true); k.setLampColor(look::Palette::signalCyan()); });
    add(1, 2, QStringLiteral("CLEAR"), [](SpineButton& k) { k.setBodyTint(look::Palette::ember()); });
    add(2, 0, QStringLiteral("STOP"), [](SpineButton& k) { k.setOn(true); k.setOnColor(look::Palette::brick()); });
    add(2, 1, QStringLiteral("LOCKED"), [](SpineButton& k) { k.setEnabled(false); });
    add(2, 2, QStringLiteral("DATE"), [](SpineButton& k) { k.setLedIndicator(true); k.setOn(true); k.setFaceColor(look::Palette::steelBlue()); });
    shot(keys, QStringLiteral("deck-keys"));
    {
        // The thousandth card's fanfare at the moment its ring and words stand.
        StillTime still;
        auto* fanfareDeck = new DeckWindow(state, {&q, &q, &q, &q, [] {}, nullptr, nullptr, {}});
        fanfareDeck->resize(1180, 720);
        // Shown and laid out before celebrate, so the overlay starts on a deck that has its real
        // geometry.
        fanfareDeck->show();
        QApplication::processEvents();
        // The cast is unchecked and relies on celebrate returning a FanfareOverlay here.
        auto* overlay = static_cast<look::FanfareOverlay*>(fanfareDeck->celebrate(1000, still, false));
        // StillTime never fires, so no tick would bring the fanfare to this moment; it is set
        // directly.
        overlay->setStill(1, true, true);
        shot(fanfareDeck, QStringLiteral("deck-fanfare"));
    }
    {
        // The main deck in the middle of a run: a card of six clips going to
        // two drives, the knob sweeping, a notice on the line.
        StillMachine machine;
        StillTime still;
        UserDefaults defaults(QDir(folder).filePath(QStringLiteral(".deck-defaults.json")));
        auto renamer = RenamerModel::makeBlank();
        // One StillMachine fills nearly all the ports, and their order follows the members of
        // Machine. The engine pointer uses shared_ptr's aliasing form with an empty owner: it
        // points at machine but owns nothing, so releasing it does not try to delete a local
        // object.
        auto root = std::make_shared<app::DeckRoot>(
            app::DeckRoot::Machine{machine, still, machine, machine, machine, machine, machine, machine, defaults,
                                   machine, machine},
            *renamer, std::shared_ptr<CopyEngine>(std::shared_ptr<CopyEngine>{}, &machine));
        // The run is staged before the panels are built, so they find it in place when they first
        // draw.
        app::ShowcaseDeck::stageRun(*root);
        auto* mainDeck = new DeckWindow(state, {&q, &q, &q, &q, [] {}, nullptr, nullptr, {}});
        mainDeck->resize(1280, 760);
        auto* panels = new MainDeck(*root, mainDeck);
        // The lambda holds a bare pointer to root. That is enough, because shot deletes the deck
        // while root is still in scope; undo, passed next, relies on the same order.
        mainDeck->hostPanels(panels->header(), panels->lower(), [r = root.get()](const QString& l) { r->notices.post(l, app::Tone::amber(), 4); });
        mainDeck->setUndo(&root->undo);
        shot(mainDeck, QStringLiteral("deck-main"));
        QFile::remove(QDir(folder).filePath(QStringLiteral(".deck-defaults.json")));
    }
    {
        // The brand pieces: the mark, the brand line and the maker plate.
        auto* sheet = new look::AppBackground;
        auto* col = new QVBoxLayout(sheet);
        col->setContentsMargins(40, 32, 40, 32);
        col->setSpacing(18);
        col->addWidget(makeAppMark(104), 0, Qt::AlignHCenter);
        col->addWidget(new look::BrandNameLine, 0, Qt::AlignHCenter);
        col->addWidget(new look::MakerPlate, 0, Qt::AlignHCenter);
        shot(sheet, QStringLiteral("brand-pieces"));
    }
    {
        // The mini deck, as the minimise button leaves it.
        auto* mini = new DeckWindow(state, {&q, &q, &q, &q, [] {}, nullptr, nullptr, {}});
        mini->resize(1180, 720);
        mini->show();
        // Lets the full-size layout settle before the switch to mini, and the second round below
        // lets the new size take effect before the grab.
        QApplication::processEvents();
        mini->sizer().setSize(app::DeckSizer::Size::mini);
        QApplication::processEvents();
        // Grabbed directly and not through save, which would enlarge the window to at least its
        // size hint.
        if (!mini->grab().save(folder + QStringLiteral("/deck-mini.png")))
            ++failures;
        mini->sizer().setSize(app::DeckSizer::Size::full);
        delete mini;
    }
    {
        // The floating arc over a plain desktop: at rest, and mid-run with the
        // pointer over it (the show-the-deck mark up, the speed ring on).
        auto* arcDeck = new DeckWindow(state, {&q, &q, &q, &q, [] {}, nullptr, nullptr, {}});
        arcDeck->resize(1180, 720);
        arcDeck->show();
        QApplication::processEvents();
        arcDeck->sizer().setSize(app::DeckSizer::Size::arc);
        app::ArcMirror& mirror = app::ArcMirror::shared();
        // The mirror is shared by the process, so its face is copied now and put back once the
        // pictures are taken.
        const app::ArcFace resting = mirror.face();
        auto arcShot = [&](const QString& name) {
            // Gives the arc a chance to redraw from the mirror before it is grabbed.
            QApplication::processEvents();
            QPixmap desk(300, 300);
            desk.fill(QColor(0x5A, 0x63, 0x70));
            QPainter painter(&desk);
            // An offset of 21 on a 300-pixel ground centres a panel 258 pixels wide.
            painter.drawPixmap(21, 21, arcDeck->arcPanel()->grab());
            // The painter must let go of the pixmap before it is saved.
            painter.end();
            if (!desk.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")))
                ++failures;
        };
        arcShot(QStringLiteral("arc-rest"));
        // Starts from the resting face, so fields not set below keep their resting values.
        app::ArcFace running = resting;
        running.state = app::GoState::running;
        running.progress = 0.62;
        running.label = QStringLiteral("STOP");
        running.ringOn = true;
        running.ringMBs = 412;
        running.ringLive = true;
        running.ringColor = look::Palette::signalMint().rgba();
        mirror.setFace(running);
        mirror.setHovering(true);
        arcShot(QStringLiteral("arc-running-hover"));
        // Undoes the hover and the staged face, then returns to full size before the deck is
        // deleted, so nothing of this run stays in the shared mirror.
        mirror.setHovering(false);
        mirror.setFace(resting);
        arcDeck->sizer().setSize(app::DeckSizer::Size::full);
        delete arcDeck;
    }
    // Zero means that each attempted picture was written.
    return failures;
}

} // namespace tolvane::ui
