/*
 * Builds the settings window as one widget tree whose controls save to the UserDefaults store as
 * they are used, with no apply step. Switches and pickers read their starting state from the store
 * before their signals are wired, so making one writes nothing. CounterPanel draws the odometer's
 * figures and redraws when they change. Crew totals are fetched on a worker thread and handed back
 * on the application's thread. Many callbacks refer to the store directly, so it must outlive the
 * window, as must the odometer.
 */
#include "app/settings/SettingsModel.h"
#include "foundation/SettingsKeys.h"
#include "ui/ReportPanelView.h"
#include "foundation/HashKind.h"
#include "foundation/UserDefaults.h"
#include "look/Glass.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "look/Switch.h"
#include "look/Text.h"
#include "ui/SyncSettings.h"
#include "ui/Windows.h"
#include <QButtonGroup>
#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QDialog>
#include <QPointer>
#include <QThread>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvane::ui {
using namespace tolvane::look;

namespace {

const QColor gold(227, 190, 106);

QWidget* sectionHeader(const QString& title) {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 6);
    l->setSpacing(10);
    l->addWidget(makeHairline());
    l->addWidget(makeText(title, QStringLiteral("Archivo-SemiBold"), 11, Palette::inkFaint(), 2.6));
    return w;
}

// The help goes on the whole row, and Qt passes a tooltip request up from a child that has none,
// so it shows over label and control alike. A control with a tooltip of its own, as several in the
// CARD column have, shows that instead.
QWidget* row(const QString& label, QWidget* control, const QString& help = QString()) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 6, 0, 6);
    l->setSpacing(12);
    auto* text = makeText(label, QStringLiteral("Archivo-Regular"), 14, Palette::ink());
    text->setTextInteractionFlags(Qt::NoTextInteraction);
    l->addWidget(text);
    l->addStretch();
    l->addWidget(control);
    w->setToolTip(help);
    return w;
}

// The state is read before the connection exists, so the first reading isn't written back. After
// that each toggle is stored, from a click or from code, since toggled reports both. d is held by
// reference and must live as long as the switch.
Switch* boundSwitch(UserDefaults& d, const QString& key, const QString& name, std::function<void(bool)> after = {}) {
    auto* s = new Switch(SettingsKeys::flag(d, key), Palette::signalGreen());
    s->setObjectName(name);
    QObject::connect(s, &QAbstractButton::toggled, s, [&d, key, after](bool on) {
        d.set(key, on);
        // Called only after the value is stored, so a callback that reads the setting finds the
        // new choice.
        if (after)
            after(on);
    });
    return s;
}

// A segmented picker in the deck's look: one checkable segment per value.
QWidget* segmented(const std::vector<std::pair<QString, QString>>& segments, const QString& current, const QString& name,
                   std::function<void(const QString&)> choose) {
    auto* w = new QWidget;
    w->setObjectName(name);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    auto* group = new QButtonGroup(w);
    group->setExclusive(true);
    // One arg call fills the places in order: %1 text, %2 checked face and border, %3 font family,
    // %4 checked text. %2 occurs twice and both are replaced.
    const QString style = QStringLiteral(
        "QPushButton{background:rgba(255,255,255,20);color:%1;border:1px solid rgba(255,255,255,36);padding:5px 12px;"
        "font-family:'%3';font-size:12px;letter-spacing:1px}"
        "QPushButton:checked{background:%2;color:%4;border-color:%2}");
    for (size_t i = 0; i < segments.size(); ++i) {
        auto* b = new QPushButton(segments[i].first);
        b->setObjectName(segments[i].second);
        b->setCheckable(true);
        // A current value that matches no segment leaves them all unchecked until the user picks
        // one.
        b->setChecked(segments[i].second == current);
        b->setCursor(Qt::PointingHandCursor);
        b->setFont(bundledFont(QStringLiteral("Archivo-Medium"), 12));
        b->setStyleSheet(style.arg(QColor(Palette::inkDim()).name(), Palette::signalGreen().name(),
                                   bundledFont(QStringLiteral("Archivo-Medium"), 12).family(), Palette::slate().name()));
        group->addButton(b);
        l->addWidget(b);
        // Clicking the segment that is already checked also emits clicked, so choose is called
        // again with the same value and must bear repeats. The value is copied into the handler
        // because segments need not outlive this call.
        QObject::connect(b, &QAbstractButton::clicked, w, [choose, v = segments[i].second] { choose(v); });
    }
    return w;
}

QWidget* counterTile(const QString& value, const QString& caption) {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(3);
    l->addWidget(makeText(value, QStringLiteral("Archivo-Thin"), 30, Palette::ink()), 0, Qt::AlignHCenter);
    auto* c = makeText(caption.toUpper(), QStringLiteral("Archivo-Regular"), 13, Palette::inkDim(), 0.6);
    c->setAlignment(Qt::AlignHCenter);
    l->addWidget(c, 0, Qt::AlignHCenter);
    return w;
}

// The counters' recess: this computer's tiles, the crew's totals while sync
// is on, the milestone line; gold-rimmed from a thousand cards. Redrawn when
// the counters move or the totals arrive.
class CounterPanel final : public QWidget {
public:
    // layout_ has to exist before the first rebuild, which begins by emptying it. Both stores are
    // kept by reference and must outlive the panel.
    CounterPanel(UserDefaults& d, app::OdometerStore& odometer) : d_(d), odo_(odometer)
    {
        setObjectName(QStringLiteral("counters"));
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(16, 16, 16, 16);
        layout_->setSpacing(12);
        QObject::connect(&odometer, &app::OdometerStore::changed, this, [this] { rebuild(); });
        rebuild();
    }
    // Touches widgets, so call it on the GUI thread. The totals are kept, and later rebuilds set
    // off by the odometer show them again without another fetch.
    void setTotals(const std::array<qint64, 3>& totals)
    {
        totals_ = totals;
        rebuild();
    }
    void rebuild()
    {
        // takeAt gives up the item but leaves its widget a child of the panel, so the widget has
        // to be removed too. deleteLater puts that off until control returns to the event loop, in
        // case a signal is still being delivered.
        while (QLayoutItem* item = layout_->takeAt(0)) {
            if (QWidget* w = item->widget())
                w->deleteLater();
            // Tile rows are layouts within the layout. Deleting a row wouldn't delete its tiles,
            // whose parent is the panel, so it is emptied first. Here item and l are the same
            // object, which is why only item is deleted below.
            if (QLayout* l = item->layout()) {
                while (QLayoutItem* inner = l->takeAt(0)) {
                    if (inner->widget())
                        inner->widget()->deleteLater();
                    delete inner;
                }
            }
            delete item;
        }
        const qint64 cards = odo_.cardsCopied();
        // 999 cards keep the plain rim, 1000 turn it gold. Only this computer's count matters, not
        // the crew's.
        hall_ = cards >= 1000;
        const bool sync = SettingsKeys::flag(d_, QStringLiteral("memoraSyncEnabled"));
        const QLocale here;
        if (sync)
            layout_->addWidget(subheading(QStringLiteral("THIS COMPUTER")));
        auto* tiles = new QHBoxLayout;
        tiles->setSpacing(10);
        tiles->addWidget(counterTile(here.toString(cards), QStringLiteral("cards copied")), 1);
        tiles->addWidget(counterTile(odo_.dataText(), QStringLiteral("total data")), 1);
        tiles->addWidget(counterTile(here.toString(odo_.filesVerified()), QStringLiteral("files verified")), 1);
        tiles->addWidget(counterTile(here.toString(odo_.itemsSent()), QStringLiteral("sent from this computer")), 1);
        layout_->addLayout(tiles);
        // Until totals have arrived the crew's row is left out rather than shown as zeros.
        if (sync && totals_) {
            layout_->addWidget(subheading(QStringLiteral("ALL YOUR COMPUTERS \u00b7 FROM THE MEMORA")));
            auto* all = new QHBoxLayout;
            all->setSpacing(10);
            // The array holds cards, files, bytes, but the tiles follow the row above: cards,
            // bytes, files. So index 2 is used before index 1.
            all->addWidget(counterTile(here.toString((*totals_)[0]), QStringLiteral("cards copied")), 1);
            all->addWidget(counterTile(app::OdometerStore::bytesText((*totals_)[2]), QStringLiteral("total data")), 1);
            all->addWidget(counterTile(here.toString((*totals_)[1]), QStringLiteral("files verified")), 1);
            // There is no fourth crew figure. The dash holds its place, so both rows have four
            // columns of equal stretch.
            all->addWidget(counterTile(QStringLiteral("\u2014"), QStringLiteral("per computer")), 1);
            layout_->addLayout(all);
        }
        if (const auto line = app::SettingsRules::milestone(cards)) {
            auto* m = makeText(*line, QStringLiteral("Archivo-SemiBold"), 13, gold, 2.4);
            m->setObjectName(QStringLiteral("milestone"));
            auto* glow = new QGraphicsDropShadowEffect(m);
            QColor g = gold;
            g.setAlphaF(0.35);
            glow->setColor(g);
            glow->setBlurRadius(6);
            glow->setOffset(0, 0);
            m->setGraphicsEffect(glow);
            layout_->addWidget(m, 0, Qt::AlignHCenter);
        }
        // The rim is painted by the panel itself, so a change of hall_ needs a repaint of its own.
        update();
    }
    bool hallOfFame() const { return hall_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        Glass::recessFace(p, r, 12);
        QColor rim = hall_ ? gold : QColor(Palette::hair());
        if (hall_)
            rim.setAlphaF(0.85);
        p.setPen(QPen(rim, hall_ ? 1.5 : 1));
        // The gold pen is 1.5 wide and reaches 0.75 to each side of its path. Moving the path in
        // by 0.75 and cutting the radius from 12 to 11.25 puts the rim's outer edge on the edge of
        // the recess.
        p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 11.25, 11.25);
    }

private:
    static QWidget* subheading(const QString& text)
    {
        auto* l = makeText(text, QStringLiteral("Archivo-Medium"), 13, Palette::inkDim(), 2);
        l->setObjectName(QStringLiteral("subheading"));
        return l;
    }
    UserDefaults& d_;
    app::OdometerStore& odo_;
    QVBoxLayout* layout_ = nullptr;
    std::optional<std::array<qint64, 3>> totals_;
    bool hall_ = false;
};

} // namespace

QWidget* makeSettingsWindow(UserDefaults& d, app::OdometerStore& odometer, app::CrashReporter& crash,
                            std::function<void()> applyCrashChoice)
{
    // Fields not listed here take their defaults. The struct is a temporary and is gone once the
    // call returns.
    return makeSettingsWindow(SettingsServices{d, odometer, crash, std::move(applyCrashChoice)});
}

// The window is returned unshown and without a parent. Since s may be a temporary, what a callback
// needs later is copied out of it first, as with applyCrash, now, running and totals; d refers to
// the caller's own store and not to a field that dies with s. A new callback must do the same and
// not capture s.
QWidget* makeSettingsWindow(const SettingsServices& s) {
    UserDefaults& d = s.defaults;
    auto* root = new AppBackground;
    root->setObjectName(QStringLiteral("qf-settings"));
    root->setWindowTitle(QStringLiteral("Settings"));
    root->setFixedWidth(900);
    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Header band: mark, brand line, version.
    auto* band = makeHeaderBand(QColor(20, 20, 21));
    auto* bl = new QHBoxLayout(band);
    bl->setContentsMargins(36, 48, 36, 20);
    bl->setSpacing(14);
    bl->addWidget(makeAppMark(38));
    bl->addWidget(makeBrandLine());
    bl->addStretch();
    bl->addWidget(makeText(app::SettingsRules::versionLine(
                               s.version.isEmpty() ? QCoreApplication::applicationVersion() : s.version, s.build),
                           QStringLiteral("IBMPlexMono-Regular"), 13, Palette::inkFaint()));
    outer->addWidget(band);

    auto* area = new QVBoxLayout;
    area->setContentsMargins(36, 22, 36, 22);
    area->setSpacing(0);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(44);
    // The layout is returned without a parent and adopted when it is added to columns. The closing
    // stretch keeps the rows at the top when the other column is taller.
    auto column = [](const QString& title, const std::vector<QWidget*>& rows) {
        auto* c = new QVBoxLayout;
        c->setSpacing(0);
        c->addWidget(sectionHeader(title));
        c->addSpacing(2);
        for (QWidget* r : rows)
            c->addWidget(r);
        c->addStretch();
        return c;
    };

    auto applyCrash = s.applyCrashChoice;
    auto* crashSwitch = boundSwitch(d, QStringLiteral("shareCrashReports"), QStringLiteral("crash"), [applyCrash](bool) {
        if (applyCrash)
            applyCrash();
    });
    // Anonymous statistics: on only through the consent sheet; off at any
    // time, and the moment it went off is recorded.
    auto* share = new Switch(app::Consent::sharing(d), Palette::signalGreen());
    share->setObjectName(QStringLiteral("shareAnon"));
    const auto now = s.now;
    // Qt has already flipped the switch when this runs, so on is the state asked for. clicked
    // answers the user and not setChecked, so the corrections below can't start this handler
    // again.
    QObject::connect(share, &QAbstractButton::clicked, share, [&d, share, now](bool on) {
        if (!on) {
            app::Consent::withdraw(d, now());
            return;
        }
        // Not on until agreed on the sheet.
        {
            QSignalBlocker quiet(share);
            share->setChecked(false);
        }
        QDialog* sheet = makeConsentSheet([&d, now] { app::Consent::agree(d, now()); }, app::Consent::sharing(d),
                                          share->window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // finished comes for acceptance and refusal alike. The switch is set from the recorded
        // consent and not from the dialog's result, so it can't disagree with the store.
        QObject::connect(sheet, &QDialog::finished, share, [&d, share] {
            QSignalBlocker quiet(share);
            share->setChecked(app::Consent::sharing(d));
        });
        // open returns at once and the sheet lives on after this handler, which is why it deletes
        // itself on close and its callback holds its own copy of now.
        sheet->open();
    });

    auto* crashNote = makeText(s.crash.statusText(), QStringLiteral("Archivo-Regular"), 12, Palette::inkQuiet(), 0, true);
    columns->addLayout(column(QStringLiteral("APP"),
                              {row(QStringLiteral("Completion chime"), boundSwitch(d, QStringLiteral("soundOn"), QStringLiteral("chime"))),
                               row(QStringLiteral("Desktop notification"),
                                   boundSwitch(d, QStringLiteral("notifyOnFinish"), QStringLiteral("notify"))),
                               row(QStringLiteral("Keep mini deck on top"),
                                   boundSwitch(d, QStringLiteral("deckKeepOnTop"), QStringLiteral("onTop")),
                                   QStringLiteral("The yellow button folds the deck to the mini deck, then the Arc alone. On: those "
                                                  "stay above your other windows.")),
                               row(QStringLiteral("Crash reports"), crashSwitch,
                                   QStringLiteral("Anonymous crash notes to Orvex \u2014 never your files.")),
                               crashNote,
                               row(QStringLiteral("Anonymous statistics"), share,
                                   QStringLiteral("Opt-in statistics about cards and drives, never your footage. Turning it on "
                                                  "asks first; you can turn it off anytime.")),
                               makeSyncSettings(s.sync)}),
                       1);

    // Each pair is the label shown and the raw word. The raw word is what gets stored, and what
    // the stored setting is compared with to mark the current segment.
    std::vector<std::pair<QString, QString>> hashes;
    for (HashKind k : {HashKind::xxh64, HashKind::md5, HashKind::sha256})
        hashes.emplace_back(HashKinds::label(k).toUpper(), HashKinds::raw(k));
    auto* verify = segmented(hashes, SettingsKeys::word(d, QStringLiteral("verify.algorithm")), QStringLiteral("verify"),
                             [&d](const QString& v) { d.set(QStringLiteral("verify.algorithm"), v); });
    verify->setToolTip(QStringLiteral("Always on. xxHash64 is fastest. MD5 is slower and required by some delivery specs. SHA-256 is "
                                      "cryptographic, for archive and compliance work. Set once per production."));
    auto* doubleCheck = boundSwitch(d, QStringLiteral("doubleCheckSource"), QStringLiteral("doubleCheck"));
    doubleCheck->setToolTip(QStringLiteral(
        "Double Check reads the card a second time and compares the two reads, to catch a card that's starting to fail. "
        "Slower.\nEvery copy is always read back off the drive itself, never from the computer's memory \u2014 with Double "
        "Check on or off."));
    auto* mhl = boundSwitch(d, QStringLiteral("pref.mhlManifest"), QStringLiteral("mhl"));
    mhl->setToolTip(QStringLiteral("On: also writes a standard MHL manifest (TP-\u2026.mhl) beside your footage, and the folder's "
                                   "next ASC MHL generation with its chain (ascmhl/), for DIT and post tools that read either. "
                                   "Tolvane's own receipt in Reports/ is the record it reads either way."));
    auto* clean = new Switch(app::SettingsRules::clipFoldersClean(d), Palette::signalGreen());
    clean->setObjectName(QStringLiteral("clean"));
    QObject::connect(clean, &QAbstractButton::toggled, clean, [&d](bool on) { app::SettingsRules::setClipFoldersClean(d, on); });
    clean->setToolTip(QStringLiteral(
        "On (default): a clip folder holds only the clips. Every camera sidecar \u2014 XML, THM, SRT and the rest \u2014 is "
        "filed in Camera Data, renamed to match its clip, so any tool can re-pair them. Off: the sidecars sit beside their "
        "clips (some Sony and Resolve workflows want that). RED and Nikon RAW clip folders and audio take folders are never "
        "split either way."));
    // The setting is translated both ways: imageHandlingShown turns the stored value into a
    // segment's word, imageHandlingStored turns the pick back. A new segment needs both to know
    // it.
    auto* raw = segmented({{QStringLiteral("TOGETHER"), QStringLiteral("together")}, {QStringLiteral("SPLIT"), QStringLiteral("split")}},
                          app::SettingsRules::imageHandlingShown(d.string(QStringLiteral("imageHandling"))), QStringLiteral("raw"),
                          [&d](const QString& v) { d.set(QStringLiteral("imageHandling"), app::SettingsRules::imageHandlingStored(v)); });
    columns->addLayout(column(QStringLiteral("CARD"),
                              {row(QStringLiteral("Verification"), verify), row(QStringLiteral("Double Check"), doubleCheck),
                               row(QStringLiteral("MHL Manifest"), mhl), row(QStringLiteral("Keep Clip Folders Clean"), clean),
                               row(QStringLiteral("RAW + JPEGs"), raw)}),
                       1);
    area->addLayout(columns);

    // The papers of the next run: the deck's report panel, here too.
    if (s.journal && s.textSender) {
        area->addSpacing(12);
        area->addWidget(sectionHeader(QStringLiteral("PAPERS")));
        auto* papers = new ReportPanelView(d, *s.journal, *s.textSender, ReportPanelView::Placement::settings);
        area->addWidget(papers);
        if (s.running) {
            // A run can start or end while the window is open, so its state is asked for four
            // times a second. The timer belongs to papers and stops with it. The direct setLocked
            // call below covers the first 250 ms, before the timer has fired.
            auto* follow = new QTimer(papers);
            follow->setInterval(250);
            QObject::connect(follow, &QTimer::timeout, papers, [papers, running = s.running] { papers->setLocked(running()); });
            follow->start();
            papers->setLocked(s.running());
        }
        area->addSpacing(10);
    }

    area->addSpacing(12);
    area->addWidget(sectionHeader(QStringLiteral("VARNOCK\u2122 \u00b7 THIS COMPUTER")));
    auto* panel = new CounterPanel(d, s.odometer);
    area->addWidget(panel);
    outer->addLayout(area);

    // The crew's totals are read from the card history each time the window
    // is made, away from this thread: the history may be busy.
    if (s.totals && SettingsKeys::flag(d, QStringLiteral("memoraSyncEnabled"))) {
        // The window may be closed while the totals are being read. The QPointer then turns null,
        // and it is tested only in the queued call, on the thread that owns the panel, so the
        // panel can't vanish between test and use.
        QPointer<CounterPanel> target(panel);
        auto totals = s.totals;
        QThread* worker = QThread::create([target, totals] {
            const std::array<qint64, 3> t = totals();
            // qApp is the context because the panel may already be gone when the worker gets here.
            // The queued call runs on the application's thread, as setTotals needs.
            QMetaObject::invokeMethod(qApp, [target, t] {
                if (target)
                    target->setTotals(t);
            }, Qt::QueuedConnection);
        });
        // The thread has no parent, so closing the window doesn't destroy it while it runs; it is
        // deleted after it finishes.
        QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        worker->start(QThread::LowPriority);
    }
    return root;
}

} // namespace tolvane::ui
